// SPDX-License-Identifier: Apache-2.0
// The plug-in's console text, GBK, as UTF-8: for vorn-acquire's terminal and the SoapySDR module's
// log. POSIX systems only (iconv); a Windows console shows GBK itself.
#ifndef VORN_CLI_GBK_TO_UTF8_H
#define VORN_CLI_GBK_TO_UTF8_H

#include <iconv.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vorn_cli {

// Streaming GBK to UTF-8 conversion; a character split across two chunks is completed by the next one.
class GbkToUtf8 {
public:
    // A converter; null with `error` set when the system has none from GBK to UTF-8.
    static std::unique_ptr<GbkToUtf8> Open(std::string& error);
    ~GbkToUtf8();
    GbkToUtf8(const GbkToUtf8&) = delete;
    GbkToUtf8& operator=(const GbkToUtf8&) = delete;

    // Bytes that are not GBK come out as U+FFFD.
    std::string Convert(const char* data, std::size_t size);
    // What is left of an unfinished character at the end of the stream.
    std::string Finish();

private:
    explicit GbkToUtf8(iconv_t converter) : converter_(converter) {}

    iconv_t converter_;
    std::string pending_;
};

}  // namespace vorn_cli

#endif
