// SPDX-License-Identifier: Apache-2.0
#include "CardSources.h"

namespace vorn_cli {

const std::vector<std::string>& ClockWords() {
    static const std::vector<std::string> words = {"internal", "external", "reference"};
    return words;
}

const std::vector<std::string>& TriggerWords() {
    static const std::vector<std::string> words = {"internal", "external"};
    return words;
}

}  // namespace vorn_cli
