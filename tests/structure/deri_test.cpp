#include "structure/deri.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cards/record.hpp"
#include "run/workarray.hpp"

namespace korv {
namespace {

// Both routines must reproduce the derivatives of every polynomial of degree
// 1..6 vanishing at the origin, at every point, interior and both ends. The
// function (k/N)^p keeps the values of order 1, so a tolerance of a few
// single-precision roundings of the largest terms separates rounding from a
// wrong coefficient (which shows as an error of order 1/60 or 1/180).
TEST(Deri, ExactForPolynomialsUpToDegreeSixAtEveryPoint) {
  for (int N : {7, 8, 9, 13, 40}) {
    for (int p = 1; p <= 6; ++p) {
      LocalWords w(3 * N);
      RealView F = w.real().sub(1, N), D = w.real().sub(N + 1, N), D2 = w.real().sub(2 * N + 1, N);
      const double s = 1.0 / N;
      for (int k = 1; k <= N; ++k) F.set(k, static_cast<float>(std::pow(k * s, p)));
      DERI(F, D, N);
      DER2(F, D2, N);
      for (int k = 1; k <= N; ++k) {
        const double x = k * s;
        const double d1 = p * s * std::pow(x, p - 1);
        const double d2 = p * (p - 1) * s * s * (p >= 2 ? std::pow(x, p - 2) : 0.0);
        EXPECT_NEAR(D(k), d1, 1e-5) << "N=" << N << " p=" << p << " k=" << k;
        EXPECT_NEAR(D2(k), d2, 1e-5) << "N=" << N << " p=" << p << " k=" << k;
        EXPECT_EQ(F(k), static_cast<float>(std::pow(x, p)));  // input left unchanged
      }
    }
  }
}

// The two cases the routines are quoted for, on the shortest grid: a straight
// line gives slope 1 and curvature 0; k^6 is differentiated exactly (up to the
// rounding of terms of order 10^8 in single precision).
TEST(Deri, StraightLineAndSixthPowerOnSevenPoints) {
  constexpr int N = 7;
  LocalWords w(3 * N);
  RealView F = w.real().sub(1, N), D = w.real().sub(N + 1, N), D2 = w.real().sub(2 * N + 1, N);
  for (int k = 1; k <= N; ++k) F.set(k, static_cast<float>(k));
  DERI(F, D, N);
  DER2(F, D2, N);
  for (int k = 1; k <= N; ++k) {
    EXPECT_NEAR(D(k), 1.0, 1e-6) << k;
    EXPECT_NEAR(D2(k), 0.0, 1e-5) << k;
  }
  for (int k = 1; k <= N; ++k) F.set(k, static_cast<float>(std::pow(k, 6)));
  DERI(F, D, N);
  DER2(F, D2, N);
  const double scale = std::pow(N, 6);
  for (int k = 1; k <= N; ++k) {
    EXPECT_NEAR(D(k), 6.0 * std::pow(k, 5), 1e-6 * scale) << k;
    EXPECT_NEAR(D2(k), 30.0 * std::pow(k, 4), 1e-6 * scale) << k;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fewer than seven points: the message with the count, then a normal stop.
TEST(DeriDeathTest, SixPointsStopWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool second : {false, true}) {
    const std::string path = testing::TempDir() + (second ? "der2_stop_" : "deri_stop_") + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".lst";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          std::FILE* out = std::fopen(path.c_str(), "w");
          cards::listing().use_file(out);
          LocalWords w(12);
          if (second) {
            DER2(w.real().sub(1, 6), w.real().sub(7, 6), 6);
          } else {
            DERI(w.real().sub(1, 6), w.real().sub(7, 6), 6);
          }
        },
        testing::ExitedWithCode(1), "");
    const std::string name = second ? "DER2" : "DERI";
    EXPECT_EQ(read_file(path), "         6 INSUFFICIENT POINTS FOR DERIVATIVE IN " + name +
                                   "\n\n           ...  STOP  ...\n");
  }
}

}  // namespace
}  // namespace korv
