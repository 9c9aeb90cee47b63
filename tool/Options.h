// SPDX-License-Identifier: Apache-2.0
// Command-line options of vorn-acquire and their parser.
#ifndef VORN_ACQUIRE_OPTIONS_H
#define VORN_ACQUIRE_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CardPacing.h"
#include "CardSources.h"
#include "OptionTable.h"

namespace vorn_acquire {

enum class ConsoleMode { kAuto, kGbk, kUtf8 };

constexpr const char* kDefaultDataFile = "acquisition.sigmf-data";
constexpr const char* kDefaultDriverFile = "acquisition.dat";

// Settings of one acquisition, already mapped to the values SetPara takes.
struct AcquireOptions {
    int clockSource = 0;    // 0 internal, 1 external, 2 external reference
    int triggerSource = 0;  // 0 internal, 1 external
    double sampleRate = 10e6;
    double ddcFreq = 0.0;
    int ddcFactor = 0;  // 0: raw samples; otherwise DDC decimation factor
    int channels = 2;
    int lengthSeconds = 1;         // capture size; 0 means until stopped
    double durationSeconds = 0.0;  // 0: stop when the capture size is reached
    bool useCallback = true;
    bool writeMetadata = true;  // the SigMF description beside the data file
    bool sha512 = false;        // the data file's SHA-512 in the description
    // "-": standard output. Without --file (or a file name as the argument): a conforming SigMF pair,
    // acquisition.sigmf-data beside acquisition.sigmf-meta; with --no-callback acquisition.dat, the
    // suffix the driver gives its own recordings.
    std::string fileName = kDefaultDataFile;
    double bufferSeconds = 1.0;     // ring size in seconds at the expected rate, unless bufferBytes is set
    std::uint64_t bufferBytes = 0;  // ring size asked for in bytes; 0: from bufferSeconds
    bool directIo = true;           // write regular files past the page cache where the file system can
    CardPacing cardPacing = CardPacing::kUnknown;  // --card-pacing, or RMID_SIM_FAST (tool/CardPacing.h)
    std::string libraryPath;                       // empty: looked for where it is installed (Plugin.h)
    bool simulator = false;   // load the simulated card installed with the tool as the driver
    std::string plotFile;     // empty: no plot
    std::string viewAddress;  // --view: where the page is served (when given)
    int viewPort = 0;
    ConsoleMode console = ConsoleMode::kAuto;
    // The options given on the command line, with their values as typed (empty for a flag): messages
    // name what the user wrote.
    std::map<std::string, std::string> given;
};

using ParseOutcome = vorn_cli::ParseOutcome<AcquireOptions>;

// Parses argv[1..] with the option table (cli/OptionTable.h); one positional argument, the data file,
// as an alternative to --file (not both).
ParseOutcome ParseOptions(const std::vector<std::string>& args);

// Reads a ring size: seconds ("2", "0.5s") or bytes with a binary unit ("512M", "1GiB", "64K").
bool ParseBufferSize(const std::string& text, double& seconds, std::uint64_t& bytes);

// The words of --clock and --trigger, in the order of the values they stand for (clockSource,
// triggerSource).
using vorn_cli::ClockWords;
using vorn_cli::TriggerWords;

std::string UsageText();

}  // namespace vorn_acquire

#endif
