// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginFixture.h"
#include "StdoutCapture.h"

namespace {

// Checks the card object's life cycle and the driver calls it makes, against a driver that records
// each call with its arguments. A test brings the card into a state, often clears the record with
// recording::Reset, acts, and then compares names, order, device handle or start flag. The
// recorded calls are shared state, so a Reset in the middle of a test decides which calls the
// later expectations see. The callback here does nothing, as the tests only need one to be set.
void Receive(int, const unsigned char*, int) {}

// Keeps the order and the repeats of the calls, so a comparison with a whole list also fails on an
// extra call.
std::vector<std::string> FunctionNames() {
    std::vector<std::string> names;
    for (const recording::Call& call : recording::Calls()) names.push_back(call.function);
    return names;
}

class CardObjectTest : public PluginTest {};

TEST_F(CardObjectTest, CreateCarderHandsOutOneInstance) {
    CardInterface* first = CreateCarder();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CreateCarder(), first);
}

TEST_F(CardObjectTest, AfterDistoryCarderAFreshInstanceHasNoDeviceAndNoCallback) {
    CardInterface* card = OpenedCard();
    // ApplyTo prints a summary, which the capture keeps out of the test's own output.
    StdoutCapture quiet;
    Settings settings;
    settings.callback = Receive;
    settings.ApplyTo(*card);
    DistoryCarder();

    // Drops the first instance's calls, so that the single start counted below is the fresh one's.
    recording::Reset();
    CardInterface* fresh = CreateCarder();
    fresh->Start();
    const auto starts = recording::CallsOf("RMidStartADCard");
    ASSERT_EQ(starts.size(), 1u);
    // A handle or callback that outlived the first instance would show here as a non-null device
    // or as flag 0.
    EXPECT_EQ(starts[0].device, nullptr);
    EXPECT_EQ(starts[0].intValue, 1);
}

TEST_F(CardObjectTest, DistoryCarderStopsTheCard) {
    OpenedCard();
    DistoryCarder();
    // The stop stands alone in the list: the calls that OpenedCard made while opening are no
    // longer in the record.
    EXPECT_EQ(FunctionNames(), std::vector<std::string>{"RMidStopADCard"});
    EXPECT_EQ(recording::Calls()[0].device, recording::Device());

    recording::Reset();
    DistoryCarder();
    EXPECT_TRUE(recording::Calls().empty()) << "no instance: nothing to do";
}

TEST_F(CardObjectTest, OpenCardInstallsEveryTimeAndCreatesTheDeviceOnce) {
    CardInterface* card = CreateCarder();
    EXPECT_EQ(card->OpenCard(), 0);
    EXPECT_EQ(card->OpenCard(), 0);
    // The second OpenCard repeats the install but keeps the device it has, hence three calls and
    // not four.
    EXPECT_EQ(FunctionNames(),
              (std::vector<std::string>{"RMidInstallDriver", "RMidCreateDevice", "RMidInstallDriver"}));
    for (const recording::Call& install : recording::CallsOf("RMidInstallDriver")) {
        EXPECT_EQ(install.text, "127.0.0.1");
        EXPECT_EQ(install.intValue, 9090);
        EXPECT_EQ(install.count, 1000);
        EXPECT_TRUE(install.hasFunction);
    }
    const recording::Call create = recording::CallsOf("RMidCreateDevice").at(0);
    EXPECT_EQ(create.intValue, 0x7029);
    EXPECT_EQ(create.count, 0);
}

TEST_F(CardObjectTest, OpenCardFailsWithoutDeviceAndTriesAgainLater) {
    recording::Behaviour noDevice;
    noDevice.createDevice = false;
    recording::Reset(noDevice);
    CardInterface* card = CreateCarder();
    EXPECT_EQ(card->OpenCard(), 1);

    // The driver can create devices again, and the record is empty, so the one creation counted
    // below belongs to the retry on the same instance.
    recording::Reset();
    EXPECT_EQ(card->OpenCard(), 0);
    EXPECT_EQ(recording::CallsOf("RMidCreateDevice").size(), 1u);
    card->Stop();
    EXPECT_EQ(recording::CallsOf("RMidStopADCard").at(0).device, recording::Device());
}

