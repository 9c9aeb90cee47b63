// SPDX-License-Identifier: Apache-2.0
#include "CardHost.h"

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ConsoleLines.h"
#include "OutputCapture.h"
#include "PluginHints.h"

namespace vorn_soapy {
namespace {

// The card's driver, which the plug-in imports.
constexpr const char* kDriverFile = "libRMidDriver.so";

// Loads the plug-in, looks up its two exported functions and drives the single card object through
// them. The constructor throws unless both functions are found, so the other methods call create_
// and destroy_ unchecked. card_ holds the state: null means no card is held, OpenCard fills it,
// Release empties it, and Start opens the card on demand before it sends the settings. Opening,
// SetPara and Start run under RunCapturingStdout, and the text captured there supplies the reason
// in the exception.
std::string LoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

// A card call that prints (OpenCard, SetPara): its answer, 0 for success, and its lines in UTF-8.
struct Printed {
    int answer = 1;
    std::string lines;
};

// Runs the call with standard output captured. The plug-in prints the driver's messages without their
// level, so the call's answer says what its lines are: debug lines when it succeeded, and when it failed
// its reasons, logged as errors (at debug level when quiet: a search of every driver).
Printed RunPrinting(const std::function<int()>& call, bool quiet) {
    Printed printed;
    printed.lines = ConsoleTextAsUtf8(RunCapturingStdout([&] { printed.answer = call(); }));
    LogConsoleText(printed.lines, printed.answer != 0 && !quiet ? SOAPY_SDR_ERROR : SOAPY_SDR_DEBUG);
    return printed;
}

// The error of a failed call that prints, with every line it printed as its reasons.
std::runtime_error Failure(const std::string& what, const char* call, const Printed& printed) {
    const std::string reasons = JoinedLines(printed.lines);
    return std::runtime_error(
        "vorn: " + what + " (" + call + " " + std::to_string(printed.answer) + ")" +
        (reasons.empty() ? std::string(" (the driver gave no reason)") : ": " + reasons));
}

// The module's library directory, two levels up from the module: the place its run path names, where
// the plug-in lies in the build tree and installed; "" when the system does not say.
std::string LibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr)
        return "";
    const std::filesystem::path module(info.dli_fname);
    if (!module.has_parent_path()) return "";
    // <libdir>/SoapySDR/modules<ABI>/libvornSupport.so
    return module.parent_path().parent_path().parent_path().string();
}

// What to do when the plug-in did not load for `reasons` (the loader's, one per place tried).
std::string LoadHint(const std::string& reasons, bool named) {
    const std::string directory = LibraryDirectory();
    if (vorn_cli::LoaderLacksLibrary(reasons, kDriverFile)) {
        std::error_code code;
        const std::string simulator =
            directory.empty() ? std::string()
                              : std::filesystem::path(directory + "/" + VORN_SOAPY_SIMULATOR_DIR_FROM_LIBDIR)
                                    .lexically_normal()
                                    .string();
        return vorn_cli::MissingDriverHint(
            kDriverFile, "drive the simulated card by naming its directory in LD_LIBRARY_PATH", simulator,
            !simulator.empty() && std::filesystem::exists(simulator, code));
    }
    return named ? std::string() : vorn_cli::UnnamedPluginHint("the device argument library=PATH");
}

// Kept loaded for the process's life: the card's driver keeps exit handlers and threads of its own.
void* Load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
}  // namespace

CardHost::CardHost(const std::string& library) : library_(library) {
    void* handle = Load(library);
    if (handle == nullptr) {
        const bool named = library != kDefaultPlugin;
        std::string reasons =
            named ? LoaderError() : "\n  " + library + " (the module's run path): " + LoaderError();
        const std::string directory = named ? std::string() : LibraryDirectory();
        if (!directory.empty()) {
            // dlopen searches the module's run path only when the module itself calls it, not when a
            // sanitizer's runtime stands in between.
            const std::string beside = directory + "/" + kDefaultPlugin;
            handle = Load(beside);
            if (handle == nullptr) reasons += "\n  " + beside + ": " + LoaderError();
        }
        if (handle == nullptr) {
            const std::string hint = LoadHint(reasons, named);
            throw std::runtime_error("vorn: cannot load the plug-in " + library +
                                     (named ? ": " : "; tried:") + reasons +
                                     (hint.empty() ? "" : "\n" + hint));
        }
    }
    create_ = reinterpret_cast<CardInterface* (*)()>(dlsym(handle, "CreateCarder"));
    destroy_ = reinterpret_cast<void (*)()>(dlsym(handle, "DistoryCarder"));
    if (create_ == nullptr || destroy_ == nullptr)
        throw std::runtime_error("vorn: " + library +
                                 " is not the VornCarder plug-in (no CreateCarder or DistoryCarder)");
}

CardHost::~CardHost() { Release(); }

void CardHost::OpenCard(bool quiet) {
    if (card_ != nullptr) return;
    const Printed opened = RunPrinting(
        [&] {
            card_ = create_();
            return card_ != nullptr ? card_->OpenCard() : 1;
        },
        quiet);
    if (opened.answer != 0) {
        Release();
        throw Failure("the card does not answer", "OpenCard", opened);
    }
}

void CardHost::Open() { OpenCard(false); }

void CardHost::OpenQuietly() { OpenCard(true); }

void CardHost::Start(const Acquisition& acquisition, DataCallback callback) {
    Open();
    // Its summary, and the driver's messages about the settings.
    const Printed configured = RunPrinting(
        [&] {
            return card_->SetPara(acquisition.clockSource, acquisition.triggerSource,
                                  acquisition.ddcFrequency, acquisition.sampleRate, acquisition.decimation,
                                  acquisition.channelCount, 0, "", callback);
        },
        false);
    if (configured.answer != 0) throw Failure("the card refused the settings", "SetPara", configured);
    // Start's lines stay on the host's standard output, the driver's reason among them.
    if (!card_->Start())
        throw std::runtime_error(
            "vorn: the card did not start (Start false); the driver's reason is on standard output");
}

void CardHost::Stop() {
    if (card_ != nullptr) card_->Stop();
}

void CardHost::Release() {
    if (card_ == nullptr) return;
    // Cleared so that a further Release, such as the destructor's, returns early and destroy_ runs
    // once for each card made.
    card_ = nullptr;
    destroy_();
}

}  // namespace vorn_soapy
