// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <string>

#include "RunLock.h"

namespace vorn_acquire {
namespace {

// What the lock file holds: the owner's process id and a line end, or nothing when it cannot be read.
std::string OwnerOf(const std::string& lockFile) {
    HANDLE file =
        CreateFileA(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char text[32] = {};
    DWORD got = 0;
    if (!ReadFile(file, text, sizeof text - 1, &got, nullptr)) got = 0;
    CloseHandle(file);
    return std::string(text, got);
}

}  // namespace

// The file is opened without sharing writes: a second run cannot open it for writing while the first
// has it open. The system deletes it when the last handle closes, also when the process is killed.
std::unique_ptr<RunLock> RunLock::Take(const std::string& path, std::string& error) {
    std::unique_ptr<RunLock> lock(new RunLock);
    lock->lockFile_ = LockFileFor(path);
    HANDLE file =
        CreateFileA(lock->lockFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_SHARING_VIOLATION) return lock;
        error = Busy(path, OwnerOf(lock->lockFile_));
        return nullptr;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    lock->handle_ = file;
    return lock;
}

RunLock::~RunLock() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace vorn_acquire
