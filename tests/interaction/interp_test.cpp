// Interpolation of strength profiles onto the grid: cubic exactness, the
// density abscissa, and the continuous complex square root.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "interaction/cards_support.hpp"
#include "interaction/interp.hpp"
#include "interaction/section2_support.hpp"

namespace korv::testing {
namespace {

double cubic(double r) { return 2.0 + 0.5 * r - 0.3 * r * r + 0.05 * r * r * r; }
double cubic2(double r) { return -1.0 + 0.2 * r + 0.1 * r * r - 0.02 * r * r * r; }

std::string point_cards5(const std::vector<double>& x, double (*u)(double), double (*v)(double)) {
  std::string s;
  for (double xi : x) s += fields({{10, xi}, {20, u(xi)}, {20, v(xi)}});
  return s;
}

// Code 5 with the arithmetic mean stores half of both parts, so the columns
// show the interpolant itself.
TEST(Interpolation, FourPointsReproduceTheirCubicInsideAndOutside) {
  Section2 s;
  s.KV = 1;
  s.KTM = 2;
  s.INM = 100;
  s.H = 0.1f;  // grid to 10 fm: extrapolated below 1 fm and beyond 4 fm
  Section2Run run(s);
  run.run("\n" + f10({1}) + i5({5}) + i5({1, 1, 5, 1, 4, 0}) + f10({1}) + point_cards5({1, 2, 3, 4}, cubic, cubic2));
  double worst = 0;
  for (int p = 1; p <= 100; ++p) {
    const double r = static_cast<float>(p) * 0.1f;
    worst = std::max(worst, std::fabs(2.0 * run.rad(p, 1) - cubic(r)) / std::max(1.0, std::fabs(cubic(r))));
    worst = std::max(worst, std::fabs(2.0 * run.rad(p, 2) - cubic2(r)) / std::max(1.0, std::fabs(cubic2(r))));
  }
  // Single precision, with Lagrange weights of up to ~100 at 10 fm.
  EXPECT_LT(worst, 2e-5);
  EXPECT_EQ(run.it(1, 1, 1), 2);
  EXPECT_EQ(run.it(1, 2, 1), 3);
  EXPECT_EQ(run.it(1, 3, 1), 1);
}

TEST(Interpolation, LongTableWalksItsIntervalsAndHitsEveryNode) {
  // A cubic tabulated on 8 points is reproduced whatever window is used; a
  // non-polynomial profile is reproduced at the nodes only if the window in
  // use contains them.
  Section2 s;
  s.KV = 1;
  s.KTM = 2;
  s.INM = 80;
  s.H = 0.1f;
  Section2Run run(s);
  auto gauss = [](double r) { return std::exp(-0.3 * r * r); };
  std::string pts;
  for (int j = 1; j <= 8; ++j) pts += fields({{10, j}, {20, cubic(j)}, {20, gauss(j)}});
  run.run("\n" + f10({1}) + i5({5}) + i5({1, 1, 5, 1, 8, 0}) + f10({1}) + pts);
  for (int p = 1; p <= 80; ++p) {
    const double r = static_cast<float>(p) * 0.1f;
    EXPECT_NEAR(2.0 * run.rad(p, 1), cubic(r), 2e-5 * std::max(1.0, std::fabs(cubic(r)))) << r;
    if (p % 10 == 0) {
      EXPECT_NEAR(2.0 * run.rad(p, 2), gauss(r), 1e-6) << r;
    }
  }
  // Between nodes the centred window keeps the error of a smooth profile
  // small (a one-sided window would be an order of magnitude worse).
  EXPECT_NEAR(2.0 * run.rad(45, 2), gauss(4.5), 2e-3);
}

double profile(double rho) { return 1.0 + 20.0 * rho - 50.0 * rho * rho + 100.0 * rho * rho * rho; }

TEST(Interpolation, DensityDependentProfileFollowsTheWoodsSaxonDensity) {
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  s.INM = 120;
  s.H = 0.1f;
  Section2Run run(s);
  const double XV = 0.17, XR = 1.1, XM = 40, XA = 0.55;
  std::vector<std::pair<double, double>> table;
  for (double rho : {0.17, 0.14, 0.11, 0.08, 0.05, 0.02, 0.0}) table.emplace_back(rho, profile(rho));
  const std::string pts = points2(table);
  const std::string out =
      run.run("  T\n" + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 7, 0}) + f10({1, 0, XV, XR, XM, XA}) + pts);
  EXPECT_NE(out.find("     DEPENDENCE PARAMETRISED BY DENSITY   0.17000      RADIUS   3.76195     "
                     "SURFACE DIFFUSENESS   0.55000\n"
                     "     REDUCED RADIUS   1.10000     MASS  40.00000\n"),
            std::string::npos)
      << out;
  // Independent density in double precision, with R0 = XR * XM**(1/3).
  const double R0 = XR * std::cbrt(XM);
  double worst = 0;
  for (int p = 1; p <= 120; ++p) {
    const double r = p * 0.1;
    const double d = XV / (1.0 + std::exp((r - R0) / XA));
    const double stored = run.rad(p, 1);
    worst = std::max(worst, std::fabs(stored * stored - profile(d)) / profile(d));
  }
  EXPECT_LT(worst, 1e-5);
  // The point table sits in scratch: 3 words per point.
  EXPECT_EQ(run.avail, 21);
}

