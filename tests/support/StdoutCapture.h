// SPDX-License-Identifier: Apache-2.0
// Redirects the process's standard output into a temporary file, so tests
// see the exact bytes the plug-in wrote.
#ifndef VORNCARDER_TESTS_STDOUTCAPTURE_H
#define VORNCARDER_TESTS_STDOUTCAPTURE_H

#if defined(_WIN32)
#include <windows.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

class StdoutCapture {
public:
    StdoutCapture() : file_(OpenTemporaryFile()) {
        if (file_ == nullptr) throw std::runtime_error("no temporary file");
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        Restore();
        std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the redirection and returns everything written meanwhile.
    std::string Finish() {
        Restore();
        std::string text;
        std::rewind(file_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, n);
        return text;
    }

private:
    // A fresh file, deleted when closed. On Windows tmpfile() frees the name it
    // picked before opening it, so test processes started together can race
    // for one name; GetTempFileName keeps the file it created.
    static std::FILE* OpenTemporaryFile() {
#if defined(_WIN32)
        char directory[MAX_PATH];
        char path[MAX_PATH];
        if (GetTempPathA(MAX_PATH, directory) == 0 || GetTempFileNameA(directory, "vrn", 0, path) == 0)
            return nullptr;
        return std::fopen(path, "w+bD");  // D: delete when closed
#else
        return std::tmpfile();
#endif
    }

    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_ = -1;
};

#endif
