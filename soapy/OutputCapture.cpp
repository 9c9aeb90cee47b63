// SPDX-License-Identifier: Apache-2.0
#include "OutputCapture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace vorn_soapy {
namespace {

// Points file descriptor 1 at a memory file while a call runs, then restores it and returns the
// text, from which RefusalReasons picks the refusal lines. The stdio buffer is flushed before each
// switch, since text still buffered would come out on the wrong side. Descriptor 1 belongs to the
// whole process, so captures on different threads must not overlap.
std::string ReadAll(int descriptor) {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        // pread uses its own offset, so reading starts at byte 0 although the writes left the file
        // position at the end.
        const ssize_t count = pread(descriptor, chunk, sizeof chunk, offset);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
        offset += count;
    }
    return text;
}

void WriteAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    // write may take only part of the text, so the loop goes on from the first unwritten byte; an
    // error ends the echo early.
    while (done < text.size()) {
        const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count <= 0) return;
        done += static_cast<std::size_t>(count);
    }
}

// Puts the saved standard output back, then reads the memory file and passes its text on.
std::string Restore(int saved, int memory, Echo echo) {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text = ReadAll(memory);
    close(memory);
    if (echo == Echo::kToStdout) WriteAll(STDOUT_FILENO, text);
    return text;
}

}  // namespace

std::string RunCapturingStdout(const std::function<void()>& call, Echo echo) {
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
        Restore(saved, memory, echo);
        throw;
    }
    return Restore(saved, memory, echo);
}

std::string RefusalReasons(const std::string& output) {
    std::istringstream lines(output);
    std::string reasons;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": refused,") == std::string::npos) continue;
        if (!reasons.empty()) reasons += "; ";
        reasons += line;
    }
    return reasons;
}

}  // namespace vorn_soapy
