// SPDX-License-Identifier: Apache-2.0
#include "SigmfReader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "SigmfNaming.h"

namespace vorn_sigmf {
namespace {

using Json = nlohmann::ordered_json;

// Nesting beyond any description's (global, core:extensions, one extension: 3).
constexpr std::size_t kDeepest = 32;

// Follows the nesting of the text as nlohmann reads it and stops it beyond kDeepest: nlohmann copies
// values recursively, so outside input nested without bound would exhaust the stack.
class NestingCheck final : public nlohmann::json_sax<Json> {
public:
    // True once a container has opened beyond kDeepest. A syntax error leaves it false, so the
    // caller can tell the two reasons for a stopped pass apart.
    bool tooDeep() const { return tooDeep_; }

    // In this interface a callback's return value says whether the pass goes on. Scalars and keys
    // do not change the depth, so they return true and their values are dropped.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    // Syntax errors are left to the parse that follows, which reports them.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Leaves tooDeep_ as it is, so ParseSigmfMetadata goes on to Json::parse, which meets the
        // same error and throws it with its message.
        return false;
    }

private:
    // Counts the container just opened: the 32nd level passes, the 33rd sets tooDeep_ and returns
    // false. That ends the pass at once, so no later container can set tooDeep_ back to false.
    bool Enter() {
        tooDeep_ = ++depth_ > kDeepest;
        return !tooDeep_;
    }
    bool Leave() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

// Reading a description: what is wrong with it, thrown to ParseSigmfMetadata.
struct Refusal {
    // The whole message without the file's path, which ReadSigmfMetadata puts in front.
    std::string why;
};

// Being noreturn, it lets the checks below go straight on to use a value once the bad cases have
// been refused.
[[noreturn]] void Refuse(std::string why) { throw Refusal{std::move(why)}; }

// A value for a message: scalars as JSON, shortened; containers by their kind only (dumping one
// would recurse as deep as outside input nests it).
std::string Shown(const Json& value) {
    if (value.is_object()) return "an object";
    if (value.is_array()) return "an array";
    std::string text = value.dump();
    constexpr std::size_t kLongest = 40;
    if (text.size() > kLongest) {
        // text[cut] is the first byte dropped. If it is a UTF-8 continuation byte, the cut would
        // split a character, so it moves back to that character's first byte: with a three-byte
        // character at 39 to 41, cut goes from 40 to 39 and the whole character is left out.
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8
        text = text.substr(0, cut) + "...";
    }
    return text;
}

// The fields of one object of the description; where names it in messages ("global", "captures[0]").
class Fields {
public:
    // Keeps a reference to the object, not a copy, so the Json document must outlive the Fields
    // made from it.
    Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

    // Tells an absent field from one that is present but empty or zero, which the getters' return
    // values alone cannot do. A field holding JSON null counts as present.
    bool Has(const char* name) const { return object_.contains(name); }

