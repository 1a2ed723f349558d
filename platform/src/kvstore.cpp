// Settings store: one file per record. A record is written to a temporary file, synced and
// renamed over the old one, so a crash at any moment leaves the old or the new record whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvstore_global_api.h"
#include "platform/host/platform.h"

namespace host {
namespace {

const char* const kDefaultDir = "kvstore";
const char* const kRecordPrefix = "k.";

std::string& dirSetting() {
  static std::string dir = kDefaultDir;
  return dir;
}

struct WriteState {
  uint64_t failures = 0;
  bool on = false;
  bool discard = false;
  bool failWrites = false;
  KvWriteWatcher watcher = nullptr;
  void* watcherContext = nullptr;
};

WriteState& writeState() {
  static WriteState log;
  return log;
}

// False with the reason when the directory is not there and cannot be made.
bool ensureDir(const std::string& dir, std::string* why) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *why = std::strerror(ENOTDIR);
    return false;
  }
  // Just the last path component is created, so the parent must exist. EEXIST can mean another
  // process made the directory since the stat.
  if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *why = std::strerror(errno);
  return false;
}

// Splits "/kv/key" or a bare "key" into the record name; only the default partition "kv"
// exists. Returns an Mbed status.
int storeKey(const char* full, std::string* key) {
  if (!full) return MBED_ERROR_INVALID_ARGUMENT;
  const char* k = full;
  // Both "/kv/gain" and "gain" give "gain", while "/other/gain" is not found. "/gain" has no
  // second slash, so it keeps its leading one and the character check below refuses it.
  if (full[0] == '/') {
    const char* second = std::strchr(full + 1, '/');
    if (second) {
      if (std::string(full + 1, second) != "kv") return MBED_ERROR_ITEM_NOT_FOUND;
      k = second + 1;
    }
  }
  size_t len = std::strlen(k);
  if (len == 0 || len >= KV_MAX_KEY_LENGTH) return MBED_ERROR_INVALID_ARGUMENT;
  // Refusing slashes keeps "/kv/a/b" from turning into a path below the store's directory.
  if (std::strpbrk(k, " */?:;\"|<>\\")) return MBED_ERROR_INVALID_ARGUMENT;
  *key = k;
  return MBED_SUCCESS;
}

// The prefix tells records from temporary and unrelated files; kv_reset selects what to delete by
// it.
std::string recordPath(const std::string& key) {
  return dirSetting() + "/" + kRecordPrefix + key;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: with 4 of 10 taken, the next turn offers the
    // remaining 6.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void syncDir(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Writes one record file through a temporary file and a rename; false with the reason.
bool writeRecord(const std::string& dir, const std::string& path, uint8_t flagByte,
                 const void* buffer, size_t size, std::string* why) {
  char tmpl[4096];
  // The temporary file sits in the store's own directory because a rename cannot cross file
  // systems. Its name starts with the prefix that setKvDirectory clears by.
  std::snprintf(tmpl, sizeof tmpl, "%s/.tmp.XXXXXX", dir.c_str());
  int fd = mkstemp(tmpl);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // The flag byte goes first, so a 3-byte value makes a 4-byte file. Syncing before the rename
  // keeps the record's name from pointing at data not yet on disk.
  bool ok = writeAll(fd, &flagByte, 1) && writeAll(fd, static_cast<const uint8_t*>(buffer), size) &&
            ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even after a failed write; its own
  // failure spoils the record too.
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmpl, path.c_str()) != 0) {
    *why = std::strerror(errno);
    std::remove(tmpl);
    return false;
  }
  // The new name is an entry in the directory, so that is synced as well for the rename to survive
  // a power loss.
  syncDir(dir);
  return true;
}

void noteWriteFailure(const std::string& key, const std::string& why) {
  ++writeState().failures;
  if (writeState().on) {
    std::fprintf(stderr, "[twin] settings store: cannot write \"%s\" in %s: %s\n", key.c_str(),
                 dirSetting().c_str(), why.c_str());
  }
}

}  // namespace

// A writer killed between creating its temporary file and the rename leaves that file behind;
// nobody else will ever use it, so the store's owner clears them when it takes the directory.
void setKvDirectory(const std::string& dir) {
  dirSetting() = dir.empty() ? kDefaultDir : dir;
  DIR* d = opendir(dirSetting().c_str());
  if (!d) return;
  // Names are gathered first and deleted after the scan, so the directory does not change under
  // readdir.
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, ".tmp.", 5) == 0) stale.push_back(dirSetting() + "/" + e->d_name);
  }
  closedir(d);
  for (const auto& f : stale) std::remove(f.c_str());
}
std::string kvDirectory() {
  return dirSetting();
}

bool checkKvDirectory(std::string* error) {
  const std::string dir = dirSetting();
  std::string why;
  if (!ensureDir(dir, &why)) {
    *error = "cannot create the settings store directory " + dir + ": " + why;
    return false;
  }
  // The trial goes through the same create, sync and rename as a real record. Under its temporary
  // prefix a leftover is never taken for a record, and setKvDirectory clears it.
  const std::string trial = dir + "/.tmp.trial";
  const uint8_t byte = 0;
  if (!writeRecord(dir, trial, 0, &byte, 1, &why)) {
    *error = "cannot write to the settings store directory " + dir + ": " + why;
    return false;
  }
  if (std::remove(trial.c_str()) != 0) {
    *error = "cannot remove a record from the settings store directory " + dir + ": " +
             std::strerror(errno);
    return false;
  }
  return true;
}

