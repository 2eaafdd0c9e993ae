/*
 * Decides whether a handshake's Origin header names the same host as its Host header. hostPart
 * cuts the port from each authority, and sameHost compares the two hosts character by character
 * without regard to case.
 */
#include "zelwebsock/origin.h"

#include <cctype>

namespace {

// The host part of "host", "host:port", "[v6]" or "[v6]:port".
std::string_view hostPart(std::string_view authority)
{
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        // An unclosed bracket gives an empty host, which zelOriginAllowed refuses; "[::1]:8080"
        // keeps "[::1]" with its brackets, so it matches a Host of "[::1]".
        return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
    }
    // Without a colon, find gives npos and substr keeps the whole text: "unit.local:8080" gives
    // "unit.local", and "unit.local" stays as it is.
    return authority.substr(0, authority.find(':'));
}

bool sameHost(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool zelOriginAllowed(std::string_view origin, std::string_view host, bool hasOrigin)
{
    if (!hasOrigin)
        return true;
    // "scheme://authority", nothing after the authority; "null" and
    // anything else without a scheme is refused.
    size_t sep = origin.find("://");
    // sep == 0 refuses an origin with an empty scheme, such as "://host".
    if (sep == std::string_view::npos || sep == 0)
        return false;
    std::string_view authority = origin.substr(sep + 3);
    // A path or a user part is refused rather than parsed.
    if (authority.find('/') != std::string_view::npos || authority.find('@') != std::string_view::npos)
        return false;
    std::string_view originHost = hostPart(authority);
    return !originHost.empty() && sameHost(originHost, hostPart(host));
}
