// SPDX-License-Identifier: Apache-2.0
#include "Summary.h"

#include <string_view>

#include "Console.h"
#include "NumberFormat.h"

namespace vorn {

namespace {
// Labels and values are GBK bytes; the text beside each is what they read.
constexpr std::string_view kTriggerLabel = "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t";   // 触发模式:
constexpr std::string_view kClockLabel = "\xCA\xB1\xD6\xD3\xC0\xE0\xD0\xCD:\t";     // 时钟类型:
constexpr std::string_view kRateLabel = "\xCA\xB1\xD6\xD3\xC6\xB5\xC2\xCA:\t";      // 时钟频率:
constexpr std::string_view kChannelsLabel = "\xB2\xC9\xBC\xAF\xCD\xA8\xB5\xC0:\t";  // 采集通道:
constexpr std::string_view kDdcFreqLabel = "DDC\xC6\xB5\xC2\xCA:\t";                // DDC频率:
constexpr std::string_view kFactorLabel = "\xB3\xE9\xC8\xA1\xB1\xB6\xCA\xFD:\t";    // 抽取倍数:
constexpr std::string_view kLengthLabel = "\xB2\xC9\xBC\xAF\xCA\xB1\xB3\xA4:\t";    // 采集时长:
// Label and value in one constant, since no setting feeds it; PrintSummary passes an empty value
// with it.
constexpr std::string_view kFsbLine = "Fs / B\xCF\xB5\xCA\xFD:\t1.25";              // Fs / B系数:	1.25
constexpr std::string_view kFileLabel = "\xCE\xC4\xBC\xFE\xC3\xFB\xB3\xC6:\t";      // 文件名称:
constexpr std::string_view kMaskLabel = "chEnable:\t";

constexpr std::string_view kInternalTrigger = "\xC4\xDA\xB4\xA5\xB7\xA2";    // 内触发
constexpr std::string_view kExternalTrigger = "\xCD\xE2\xB4\xA5\xB7\xA2";    // 外触发
constexpr std::string_view kInternalClock = "\xC4\xDA\xCA\xB1\xD6\xD3";      // 内时钟
constexpr std::string_view kExternalClock = "\xCD\xE2\xCA\xB1\xD6\xD3";      // 外时钟
constexpr std::string_view kExternalReference = "\xCD\xE2\xB2\xCE\xBF\xBC";  // 外参考

// A source outside 0 to 2 gives an empty name, so its line ends after the label's tab. The trigger
// has no such case: PrintSummary shows every nonzero trigger source as external.
std::string_view ClockName(int clockSource) {
    switch (clockSource) {
        case 0:
            return kInternalClock;
        case 1:
            return kExternalClock;
        case 2:
            return kExternalReference;
        default:
            return {};
    }
}

// Joins label and value first, so that the line reaches the console in one call and no other
// thread's line can come between the two. The allocation may throw; SetPara catches that and still
// registers the data function.
void PrintLine(std::string_view label, std::string_view value) {
    std::string line;
    line.reserve(label.size() + value.size());
    line.append(label);
    line.append(value);
    WriteConsoleLine(line);
}
}  // namespace

void PrintSummary(const SummarySettings& s) {
    PrintLine(kTriggerLabel, s.triggerSource == 0 ? kInternalTrigger : kExternalTrigger);
    PrintLine(kClockLabel, ClockName(s.clockSource));
    // Six significant digits turn large rates into exponent form: 250e6 prints as 2.5e+08.
    PrintLine(kRateLabel, FormatGeneral(s.sampleRate));
    PrintLine(kChannelsLabel, FormatSigned(s.channelCount));
    PrintLine(kDdcFreqLabel, FormatGeneral(s.ddcFreq));
    PrintLine(kFactorLabel, FormatSigned(s.ddcFactor));
    PrintLine(kLengthLabel, FormatSigned(s.captureLength));
    PrintLine(kFsbLine, {});
    // The name still carries its ".dat" here; the driver gets the path without it.
    PrintLine(kFileLabel, s.fileName);
    // Printed in decimal and unsigned: four channels give 15, and 32 or more give 4294967295,
    // which a signed int would show as -1.
    PrintLine(kMaskLabel, FormatUnsigned(s.channelMask));
}

}  // namespace vorn
