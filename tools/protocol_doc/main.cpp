// qelo-protocol-doc: writes docs/protocol.md, docs/protocol.schema.json, docs/openapi.json and
// the panel's copy of the schema (panel/js/protocol-schema.js, a script, so that a page opened
// from disk reads it too) from the firmware's key table, or checks that the committed files are
// what it gives.
//
//   qelo-protocol-doc --write REPOSITORY_ROOT
//   qelo-protocol-doc --check REPOSITORY_ROOT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/protocol_doc/protocol_doc.h"

namespace {

std::string readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--write" && mode != "--check") {
    std::cerr << "usage: qelo-protocol-doc --write|--check REPOSITORY_ROOT\n";
    return 2;
  }
  const std::string dir = argv[2];
  const std::pair<std::string, std::string> files[] = {
      {dir + "/docs/protocol.md", protodoc::markdown()},
      {dir + "/docs/protocol.schema.json", protodoc::schemaText()},
      {dir + "/docs/openapi.json", protodoc::openapiText()},
      {dir + "/panel/js/protocol-schema.js", protodoc::panelSchemaScript()}};
  int stale = 0;
  for (const auto& f : files) {
    if (mode == "--write") {
      std::ofstream out(f.first, std::ios::binary);
      out << f.second;
      if (!out) {
        std::cerr << "cannot write " << f.first << "\n";
        return 1;
      }
      std::cout << "wrote " << f.first << "\n";
      continue;
    }
    bool ok = false;
    const std::string committed = readFile(f.first, &ok);
    if (!ok || committed != f.second) {
      std::cerr << f.first << (ok ? " differs from" : " is missing, but") << " what the key table "
                << "(protocol/key_table.cpp) gives. Regenerate it with:\n"
                << "    ninja -C build qelo-protocol-doc && ./build/qelo-protocol-doc --write .\n";
      ++stale;
    }
  }
  return stale ? 1 : 0;
}
