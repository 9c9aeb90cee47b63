// SPDX-License-Identifier: Apache-2.0
#include "Sha512.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vorn_acquire {
namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string Sha512::FinishHex() {
    unsigned char digest[kDigestBytes];
    if (!Finish(digest)) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

std::string Sha512OfFile(const std::string& path, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return "";
    }
    Sha512 hash;
    std::vector<unsigned char> buffer(kReadBytes);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        hash.Update(buffer.data(), got);
        if (got < buffer.size()) break;
    }
    if (std::ferror(file.get())) {
        error = "reading " + path + " failed";
        return "";
    }
    std::string hex = hash.FinishHex();
    if (hex.empty()) error = "the crypto library could not compute SHA-512";
    return hex;
}

}  // namespace vorn_acquire
