// SPDX-License-Identifier: Apache-2.0
// Shows the plug-in's GBK console text readably wherever standard output goes (a terminal, a pipe, a
// file) by routing this process's standard output through a pipe and converting it on a thread of its
// own. The tool's own text is
// UTF-8 already: it goes through the same pipe, so that it keeps its place among the plug-in's lines,
// between two kOwnTextMark bytes, and passes unconverted. So does the data file's name where the
// plug-in and the driver print it in their lines: they print the bytes they were given, UTF-8 here.
#ifndef VORN_ACQUIRE_CONSOLE_TRANSCODER_H
#define VORN_ACQUIRE_CONSOLE_TRANSCODER_H

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GbkToUtf8.h"
#include "Options.h"

namespace vorn_acquire {

using vorn_cli::GbkToUtf8;

// Opens and closes a stretch of the tool's own text in the pumped stream. The plug-in and its driver
// print C strings, which never hold this byte.
constexpr char kOwnTextMark = '\0';

// The pumped stream as it should reach the terminal: GBK converted, the tool's own text kept as it is.
// The plug-in's text is converted a line at a time; in it, each of the verbatim byte strings (the
// data file's names) that begins where a character begins passes unconverted, the longest first.
class ConsoleStreamConverter {
public:
    explicit ConsoleStreamConverter(std::unique_ptr<GbkToUtf8> gbk, std::vector<std::string> verbatim = {});
    std::string Convert(const char* data, std::size_t size);
    std::string Finish();

private:
    // Converts the plug-in's text held back and empties it.
    std::string ConvertHeld();

    std::unique_ptr<GbkToUtf8> gbk_;  // never null
    std::vector<std::string> verbatim_;
    std::string held_;  // the plug-in's text since its last line end
    bool ownText_ = false;
};

// Whether a locale's character set (nl_langinfo(CODESET)) reads the plug-in's GBK as it is: GBK,
// GB2312, GB18030 (any case, with or without dashes).
bool IsGbkCodeset(const std::string& codeset);

// auto: transcode unless the user's locale reads GBK itself, wherever standard output goes (a terminal,
// a pipe into less or tee, a file): a UTF-8 locale, or the C locale of an unset LANG, gets UTF-8. The
// plug-in's bytes as they are: --console gbk.
bool ShouldTranscode(ConsoleMode mode);

class StdoutTranscoder {
public:
    StdoutTranscoder() = default;
    ~StdoutTranscoder();
    StdoutTranscoder(const StdoutTranscoder&) = delete;
    StdoutTranscoder& operator=(const StdoutTranscoder&) = delete;

    // Redirects file descriptor 1; on failure leaves it as it was and says why. `verbatim`: as for
    // ConsoleStreamConverter.
    bool Start(const std::vector<std::string>& verbatim, std::string& error);
    // Flushes, puts the original standard output back and waits until all text has gone out.
    void Stop();
    // Writes UTF-8 text to standard output, marked as the tool's own while transcoding, and flushes.
    void WriteOwnText(const std::string& text);

private:
    void Pump(int input, int output, ConsoleStreamConverter converter);

    int originalStdout_ = -1;
    std::thread pumpThread_;
};

}  // namespace vorn_acquire

#endif
