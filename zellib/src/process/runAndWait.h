// Running a tool and waiting for it with fork, exec and waitpid. Unlike
// std::system, which ignores SIGINT and blocks SIGCHLD in the whole process
// while the child runs, this leaves the program's signal handling alone: a
// shutdown asked for meanwhile is not lost.
#pragma once

#include <string>
#include <vector>

// Runs the program (looked up in PATH) with its arguments, sharing standard
// input, output and error; no other descriptor of ours is passed on. The
// wait status, or -1 when the child could not be made (127 as exit status
// when the program could not be started).
int runAndWait(const std::vector<std::string>& argv);

// A command line that needs the shell (redirections, "&&", patterns), run as
// "/bin/sh -c command".
int runShellAndWait(const std::string& command);
