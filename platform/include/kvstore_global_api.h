// Mbed OS key-value store, global API (host stand-in).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Key-value store calls that report their outcome as an int: MBED_SUCCESS, or one of the negative
// codes below.
#define MBED_SUCCESS 0
#define MBED_ERROR_INVALID_ARGUMENT (-2130771711)
#define MBED_ERROR_INVALID_DATA_DETECTED (-2130771710)
#define MBED_ERROR_INVALID_SIZE (-2130771707)
#define MBED_ERROR_ITEM_NOT_FOUND (-2130771705)
#define MBED_ERROR_MEDIA_FULL (-2130771701)
#define MBED_ERROR_FAILED_OPERATION (-2130771697)
#define MBED_ERROR_WRITE_PROTECTED (-2130771694)
#define MBED_ERROR_READ_FAILED (-2130771685)
#define MBED_ERROR_WRITE_FAILED (-2130771684)

// Passed in create_flags of kv_set(); a key stored with it can be neither overwritten nor removed
// afterwards.
#define KV_WRITE_ONCE_FLAG (1 << 0)
#define KV_MAX_KEY_LENGTH 128

int kv_set(const char* full_name_key, const void* buffer, size_t size, uint32_t create_flags);
// The buffer_size is the room in buffer; actual_size receives the number of bytes read.
int kv_get(const char* full_name_key, void* buffer, size_t buffer_size, size_t* actual_size);
int kv_remove(const char* full_name_key);
int kv_reset(const char* kvstore_path);
