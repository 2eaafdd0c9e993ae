/*
 * Runs one WebSocket connection on its strand. onRun reads the HTTP upgrade request under a
 * timeout, and onRequest checks its Origin and login. It then refuses with an HTTP error, accepts
 * only to close when too many sessions are open, or accepts and enters the doRead, onRead, onWrite
 * loop. Each pending step holds the session through shared_from_this, so it is freed once none is
 * pending, and its destructor gives back its count.
 */
#include "zelwebsock/session.h"

#include "zelwebsock/access.h"
#include "zelwebsock/fail.h"
#include "zelwebsock/origin.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

// The same text whichever Boost builds the server: clients and tests see one.
constexpr const char* serverName = "Boost.Beast/266 websocket-server-async";
// The handshake limit of the library's suggested server timeouts, applied
// already while the upgrade request is read.
constexpr std::chrono::seconds handshakeTimeout{30};
// The realm a client is asked to log in to: the web server's.
constexpr const char* loginRealm = "Basic realm=\"zel8d\"";

} // namespace

zelWebSocketSession::zelWebSocketSession(net::ip::tcp::socket&& socket, zelMessageHandler handler,
                                         const zelWebSocketOptions& options,
                                         std::shared_ptr<std::atomic<std::size_t>> openSessions)
    : ws(std::move(socket)), handler(std::move(handler)), options(options), openSessions(std::move(openSessions))
{
}

zelWebSocketSession::~zelWebSocketSession()
{
    // Only a session that passed both checks was counted in onRequest, so refused sessions never
    // decrement.
    if (counted)
        --*openSessions;
}

void zelWebSocketSession::run()
{
    // On the session's strand from here on.
    net::dispatch(ws.get_executor(), beast::bind_front_handler(&zelWebSocketSession::onRun, shared_from_this()));
}

void zelWebSocketSession::onRun()
{
    // The TCP stream's timer bounds the raw HTTP read; the WebSocket stream's own timeouts take
    // over only after the checks.
    beast::get_lowest_layer(ws).expires_after(handshakeTimeout);
    http::async_read(ws.next_layer(), buffer, request,
                     beast::bind_front_handler(&zelWebSocketSession::onRequest, shared_from_this()));
}

void zelWebSocketSession::onRequest(beast::error_code ec, std::size_t)
{
    if (ec)
        return zelWebSocketFail(ec, "accept");

    auto origin = request.find(http::field::origin);
    bool hasOrigin = origin != request.end();
    // hasOrigin tells a missing header from an empty one; an empty Origin has no "://" and is
    // refused.
    beast::string_view originText = hasOrigin ? origin->value() : beast::string_view();
    // A missing Host reads as empty, which matches no Origin host.
    beast::string_view host = request[http::field::host];
    if (!zelOriginAllowed({originText.data(), originText.size()}, {host.data(), host.size()}, hasOrigin)) {
        zelWebSocketFail("accept", "origin refused");
        return refuse(http::status::forbidden, "Forbidden\n");
    }

    // If the peer's address cannot be read, the session ends without an answer.
    const net::ip::tcp::endpoint peer = beast::get_lowest_layer(ws).socket().remote_endpoint(ec);
    if (ec)
        return zelWebSocketFail(ec, "accept");
    // A missing Authorization header is passed as no login at all, not as an empty one.
    auto authorization = request.find(http::field::authorization);
    std::optional<std::string_view> login;
    if (authorization != request.end())
        login = std::string_view(authorization->value().data(), authorization->value().size());
    if (!zelPeerAdmitted(peer.address(), login, options.userFile)) {
        // Who asked, never what was sent: the header holds a password.
        zelWebSocketFail("accept", ("login refused for " + peer.address().to_string()).c_str());
        refusal.set(http::field::www_authenticate, loginRealm);
        return refuse(http::status::unauthorized, "Unauthorized\n");
    }
    // The count goes up before the comparison, so even a session closed with "try again later"
    // holds a count until it is destroyed. With maxSessions 16, the 17th sees 17 > 16 and is
    // closed.
    counted = true;
    const bool full = ++*openSessions > options.maxSessions;

    // A client sends nothing before the handshake's answer: no message
    // bytes can be in the buffer yet.
    buffer.consume(buffer.size());
    // The WebSocket stream keeps its own timers from here on.
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, serverName); }));
    // A full server still completes the handshake, so that the client gets a WebSocket close code
    // rather than a bare HTTP error.
    if (full) {
        zelWebSocketFail("accept", "too many sessions");
        return ws.async_accept(request,
                               beast::bind_front_handler(&zelWebSocketSession::onAcceptedToClose, shared_from_this()));
    }
    ws.async_accept(request, beast::bind_front_handler(&zelWebSocketSession::onAccept, shared_from_this()));
    // A larger message ends the session with a read error in onRead.
    ws.read_message_max(options.maxMessage);
}

