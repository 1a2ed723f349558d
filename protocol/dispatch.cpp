#include "protocol/dispatch.h"

// Placeholder until the dispatcher lands: lines are accepted and ignored.
void Do_JSON(const char* line) {
  (void)line;
}
