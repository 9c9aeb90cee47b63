// SPDX-License-Identifier: Apache-2.0
#include "Sha512.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vorn_acquire {
namespace {

// Holds what surrounds the crypto library's own part of the hash: a checked creation, the digest
// as hex, and the hashing of a whole file. A library failure during Update shows only at
// FinishHex, so its result must be checked. Files are read through one buffer of 1 MiB, whatever
// their size.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr const char* kLibraryFailed = "the crypto library failed";

}  // namespace

std::unique_ptr<Sha512> Sha512::Create(std::string& error) {
    std::unique_ptr<Sha512> hash(new Sha512);
    if (hash->Usable()) return hash;
    error = kLibraryFailed;
    return nullptr;
}

bool Sha512::FinishHex(std::string& hex, std::string& error) {
    unsigned char digest[kDigestBytes];
    if (!Finish(digest)) {
        error = kLibraryFailed;
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    hex.clear();
    for (const unsigned char byte : digest) {
        // High half first: the byte 0xA7 becomes "a7", and 64 bytes give 128 digits.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return true;
}

bool Sha512OfFile(const std::string& path, std::string& hex, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    constexpr const char* kNoDigest = "the crypto library could not compute SHA-512";
    const std::unique_ptr<Sha512> hash = Sha512::Create(error);
    if (!hash) {
        error = kNoDigest;
        return false;
    }
    std::vector<unsigned char> buffer(kReadBytes);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        hash->Update(buffer.data(), got);
        // A short read means the end or an error. A file of exactly 2 MiB takes a third read,
        // which returns 0 bytes.
        if (got < buffer.size()) break;
    }
    // Without this test, a read error would pass off the digest of the file's first part as that
    // of the whole.
    if (std::ferror(file.get())) {
        error = "reading " + path + " failed";
        return false;
    }
    if (hash->FinishHex(hex, error)) return true;
    error = kNoDigest;
    return false;
}

}  // namespace vorn_acquire
