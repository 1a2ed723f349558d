// Host platform services that have no Arduino or Mbed counterpart: watchdog state,
// settings store location, waiting for input, controller reset.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Watchdog: expired once it was started and not kicked for its timeout.
bool watchdogRunning();
bool watchdogExpired();
uint64_t watchdogLastKickMs();

// Settings store: one file per record in this directory (created on first use).
void setKvDirectory(const std::string& dir);
std::string kvDirectory();
// Makes sure the store can keep records: creates its directory when missing, then writes and
// removes a trial record. False with the directory and the system's reason.
bool checkKvDirectory(std::string* error);
// Writes the store could not make (kv_set still returns the error the firmware expects); each
// is logged on standard error with its key and reason while the log is on (off by default).
uint64_t kvWriteFailures();
void setKvLog(bool on);
// For benchmarks of the code that writes settings: while on, a write is checked as usual (its
// key and arguments) and then dropped, reported as done. Off by default.
void setKvDiscard(bool on);
// A store that refuses every write (flash worn out or full), as a fault the twin injects: while
// on, kv_set fails with MBED_ERROR_WRITE_FAILED and the record keeps its old value.
void setKvFailWrites(bool on);
bool kvFailWrites();
// Told of every record write the store finished (ok) or refused, and of every erase (key
// empty), in the order they happen; nullptr removes it. One watcher at a time.
using KvWriteWatcher = void (*)(void* context, const char* key, bool ok);
void setKvWriteWatcher(KvWriteWatcher watcher, void* context);

// Descriptors the idle runner waits on besides the serial port (network sockets).
void addWaitFd(int fd);
void removeWaitFd(int fd);
// Sleeps up to timeoutMs of wall time, returning early when input arrives.
void waitForActivity(int timeoutMs);
// Work the next scan can do at once: serial or network input already received and not yet read,
// or network traffic in the scan just run (an accepted connection, a request read, a reply sent),
// after which the firmware may have more to do.
bool workPending();

// Simulated real-time clock, seconds since 1970. It starts at the host's time; setRtcStart sets
// it to `epochSeconds` now (the twin does so on the virtual clock, so that a run's transcript is
// the same every time it is played).
int64_t rtcNowSeconds();
void setRtcStart(int64_t epochSeconds);

// What a controller reset does to the platform: watchdog stopped, pins back to power-up state.
void resetController();

}  // namespace host
