// SPDX-License-Identifier: Apache-2.0
#include "GbkToUtf8.h"

#include <cerrno>
#include <cstring>

namespace vorn_cli {
namespace {

// Converts a GBK byte stream chunk by chunk: Convert puts each chunk behind the bytes held in
// pending_, turns what is complete into UTF-8 and keeps an unfinished tail, and Finish ends the
// stream by turning such a tail into one replacement character.
const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::unique_ptr<GbkToUtf8> GbkToUtf8::Open(std::string& error) {
    const iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        error = std::string("no GBK to UTF-8 converter: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<GbkToUtf8>(new GbkToUtf8(converter));
}

GbkToUtf8::~GbkToUtf8() { iconv_close(converter_); }

std::string GbkToUtf8::Convert(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::string out;
    char buffer[4096];
    char* in = &pending_[0];
    std::size_t inLeft = pending_.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof(buffer);
        const std::size_t result = iconv(converter_, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result != static_cast<std::size_t>(-1)) break;
        // The output buffer is full; iconv has moved in and inLeft on, so the next round continues
        // where it stopped.
        if (errno == E2BIG) continue;
        if (errno == EINVAL) break;  // unfinished character: keep it for the next chunk
        out += kReplacement;         // EILSEQ: skip one byte and go on
        ++in;
        --inLeft;
    }
    // Keeps just the inLeft unread bytes: of "AB" followed by a lone lead byte, two are erased and
    // one stays.
    pending_.erase(0, pending_.size() - inLeft);
    return out;
}

std::string GbkToUtf8::Finish() {
    std::string out;
    if (!pending_.empty()) out = kReplacement;
    pending_.clear();
    return out;
}

}  // namespace vorn_cli
