// SPDX-License-Identifier: Apache-2.0
// Registers the driver key "vorn" with SoapySDR when the module is loaded: its discovery and its
// factory.
#include <SoapySDR/Logger.hpp>
#include <SoapySDR/Registry.hpp>

#include "Arguments.h"
#include "CardHost.h"
#include "VornDevice.h"

namespace {

using vorn_soapy::VornDevice;

// The card when the plug-in loads and the card answers, else nothing (the reason logged).
SoapySDR::KwargsList FindVorn(const SoapySDR::Kwargs& args) {
    // The card is taken: listed without a probe, with the arguments of this query, so that SoapySDR's
    // device cache gives the open device for the same arguments and a make with others is refused.
    if (VornDevice::IsOpen()) return {vorn_soapy::DiscoveryArgs(args)};
    // Asked for by name, a missing card is worth a warning; in a search of every driver it is not.
    const auto driver = args.find("driver");
    const SoapySDR::LogLevel level =
        driver != args.end() && driver->second == "vorn" ? SOAPY_SDR_WARNING : SOAPY_SDR_DEBUG;
    try {
        vorn_soapy::CardHost host(vorn_soapy::LibraryOf(args));
        host.OpenQuietly();
    } catch (const std::exception& error) {
        SoapySDR::logf(level, "%s", error.what());
        return {};
    }
    return {vorn_soapy::DiscoveryArgs(args)};
}

SoapySDR::Device* MakeVorn(const SoapySDR::Kwargs& args) { return new VornDevice(args); }

const SoapySDR::Registry registration("vorn", &FindVorn, &MakeVorn, SOAPY_SDR_ABI_VERSION);

}  // namespace
