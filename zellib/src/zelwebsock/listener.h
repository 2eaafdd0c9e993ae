#pragma once

#include "zelwebsock/options.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>

class zelWebSocketListener;

// A listener that could not be set up, in a program that cannot work without
// it: the error's message, " in ", the source file, " line " and the line.
class zelListenError : public std::runtime_error {
public:
    zelListenError(const boost::system::error_code& ec, const char* file, int line);
    boost::system::error_code code;
};

// Accepts TCP connections and starts one session for each. Held by shared
// pointers, so that a pending accept keeps it alive.
class zelWebSocketListener : public std::enable_shared_from_this<zelWebSocketListener> {
public:
    zelWebSocketListener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
                         zelMessageHandler handler, const zelWebSocketOptions& options);

    // Starts the accept chain, unless the acceptor could not be set up.
    void doAccept();
    // The bound port (0 when the acceptor could not be set up).
    unsigned short port() const;

private:
    bool setUp(const boost::asio::ip::tcp::endpoint& endpoint);
    void onAccept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& ioc;
    boost::asio::ip::tcp::acceptor acceptor;
    // After a failed accept (EMFILE: a client holding many connections) the
    // next one waits a little, instead of failing and printing in a tight loop.
    boost::asio::steady_timer backoff;
    zelMessageHandler handler;
    zelWebSocketOptions options;
    // Shared with the sessions, which may outlive the listener.
    std::shared_ptr<std::atomic<std::size_t>> openSessions;
    bool ready = false;
};
