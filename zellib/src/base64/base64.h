#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648 alphabet, "=" fill characters), as the request
// protocol carries binary blocks and firmware packets inside XML text;
// OpenSSL's coder under the decoding rules below.

std::string base64Encode(const uint8_t* data, std::size_t size);

// A text whose length is not a multiple of 4, or that holds a character
// outside the alphabet before its first "=", decodes to nothing; decoding
// stops at the first "=". The result never holds more than 3 bytes per 4
// characters of the text.
std::vector<uint8_t> base64Decode(std::string_view text);
