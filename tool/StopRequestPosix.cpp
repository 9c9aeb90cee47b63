#include "StopRequest.h"

#include <csignal>

namespace vorn_acquire {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void onStopSignal(int) { requested = 1; }

}  // namespace

void installStopRequestHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return requested != 0; }

}  // namespace vorn_acquire
