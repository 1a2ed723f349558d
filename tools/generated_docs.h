// The command line of the programs that generate committed files (qelo-protocol-doc,
// qelo-bus-doc): --write REPOSITORY_ROOT writes them, --check REPOSITORY_ROOT fails on any that
// is not what its source gives, and says how to regenerate it.
#pragma once

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gendocs {

// (path under the repository root, its text)
using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// program: its name; source: what the files are generated from and its verb, as the message
// says it ("the key table gives").
inline int run(int argc, char** argv, const std::string& program, const std::string& source,
               const std::function<Files()>& generate) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--write" && mode != "--check") {
    std::cerr << "usage: " << program << " --write|--check REPOSITORY_ROOT\n";
    return 2;
  }
  const std::string dir = argv[2];
  int stale = 0;
  for (const auto& f : generate()) {
    const std::string path = dir + "/" + f.first;
    if (mode == "--write") {
      std::ofstream out(path, std::ios::binary);
      out << f.second;
      if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
      }
      std::cout << "wrote " << path << "\n";
      continue;
    }
    bool ok = false;
    const std::string committed = readFile(path, &ok);
    if (!ok || committed != f.second) {
      std::cerr << path << (ok ? " differs from" : " is missing, but") << " what " << source
                << ". Regenerate it with:\n"
                << "    ninja -C build " << program << " && ./build/" << program << " --write .\n";
      ++stale;
    }
  }
  return stale ? 1 : 0;
}

}  // namespace gendocs
