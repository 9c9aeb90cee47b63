// SPDX-License-Identifier: Apache-2.0
#include "ViewServer.h"

#include <algorithm>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ListenedAddress.h"

namespace vorn_view {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Accepts TCP connections, answers one HTTP request on each, and turns valid /ws requests into
// WebSocket viewers that receive broadcast text. Accept makes an HttpSession, whose Route either
// responds or hands the socket to a new ViewerSession. All of them share one ServerState without a
// lock, so everything after Listen must run on the io_context's thread. Sessions are owned by
// their pending handlers: when the last handler finishes without starting another operation, the
// session is destroyed, its socket closes and its places are given back.
class ViewerSession;

// Sessions alive, in all and per client (ClientOf).
struct SlotCounts {
    int total = 0;
    std::map<std::string, int> perClient;

    // Looks up with find because operator[] would add a zero entry for each client asked about.
    int Of(const std::string& client) const {
        const auto found = perClient.find(client);
        return found == perClient.end() ? 0 : found->second;
    }
};

// What the sessions share, on the io_context's thread only.
struct ServerState {
    explicit ServerState(net::io_context& io) : acceptor(io), acceptRetry(io) {}

    tcp::acceptor acceptor;
    net::steady_timer acceptRetry;
    // The wait after the next failed accept; any accept that succeeds sets it back to
    // kFirstAcceptDelay.
    std::chrono::milliseconds acceptDelay = kFirstAcceptDelay;
    ListenedAddress listened;
    std::string page;
    SlotCounts connections;  // HTTP and WebSocket sessions
    SlotCounts viewers;      // WebSocket sessions alive or being opened
    // Set by Close and not reset. Handlers already queued at that moment still run, so they check
    // it themselves.
    bool closed = false;
    // Weak, so that the list keeps no viewer alive. Entries of viewers that are gone stay until
    // the next Broadcast drops them.
    std::vector<std::weak_ptr<ViewerSession>> sessions;
    // Null until the first Broadcast. The viewers share this one string, so it is not copied for
    // each.
    std::shared_ptr<const std::string> latest;  // for a viewer that connects later
};

namespace {

// Counts a session in counts, in all and for its client, for as long as it lives.
class SlotCount {
public:
    SlotCount(SlotCounts& counts, std::string client) : counts_(counts), client_(std::move(client)) {
        ++counts_.total;
        ++counts_.perClient[client_];
    }
    ~SlotCount() {
        --counts_.total;
        // Erasing at zero keeps the map as small as the set of connected clients; otherwise each
        // address ever seen would leave an entry.
        if (--counts_.perClient[client_] == 0) counts_.perClient.erase(client_);
    }
    // A copy would count down a second time for a single count up.
    SlotCount(const SlotCount&) = delete;
    SlotCount& operator=(const SlotCount&) = delete;

