// SPDX-License-Identifier: Apache-2.0
#include "ViewTap.h"

namespace vorn_acquire {

// Passes each piece of the stream to the view and always reports success.
bool ViewTap::Take(const unsigned char* data, std::size_t size) {
    view_.Offer(data, size);
    return true;
}

void ViewTap::Skipped() { view_.Restart(); }

}  // namespace vorn_acquire
