#include "ConsoleOutput.h"
#include "ConsoleTranscoder.h"

namespace vorn_acquire {
namespace {

StdoutTranscoder& transcoder() {
    static StdoutTranscoder instance;
    return instance;
}

}  // namespace

std::string startConsoleOutput(ConsoleMode mode) {
    std::string error;
    if (shouldTranscode(mode)) transcoder().start(error);
    return error;
}

void finishConsoleOutput() { transcoder().stop(); }

void writeOwnText(const std::string& text) { transcoder().writeOwnText(text); }

}  // namespace vorn_acquire
