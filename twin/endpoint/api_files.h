// The HTTP endpoint's API reference as the twin's control endpoint serves it: the OpenAPI
// document and the protocol schema (docs/), and a page that renders the document with Redoc.
#pragma once

#include <string>

#include "twin/endpoint/panel_files.h"

namespace twin {

// Where the files come from: the repository's docs/ and the reference page's folder
// (tools/openapi/, whose node_modules holds Redoc's browser build).
struct ApiFileDirs {
  std::string docs;
  std::string page;
};
// The folders of this build's repository.
ApiFileDirs defaultApiFileDirs();

// The answer to a GET (or HEAD) of
//   /openapi.json            docs/openapi.json
//   /protocol.schema.json    docs/protocol.schema.json (the document's components come from it)
//   /api, /api/              the reference page
//   /api/redoc.standalone.js Redoc's browser build
// True with the file in *file; true with *missing set (and no file) when the path is one of
// these but its file is not there, *missing then saying what to install; false for any other
// path or method.
bool apiFile(const ApiFileDirs& dirs, const std::string& method, const std::string& path,
             PanelFile* file, std::string* missing);

}  // namespace twin
