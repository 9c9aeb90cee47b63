// SPDX-License-Identifier: Apache-2.0
// What a host of the plug-in says when the plug-in or the card's driver does not load: vorn-acquire
// and the SoapySDR module give the same hints, each naming its own way to act (an option, a device
// argument, an environment variable).
#ifndef VORN_CLI_PLUGIN_HINTS_H
#define VORN_CLI_PLUGIN_HINTS_H

#include <string>

namespace vorn_cli {

// Whether a POSIX loader's reason (dlerror: "<file>: cannot open shared object file: ...") says that
// the library of that file name is what it could not find.
bool LoaderLacksLibrary(const std::string& reason, const std::string& library);

// The plug-in loads but not the card's driver: install the vendor's driver, or use the simulated
// card (`useSimulator`, what the host needs for it) at `simulatorPlace`, or say that the simulated
// card is not installed.
std::string MissingDriverHint(const std::string& driverFile, const std::string& useSimulator,
                              const std::string& simulatorPlace, bool simulatorInstalled);

// The plug-in was looked for and not found: name its file (`nameIt`, the host's way to).
std::string UnnamedPluginHint(const std::string& nameIt);

}  // namespace vorn_cli

#endif
