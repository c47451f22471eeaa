// The numbers of a text fixture, in file order, whatever separates them (spaces, tabs, lines).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace zelquin::testing {

inline std::vector<double> readNumbers(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

}  // namespace zelquin::testing
