#pragma once

// Keeps an outside program running that puts itself in the background and
// records its process id in a pid file (the web server). Nothing is kept
// between calls: the pid is read from the file each time it is needed.
class externalProcess {
public:
    externalProcess(const char* command, const char* pidFile, bool verbose);

    // Runs the command in the background and returns at once.
    void start();
    // Sends SIGINT to the process named in the pid file; the result of
    // waiting for it, or a negative value when there is no usable pid.
    int stop();
    // The pid file's process id, or -1 when it cannot be read or converted.
    int readPid();
    bool isRunning();
    // Restarts the program when its process has gone.
    void check();

private:
    const char* command;
    const char* pidFile;
    bool verbose;
};
