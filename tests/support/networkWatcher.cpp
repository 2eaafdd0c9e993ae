/*
 * Reports whether any thread of this process is named keepDhcpAlive, by reading each task's comm
 * entry under /proc/self/task.
 */
#include "support/networkWatcher.h"

#include <dirent.h>

#include <fstream>
#include <string>

bool networkWatcherRuns()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    // Scans every entry without stopping at a match; an entry whose comm file cannot be read is
    // skipped.
    while (const dirent* task = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "keepDhcpAlive")
            found = true;
    }
    closedir(tasks);
    return found;
}
