// SPDX-License-Identifier: Apache-2.0
#include "SigmfNaming.h"

#include <cstring>
#include <filesystem>

namespace vorn_sigmf {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string SigmfMetadataPath(const std::string& dataFile) {
    std::filesystem::path path(dataFile);
    std::filesystem::path stem = path.filename().stem();
    if (stem.extension() == kSigmfDataSuffix) stem = stem.stem();
    return path.replace_filename(stem.string() + kSigmfMetaSuffix).string();
}

std::string SigmfDatasetName(const std::string& dataFile) {
    // "<stem>.sigmf-data" beside "<stem>.sigmf-meta" is a conforming pair; any other name is given.
    // As UTF-8: on Windows a narrow name is in the ANSI code page, which the path converts.
    const std::string name = std::filesystem::path(dataFile).filename().u8string();
    return EndsWith(name, kSigmfDataSuffix) && name.size() > std::strlen(kSigmfDataSuffix) ? "" : name;
}

std::string SigmfPairedDataName(const std::string& metaPath) {
    const std::filesystem::path path(metaPath);
    std::string stem = path.filename().string();
    if (EndsWith(stem, kSigmfMetaSuffix)) {
        stem.resize(stem.size() - std::strlen(kSigmfMetaSuffix));
    } else {
        stem = path.stem().string();
    }
    return stem + kSigmfDataSuffix;
}

}  // namespace vorn_sigmf
