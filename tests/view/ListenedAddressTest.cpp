// SPDX-License-Identifier: Apache-2.0
// Which Host and Origin headers name the view, for each kind of address it listens on: the forms a
// browser sends, the ones a rebinding or another site's page would, and malformed ones.
#include "ListenedAddress.h"

#include <gtest/gtest.h>

namespace {

using vorn_view::ListenedAddress;

// Sets up five ways of listening and checks header values and a notice text against them. Each
// function fills ListenedAddress by position: the address as given, its numeric form, whether it
// is loopback, whether it stands for every address, the port, and this machine's name. The tables
// pass these to HostNamesView and OriginNamesView, where the same header can hold for one setup
// and fail for another.
ListenedAddress Loopback() { return {"127.0.0.1", "127.0.0.1", true, false, 8080, "bench"}; }
// The address is kept without brackets, though a Host header must put them round it.
ListenedAddress LoopbackV6() { return {"::1", "::1", true, false, 8080, "bench"}; }
// The name and the number differ, so that each can be tried as a Host by itself.
ListenedAddress Named() { return {"bench.lan", "192.0.2.7", false, false, 8080, "bench"}; }
ListenedAddress Everywhere() { return {"0.0.0.0", "0.0.0.0", false, true, 8080, "bench"}; }
// Port 80 is the default of http, so only here does a Host without a port match.
ListenedAddress OnPort80() { return {"127.0.0.1", "127.0.0.1", true, false, 80, "bench"}; }

TEST(ListenedAddress, AHostNamesTheViewByItsAddressItsNameOrLocalhost) {
    // Name and port must both fit. Listening everywhere takes any numeric address, since a number
    // is not looked up in DNS and cannot be rebound, but a name must still be known. Port 0008080
    // equals 8080 as a number and is refused all the same, for its length.
    const struct {
        const char* what;
        ListenedAddress listened;
        const char* host;
        bool names;
    } cases[] = {
        {"its address", Loopback(), "127.0.0.1:8080", true},
        {"localhost, in any case", Loopback(), "LocalHost:8080", true},
        {"another port", Loopback(), "127.0.0.1:8081", false},
        {"no port, meaning 80", Loopback(), "127.0.0.1", false},
        {"no port, listening on 80", OnPort80(), "localhost", true},
        {"a rebinding name", Loopback(), "evil.example:8080", false},
        {"a name ending in localhost", Loopback(), "evil.localhost.example:8080", false},
        {"another loopback address", Loopback(), "127.0.0.2:8080", false},
        {"this machine's name on loopback", Loopback(), "bench:8080", false},
        {"IPv6 in brackets", LoopbackV6(), "[::1]:8080", true},
        {"IPv6 without brackets", LoopbackV6(), "::1:8080", false},
        {"IPv6 unclosed", LoopbackV6(), "[::1:8080", false},
        {"the name given", Named(), "BENCH.lan:8080", true},
        {"the address of the name given", Named(), "192.0.2.7:8080", true},
        {"localhost, listening beyond loopback on one address", Named(), "localhost:8080", false},
        {"any numeric address, listening everywhere", Everywhere(), "198.51.100.3:8080", true},
        {"this machine's name, listening everywhere", Everywhere(), "bench:8080", true},
        {"a rebinding name, listening everywhere", Everywhere(), "evil.example:8080", false},
        {"empty", Loopback(), "", false},
        {"a port that is no number", Loopback(), "127.0.0.1:80a", false},
        {"a port too long", Loopback(), "127.0.0.1:0008080", false},
        {"a path after the port", Loopback(), "127.0.0.1:8080/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn_view::HostNamesView(c.listened, c.host), c.names) << c.what;
}

// An origin is scheme, host and port with nothing after them, so even a closing slash fails.
// Browsers send the word null for a page without an origin of its own, such as a sandboxed frame.
TEST(ListenedAddress, AnOriginNamesTheViewAsItsOwnPageOnly) {
    const struct {
        const char* origin;
        bool names;
    } cases[] = {
        {"http://127.0.0.1:8080", true},   {"http://localhost:8080", true},
        {"http://evil.example", false},    {"http://evil.example:8080", false},
        {"https://127.0.0.1:8080", false}, {"null", false},
        {"http://127.0.0.1:8080/", false}, {"http://127.0.0.1:8081", false},
        {"ws://127.0.0.1:8080", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorn_view::OriginNamesView(Loopback(), c.origin), c.names) << c.origin;
}

TEST(ListenedAddress, WhoCanReachIsSaidBeyondLoopbackOnly) {
    EXPECT_EQ(vorn_view::WhoCanReach(Loopback()), "");
    // The text names the numeric address, not the name bench.lan that was given.
    EXPECT_EQ(vorn_view::WhoCanReach(Named()), "anyone who can reach 192.0.2.7 on port 8080");
    EXPECT_EQ(vorn_view::WhoCanReach(Everywhere()),
              "anyone who can reach this machine, at any of its addresses, on port 8080");
}

}  // namespace
