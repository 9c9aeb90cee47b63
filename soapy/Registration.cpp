// SPDX-License-Identifier: Apache-2.0
// Registers the driver key "vorn" with SoapySDR when the module is loaded.
#include <SoapySDR/Registry.hpp>

#include "VornDevice.h"

namespace {

SoapySDR::Device* MakeVorn(const SoapySDR::Kwargs& args) { return new vorn_soapy::VornDevice(args); }

const SoapySDR::Registry registration("vorn", &vorn_soapy::FindVorn, &MakeVorn, SOAPY_SDR_ABI_VERSION);

}  // namespace
