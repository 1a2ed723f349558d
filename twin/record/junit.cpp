// Writes scenario expectation results as a JUnit XML file.
#include "twin/record/junit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace twin {

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped again:
// "a<b" becomes "a&lt;b". Bytes are compared as unsigned, which lets UTF-8 bytes above 0x7F
// through unchanged instead of taking them for control characters.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters other than tab and line ends are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool writeJunit(const std::string& path, const std::string& suite, double wallS,
                const std::vector<JunitCase>& cases, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    *error = "cannot write the JUnit file " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t failures = 0;
  // Counted ahead of the output because the totals belong in the opening tags.
  for (const JunitCase& c : cases) failures += c.passed ? 0 : 1;
  const std::string name = xmlEscape(suite);
  std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(f, "<testsuites tests=\"%zu\" failures=\"%zu\">\n", cases.size(), failures);
  std::fprintf(f, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" time=\"%.3f\">\n",
               name.c_str(), cases.size(), failures, wallS);
  for (const JunitCase& c : cases) {
    std::fprintf(f, "    <testcase classname=\"%s\" name=\"%s\">", name.c_str(),
                 xmlEscape(c.name).c_str());
    // A verdict's message is kept either way: as element text for a pass, as an attribute for a
    // failure.
    if (c.passed) {
      std::fprintf(f, "<system-out>%s</system-out>", xmlEscape(c.message).c_str());
    } else {
      std::fprintf(f, "<failure message=\"%s\"/>", xmlEscape(c.message).c_str());
    }
    std::fprintf(f, "</testcase>\n");
  }
  std::fprintf(f, "  </testsuite>\n</testsuites>\n");
  // Closing flushes what stdio still buffers, so a full disk may show up only here. The result
  // therefore decides success.
  const bool ok = std::fclose(f) == 0;
  if (!ok) *error = "cannot write the JUnit file " + path;
  return ok;
}

}  // namespace twin
