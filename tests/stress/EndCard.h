// SPDX-License-Identifier: Apache-2.0
// How the stress runs end the host's card object: stopped first or not, then
// by DistoryCarder or by deleting it, as a host may.
#ifndef VORNCARDER_TESTS_STRESS_ENDCARD_H
#define VORNCARDER_TESTS_STRESS_ENDCARD_H

#include <atomic>
#include <random>

#include "VornCarder.h"

// Clears `alive` once the card object is gone.
inline void EndCardAtRandom(CardInterface* card, std::mt19937& random, std::atomic<bool>& alive) {
    if (random() % 2 == 0) card->Stop();
    if (random() % 2 == 0) {
        DistoryCarder();
    } else {
        delete card;  // through the virtual destructor
    }
    alive = false;
}

#endif
