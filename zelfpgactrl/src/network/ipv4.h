// IPv4 addresses as the network settings hold them: dotted decimal text,
// converted to and from 32-bit numbers whose first group is the top byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Checks an address typed by a user: spaces anywhere are dropped, then four
// groups of one to three decimal digits, each at most 255, joined by single
// dots. Valid: `result` is the address in canonical decimal (leading zeros
// dropped, so that no tool reads "010" as octal 8) and the result is true.
// Otherwise `result` is "0.0.0.0" and the result is false.
bool normaliseIPv4(std::string_view text, std::string& result);

// The number of a valid dotted-decimal address.
std::uint32_t ipv4Value(std::string_view address);
// Four decimal groups joined with ".".
std::string ipv4Text(std::uint32_t value);

// The mask of a prefix length 0..32.
std::uint32_t maskOfPrefix(unsigned prefix);
// The one bits counted from the top bit of a mask; bits after the first zero
// bit are ignored.
std::uint8_t prefixOfMask(std::uint32_t mask);
// (address AND mask) OR (NOT mask).
std::string broadcastOf(std::string_view address, unsigned prefix);

// The gateway of the first route of eth0 in a routing table in the form of
// "/proc/net/route" ("0.0.0.0" when eth0 has no route); the empty text when
// the file cannot be opened.
std::string eth0Gateway(const char* routeFile);
