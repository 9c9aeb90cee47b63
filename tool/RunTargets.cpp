// SPDX-License-Identifier: Apache-2.0
#include "RunTargets.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AcquisitionPlan.h"
#include "FileIdentity.h"
#include "OutputFile.h"
#include "SigmfNaming.h"

namespace vorn_acquire {
namespace {

using vorn_cli::PathKind;

// Whether `path` can be written, found out without changing it: an existing file is opened for
// appending, a new one is made where a link would put it and removed again.
bool PlotWritable(const std::string& path, std::string& error) {
    // The probe works on the file a link leads to: removing `path` itself afterwards would delete
    // the user's link.
    const std::filesystem::path target = vorn_cli::ResolvedTarget(path);
    std::error_code ignored;
    // Asked before the open, which creates a missing file: asked later, the answer would be yes
    // and the empty probe file would stay behind.
    const bool existed = std::filesystem::exists(target, ignored);
    // Append mode leaves the contents of an existing plot as they are; plain output mode would
    // empty it.
    std::ofstream probe(target, std::ios::binary | std::ios::app);
    if (!probe) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Closed before the removal, as Windows does not delete a file that the stream still has open.
    probe.close();
    if (!existed) std::filesystem::remove(target, ignored);
    return true;
}

// The tests that only look at names and kinds come first, and the probe that opens the plot file
// comes last. By then the plot is known to be a regular file or missing: opening a FIFO for
// writing could wait without end for a reader.
bool CheckPlot(const AcquireOptions& options, const std::string& dataFile, std::string& error) {
    const std::string& plot = options.plotFile;
    if (const std::string stream = StreamKind(dataFile); !stream.empty()) {
        error = "--plot reads the data back from --file " + dataFile + ", which is " + stream +
                " and cannot be read back: record to a regular file, or plot a recording with vorn-plot";
        return false;
    }
    if (const PathKind kind = vorn_cli::KindOf(plot);
        kind != PathKind::Regular && kind != PathKind::Missing) {
        error = "--plot " + plot + " is " + vorn_cli::Describe(kind) +
                ": the plot is written after the run, to a file of its own; give a file name";
        return false;
    }
    if (vorn_cli::SameFile(plot, dataFile)) {
        error = "--plot " + plot + " would write over the recording, --file " + dataFile +
                ": give them different names";
        return false;
    }
    const std::string metadata = vorn_sigmf::SigmfMetadataPath(dataFile);
    // With --no-metadata no description is written, so the plot may take that name.
    if (options.writeMetadata && vorn_cli::SameFile(plot, metadata)) {
        error = "--plot " + plot + " would write over the recording's description " + metadata +
                ": give the plot another name";
        return false;
    }
    if (!PlotWritable(plot, error)) {
        error = "--plot: " + error;
        return false;
    }
    return true;
}

// The data file's directory must be there before anything else is looked at: a missing directory is
// the cause of every later failure (the description's temporary file, the card's recording).
bool CheckDataDirectory(const std::string& dataFile, std::string& error) {
    // A stream is already there or is standard output, so no directory is needed to create it in.
    if (!StreamKind(dataFile).empty()) return true;
    // For a link, the directory that counts is the one the file it leads to will be in.
    const std::filesystem::path target = vorn_cli::ResolvedTarget(dataFile);
    const std::filesystem::path directory = target.parent_path();
    const PathKind kind = vorn_cli::KindOf(directory);
    if (kind == PathKind::Directory) return true;
    // The message names the directory as the user typed it: "rec" for "rec/run1.dat". A bare
    // "run1.dat" has no directory part, so the resolved one is named instead.
    const std::filesystem::path given = std::filesystem::path(dataFile).parent_path();
    const std::string named = (given.empty() ? directory : given).string();
    error = "cannot record to " + dataFile + ": the directory " + named +
            (kind == PathKind::Missing ? " does not exist"
             : kind == PathKind::Other ? " cannot be looked at (no permission on the way?)"
                                       : " is " + vorn_cli::Describe(kind) + ", not a directory");
    return false;
}

}  // namespace

std::string StreamKind(const std::string& dataFile) {
    // Tested first, so that a name standing for standard output is not looked up as a file.
    if (NamesStandardOutput(dataFile)) return "standard output";
    const PathKind kind = vorn_cli::KindOf(dataFile);
    // A missing file counts as regular because the run will create it. A directory also gives a
    // non-empty answer, so callers treat it like a stream.
    return kind == PathKind::Regular || kind == PathKind::Missing ? "" : vorn_cli::Describe(kind);
}

// Stops at the first mistake, so `error` holds one message. The name comes from the plan, as in
// RunMetadata, so the checks look at the file the run will write.
bool CheckRunTargets(const AcquireOptions& options, std::string& error) {
    const std::string dataFile = PlanAcquisition(options).dataFile;
    if (!CheckDataDirectory(dataFile, error)) return false;
    if (options.sha512) {
        if (const std::string stream = StreamKind(dataFile); !stream.empty()) {
            error = "--sha512: the digest goes into the SigMF description, and --file " + dataFile + " is " +
                    stream + ", which has none beside it";
            return false;
        }
    }
    // An empty plotFile means that no plot was asked for, and nothing more is checked.
    return options.plotFile.empty() || CheckPlot(options, dataFile, error);
}

}  // namespace vorn_acquire
