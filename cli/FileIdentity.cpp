// SPDX-License-Identifier: Apache-2.0
#include "FileIdentity.h"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

#include <cerrno>
#include <cstring>

namespace vorn_cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr int kReadOnly = _O_RDONLY | _O_BINARY;
#else
constexpr int kReadOnly = O_RDONLY | O_CLOEXEC;
#endif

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

FileStamp StampOf(int fd) {
    FileStamp stamp;
#ifndef _WIN32
    struct stat info {};
    if (fstat(fd, &info) != 0) return stamp;
    stamp.known = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
#else
    static_cast<void>(fd);
#endif
    return stamp;
}

FileStamp StampOf(const fs::path& path) {
    const int fd = open(path.string().c_str(), kReadOnly);
    if (fd < 0) return {};
    const FileStamp stamp = StampOf(fd);
    close(fd);
    return stamp;
}

bool FlushFileData(const fs::path& path, std::string& error) {
    const int fd = open(path.string().c_str(), kReadOnly);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
#ifndef _WIN32
    const bool flushed = fdatasync(fd) == 0;
#else
    const bool flushed = _commit(fd) == 0;
#endif
    if (!flushed) error = std::strerror(errno);
    close(fd);
    return flushed;
}

std::string WhatBecameOf(const fs::path& path, const FileStamp& stamp, std::uint64_t bytes) {
    std::error_code error;
    const std::string recorded = std::to_string(bytes) + " bytes recorded";
    if (!fs::exists(path, error)) {
        return "was deleted or renamed during the run: nothing of that name holds the " + recorded;
    }
#ifndef _WIN32
    const int fd = open(path.c_str(), kReadOnly);
    if (fd < 0) return "";  // not readable: nothing to tell
    struct stat info {};
    const bool statted = fstat(fd, &info) == 0;
    // The first place without data: a file cut short and then written on at the old offsets.
    const off_t hole = statted && bytes > 0 ? lseek(fd, 0, SEEK_HOLE) : -1;
    close(fd);
    if (!statted) return "";
    if (stamp.known && (static_cast<std::uint64_t>(info.st_dev) != stamp.device ||
                        static_cast<std::uint64_t>(info.st_ino) != stamp.inode)) {
        return "is another file now: the recording was replaced or renamed during the run, and the name "
               "holds " +
               std::to_string(info.st_size) + " bytes of something else";
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == bytes && hole >= 0 && static_cast<std::uint64_t>(hole) < size) {
        return "has no data from byte " + std::to_string(hole) +
               ": it was cut short during the run and written on after";
    }
#else
    static_cast<void>(stamp);
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return "";
#endif
    if (size < bytes)
        return "was cut short during the run: it holds " + std::to_string(size) + " of the " + recorded;
    if (size > bytes)
        return "holds " + std::to_string(size) + " bytes, more than the " + recorded +
               ": something else wrote to it during the run";
    return "";
}

}  // namespace vorn_cli
