// SPDX-License-Identifier: Apache-2.0
#include "ConsoleTranscoder.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

namespace vorn_acquire {
namespace {

// Puts a pipe in place of descriptor 1 and converts what arrives there from GBK to UTF-8 on a
// thread that writes to the saved original descriptor. Start builds the pipe and moves the
// converter into the thread; Pump passes each read through Convert, and Stop ends it by restoring
// descriptor 1 and joining. The converter changes between plug-in text and own text at each mark
// byte, so marks must come in pairs, as WriteOwnText writes them. Conversion state belongs to the
// pump thread alone once it runs.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data, so the loop goes on from where it stopped.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

ConsoleStreamConverter::ConsoleStreamConverter(std::unique_ptr<GbkToUtf8> gbk,
                                               std::vector<std::string> verbatim)
    : gbk_(std::move(gbk)), verbatim_(std::move(verbatim)) {
    // An empty string would match at each position and advance by nothing, so ConvertHeld would
    // loop forever.
    verbatim_.erase(std::remove(verbatim_.begin(), verbatim_.end(), std::string()), verbatim_.end());
    // ConvertHeld takes the first match, so "run.dat" has to be tried before "run".
    std::sort(verbatim_.begin(), verbatim_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string ConsoleStreamConverter::Convert(const char* data, std::size_t size) {
    std::string out;
    while (size > 0) {
        // Reads may cut the stream anywhere: ownText_ and held_ carry the state from one call to
        // the next.
        const auto* mark = static_cast<const char*>(std::memchr(data, kOwnTextMark, size));
        const std::size_t run = mark != nullptr ? static_cast<std::size_t>(mark - data) : size;
        if (ownText_) {
            out.append(data, run);
        } else {
            held_.append(data, run);
            // A GBK character's second byte is never a line feed, so cutting here splits no
            // character. With "ab\ncd" held, "ab\n" is converted and "cd" waits for its line end,
            // a mark or Finish; a name split between two reads is thus whole when it is looked
            // for.
            const std::size_t lineEnd = held_.rfind('\n');
            if (lineEnd != std::string::npos) {
                const std::string rest = held_.substr(lineEnd + 1);
                held_.resize(lineEnd + 1);
                out += ConvertHeld();
                held_ = rest;
            }
        }
        if (mark == nullptr) break;
        // A GBK character cut off by the mark cannot be completed any more.
        if (!ownText_) {
            out += ConvertHeld();
            out += gbk_->Finish();
        }
        ownText_ = !ownText_;
        // Steps over the mark as well, so it does not reach the output.
        data += run + 1;
        size -= run + 1;
    }
    return out;
}

std::string ConsoleStreamConverter::ConvertHeld() {
    std::string out;
    std::size_t converted = 0;  // held_ up to here is in out
    std::size_t at = 0;
    while (at < held_.size()) {
        const auto found = std::find_if(verbatim_.begin(), verbatim_.end(), [&](const std::string& text) {
            return held_.compare(at, text.size(), text) == 0;
        });
        if (found != verbatim_.end()) {
            // The text before the name goes out first, and Finish closes any character left
            // incomplete there, so that it cannot swallow the name's first byte.
            out += gbk_->Convert(held_.data() + converted, at - converted);
            out += gbk_->Finish();
            out += *found;
            at += found->size();
            converted = at;
            continue;
        }
        // A GBK character: one byte below 0x80, else a lead byte from 0x81 to 0xFE and one more.
        const auto byte = static_cast<unsigned char>(held_[at]);
        // Stepping by whole characters keeps a second byte from being taken for the start of a
        // name: in B0 61 the 61 is not the letter "a". A lead byte at the very end moves `at` one
        // past the size, which only ends the loop; the length converted below counts from
        // `converted`.
        at += byte >= 0x81 && byte <= 0xFE ? 2 : 1;
    }
    out += gbk_->Convert(held_.data() + converted, held_.size() - converted);
    held_.clear();
    return out;
}

std::string ConsoleStreamConverter::Finish() {
    // Nothing is held in this state: the opening mark had the held text converted.
    if (ownText_) return std::string();
    std::string out = ConvertHeld();
    return out + gbk_->Finish();
}

bool IsGbkCodeset(const std::string& codeset) {
    std::string name;
    for (const char c : codeset) {
        // "gb-2312" becomes "GB2312" and "EUC-CN" becomes "EUCCN".
        if (c != '-' && c != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name == "GBK" || name == "GB2312" || name == "GB18030" || name == "CP936" || name == "EUCCN";
}

bool ShouldTranscode(ConsoleMode mode) {
    if (mode != ConsoleMode::kAuto) return mode == ConsoleMode::kUtf8;
    // Ask the user's locale, then put the program's locale back as it was.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // The earlier name is kept as a copy, because this call may overwrite the string setlocale
    // returned.
    std::setlocale(LC_CTYPE, "");
    const std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, previous.c_str());
    return !IsGbkCodeset(codeset);
}

StdoutTranscoder::~StdoutTranscoder() { Stop(); }

bool StdoutTranscoder::Start(const std::vector<std::string>& verbatim, std::string& error) {
    // Opened before any descriptor changes, so a failure here has nothing to undo.
    std::unique_ptr<GbkToUtf8> gbk = GbkToUtf8::Open(error);
    if (!gbk) return false;
    int ends[2];
    if (pipe(ends) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    // Text still buffered belongs to the original output; flushed after the redirection it would
    // go through the converter.
    std::fflush(stdout);
    std::cout.flush();
    originalStdout_ = dup(STDOUT_FILENO);
    if (originalStdout_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        // The message is built before the close calls, which may change errno.
        error = std::string("cannot redirect standard output: ") + std::strerror(errno);
        if (originalStdout_ >= 0) close(originalStdout_);
        originalStdout_ = -1;
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    // Left open, this second write end would keep the pump from seeing end of file, and Stop would
    // hang in join.
    close(ends[1]);
    // A pipe would make stdio buffer whole blocks; keep the console's line-by-line behaviour.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        pumpThread_ = std::thread(&StdoutTranscoder::Pump, this, ends[0], originalStdout_,
                                  ConsoleStreamConverter(std::move(gbk), verbatim));
    } catch (const std::system_error& failure) {
        // No thread to be had (short of memory): the console as it was, untranscoded.
        error = std::string("cannot start a thread: ") + failure.what();
        // This also closes the pipe's write end. The read end is closed below because Pump, which
        // otherwise does so, did not run.
        dup2(originalStdout_, STDOUT_FILENO);
        close(originalStdout_);
        originalStdout_ = -1;
        close(ends[0]);
        return false;
    }
    return true;
}

void StdoutTranscoder::Stop() {
    // -1 means not redirected, so a second Stop, such as the destructor's after an explicit one,
    // does nothing.
    if (originalStdout_ < 0) return;
    std::fflush(stdout);
    std::cout.flush();
    // Replacing descriptor 1 closes the pipe's only write end, which ends the pump.
    dup2(originalStdout_, STDOUT_FILENO);
    // The pump still writes to originalStdout_ until it has drained the pipe, so the join comes
    // before the close.
    pumpThread_.join();
    close(originalStdout_);
    originalStdout_ = -1;
}

void StdoutTranscoder::WriteOwnText(const std::string& text) {
    std::cout.flush();
    // Under the stream's lock a line of the plug-in cannot come between the marks and the text.
    flockfile(stdout);
    // Without the pump nothing would remove the marks, so they are written only while redirected.
    if (originalStdout_ >= 0) std::fputc(kOwnTextMark, stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (originalStdout_ >= 0) std::fputc(kOwnTextMark, stdout);
    funlockfile(stdout);
    std::fflush(stdout);
}

void StdoutTranscoder::Pump(int input, int output, ConsoleStreamConverter converter) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(input, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file, once descriptor 1 has been replaced; any other read error ends the
        // pump too.
        if (got <= 0) break;
        const std::string text = converter.Convert(buffer, static_cast<std::size_t>(got));
        // The result is not looked at: reading goes on after a failed write, so that printing
        // threads do not block on a full pipe.
        WriteAll(output, text.data(), text.size());
    }
    const std::string rest = converter.Finish();
    WriteAll(output, rest.data(), rest.size());
    close(input);
}

}  // namespace vorn_acquire
