#pragma once

#include "zelwebsock/options.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// One WebSocket connection: the handshake, then a strict loop of reading one
// message, handing it to the program's handler and writing its reply as one
// message of the same frame type. Held only by the shared pointers inside its
// pending operations: it ends when none is pending.
class zelWebSocketSession : public std::enable_shared_from_this<zelWebSocketSession> {
public:
    // openSessions counts the sessions of the listener that passed their
    // handshake's checks and are still alive.
    zelWebSocketSession(boost::asio::ip::tcp::socket&& socket, zelMessageHandler handler,
                        const zelWebSocketOptions& options, std::shared_ptr<std::atomic<std::size_t>> openSessions);
    ~zelWebSocketSession();

    void run();

private:
    void onRun();
    void onRequest(boost::beast::error_code ec, std::size_t bytes);
    // Answers the upgrade request with an HTTP error and ends the session.
    void refuse(boost::beast::http::status status, const char* body);
    void onRefused(boost::beast::error_code ec, std::size_t bytes);
    // Completes the handshake only to close at once: too many sessions.
    void onAcceptedToClose(boost::beast::error_code ec);
    void onAccept(boost::beast::error_code ec);
    void doRead();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void onWrite(boost::beast::error_code ec, std::size_t bytes);

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    // One incoming message; emptied and given back after each one, so that
    // an idle session holds no message-sized memory.
    boost::beast::flat_buffer buffer;
    // The upgrade request, read first so that its Origin and login can be
    // checked.
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> refusal;
    // The reply being written: it must outlive the asynchronous write.
    std::string reply;
    zelMessageHandler handler;
    zelWebSocketOptions options;
    std::shared_ptr<std::atomic<std::size_t>> openSessions;
    bool counted = false;
};
