// The operator panel as the twin's control endpoint serves it: the page's files and the
// controller address the page talks to.
#pragma once

#include <string>

namespace twin {

// The folder holding the page (index.html and what it loads); QELO_PANEL_DIR overrides the
// source tree's panel/ folder.
std::string panelDirectory();

// Answers a GET for the panel: "/" and files of the panel folder, and /panel-config (the
// controller's HTTP address as this host serves it). False when `path` is none of these, so
// the caller answers it.
bool panelResponse(const std::string& method, const std::string& path, std::string* response);

}  // namespace twin
