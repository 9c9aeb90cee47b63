// Switches of the simulated card taken from the environment when an acquisition starts.
//   RMID_SIM_FAST=1   deliver blocks as fast as the host takes them instead of in real time
#ifndef RMID_SIM_SIMOPTIONS_H
#define RMID_SIM_SIMOPTIONS_H

namespace rmidsim {

struct SimOptions {
    bool fast = false;
};

SimOptions ReadSimOptions();

}  // namespace rmidsim

#endif
