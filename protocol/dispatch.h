// The command dispatcher: executes one JSON command line and sends any reply.
#pragma once

// Nominal capacity of the request and report document; the document grows as needed and the
// figure appears only in the overflow reply.
#define JSON_BUFFER_SIZE 65536
// Nesting depth the parser accepts.
#define QELO_JSON_NESTING_LIMIT 10

// Parses the line, runs its action, applies its settings and answers its report request, in
// that order. A null line counts as empty.
void Do_JSON(const char* line);
