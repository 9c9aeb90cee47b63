// SPDX-License-Identifier: Apache-2.0
// vorn-acquire --view: a page in the browser that shows the recording while it runs.
//
// The view listens before the card starts and runs on one thread of its own; the recording never waits
// for it. The writer thread offers it the bytes it writes (Offer), of which the view copies a snapshot
// now and then, when it is ready for one; the tool reports the run's counts (Report) from its own
// thread. Several times a second the view analyses the latest snapshot and sends every viewer one
// message (ViewMessage.h). Nothing a client sends reaches the run. Destroying the view tells the
// viewers that the run has ended, with the spectra of the last snapshot the writer filled, closes them
// and ends its thread (within a second, however they read).
#ifndef VORN_VIEW_LIVE_VIEW_H
#define VORN_VIEW_LIVE_VIEW_H

#include <cstddef>
#include <memory>
#include <string>

#include "ViewMessage.h"

namespace vorn_view {

class LiveView {
public:
    // Listens on address:port (port 0: any free one); null with the reason in error when it cannot.
    static std::unique_ptr<LiveView> Start(const std::string& address, int port, const RunDescription& run,
                                           std::string& error);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // The page's address, "http://127.0.0.1:8080/".
    std::string Url() const;
    // Empty when only this machine can reach the page; otherwise who can, "anyone who can reach
    // 192.0.2.7 on port 8080".
    std::string WhoCanReach() const;

    // Writer thread: the bytes just written, in file order. Never waits.
    void Offer(const unsigned char* data, std::size_t size);
    // Writer thread: the next bytes offered do not follow the last ones; a snapshot being filled starts
    // again with them.
    void Restart();
    // Any one thread: where the run is.
    void Report(const RunProgress& progress);

    class Impl;

private:
    explicit LiveView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn_view

#endif
