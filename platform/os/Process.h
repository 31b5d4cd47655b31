// Process.h — starting another program with its arguments as given, never through a shell.
//
// The desktop's opener and dialog programs are run this way. Each argument reaches the
// program as one string: nothing in it is split, expanded or read as a command. The child
// inherits no descriptor of ours beyond standard input, output and error, so a host's open
// files and sockets stay the host's.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"

namespace os {

// The program found through PATH (a name with a '/' is taken as it stands); empty when none.
std::string FindProgram(const char* name);

struct ProgramResult {
    bool started = false;   // false: the program could not be run at all
    int32 exitStatus = -1;  // its exit status; -1 when it ended by a signal
    std::string output;     // what it wrote to standard output (at most kMaxProgramOutput)
};
constexpr size_t kMaxProgramOutput = 1 << 20;

// Runs `arguments` (the program first, searched through PATH) and waits until it ends,
// collecting its standard output. Standard input reads nothing.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

// Starts `arguments` without waiting; a helper thread collects the child when it ends.
// False when it could not be started.
bool StartProgram(const std::vector<std::string>& arguments);

} // namespace os
