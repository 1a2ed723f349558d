// The API reference's files, answered on the control endpoint.
#include "twin/endpoint/api_files.h"

#include <fstream>
#include <sstream>

namespace twin {
namespace {

bool readFile(const std::string& path, std::string* body) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit on s alone, so it still counts as read and gives an empty
  // body.
  s << in.rdbuf();
  *body = s.str();
  return true;
}

}  // namespace

ApiFileDirs defaultApiFileDirs() {
#ifdef QELO_SOURCE_DIR
  return {QELO_SOURCE_DIR "/docs", QELO_SOURCE_DIR "/tools/openapi"};
#else
  // Both folders stay empty in a build without a source folder; apiFile then reports its files as
  // missing.
  return {};
#endif
}

bool apiFile(const ApiFileDirs& dirs, const std::string& method, const std::string& path,
             PanelFile* file, std::string* missing) {
  missing->clear();
  if (method != "GET" && method != "HEAD") return false;
  // The query is cut off so that /api?x=1 still matches /api.
  const std::string route = path.substr(0, path.find('?'));
  std::string source, type, hint;
  if (route == "/openapi.json" || route == "/protocol.schema.json") {
    // route begins with a slash and is one of the two names just compared, so it can be appended
    // as it stands.
    source = dirs.docs + route;
    type = "application/json";
    hint = "regenerate it: ninja -C build qelo-protocol-doc && ./build/qelo-protocol-doc --write .";
  } else if (route == "/api" || route == "/api/" || route == "/api/index.html") {
    source = dirs.page + "/index.html";
    type = "text/html; charset=utf-8";
    hint = "it belongs to the repository";
  } else if (route == "/api/redoc.standalone.js") {
    source = dirs.page + "/node_modules/redoc/bundles/redoc.standalone.js";
    type = "text/javascript; charset=utf-8";
    hint = "install it with: cd " + dirs.page + " && npm ci (or bash tools/install-deps.sh)";
  } else {
    return false;
  }
  // An empty docs stands for both folders being unknown. The result is still true, so the caller
  // answers with the hint and does not try other routes.
  if (dirs.docs.empty() || !readFile(source, &file->body)) {
    *missing = source + " is missing: " + hint;
    return true;
  }
  file->type = type;
  return true;
}

}  // namespace twin
