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
    // A hash ready to be fed; null with `error` set when the crypto library cannot set one up.
    static std::unique_ptr<Sha512> Create(std::string& error);
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    // A failure of the library here shows in FinishHex.
    void Update(const unsigned char* data, std::size_t size);
    // Sets `hex` to the digest of everything fed so far as 128 lower-case hex digits; false with `error`
    // set when the library failed. Ends the stream.
    bool FinishHex(std::string& hex, std::string& error);

private:
    Sha512();
    // False once the library has failed; the hash is then given up.
    bool Usable() const;
    static constexpr std::size_t kDigestBytes = 64;
    // The crypto library's part: the binary digest, false when it failed.
    bool Finish(unsigned char (&digest)[kDigestBytes]);

    struct State;
    std::unique_ptr<State> state_;
};

// Sets `hex` to the digest of a whole file as FinishHex gives it; false with `error` set when the file
// cannot be read or the library failed.
bool Sha512OfFile(const std::string& path, std::string& hex, std::string& error);

}  // namespace vorn_acquire

#endif
