/*
 * Owns the server's I/O context and thread. The constructor creates the listener and queues its
 * first accept, start runs the context on a new thread, and stop halts the context and joins the
 * thread; a later start resumes the same context.
 */
#include "zelwebsock/zelWebSocket.h"

#include <boost/asio/ip/address.hpp>

zelWebSocket::zelWebSocket(const std::string& address, unsigned short port, zelMessageHandler handler,
                           const zelWebSocketOptions& options)
{
    // make_address throws on text that is not an address.
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    listener = std::make_shared<zelWebSocketListener>(ioContext, endpoint, std::move(handler), options);
    listener->doAccept();
}

zelWebSocket::~zelWebSocket()
{
    stop();
}

void zelWebSocket::start()
{
    if (serverRunning)
        return;
    serverRunning = true;
    // restart is needed after an earlier stop, or run would return at once.
    ioContext.restart();
    serverThread = std::thread(&zelWebSocket::run, this);
}

void zelWebSocket::stop()
{
    if (!serverRunning)
        return;
    serverRunning = false;
    ioContext.stop();
    serverThread.join();
}

void zelWebSocket::run()
{
    ioContext.run();
}

unsigned short zelWebSocket::port() const
{
    return listener->port();
}
