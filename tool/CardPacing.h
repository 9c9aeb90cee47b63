// SPDX-License-Identifier: Apache-2.0
// What is known before the start about a card whose data callback does not return in time: --card-pacing,
// or the simulated card's fast mode (RMID_SIM_FAST=1), which the tool reads as the card does. The
// recording engine's rules for each are in tool/BlockSink.h.
#ifndef VORN_ACQUIRE_CARD_PACING_H
#define VORN_ACQUIRE_CARD_PACING_H

namespace vorn_acquire {

enum class CardPacing {
    kUnknown,   // nothing said: blocks wait for room however long; what a card in real time loses shows as
                // numbers that never come
    kWaits,     // the card waits for the callback and loses nothing (the simulated card's fast mode)
    kRealTime,  // the card keeps its own clock: a block waits only what the driver's buffers absorb, then
                // the tool drops it
};

// The pacing of --card-pacing, or else the simulated card's fast mode (the value of RMID_SIM_FAST, null
// when unset) read as the card reads it.
CardPacing PacingFor(bool given, CardPacing option, const char* simFast);

}  // namespace vorn_acquire

#endif
