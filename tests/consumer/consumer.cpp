// SPDX-License-Identifier: Apache-2.0
// A host of the installed library: drives the card through the linked
// CreateCarder, then loads the same library at run time (dlopen, or
// LoadLibrary on Windows) and checks that both ways reach one and the same
// card object.
#include <cstdio>
#include <string>

#include "DynamicLibrary.h"
#include "VornCarder.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: %s failed\n", what);
        ++g_failures;
    }
}

void OnData(int, const unsigned char*, int) {}

void Drive(CardInterface& card) {
    Check(card.OpenCard() == 0, "OpenCard");
    Check(card.SetPara(0, 0, 70e6, 250e6, 8, 2, 1, "consumer.dat", OnData) == 0, "SetPara");
    Check(card.Start(), "Start");
    Check(card.Stop(), "Stop");
    Check(card.CloseCard() == 0, "CloseCard");
    Check(card.IsMissData() == 0, "IsMissData");
}

}  // namespace

int main() {
    CardInterface* linked = CreateCarder();
    Check(linked != nullptr, "CreateCarder (linked)");
    if (linked != nullptr) Drive(*linked);

    DynamicLibrary library(VORNCARDER_LIBRARY);
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "consumer: cannot load %s: %s\n", VORNCARDER_LIBRARY, library.Error().c_str());
        return 1;
    }
    const auto create = library.Find<CardInterface* (*)()>("CreateCarder");
    const auto destroy = library.Find<void (*)()>("DistoryCarder");
    Check(create != nullptr && destroy != nullptr, "finding the entry points");
    if (create != nullptr && destroy != nullptr) {
        Check(create() == linked, "one card object loaded and linked");
        destroy();
        CardInterface* fresh = create();
        Check(fresh != nullptr, "CreateCarder (loaded)");
        if (fresh != nullptr) Drive(*fresh);
        destroy();
    }
    Check(library.Close(), "unloading");

    std::fflush(stdout);
    if (g_failures == 0) std::puts("consumer: ok");
    return g_failures == 0 ? 0 : 1;
}
