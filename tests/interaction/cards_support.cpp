/*
 * Turns numbers into fixed-column card text, one newline per finished card, for use as input
 * decks. The real-number builders go through field, which fixes the number of decimals from the
 * width, and callers join the returned strings in reading order.
 */
#include "interaction/cards_support.hpp"

#include <cstdio>

namespace korv::testing {

namespace {
// The width is a minimum: 10000 in a width of 10 prints as 11 characters and shifts the fields
// after it, so values must fit their columns.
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

std::string points2(const std::vector<std::pair<double, double>>& points) {
  std::string s;
  std::size_t n = 0;
  for (auto [x, u] : points) {
    s += field(10, x) + field(20, u);
    if (++n % 2 == 0) s += "\n";
  }
  // Ends a card left half full by an odd number of points; an empty list yields no card at all.
  if (n % 2 != 0) s += "\n";
  return s;
}

std::string points5(const std::vector<std::array<double, 3>>& points) {
  std::string s;
  for (auto p : points) s += field(10, p[0]) + field(20, p[1]) + field(20, p[2]) + "\n";
  return s;
}

}  // namespace korv::testing
