// JUnit XML for CI systems: one test suite, one test case per scenario expectation.
#pragma once

#include <string>
#include <vector>

namespace twin {

struct JunitCase {
  std::string name;
  bool passed = true;
  std::string message;  // the verdict's account
};

// Writes the suite to `path`; false with a message when the file cannot be written.
bool writeJunit(const std::string& path, const std::string& suite, double wallS,
                const std::vector<JunitCase>& cases, std::string* error);

// Text made safe for an XML attribute or element.
std::string xmlEscape(const std::string& text);

}  // namespace twin
