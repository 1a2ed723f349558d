// Static files of the operator panel and its configuration, answered on the control endpoint.
#include "twin/endpoint/panel_files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/host/network.h"

namespace twin {
namespace {

// The limit is tested after each 8 KiB chunk, so a larger file is refused before it is read whole;
// exactly 4 MiB still passes.
const size_t kMaxFile = 4 * 1024 * 1024;

std::string contentType(const std::string& path) {
  // The text after the last dot decides and its case counts: "uPlot.min.js" gives "js", while
  // "LOGO.PNG" falls through to the octet-stream default.
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

// Only the page's own files and the browser build of the trend library; never a path that
// climbs out of the folder, hidden files, or the rest of the installed packages.
bool servable(const std::string& rel) {
  if (rel.empty() || rel.size() > 200) return false;
  if (rel.find('\\') != std::string::npos || rel.find('%') != std::string::npos) return false;
  std::stringstream parts(rel);
  std::string part;
  // Testing the first character refuses ".", ".." and hidden names alike, and "css//a.css" fails
  // on its empty part. A trailing slash yields no empty part, so panelFile() has to catch that
  // with its regular-file test.
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part[0] == '.') return false;
  }
  // The counts 13 and 24 are the lengths of the prefixes and must change with them.
  if (rel.compare(0, 13, "node_modules/") == 0)
    return rel.compare(0, 24, "node_modules/uplot/dist/") == 0;
  return rel.compare(0, 6, "tests/") != 0 && rel.compare(0, 7, "package") != 0;
}

}  // namespace

nlohmann::json panelConfig() {
  const host::HostEndpoint ep = host::hostEndpointFor(80);
  uint16_t port = host::boundHostPort(80);
  if (port == 0) port = ep.port;
  std::string address = ep.address;
  if (address.empty() || address == "0.0.0.0") address = "127.0.0.1";
  nlohmann::json j;
  j["controller"] = "http://" + address + ":" + std::to_string(port);
  j["controller_address"] = host::controllerAddress();
  j["twin"] = true;
  return j;
}

bool panelFile(const std::string& dir, const std::string& method, const std::string& path,
               PanelFile* out) {
  if (dir.empty() || (method != "GET" && method != "HEAD")) return false;
  std::string route = path.substr(0, path.find('?'));
  if (route.empty() || route[0] != '/') return false;
  if (route == "/") route = "/index.html";
  const std::string rel = route.substr(1);
  if (!servable(rel)) return false;
  const std::string file = dir + "/" + rel;
  struct stat st {};
  // Opening a directory as a stream can succeed, so the file type is tested first.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string body;
  char buf[8192];
  // The last, short read fails but still delivers bytes, hence the gcount() test: 10000 bytes
  // arrive as 8192 and then 1808.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    body.append(buf, static_cast<size_t>(in.gcount()));
    if (body.size() > kMaxFile) return false;
  }
  out->type = contentType(rel);
  out->body = std::move(body);
  return true;
}

}  // namespace twin