    // The default is for an absent field only: a JSON null is found, is no string and is refused.
    std::string Text(const char* name, const std::string& absent = "") const {
        const Json* value = Find(name);
        if (value == nullptr) return absent;
        if (!value->is_string()) Refuse(Name(name) + " must be a string, not " + Shown(*value));
        return value->get<std::string>();
    }
    // Only absence is refused here; an empty string is returned like any other text.
    std::string RequiredText(const char* name) const {
        if (!Has(name)) Refuse(Name(name) + " is missing");
        return Text(name);
    }
    // A finite number; above 0 when positive. 0 when absent.
    double Number(const char* name, bool positive) const {
        const Json* value = Find(name);
        if (value == nullptr) return 0.0;
        // Anything that is not a number becomes NaN, so the one isfinite test below refuses wrong
        // types and non-finite values alike.
        const double number = value->is_number() ? value->get<double>() : std::nan("");
        if (!std::isfinite(number) || (positive && number <= 0.0))
            Refuse(Name(name) + " must be a " + (positive ? "positive " : "") + "number, not " +
                   Shown(*value));
        return number;
    }
    // absent is returned without a range check. highest must not be negative, as it is cast to
    // unsigned for the comparison.
    std::int64_t Whole(const char* name, std::int64_t lowest, std::int64_t highest,
                       std::int64_t absent) const {
        const Json* value = Find(name);
        if (value == nullptr) return absent;
        bool inRange = false;
        std::int64_t whole = 0;
        // The unsigned case has to come first, because is_number_integer is true for unsigned
        // values too. Comparing before the cast keeps 9223372036854775808, one above INT64_MAX,
        // from turning negative. A number written as 4.0 is floating point, matches neither branch
        // and is refused.
        if (value->is_number_unsigned()) {
            const auto unsignedValue = value->get<std::uint64_t>();
            inRange = unsignedValue <= static_cast<std::uint64_t>(highest);
            whole = inRange ? static_cast<std::int64_t>(unsignedValue) : 0;
            inRange = inRange && whole >= lowest;
        } else if (value->is_number_integer()) {
            whole = value->get<std::int64_t>();
            inRange = whole >= lowest && whole <= highest;
        }
        if (!inRange) {
            Refuse(Name(name) + " must be a whole number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest) + ", not " + Shown(*value));
        }
        return whole;
    }
    std::string Name(const char* name) const { return where_ + " " + name; }

private:
    // Null means that the field is absent; a field holding JSON null gives a valid pointer to it.
    const Json* Find(const char* name) const {
        const auto found = object_.find(name);
        return found == object_.end() ? nullptr : &*found;
    }

    const Json& object_;
    std::string where_;
};

// The sample_start of each entry of captures or annotations, which must be objects in its order.
void CheckSegments(const Json& entries, const char* list) {
    // Starts at the lowest value allowed. Equal neighbours pass: 0, 500, 500 is in order, while
    // 500, 200 is refused.
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string where = std::string(list) + "[" + std::to_string(i) + "]";
        if (!entries[i].is_object()) Refuse(where + " must be an object, not " + Shown(entries[i]));
        const Fields entry(entries[i], where);
        if (!entry.Has("core:sample_start")) Refuse(entry.Name("core:sample_start") + " is missing");
        const std::int64_t start = entry.Whole("core:sample_start", 0, INT64_MAX, 0);
        if (start < previous) Refuse(std::string(list) + " are not sorted by core:sample_start");
        previous = start;
        // Called for its check alone; the count is optional and its value is not used.
        entry.Whole("core:sample_count", 0, INT64_MAX, 0);
    }
}

void CheckExtensions(const Json& global) {
    // This test must precede the lookup below: operator[] on a const Json must not be given a key
    // that is absent.
    if (!global.contains("core:extensions")) return;
    const Json& extensions = global["core:extensions"];
    if (!extensions.is_array()) Refuse("global core:extensions must be an array, not " + Shown(extensions));
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const std::string where = "global core:extensions[" + std::to_string(i) + "]";
        const Json& extension = extensions[i];
        // A size of 3 together with the three names found means that there is no other member. The
        // contains tests come before each lookup for the same reason as above.
        if (!extension.is_object() || extension.size() != 3 || !extension.contains("name") ||
            !extension["name"].is_string() || !extension.contains("version") ||
            !extension["version"].is_string() || !extension.contains("optional") ||
            !extension["optional"].is_boolean()) {
            Refuse(where +
                   " must be an object of exactly name, version (strings) and optional (true or false)");
        }
    }
}

// core:dataset is looked for beside the description: a bare name, never a path to elsewhere.
void CheckDatasetName(const std::string& name) {
    // The length 3 is needed: without it the string would end before the NUL, and a name
    // containing one would pass. Both slashes are refused on every system.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        Refuse("global core:dataset must be the bare name of a file beside the description, not " +
               Json(name).dump());
}

