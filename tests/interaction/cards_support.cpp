#include "interaction/cards_support.hpp"

#include <cstdio>

namespace korv::testing {

namespace {
std::string field(int w, double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, w >= 20 ? 10 : 5, x);
  return buf;
}
}  // namespace

std::string i5(std::initializer_list<int> values) {
  std::string s;
  char buf[16];
  for (int v : values) {
    std::snprintf(buf, sizeof buf, "%5d", v);
    s += buf;
  }
  return s + "\n";
}

std::string f10(std::initializer_list<double> values) {
  std::string s;
  for (double v : values) s += field(10, v);
  return s + "\n";
}

std::string f20(std::initializer_list<double> values) {
  std::string s;
  for (double v : values) s += field(20, v);
  return s + "\n";
}

std::string fields(std::initializer_list<std::pair<int, double>> values) {
  std::string s;
  for (auto [w, v] : values) s += field(w, v);
  return s + "\n";
}

}  // namespace korv::testing
