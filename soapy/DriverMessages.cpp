// SPDX-License-Identifier: Apache-2.0
#include "DriverMessages.h"

#include <dlfcn.h>

#include <mutex>

#include "RMidDriver.h"

namespace vorn_soapy {
namespace {

// What the plug-in gives the driver on every OpenCard (include/VornCarder.h).
constexpr const char* kServiceAddress = "127.0.0.1";
constexpr int kServicePort = 9090;
constexpr int kServiceTimeoutMs = 1000;
constexpr int kWarningLevel = 1;
constexpr int kRefusalLevel = 2;

std::mutex refusalsMutex;
// The count and the text are guarded by refusalsMutex and shared by all RefusalsDuring objects, so
// those that overlap see the same refusals.
int gatherers = 0;  // RefusalsDuring alive
std::string refusals;

void OnDriverMessage(int level, const char* text) {
    // A std::string must not be built from a null pointer, so null becomes an empty message.
    const std::string message = text != nullptr ? text : "";
    SoapySDR::log(DriverMessageLevel(level), "vorn: " + message);
    if (level < kRefusalLevel) return;
    const std::lock_guard<std::mutex> lock(refusalsMutex);
    // With nobody gathering, the refusal is only logged; the text cannot grow between card calls.
    if (gatherers == 0) return;
    if (!refusals.empty()) refusals += "; ";
    refusals += message;
}

// The driver may call the function until the process ends, after SoapySDR would unload the module.
void KeepModuleLoaded() {
    Dl_info info{};
    // The address of a function in this module leads to its file name. RTLD_NOLOAD then finds the
    // copy already loaded rather than loading one, and RTLD_NODELETE keeps it mapped after later
    // dlclose calls.
    if (dladdr(reinterpret_cast<void*>(&OnDriverMessage), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

SoapySDR::LogLevel DriverMessageLevel(int driverLevel) {
    if (driverLevel >= kRefusalLevel) return SOAPY_SDR_ERROR;
    if (driverLevel == kWarningLevel) return SOAPY_SDR_WARNING;
    return SOAPY_SDR_DEBUG;
}

bool InstallDriverMessages(void* pluginHandle) {
    using Install = int (*)(const char*, int, int, RMidLogFunc);
    auto install = reinterpret_cast<Install>(dlsym(pluginHandle, "RMidInstallDriver"));
    if (install == nullptr) return false;
    static std::once_flag kept;
    // Done before the install, since the driver may call the function as soon as it has the
    // pointer; once is enough for repeated installs.
    std::call_once(kept, KeepModuleLoaded);
    return install(kServiceAddress, kServicePort, kServiceTimeoutMs, &OnDriverMessage) == 0;
}

RefusalsDuring::RefusalsDuring() {
    const std::lock_guard<std::mutex> lock(refusalsMutex);
    // Only the first gatherer clears the text, so one made while another is alive does not erase
    // what that one has gathered.
    if (gatherers++ == 0) refusals.clear();
}

RefusalsDuring::~RefusalsDuring() {
    const std::lock_guard<std::mutex> lock(refusalsMutex);
    --gatherers;
}

std::string RefusalsDuring::Reasons() const {
    // The copy is made under the lock because a driver thread may be appending.
    const std::lock_guard<std::mutex> lock(refusalsMutex);
    return refusals;
}

}  // namespace vorn_soapy
