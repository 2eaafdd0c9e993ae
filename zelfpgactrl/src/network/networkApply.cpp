#include "network/networkApply.h"

#include "logLine.h"
#include "network/keepDhcpAlive.h"
#include "network/runCommand.h"

#include <stdexcept>

std::string networkCommand::text() const
{
    if (shell)
        return argv.back();
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

std::vector<networkCommand> networkApply::takeDown() const
{
    return {
        {{"/bin/sh", "-c", "kill $(cat /run/udhcpc)"}, true},
        {{"ip", "link", "set", "eth0", "down"}},
        {{"ip", "addr", "flush", "eth0"}},
        {{"ip", "route", "flush", "0/0"}},
    };
}

std::vector<networkCommand> networkApply::bringUp() const
{
    std::vector<networkCommand> commands;
    // Without a MAC address of its own the interface keeps the one it has.
    if (mac.empty())
        commands.push_back({{"ip", "link", "set", "eth0", "up"}});
    else
        commands.push_back({{"ip", "link", "set", "eth0", "up", "address", mac}});
    if (dhcp) {
        commands.push_back({{"udhcpc", "-p", "/run/udhcpc", "-b", "-x", "hostname:" + hostname}});
    } else {
        commands.push_back({{"ip", "address", "add", "dev", "eth0",
                             address + "/" + std::to_string(prefixLength), "broadcast", broadcast}});
        commands.push_back({{"route", "add", "default", "gw", gateway}});
    }
    return commands;
}

namespace {

void runAll(const std::vector<networkCommand>& commands)
{
    for (const networkCommand& c : commands) {
        try {
            runProgram(c.argv);
        } catch (const std::runtime_error& e) {
            logLine("ZELApp: " + c.text() + ": " + e.what());
        }
    }
}

}  // namespace

void networkApply::run() const
{
    runAll(takeDown());
    if (keeper)
        keeper->setDhcpActive(dhcp);
    runAll(bringUp());
}
