// SPDX-License-Identifier: Apache-2.0
// The live view as a consumer of the recording engine: it offers the view (view/LiveView.h) the recorded
// bytes in file order and skips whole blocks that the file is done with before it comes, so the view never
// costs the file a block. Blocks are whole frames, so a snapshot still starts on a frame after a skip, and
// none spans one.
#ifndef VORN_ACQUIRE_VIEW_TAP_H
#define VORN_ACQUIRE_VIEW_TAP_H

#include <cstddef>

#include "BlockConsumer.h"
#include "LiveView.h"

namespace vorn_acquire {

class ViewTap final : public BlockConsumer {
public:
    explicit ViewTap(vorn_view::LiveView& view) : view_(view) {}
    Loss LossRule() const override { return Loss::kSkips; }
    bool Take(const unsigned char* data, std::size_t size) override;
    // A snapshot holds bytes that follow one another: one begun before the skip is begun again.
    void Skipped() override;

private:
    vorn_view::LiveView& view_;
};

}  // namespace vorn_acquire

#endif
