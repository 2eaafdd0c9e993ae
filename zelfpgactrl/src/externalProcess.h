#pragma once

// Keeps an outside program running that puts itself in the background and
// records its process id in a pid file (the web server). The pid is read
// from the file each time it is needed. A program that is gone again at the
// next check after a restart (one that cannot start, a broken
// configuration) is restarted after 1, 2, 4 ... up to 32 checks, not at
// every check; once it is found running, the next loss restarts it at once.
class externalProcess {
public:
    externalProcess(const char* command, const char* pidFile, bool verbose);

    // Runs the command in the background and returns at once. What the
    // command writes on standard error, and its exit status when it fails,
    // are logged.
    void start();
    // Sends SIGINT to the process named in the pid file; the result of
    // waiting for it, or a negative value when there is no usable pid.
    int stop();
    // The pid file's process id, or -1 when it cannot be read or converted.
    int readPid();
    bool isRunning();
    // Restarts the program when its process has gone (see above for how
    // often).
    void check();

    static constexpr unsigned longestRestartInterval = 32;

private:
    const char* command;
    const char* pidFile;
    bool verbose;
    // Restarts since the program was last found running, and checks left
    // to pass before the next one.
    unsigned restartsInARow = 0;
    unsigned checksToSkip = 0;
};
