// The protocol reference (docs/protocol.md), its JSON Schema (docs/protocol.schema.json) and the
// HTTP endpoint's OpenAPI document (docs/openapi.json), generated from the firmware's key table
// (protocol/key_table.cpp).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace protodoc {

// A command line of the reference's examples and the HTTP body a freshly started controller
// answers it with (the serial port gets the same reply, or nothing where the body is {"OK":1}).
struct Example {
  std::string what;
  std::string line;
  std::string reply;
  bool inSchema = true;  // false: a line the schema refuses, shown for what the controller does
};
const std::vector<Example>& examples();

// The report groups, as "GET" names them, with their key bits.
struct ReportGroup {
  const char* name;
  unsigned bits;
};
const std::vector<ReportGroup>& reportGroups();

// Every key of a report group (or of "ALL"), in report order.
std::vector<std::string> groupKeys(unsigned bits);

std::string markdown();
nlohmann::ordered_json schema();
// The schema as written to its file: two-space indent, a line end at the end.
std::string schemaText();
// The OpenAPI 3.1 document of the HTTP endpoint (docs/openapi.json), its components the
// schema's $defs.
nlohmann::ordered_json openapi();
std::string openapiText();
// The schema as the operator panel loads it: a script that sets window.QELO_PROTOCOL_SCHEMA.
std::string panelSchemaScript();

}  // namespace protodoc
