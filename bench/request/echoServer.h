/*
 * Runs Beast's WebSocket echo on a loopback port, with one background thread running the
 * io_context. The constructor queues the first accept before that thread starts. Each accept
 * completion makes a session for the socket on its own strand, then queues the next accept, even
 * after an error. A session accepts the handshake, then loops: read a message, write it back as
 * text or binary as it arrived, empty the buffer, read again. Each handler holds a shared_ptr to
 * its session, so the session lives while an operation is pending and is freed once an error ends
 * its loop.
 */
#pragma once

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <thread>

// The reference the request server is measured against: Beast's own async
// WebSocket echo server, nothing added, on one I/O thread.
class echoServer {
public:
    // Port 0 asks the OS for a free loopback port; port() reads back the one bound.
    echoServer() : acceptor(ioc, {boost::asio::ip::address_v4::loopback(), 0})
    {
        accept();
        thread = std::thread([this] { ioc.run(); });
    }
    ~echoServer()
    {
        // stop() makes run() return even with reads still pending, so join() doesn't wait on open
        // connections.
        ioc.stop();
        thread.join();
    }
    unsigned short port() const { return acceptor.local_endpoint().port(); }

private:
    class session : public std::enable_shared_from_this<session> {
    public:
        explicit session(boost::asio::ip::tcp::socket&& socket) : ws(std::move(socket)) {}
        void run()
        {
            boost::asio::dispatch(ws.get_executor(), [self = shared_from_this()] {
                self->ws.async_accept([self](boost::beast::error_code ec) {
                    if (!ec)
                        self->read();
                });
            });
        }

    private:
        void read()
        {
            ws.async_read(buffer, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
                if (ec)
                    return;
                self->ws.text(self->ws.got_text());
                self->ws.async_write(self->buffer.data(), [self](boost::beast::error_code ec, std::size_t) {
                    if (ec)
                        return;
                    self->buffer.consume(self->buffer.size());
                    self->read();
                });
            });
        }
        boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
        boost::beast::flat_buffer buffer;
    };

    void accept()
    {
        acceptor.async_accept(boost::asio::make_strand(ioc),
                              [this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
                                  if (!ec)
                                      std::make_shared<session>(std::move(socket))->run();
                                  accept();
                              });
    }

    boost::asio::io_context ioc{1};
    boost::asio::ip::tcp::acceptor acceptor;
    std::thread thread;
};
