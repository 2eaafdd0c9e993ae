/*
 * Holds eth0's settings and the web login in memory, and each setter reports whether anything
 * changed. While DHCP is on, the static address, mask and gateway are refused, and their getters
 * read eth0's live values instead. The stored broadcast follows from the address and the prefix
 * length, so both setters recompute it. The login is read from the user file at construction and
 * replaced in memory only after a write of that file succeeds.
 */
#include "network/zelNetworking.h"

#include "network/ipv4.h"
#include "network/settingRules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// The last IPv4 entry of eth0 in the system's interface list: its address,
// or its netmask; empty when there is none.
std::string eth0Entry(bool netmask)
{
    // A failed getifaddrs gives an empty result and leaves nothing to free.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string result;
    // Every matching entry overwrites result, so when eth0 has several IPv4 addresses the last one
    // listed wins.
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        const sockaddr* s = netmask ? a->ifa_netmask : a->ifa_addr;
        if (!s || s->sa_family != AF_INET || std::strcmp(a->ifa_name, "eth0") != 0)
            continue;
        char text[INET_ADDRSTRLEN];
        sockaddr_in in;
        // Copied rather than cast, so the sockaddr_in is read at its own alignment.
        std::memcpy(&in, s, sizeof in);
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
            result = text;
    }
    freeifaddrs(list);
    return result;
}

// The set-once rule of the MAC address and the host name.
bool setOnce(std::string& held, const std::string& text, const char* factoryDefault)
{
    // Example: an empty held value takes any text. A held factory host name takes "lab-1", and
    // every later text is then refused. A text equal to the factory default never uses up the one
    // change.
    if (held.empty() || (held == factoryDefault && text != factoryDefault)) {
        held = text;
        return true;
    }
    return false;
}

// Stores a switch; whether it changed.
bool storeSwitch(bool& held, bool on)
{
    // The value is stored either way, and only a real change asks for apply().
    const bool changed = on != held;
    held = on;
    return changed;
}

}  // namespace

bool zelNetworking::setNetworkOn(bool on)
{
    return storeSwitch(networkOn, on);
}

bool zelNetworking::getNetworkOn() const
{
    return networkOn;
}

bool zelNetworking::setDhcp(bool on)
{
    return storeSwitch(dhcp, on);
}

bool zelNetworking::getDhcp() const
{
    return dhcp;
}

bool zelNetworking::setMac(const std::string& text)
{
    return isUsableMac(text) && setOnce(mac, text, factoryMac);
}

std::string zelNetworking::getMac() const
{
    return mac;
}

bool zelNetworking::setHostname(const std::string& text)
{
    return isHostName(text) && setOnce(hostname, text, factoryHostname);
}

std::string zelNetworking::getHostname() const
{
    return hostname;
}

bool zelNetworking::setAddress(const std::string& text)
{
    std::string normalised;
    // An unchanged address also returns false, so a resent setting does not call for apply().
    if (dhcp || !normaliseIPv4(text, normalised) || normalised == address)
        return false;
    address = normalised;
    broadcast = broadcastOf(address, prefixLength);
    return true;
}

std::string zelNetworking::getAddress() const
{
    return dhcp ? eth0Entry(false) : address;
}

bool zelNetworking::setMask(const std::string& text)
{
    std::string normalised;
    if (dhcp || !normaliseIPv4(text, normalised))
        return false;
    // Unlike the address, an unchanged valid mask still returns true.
    prefixLength = prefixOfMask(ipv4Value(normalised));
    broadcast = broadcastOf(address, prefixLength);
    return true;
}

std::string zelNetworking::getMask() const
{
    return dhcp ? eth0Entry(true) : ipv4Text(maskOfPrefix(prefixLength));
}

bool zelNetworking::setGateway(const std::string& text)
{
    std::string normalised;
    if (dhcp || !normaliseIPv4(text, normalised) || normalised == gateway)
        return false;
    gateway = normalised;
    return true;
}

std::string zelNetworking::getGateway() const
{
    // Read from the kernel's routing table, not from the stored gateway.
    return dhcp ? eth0Gateway("/proc/net/route") : gateway;
}

networkApply zelNetworking::prepareApply()
{
    // Every setting is copied, so run() needs no lock; the watcher goes by address, so the result
    // must not outlive this object.
    return {dhcp, mac, hostname, address, prefixLength, broadcast, gateway, &dhcpKeeper};
}

void zelNetworking::apply()
{
    prepareApply().run();
}

zelNetworking::zelNetworking() : login(readCredentialsFile(credentialsFile))
{
}

loginOutcome zelNetworking::changeLogin(const char* username, const char* password)
{
    webCredentials next;
    const loginOutcome outcome = planLogin(login, username, password, next);
    if (outcome != loginOutcome::changed)
        return outcome;
    // login is replaced only after the file holds next, so a failed write keeps the held values,
    // which still match the file.
    if (writeCredentialsFile(next, credentialsFile) != 0)
        return loginOutcome::notWritten;
    login = next;
    return outcome;
}

std::string zelNetworking::setUsername(const std::string& text)
{
    // The outcome is dropped: the name returned shows whether the new one was taken.
    changeLogin(text.c_str(), nullptr);
    return login.username;
}

std::string zelNetworking::getUsername() const
{
    return login.username;
}

bool zelNetworking::setPassword(const std::string& text)
{
    // A refused text, an unwritten file or nothing asked all give false.
    return changeLogin(nullptr, text.c_str()) == loginOutcome::changed;
}

int zelNetworking::writeCredentials()
{
    return writeCredentialsFile(login, credentialsFile);
}

webCredentials zelNetworking::credentials() const
{
    return login;
}

void zelNetworking::useCredentials(const webCredentials& c)
{
    login = c;
}
