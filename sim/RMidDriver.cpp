// Minimal RMidDriver without hardware: accepts every call and delivers no data.
#include "RMidDriver.h"

#include <string>

namespace {
RMidLogFunc g_log = nullptr;
int g_device = 0;

void Report(const std::string& text) {
    if (g_log != nullptr) g_log(0, text.c_str());
}
}  // namespace

extern "C" {

int RMidInstallDriver(const char* address, int port, int timeout, RMidLogFunc log) {
    g_log = log;
    Report(std::string("RMidDriver: service ") + (address ? address : "(none)") + ":" + std::to_string(port) +
           ", timeout " + std::to_string(timeout));
    return 0;
}

void* RMidCreateDevice(int type, int index) { return (type == 0x7029 && index == 0) ? &g_device : nullptr; }

int RMidAddParamAsInt(void*, const char*, int) { return 0; }
int RMidAddParamAsDouble(void*, const char*, double) { return 0; }
int RMidAddParamAsString(void*, const char*, const char*) { return 0; }
bool RMidWriteParams(void* device, const void*) { return device == &g_device; }
int RMidSetADCardFetchDataCallback(void*, int, RMidFetchDataFunc, int, int) { return 0; }
bool RMidStartADCard(void* device, int) { return device == &g_device; }
bool RMidStopADCard(void*) { return true; }
}