TEST_F(CardObjectTest, StartStopsFirstAndChoosesTheFlagFromTheStoredCallback) {
    CardInterface* card = OpenedCard();
    EXPECT_TRUE(card->Start());
    EXPECT_EQ(FunctionNames(), (std::vector<std::string>{"RMidStopADCard", "RMidStartADCard"}));
    EXPECT_EQ(recording::CallsOf("RMidStartADCard").at(0).intValue, 1) << "no callback yet";

    StdoutCapture quiet;
    Settings settings;
    settings.callback = Receive;
    settings.ApplyTo(*card);
    // Without this, at(0) below would still find the first start, with flag 1.
    recording::Reset();
    EXPECT_TRUE(card->Start());
    EXPECT_EQ(recording::CallsOf("RMidStartADCard").at(0).intValue, 0);
    EXPECT_EQ(recording::CallsOf("RMidStartADCard").at(0).device, recording::Device());
}

TEST_F(CardObjectTest, StartAndStopPassTheDriversAnswer) {
    recording::Behaviour failing;
    failing.startResult = false;
    failing.stopResult = false;
    CardInterface* card = OpenedCard(failing);
    EXPECT_FALSE(card->Start());
    EXPECT_FALSE(card->Stop());
    // Back to a driver that answers true, with the same card: an earlier failure must not stick to
    // it.
    recording::Reset();
    EXPECT_TRUE(card->Start());
    EXPECT_TRUE(card->Stop());
}

TEST_F(CardObjectTest, StartUsesAnOverridingStop) {
    // Counts the stops that reach the override. Start has to call Stop virtually: a call bound to
    // CVornCarder::Stop would leave the count at 0.
    struct CountingCarder : CVornCarder {
        int stops = 0;
        bool Stop() override {
            ++stops;
            return CVornCarder::Stop();
        }
    } carder;
    carder.Start();
    EXPECT_EQ(carder.stops, 1);
}

TEST_F(CardObjectTest, BeforeOpenCardTheDriverGetsANullHandle) {
    CardInterface* card = CreateCarder();
    card->Start();
    card->Stop();
    for (const recording::Call& call : recording::Calls()) EXPECT_EQ(call.device, nullptr) << call.function;
    // Start makes two calls, a stop and a start, and Stop makes the third.
    EXPECT_EQ(recording::Calls().size(), 3u);
}

TEST_F(CardObjectTest, CloseCardAndIsMissDataAnswerZeroInEveryState) {
    CardInterface* card = CreateCarder();
    EXPECT_EQ(card->CloseCard(), 0);
    EXPECT_EQ(card->IsMissData(), 0u);
    card->OpenCard();
    card->Start();
    EXPECT_EQ(card->CloseCard(), 0);
    EXPECT_EQ(card->IsMissData(), 0u);
    card->Stop();
    EXPECT_EQ(card->CloseCard(), 0);
    EXPECT_EQ(card->IsMissData(), 0u);
    // Two calls come from OpenCard, two from Start and one from Stop, which leaves none for the
    // six queries in between.
    EXPECT_EQ(FunctionNames(),
              (std::vector<std::string>{"RMidInstallDriver", "RMidCreateDevice", "RMidStopADCard",
                                        "RMidStartADCard", "RMidStopADCard"}))
        << "neither reaches the driver";
}

TEST_F(CardObjectTest, CopiesShareTheDeviceAndTheCallback) {
    CVornCarder original;
    original.OpenCard();
    {
        StdoutCapture quiet;
        Settings settings;
        settings.callback = Receive;
        settings.ApplyTo(original);
    }
    CVornCarder copy(original);
    CVornCarder assigned;
    // Assignment goes to an object that already exists, so it is tested apart from the copy
    // constructor above.
    assigned = original;
    recording::Reset();
    copy.Start();
    assigned.Start();
    for (const recording::Call& start : recording::CallsOf("RMidStartADCard")) {
        EXPECT_EQ(start.device, recording::Device());
        EXPECT_EQ(start.intValue, 0);
    }
}

TEST_F(CardObjectTest, DeletingTheProcessWideInstanceUnpublishesIt) {
    CardInterface* card = OpenedCard();
    // Deletes the instance directly, not through DistoryCarder. The destructor itself must clear
    // the process-wide pointer, or the DistoryCarder below would reach a deleted object.
    delete card;
    recording::Reset();
    DistoryCarder();
    EXPECT_TRUE(recording::Calls().empty()) << "no instance is left to destroy";
    CardInterface* fresh = CreateCarder();
    fresh->Stop();
    // The null device shows that CreateCarder built a new, unopened card.
    EXPECT_EQ(recording::CallsOf("RMidStopADCard").at(0).device, nullptr);
}

}  // namespace
