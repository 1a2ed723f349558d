// One run of the twin: the runner with the simulated machine, and around it the scenario being
// played, the trend record, the control endpoint and the progress shown on the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "twin/scenario/actions.h"
#include "twin/run/clock_hold.h"
#include "twin/endpoint/control_endpoint.h"
#include "twin/run/firmware.h"
#include "twin/scenario/http_command.h"
#include "twin/run/injecting_serial.h"
#include "twin/record/junit.h"
#include "twin/record/recorder.h"
#include "twin/run/runner.h"
#include "twin/safety/monitor.h"
#include "twin/scenario/scenario.h"
#include "twin/record/trend.h"

namespace twin {

struct SessionOptions {
  std::string scenarioPath;
  std::string trendPath;
  uint64_t trendPeriodMs = 1000;
  std::string plotPath;
  std::vector<int> plotStations;
  bool controlEndpoint = false;
  int controlPort = 0;
  std::string panelDir;    // files the control endpoint serves; empty: none
  bool clockHold = false;  // a driver may hold the virtual clock (twin/run/clock_hold.h)
  int holdPort = 0;
  bool panelDirSet = false;
  bool progress = true;
  uint64_t runForMs = 0;                 // 0: until the scenario ends, or until stopped
  std::string junitPath;                 // the expectations' results as JUnit XML
  std::string recordPath;                // the session written as a scenario file
  std::vector<std::string> recordNotes;  // its header: how and when it was recorded
  bool recordMillisStartSet = false;
  uint32_t recordMillisStart = 0;
  bool checkSafety = false;      // the safety properties after every scan (twin/safety/)
  bool stopOnViolation = false;  // ... and the run stops at the first violation
};

class Session : public ActionTarget {
 public:
  Session(Runner& runner, Firmware& firmware, std::shared_ptr<InjectingSerial> serial);
  ~Session() override;

  // Loads the scenario, opens the trend file and the endpoint; false with a message.
  bool prepare(const SessionOptions& options, std::string* error);
  // Starts the controller and runs; returns the process exit code.
  int run();

  // ActionTarget.
  void sendLine(const std::string& line) override;
  bool sendHttp(const std::string& command, std::string* error) override;
  bool sendHttpRequest(const std::string& request, bool close, std::string* error) override;
  bool apply(const nlohmann::json& j, const Action& a, std::string* error) override;
  void powerCycle(uint64_t offMs) override;
  void resetController() override;

  nlohmann::json state() const;
  int controlPort() const { return endpoint_.port(); }
  const Scenario* scenario() const { return haveScenario_ ? &scenario_ : nullptr; }
  // The controller restarted (watchdog, reset, power cycle).
  void controllerRestarted();

 private:
  bool knownRequestKey(const std::string& key) const;
  bool knownReportKey(const std::string& key) const;
  bool checkScenarioKeys(std::string* error);
  void between(uint64_t nowMs);
  void showProgress(uint64_t nowMs, bool final);
  // Samples the open expectation windows, and closes those that end by nowMs.
  void sampleWindows(uint64_t nowMs);
  // The next time a window must be sampled on the dot (its end), or 0.
  uint64_t nextWindowEnd() const;
  // Prints each expectation's verdict, writes the JUnit file; the number that failed.
  int reportExpectations(double wallS);
  // The safety monitor's verdicts on standard error and as JUnit cases; true when one failed.
  bool reportSafety(std::vector<JunitCase>* cases);
  void noteInput(const std::string& text);

  Runner& runner_;
  Firmware& fw_;
  std::shared_ptr<InjectingSerial> serial_;
  SessionOptions opt_;
  Scenario scenario_;
  bool haveScenario_ = false;
  size_t nextEvent_ = 0;
  uint64_t startMs_ = 0;
  TrendRecorder trend_;
  ControlEndpoint endpoint_;
  ClockHold hold_;
  HttpCommands http_;
  SessionRecorder recorder_;
  // Passes what the controller takes from its connections to the recorder and the safety checks.
  class ConnectionTap : public host::NetworkTap {
   public:
    explicit ConnectionTap(Session& s) : s_(s) {}
    void accepted(int connection, uint16_t controllerPort) override;
    void read(int connection, uint8_t byte) override;
    void stopped(int connection, bool peerClosed) override;

   private:
    Session& s_;
  };
  ConnectionTap connectionTap_{*this};
  double wallStartMs_ = 0;
  double lastProgressWallMs_ = 0;
  bool progressOnTty_ = false;
  int failures_ = 0;
  std::vector<ExpectationCheck> checks_;  // one per expectation of the scenario
  std::vector<size_t> open_;              // windows being sampled
  std::unique_ptr<safety::Monitor> safety_;
};

}  // namespace twin
