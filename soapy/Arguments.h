// SPDX-License-Identifier: Apache-2.0
// The arguments of the module's SoapySDR calls, checked and read: the device's (the plug-in to
// load, what discovery lists), a channel, a stream's channels and its arguments.
//
// Pure code: nothing here touches the card (an ignored argument is logged). A check that fails throws
// std::invalid_argument with a message that names the argument and what it may be; SoapySDR passes it
// on to the client.
#ifndef VORN_SOAPY_ARGUMENTS_H
#define VORN_SOAPY_ARGUMENTS_H

#include <SoapySDR/Types.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace vorn_soapy {

// The plug-in to load: the device argument "library", else kDefaultPlugin.
std::string LibraryOf(const SoapySDR::Kwargs& args);
// What discovery lists for the card: its label and serial, and the "library" asked for, if any.
SoapySDR::Kwargs DiscoveryArgs(const SoapySDR::Kwargs& args);

// A receive channel, 0 to kChannelCount-1.
void CheckChannel(int direction, std::size_t channel);
// A stream's channels: receive channels, each once; channel 0 when none are asked.
std::vector<std::size_t> CheckedChannels(const std::vector<std::size_t>& asked);

// A stream's "buffer_seconds" (0.02 to 60, 1 when not given): the seconds of the stream held for a
// reader that falls behind; a value outside that or not a number is refused. Any other key is logged
// and ignored (a device argument at debug level, another as a warning), a layer's "layer:key" left alone.
double BufferSeconds(const SoapySDR::Kwargs& args);
// The description of "buffer_seconds" that getStreamArgsInfo gives.
SoapySDR::ArgInfo BufferSecondsInfo();

// A number as the shortest decimal text, without an exponent, that reads back as exactly that number
// (145480940, 0.1), for messages.
std::string ExactText(double value);

}  // namespace vorn_soapy

#endif
