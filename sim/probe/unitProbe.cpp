/*
 * Probes the sandboxed unit from inside it. It sends a raw HTTP/1.0 request to the loopback web
 * server and reads the status code, finds eth0's IPv4 address in the interface list, and counts
 * DHCP requests in a file in the sandbox state directory; no function keeps state between calls.
 */
#include "unitProbe.h"

#include "base64/base64.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

int pageStatus(const std::string& login)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET / HTTP/1.0\r\n";
        if (!login.empty())
            request += "Authorization: Basic " +
                       base64Encode(reinterpret_cast<const uint8_t*>(login.data()), login.size()) + "\r\n";
        request += "\r\n";
        // A short write counts as failure, so nothing is read and the result is -1.
        if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char bytes[256];
            ssize_t n;
            // Under HTTP/1.0 the server closes after answering, so the loop ends at end of file or
            // once 16 bytes, enough to hold the status code, have arrived.
            while (reply.size() < 16 && (n = read(s, bytes, sizeof bytes)) > 0)
                reply.append(bytes, static_cast<size_t>(n));
        }
    }
    close(s);
    // The code follows "HTTP/1.x ", which is nine characters: "HTTP/1.1 401 Unauthorized" gives
    // atoi("401 ...") = 401, and a reply shorter than 12 bytes gives -1.
    return reply.size() >= 12 ? std::atoi(reply.c_str() + 9) : -1;
}

bool webServerServes()
{
    return pageStatus("admin:zel8d") == 200;
}

std::string eth0Address()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    // When eth0 has several IPv4 addresses, the last one in the list is returned.
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && std::strcmp(a->ifa_name, "eth0") == 0) {
            char text[INET_ADDRSTRLEN];
            sockaddr_in in;
            std::memcpy(&in, a->ifa_addr, sizeof in);
            if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
                found = text;
        }
    }
    freeifaddrs(list);
    return found;
}

long dhcpRequestsSeen()
{
    const char* state = std::getenv("ZEL_SANDBOX_STATE");
    std::ifstream seen(std::string(state ? state : "/run/zelsandbox") + "/dhcp/seen");
    long n = 0;
    // Only lines beginning with REQUEST count; a missing file reads as no lines, so the result is
    // 0.
    for (std::string line; std::getline(seen, line);)
        n += line.rfind("REQUEST", 0) == 0;
    return n;
}
