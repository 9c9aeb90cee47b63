// SPDX-License-Identifier: Apache-2.0
// What a path names, as a tool that is about to read or write it needs to know: the kind of thing
// (following symbolic links to what they name), and whether two paths name the same file, also when
// it does not exist yet (a tool's output) and whatever links or ".." lead there. A dangling link names
// the file that writing through it would create. And, for a file a tool has written, whether its name
// still leads to it as written: nobody deleted, replaced or cut it meanwhile.
#ifndef VORN_CLI_FILE_IDENTITY_H
#define VORN_CLI_FILE_IDENTITY_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn_cli {

enum class PathKind {
    Missing,  // nothing there yet (or a dangling link)
    Regular,
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    Other,  // could not be looked at (no permission on a directory on the way, say)
};

// The kind of what `path` names after following every link.
PathKind KindOf(const std::filesystem::path& path);

// "a FIFO", "a directory", ... for messages.
std::string Describe(PathKind kind);

// Where writing to `path` would land: every link followed, also a final link that names nothing yet,
// and the rest made absolute and free of "." and "..". Links that loop stop being followed after 40
// steps, as the system does.
std::filesystem::path ResolvedTarget(const std::filesystem::path& path);

// True when `a` and `b` name one file: the same existing file (through links, hard links included),
// or the same place where neither exists yet.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Which file an open descriptor or a path is (device and inode; not known on Windows, where only the size
// is compared).
struct FileStamp {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
FileStamp StampOf(int fd);
FileStamp StampOf(const std::filesystem::path& path);

// Flushes the data of the file `path` names to the disk (written by another program, say); false with
// the reason in `error`.
bool FlushFileData(const std::filesystem::path& path, std::string& error);

// What became of the file `stamp` after `bytes` were written to it, as `path` names it now: empty when
// the path leads to it and it holds those bytes with no hole; otherwise a phrase that follows the file's
// name ("was deleted or renamed during the run, ..."), free of the name itself.
std::string WhatBecameOf(const std::filesystem::path& path, const FileStamp& stamp, std::uint64_t bytes);

}  // namespace vorn_cli

#endif
