#include <gtest/gtest.h>

#include <string>

#include "ConsoleTranscoder.h"

namespace {

using vorn_acquire::GbkToUtf8;

// "触发模式:\t内触发" as the plug-in prints it, and as a UTF-8 terminal needs it.
const std::string kGbk = "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t\xC4\xDA\xB4\xA5\xB7\xA2\n";
const std::string kUtf8 = "触发模式:\t内触发\n";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(GbkToUtf8, ConvertsTextSplitAtAnyByte) {
    for (std::size_t split = 0; split <= kGbk.size(); ++split) {
        GbkToUtf8 converter;
        ASSERT_TRUE(converter.ok());
        std::string out = converter.convert(kGbk.data(), split);
        out += converter.convert(kGbk.data() + split, kGbk.size() - split);
        out += converter.finish();
        EXPECT_EQ(out, kUtf8) << "split at " << split;
    }
}

TEST(GbkToUtf8, ReplacesBytesThatAreNotGbkAndGoesOn) {
    GbkToUtf8 converter;
    const std::string input =
        "a\xFF"
        "b";
    EXPECT_EQ(converter.convert(input.data(), input.size()), "a" + kReplacement + "b");
}

TEST(GbkToUtf8, AnUnfinishedCharacterAtTheEndIsReplaced) {
    GbkToUtf8 converter;
    const std::string input = "ok\xB4";
    EXPECT_EQ(converter.convert(input.data(), input.size()), "ok");
    EXPECT_EQ(converter.finish(), kReplacement);
}

}  // namespace
