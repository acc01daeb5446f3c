// Line-printer graphs: positions of the marks, scale shifts, and values that
// have no place on the scale.
#include "results/graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cards/record.hpp"

namespace korv {
namespace {

// Holds the input of GRAF in one block of 6N words: N angles first, then five columns of N values,
// curve after curve. Value k of a set call (from 0) for angle i lands at k*N + i of the second
// view, so with N = 9 the third curve of angle 2 is word 20.
struct Curves {
  int N;
  LocalWords words;
  explicit Curves(int n) : N(n), words(6 * n) {}
  RealView x() { return words.real().sub(1, N); }
  RealView y() { return words.real().sub(N + 1, 5 * N); }
  void set(int i, float angle, std::vector<float> values) {
    x().set(i, angle);
    for (std::size_t k = 0; k < values.size(); ++k) y().set(static_cast<int>(k) * N + i, values[k]);
  }
};

// The listing is captured only around the GRAF call, and the text is cut at its newlines, so a
// carriage-control character stays as the first character of its line.
std::vector<std::string> plot(Curves& c, int NC1, int NC2, int MODE) {
  std::string out;
  cards::listing().capture(&out);
  GRAF(c.x(), c.y(), c.N, NC1, NC2, MODE);
  cards::listing().capture(nullptr);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Character at plot position k (1..113) of a printed line.
char at(const std::string& line, int k) { return line.size() > static_cast<size_t>(6 + k) ? line[6 + k] : ' '; }

// Not even the page feed may appear, and negative options count as off just as 0 does.
TEST(Graph, NothingIsPrintedWithoutOptions) {
  Curves c(2);
  c.set(1, 10, {1, 0.5f, 0.5f});
  c.set(2, 20, {1, 0.5f, 0.5f});
  EXPECT_TRUE(plot(c, 0, 0, 1).empty());
  EXPECT_TRUE(plot(c, 200, 16, 2).empty()) << "100 div NC1 < 1 and NC2 > 15 draw nothing";
  EXPECT_TRUE(plot(c, -1, -3, 1).empty());
}

// With NC1 = 3 a decade takes 100 div 3 = 33 columns and the value 1 sits at column 102. A value v
// goes to the whole part of 33 log10(v) + 102.5: 0.01 gives 36.5, column 36, and 0.5 gives 92.6,
// column 92.
TEST(Graph, LogarithmicPlotOfThreeDecades) {
  Curves c(3);
  c.set(1, 10.0f, {1.0f});
  c.set(2, 20.0f, {0.01f});
  c.set(3, 30.0f, {0.5f});
  const auto l = plot(c, 3, 0, 1);
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "1");
  for (int k = 1; k <= 113; ++k) EXPECT_EQ(at(l[1], k), (k == 3 || k == 36 || k == 69 || k == 102) ? '1' : ' ') << k;
  for (int k = 1; k <= 113; ++k) EXPECT_EQ(at(l[2], k), (k == 2 || k == 52 || k == 102) ? '*' : '.') << k;
  EXPECT_EQ(l[3].substr(0, 7), "  10.00");
  EXPECT_EQ(at(l[3], 102), '+');  // the value 1
  EXPECT_EQ(at(l[4], 36), '+');   // 10^-2: two decades of 33 columns lower
  EXPECT_EQ(at(l[5], static_cast<int>(std::log(0.5f) * 33 / std::log(10.0f) + 102.5f)), '+');
  EXPECT_EQ(at(l[3], 1), '.');
  EXPECT_EQ(at(l[3], 113), '.');
  EXPECT_EQ(l[6], l[2]);
}

// Unshifted, 1e-5 would fall at -165 + 102.5 = -62.5, left of the line; two decades add 66 columns
// and bring it to column 3. The single shift line ahead of both rows shows that the second value
// does not shift the scale again.
TEST(Graph, ValueBelowTheLowestDecadeShiftsTheScaleOncePerTwoDecades) {
  Curves c(2);
  c.set(1, 10.0f, {1.0e-5f});   // two decades below 10^-3
  c.set(2, 20.0f, {1.0e-5f});   // the shift stays in force
  const auto l = plot(c, 3, 0, 1);
  ASSERT_EQ(l.size(), 7u);
  std::string shift_line;
  for (int i = 0; i < 40; ++i) shift_line += " -*";
  EXPECT_EQ(l[3], shift_line);
  const int col = static_cast<int>(std::log(1.0e-5f) * 33 / std::log(10.0f) + 102.5f + 66);
  EXPECT_EQ(at(l[4], col), '+');
  EXPECT_EQ(at(l[5], col), '+');
}

TEST(Graph, UnplottableValuesStayInsideTheLineAndEnd) {
  const float bad[] = {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1.0e38f, 1.0e-44f, 3.0f, -3.0f};
  Curves c(9);
  for (int i = 1; i <= 9; ++i) c.set(i, 10.0f * i, {bad[i - 1], bad[i - 1], bad[i - 1], bad[i - 1], bad[i - 1]});
  for (int nc1 : {1, 3, 100}) {
    // 120 is the seven characters of the angle field plus 113 plot positions.
    for (const auto& line : plot(c, nc1, 15, 2)) EXPECT_LE(line.size(), 120u);
  }
  const auto l = plot(c, 0, 15, 2);
  ASSERT_EQ(l.size(), 1u + 3u + 3u + 1u + 9u + 1u);
  for (int i = 0; i < 9; ++i) {
    // Only 0 and the denormal 1e-44 have a place on the linear scale: column
    // 52, where the last curve (',') overwrites the others.
    const bool on_scale = i == 0 || i == 6;
    const std::string& line = l[8 + i];
    for (int k = 2; k <= 113; ++k) {
      const char expected = k == 52 ? (on_scale ? ',' : '1') : (k == 103 ? '.' : ' ');
      EXPECT_EQ(at(line, k), expected) << "value " << bad[i] << " position " << k;
    }
  }
}

// The linear scale puts v at the whole part of 50v + 52.5, so -1 to 1 covers columns 2 to 102. The
// first value, 1, leaves no mark at 102 here.
TEST(Graph, LinearPlotOfTheElasticObservables) {
  Curves c(1);
  c.set(1, 45.0f, {1.0f, 0.5f, -1.0f});
  const auto l = plot(c, 0, 3, 1);
  ASSERT_EQ(l.size(), 1u + 3u + 3u + 1u + 1u + 1u);
  EXPECT_EQ(l[1], std::string(42, ' ') + "+ POLARISATION   * OBSERVABLE Q");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[6].substr(0, 12), "       -1   ");
  const std::string& axis = l[7];
  for (int k = 1; k <= 113; ++k) {
    // Marks stand every ten columns, which is 0.2 on the scale; column 103 is the right border.
    const char expected = k > 103 ? ' ' : ((k - 2) % 10 == 0 && k <= 102 ? '*' : '.');
    EXPECT_EQ(at(axis, k), expected) << k;
  }
  const std::string& line = l[8];
  EXPECT_EQ(at(line, 77), '+');  // 0.5 -> 50*0.5 + 52.5
  EXPECT_EQ(at(line, 2), '*');   // -1
  EXPECT_EQ(at(line, 52), '1');  // the zero line
  EXPECT_EQ(at(line, 103), '.');
  EXPECT_EQ(l[9], axis);
}

// NC2 = 12 shares no bit with the 3 that draws both elastic curves, so the row keeps only its zero
// line and right border, although 0.5 and -1 would fit at columns 77 and 2.
TEST(Graph, ElasticPlotWithOnlyInelasticCurvesShowsTheFrame) {
  Curves c(1);
  c.set(1, 45.0f, {1.0f, 0.5f, -1.0f, 0.2f, 0.3f});
  const auto l = plot(c, 0, 12, 1);
  ASSERT_FALSE(l.empty());
  const std::string& line = l[8];
  for (int k = 2; k <= 113; ++k) EXPECT_EQ(at(line, k), k == 52 ? '1' : (k == 103 ? '.' : ' ')) << k;
}

}  // namespace
}  // namespace korv
