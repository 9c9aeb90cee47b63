// Redirects the process's standard output into a temporary file, so tests
// see the exact bytes the adapter wrote.
#ifndef VORNCARDER_TESTS_STDOUTCAPTURE_H
#define VORNCARDER_TESTS_STDOUTCAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

class StdoutCapture {
public:
    StdoutCapture() : m_file(std::tmpfile()) {
        if (m_file == nullptr) throw std::runtime_error("no temporary file");
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        Restore();
        std::fclose(m_file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the redirection and returns everything written meanwhile.
    std::string Finish() {
        Restore();
        std::string text;
        std::rewind(m_file);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;) text.append(chunk, n);
        return text;
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

#endif
