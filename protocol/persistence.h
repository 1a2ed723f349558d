// Settings persistence: one record per setting in the key-value store, under the same name as
// its JSON key. Records hold the variable's raw bytes (8-byte double, 4-byte integer) or a
// 20-byte zero-filled text.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Size of the buffers per-station keys are built in.
#define QELO_KEY_SIZE 48
// Size of a text record: at most 19 characters and always one terminating zero.
#define QELO_TEXT_RECORD_SIZE 20

// Formats a per-station key ("Pressure%d_SETPOINT" with n) into dst; always terminated,
// cut to dstSize - 1 characters.
void makeKey(char* dst, size_t dstSize, const char* format, int n);

void kvSaveDouble(const char* key, const double* value);
void kvSaveInt(const char* key, const int* value);
void kvSaveInt32(const char* key, const int32_t* value);
// The controller's `long` settings are 32-bit integers.
void kvSaveLong(const char* key, const int32_t* value);
// Stores the first 19 characters of text (null counts as empty), zero-filled to 20 bytes.
void kvSaveCString20(const char* key, const char* text);

// Loads every stored setting into the process image; missing records leave the power-up
// values, except the names, which become empty.
void Do_kv_get();
