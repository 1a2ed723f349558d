// Splits one line of the twin's trend record into its cells; a trailing comma is an empty cell.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace qtest {

inline std::vector<std::string> splitCsvLine(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream s(line);
  std::string cell;
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

}  // namespace qtest
