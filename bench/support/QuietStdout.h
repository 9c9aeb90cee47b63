// SPDX-License-Identifier: Apache-2.0
// Sends the process's standard output to /dev/null for its lifetime, so that
// console lines cost what writing them costs without a terminal's speed.
#ifndef VORNCARDER_BENCH_QUIETSTDOUT_H
#define VORNCARDER_BENCH_QUIETSTDOUT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace bench

#endif
