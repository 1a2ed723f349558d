// The command dispatcher: executes one JSON command line and sends any reply.
#pragma once

void Do_JSON(const char* line);
