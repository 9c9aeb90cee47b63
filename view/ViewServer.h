// SPDX-License-Identifier: Apache-2.0
// The view's HTTP and WebSocket server (Boost.Beast), run on one io_context by one thread.
//
// GET / serves the page; GET /ws upgrades to a WebSocket on which the server sends text messages and
// reads nothing but the protocol's own frames (what a client sends is read and thrown away, so it can
// change nothing). Everything else is answered with an error and the connection closed: unknown paths
// 404, /ws without an upgrade 426, other methods 405, a request head over 8 KiB 431, a request with a body
// 413, a malformed request 400, a WebSocket message over 4 KiB or a malformed frame a close with the
// protocol's error code.
//
// Memory stays bounded whatever clients do: at most kMaxConnections connections (more are closed at
// once), at most kMaxViewers WebSockets (more get a 503 saying so), each with at most the message being
// written and the newest one waiting (a newer one replaces it) and a kernel send buffer of
// kViewerSendBuffer; a viewer whose write has not finished after kStalledWriteSeconds is reset, and a
// request not read within kRequestSeconds is dropped.
#ifndef VORN_VIEW_VIEW_SERVER_H
#define VORN_VIEW_VIEW_SERVER_H

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

namespace vorn_view {

constexpr int kMaxConnections = 32;
constexpr int kMaxViewers = 8;
constexpr std::size_t kMaxRequestBytes = 8192;
constexpr std::size_t kMaxClientMessageBytes = 4096;
constexpr int kRequestSeconds = 10;
constexpr int kStalledWriteSeconds = 5;
constexpr int kViewerSendBuffer = 128 * 1024;

struct ServerState;

class ViewServer {
public:
    // Binds address:port (port 0: any free one) and starts accepting on `io`; null with the reason in
    // error when the address is not one of this machine's or the port is taken.
    static std::unique_ptr<ViewServer> Listen(boost::asio::io_context& io, const std::string& address,
                                              int port, std::string page, std::string& error);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // The port listened on.
    int Port() const;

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
