// SPDX-License-Identifier: Apache-2.0
// Starts every test of the plug-in's code from no instance and a fresh recording driver.
#ifndef VORNCARDER_TESTS_PLUGINFIXTURE_H
#define VORNCARDER_TESTS_PLUGINFIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "RecordingDriver.h"
#include "VornCarder.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        DistoryCarder();
        recording::Reset();
    }
    void TearDown() override { DistoryCarder(); }

    // The process-wide card, opened against a driver that behaves as given.
    CardInterface* OpenedCard(const recording::Behaviour& behaviour = {}) {
        CardInterface* card = CreateCarder();
        recording::Reset(behaviour);
        card->OpenCard();
        recording::Reset(behaviour);
        return card;
    }
};

// Ordinary settings for tests that vary only one of them.
struct Settings {
    int clockSource = 0;
    int triggerSource = 0;
    double ddcFreq = 70e6;
    double sampleRate = 250e6;
    int ddcFactor = 8;
    int channelCount = 2;
    int captureLength = 5;
    std::string fileName = "run.dat";
    DataCallback callback = nullptr;

    int ApplyTo(CardInterface& card) const {
        return card.SetPara(clockSource, triggerSource, ddcFreq, sampleRate, ddcFactor, channelCount,
                            captureLength, fileName, callback);
    }
};

#endif
