// Stand-ins for what qelo-record talks to, scripted by the tests: a controller's HTTP endpoint
// that answers reports with the controller's own key sets (and can fall silent, refuse, or show a
// restart), and a twin's clock hold that can go away. Each serves loopback on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recordtest {

class FakeController {
 public:
  FakeController();
  ~FakeController();
  int port() const { return port_; }

  // After this many requests answered, the endpoint takes connections and never answers
  // (-1: always answers).
  std::atomic<int> answerFirst{-1};
  // After this many requests, the listening socket closes: connections are refused.
  std::atomic<int> refuseAfter{-1};
  // Station 1's mode in the operating report, from the n-th report on (a restart shows as RUN
  // falling to STOP with no line sent).
  std::atomic<int> stopAfterReports{-1};

  // Every command body received, in order.
  std::vector<std::string> received();

 private:
  void serve();
  std::string answer(const std::string& body);

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<int> held_;  // connections left unanswered
  int reports_ = 0;
  std::string mode1_ = "STOP";
};

class FakeHold {
 public:
  // Answers `lines` time lines (each with the later of the time asked and where it stands), then
  // closes the connection and stops listening.
  explicit FakeHold(int lines);
  ~FakeHold();
  int port() const { return port_; }

 private:
  void serve(int lines);
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace recordtest

namespace recordtest {

// A controller's USB serial port on a pseudo-terminal: the recorder opens `device()`. Each report
// request is answered with the report's exact keys, after a console line and a reply to something
// else, the reply itself written in two pieces; settings lines get no reply, as on the controller.
// From the `bannerAtReport`-th operating report on, the start-up line of a restarted controller
// comes first.
class FakeSerial {
 public:
  FakeSerial();
  ~FakeSerial();
  const std::string& device() const { return device_; }
  std::atomic<int> bannerAtReport{-1};
  std::vector<std::string> received();

 private:
  void serve();
  int master_ = -1, slave_ = -1;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace recordtest
