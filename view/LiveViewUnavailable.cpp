// SPDX-License-Identifier: Apache-2.0
// The view of a build without Boost.Beast: --view is refused, naming what is missing.
#include "LiveView.h"

#include <utility>

namespace vorn_view {

class LiveView::Impl {};

std::unique_ptr<LiveView> LiveView::Start(const std::string&, int, const RunDescription&,
                                          std::string& error) {
    error = "this vorn-acquire was built without the view (it needs Boost.Beast: Debian's libboost-dev)";
    return nullptr;
}

LiveView::LiveView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LiveView::~LiveView() = default;

std::string LiveView::Url() const { return {}; }

std::string LiveView::WhoCanReach() const { return {}; }

void LiveView::Offer(const unsigned char*, std::size_t) {}

void LiveView::Restart() {}

void LiveView::Report(const RunProgress&) {}

}  // namespace vorn_view
