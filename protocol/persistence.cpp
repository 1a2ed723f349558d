#include "protocol/persistence.h"

#include <kvstore_global_api.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/process_image.h"

static_assert(sizeof(double) == 8, "double records are 8 bytes");
static_assert(sizeof(int) == 4, "int records are 4 bytes");

namespace {

// The decimal digits of n, most significant first; returns their count.
size_t decimalDigits(int n, char* out) {
  unsigned long v = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  char rev[12];
  size_t len = 0;
  do {
    rev[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  size_t k = 0;
  if (n < 0) out[k++] = '-';
  while (len) out[k++] = rev[--len];
  return k;
}

// Appends up to len bytes at dst[k], never beyond dst[room - 1]; returns the new length.
size_t appendCut(char* dst, size_t k, size_t room, const char* src, size_t len) {
  if (len > room - k) len = room - k;
  memcpy(dst + k, src, len);
  return k + len;
}

}  // namespace

// Every report and settings pass builds keys by the hundred: a format with one "%d" and no
// other conversion is filled in directly, anything else goes through snprintf.
void makeKey(char* dst, size_t dstSize, const char* format, int n) {
  if (!dst || dstSize == 0) return;
  dst[0] = '\0';
  if (!format) return;
  const char* conv = strchr(format, '%');
  if (!conv || conv[1] != 'd' || strchr(conv + 2, '%')) {
    snprintf(dst, dstSize, format, n);
    dst[dstSize - 1] = '\0';
    return;
  }
  char number[12];
  const size_t numberLen = decimalDigits(n, number);
  const char* suffix = conv + 2;
  size_t k = appendCut(dst, 0, dstSize - 1, format, static_cast<size_t>(conv - format));
  k = appendCut(dst, k, dstSize - 1, number, numberLen);
  k = appendCut(dst, k, dstSize - 1, suffix, strlen(suffix));
  dst[k] = '\0';
}

void kvSaveBytes(const char* key, const void* value, size_t size) {
  kv_set(key, value, size, 0);
}

void kvSaveDouble(const char* key, const double* value) {
  kvSaveRecord(key, value);
}
void kvSaveInt(const char* key, const int* value) {
  kvSaveRecord(key, value);
}
void kvSaveInt32(const char* key, const int32_t* value) {
  kvSaveRecord(key, value);
}

void kvSaveCString20(const char* key, const char* text) {
  char record[QELO_TEXT_RECORD_SIZE];
  memset(record, 0, sizeof record);
  if (text) {
    for (size_t k = 0; k < sizeof record - 1 && text[k]; ++k) record[k] = text[k];
  }
  kv_set(key, record, sizeof record, 0);
}

void kvSaveValue(const keys::KeyRow& row, int i) {
  const char* key = row.keyOf(i);
  switch (row.value.kind) {
    case keys::DOUBLE:
      kvSaveRecord(key, &row.value.d[i]);
      break;
    case keys::INT:
      kvSaveRecord(key, &row.value.n[i]);
      break;
    case keys::LONG:  // only where long is 32 bits wide (the controller)
      kvSaveBytes(key, &row.value.l[i], 4);
      break;
    case keys::TEXT:
      kvSaveRecord(key, &row.value.s[i]);
      break;
    default:
      break;  // a source has no record
  }
}

namespace {

// A missing record leaves the variable as it is.
template <typename T>
void loadRecord(const char* key, T* var) {
  kv_get(key, var, sizeof(T), nullptr);
}

// A text record never yields more than its 20 bytes, even without a terminating zero; a
// missing one gives the empty text.
void loadRecord(const char* key, std::string* var) {
  char buf[QELO_TEXT_RECORD_SIZE];
  memset(buf, 0, sizeof buf);
  kv_get(key, buf, sizeof buf, nullptr);
  size_t len = 0;
  while (len < sizeof buf && buf[len]) ++len;
  var->assign(buf, len);
}

void load(const keys::KeyRow& row, int i) {
  const char* key = row.keyOf(i);
  switch (row.value.kind) {
    case keys::DOUBLE:
      loadRecord(key, &row.value.d[i]);
      break;
    case keys::INT:
      loadRecord(key, &row.value.n[i]);
      break;
    case keys::LONG:  // only where long is 32 bits wide (the controller)
      kv_get(key, &row.value.l[i], 4, nullptr);
      break;
    case keys::TEXT:
      loadRecord(key, &row.value.s[i]);
      break;
    default:
      break;
  }
}

}  // namespace

// Every stored key of the table; an all-stations key's records are its per-station keys', which
// load them.
void Do_kv_get() {
  for (uint8_t r = 0; r < keys::kKeyCount; ++r) {
    const keys::KeyRow& row = keys::kKeys[r];
    if (!row.stored() || row.allStations()) continue;
    const int stations = row.perStation() ? NUM_STATIONS : 1;
    for (int i = 0; i < stations; ++i) load(row, i);
    if (row.hooks && row.hooks->loaded) row.hooks->loaded();
  }
}