// Checks the structure first, then the fields, then the fields against each other, and last the
// segments. The result is built in a local, so a refusal at any point hands nothing half-filled to
// the caller.
SigmfRecording ReadDocument(const Json& document) {
    if (!document.is_object())
        Refuse("not a SigMF description: its JSON is " + Shown(document) + ", not an object");
    for (const auto& member : document.items()) {
        if (member.key() != "global" && member.key() != "captures" && member.key() != "annotations")
            Refuse("not a SigMF description: it has a top-level member " + Json(member.key()).dump() +
                   " besides global, captures and annotations");
    }
    if (!document.contains("global") || !document["global"].is_object())
        Refuse("not a SigMF description: global is missing or not an object");
    for (const char* list : {"captures", "annotations"}) {
        if (!document.contains(list) || !document[list].is_array())
            Refuse(std::string("not a SigMF description: ") + list + " is missing or not an array");
    }
    const Fields global(document["global"], "global");

    SigmfRecording r;
    const std::string datatype = global.RequiredText("core:datatype");
    if (datatype != "ri16_le" && datatype != "ci16_le")
        Refuse("global core:datatype is " + Json(datatype).dump() +
               ": only 16-bit little-endian samples are read (ri16_le, ci16_le)");
    r.ddc = datatype == "ci16_le";
    const std::string version = global.RequiredText("core:version");
    // Tests for a prefix with the dot included: "1.2.0" passes, "10.0" and "2.0.0" do not.
    if (version.rfind("1.", 0) != 0)
        Refuse("global core:version is " + Json(version).dump() + ", not SigMF 1.x");
    // Stays 0 when absent, which switches off the comparison of rates further down.
    r.frameRate = global.Number("core:sample_rate", true);
    // The upper limit INT_MAX is what makes the cast to int lossless; the other int fields below
    // rely on the same.
    r.channels = static_cast<int>(global.Whole("core:num_channels", 1, INT_MAX, 1));
    r.dataFile = global.Text("core:dataset");
    // Checked only if present, since an absent name is empty too and would be refused. An empty
    // dataFile afterwards therefore means that no core:dataset was given, which ReadSigmfMetadata
    // relies on.
    if (global.Has("core:dataset")) CheckDatasetName(r.dataFile);
    r.sha512 = global.Text("core:sha512");
    if (global.Has("core:sha512") &&
        (r.sha512.size() != 128 || r.sha512.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
        Refuse("global core:sha512 must be 128 hexadecimal digits, not " +
               Shown(document["global"]["core:sha512"]));
    r.recorder = global.Text("core:recorder");
    r.hardware = global.Text("core:hw");
    CheckExtensions(document["global"]);

    r.adcSampleRate = global.Number(kFieldAdcSampleRate, true);
    r.decimation = static_cast<int>(global.Whole(kFieldDecimation, 0, INT_MAX, 0));
    r.captureLengthSeconds = static_cast<int>(global.Whole(kFieldCaptureLength, 0, INT_MAX, 0));
    // Defaults to the channel count, so r.channels must have been read before: a file of 4
    // channels without this field gives 4.
    r.requestedChannels = static_cast<int>(global.Whole(kFieldRequestedChannels, 1, INT_MAX, r.channels));
    r.clockSource = global.Text(kFieldClockSource);
    r.triggerSource = global.Text(kFieldTriggerSource);
    const std::string mode = global.Text(kFieldCaptureMode, "callback");
    if (mode != "callback" && mode != "driver")
        Refuse(global.Name(kFieldCaptureMode) + " must be \"callback\" or \"driver\", not " +
               Json(mode).dump());
    r.recordedByDriver = mode == "driver";

    // The Has test matters: absent decimation reads as 0, and ci16_le data from another recorder
    // would be refused for it. When given, ci16_le needs a value other than 0 and ri16_le needs 0.
    if (global.Has(kFieldDecimation) && r.ddc != (r.decimation != 0)) {
        Refuse("global core:datatype " + datatype + " contradicts " + kFieldDecimation + " " +
               std::to_string(r.decimation) +
               ": DDC data (ci16_le) are decimated, raw data (ri16_le) are not");
    }
    // Compares only what is known: both rates, and for DDC data the decimation, which also keeps 0
    // out of the division below.
    if (r.adcSampleRate > 0.0 && r.frameRate > 0.0 && (!r.ddc || r.decimation > 0)) {
        const double frameRate = r.ddc ? r.adcSampleRate / r.decimation : r.adcSampleRate;
        // The tolerance is relative, to allow for rounding in the written rates: at 31250000
        // frames per second it is 0.03125.
        if (std::abs(frameRate - r.frameRate) > 1e-9 * r.frameRate) {
            std::ostringstream why;
            // Seventeen digits tell any two doubles apart. With the default six, 31250000 and
            // 31250001 would both read 3.125e+07 and the message would contradict itself.
            why.precision(17);
            why << "global core:sample_rate " << r.frameRate << " contradicts " << kFieldAdcSampleRate << " "
                << r.adcSampleRate;
            if (r.ddc) why << " / " << kFieldDecimation << " " << r.decimation;
            Refuse(why.str());
        }
    }

    const Json& captures = document["captures"];
    // Comes before the loop below, which takes each entry to be an object.
    CheckSegments(captures, "captures");
    CheckSegments(document["annotations"], "annotations");
    // Every capture segment, not only the first: a recording with gaps has one after each.
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const Fields capture(captures[i], "captures[" + std::to_string(i) + "]");
        // These three calls only check type and range; their results are dropped.
        capture.Whole("core:global_index", 0, INT64_MAX, 0);
        capture.Text("core:datetime");
        capture.Number("core:frequency", false);
    }
    // An empty captures array is accepted: started then stays empty and ddcFrequency 0.
    if (!captures.empty()) {
        const Fields first(captures[0], "captures[0]");
        r.started = first.Text("core:datetime");
        const double frequency = first.Number("core:frequency", false);
        // For raw data a frequency is checked like any other but not kept.
        if (r.ddc) r.ddcFrequency = frequency;
    }
    return r;
}

}  // namespace

