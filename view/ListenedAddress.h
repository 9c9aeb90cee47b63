// SPDX-License-Identifier: Apache-2.0
// The address the view listens on, and what follows from it: which Host and Origin headers name the
// view as its user opened it, and who can reach the page.
//
// A Host names the view when its port is the one listened on (80 when it gives none) and its name is
// the address given with --view (a name or a numeric address), the numeric address listened on, or
// - listening on loopback: "localhost";
// - listening on every address (0.0.0.0, ::): "localhost", this machine's name, or any numeric
//   address (a numeric address names no other site; a DNS rebinding needs a name).
// Names compare without regard to case. Any other name is another site's, reached through a name
// that was made to point here (DNS rebinding): such a request is refused.
//
// An Origin names the view when it is "http://" and a Host that names it. A browser sends Origin with
// every WebSocket handshake, so a page of another site opening the view's WebSocket is refused; a
// request without one comes from no page and passes.
#ifndef VORN_VIEW_LISTENED_ADDRESS_H
#define VORN_VIEW_LISTENED_ADDRESS_H

#include <string>
#include <string_view>

namespace vorn_view {

struct ListenedAddress {
    std::string given;        // as given with --view: a name or a numeric address
    std::string numeric;      // the address bound, as text ("127.0.0.1", "::1")
    bool loopback = false;    // only this machine reaches it
    bool anyAddress = false;  // 0.0.0.0 or ::
    int port = 0;
    std::string machineName;  // this machine's host name
};

// host: a Host header's value ("127.0.0.1:8080", "[::1]:8080", "localhost").
bool HostNamesView(const ListenedAddress& listened, std::string_view host);

// origin: an Origin header's value ("http://127.0.0.1:8080").
bool OriginNamesView(const ListenedAddress& listened, std::string_view origin);

// Empty when only this machine reaches the page; otherwise who can, such as "anyone who can reach
// 192.0.2.7 on port 8080".
std::string WhoCanReach(const ListenedAddress& listened);

}  // namespace vorn_view

#endif
