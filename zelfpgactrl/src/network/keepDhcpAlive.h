// The DHCP lease watcher: once a second it reads eth0's carrier change
// counter, and when the counter has moved while DHCP is in use (the cable was
// unplugged and plugged again) it makes the DHCP client release its lease and
// ask for a new one, so the unit is reachable in whichever network it is now.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class keepDhcpAlive {
public:
    // Starts the watcher thread (named "keepDhcpAlive").
    keepDhcpAlive();
    // Stops it.
    ~keepDhcpAlive();

    keepDhcpAlive(const keepDhcpAlive&) = delete;
    keepDhcpAlive& operator=(const keepDhcpAlive&) = delete;

    // Whether the DHCP client runs; set by each reconfiguration of eth0.
    void setDhcpActive(bool active);
    // Ends the thread and waits for it; returns within a check's time.
    void stop();

    // The carrier count at the last renewal and the number of checks made:
    // what a test needs to know that the watcher has looked.
    int carrierChangesSeen();
    unsigned long checksMade();

private:
    void watch();

    bool running = true;
    bool dhcpActive = false;
    int lastCarrierChanges = 0;
    unsigned long checks = 0;
    std::mutex keeperMutex;  // guards the members above
    std::condition_variable wake;
    std::thread thread;
};

// The counter in "/sys/class/net/eth0/carrier_changes"; 0 when it cannot be
// read or is not a number.
int readCarrierChanges(const char* path);
