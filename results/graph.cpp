/*
 * Builds each printed line as an array of characters, with one line per angle between two frame
 * lines. GRAF decides which plots are made; both map a value to a print position by a linear
 * formula with .5 added, so that the cast to int rounds to the nearest position. The logarithmic
 * plot carries its offset on from angle to angle, so where a point lands depends on the points
 * before it.
 */
#include "results/graph.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "cards/record.hpp"

namespace korv {

namespace {

constexpr int kWidth = 113;  // print positions of a plot line

// A plot line, positions 1..113.
struct Line {
  // Index 0 is unused, so that an index is a print position.
  std::array<char, kWidth + 1> c{};
  void fill(char ch) { c.fill(ch); }
  void put(int col, char ch) {
    if (col >= 1 && col <= kWidth) c[col] = ch;
  }
  // Unlike put, this checks no bounds: both ends must be print positions.
  void clear(int from, int to) {
    for (int k = from; k <= to; ++k) c[k] = ' ';
  }
};

void print_frame(const Line& line) {
  // The 7 blanks match the f7.2 angle of print_point, which keeps frames and points aligned.
  static const cards::Format f("(7x,113a1)");
  cards::detail::OutList items;
  for (int k = 1; k <= kWidth; ++k) items.add(std::string_view(&line.c[k], 1));
  cards::listing().write_list(f, items.values);
}

void print_point(float x, const Line& line) {
  static const cards::Format f("(f7.2,113a1)");
  cards::detail::OutList items;
  items.add(x);
  for (int k = 1; k <= kWidth; ++k) items.add(std::string_view(&line.c[k], 1));
  cards::listing().write_list(f, items.values);
}

void log_plot(const RealView& X, const RealView& Y, int N, int NC1) {
  static const cards::Format fpage("('1')");
  static const cards::Format fup("(40(' -*'))");
  static const cards::Format fdown("(40(' *-'))");
  const int IW = 100 / NC1;
  if (IW < 1) return;
  cards::listing().write(fpage);
  const float SC = static_cast<float>(IW) / std::log(10.0f);
  float OFF = 102.5f;
  // The shift is a whole number of decades, so the '1' labels stay on powers of ten. With NC1 = 5,
  // IW is 20 and SH is 60: y = 10 gives v = 122.5, which is moved to 62.5, and OFF stays at 42.5
  // for the following angles.
  const int SH = ((NC1 + 1) / 2) * IW;
  const float shift = static_cast<float>(SH);

  Line label;
  label.fill(' ');
  for (int col = 102 - NC1 * IW; col < kWidth; col += IW) label.put(col, '1');
  print_frame(label);
  Line axis;
  axis.fill('.');
  axis.put(2, '*');
  axis.put(52, '*');
  axis.put(102, '*');
  print_frame(axis);

  for (int i = 1; i <= N; ++i) {
    Line line = axis;
    line.clear(2, kWidth - 1);
    const float y = Y(i);
    // An infinite y would never leave the shifting loops below, since subtracting from infinity
    // changes nothing.
    if (y > 0.0f && std::isfinite(y)) {
      float v = std::log(y) * SC + OFF;
      while (v <= 2.0f) {
        v += shift;
        OFF += shift;
        cards::listing().write(fup);
      }
      while (v >= static_cast<float>(kWidth)) {
        v -= shift;
        OFF -= shift;
        cards::listing().write(fdown);
      }
      line.put(static_cast<int>(v), '+');
    }
    print_point(X(i), line);
  }
  print_frame(axis);
}

void linear_plot(const RealView& X, const RealView& Y, int N, int NC2, int MODE) {
  static const cards::Format fpage("('1')");
  static const cards::Format fel("(42x,'+ POLARISATION   * OBSERVABLE Q'//)");
  static const cards::Format finel(
      "(25x,'+ ASYMMETRY      * POLARISATION   . SPIN-FLIP      , OBSERVABLE Q'//)");
  static const cards::Format fscale(
      "(//7x,'-1',8x,'-.8',7x,'-.6',7x,'-.4',7x,'-.2',8x,'0',9x,'.2',8x,'.4',8x,'.6',8x,'.8',9x,'1')");
  static constexpr char kMark[5] = {' ', '+', '*', '.', ','};
  cards::listing().write(fpage);
  cards::listing().write(MODE == 1 ? fel : finel);
  cards::listing().write(fscale);
  Line axis;
  axis.fill(' ');
  for (int k = 1; k <= 103; ++k) axis.put(k, '.');
  for (int k = 2; k <= 102; k += 10) axis.put(k, '*');
  print_frame(axis);
  const int curves = MODE == 1 ? 2 : 4;
  for (int i = 1; i <= N; ++i) {
    Line line = axis;
    line.clear(2, 102);
    line.put(52, '1');
    for (int k = 1; k <= curves; ++k) {
      if ((NC2 & (1 << (k - 1))) == 0) continue;
      const float y = Y(k * N + i);
      // Values -1, 0 and 1 fall on positions 2, 52 and 102, under the scale heading.
      const float col = 50.0f * y + 52.5f;
      // Written as a negated range so that a NaN is skipped too, before the cast to int.
      if (!(col >= 1.0f && col < static_cast<float>(kWidth + 1))) continue;
      line.put(static_cast<int>(col), kMark[k]);
    }
    print_point(X(i), line);
  }
  print_frame(axis);
}

}  // namespace

void GRAF(const RealView& X, const RealView& Y, int N, int NC1, int NC2, int MODE) {
  if (NC1 >= 1) log_plot(X, Y, N, NC1);
  if (NC2 >= 1 && NC2 <= 15) linear_plot(X, Y, N, NC2, MODE);
}

}  // namespace korv
