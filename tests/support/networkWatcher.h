#pragma once

// Whether this process runs the design record's DHCP lease watcher: a thread
// named "keepDhcpAlive".
bool networkWatcherRuns();
