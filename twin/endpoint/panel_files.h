// The operator panel as the twin's control endpoint serves it: the page's files and the
// controller address the page talks to.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace twin {

struct PanelFile {
  std::string type;  // Content-Type
  std::string body;
};

// The panel file a GET (or HEAD) of `path` asks for in the folder `dir`: "/" is index.html;
// only the page's own files and the trend library's browser build are served. False for
// anything else, so the caller answers it.
bool panelFile(const std::string& dir, const std::string& method, const std::string& path,
               PanelFile* file);

// The controller's HTTP address as this host serves it, for GET /panel-config.
nlohmann::json panelConfig();

}  // namespace twin
