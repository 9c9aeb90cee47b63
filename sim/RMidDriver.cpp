// SPDX-License-Identifier: Apache-2.0
// The driver's C entry points: argument and handle checks, then the one simulated card.
#include "RMidDriver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "Device.h"
#include "DriverLog.h"
#include "ParamBlock.h"
#include "SimOptions.h"

namespace {

// Turns plain C calls into calls on one static Device, whose address serves as the handle. The
// host installs the driver, creates the device, fills a parameter block, writes it and then
// starts; creation checks the installed flag, and the calls that take a handle check the created
// flag. The functions that add parameters depend on neither flag and work on the caller's block
// alone. Refusals are logged and returned as false, null or a negative number, with exceptions
// from the card calls caught at this boundary.
constexpr int kCardType = 0x7029;
constexpr int kRefused = -1;

// Set by the first accepted install and not cleared again, so a later refused install leaves the
// driver installed.
std::atomic<bool> g_installed{false};
// Until this is set, even the right address is refused as a handle.
std::atomic<bool> g_deviceCreated{false};
// Destroyed at unload or process exit, which ends an acquisition still running.
rmidsim::Device g_card;

// The card's static destructor runs after those of the host, whose data function may rely on them, so
// the first start also registers an exit handler: it runs before the statics the host made before that
// start are destroyed (and, registered from this library, at its unloading too).
void StopAtExit() { g_card.Shutdown(); }
// Stops and restarts share this flag, so the exit handler is registered once however often the
// host starts.
std::once_flag g_exitHandler;

std::string HandleText(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", handle);
    return text;
}

// The handle is only compared with the card's address and not dereferenced, so a stale or random
// pointer is refused without being read. The reason is logged here; callers just return their own
// refusal value when they get null.
rmidsim::Device* CardFor(void* device, const char* function) {
    if (device == nullptr) {
        rmidsim::Refuse(std::string(function) + ": refused, null device handle");
        return nullptr;
    }
    if (device != &g_card || !g_deviceCreated.load()) {
        rmidsim::Refuse(std::string(function) + ": refused, unknown device handle " + HandleText(device));
        return nullptr;
    }
    return &g_card;
}

// Runs one entry point's work; memory or a thread that cannot be had (std::bad_alloc, std::system_error)
// is the call refused with that reason, since no exception may leave the driver's C interface.
template <typename Result, typename Work>
Result Guarded(const char* function, Result refused, Work work) {
    try {
        return work();
    } catch (const std::exception& failure) {
        rmidsim::Refuse(std::string(function) + ": refused, out of resources (" + failure.what() + ")");
    } catch (...) {
        rmidsim::Refuse(std::string(function) + ": refused, out of resources");
    }
    // Reached only after a handler above has logged the exception; refused is the entry point's
    // own failure value.
    return refused;
}

// Returns 0 or the AppendResult itself, so the host can tell refusals apart: a full block gives
// -3, a bad key -2.
int AddParam(const char* function, void* block, const char* key, const rmidsim::ParamValue& value) {
    std::string error;
    const rmidsim::AppendResult result =
        rmidsim::AppendParam(static_cast<unsigned char*>(block), key, value, error);
    if (result == rmidsim::AppendResult::kAdded) return 0;
    const std::string keyText = key == nullptr ? std::string("(null)") : rmidsim::Quoted(key);
    // AppendParam leaves the block unmarked when block or key is null, so the warning about
    // marking is added only when both are present.
    rmidsim::Refuse(std::string(function) + ": refused key " + keyText + ", " + error +
                    (block != nullptr && key != nullptr ? "; the block is marked and will be rejected" : ""));
    return static_cast<int>(result);
}

}  // namespace

