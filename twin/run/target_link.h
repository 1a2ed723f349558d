// The twin's end of the lockstep bus to the controller image under QEMU
// (platform/target/bus_protocol.h): starts and stops the emulator, sends commands and waits for
// the image's messages, and hands each platform request of the image to a server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/target/bus_protocol.h"

namespace twin {

// What serves the image's platform requests while a command runs.
class RequestServer {
 public:
  virtual ~RequestServer() = default;
  // Carries out one record; its results go into answer (only the last record's is sent).
  virtual void serve(uint32_t op, qbus::Reader& args, qbus::Writer& answer) = 0;
  // Why the bus can no longer give the host firmware's results (empty while it can).
  virtual const std::string& broken() const = 0;
};

class QemuLink {
 public:
  explicit QemuLink(std::string image);
  ~QemuLink();
  QemuLink(const QemuLink&) = delete;
  QemuLink& operator=(const QemuLink&) = delete;

  // Starts QEMU with the image, with the twin's clock in its mailbox; false with error().
  bool start();
  // Stops QEMU; the link can start again.
  void stop();
  bool connected() const { return busFd_ >= 0; }
  // The twin's millis() when the image last booted.
  uint32_t bootMillis() const { return bootMillis_; }
  const std::string& error() const { return error_; }
  // Serialises commands against other threads (the control endpoint reads accessors).
  std::recursive_mutex& mutex() { return mtx_; }

  // Runs one command (its payload written by fill, which may be empty) and serves the image's
  // requests with server until it is done; its results are then in result(). False when the
  // image halted or is gone.
  bool command(uint32_t cmd, const std::function<void(qbus::Writer&)>& fill, RequestServer& server);
  qbus::Reader result() const {
    return qbus::Reader(result_.data(), static_cast<uint32_t>(result_.size()));
  }
  size_t resultSize() const { return result_.size(); }

  // QELO_TARGET_OPS: how often the image asked for each operation, how often either side waited.
  void printCounts(uint32_t targetSleeps) const;
  bool countsOps() const { return countOps_; }

 private:
  bool fail(const std::string& why);
  std::string console() const;
  bool mapPsram();
  bool listen(const std::string& sockPath);
  bool launch(const std::string& sockPath);
  qbus::Mailbox& toTarget();
  qbus::Mailbox& toTwin();
  void send(uint32_t op, uint32_t length);
  void ringTarget();
  bool waitRing();
  bool sleepForRing(volatile qbus::Mailbox& in, std::chrono::steady_clock::time_point start);
  // Serves one batch of records; true when it ended the command (done or halt), with *ok.
  bool serveBatch(uint32_t len, RequestServer& server, bool* ok, uint32_t* answerLength);

  std::string image_;
  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  int listenFd_ = -1;
  int busFd_ = -1;
  uint8_t* psram_ = nullptr;
  uint32_t seq_ = 0;       // of the last message to the target
  uint32_t seenTwin_ = 0;  // of the target's last message
  // How long the twin watches the mailbox before it sleeps on the doorbell.
  const std::chrono::microseconds watch_;
  uint32_t bootMillis_ = 0;
  bool halted_ = false;
  std::recursive_mutex mtx_;
  std::vector<uint8_t> result_;
  std::map<uint32_t, uint64_t> opCount_;
  uint64_t waits_ = 0;
  uint64_t bytesIn_ = 0;
  uint64_t bytesOut_ = 0;
  uint64_t sleeps_ = 0;
  struct Buffers {
    std::vector<uint8_t> records;
    std::vector<uint8_t> answer;
  };
  std::deque<Buffers> buffers_;  // grows at its end without moving what a command holds
  size_t depth_ = 0;
  const bool countOps_;
};

}  // namespace twin
