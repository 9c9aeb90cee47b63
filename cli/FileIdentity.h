// SPDX-License-Identifier: Apache-2.0
// What a path names, as a tool that is about to read or write it needs to know: the kind of thing
// (following symbolic links to what they name), and whether two paths name the same file, also when
// it does not exist yet (a tool's output) and whatever links or ".." lead there. A dangling link names
// the file that writing through it would create.
#ifndef VORN_CLI_FILE_IDENTITY_H
#define VORN_CLI_FILE_IDENTITY_H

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

}  // namespace vorn_cli

#endif
