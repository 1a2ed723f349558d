// Checks the serial port's replies against the commands sent, as they arrive.
#include "reply_ledger.h"

#include <chrono>

namespace soak {

// Compares serial lines with a queue of expected replies, oldest first, all under one mutex.
// await() has to run before its command is sent, since a reply that finds the queue empty counts
// as a fault once the first await() has armed the check. The first fault is kept and later ones do
// not replace it.
void ReplyLedger::await(const std::string& text, bool prefix, int64_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = true;
  owed_.push_back({text, prefix, command});
}

void ReplyLedger::onLine(const std::string& line) {
  if (line.empty() || line[0] != '{') return;  // console text, not a reply
  std::lock_guard<std::mutex> lock(mutex_);
  if (!armed_) return;
  if (owed_.empty()) {
    if (fault_.empty()) fault_ = "a reply no command asked for: " + line.substr(0, 200);
  } else {
    const Owed& o = owed_.front();
    const bool ok = o.prefix ? line.compare(0, o.text.size(), o.text) == 0 : line == o.text;
    if (!ok && fault_.empty()) {
      fault_ = "command " + std::to_string(o.command) + ": the serial port shows " +
               line.substr(0, 200) + ", expected " + (o.prefix ? "a report" : o.text);
    }
    if (ok) ++matched_;
    // Removed even on a mismatch, so waitOwed() still makes progress and the next line meets the
    // next entry.
    owed_.pop_front();
  }
  changed_.notify_all();
}

bool ReplyLedger::waitOwed(size_t count, double timeoutS) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutS),
                           [&] { return owed_.size() <= count; });
}

size_t ReplyLedger::owed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return owed_.size();
}

int64_t ReplyLedger::matched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return matched_;
}

std::string ReplyLedger::fault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

}  // namespace soak
