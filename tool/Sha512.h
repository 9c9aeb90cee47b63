// SPDX-License-Identifier: Apache-2.0
// SHA-512 of a byte stream fed in pieces, as SigMF's core:sha512 of a data file wants it.
//
// The hash comes from the system's crypto library (OpenSSL's libcrypto; Windows' CNG on Windows). One
// object is used by one thread at a time; feeding it costs what hashing the bytes costs, nothing is
// buffered or allocated after construction.
#ifndef VORN_ACQUIRE_SHA512_H
#define VORN_ACQUIRE_SHA512_H

#include <cstddef>
#include <memory>
#include <string>

namespace vorn_acquire {

class Sha512 {
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    // False when the crypto library could not set up the hash; nothing else then works.
    bool Ok() const;

    void Update(const unsigned char* data, std::size_t size);
    // The digest of everything fed so far as 128 lower-case hex digits (empty when the library
    // failed); ends the stream.
    std::string FinishHex();

private:
    static constexpr std::size_t kDigestBytes = 64;
    // The crypto library's part: the binary digest, false when it failed.
    bool Finish(unsigned char (&digest)[kDigestBytes]);

    struct State;
    std::unique_ptr<State> state_;
};

// The digest of a whole file as FinishHex gives it; empty with the reason in error when it cannot be read.
std::string Sha512OfFile(const std::string& path, std::string& error);

}  // namespace vorn_acquire

#endif
