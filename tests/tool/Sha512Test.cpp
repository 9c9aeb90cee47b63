// SPDX-License-Identifier: Apache-2.0
#include "Sha512.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using vorn_acquire::Sha512;

// The digest of text, fed to the hash in runs of piece bytes. piece must not be zero, or the loop
// would never advance. When the hash cannot be created, the failure is recorded and an empty
// string returned, which no caller's expected digest equals.
std::string Digest(const std::string& text, std::size_t piece) {
    std::string error;
    const std::unique_ptr<Sha512> hash = Sha512::Create(error);
    if (!hash) {
        ADD_FAILURE() << error;
        return "";
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The last run is cut to what is left: 3 bytes in pieces of 2 go in as 2 and 1. Empty text
    // makes no Update call, so FinishHex has to work on a hash that was fed nothing.
    for (std::size_t at = 0; at < text.size(); at += piece)
        hash->Update(bytes + at, std::min(piece, text.size() - at));
    std::string hex;
    EXPECT_TRUE(hash->FinishHex(hex, error)) << error;
    return hex;
}

TEST(Sha512, KnownDigestsWhateverThePieces) {
    const std::pair<std::string, const char*> cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& [text, digest] : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            EXPECT_EQ(Digest(text, piece), digest) << "'" << text << "' in pieces of " << piece;
        }
    }
}

TEST(Sha512, OfAFileAsOfItsBytes) {
    // More than one read's worth, not a multiple of it.
    std::string bytes(3u << 20 | 12345, '\0');
    // The i / 4096 term makes neighbouring 4096-byte blocks differ; i * 7 alone repeats every 256
    // bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string path = testing::TempDir() + "sha512-test.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Closing writes out what stdio still buffers, so it must succeed before the file is hashed.
    ASSERT_EQ(std::fclose(file), 0);
    std::string hex;
    std::string error;
    EXPECT_TRUE(vorn_acquire::Sha512OfFile(path, hex, error)) << error;
    EXPECT_EQ(hex, Digest(bytes, 65536));
    std::remove(path.c_str());

    // The file is gone by now, so hashing it must fail with a message that names the path.
    EXPECT_FALSE(vorn_acquire::Sha512OfFile(path, hex, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
