// SPDX-License-Identifier: Apache-2.0
#include "FileIdentity.h"

#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn_cli {
namespace {

namespace fs = std::filesystem;

// The limit Linux puts on links followed while resolving one path.
constexpr int kMaxLinks = 40;

// Both exist and are one file. The standard library's equivalent() refuses FIFOs and devices on POSIX
// systems, so there the device and inode numbers are compared directly.
bool SameExistingFile(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    std::error_code error;
    return fs::equivalent(a, b, error);
#else
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
#endif
}

}  // namespace

PathKind KindOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
        case fs::file_type::not_found:
            return PathKind::Missing;
        case fs::file_type::regular:
            return PathKind::Regular;
        case fs::file_type::directory:
            return PathKind::Directory;
        case fs::file_type::fifo:
            return PathKind::Fifo;
        case fs::file_type::character:
            return PathKind::CharacterDevice;
        case fs::file_type::block:
            return PathKind::BlockDevice;
        case fs::file_type::socket:
            return PathKind::Socket;
        default:
            return PathKind::Other;
    }
}

std::string Describe(PathKind kind) {
    switch (kind) {
        case PathKind::Missing:
            return "nothing";
        case PathKind::Regular:
            return "a regular file";
        case PathKind::Directory:
            return "a directory";
        case PathKind::Fifo:
            return "a FIFO";
        case PathKind::CharacterDevice:
            return "a character device";
        case PathKind::BlockDevice:
            return "a block device";
        case PathKind::Socket:
            return "a socket";
        case PathKind::Other:
            break;
    }
    return "something that cannot be looked at";
}

fs::path ResolvedTarget(const fs::path& path) {
    std::error_code error;
    fs::path current = fs::absolute(path, error);
    if (error) current = path;
    for (int step = 0; step < kMaxLinks; ++step) {
        // The directories on the way resolved first, so that a relative link is read from where it is.
        const fs::path parent = fs::weakly_canonical(current.parent_path(), error);
        if (!error) current = parent / current.filename();
        if (!fs::is_symlink(fs::symlink_status(current, error))) break;
        const fs::path target = fs::read_symlink(current, error);
        if (error) break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    const fs::path resolved = fs::weakly_canonical(current, error);
    return error ? current.lexically_normal() : resolved;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    if (SameExistingFile(a, b)) return true;
    // Where either is missing, only the places where they would be created count.
    std::error_code error;
    if (fs::exists(a, error) || fs::exists(b, error)) return false;
    return ResolvedTarget(a) == ResolvedTarget(b);
}

}  // namespace vorn_cli
