// Looks at the simulated unit from inside its sandbox, as its web clients and
// its network see it: for the system tests and the load tool.
#pragma once

#include <string>

// The HTTP status of GET / through the web server on 127.0.0.1:80 with that
// login ("user:password"; empty: none), or -1 when nothing answers.
int pageStatus(const std::string& login);

// True once the page answers 200 to the simulated unit's factory login
// (admin / zel8d).
bool webServerServes();

// eth0's IPv4 address, or empty.
std::string eth0Address();

// DHCP requests the sandbox's DHCP server has answered so far.
long dhcpRequestsSeen();
