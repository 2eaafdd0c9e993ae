// Running the platform's tools for the network settings.
#pragma once

#include <string>
#include <vector>

// Runs `command` with the shell through a read pipe and returns everything it
// printed on its standard output. Throws std::runtime_error("popen() failed!")
// when the pipe or the process cannot be made.
std::string runCommand(const std::string& command);

// The same for a program and its arguments, without a shell: nothing in the
// arguments is interpreted. The program is looked up in PATH.
std::string runProgram(const std::vector<std::string>& argv);