    const std::string& Client() const { return client_; }

private:
    SlotCounts& counts_;
    const std::string client_;
};

// Who a connection comes from, for the limits per client: its IPv4 address, or the /64 network of its
// IPv6 one (a single host commonly holds a whole /64).
std::string ClientOf(const net::ip::address& address) {
    // An IPv4 client reaching an IPv6 socket appears as a mapped address. Reducing it to plain
    // IPv4 gives it the same key either way, and keeps all such clients from falling into one /64.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    }
    if (address.is_v4()) return address.to_string();
    net::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    // Bytes 0 to 7 are the network and stay; bytes 8 to 15 name the host and become zero, so two
    // hosts of one /64 get the same key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return net::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

// One WebSocket viewer: sends what is broadcast, at most one message waiting behind the one in flight.
class ViewerSession : public std::enable_shared_from_this<ViewerSession> {
public:
    // Both places are taken here, before the handshake, so viewers still being opened already
    // count against the limits.
    ViewerSession(tcp::socket socket, std::shared_ptr<ServerState> state, const std::string& client)
        : state_(std::move(state)),
          count_(state_->connections, client),
          viewer_(state_->viewers, client),
          ws_(std::move(socket)) {}
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    void Accept(http::request<http::empty_body> request) {
        // The WebSocket stream brings its own timeouts, set below; a deadline on the layer beneath
        // would interfere with them.
        beast::get_lowest_layer(ws_).expires_never();
        // A few messages' worth of kernel buffer: a viewer that takes nothing in soon stops the writes.
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(
            net::socket_base::send_buffer_size(kViewerSendBuffer), ignored);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxClientMessageBytes);
        ws_.async_accept(request,
                         [self = shared_from_this()](beast::error_code error) { self->OnAccept(error); });
    }

    // Writes at once when idle, otherwise keeps the text as the one waiting. If A is in flight
    // when B and then C arrive, the viewer gets A and C. Each text must therefore make sense
    // without the ones before it.
    void Send(std::shared_ptr<const std::string> text) {
        if (!open_ || closing_) return;
        if (!writing_) {
            Write(std::move(text));
            return;
        }
        pending_ = std::move(text);
        // Checked only when another text arrives: with a write begun at 0 s, a Send at 4 s just
        // replaces the waiting text, and one at 6 s resets the connection.
        if (std::chrono::steady_clock::now() - writeStarted_ > std::chrono::seconds(kStalledWriteSeconds)) {
            // It takes nothing in: reset, so that neither it nor the kernel holds memory or a place for it.
            beast::error_code ignored;
            // Must come before close: a linger of zero makes close discard the unsent data and
            // reset the connection instead of delivering the rest in the background.
            beast::get_lowest_layer(ws_).socket().set_option(net::socket_base::linger(true, 0), ignored);
            beast::get_lowest_layer(ws_).close();
        }
    }

    // Once closing_ is set, Send takes no new text. An idle viewer is closed now, a writing one by
    // its write handler after the waiting text, and one still in its handshake by OnAccept.
    void CloseWhenSent() {
        closing_ = true;
        if (open_ && !writing_) SendClose();
    }

private:
    void OnAccept(beast::error_code error) {
        // No new operation is started, so the session ends here and gives back its places.
        if (error) return;
        // Must precede the calls below, since Send and CloseWhenSent both act only on an open
        // session.
        open_ = true;
        state_->sessions.push_back(weak_from_this());
        Read();
        if (state_->closed) {
            CloseWhenSent();
        } else if (state_->latest) {
            Send(state_->latest);
        }
    }

    // Keeps one read pending for the life of the connection. Beast answers pings and notices a
    // close only while reading, and the pending handler keeps an idle viewer alive.
    void Read() {
        ws_.async_read(input_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;  // closed, or a frame the protocol forbids: Beast has answered it
            // Without this the discarded messages would pile up in the buffer.
            self->input_.clear();
            self->Read();
        });
    }

    // Call only when no write is running, as a WebSocket stream allows one at a time. The text
    // must not be null.
    void Write(std::shared_ptr<const std::string> text) {
        writing_ = true;
        writeStarted_ = std::chrono::steady_clock::now();
        // The buffer given to async_write only points into the string, so current_ holds it until
        // the handler runs.
        current_ = std::move(text);
        ws_.text(true);
        ws_.async_write(net::buffer(*current_),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                            self->writing_ = false;
                            self->current_.reset();
                            if (error) {
                                self->open_ = false;
                                return;
                            }
                            // The waiting text goes before the close. Moving from pending_ leaves
                            // it null, so the next completion does not send it again.
                            if (self->pending_) {
                                self->Write(std::move(self->pending_));
                            } else if (self->closing_) {
                                self->SendClose();
                            }
                        });
    }

    void SendClose() {
        // Cleared first, so that no later Send or CloseWhenSent starts a write or a second close
        // beside this one.
        open_ = false;
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
    }

    // Must stay declared before the counts: they are initialised through it, and as members are
    // destroyed in reverse order, it keeps the state alive until they have counted down.
    std::shared_ptr<ServerState> state_;
    SlotCount count_;
    SlotCount viewer_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer input_;
    std::shared_ptr<const std::string> current_;
    std::shared_ptr<const std::string> pending_;
    std::chrono::steady_clock::time_point writeStarted_;
    bool open_ = false;
    bool writing_ = false;
    bool closing_ = false;
};

namespace {

// One HTTP connection: reads one request, answers it (or hands the connection to a viewer) and closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<ServerState> state, const std::string& client)
        : state_(std::move(state)),
          count_(state_->connections, client),
          stream_(std::move(socket)),
          buffer_(kMaxRequestBytes) {}

