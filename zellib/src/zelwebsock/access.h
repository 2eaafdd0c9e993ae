#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string_view>

// Whether a handshake from `peer` may go ahead. The unit itself (a loopback
// address: the web server, which has checked the login already, and the
// unit's own programs) needs nothing; every other peer must send the web
// login (an Authorization header, HTTP Basic) of a user of the user file at
// `userFile`, read afresh for each handshake so that a changed login counts
// at once. A user file that cannot be read admits nobody from outside.
bool zelPeerAdmitted(const boost::asio::ip::address& peer, std::optional<std::string_view> authorization,
                     const char* userFile);
