// SPDX-License-Identifier: Apache-2.0
// The words for the card's clock and trigger sources, as every host of the plug-in shows and takes them
// (vorn-acquire's --clock and --trigger, its SigMF description and plot, the SoapySDR module's clock
// sources and "trigger" setting). Each word stands at the number SetPara takes for it
// (include/VornCarder.h), so a word's index is the setting.
#ifndef VORN_CLI_CARD_SOURCES_H
#define VORN_CLI_CARD_SOURCES_H

#include <string>
#include <vector>

namespace vorn_cli {

// "internal", "external", "reference".
const std::vector<std::string>& ClockWords();
// "internal", "external".
const std::vector<std::string>& TriggerWords();

}  // namespace vorn_cli

#endif
