#include "network/ipv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool normaliseIPv4(std::string_view text, std::string& result)
{
    unsigned groups[4] = {};
    int group = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == ' ')
            continue;
        if (c >= '0' && c <= '9') {
            if (++digits > 3)
                break;
            groups[group] = groups[group] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.' && digits > 0 && group < 3) {
            ++group;
            digits = 0;
        } else {
            digits = 4;  // anything else, and an empty group, is invalid
            break;
        }
    }
    const bool valid = group == 3 && digits >= 1 && digits <= 3 && groups[0] <= 255 && groups[1] <= 255 &&
                       groups[2] <= 255 && groups[3] <= 255;
    if (!valid) {
        result = "0.0.0.0";
        return false;
    }
    result = ipv4Text(groups[0] << 24 | groups[1] << 16 | groups[2] << 8 | groups[3]);
    return true;
}

std::uint32_t ipv4Value(std::string_view address)
{
    std::uint32_t value = 0;
    unsigned group = 0;
    for (const char c : address) {
        if (c == '.') {
            value = value << 8 | group;
            group = 0;
        } else {
            group = group * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return value << 8 | group;
}

std::string ipv4Text(std::uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string(value >> 16 & 0xff) + '.' +
           std::to_string(value >> 8 & 0xff) + '.' + std::to_string(value & 0xff);
}

std::uint32_t maskOfPrefix(unsigned prefix)
{
    return prefix == 0 ? 0 : prefix >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefix);
}

std::uint8_t prefixOfMask(std::uint32_t mask)
{
    std::uint8_t prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0)
        ++prefix;
    return prefix;
}

std::string broadcastOf(std::string_view address, unsigned prefix)
{
    const std::uint32_t mask = maskOfPrefix(prefix);
    return ipv4Text((ipv4Value(address) & mask) | ~mask);
}

std::string eth0Gateway(const char* routeFile)
{
    std::FILE* file = std::fopen(routeFile, "re");
    if (!file)
        return "";
    // Columns: interface, destination, gateway (as the kernel prints the
    // address's 32-bit word: its bytes in memory are in network order).
    constexpr std::size_t gatewayColumn = 14;
    std::string gateway = "0.0.0.0";
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "eth0\t", 5) != 0 || std::strlen(line) < gatewayColumn + 8)
            continue;
        char hex[9] = {};
        std::memcpy(hex, line + gatewayColumn, 8);
        in_addr address{};
        address.s_addr = static_cast<in_addr_t>(std::strtoul(hex, nullptr, 16));
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &address, text, sizeof text))
            gateway = text;
        break;
    }
    std::fclose(file);
    return gateway;
}
