// Copies at most size - 1 chars of a text and always terminates it.
#pragma once

#include <stddef.h>

inline void copyBounded(char* dst, const char* src, size_t size) {
  size_t n = 0;
  while (n + 1 < size && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
}
