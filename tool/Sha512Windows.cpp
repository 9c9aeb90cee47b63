// SPDX-License-Identifier: Apache-2.0
// Sha512 through Windows' CNG (bcrypt), the system's own crypto library there.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <climits>

#include "Sha512.h"

namespace vorn_acquire {

struct Sha512::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    void Close() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
        hash = nullptr;
        algorithm = nullptr;
    }
};

Sha512::Sha512() : state_(new State) {
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA512_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        state_->Close();
    }
}

Sha512::~Sha512() { state_->Close(); }

bool Sha512::Usable() const { return state_->hash != nullptr; }

void Sha512::Update(const unsigned char* data, std::size_t size) {
    // CNG takes at most a ULONG of bytes per call.
    while (Usable() && size > 0) {
        const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(data), piece, 0)))
            state_->Close();
        data += piece;
        size -= piece;
    }
}

bool Sha512::Finish(unsigned char (&digest)[kDigestBytes]) {
    const bool done = Usable() && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, kDigestBytes, 0));
    state_->Close();
    return done;
}

}  // namespace vorn_acquire
