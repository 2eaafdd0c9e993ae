#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <string>

// A blocking WebSocket client on Boost.Beast for the servers' tests.
class wsClient {
public:
    // host is the address connected to and named in the Host header;
    // authorization, when given, is sent as the Authorization header;
    // target is the request's path.
    explicit wsClient(unsigned short port, const std::optional<std::string>& origin = std::nullopt,
                      const std::string& host = "127.0.0.1",
                      const std::optional<std::string>& authorization = std::nullopt,
                      const std::string& target = "/")
    {
        namespace net = boost::asio;
        ws.next_layer().connect({net::ip::make_address(host), port});
        ws.set_option(boost::beast::websocket::stream_base::decorator(
            [origin, authorization](boost::beast::websocket::request_type& req) {
                if (origin)
                    req.set(boost::beast::http::field::origin, *origin);
                if (authorization)
                    req.set(boost::beast::http::field::authorization, *authorization);
            }));
        ws.read_message_max(0);
        ws.handshake(response, host + ":" + std::to_string(port), target);
    }

    wsClient(const wsClient&) = delete;
    wsClient& operator=(const wsClient&) = delete;

    // Sends one message and returns the reply; gotText tells its frame type.
    std::string ask(const std::string& message, bool binary = false)
    {
        send(message, binary);
        return receive();
    }
    void send(const std::string& message, bool binary = false)
    {
        ws.binary(binary);
        ws.write(boost::asio::buffer(message));
    }
    // The closing handshake; the server must still be running.
    void close() { ws.close(boost::beast::websocket::close_code::normal); }
    std::string receive()
    {
        boost::beast::flat_buffer buffer;
        ws.read(buffer);
        gotText = ws.got_text();
        return boost::beast::buffers_to_string(buffer.data());
    }

    boost::asio::io_context ioc;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{ioc};
    boost::beast::websocket::response_type response;
    bool gotText = false;
};