    void Start() {
        parser_.emplace();
        parser_->header_limit(kMaxRequestBytes);
        // One deadline for the whole request, so sending it a byte at a time does not extend it.
        stream_.expires_after(std::chrono::seconds(kRequestSeconds));
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
    }

private:
    void OnRead(beast::error_code error) {
        // There is nobody left to answer or the time is up; returning lets the session go, which
        // closes the socket.
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == net::error::operation_aborted) {
            return;
        }
        if (error == http::error::header_limit || error == http::error::buffer_overflow) {
            Respond(http::status::request_header_fields_too_large, "the request's head is over 8 KiB\n");
        } else if (error == http::error::body_limit || error == http::error::unexpected_body) {
            Respond(http::status::payload_too_large, "the view takes no request body\n");
        } else if (error) {
            Respond(http::status::bad_request, "malformed request: " + error.message() + "\n");
        } else {
            Route(parser_->get());
        }
    }

    void Route(const http::request<http::empty_body>& request) {
        // Host and Origin are checked before method and path, so a foreign request is refused
        // whatever it asks. A browser puts the name it was given into Host, so another site's name
        // resolving to this machine is caught here.
        if (request.count(http::field::host) != 1) {
            Respond(http::status::bad_request, "the request must name its host once (Host)\n");
            return;
        }
        if (!HostNamesView(state_->listened, request[http::field::host])) {
            Respond(http::status::forbidden,
                    "the view answers requests for its own address only; this one names another (Host)\n");
            return;
        }
        const std::size_t origins = request.count(http::field::origin);
        // No Origin is accepted, since ordinary page loads and clients other than browsers send
        // none. Browsers do not apply the same-origin policy to WebSockets, so a foreign page's
        // attempt has to be refused here.
        if (origins > 1 ||
            (origins == 1 && !OriginNamesView(state_->listened, request[http::field::origin]))) {
            Respond(http::status::forbidden,
                    "the view serves its own page only, not another site's (Origin)\n");
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            Respond(http::status::method_not_allowed, "the view answers GET only\n");
            return;
        }
        const beast::string_view target = request.target();
        // Without a '?' find gives npos and substr keeps the whole target; "/ws?a=1" becomes
        // "/ws".
        const beast::string_view path = target.substr(0, target.find('?'));
        if (path == "/") {
            Respond(http::status::ok, state_->page, "text/html; charset=utf-8");
        } else if (path == "/ws" && websocket::is_upgrade(request)) {
            Upgrade();
        } else if (path == "/ws") {
            Respond(http::status::upgrade_required, "/ws is the view's WebSocket\n");
        } else {
            Respond(http::status::not_found, "not found\n");
        }
    }

    // Refusals are sent while the connection is still plain HTTP, where a status and a reason can
    // be given. Checking and taking the place happen within one handler, so no other session can
    // come between.
    void Upgrade() {
        if (state_->closed) {
            Respond(http::status::service_unavailable, "the run has ended\n");
            return;
        }
        if (state_->viewers.total >= kMaxViewers) {
            Respond(http::status::service_unavailable,
                    "vorn-acquire --view: " + std::to_string(kMaxViewers) +
                        " viewers are watching already, the most it serves; close one or try again later\n");
            return;
        }
        if (state_->viewers.Of(count_.Client()) >= kMaxViewersPerClient) {
            Respond(http::status::service_unavailable,
                    "vorn-acquire --view: this client watches with " + std::to_string(kMaxViewersPerClient) +
                        " viewers already, the most it serves one client; close one of them\n");
            return;
        }
        // After release_socket this session must not use stream_ again. Until it ends with the
        // current handler, the client is counted twice in connections.
        std::make_shared<ViewerSession>(stream_.release_socket(), state_, count_.Client())
            ->Accept(parser_->release());
    }

    void Respond(http::status status, std::string body, const char* type = "text/plain; charset=utf-8") {
        auto response = std::make_shared<http::response<http::string_body>>(status, 11);
        response->set(http::field::server, "vorn-acquire");
        response->set(http::field::content_type, type);
        response->set(http::field::cache_control, "no-store");
        if (status == http::status::method_not_allowed) response->set(http::field::allow, "GET, HEAD");
        response->keep_alive(false);
        // Respond also runs for requests that failed to parse, where the method may not have been
        // read yet.
        const bool head = parser_ && parser_->is_header_done() && parser_->get().method() == http::verb::head;
        response->body() = std::move(body);
        response->prepare_payload();
        // Must follow prepare_payload: the answer to HEAD then states the Content-Length that GET
        // would have, but carries no body.
        if (head) response->body().clear();
        // A fresh deadline, as reading may have used up most of the first one.
        stream_.expires_after(std::chrono::seconds(kRequestSeconds));
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          });
    }

    std::shared_ptr<ServerState> state_;
    SlotCount count_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
};

void Accept(const std::shared_ptr<ServerState>& state);

// After a failed accept (out of descriptors or memory, most likely): the connection waits in the
// listen queue, and accepting again at once would fail again at once. Waits, longer after each failure
// in a row up to kLongestAcceptDelay.
void AcceptLater(const std::shared_ptr<ServerState>& state) {
    state->acceptRetry.expires_after(state->acceptDelay);
    // Doubled after the timer is set, so failures in a row wait 10, 20, 40, 80, 160, 320, 640 and
    // then 1000 ms each.
    state->acceptDelay = std::min(state->acceptDelay * 2, kLongestAcceptDelay);
    state->acceptRetry.async_wait([state](beast::error_code error) {
        // A timer that expired just before Close cancelled it reports no error, hence the check of
        // closed.
        if (!error && !state->closed) Accept(state);
    });
}

