// SPDX-License-Identifier: Apache-2.0
#include "RecordingDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace recording {

namespace {
// Guards g_calls, g_behaviour and g_lastBlock. The two registered functions are atomics instead,
// so DataFunction and LogFunction read them without the lock.
std::mutex g_mutex;
std::vector<Call> g_calls;
Behaviour g_behaviour;
std::atomic<RMidFetchDataFunc> g_dataFunction{nullptr};
std::atomic<RMidLogFunc> g_logFunction{nullptr};
const void* g_lastBlock = nullptr;
int g_device;

// Flushes first, because bytes still in the stdio buffer are not yet part of the file's size.
// Gives -1 when standard output is a pipe or a terminal, which has no such size.
long long StdoutBytes() {
    std::fflush(stdout);
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

void Record(Call call) {
    call.stdoutBytes = StdoutBytes();
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(std::move(call));
}

// Fills in what the three RMidAddParam functions share; each then adds its value and passes the
// result to Record. The lock is released before returning, since Record takes the same
// non-recursive mutex.
Call AddCall(const char* function, void* block, const char* key) {
    Call call;
    call.function = function;
    call.block = block;
    call.key = key;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        // Only a change of address counts as a new block. Three entries added in a row to one
        // zeroed block are therefore recorded with blockWasZero true, false, false.
        if (block != g_lastBlock) {
            const auto* bytes = static_cast<const unsigned char*>(block);
            // Must be read before the first byte is overwritten below, or no block would ever
            // count as zero.
            call.blockWasZero =
                std::all_of(bytes, bytes + RMID_PARAM_BLOCK_SIZE, [](unsigned char b) { return b == 0; });
        }
        g_lastBlock = block;
    }
    // Mark the block the way a driver fills it, so a reused block would show.
    static_cast<unsigned char*>(block)[0] = 0xAA;
    return call;
}
}  // namespace

void* Device() { return &g_device; }

void Reset(const Behaviour& behaviour) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_behaviour = behaviour;
    // Makes the next entry check its block again even if it lies at the same address as before.
    g_lastBlock = nullptr;
}

// Returns a copy, so a test can walk through it while other threads go on recording.
std::vector<Call> Calls() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<Call> CallsOf(const std::string& function) {
    std::vector<Call> matching;
    for (Call& call : Calls()) {
        // Moves out of the copy that Calls() made; the record itself keeps its strings.
        if (call.function == function) matching.push_back(std::move(call));
    }
    return matching;
}

RMidFetchDataFunc DataFunction() { return g_dataFunction.load(); }
RMidLogFunc LogFunction() { return g_logFunction.load(); }

namespace {
Behaviour CurrentBehaviour() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_behaviour;
}

void Send(const Message& message) {
    const RMidLogFunc log = g_logFunction.load();
    if (!message.text.empty() && log != nullptr) log(message.level, message.text.c_str());
}
}  // namespace

}  // namespace recording

using recording::Call;

extern "C" {

int RMidInstallDriver(const char* address, int port, int timeout, RMidLogFunc log) {
    Call call;
    call.function = "RMidInstallDriver";
    // A std::string cannot be built from null, so a null address is recorded as empty text.
    call.text = address != nullptr ? address : "";
    call.intValue = port;
    call.count = timeout;
    call.hasFunction = log != nullptr;
    recording::g_logFunction = log;
    recording::Record(call);
    return 0;
}

void* RMidCreateDevice(int type, int index) {
    Call call;
    call.function = "RMidCreateDevice";
    call.intValue = type;
    call.count = index;
    recording::Record(call);
    // The call is recorded before the answer is chosen, so refused attempts show up in Calls()
    // too.
    return recording::CurrentBehaviour().createDevice ? recording::Device() : nullptr;
}

int RMidAddParamAsInt(void* block, const char* key, int value) {
    Call call = recording::AddCall("RMidAddParamAsInt", block, key);
    call.intValue = value;
    recording::Record(call);
    return 0;
}

int RMidAddParamAsDouble(void* block, const char* key, double value) {
    Call call = recording::AddCall("RMidAddParamAsDouble", block, key);
    call.doubleValue = value;
    recording::Record(call);
    return 0;
}

int RMidAddParamAsString(void* block, const char* key, const char* value) {
    Call call = recording::AddCall("RMidAddParamAsString", block, key);
    call.text = value;
    recording::Record(call);
    return 0;
}

bool RMidWriteParams(void* device, const void* block) {
    Call call;
    call.function = "RMidWriteParams";
    call.device = device;
    call.block = block;
    recording::Record(call);
    const recording::Behaviour behaviour = recording::CurrentBehaviour();
    recording::Send(behaviour.duringWriteParams);
    return behaviour.acceptParams;
}

int RMidSetADCardFetchDataCallback(void* device, int tag, RMidFetchDataFunc fn, int count, int size) {
    Call call;
    call.function = "RMidSetADCardFetchDataCallback";
    call.device = device;
    call.intValue = tag;
    call.hasFunction = fn != nullptr;
    call.count = count;
    call.size = size;
    // Replaces the function registered before; passing null makes DataFunction() return null
    // again.
    recording::g_dataFunction = fn;
    recording::Record(call);
    return 0;
}

bool RMidStartADCard(void* device, int flag) {
    Call call;
    call.function = "RMidStartADCard";
    call.device = device;
    call.intValue = flag;
    recording::Record(call);
    const recording::Behaviour behaviour = recording::CurrentBehaviour();
    recording::Send(behaviour.duringStart);
    return behaviour.startResult;
}

// Leaves the registered data function in place, so a test can still deliver after a stop.
bool RMidStopADCard(void* device) {
    Call call;
    call.function = "RMidStopADCard";
    call.device = device;
    recording::Record(call);
    return recording::CurrentBehaviour().stopResult;
}
}
