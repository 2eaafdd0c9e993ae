/*
 * Sends one authenticated HTTP/1.0 GET to port 80 on loopback and reports whether the reply opens
 * with an HTTP/1.1 200 status line; a failed connect or short write leaves the reply empty, giving
 * false.
 */
#include "webServerProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

bool webServerServes()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // The page is behind the simulated unit's factory login, admin / zel8d.
        const char request[] = "GET / HTTP/1.0\r\nAuthorization: Basic YWRtaW46emVsOGQ=\r\n\r\n";
        if (write(s, request, sizeof request - 1) == static_cast<ssize_t>(sizeof request - 1)) {
            char bytes[256];
            ssize_t n;
            // Stops at end of stream, on error, or once 64 bytes are held.
            while ((n = read(s, bytes, sizeof bytes)) > 0 && reply.size() < 64)
                reply.append(bytes, static_cast<size_t>(n));
        }
    }
    close(s);
    return reply.rfind("HTTP/1.1 200", 0) == 0;
}
