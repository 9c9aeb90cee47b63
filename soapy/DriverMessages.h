// SPDX-License-Identifier: Apache-2.0
// The card driver's messages as the module receives them: through a log function of the module's own,
// installed in the driver (RMidInstallDriver) once the plug-in has opened the card, so that each
// message comes with the driver's level (driver/RMidDriver.h: 0 information, 1 warning, 2 refusal).
//
// The plug-in installs its own log function on every OpenCard, which prints the messages on standard
// output without their level; the module installs its own after each OpenCard that held a device,
// with the service address, port and timeout the plug-in gives. From then on a message goes to
// SoapySDR's logger after "vorn: ": information at debug level, a warning as a warning, a refusal (or
// any higher level) as an error. The refusals that arrive while a card call runs (RefusalsDuring) are
// the reasons of that call's failure. Messages come on the driver's threads, several at once: each is
// logged whole, and the refusals are gathered under a lock.
//
// The driver keeps the function for as long as it runs, so installing it also keeps the module loaded
// for the process's life.
#ifndef VORN_SOAPY_DRIVER_MESSAGES_H
#define VORN_SOAPY_DRIVER_MESSAGES_H

#include <SoapySDR/Logger.hpp>

#include <string>

namespace vorn_soapy {

// SoapySDR's level for a driver level.
SoapySDR::LogLevel DriverMessageLevel(int driverLevel);

// Installs the module's log function through the driver's RMidInstallDriver, found in the plug-in's
// library (handle from dlopen) or the libraries it loaded. False when there is none or the driver
// refuses: the messages then stay on standard output as the plug-in prints them.
bool InstallDriverMessages(void* pluginHandle);

// Gathers the driver's refusals from its making to its end: the reasons of the card call it spans.
class RefusalsDuring {
public:
    RefusalsDuring();
    ~RefusalsDuring();
    RefusalsDuring(const RefusalsDuring&) = delete;
    RefusalsDuring& operator=(const RefusalsDuring&) = delete;

    // The refusals so far, joined by "; "; "" when there is none.
    std::string Reasons() const;
};

}  // namespace vorn_soapy

#endif
