// Settings persistence: one record per setting in the key-value store, under the same name as
// its JSON key. Records hold the variable's raw bytes (8-byte double, 4-byte integer) or a
// 20-byte zero-filled text.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "protocol/key_table.h"

// Size of the buffers per-station keys are built in.
#define QELO_KEY_SIZE 48
// Size of a text record: at most 19 characters and always one terminating zero.
#define QELO_TEXT_RECORD_SIZE 20

// Formats a per-station key ("Pressure%d_SETPOINT" with n) into dst; always terminated,
// cut to dstSize - 1 characters.
void makeKey(char* dst, size_t dstSize, const char* format, int n);

// The station number n (1 to NUM_STATIONS) for which the first len characters of name are
// exactly the key makeKey builds from format and n, else 0. The format holds one %d and no
// other conversion. Nothing is built, so a name is checked against a format without a buffer;
// inline, as requests and reports check every name against every format.
inline int stationOfKey(const char* name, size_t len, const char* format) {
  if (!name || !format) return 0;
  size_t k = 0;
  for (; format[k] != '%'; ++k) {
    if (!format[k] || k >= len || name[k] != format[k]) return 0;
  }
  const char* suffix = format + k + 2;
  if (format[k + 1] != 'd' || strchr(suffix, '%')) return 0;
  // The number is whatever lies between the text before %d and the text after it.
  const size_t suffixLen = strlen(suffix);
  if (len < k + 1 + suffixLen) return 0;
  const size_t end = len - suffixLen;
  if (name[k] == '0') return 0;  // no station 0 and no leading zero in a built key
  int n = 0;
  for (; k < end; ++k) {
    if (name[k] < '0' || name[k] > '9') return 0;
    n = n * 10 + (name[k] - '0');
    if (n > NUM_STATIONS) return 0;
  }
  return memcmp(name + end, suffix, suffixLen) == 0 ? n : 0;
}

// Writes a record of the value's raw bytes.
void kvSaveBytes(const char* key, const void* value, size_t size);
// Stores the first 19 characters of text (null counts as empty), zero-filled to 20 bytes.
void kvSaveCString20(const char* key, const char* text);

// A setting's record: a number's raw bytes, a text as a text record.
template <typename T>
inline void kvSaveRecord(const char* key, const T* value) {
  static_assert(sizeof(T) == 8 || sizeof(T) == 4, "records are doubles or 32-bit integers");
  kvSaveBytes(key, value, sizeof(T));
}
inline void kvSaveRecord(const char* key, const std::string* text) {
  kvSaveCString20(key, text->c_str());
}

// The record of a row's variable: station i's for a per-station or all-stations key (stored
// under that station's key), else the system key's.
void kvSaveValue(const keys::KeyRow& row, int i);

void kvSaveDouble(const char* key, const double* value);
void kvSaveInt(const char* key, const int* value);
void kvSaveInt32(const char* key, const int32_t* value);
// The controller's `long` settings are 32-bit integers: the same record.
inline void kvSaveLong(const char* key, const int32_t* value) {
  kvSaveInt32(key, value);
}

// Loads every stored key of the table into the process image; missing records leave the
// power-up values, except texts, which become empty.
void Do_kv_get();
