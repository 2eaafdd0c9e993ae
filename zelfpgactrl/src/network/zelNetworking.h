// The network settings of eth0 (DHCP or a static IPv4 address with mask and
// gateway, the MAC address, the host name sent to the DHCP server), the web
// server's credentials, and the DHCP lease watcher. A member of the design
// record: every call but the watcher's own is made with designMutex held.
//
// Setters report whether the setting changed so that apply() is needed.
// Nothing is stored in a file: each start begins with DHCP on, an empty MAC
// address and an empty host name, and the user interface sends them again.
// The MAC address and the host name can each be set once, replacing the
// empty value or the factory default.
//
// apply() and the credentials' setters run shell tools and write a file.
// The request API runs them after releasing designMutex, in two halves:
// prepareApply() takes the settings under the lock and networkApply::run()
// runs the commands without it; credentials() and planLogin() under the
// lock, writeCredentialsFile() without it, then useCredentials() under the
// lock once the file holds them.
#pragma once

#include "network/keepDhcpAlive.h"
#include "network/networkApply.h"
#include "network/webCredentials.h"

#include <cstdint>
#include <string>

class zelNetworking {
public:
    static constexpr const char* factoryMac = "02:1D:3C:4B:5A:00";
    static constexpr const char* factoryHostname = "zel-8-10000";
    static constexpr const char* credentialsFile = "/etc/nginx/cred";

    // Starts the lease watcher; DHCP counts as in use from the first apply.
    // The web login is the one in force in the user file.
    zelNetworking();

    bool setNetworkOn(bool on);
    bool getNetworkOn() const;
    bool setDhcp(bool on);
    bool getDhcp() const;
    // A usable MAC address (isUsableMac); taken when none is held or the
    // factory default is.
    bool setMac(const std::string& text);
    std::string getMac() const;
    // A valid host name (isHostName); taken when none is held or the factory
    // default is. An invalid text never uses up the one change.
    bool setHostname(const std::string& text);
    std::string getHostname() const;
    // Static mode only; normaliseIPv4 rules. In DHCP mode the getters report
    // what eth0 has now.
    bool setAddress(const std::string& text);
    std::string getAddress() const;
    bool setMask(const std::string& text);
    std::string getMask() const;
    bool setGateway(const std::string& text);
    std::string getGateway() const;

    // Reconfigures eth0 here and now: prepareApply().run().
    void apply();
    networkApply prepareApply();

    // The web credentials: a valid value is taken, the other one kept, and
    // the user file rewritten; when the file cannot be written the values
    // stay those in force. setUsername returns the name held, setPassword
    // whether the password given is now in force.
    std::string setUsername(const std::string& text);
    std::string getUsername() const;
    bool setPassword(const std::string& text);
    // Rewrites the user file from the values held: 0, or -1 on failure.
    int writeCredentials();
    webCredentials credentials() const;
    void useCredentials(const webCredentials& c);

    keepDhcpAlive& watcher() { return dhcpKeeper; }

private:
    // Plans the login change, writes it and takes it when the file took it.
    loginOutcome changeLogin(const char* username, const char* password);

    std::string address = "0.0.0.0";
    std::uint8_t prefixLength = 0;
    std::string broadcast = "0.0.0.0";
    std::string gateway = "0.0.0.0";
    std::string mac;
    std::string hostname;
    webCredentials login;  // username and password hash
    bool dhcp = true;
    bool networkOn = false;
    keepDhcpAlive dhcpKeeper;
};
