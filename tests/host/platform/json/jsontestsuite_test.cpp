// Every JSONTestSuite parsing file through the JSON library stand-in, as the firmware parses a
// line (NUL-terminated text, nesting limit 10), against what the library itself does with it.
#include <ArduinoJson.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "protocol/dispatch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir =
    fs::path(QELO_SOURCE_DIR) / "tests/host/platform/json/jsontestsuite/test_parsing";

// Where the library departs from the prefix of the file's name. Refused `y_`: a number token
// longer than the library's 63 characters.
const std::set<std::string> kRefusedY = {"y_number_double_close_to_zero.json"};

// Refused `i_`: over-long number tokens, byte order marks and UTF-16 text, more than 10 levels.
const std::set<std::string> kRefusedI = {
    "i_number_huge_exp.json",
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_500_nested_arrays.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

// Accepted `n_`: reading stops after the first complete value (trailing content, NUL ends the
// input), single quotes and unquoted keys, and the library's looser number grammar.
const std::set<std::string> kAcceptedN = {
    "n_array_comma_after_close.json",
    "n_array_extra_close.json",
    "n_multidigit_number_then_00.json",
    "n_number_+1.json",
    "n_number_-01.json",
    "n_number_-2..json",
    "n_number_.2e-3.json",
    "n_number_0.3e+.json",
    "n_number_0.3e.json",
    "n_number_0.e1.json",
    "n_number_0_capital_E+.json",
    "n_number_0_capital_E.json",
    "n_number_0e+.json",
    "n_number_0e.json",
    "n_number_1.0e+.json",
    "n_number_1.0e-.json",
    "n_number_1.0e.json",
    "n_number_2.e+3.json",
    "n_number_2.e-3.json",
    "n_number_2.e3.json",
    "n_number_9.e+.json",
    "n_number_neg_int_starting_with_zero.json",
    "n_number_neg_real_without_int_part.json",
    "n_number_real_without_fractional_part.json",
    "n_number_starting_with_dot.json",
    "n_number_with_leading_zero.json",
    "n_object_key_with_single_quotes.json",
    "n_object_non_string_key.json",
    "n_object_non_string_key_but_huge_number_instead.json",
    "n_object_repeated_null_null.json",
    "n_object_single_quote.json",
    "n_object_trailing_comment.json",
    "n_object_trailing_comment_open.json",
    "n_object_trailing_comment_slash_open.json",
    "n_object_trailing_comment_slash_open_incomplete.json",
    "n_object_unquoted_key.json",
    "n_object_with_trailing_garbage.json",
    "n_string_single_quote.json",
    "n_string_unescaped_newline.json",
    "n_string_unescaped_tab.json",
    "n_string_with_trailing_garbage.json",
    "n_structure_array_trailing_garbage.json",
    "n_structure_array_with_extra_array_close.json",
    "n_structure_double_array.json",
    "n_structure_object_followed_by_closing_object.json",
    "n_structure_object_with_trailing_garbage.json",
    "n_structure_trailing_#.json",
};

bool expectedAccepted(const std::string& name) {
  switch (name[0]) {
    case 'y':
      return !kRefusedY.count(name);
    case 'i':
      return !kRefusedI.count(name);
    default:
      return kAcceptedN.count(name) > 0;
  }
}

std::vector<std::string> suiteFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kDir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& name) {
  std::ifstream in(kDir / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JsonTestSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonTestSuite, OutcomeMatchesTheLibrary) {
  const std::string& name = GetParam();
  const std::string text = readFile(name);
  JsonDocument doc;
  const DeserializationError err = deserializeJson(
      doc, text.c_str(), DeserializationOption::NestingLimit(QELO_JSON_NESTING_LIMIT));
  EXPECT_EQ(!err, expectedAccepted(name)) << name << ": " << err.c_str();
}

INSTANTIATE_TEST_SUITE_P(Files, JsonTestSuite, ::testing::ValuesIn(suiteFiles()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string id = i.param.substr(0, i.param.size() - 5);  // ".json"
                           for (char& c : id) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return id + "_" + std::to_string(i.index);
                         });

// The whole set is there, and every named exception names a file of it.
TEST(JsonTestSuiteFiles, AllPresentAndEveryExceptionIsAFile) {
  const std::vector<std::string> files = suiteFiles();
  ASSERT_EQ(files.size(), 318u);
  const std::set<std::string> all(files.begin(), files.end());
  for (const auto* list : {&kRefusedY, &kRefusedI, &kAcceptedN}) {
    for (const std::string& name : *list) EXPECT_TRUE(all.count(name)) << name;
  }
}

}  // namespace
