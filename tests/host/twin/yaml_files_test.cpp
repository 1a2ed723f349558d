// The machine file and scenario readers share one way of reading YAML: an unknown key is named
// with its file and line and, when it is a slip of a known key, the key meant; a value of the
// wrong type or range is worded alike in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "twin/files/machine_config.h"
#include "twin/scenario/scenario.h"
#include "twin/files/yaml_schema.h"

namespace {

struct Case {
  const char* file;  // machine file (.yaml) or scenario (.scenario.yaml)
  const char* text;
  const char* message;  // the whole message after the file's name
};

std::string load(const Case& c) {
  // Each test runs in a process of its own, side by side with the others: the file's name
  // carries the process so two tests never write, read or remove each other's file.
  const std::string path =
      ::testing::TempDir() + "yaml-files-" + std::to_string(getpid()) + "-" + c.file;
  {
    std::ofstream out(path);
    out << c.text;
  }
  std::string error;
  bool ok;
  if (std::string(c.file).find(".scenario.") != std::string::npos) {
    twin::Scenario s;
    ok = twin::loadScenario(path, &s, &error);
  } else {
    twin::MachineConfig m;
    ok = twin::loadMachineConfig(path, &m, &error);
  }
  std::remove(path.c_str());
  EXPECT_FALSE(ok) << c.text;
  // The file's name first, then the message.
  EXPECT_EQ(error.substr(0, path.size() + 2), path + ": ") << error;
  return error.substr(std::min(error.size(), path.size() + 2));
}

TEST(YamlFiles, UnknownKeysNamedWithLineAndSuggestion) {
  const Case cases[] = {
      {"m.yaml", "station:\n  fluid:\n    supply_mll: 5\n",
       "line 3: unknown key 'station.fluid.supply_mll'; did you mean 'supply_ml'?"},
      {"m.yaml", "step_ms: 5\nstepers: [1]\n",
       "line 2: unknown key 'stepers'; did you mean 'steppers'?"},
      // Nothing near enough: no guess.
      {"m.yaml", "colour: red\n", "line 1: unknown key 'colour'"},
      {"s.scenario.yaml", "evnts: []\n", "line 1: unknown key 'evnts'; did you mean 'events'?"},
      {"s.scenario.yaml", "events:\n  - {at: 1s, expect: {value: OVERHEAT, mni: 0}}\n",
       "line 2: unknown key 'mni' in 'expect'; did you mean 'min'?"},
      {"s.scenario.yaml", "events:\n  - {at: 1s, expect: {value: OVERHEAT, min: 0}, too: 2s}\n",
       "line 2: unknown key 'too' beside 'expect'; did you mean 'to'?"},
      {"s.scenario.yaml", "events:\n  - at: 1s\n    expct: {value: OVERHEAT, equals: 0}\n",
       "line 2: unknown key 'expct': an event holds 'at' and 'expect', 'send', 'http', "
       "'http_request' or 'do'; did you mean 'expect'?"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c), c.message) << c.text;
}

TEST(YamlFiles, TypesAndRangesInOneStyle) {
  const Case cases[] = {
      {"m.yaml", "step_ms: soon\n", "line 1: 'step_ms' takes a number"},
      {"m.yaml", "axes:\n  1: {has_forward_limit: maybe}\n",
       "line 2: 'axes.1.has_forward_limit' takes true or false"},
      {"m.yaml", "actuator:\n  stroke_ms: 0.5\n",
       "line 2: 'actuator.stroke_ms' takes a whole number from 1 to 600000"},
      {"m.yaml", "axes: 3\n", "line 1: 'axes' must hold keys and values"},
      {"s.scenario.yaml", "millis_start: -1\nevents: []\n",
       "line 1: 'millis_start' takes a whole number from 0 to 4294967295"},
      {"s.scenario.yaml", "serial_open: maybe\nevents: []\n",
       "line 1: 'serial_open' takes true or false"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c), c.message) << c.text;
}

}  // namespace
