// SPDX-License-Identifier: Apache-2.0
#include "ListenedAddress.h"

#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <optional>

namespace vorn_view {
namespace {

// Decides from the text of a Host or Origin header whether it names the view, and words who can
// reach the page. OriginNamesView strips the scheme and hands the remainder to HostNamesView,
// which splits it with SplitHost and compares the port before it tries the name. Malformed text
// gives false rather than an error, and no state is kept beyond the ListenedAddress passed in.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for a negative char, which a byte above 127 can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The address a name spells, if it is a numeric one.
std::optional<boost::asio::ip::address> Numeric(std::string_view name) {
    boost::system::error_code error;
    // The error_code overload does not throw on a bad address, so an ordinary name simply gives
    // nullopt.
    const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(name), error);
    if (error) return std::nullopt;
    return address;
}

struct HostAndPort {
    std::string_view name;
    int port = 80;
};

// "name", "name:port", "[v6]" or "[v6]:port"; nullopt for anything else.
std::optional<HostAndPort> SplitHost(std::string_view host) {
    HostAndPort split;
    std::string_view rest;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:8080" close is 4, so the name is "::1" and rest is ":8080".
        split.name = host.substr(1, close - 1);
        rest = host.substr(close + 1);
    } else {
        // An IPv6 address without brackets fails: "::1" leaves an empty name, and "fe80::1" leaves
        // "::1" as rest, whose second colon is no digit.
        const std::size_t colon = host.find(':');
        split.name = host.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
        if (split.name.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (split.name.empty()) return std::nullopt;
    if (rest.empty()) return split;
    // A colon and one to five digits: the port is at most 99999, so the sum below cannot overflow.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
    int port = 0;
    for (const char c : rest.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    split.port = port;
    return split;
}

}  // namespace

bool HostNamesView(const ListenedAddress& listened, std::string_view host) {
    const std::optional<HostAndPort> split = SplitHost(host);
    if (!split || split->port != listened.port) return false;
    const std::string_view name = split->name;
    if (SameName(name, listened.given)) return true;
    if (const std::optional<boost::asio::ip::address> numeric = Numeric(name)) {
        // Printing the parsed address gives one spelling: "0:0:0:0:0:0:0:1" becomes "::1" before
        // the comparison.
        return listened.anyAddress || numeric->to_string() == listened.numeric;
    }
    if (listened.loopback || listened.anyAddress) {
        if (SameName(name, "localhost")) return true;
    }
    return listened.anyAddress && !listened.machineName.empty() && SameName(name, listened.machineName);
}

bool OriginNamesView(const ListenedAddress& listened, std::string_view origin) {
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme) return false;
    const std::string_view host = origin.substr(scheme.size());
    return host.find('/') == std::string_view::npos && HostNamesView(listened, host);
}

std::string WhoCanReach(const ListenedAddress& listened) {
    if (listened.loopback) return "";
    const std::string port = std::to_string(listened.port);
    if (listened.anyAddress)
        return "anyone who can reach this machine, at any of its addresses, on port " + port;
    return "anyone who can reach " + listened.numeric + " on port " + port;
}

}  // namespace vorn_view
