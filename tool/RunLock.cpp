// SPDX-License-Identifier: Apache-2.0
#include "RunLock.h"

#include <filesystem>

#include "FileIdentity.h"

namespace vorn_acquire {

std::string RunLock::LockFileFor(const std::string& path) {
    // Links are resolved first, so runs that reach one data file through different links contend
    // for the same lock file.
    const std::filesystem::path target = vorn_cli::ResolvedTarget(path);
    return (target.parent_path() / ("." + target.filename().string() + ".vorn-acquire-lock")).string();
}

std::string RunLock::Busy(const std::string& path, const std::string& lockText) {
    // Keeps only the leading digits: "4711\n" gives "4711", while empty text gives an empty owner
    // and the message then leaves the process out.
    const std::string owner = lockText.substr(0, lockText.find_first_not_of("0123456789"));
    return path + " is being recorded by another run of vorn-acquire" +
           (owner.empty() ? std::string() : " (process " + owner + ")") +
           ": wait until it has ended, or give another --file";
}

}  // namespace vorn_acquire
