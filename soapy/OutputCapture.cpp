// SPDX-License-Identifier: Apache-2.0
#include "OutputCapture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace vorn_soapy {
namespace {

// pread takes its own offset, so reading starts at the beginning although the writes left the file
// position at the end. An error ends the loop like the end of the file, keeping what was read.
std::string ReadAll(int descriptor) {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = pread(descriptor, chunk, sizeof chunk, offset);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
        offset += count;
    }
    return text;
}

// Puts the saved standard output back, then reads the memory file.
std::string Restore(int saved, int memory) {
    // Text still in stdio's buffer belongs to the capture, so it must be flushed before descriptor
    // 1 is switched back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text = ReadAll(memory);
    close(memory);
    return text;
}

}  // namespace

std::string RunCapturingStdout(const std::function<void()>& call) {
    // Flushes what was printed earlier, which would otherwise end up in the capture.
    std::fflush(stdout);
    const int memory = memfd_create("vorn-soapy-console", MFD_CLOEXEC);
    const int saved = memory >= 0 ? dup(STDOUT_FILENO) : -1;
    if (saved < 0 || dup2(memory, STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (memory >= 0) close(memory);
        call();
        return std::string();
    }
    try {
        call();
    } catch (...) {
        Restore(saved, memory);
        throw;
    }
    return Restore(saved, memory);
}

}  // namespace vorn_soapy
