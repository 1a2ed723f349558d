// Objects large enough to spread over several storage chunks and to be found through the key
// index: order, look-ups, re-assignment, removal and copies, checked against a plain list.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Model = std::vector<std::pair<std::string, int>>;

// Keys alike in all but one byte, as a report's are, plus the awkward ones: empty, with NULs,
// longer than a proxy keeps inside itself.
std::vector<std::string> keyPool() {
  std::vector<std::string> keys = {"", std::string("a\0b", 3), std::string("\0", 1),
                                   std::string(60, 'k'), std::string(61, 'k')};
  const char* formats[] = {"Pressure%d_SETPOINT", "Pressure%d_STATE", "P%d", "Flow%d",
                           "FluidTemperature%d_SETPOINT_LONGER_THAN_FORTY_EIGHT_CHARACTERS"};
  for (const char* f : formats) {
    for (int i = 0; i < 60; ++i) {
      char key[96];
      snprintf(key, sizeof key, f, i);
      keys.push_back(key);
    }
  }
  return keys;
}

// The document's members, in order, with their values (-1 for a value that is not an int).
Model membersOf(const JsonDocument& doc) {
  Model out;
  for (JsonPairConst m : doc.as<JsonObjectConst>()) {
    out.emplace_back(std::string(m.key().c_str(), m.key().size()),
                     m.value().is<int>() ? m.value().as<int>() : -1);
  }
  return out;
}

void expectSame(const JsonDocument& doc, const Model& model, const std::vector<std::string>& pool,
                int step) {
  ASSERT_EQ(membersOf(doc), model) << "step " << step;
  for (const std::string& k : pool) {
    int expected = -2;
    for (const auto& m : model) {
      if (m.first == k) expected = m.second;
    }
    JsonVariantConst v = doc[k];
    if (expected == -2) {
      EXPECT_TRUE(v.isUnbound()) << "step " << step << " key " << k;
    } else {
      EXPECT_EQ(v.as<int>(), expected) << "step " << step << " key " << k;
    }
  }
}

TEST(LargeObject, RandomWritesAndRemovalsMatchAPlainList) {
  const std::vector<std::string> pool = keyPool();
  std::mt19937 rng(20261215);
  JsonDocument doc;
  doc.to<JsonObject>();
  Model model;
  for (int step = 0; step < 4000; ++step) {
    const std::string& key = pool[rng() % pool.size()];
    auto it = model.begin();
    while (it != model.end() && it->first != key) ++it;
    if (rng() % 4 == 0) {  // removal, often of a member in the middle
      doc.remove(key);
      if (it != model.end()) model.erase(it);
    } else {  // a write: a new key goes last, a known one keeps its place
      const int value = static_cast<int>(rng() % 1000);
      ASSERT_TRUE(doc[key].set(value));
      if (it != model.end()) {
        it->second = value;
      } else {
        model.emplace_back(key, value);
      }
    }
    if (step % 500 == 0) expectSame(doc, model, pool, step);
  }
  expectSame(doc, model, pool, -1);
  EXPECT_GT(model.size(), 100u);

  // A copy finds every key as well, and stays apart from the original.
  JsonDocument copy = doc;
  expectSame(copy, model, pool, -2);
  copy[pool[7]] = 12345;
  expectSame(doc, model, pool, -3);

  doc.clear();
  EXPECT_TRUE(doc.isNull());
  doc[pool[9]] = 1;
  expectSame(doc, Model{{pool[9], 1}}, pool, -4);
}

TEST(LargeObject, GrowingReportKeepsOrderAndReassignedPlaces) {
  JsonDocument doc;
  std::string expected = "{";
  for (int i = 0; i < 300; ++i) {
    const std::string key = "Station" + std::to_string(i % 4 + 1) + "_KEY" + std::to_string(i);
    doc[key] = i;
    expected += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i * 2);
  }
  expected += "}";
  for (int i = 299; i >= 0; --i) {
    doc["Station" + std::to_string(i % 4 + 1) + "_KEY" + std::to_string(i)] = i * 2;
  }
  std::string out;
  serializeJson(doc, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(doc.size(), 300u);
}

TEST(LargeObject, ParsedRepeatedKeysKeepTheirFirstPlace) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"again\",\"k99\":null,\"new\":true}";
  JsonDocument doc;
  ASSERT_STREQ(deserializeJson(doc, text).c_str(), "Ok");
  ASSERT_EQ(doc.size(), 101u);
  std::string out;
  serializeJson(doc, out);
  EXPECT_NE(out.find("\"k2\":2,\"k3\":\"again\",\"k4\":4"), std::string::npos) << out;
  EXPECT_NE(out.find("\"k98\":98,\"k99\":null,\"new\":true}"), std::string::npos) << out;
  EXPECT_EQ(doc["k50"].as<int>(), 50);
  EXPECT_TRUE(doc["k100"].isUnbound());
}

}  // namespace