bool ParseSigmfMetadata(const std::string& text, SigmfRecording& recording, std::string& error) {
    try {
        NestingCheck nesting;
        // The result is not used, as it is false for a syntax error as well as for nesting too
        // deep; tooDeep tells which.
        Json::sax_parse(text, &nesting);
        if (nesting.tooDeep())
            Refuse("not a SigMF description: nested deeper than " + std::to_string(kDeepest) + " levels");
        // The assignment happens only after ReadDocument has returned, so on failure recording
        // keeps what it held before.
        recording = ReadDocument(Json::parse(text));
        return true;
    } catch (const Json::exception& parseError) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." less its first part;
        // a number beyond a double is an out_of_range error.
        const std::string what = parseError.what();
        // The 2 skips the bracket and the space after it. A message without a bracket is used
        // whole.
        error = "not JSON: " + what.substr(what.find(']') == std::string::npos ? 0 : what.find(']') + 2);
    } catch (const Refusal& refusal) {
        error = refusal.why;
    }
    return false;
}

bool ReadSigmfMetadata(const std::string& metaPath, SigmfRecording& recording, std::string& error) {
    // A description is small; anything far larger is no description.
    constexpr std::uintmax_t kLargest = 64u << 20;
    // With an error_code, file_size reports a missing file or a directory here instead of
    // throwing.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(metaPath, sizeError);
    if (sizeError) {
        error = "cannot read " + metaPath + ": " + sizeError.message();
        return false;
    }
    // Asked before the file is opened, so that its content is not loaded into memory first.
    // Exactly 67108864 bytes still passes.
    if (size > kLargest) {
        error = metaPath + ": " + std::to_string(size) + " bytes is too large for a SigMF description";
        return false;
    }
    std::ifstream in(metaPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a file that could not be opened. An empty file gets past this point and is refused
    // by the parse as not JSON.
    if (!in) {
        error = "cannot read " + metaPath + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    if (!ParseSigmfMetadata(text.str(), recording, why)) {
        error = metaPath + ": " + why;
        return false;
    }
    const std::filesystem::path path(metaPath);
    // core:dataset is UTF-8; the path goes back into the system's narrow encoding (the ANSI code page on
    // Windows), which may have no way to write it.
    try {
        // For "dir/x.sigmf-meta" this gives "dir/x.sigmf-data" without core:dataset, and
        // "dir/y.bin" if that names "y.bin".
        const std::filesystem::path dataName = recording.dataFile.empty()
                                                   ? std::filesystem::path(SigmfPairedDataName(metaPath))
                                                   : std::filesystem::u8path(recording.dataFile);
        recording.dataFile = (path.parent_path() / dataName).string();
    } catch (const std::exception&) {
        // The assignment did not take place, so dataFile still holds the name as the description
        // gives it. The other fields of recording are already the new ones here, although false is
        // returned.
        error = metaPath + ": core:dataset " + Json(recording.dataFile).dump() +
                " cannot be named on this system";
        return false;
    }
    return true;
}

}  // namespace vorn_sigmf
