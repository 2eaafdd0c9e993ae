#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <string>

// "Basic " and the base64 text of `pair` (normally user:password).
inline std::string basicOf(const std::string& pair)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < pair.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(pair[i]) << 16;
        if (i + 1 < pair.size())
            n |= static_cast<unsigned char>(pair[i + 1]) << 8;
        if (i + 2 < pair.size())
            n |= static_cast<unsigned char>(pair[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < pair.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < pair.size() ? alphabet[n & 63] : '=';
    }
    return "Basic " + out;
}

// The header's value with which a client logs in.
inline std::string basicAuthorization(const std::string& user, const std::string& password)
{
    return basicOf(user + ":" + password);
}

// The head of the server's answer to a WebSocket upgrade request for
// `target` at host:port, with the extra header lines given ("Name: value\r\n").
inline std::string upgradeAnswer(const std::string& host, unsigned short port, const std::string& extraHeaders,
                                 const std::string& target = "/")
{
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket raw(ioc);
    raw.connect({boost::asio::ip::make_address(host), port});
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                extraHeaders + "\r\n";
    boost::asio::write(raw, boost::asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    char chunk[512];
    while (!ec && answer.find("\r\n\r\n") == std::string::npos)
        answer.append(chunk, raw.read_some(boost::asio::buffer(chunk), ec));
    return answer;
}
