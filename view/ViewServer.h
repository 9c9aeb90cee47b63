// SPDX-License-Identifier: Apache-2.0
// The view's HTTP and WebSocket server (Boost.Beast), run on one io_context by one thread.
//
// A request whose Host or Origin does not name the view (ListenedAddress.h) is answered 403 whatever it
// asks, one without a single Host 400. GET / serves the page; GET /ws upgrades to a WebSocket on which
// the server sends text messages and reads nothing but the protocol's own frames (what a client sends
// is read and thrown away, so it can change nothing). Everything else is answered with an error and the
// connection closed: unknown paths 404, /ws without an upgrade 426, other methods 405, a request head
// over 8 KiB 431, a request with a body 413, a malformed request 400, a WebSocket message over 4 KiB or
// a malformed frame a close with the protocol's error code.
//
// Memory stays bounded whatever clients do, and no one client can take every place: at most
// kMaxConnections connections and kMaxConnectionsPerClient from one client (one address, for IPv6 one
// /64 network; more are closed at once), at most kMaxViewers WebSockets and kMaxViewersPerClient from
// one client (more get a 503 saying so), each with at most the message being written and the newest one
// waiting (a newer one replaces it) and a kernel send buffer of kViewerSendBuffer; a viewer whose write
// has not finished after kStalledWriteSeconds is reset, and a request not read within kRequestSeconds
// is dropped. When accepting fails (no descriptor left, say), the next try waits, from
// kFirstAcceptDelay doubling up to kLongestAcceptDelay, instead of spinning.
#ifndef VORN_VIEW_VIEW_SERVER_H
#define VORN_VIEW_VIEW_SERVER_H

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace vorn_view {

constexpr int kMaxConnections = 32;
constexpr int kMaxConnectionsPerClient = 8;
constexpr int kMaxViewers = 8;
constexpr int kMaxViewersPerClient = 4;
constexpr std::size_t kMaxRequestBytes = 8192;
constexpr std::size_t kMaxClientMessageBytes = 4096;
constexpr int kRequestSeconds = 10;
constexpr int kStalledWriteSeconds = 5;
constexpr int kViewerSendBuffer = 128 * 1024;
constexpr std::chrono::milliseconds kFirstAcceptDelay{10};
constexpr std::chrono::milliseconds kLongestAcceptDelay{1000};

struct ServerState;

class ViewServer {
public:
    // Binds address:port (port 0: any free one; address a name or a numeric address) and starts
    // accepting on `io`; null with the reason in error when the address is not one of this machine's or
    // the port is taken.
    static std::unique_ptr<ViewServer> Listen(boost::asio::io_context& io, const std::string& address,
                                              int port, std::string page, std::string& error);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // The port listened on.
    int Port() const;
    // Empty when only this machine reaches the page; otherwise who can (ListenedAddress.h).
    std::string WhoCanReach() const;

    // On the io_context's thread: sends text to every viewer, and to each one that connects later.
    void Broadcast(std::shared_ptr<const std::string> text);
    // On the io_context's thread: accepts no more, and closes each viewer once its messages are out.
    void Close();

private:
    explicit ViewServer(std::shared_ptr<ServerState> state);
    std::shared_ptr<ServerState> state_;
};

}  // namespace vorn_view

#endif