extern "C" {

int RMidInstallDriver(const char* address, int port, int timeout, RMidLogFunc log) {
    // The reason below is chosen in the same order as these tests, and only the first is named:
    // port 0 with timeout -5 reports the port.
    if (address == nullptr || *address == '\0' || port < 1 || port > 65535 || timeout < 0) {
        const std::string reason = address == nullptr ? "null service address"
                                   : *address == '\0' ? "empty service address"
                                   : port < 1 || port > 65535
                                       ? "port " + std::to_string(port) + " outside 1 to 65535"
                                       : "negative timeout " + std::to_string(timeout);
        const std::string text = "RMidInstallDriver: refused, " + reason;
        // The function passed in is not installed yet, so it is called directly. A refusal leaves
        // any earlier log function in place, and that one gets the message when log is null.
        if (log != nullptr) {
            log(static_cast<int>(rmidsim::LogLevel::kError), text.c_str());
        } else {
            rmidsim::Refuse(text);
        }
        return kRefused;
    }
    // Installed before the message below, so the new function receives it; a null log is accepted
    // and silences the driver.
    rmidsim::InstallLog(log);
    g_installed.store(true);
    rmidsim::Log(rmidsim::LogLevel::kInfo, "RMidDriver: simulated card installed, service " +
                                               rmidsim::Quoted(address) + " port " + std::to_string(port) +
                                               ", timeout " + std::to_string(timeout) + " ms");
    return 0;
}

void* RMidCreateDevice(int type, int index) {
    if (!g_installed.load()) {
        rmidsim::Refuse(
            "RMidCreateDevice: refused, the driver is not installed (call RMidInstallDriver first)");
        return nullptr;
    }
    if (rmidsim::ReadSimOptions().noDevice) {
        rmidsim::Refuse("RMidCreateDevice: refused, no card answers (fault switch no-device)");
        return nullptr;
    }
    if (type != kCardType || index != 0) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "RMidCreateDevice: refused, no card of type 0x%X at index %d (the one card is type 0x%X, "
            "index 0)",
            static_cast<unsigned>(type), index, static_cast<unsigned>(kCardType));
        rmidsim::Refuse(text);
        return nullptr;
    }
    // exchange returns the previous value, so of several calls, even concurrent ones, only the
    // first logs the opening. Later calls get the same handle.
    if (!g_deviceCreated.exchange(true))
        rmidsim::Log(rmidsim::LogLevel::kInfo, "RMidDriver: card 0x7029 index 0 opened, 4 channels");
    return &g_card;
}

int RMidAddParamAsInt(void* block, const char* key, int value) {
    rmidsim::ParamValue entry;
    entry.type = rmidsim::ParamType::kInt;
    entry.asInt = value;
    return AddParam("RMidAddParamAsInt", block, key, entry);
}

int RMidAddParamAsDouble(void* block, const char* key, double value) {
    rmidsim::ParamValue entry;
    entry.type = rmidsim::ParamType::kDouble;
    entry.asDouble = value;
    return AddParam("RMidAddParamAsDouble", block, key, entry);
}

int RMidAddParamAsString(void* block, const char* key, const char* value) {
    // Checked before the assignment to asString, which must not be given a null pointer.
    // AppendParam is not reached, so this refusal leaves the block unmarked and the host learns of
    // it from the -1 and the log.
    if (value == nullptr) {
        rmidsim::Refuse("RMidAddParamAsString: refused key " +
                        (key == nullptr ? std::string("(null)") : rmidsim::Quoted(key)) + ", null value");
        return static_cast<int>(rmidsim::AppendResult::kNullArgument);
    }
    rmidsim::ParamValue entry;
    entry.type = rmidsim::ParamType::kString;
    entry.asString = value;
    return AddParam("RMidAddParamAsString", block, key, entry);
}

bool RMidWriteParams(void* device, const void* block) {
    return Guarded("RMidWriteParams", false, [&] {
        rmidsim::Device* card = CardFor(device, "RMidWriteParams");
        return card != nullptr && card->WriteParams(block);
    });
}

int RMidSetADCardFetchDataCallback(void* device, int tag, RMidFetchDataFunc fn, int count, int size) {
    return Guarded("RMidSetADCardFetchDataCallback", kRefused, [&] {
        rmidsim::Device* card = CardFor(device, "RMidSetADCardFetchDataCallback");
        // A null fn is passed on too: it clears the registered function and returns 0, whatever
        // count and size are.
        return card == nullptr ? kRefused : card->SetFetchDataCallback(tag, fn, count, size);
    });
}

bool RMidStartADCard(void* device, int flag) {
    return Guarded("RMidStartADCard", false, [&] {
        rmidsim::Device* card = CardFor(device, "RMidStartADCard");
        // A refused start returns before call_once, leaving the registration to the first start
        // that succeeds.
        if (card == nullptr || !card->Start(flag)) return false;
        std::call_once(g_exitHandler, [] { std::atexit(StopAtExit); });
        return true;
    });
}

bool RMidStopADCard(void* device) {
    return Guarded("RMidStopADCard", false, [&] {
        rmidsim::Device* card = CardFor(device, "RMidStopADCard");
        // Stopping an idle card also returns true; false means a refused handle or an exception.
        return card != nullptr && card->Stop();
    });
}
}
