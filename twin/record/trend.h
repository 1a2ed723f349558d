// Trend record: plant and controller values at a fixed period of controller time, as CSV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "contract/firmware_contract.h"

namespace twin {

// The firmware's table as it is now (a restart gives a new one), or nullptr: the controller's
// columns stay empty.
using ContractSource = std::function<const QeloFirmwareContract*()>;

class TrendRecorder {
 public:
  TrendRecorder() = default;
  ~TrendRecorder();
  TrendRecorder(const TrendRecorder&) = delete;
  TrendRecorder& operator=(const TrendRecorder&) = delete;

  // Opens the file and writes the header; false with a message when it cannot.
  bool open(const std::string& path, uint64_t periodMs, ContractSource firmware,
            std::string* error);
  // Times count from here (the end of the controller's start-up); the first row is for it.
  void setStart(uint64_t ms) { startMs_ = nextMs_ = ms; }
  // Writes every sample that is due up to controller time nowMs (times relative to startMs).
  void poll(uint64_t nowMs);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Column names, in order; the plot finds its columns here.
  static std::vector<std::string> columns();

 private:
  void writeRow(uint64_t nowMs);

  FILE* file_ = nullptr;
  uint64_t periodMs_ = 1000;
  uint64_t startMs_ = 0;
  uint64_t nextMs_ = 0;
  ContractSource firmware_;
};

}  // namespace twin