uint64_t kvWriteFailures() {
  return writeState().failures;
}

void setKvLog(bool on) {
  writeState().on = on;
}

// While this is on, kv_set still checks its arguments, then reports success without touching the
// disk, the failure count or the watcher. It takes precedence over setKvFailWrites.
void setKvDiscard(bool on) {
  writeState().discard = on;
}

void setKvFailWrites(bool on) {
  writeState().failWrites = on;
}

bool kvFailWrites() {
  return writeState().failWrites;
}

void setKvWriteWatcher(KvWriteWatcher watcher, void* context) {
  writeState().watcher = watcher;
  writeState().watcherContext = context;
}

namespace {

// Returns rc unchanged so that callers can report and return in one statement. The key pointer
// belongs to the caller's string, so a watcher must copy the text to keep it.
int tellWatcher(const std::string& key, int rc) {
  const WriteState& w = writeState();
  if (w.watcher) w.watcher(w.watcherContext, key.c_str(), rc == MBED_SUCCESS);
  return rc;
}

}  // namespace

}  // namespace host

// Malformed arguments return before the watcher or the failure count hears of them. A refused
// overwrite of a write-once record reaches the watcher but does not count as a write failure.
int kv_set(const char* full_name_key, const void* buffer, size_t size, uint32_t create_flags) {
  std::string key;
  int rc = host::storeKey(full_name_key, &key);
  if (rc != MBED_SUCCESS) return rc;
  if (!buffer && size > 0) return MBED_ERROR_INVALID_ARGUMENT;
  if (host::writeState().discard) return MBED_SUCCESS;
  if (host::writeState().failWrites) {
    host::noteWriteFailure(key, "the store refuses writes (injected fault)");
    return host::tellWatcher(key, MBED_ERROR_WRITE_FAILED);
  }
  const std::string dir = host::kvDirectory();
  std::string why;
  if (!host::ensureDir(dir, &why)) {
    host::noteWriteFailure(key, why);
    return host::tellWatcher(key, MBED_ERROR_WRITE_FAILED);
  }
  const std::string path = host::recordPath(key);
  if (access(path.c_str(), F_OK) == 0) {
    // A write-once record keeps its first value; the flag is the record's first byte.
    FILE* f = std::fopen(path.c_str(), "rb");
    int flags = f ? std::fgetc(f) : 0;
    if (f) std::fclose(f);
    // An empty file gives EOF, a negative value whose bits would match the flag; the test for
    // above zero keeps it from looking write-once.
    if (flags > 0 && (flags & KV_WRITE_ONCE_FLAG)) {
      return host::tellWatcher(key, MBED_ERROR_WRITE_PROTECTED);
    }
  }
  const uint8_t flagByte = static_cast<uint8_t>(create_flags & 0xFF);
  if (!host::writeRecord(dir, path, flagByte, buffer, size, &why)) {
    host::noteWriteFailure(key, why);
    return host::tellWatcher(key, MBED_ERROR_WRITE_FAILED);
  }
  return host::tellWatcher(key, MBED_SUCCESS);
}

int kv_get(const char* full_name_key, void* buffer, size_t buffer_size, size_t* actual_size) {
  std::string key;
  int rc = host::storeKey(full_name_key, &key);
  if (rc != MBED_SUCCESS) return rc;
  if (!buffer && buffer_size > 0) return MBED_ERROR_INVALID_ARGUMENT;
  FILE* f = std::fopen(host::recordPath(key).c_str(), "rb");
  if (!f) return MBED_ERROR_ITEM_NOT_FOUND;
  std::vector<uint8_t> data;
  uint8_t chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  // Even an empty value has its flag byte, so a file without one counts as unreadable, not as
  // empty.
  if (err || data.empty()) return MBED_ERROR_READ_FAILED;
  size_t stored = data.size() - 1;
  // A short buffer gets the beginning: of 10 stored bytes a buffer of 4 receives 4, actual_size
  // says 4 and the call still succeeds.
  size_t copy = stored < buffer_size ? stored : buffer_size;
  if (copy) std::memcpy(buffer, data.data() + 1, copy);
  if (actual_size) *actual_size = copy;
  return MBED_SUCCESS;
}

int kv_remove(const char* full_name_key) {
  std::string key;
  int rc = host::storeKey(full_name_key, &key);
  if (rc != MBED_SUCCESS) return rc;
  // The write-once flag is not looked at here: it guards a record against overwriting, not against
  // removal.
  if (std::remove(host::recordPath(key).c_str()) != 0) return MBED_ERROR_ITEM_NOT_FOUND;
  return MBED_SUCCESS;
}

int kv_reset(const char* kvstore_path) {
  if (!kvstore_path) return MBED_ERROR_INVALID_ARGUMENT;
  std::string p = kvstore_path;
  if (p != "/kv/" && p != "/kv") return MBED_ERROR_ITEM_NOT_FOUND;
  const std::string dir = host::kvDirectory();
  // storeKey never yields an empty key, so a watcher can take one to mean the whole store.
  host::tellWatcher("", MBED_SUCCESS);
  DIR* d = opendir(dir.c_str());
  if (!d) return MBED_SUCCESS;  // nothing stored yet
  std::vector<std::string> doomed;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, "k.", 2) == 0 || std::strncmp(e->d_name, ".tmp.", 5) == 0) {
      doomed.push_back(dir + "/" + e->d_name);
    }
  }
  closedir(d);
  for (const auto& f : doomed) std::remove(f.c_str());
  host::syncDir(dir);
  return MBED_SUCCESS;
}
