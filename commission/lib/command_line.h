// The commissioning programs' command lines: parsed the same way, refused the same way.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace commission {

// A refusal of bad input: "PROGRAM: why" on standard error, and the exit status for it, 2.
int refuse(const std::string& program, const std::string& why);

// Parses the command line into `app`'s options. True to go on; false when the program ends
// here with *exitStatus: 0 once --help has printed the help on standard output, 2 once a bad
// command line is refused with what CLI11 says of it and where the options are listed.
bool parseCommandLine(CLI::App& app, int argc, char** argv, int* exitStatus);

}  // namespace commission
