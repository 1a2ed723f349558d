// A campaign with settings held in force: sent first, never drawn in either of their forms, sent
// again after a store erase, and the rest of the session the seed draws without them.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "twin/safety/campaign.h"

namespace {

using nlohmann::json;

struct Ev {
  std::string at, kind, body;  // kind: send, http or do; body: the line, or the event as JSON
};

std::vector<Ev> events(const std::string& text) {
  std::vector<Ev> out;
  const YAML::Node doc = YAML::Load(text);
  for (const YAML::Node& e : doc["events"]) {
    Ev ev;
    ev.at = e["at"].as<std::string>();
    if (e["send"]) {
      ev.kind = "send";
      ev.body = e["send"].as<std::string>();
    } else if (e["http"]) {
      ev.kind = "http";
      ev.body = e["http"].as<std::string>();
    } else {
      ev.kind = "do";
      for (auto it = e.begin(); it != e.end(); ++it) {
        ev.body += it->first.as<std::string>() + "=" + it->second.as<std::string>() + ";";
      }
    }
    out.push_back(ev);
  }
  return out;
}

double seconds(const std::string& at) {
  return std::stod(at.substr(0, at.size() - 1));
}

const char kHeld[] = R"({"I_SETPOINT":0.004,"P1_SETPOINT":0.3,"PID_TRIM_LO1_SETPOINT":-20})";

TEST(CampaignSettings, HeldSettingsAreSentFirstAndNeverDrawn) {
  // Keys of the held settings' families, in every form a drawn line may take.
  const std::regex heldKey(
      R"re("(P1_SETPOINT|I_SETPOINT|I[1-4]_SETPOINT|PID_TRIM_LO|PID_TRIM_LO[1-4]_SETPOINT)")re");
  int otherGains = 0, erases = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const std::vector<Ev> ev = events(twin::safety::campaignScenario(seed, 0.5, kHeld));
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].at, "0.000s");
    EXPECT_EQ(json::parse(ev[0].body), json::parse(kHeld)) << "seed " << seed;
    for (size_t k = 1; k < ev.size(); ++k) {
      if (ev[k].kind == "do") continue;
      if (ev[k].body == json::parse(kHeld).dump()) continue;  // a resend after an erase
      EXPECT_FALSE(std::regex_search(ev[k].body, heldKey))
          << "seed " << seed << " at " << ev[k].at << ": " << ev[k].body;
      // Settings outside the held families are still drawn.
      if (ev[k].body.find("\"P2_SETPOINT\"") != std::string::npos ||
          ev[k].body.find("PID_TRIM_HI") != std::string::npos) {
        ++otherGains;
      }
      if (ev[k].body.find("CLEAR_MEMORY") != std::string::npos) {
        ++erases;
        const double t = seconds(ev[k].at);
        bool resent = false;
        for (const Ev& later : ev) {
          resent = resent || (later.body == json::parse(kHeld).dump() &&
                              std::fabs(seconds(later.at) - (t + 1.0)) < 1e-9);
        }
        EXPECT_TRUE(resent || t + 1.0 >= 1800) << "seed " << seed << ": no resend after the "
                                               << "erase at " << ev[k].at;
      }
    }
  }
  EXPECT_GT(otherGains, 0) << "the other settings' lines are still drawn";
  EXPECT_GT(erases, 0) << "the seeds drew no store erase to check the resend with";
}

TEST(CampaignSettings, FaultsAndModesAreTheSessionTheSeedDrawsWithoutThem) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    // Events that no held setting touches: faults and mode lines, in order with their times.
    auto untouched = [](const std::vector<Ev>& ev) {
      std::vector<std::string> out;
      for (const Ev& e : ev) {
        if (e.kind == "do" || e.body.find("_MODE") != std::string::npos ||
            e.body.find("\"id\"") != std::string::npos) {
          out.push_back(e.at + " " + e.kind + " " + e.body);
        }
      }
      return out;
    };
    const auto plain = untouched(events(twin::safety::campaignScenario(seed, 0.5)));
    const auto held = untouched(events(twin::safety::campaignScenario(seed, 0.5, kHeld)));
    EXPECT_EQ(plain, held) << "seed " << seed;
    EXPECT_GT(plain.size(), 20u);
  }
  EXPECT_EQ(twin::safety::campaignScenario(9, 0.2), twin::safety::campaignScenario(9, 0.2, ""));
}

TEST(CampaignSettings, OnlyAnObjectOfNumbersAndTextsIsHeld) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"P1_SETPOINT":0.2})", true},
      {R"({"SystemID":"line 3","PIDdt_SETPOINT":50})", true},
      {"", false},
      {"{}", false},
      {"[1,2]", false},
      {"{P1_SETPOINT:0.2}", false},
      {R"({"P1_SETPOINT":[0.2]})", false},
      {R"({"P1_SETPOINT":null})", false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(twin::safety::validCampaignSettings(c.text, &why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

}  // namespace

namespace {

// A quarter of the seeds draw a circuit the pressure cutoff holds, from a stream of their own:
// their events are those the seed draws on the default machine, and a campaign given a machine
// of its own draws none.
TEST(CampaignMachine, AQuarterOfTheSeedsDrawTheCutoffCircuitAndKeepTheirEvents) {
  int drawn = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const std::string with = twin::safety::campaignScenario(seed, 0.2);
    const std::string without = twin::safety::campaignScenario(seed, 0.2, "", false);
    EXPECT_EQ(without.find("\nmachine:"), std::string::npos) << seed;
    const YAML::Node doc = YAML::Load(with);
    if (doc["machine"]) {
      ++drawn;
      const YAML::Node f = doc["machine"]["station"]["fluid"];
      EXPECT_EQ(f["air_cushion_ml"].as<double>(), 0.0) << seed;
      EXPECT_GE(f["compliance_ml_per_pu"].as<double>(), 0.3) << seed;
      EXPECT_LE(f["compliance_ml_per_pu"].as<double>(), 1.0) << seed;
      EXPECT_GT(f["relief_pu"].as<double>(), 500.0) << seed;
    }
    const std::vector<Ev> a = events(with), b = events(without);
    ASSERT_EQ(a.size(), b.size()) << seed;
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].at + a[k].kind + a[k].body, b[k].at + b[k].kind + b[k].body) << seed;
    }
  }
  // 50 expected; a binomial spread of two deviations either way.
  EXPECT_GE(drawn, 38);
  EXPECT_LE(drawn, 62);
}

}  // namespace
