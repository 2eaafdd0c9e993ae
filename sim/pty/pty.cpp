// Stand-in for the front-panel UART: a pty whose slave the sandbox binds over
// /dev/ttyPS1 and whose master is relayed to a Unix stream socket, where a
// front-panel simulator (or a test) connects. One client at a time; a new
// connection replaces the old one. With no client, what the unit sends is
// dropped, as on a UART with nothing attached.
//
//   zel-pty SOCKET NAMEFILE
//
// NAMEFILE receives the slave's path once the socket listens. Runs until
// SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "zel-pty: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int listenOn(const char* path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (fd == -1 || std::strlen(path) >= sizeof address.sun_path)
        fail("socket");
    std::strcpy(address.sun_path, path);
    unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        fail(path);
    return fd;
}

void writeName(const char* nameFile, const char* slave)
{
    const std::string temporary = std::string(nameFile) + ".new";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f)
        fail(nameFile);
    std::fprintf(f, "%s\n", slave);
    std::fclose(f);
    if (std::rename(temporary.c_str(), nameFile) != 0)
        fail(nameFile);
}

// Bytes towards the unit that it cannot take now are dropped: a UART's
// receiver overruns rather than holding up the sender.
void toUnit(int master, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = write(master, data, size_t(size));
        if (n <= 0)
            return;
        data += n;
        size -= n;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOCKET NAMEFILE\n", argv[0]);
        return 2;
    }
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master == -1 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail("pty");
    const char* slaveName = ptsname(master);
    // Holding the slave open ourselves keeps the master from reporting a
    // hang-up whenever the unit's software has the port closed.
    const int slave = slaveName ? open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave == -1)
        fail("pty slave");
    termios raw {};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }

    const int listener = listenOn(argv[1]);
    writeName(argv[2], slaveName);

    int client = -1;
    // A client that has finished sending may still be listening.
    bool clientSends = false;
    char buffer[4096];
    for (;;) {
        pollfd fds[3] = { { master, POLLIN, 0 }, { listener, POLLIN, 0 }, { client, POLLIN, 0 } };
        if (poll(fds, client != -1 && clientSends ? 3 : 2, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            // A client that does not keep up loses bytes, like a slow UART
            // receiver; one that has gone is dropped.
            if (n > 0 && client != -1 && send(client, buffer, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT) == -1
                && errno != EAGAIN) {
                close(client);
                client = -1;
            }
        }
        if (fds[1].revents & POLLIN) {
            const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted != -1) {
                if (client != -1)
                    close(client);
                client = accepted;
                clientSends = true;
                continue;
            }
        }
        if (client != -1 && clientSends && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n > 0)
                toUnit(master, buffer, n);
            else if (n == 0)
                clientSends = false;
            else {
                close(client);
                client = -1;
            }
        }
    }
}
