// SPDX-License-Identifier: Apache-2.0
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "Terminal.h"

namespace vorn_acquire {

// Asks the descriptor behind standard error directly, bypassing the C++ stream and its buffer. The
// three functions share no state, so a resized or stopped terminal is noticed at the next call.
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t StderrColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool WriteToStderrIfReady(const std::string& text) {
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    // A timeout of 0 makes poll report the present state without waiting.
    if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // False promises that nothing was written, so an error after a partial write still returns
        // true.
        if (count <= 0) return done > 0;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace vorn_acquire
