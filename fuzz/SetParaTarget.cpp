// SPDX-License-Identifier: Apache-2.0
// Runs SetPara with all nine arguments taken from the input against the
// recording driver, and checks what must hold for any arguments: the result
// is 0 or 1, the path handed to the driver holds no ".dat" and is what the
// literal path rule gives, the channel mask follows the channel count, and
// the summary shows the file name and mask as given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "RecordingDriver.h"
#include "Require.h"
#include "VornCarder.h"

namespace {

// Standard output goes to one temporary file for the whole run, emptied
// before each input.
class OutputFile {
public:
    OutputFile() {
        std::FILE* file = std::tmpfile();
        Require(file != nullptr, "a temporary file for standard output");
        // Text still buffered goes to the old standard output before the descriptor is replaced.
        // Closing `file` afterwards leaves the temporary file open through STDOUT_FILENO.
        std::fflush(stdout);
        dup2(fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }

    void Clear() {
        std::fflush(stdout);
        // Both steps are needed: after truncation alone the offset would stay at the old end, and
        // the next output would follow a gap of NUL bytes.
        Require(ftruncate(STDOUT_FILENO, 0) == 0 && lseek(STDOUT_FILENO, 0, SEEK_SET) == 0,
                "standard output can be emptied");
    }

    std::string Text() {
        std::fflush(stdout);
        struct stat info {};
        fstat(STDOUT_FILENO, &info);
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        // pread leaves the shared file offset where the next write expects it; a failed read
        // yields an empty text.
        const ssize_t read = pread(STDOUT_FILENO, text.data(), text.size(), 0);
        text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        return text;
    }
};

void Receive(int, const unsigned char*, int) {}

// Works out the mask independently of the library: 3 channels give 0x7 without a callback, but 4
// channels and 0xF with one.
std::uint32_t ExpectedMask(int channelCount, bool hasCallback) {
    if (hasCallback && channelCount == 3) channelCount = 4;
    if (channelCount <= 0) return 0;
    // Shifting a 32-bit value by 32 or more is undefined, so the full mask is returned before the
    // shift.
    if (channelCount >= 32) return 0xFFFFFFFFu;
    return (1u << channelCount) - 1;
}

// The path rule read literally: erase the first ".dat" and search again from
// the start until none is left.
std::string PathByRepeatedSearch(std::string name) {
    // Searching from the start catches a match formed by a removal: ".da.datt" becomes ".dat",
    // then the empty string.
    for (std::size_t at; (at = name.find(".dat")) != std::string::npos;) name.erase(at, 4);
    return name;
}

std::size_t CountOf(const std::vector<recording::Call>& calls, const std::string& function) {
    std::size_t count = 0;
    for (const recording::Call& call : calls) count += call.function == function;
    return count;
}

void CheckParameters(const std::vector<recording::Call>& calls, const std::string& fileName,
                     std::uint32_t mask) {
    std::size_t added = 0;
    for (const recording::Call& call : calls) {
        // rfind from position 0 is a prefix test, so the int, double and string variants all
        // count.
        if (call.function.rfind("RMidAddParamAs", 0) != 0) continue;
        ++added;
        // The driver takes an int, so the full mask 0xFFFFFFFF is compared as -1.
        if (call.key == "chEnable") Require(call.intValue == static_cast<int>(mask), "chEnable is the mask");
        if (call.key == "path") {
            Require(call.text.find(".dat") == std::string::npos, "no \".dat\" in the path");
            Require(call.text == PathByRepeatedSearch(fileName), "the path follows the rule read literally");
        }
    }
    Require(added == 13, "thirteen parameters");
    Require(CountOf(calls, "RMidWriteParams") == 1, "one block written");
}

void CheckSummary(const std::string& printed, const std::string& fileName, std::uint32_t mask) {
    // Matched from the end because the name may itself hold tabs or newlines. For "a.dat" and mask
    // 15 the tail is "\ta.dat\nchEnable:\t15\n".
    const std::string tail = "\t" + fileName + "\nchEnable:\t" + std::to_string(mask) + "\n";
    Require(printed.size() >= tail.size() &&
                printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0,
            "the summary ends with the file name as given and the mask");
    std::size_t lines = 0;
    for (char c : printed) lines += c == '\n';
    std::size_t nameLines = 0;
    for (char c : fileName) nameLines += c == '\n';
    // Newlines inside the name add to the count: "a\nb" makes 11.
    Require(lines == 10 + nameLines, "ten summary lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so standard output is redirected once and not again for each input.
    static OutputFile output;
    FuzzInput input(data, size);
    const std::uint8_t flags = input.TakeByte();
    recording::Behaviour behaviour;
    // A set bit turns something off: flags 5 means no device and no callback, with parameters
    // accepted.
    behaviour.createDevice = (flags & 1) == 0;
    behaviour.acceptParams = (flags & 2) == 0;
    const DataCallback callback = (flags & 4) == 0 ? Receive : nullptr;
    // The order of these takes defines the input format; changing it gives saved inputs another
    // meaning. The name comes last because TakeRest consumes all that is left.
    const int clockSource = input.TakeInt();
    const int triggerSource = input.TakeInt();
    const double ddcFreq = input.TakeDouble();
    const double sampleRate = input.TakeDouble();
    const int ddcFactor = input.TakeInt();
    const int channelCount = input.TakeInt();
    const int captureLength = input.TakeInt();
    const std::string fileName = input.TakeRest();

    recording::Reset(behaviour);
    CardInterface* card = CreateCarder();
    card->OpenCard();
    // Resets again after OpenCard, and empties the output, so that the checks below see only what
    // SetPara did.
    recording::Reset(behaviour);
    output.Clear();
    const int result = card->SetPara(clockSource, triggerSource, ddcFreq, sampleRate, ddcFactor, channelCount,
                                     captureLength, fileName, callback);
    const std::string printed = output.Text();
    const std::vector<recording::Call> calls = recording::Calls();
    // Runs after the output and calls are copied, because it stops the card and that driver call
    // would otherwise come last. It also gives the next input a new card object.
    DistoryCarder();

    const bool hasNul = fileName.find('\0') != std::string::npos;
    const std::uint32_t mask = ExpectedMask(channelCount, callback != nullptr);
    Require(result == 0 || result == 1, "the result is 0 or 1");
    // The conditional applies to the whole conjunction. A missing device does not enter into it:
    // the result follows only acceptParams and the NUL check.
    Require(result == (behaviour.acceptParams && !hasNul ? 0 : 1), "0 exactly when the block was accepted");
    if (hasNul) {
        Require(calls.size() == 1, "a name with NUL only registers");
    } else {
        CheckParameters(calls, fileName, mask);
    }
    // Must precede calls.back(), which is undefined on an empty vector.
    Require(!calls.empty(), "SetPara calls the driver");
    const recording::Call& last = calls.back();
    Require(CountOf(calls, "RMidSetADCardFetchDataCallback") == 1 &&
                last.function == "RMidSetADCardFetchDataCallback" &&
                last.hasFunction == (callback != nullptr),
            "the data function is registered last, exactly when a callback is given");
    // Holds for names with a NUL byte too, since the summary is printed before the name is
    // refused.
    CheckSummary(printed, fileName, mask);
    return 0;
}
