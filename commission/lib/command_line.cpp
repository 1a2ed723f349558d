// The commissioning programs' command lines: help on standard output, refusals on standard error.
#include "commission/lib/command_line.h"

#include <cstdio>

namespace commission {

int refuse(const std::string& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  return 2;
}

bool parseCommandLine(CLI::App& app, int argc, char** argv, int* exitStatus) {
  try {
    app.parse(argc, argv);
    return true;
  } catch (const CLI::ParseError& e) {
    // --help ends the parse as an "error" of status 0.
    if (e.get_exit_code() == 0) {
      std::fputs(app.help().c_str(), stdout);
      *exitStatus = 0;
      return false;
    }
    *exitStatus = refuse(app.get_name(), std::string(e.what()) + "\n" + app.get_name() +
                                             " --help lists the options.");
    return false;
  }
}

}  // namespace commission
