/*
 * Admits loopback peers outright and all others only with a Basic login that matches the user file
 * read at that moment.
 */
#include "zelwebsock/access.h"

#include "login/basicLogin.h"
#include "login/userFile.h"

namespace {

bool isUnitItself(const boost::asio::ip::address& peer)
{
    // A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d, which the IPv6 loopback test would
    // not match, so the address is unwrapped and tested as IPv4.
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6()).is_loopback();
    return peer.is_loopback();
}

}  // namespace

bool zelPeerAdmitted(const boost::asio::ip::address& peer, std::optional<std::string_view> authorization,
                     const char* userFile)
{
    if (isUnitItself(peer))
        return true;
    if (!authorization)
        return false;
    const std::optional<std::string> users = readUserFile(userFile);
    return users && basicLoginAccepted(*authorization, *users);
}
