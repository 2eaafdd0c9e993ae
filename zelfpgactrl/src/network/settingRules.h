// What the network settings and the web credentials accept from a request.
#pragma once

#include <string_view>

// Six pairs of hexadecimal digits (either case) joined by ":", 17 characters,
// naming an address eth0 can take: not multicast (the low bit of the first
// byte) and not all zero, which the link-up command refuses.
bool isUsableMac(std::string_view text);

// A host name as RFC 1123 allows it: dot-separated labels of 1 to 63
// letters, digits and inner hyphens, at most 253 characters in all. Nothing
// else reaches the DHCP client's command line.
bool isHostName(std::string_view text);

// A web user name: 1 to 16 characters, none of them ":" (which ends the name
// in the credentials file) or a control character (a line feed would start a
// second user line).
bool isUserName(std::string_view text);

// A web password: at most 16 characters; it is only ever hashed.
bool isPassword(std::string_view text);
