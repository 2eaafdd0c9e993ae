#include "network/keepDhcpAlive.h"

#include "network/runCommand.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* carrierChangesFile = "/sys/class/net/eth0/carrier_changes";

}  // namespace

int readCarrierChanges(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[17] = {};
    const ssize_t n = read(fd, text, 16);
    close(fd);
    if (n <= 0)
        return 0;
    // Leading white space, digits up to the first other character.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

keepDhcpAlive::keepDhcpAlive() : thread([this] { watch(); })
{
    pthread_setname_np(thread.native_handle(), "keepDhcpAlive");
}

keepDhcpAlive::~keepDhcpAlive()
{
    stop();
}

void keepDhcpAlive::setDhcpActive(bool active)
{
    std::lock_guard<std::mutex> lock(keeperMutex);
    dhcpActive = active;
}

void keepDhcpAlive::stop()
{
    {
        std::lock_guard<std::mutex> lock(keeperMutex);
        running = false;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

int keepDhcpAlive::carrierChangesSeen()
{
    std::lock_guard<std::mutex> lock(keeperMutex);
    return lastCarrierChanges;
}

unsigned long keepDhcpAlive::checksMade()
{
    std::lock_guard<std::mutex> lock(keeperMutex);
    return checks;
}

void keepDhcpAlive::watch()
{
    std::unique_lock<std::mutex> lock(keeperMutex);
    while (running) {
        const int carrierChanges = readCarrierChanges(carrierChangesFile);
        if (lastCarrierChanges < carrierChanges && dhcpActive) {
            lastCarrierChanges = carrierChanges;
            // The client's signals go out without the lock: a reconfiguration
            // waiting for it never waits for a shell.
            lock.unlock();
            try {
                runCommand("kill -USR2 $(cat /run/udhcpc)");  // release the lease
                runCommand("kill -USR1 $(cat /run/udhcpc)");  // and ask for a new one
            } catch (const std::runtime_error&) {
                // No process could be started: the lease stays until the carrier changes again.
            }
            lock.lock();
        }
        ++checks;
        // Stopping wakes the wait at once.
        wake.wait_for(lock, std::chrono::seconds(1), [this] { return !running; });
    }
}
