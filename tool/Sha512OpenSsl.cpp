// SPDX-License-Identifier: Apache-2.0
// Sha512 through OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "Sha512.h"

namespace vorn_acquire {

// A null context is the one mark of failure: the constructor and Update free the context and null
// it when OpenSSL reports an error, after which updates do nothing and Finish returns false.
struct Sha512::State {
    EVP_MD_CTX* context = nullptr;
};

Sha512::Sha512() : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha512(), nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        state_->context = nullptr;
    }
}

Sha512::~Sha512() { EVP_MD_CTX_free(state_->context); }

bool Sha512::Usable() const { return state_->context != nullptr; }

void Sha512::Update(const unsigned char* data, std::size_t size) {
    if (Usable() && EVP_DigestUpdate(state_->context, data, size) != 1) {
        EVP_MD_CTX_free(state_->context);
        state_->context = nullptr;
    }
}

// Works once: the context is freed whether or not the digest came out, so a second call returns
// false.
bool Sha512::Finish(unsigned char (&digest)[kDigestBytes]) {
    unsigned int length = 0;
    const bool done =
        Usable() && EVP_DigestFinal_ex(state_->context, digest, &length) == 1 && length == kDigestBytes;
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
    return done;
}

}  // namespace vorn_acquire
