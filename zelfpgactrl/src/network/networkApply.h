// One reconfiguration of eth0: the settings it applies, taken at once, and
// the platform's tools it runs for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class keepDhcpAlive;

// One command: a program and its arguments, or a shell command line (for the
// fixed ones that read the DHCP client's pid file).
struct networkCommand {
    std::vector<std::string> argv;
    bool shell = false;

    // The command line as it would be typed.
    std::string text() const;
};

struct networkApply {
    bool dhcp = true;
    std::string mac;
    std::string hostname;
    std::string address;
    std::uint8_t prefixLength = 0;
    std::string broadcast;
    std::string gateway;
    keepDhcpAlive* keeper = nullptr;  // told whether DHCP is in use

    // Stops the DHCP client and clears eth0.
    std::vector<networkCommand> takeDown() const;
    // Brings eth0 up with its MAC address and configures it by DHCP or statically.
    std::vector<networkCommand> bringUp() const;

    // Runs the commands of takeDown, hands dhcp to the watcher, runs those of
    // bringUp; their output and exit codes are ignored. A command that cannot
    // be started is logged and the rest still run: eth0 must not stay down.
    void run() const;
};
