#pragma once

#include "zelwebsock/listener.h"
#include "zelwebsock/options.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// The WebSocket server: one I/O context run by one thread, a listener and
// one session per connection. The constructor binds and starts accepting;
// connections wait in the backlog until start().
class zelWebSocket {
public:
    zelWebSocket(const std::string& address, unsigned short port, zelMessageHandler handler,
                 const zelWebSocketOptions& options);
    // Stops the server if it still runs.
    ~zelWebSocket();
    zelWebSocket(const zelWebSocket&) = delete;
    zelWebSocket& operator=(const zelWebSocket&) = delete;

    // Starts the server thread; nothing if it already runs.
    void start();
    // Stops the I/O context and joins the server thread; nothing if not
    // running. Sessions in progress are abandoned and freed with the context.
    void stop();
    // The body of the server thread.
    void run();

    // The bound port (useful when constructed with port 0), 0 if unbound.
    unsigned short port() const;

private:
    // Declared first so that it outlives the listener and the sessions,
    // whose sockets and timers belong to it.
    boost::asio::io_context ioContext{1};
    std::shared_ptr<zelWebSocketListener> listener;
    std::thread serverThread;
    std::atomic<bool> serverRunning{false};
};
