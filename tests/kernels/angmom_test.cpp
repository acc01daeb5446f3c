// Coupling coefficients against exact values (sympy, exact rational arithmetic;
// fixtures made by tests/tools/angmom_reference.py), against a direct factorial
// evaluation of the Racah formula for every small argument set, and against
// the orthogonality of 6-j symbols for large angular momenta.
#include "kernels/angmom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/record.hpp"

namespace korv {
namespace {

// FACLOG(k) = ln((k-1)!) as the deck reader fills it: a running sum.
struct FactorialTable {
  explicit FactorialTable(int nfac) : NFAC(nfac), words(2 * nfac) {
    FACLOG = words.dbl();
    FACLOG.set(1, 0.0);
    for (int k = 2; k <= NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(static_cast<double>(k - 1)));
  }
  int NFAC;
  LocalWords words;
  DoubleView FACLOG;
};

// Listing lines printed while the object lives.
struct CapturedListing {
  CapturedListing() { cards::listing().capture(&text); }
  ~CapturedListing() { cards::listing().capture(nullptr); }
  std::string text;
};

std::vector<std::vector<double>> read_fixture(const std::string& name) {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/tests/fixtures/angmom/" + name);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

bool triangle(int a, int b, int c) { return std::abs(a - b) <= c && c <= a + b && (a + b + c) % 2 == 0; }

// Racah formula with factorials formed directly in long double (doubled arguments).
long double six_j_direct(int j1, int j2, int j3, int j4, int j5, int j6) {
  auto fact = [](int n) {
    long double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
  };
  auto delta = [&](int a, int b, int c) {
    return fact((a + b - c) / 2) * fact((a - b + c) / 2) * fact((-a + b + c) / 2) / fact((a + b + c) / 2 + 1);
  };
  if (!triangle(j1, j2, j3) || !triangle(j1, j5, j6) || !triangle(j4, j2, j6) || !triangle(j4, j5, j3)) return 0;
  const int a[4] = {(j1 + j2 + j3) / 2, (j1 + j5 + j6) / 2, (j4 + j2 + j6) / 2, (j4 + j5 + j3) / 2};
  const int b[3] = {(j1 + j2 + j4 + j5) / 2, (j2 + j3 + j5 + j6) / 2, (j1 + j3 + j4 + j6) / 2};
  long double sum = 0;
  for (int t = *std::max_element(a, a + 4); t <= *std::min_element(b, b + 3); ++t) {
    long double den = 1;
    for (int x : a) den *= fact(t - x);
    for (int x : b) den *= fact(x - t);
    sum += (t % 2 == 0 ? 1 : -1) * fact(t + 1) / den;
  }
  return sum * std::sqrt(delta(j1, j2, j3) * delta(j1, j5, j6) * delta(j4, j2, j6) * delta(j4, j5, j3));
}

TEST(Dj6j, SpecialValues) {
  FactorialTable f(60);
  struct Case { int j[6]; double value; };
  const Case cases[] = {
      {{1, 1, 2, 1, 1, 0}, 0.5},          // zero in the last place
      {{2, 2, 2, 2, 2, 2}, 1.0 / 6.0},    // {1 1 1; 1 1 1}
      {{4, 4, 4, 4, 4, 4}, -3.0 / 70.0},  // {2 2 2; 2 2 2}
      {{0, 0, 0, 0, 0, 0}, 1.0},
  };
  for (const Case& c : cases) {
    CapturedListing out;
    const float v = DJ6J(c.j[0], c.j[1], c.j[2], c.j[3], c.j[4], c.j[5], f.FACLOG, f.NFAC);
    EXPECT_NEAR(v, c.value, 2e-7) << c.j[0] << c.j[1] << c.j[2] << c.j[3] << c.j[4] << c.j[5];
    EXPECT_EQ(out.text, "");
  }
}

TEST(Dj6j, MatchesExactValuesUpToDoubledForty) {
  FactorialTable f(2 * 40 + 10);
  const auto rows = read_fixture("six_j.txt");
  ASSERT_GT(rows.size(), 5000u);
  double worst = 0;
  CapturedListing out;
  for (const auto& r : rows) {
    const int j[6] = {int(r[0]), int(r[1]), int(r[2]), int(r[3]), int(r[4]), int(r[5])};
    const double exact = r[6];
    const float v = DJ6J(j[0], j[1], j[2], j[3], j[4], j[5], f.FACLOG, f.NFAC);
    // Single precision of the result, plus what the alternating sum loses in
    // double precision relative to its largest term.
    const double err = std::fabs(v - exact) / std::max(std::fabs(exact), 1e-6);
    worst = std::max(worst, err);
    EXPECT_LE(err, 3e-7) << j[0] << ' ' << j[1] << ' ' << j[2] << ' ' << j[3] << ' ' << j[4] << ' ' << j[5]
                           << " got " << v << " exact " << exact;
  }
  EXPECT_EQ(out.text, "");
  std::ostringstream worst_text;
  worst_text << worst;
  RecordProperty("worst_relative_error", worst_text.str());
}

// Every argument set up to doubled 8: value, zero and message agree with the
// selection rules and the direct evaluation.
TEST(Dj6j, EverySmallArgumentSetFollowsTheSelectionRules) {
  FactorialTable f(40);
  constexpr int kMax = 8;
  CapturedListing out;
  int j[6];
  for (j[0] = 0; j[0] <= kMax; ++j[0])
    for (j[1] = 0; j[1] <= kMax; ++j[1])
      for (j[2] = 0; j[2] <= kMax; ++j[2])
        for (j[3] = 0; j[3] <= kMax; ++j[3])
          for (j[4] = 0; j[4] <= kMax; ++j[4])
            for (j[5] = 0; j[5] <= kMax; ++j[5]) {
              out.text.clear();
              const float v = DJ6J(j[0], j[1], j[2], j[3], j[4], j[5], f.FACLOG, f.NFAC);
              const double exact = static_cast<double>(six_j_direct(j[0], j[1], j[2], j[3], j[4], j[5]));
              ASSERT_NEAR(v, exact, 2e-7 * std::max(1.0, std::fabs(exact)))
                  << j[0] << ' ' << j[1] << ' ' << j[2] << ' ' << j[3] << ' ' << j[4] << ' ' << j[5];
              // A message only for a parity violation (all arguments are
              // non-negative and the table is long enough).
              if (!out.text.empty()) {
                ASSERT_EQ(v, 0.0f);
                ASSERT_EQ(out.text,
                          " VIOLATION OF THE INTEGER/HALF-INTEGER RULE BETWEEN QUANTUM NUMBERS IN DJ6J\n");
              }
            }
}

// sum_j3 (2 j3 + 1)(2 j6 + 1) {j1 j2 j3; j4 j5 j6}{j1 j2 j3; j4 j5 j6'} = delta(j6, j6')
TEST(Dj6j, OrthogonalityHoldsForLargeAngularMomenta) {
  FactorialTable f(2 * 60 + 10);
  struct Case { int j1, j2, j4, j5; };
  const Case cases[] = {{31, 40, 27, 36}, {50, 49, 45, 44}, {60, 60, 60, 60}, {7, 58, 53, 12}};
  CapturedListing out;
  for (const Case& c : cases) {
    const int lo6 = std::max(std::abs(c.j1 - c.j5), std::abs(c.j4 - c.j2));
    const int hi6 = std::min(c.j1 + c.j5, c.j4 + c.j2);
    for (int j6 = lo6; j6 <= hi6; j6 += 2) {
      for (int j6p = j6; j6p <= std::min(j6 + 4, hi6); j6p += 2) {
        double sum = 0;
        for (int j3 = (c.j1 + c.j2) % 2; j3 <= 2 * 60; j3 += 2) {
          const double a = DJ6J(c.j1, c.j2, j3, c.j4, c.j5, j6, f.FACLOG, f.NFAC);
          const double b = DJ6J(c.j1, c.j2, j3, c.j4, c.j5, j6p, f.FACLOG, f.NFAC);
          sum += (j3 + 1) * (j6 + 1) * a * b;
        }
        EXPECT_NEAR(sum, j6 == j6p ? 1.0 : 0.0, 1e-5) << c.j1 << ' ' << c.j2 << ' ' << c.j4 << ' ' << c.j5;
      }
    }
  }
  EXPECT_EQ(out.text, "");
}

TEST(Dj6j, MessagesAndSilentZeros) {
  const std::string negative = " ANGULAR MOMENTUM NEGATIVE IN  DJ6J\n";
  const std::string violation = " VIOLATION OF THE INTEGER/HALF-INTEGER RULE BETWEEN QUANTUM NUMBERS IN DJ6J\n";
  const std::string factorial = " FACTORIAL TOO LARGE FOR DJ6J\n";
  struct Case { int j[6]; int nfac; std::string message; };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1}, 30, violation},   // three spin-1/2 in one triad
      {{2, 2, -2, 2, 2, 2}, 30, negative},
      {{2, 2, 2, 2, 2, 2}, 4, factorial},    // needs FACLOG(5)
      {{2, 2, 2, 2, 2, 2}, 5, ""},           // ... and that suffices (1/6 below)
      {{2, 2, 6, 2, 1, 2}, 30, ""},          // broken first triad before the odd second one
      {{2, 2, 2, 2, 2, 8}, 30, ""},          // broken triangle
      {{0, 1, 1, 2, 2, 2}, 30, violation},   // zero case, x+y+z odd
      {{0, 2, 2, -2, 2, 2}, 30, negative},   // zero case, negative after the zero
      {{0, 2, 2, 2, 2, 2}, 1, factorial},    // zero case, NFAC < max(x, y)
      {{0, 2, 4, 2, 2, 2}, 30, ""},          // zero case, j2 != j3
      {{2, 0, 2, 2, 6, 2}, 30, ""},          // zero case, triangle of (x, y, z) broken
  };
  for (const Case& c : cases) {
    FactorialTable f(c.nfac);
    CapturedListing out;
    const float v = DJ6J(c.j[0], c.j[1], c.j[2], c.j[3], c.j[4], c.j[5], f.FACLOG, f.NFAC);
    EXPECT_EQ(out.text, c.message) << c.j[0] << c.j[1] << c.j[2] << c.j[3] << c.j[4] << c.j[5];
    if (c.message.empty() && c.nfac == 5) {
      EXPECT_NEAR(v, 1.0 / 6.0, 1e-7);
    } else {
      EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST(Dj3j, SpecialValues) {
  FactorialTable f(30);
  struct Case { int p, q, r; double value; };
  const Case cases[] = {
      {0, 0, 0, -1.0},
      {2, 1, 1, -std::sqrt(2.0 / 3.0)},
      {0, 1, 1, -std::sqrt(2.0)},
      {4, 3, 1, -2.0 / std::sqrt(5.0)},
      {2, 2, 2, 0.0},   // a+b+c odd
      {-2, 1, 1, 0.0},  // negative
      {2, 1, 2, 0.0},   // odd sum
      {8, 1, 1, 0.0},   // broken triangle
  };
  CapturedListing out;
  for (const Case& c : cases) EXPECT_NEAR(DJ3J(c.p, c.q, c.r, f.FACLOG, f.NFAC), c.value, 2e-7) << c.p << c.q << c.r;
  EXPECT_EQ(out.text, "");
}

TEST(Dj3j, MatchesExactValuesUpToDoubledForty) {
  FactorialTable f(2 * 40 + 10);
  const auto rows = read_fixture("three_j.txt");
  ASSERT_GT(rows.size(), 9000u);
  std::vector<char> listed(41 * 41 * 41, 0);
  for (const auto& r : rows) {
    const int p = int(r[0]), q = int(r[1]), s = int(r[2]);
    listed[(p * 41 + q) * 41 + s] = 1;
    const float v = DJ3J(p, q, s, f.FACLOG, f.NFAC);
    EXPECT_NEAR(v, r[3], 3e-7 * std::max(1.0, std::fabs(r[3]))) << p << ' ' << q << ' ' << s;
  }
  // In the two ways the coefficient is used (all arguments even; P even with
  // Q, R odd), everything outside the triangle-allowed sets of the fixture is zero.
  for (int p = 0; p <= 40; p += 2) {
    for (int q = 0; q <= 40; ++q) {
      for (int s = q % 2; s <= 40; s += 2) {
        if (listed[(p * 41 + q) * 41 + s]) continue;
        EXPECT_EQ(DJ3J(p, q, s, f.FACLOG, f.NFAC), 0.0f) << p << ' ' << q << ' ' << s;
      }
    }
  }
}

TEST(Dj3j, ShortTableGivesZero) {
  // (2 2 2; 0 0 0)-type coefficient needs n = S/2 + 1 < NFAC.
  FactorialTable f(4);
  EXPECT_NE(DJ3J(2, 2, 0, f.FACLOG, f.NFAC), 0.0f);  // n = 3
  EXPECT_EQ(DJ3J(2, 2, 4, f.FACLOG, f.NFAC), 0.0f);  // n = 5 >= NFAC
}

TEST(Spad, ElevenProductsInOrder) {
  KernelScalars k;
  k.A = 3.0f;
  k.D = -2.0f;
  SPAD(k);
  const float expected[12] = {0, 3, 9, -6, -2, -16, 4, 27, 12, 32, 96, -48};
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(k.SPAD[i], expected[i]) << i;
}

}  // namespace
}  // namespace korv