// Keeps one accept pending, and its handler starts the next. The handler's copy of state keeps the
// ServerState alive meanwhile.
void Accept(const std::shared_ptr<ServerState>& state) {
    state->acceptor.async_accept([state](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || state->closed) return;
        if (error) {
            AcceptLater(state);
            return;
        }
        state->acceptDelay = kFirstAcceptDelay;
        beast::error_code unknown;
        // The peer may already be gone, which gives an error here; the socket is then dropped and
        // accepting goes on.
        const tcp::endpoint peer = socket.remote_endpoint(unknown);
        if (!unknown) {
            const std::string client = ClientOf(peer.address());
            // The session's constructor does the counting, so a client with 8 sessions alive has
            // its ninth connection closed without an answer.
            if (state->connections.total < kMaxConnections &&
                state->connections.Of(client) < kMaxConnectionsPerClient) {
                std::make_shared<HttpSession>(std::move(socket), state, client)->Start();
            }
        }
        // Past a limit the socket closes as it goes out of scope here.
        Accept(state);
    });
}

}  // namespace

std::unique_ptr<ViewServer> ViewServer::Listen(net::io_context& io, const std::string& address, int port,
                                               std::string page, std::string& error) {
    beast::error_code code;
    tcp::resolver resolver(io);
    // Resolves synchronously, so a name can block the caller for a while.
    const auto found = resolver.resolve(address, std::to_string(port),
                                        tcp::resolver::numeric_service | tcp::resolver::passive, code);
    if (code || found.empty()) {
        error = "cannot listen on " + address + ": " + (code ? code.message() : "no such address");
        return nullptr;
    }
    // Only the first address found is used, even when a name has several.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    auto state = std::make_shared<ServerState>(io);
    state->page = std::move(page);
    state->listened.given = address;
    state->listened.numeric = endpoint.address().to_string();
    state->listened.loopback = endpoint.address().is_loopback();
    state->listened.anyAddress = endpoint.address().is_unspecified();
    state->listened.machineName = net::ip::host_name(code);
    // Failing to learn the machine's name does not stop the server, so that error is dropped.
    code.clear();
    tcp::acceptor& acceptor = state->acceptor;
    acceptor.open(endpoint.protocol(), code);
    // Lets a restarted server bind while old connections on the port are still winding down. The
    // checks keep the first failure in code for the message below.
    if (!code) acceptor.set_option(net::socket_base::reuse_address(true), code);
    if (!code) acceptor.bind(endpoint, code);
    if (!code) acceptor.listen(net::socket_base::max_listen_connections, code);
    if (code) {
        const std::string where = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                             : endpoint.address().to_string();
        error = "cannot listen on " + where + ":" + std::to_string(port) + ": " + code.message();
        return nullptr;
    }
    // Read back from the socket, because port 0 leaves the choice to the system.
    state->listened.port = acceptor.local_endpoint().port();
    Accept(state);
    return std::unique_ptr<ViewServer>(new ViewServer(std::move(state)));
}

ViewServer::ViewServer(std::shared_ptr<ServerState> state) : state_(std::move(state)) {}

// Gives up only this object's share of the state. The pending accept holds another, so it takes
// Close to end accepting.
ViewServer::~ViewServer() = default;

int ViewServer::Port() const { return state_->listened.port; }

// Qualified because the member's own name hides the free function.
std::string ViewServer::WhoCanReach() const { return vorn_view::WhoCanReach(state_->listened); }

// The text must not be null. Send only starts operations and their handlers run later, so the list
// does not change during the loop.
void ViewServer::Broadcast(std::shared_ptr<const std::string> text) {
    state_->latest = text;
    std::vector<std::weak_ptr<ViewerSession>>& sessions = state_->sessions;
    std::vector<std::weak_ptr<ViewerSession>> alive;
    for (const std::weak_ptr<ViewerSession>& weak : sessions) {
        if (const std::shared_ptr<ViewerSession> session = weak.lock()) {
            session->Send(text);
            alive.push_back(weak);
        }
    }
    sessions = std::move(alive);
}

// HTTP requests in progress are left to finish; one that asks for /ws now gets a 503.
void ViewServer::Close() {
    state_->closed = true;
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->acceptRetry.cancel();
    for (const std::weak_ptr<ViewerSession>& weak : state_->sessions) {
        if (const std::shared_ptr<ViewerSession> session = weak.lock()) session->CloseWhenSent();
    }
}

}  // namespace vorn_view
