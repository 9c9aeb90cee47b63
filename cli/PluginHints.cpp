// SPDX-License-Identifier: Apache-2.0
#include "PluginHints.h"

namespace vorn_cli {

// Words the hints for a plug-in or driver that did not load; a library counts as lacking when the
// loader's message holds its name with a colon right after it.
bool LoaderLacksLibrary(const std::string& reason, const std::string& library) {
    return reason.find(library + ":") != std::string::npos;
}

// The text of useSimulator must read on from "or"; simulatorPlace appears only when
// simulatorInstalled is true.
std::string MissingDriverHint(const std::string& driverFile, const std::string& useSimulator,
                              const std::string& simulatorPlace, bool simulatorInstalled) {
    return "The plug-in needs the card's driver " + driverFile + ": install the vendor's driver, or " +
           useSimulator +
           (simulatorInstalled ? " (" + simulatorPlace + ")."
                               : " (not installed here: the component Simulator).");
}

std::string UnnamedPluginHint(const std::string& nameIt) {
    return "Name the plug-in's file with " + nameIt + ".";
}

}  // namespace vorn_cli
