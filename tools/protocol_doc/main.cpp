// qelo-protocol-doc: writes docs/protocol.md, docs/protocol.schema.json, docs/openapi.json and
// the panel's copy of the schema (panel/js/protocol-schema.js, a script, so that a page opened
// from disk reads it too) from the firmware's key table, or checks that the committed files are
// what it gives.
//
//   qelo-protocol-doc --write REPOSITORY_ROOT
//   qelo-protocol-doc --check REPOSITORY_ROOT
#include "tools/generated_docs.h"
#include "tools/protocol_doc/protocol_doc.h"

int main(int argc, char** argv) {
  return gendocs::run(
      argc, argv, "qelo-protocol-doc", "the key table (protocol/key_table.cpp) gives", [] {
        return gendocs::Files{{"docs/protocol.md", protodoc::markdown()},
                              {"docs/protocol.schema.json", protodoc::schemaText()},
                              {"docs/openapi.json", protodoc::openapiText()},
                              {"panel/js/protocol-schema.js", protodoc::panelSchemaScript()}};
      });
}
