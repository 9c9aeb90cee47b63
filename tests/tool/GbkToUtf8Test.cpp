// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConsoleTranscoder.h"

namespace {

using vorn_acquire::ConsoleStreamConverter;
using vorn_acquire::GbkToUtf8;
using vorn_acquire::kOwnTextMark;

// "触发模式:\t内触发" as the plug-in prints it, and as a UTF-8 terminal needs it.
const std::string kGbk = "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t\xC4\xDA\xB4\xA5\xB7\xA2\n";
const std::string kUtf8 = "触发模式:\t内触发\n";
const std::string kReplacement = "\xEF\xBF\xBD";

std::unique_ptr<GbkToUtf8> OpenGbk() {
    std::string error;
    std::unique_ptr<GbkToUtf8> converter = GbkToUtf8::Open(error);
    EXPECT_NE(converter, nullptr) << error;
    return converter;
}

TEST(GbkToUtf8, ConvertsTextSplitAtAnyByte) {
    for (std::size_t split = 0; split <= kGbk.size(); ++split) {
        const std::unique_ptr<GbkToUtf8> converter = OpenGbk();
        ASSERT_NE(converter, nullptr);
        std::string out = converter->Convert(kGbk.data(), split);
        out += converter->Convert(kGbk.data() + split, kGbk.size() - split);
        out += converter->Finish();
        EXPECT_EQ(out, kUtf8) << "split at " << split;
    }
}

TEST(GbkToUtf8, ReplacesBytesThatAreNotGbkAndGoesOn) {
    const std::unique_ptr<GbkToUtf8> converter = OpenGbk();
    ASSERT_NE(converter, nullptr);
    const std::string input =
        "a\xFF"
        "b";
    EXPECT_EQ(converter->Convert(input.data(), input.size()), "a" + kReplacement + "b");
}

TEST(GbkToUtf8, AnUnfinishedCharacterAtTheEndIsReplaced) {
    const std::unique_ptr<GbkToUtf8> converter = OpenGbk();
    ASSERT_NE(converter, nullptr);
    const std::string input = "ok\xB4";
    EXPECT_EQ(converter->Convert(input.data(), input.size()), "ok");
    EXPECT_EQ(converter->Finish(), kReplacement);
}

// The tool's own UTF-8 text between two marks, among the plug-in's GBK lines.
TEST(ConsoleStreamConverter, PassesTheToolsOwnTextAndConvertsTheRestSplitAtAnyByte) {
    const std::string own = "  file:     \xE6\xB5\x8B\xE9\x87\x8F-\xC3\xBC.dat\n";  // 测量-ü.dat
    const std::string stream = kGbk + kOwnTextMark + own + kOwnTextMark + kGbk;
    const std::string expected = kUtf8 + own + kUtf8;
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        ConsoleStreamConverter converter(OpenGbk());
        std::string out = converter.Convert(stream.data(), split);
        out += converter.Convert(stream.data() + split, stream.size() - split);
        out += converter.Finish();
        EXPECT_EQ(out, expected) << "split at " << split;
    }
}

TEST(ConsoleStreamConverter, AGbkCharacterCutOffByTheToolsTextIsReplaced) {
    ConsoleStreamConverter converter(OpenGbk());
    const std::string stream = std::string("a\xB4") + kOwnTextMark + "b" + kOwnTextMark;
    EXPECT_EQ(converter.Convert(stream.data(), stream.size()) + converter.Finish(), "a" + kReplacement + "b");
}

// The plug-in and the driver print the data file's name as they were given it, UTF-8, inside their
// GBK lines: it passes unconverted there, and the GBK around it is converted.
TEST(ConsoleStreamConverter, TheDataFilesNamesPassUnconvertedInThePluginsLines) {
    const std::string name = "\xE6\xB5\x8B\xE9\x87\x8F-\xC3\xBC";        // 测量-ü
    const std::string gbkLabel = "\xCE\xC4\xBC\xFE\xC3\xFB\xB3\xC6:\t";  // 文件名称:
    const std::string stream =
        kGbk + gbkLabel + name + "\nRMidDriver: file \"" + name + ".dat\" complete\n" + kGbk;
    const std::string expected =
        kUtf8 + "文件名称:\t" + name + "\nRMidDriver: file \"" + name + ".dat\" complete\n" + kUtf8;
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        ConsoleStreamConverter converter(OpenGbk(), {name + ".dat", name});
        std::string out = converter.Convert(stream.data(), split);
        out += converter.Convert(stream.data() + split, stream.size() - split);
        out += converter.Finish();
        EXPECT_EQ(out, expected) << "split at " << split;
    }
}

// Bytes of a name that appear straddling the plug-in's GBK characters are GBK text, not the name.
TEST(ConsoleStreamConverter, ANameIsTakenOnlyWhereACharacterBegins) {
    ConsoleStreamConverter converter(OpenGbk(), {kGbk.substr(1, 3)});
    EXPECT_EQ(converter.Convert(kGbk.data(), kGbk.size()) + converter.Finish(), kUtf8);
}

}  // namespace