void zelWebSocketSession::refuse(http::status status, const char* body)
{
    refusal.result(status);
    // The refusal answers in the request's HTTP version and asks the client to drop the
    // connection, since the send side is shut down after the write.
    refusal.version(request.version());
    refusal.set(http::field::server, serverName);
    refusal.set(http::field::content_type, "text/plain");
    refusal.keep_alive(false);
    refusal.body() = body;
    refusal.prepare_payload();
    http::async_write(ws.next_layer(), refusal,
                      beast::bind_front_handler(&zelWebSocketSession::onRefused, shared_from_this()));
}

void zelWebSocketSession::onRefused(beast::error_code, std::size_t)
{
    beast::error_code ignored;
    // The write's result does not matter: either way the send side is shut down, and with no
    // operation pending the session ends.
    ws.next_layer().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
}

void zelWebSocketSession::onAcceptedToClose(beast::error_code ec)
{
    if (ec)
        return zelWebSocketFail(ec, "accept");
    // The empty handler only holds the session until the close finishes.
    ws.async_close(websocket::close_reason(websocket::close_code::try_again_later, "too many sessions"),
                   [self = shared_from_this()](beast::error_code) {});
}

void zelWebSocketSession::onAccept(beast::error_code ec)
{
    if (ec)
        return zelWebSocketFail(ec, "accept");
    // Only the handshake needed it.
    request = {};
    doRead();
}

void zelWebSocketSession::doRead()
{
    ws.async_read(buffer, beast::bind_front_handler(&zelWebSocketSession::onRead, shared_from_this()));
}

void zelWebSocketSession::onRead(beast::error_code ec, std::size_t)
{
    // A normal close from the client ends the loop quietly; other errors are printed.
    if (ec == websocket::error::closed)
        return;
    if (ec)
        return zelWebSocketFail(ec, "read");

    // The message is copied out, so that the buffer can give back its memory before the handler
    // runs.
    std::string message = beast::buffers_to_string(buffer.data());
    buffer.clear();
    buffer.shrink_to_fit();
    reply.clear();
    // On any exception the reply is emptied but still written, so the client gets one answer per
    // message.
    try {
        handler(message, reply);
    } catch (const std::exception& e) {
        zelWebSocketFail("request", e.what());
        reply.clear();
    } catch (...) {
        zelWebSocketFail("request", "unknown exception");
        reply.clear();
    }
    // The reply goes out as text or binary, matching the message it answers.
    ws.text(ws.got_text());
    ws.async_write(net::buffer(reply), beast::bind_front_handler(&zelWebSocketSession::onWrite, shared_from_this()));
}

void zelWebSocketSession::onWrite(beast::error_code ec, std::size_t)
{
    if (ec)
        return zelWebSocketFail(ec, "write");
    // Swapping with an empty string frees the reply's storage, where clear would keep its
    // capacity.
    std::string().swap(reply);
    doRead();
}
