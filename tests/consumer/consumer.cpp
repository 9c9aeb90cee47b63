// A host of the installed library: drives the card through the linked
// CreateCarder, then loads the same library with dlopen and checks that both
// ways reach one and the same card object.
#include <dlfcn.h>

#include <cstdio>
#include <string>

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

    void* library = dlopen(VORNCARDER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "consumer: dlopen: %s\n", dlerror());
        return 1;
    }
    const auto create = reinterpret_cast<CardInterface* (*)()>(dlsym(library, "CreateCarder"));
    const auto destroy = reinterpret_cast<void (*)()>(dlsym(library, "DistoryCarder"));
    Check(create != nullptr && destroy != nullptr, "dlsym");
    if (create != nullptr && destroy != nullptr) {
        Check(create() == linked, "one card object through dlopen and linking");
        destroy();
        CardInterface* fresh = create();
        Check(fresh != nullptr, "CreateCarder (loaded)");
        if (fresh != nullptr) Drive(*fresh);
        destroy();
    }
    dlclose(library);

    std::fflush(stdout);
    if (g_failures == 0) std::puts("consumer: ok");
    return g_failures == 0 ? 0 : 1;
}
