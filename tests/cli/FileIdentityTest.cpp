// SPDX-License-Identifier: Apache-2.0
// What a path names and whether two paths name one file, on real files, links, FIFOs and devices in a
// directory of the test's own.
#include "FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using vorn_cli::KindOf;
using vorn_cli::PathKind;
using vorn_cli::ResolvedTarget;
using vorn_cli::SameFile;

class FileIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vorn-file-identity-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::ofstream(dir_ / "data.dat") << "data";
        std::ofstream(dir_ / "other.dat") << "other";
        fs::create_directory(dir_ / "sub");
        ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        fs::create_symlink("data.dat", dir_ / "link-to-data");
        fs::create_symlink(dir_ / "link-to-data", dir_ / "link-to-link");
        fs::create_symlink("fifo", dir_ / "link-to-fifo");
        fs::create_symlink("/dev/null", dir_ / "link-to-null");
        fs::create_symlink("sub/new.svg", dir_ / "dangling");
        fs::create_symlink("sub", dir_ / "link-to-sub");
        fs::create_symlink("loop-b", dir_ / "loop-a");
        fs::create_symlink("loop-a", dir_ / "loop-b");
        fs::create_hard_link(dir_ / "data.dat", dir_ / "hard-link");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string At(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FileIdentity, KindFollowsLinksToWhatTheyName) {
    const struct {
        const char* name;
        PathKind kind;
    } cases[] = {
        {"data.dat", PathKind::Regular},  {"link-to-link", PathKind::Regular},
        {"sub", PathKind::Directory},     {"fifo", PathKind::Fifo},
        {"link-to-fifo", PathKind::Fifo}, {"link-to-null", PathKind::CharacterDevice},
        {"dangling", PathKind::Missing},  {"nothing-here", PathKind::Missing},
        {"loop-a", PathKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOf(At(c.name)), c.kind) << c.name;
}

TEST_F(FileIdentity, TwoPathsNameOneFileThroughLinksAndBeforeItExists) {
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {At("data.dat"), At("data.dat"), true},
        {At("data.dat"), At("link-to-link"), true},
        {At("data.dat"), At("hard-link"), true},
        {At("data.dat"), At("sub/../data.dat"), true},
        {At("data.dat"), At("other.dat"), false},
        {At("fifo"), At("link-to-fifo"), true},
        // Not there yet: where writing would put them.
        {At("sub/new.svg"), At("dangling"), true},
        {At("sub/new.svg"), At("link-to-sub/new.svg"), true},
        {At("sub/new.svg"), At("link-to-sub/../sub/./new.svg"), true},
        {At("sub/new.svg"), At("sub/new.dat"), false},
        {At("sub/new.svg"), At("data.dat"), false},
        {At("loop-a"), At("loop-b"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
        EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
    }
}

TEST_F(FileIdentity, ARelativePathResolvesFromTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_ / "sub");
    EXPECT_TRUE(SameFile("../dangling", At("sub/new.svg")));
    EXPECT_EQ(ResolvedTarget("new.svg"), fs::canonical(dir_) / "sub" / "new.svg");
    fs::current_path(before);
}

}  // namespace
