// SPDX-License-Identifier: Apache-2.0
#include <sys/ioctl.h>
#include <unistd.h>

#include "Terminal.h"

namespace vorn_acquire {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t StderrColumns() {
    struct winsize size {};
    // The call fails when standard error is no terminal; a terminal of unknown width reports 0
    // columns itself.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace vorn_acquire
