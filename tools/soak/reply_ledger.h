// The replies the controller owes on its serial port, in order: each line that starts a JSON
// object must be the next one awaited, or the soak fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace soak {

class ReplyLedger {
 public:
  // The next reply: exactly `text`, or (report) any line starting with `text`.
  void await(const std::string& text, bool prefix, int64_t command);
  // Called for every serial line; lines before the first await are start-up output.
  void onLine(const std::string& line);
  // Waits until at most `count` replies are owed; false after timeoutS.
  bool waitOwed(size_t count, double timeoutS);
  size_t owed() const;
  int64_t matched() const;
  // The first fault seen, or empty.
  std::string fault() const;

 private:
  struct Owed {
    std::string text;
    bool prefix;
    int64_t command;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Owed> owed_;
  bool armed_ = false;
  int64_t matched_ = 0;
  std::string fault_;
};

}  // namespace soak
