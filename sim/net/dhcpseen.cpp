// zel-dhcpseen INTERFACE FILE: records every DHCP message a client sends to
// the server on INTERFACE, one line each appended to FILE:
//
//   TYPE mac=CHADDR hostname=NAME
//
// TYPE is the message type (DISCOVER, REQUEST, RELEASE, ...), CHADDR the
// client's hardware address in lower-case hex, NAME the host name option (12),
// empty when absent, with bytes outside printable ASCII, spaces and
// backslashes written as \xNN. FILE exists once the recorder listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char* typeName(unsigned type)
{
    static const char* const names[] = {"?",       "DISCOVER", "OFFER", "REQUEST", "DECLINE",
                                        "ACK",     "NAK",      "RELEASE", "INFORM"};
    return type < sizeof names / sizeof names[0] ? names[type] : "?";
}

std::string escaped(const std::uint8_t* bytes, std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = bytes[i];
        if (c > 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

// The line for one IPv4 packet, or empty when it is not a client's DHCP message.
std::string describe(const std::uint8_t* p, std::size_t n)
{
    if (n < 20 || (p[0] >> 4) != 4 || p[9] != IPPROTO_UDP)
        return "";
    const std::size_t ip = (p[0] & 0x0fu) * 4u;
    if (n < ip + 8 || (p[ip + 2] << 8 | p[ip + 3]) != 67)
        return "";
    const std::uint8_t* b = p + ip + 8;  // BOOTP
    const std::size_t bn = n - ip - 8;
    constexpr std::size_t options = 240;
    if (bn < options || b[0] != 1 || b[236] != 99 || b[237] != 130 || b[238] != 83 || b[239] != 99)
        return "";
    std::string mac;
    for (std::size_t i = 0; i < 6; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? ":%02x" : "%02x", b[28 + i]);
        mac += hex;
    }
    unsigned type = 0;
    std::string hostname;
    for (std::size_t i = options; i < bn && b[i] != 255;) {
        if (b[i] == 0) {
            ++i;
            continue;
        }
        if (i + 1 >= bn || i + 2 + b[i + 1] > bn)
            break;
        const std::uint8_t code = b[i], length = b[i + 1];
        if (code == 53 && length >= 1)
            type = b[i + 2];
        else if (code == 12)
            hostname = escaped(b + i + 2, length);
        i += 2u + length;
    }
    return std::string(typeName(type)) + " mac=" + mac + " hostname=" + hostname + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zel-dhcpseen INTERFACE FILE\n");
        return 2;
    }
    const int s = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(if_nametoindex(argv[1]));
    if (s < 0 || where.sll_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        std::perror("zel-dhcpseen");
        return 1;
    }
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::uint8_t packet[2048];
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const std::string line = describe(packet, static_cast<std::size_t>(n));
        // One write per line: a reader never sees half of one.
        if (!line.empty() && write(out, line.data(), line.size()) < 0)
            return 1;
    }
}
