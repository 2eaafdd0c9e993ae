#pragma once

#include <cstddef>
#include <string_view>

// The names users give channels and presets are shown on the front panel
// and sent back in every list answer, so one bad name would make every later
// answer unreadable. A name is at most this many bytes.
constexpr std::size_t maxDisplayNameBytes = 16;

// True for at most 16 bytes of well-formed UTF-8 (no overlong forms, no
// surrogates) made of printable XML 1.0 characters: no C0 or C1 control
// characters (tab and line breaks included: a name is one line), no U+FFFE
// or U+FFFF. The empty name is acceptable.
bool isDisplayName(std::string_view text);
