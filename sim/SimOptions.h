// SPDX-License-Identifier: Apache-2.0
// Switches of the simulated card taken from the environment.
//   RMID_SIM_FAST=1         deliver blocks as fast as the host takes them instead of in real time
//   RMID_SIM_DIRECT_IO=0    write the capture file (capture mode 1) through the page cache only
//   RMID_SIM_FAULTS=a,b,... faults to simulate, for testing hosts:
//     no-device       RMidCreateDevice finds no card
//     refuse-params   RMidWriteParams rejects every block
//     fail-start      RMidStartADCard fails
//     slow            data come at half the rate the settings imply
//     late-callbacks  RMidStopADCard returns at once; blocks keep coming for kLateStopGrace, at least
//                     kLateStopBlocks of them (so that a host on a loaded machine still sees them)
//     multi-thread    blocks are delivered from kDeliveryThreads threads at once (capture mode 0)
//   RMID_SIM_BURSTS=T1,T2,... seconds after the first frame (decimal numbers >= 0) at which channel 0
//                           bursts to full scale (SignalBursts.h); any other entry is kept to be reported
#ifndef RMID_SIM_SIMOPTIONS_H
#define RMID_SIM_SIMOPTIONS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rmidsim {

constexpr std::chrono::milliseconds kLateStopGrace{50};
constexpr std::uint64_t kLateStopBlocks = 2;
constexpr int kDeliveryThreads = 4;

struct SimOptions {
    bool fast = false;
    bool directIo = true;
    bool noDevice = false;
    bool refuseParams = false;
    bool failStart = false;
    bool slow = false;
    bool lateCallbacks = false;
    bool multiThread = false;
    std::vector<std::string> unknownFaults;
    std::vector<double> burstSeconds;
    std::vector<std::string> invalidBursts;
};

SimOptions ReadSimOptions();

}  // namespace rmidsim

#endif