double crossing_re(double r) { return -1.0 - 0.1 * r; }
double crossing_im(double r) { return 0.5 - 0.2 * r; }

TEST(Interpolation, ComplexRootStaysContinuousThroughTheNegativeRealAxis) {
  Section2 s;
  s.KV = 1;
  s.KTM = 2;
  s.INM = 100;
  s.H = 0.05f;
  Section2Run run(s);
  run.run("\n" + f10({1}) + i5({5}) + i5({1, 1, 5, 0, 4, 0}) + f10({1}) +
          point_cards5({1, 2, 3, 4}, crossing_re, crossing_im));
  std::complex<double> previous;
  for (int p = 1; p <= 100; ++p) {
    const double r = p * 0.05;
    const std::complex<double> root(run.rad(p, 1), run.rad(p, 2));
    const std::complex<double> value(crossing_re(r), crossing_im(r));
    EXPECT_LT(std::abs(root * root - value), 1e-5) << r;
    if (p > 1) {
      EXPECT_LT(std::abs(root - previous), 0.03) << r;
    }
    // Before the crossing at 2.5 fm the root is the principal one, after it
    // the other branch.
    const std::complex<double> principal = std::sqrt(value);
    if (r < 2.45) {
      EXPECT_LT(std::abs(root - principal), 1e-5) << r;
    }
    if (r > 2.55) {
      EXPECT_LT(std::abs(root + principal), 1e-5) << r;
    }
    previous = root;
  }
}

TEST(Interpolation, ComplexRootOnTheAxisItselfKeepsTheSideItCameFrom) {
  // Sequences that touch the negative real axis exactly (V = +0 or -0) from
  // either side, and come back or go through.
  const std::vector<std::vector<std::pair<float, float>>> paths = {
      {{-1, 0.2f}, {-1, 0.0f}, {-1, -0.2f}},
      {{-1, 0.2f}, {-1, -0.0f}, {-1, -0.2f}},
      {{-1, -0.2f}, {-1, 0.0f}, {-1, 0.2f}},
      {{-1, -0.2f}, {-1, -0.0f}, {-1, -0.2f}},
      {{-1, 0.2f}, {-1, 0.0f}, {-1, 0.2f}, {-1, -0.2f}, {-1, 0.0f}, {-1, 0.2f}},
      // Imaginary parts so small that their product underflows to zero.
      {{-1, 1e-30f}, {-1, -1e-30f}, {-1, 1e-30f}},
  };
  for (const auto& path : paths) {
    ContinuousRoot root;
    std::complex<double> previous;
    for (std::size_t n = 0; n < path.size(); ++n) {
      const auto [U, V] = path[n];
      const auto z = root(U, V);
      const std::complex<double> c(z[0], z[1]);
      EXPECT_LT(std::abs(c * c - std::complex<double>(U, V)), 1e-6);
      if (n > 0) {
        EXPECT_LT(std::abs(c - previous), 0.25) << n;
      }
      previous = c;
    }
  }
}

TEST(Interpolation, WeightsSumToOneAndPickTheNodes) {
  const std::array<float, 4> x = {1.0f, 2.0f, 3.5f, 5.0f};
  for (float X : {0.0f, 1.0f, 2.7f, 5.0f, 8.0f}) {
    const auto w = cubic_weights(x, X);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
  }
  const auto w = cubic_weights(x, 3.5f);
  EXPECT_EQ(w[2], 1.0f);
  EXPECT_EQ(w[0], 0.0f);
}

}  // namespace
}  // namespace korv::testing
