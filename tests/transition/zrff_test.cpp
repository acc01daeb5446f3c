// The zero-range kernel: the pure central limit against the density over r^2,
// the radial function of every term group against derivatives of the analytic
// bound-state functions, the density dependence against the constant-strength
// kernel (geometric mean = factor before and after; arithmetic mean = the sum
// of both), the isospin selection and the coefficient tables' structure.
#include "transition/zrff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "kernels/angmom.hpp"

namespace korv {
namespace {

constexpr int kNBPROT = 4;  // orbits 1..4 of the projectile's kind
// The orbit index passed to run selects the isospin treatment by its side of kNBPROT: 2 lies
// within 1..4 and counts as the projectile's kind, 7 lies beyond 4 and counts as the other kind.
constexpr int kSameKind = 2, kOtherKind = 7;

// Oscillator-like bound states u(r) = r^(l+1) exp(-r^2 / (2 beta^2)).
double u_analytic(int l, double r) { return std::pow(r, l + 1) * std::exp(-r * r / (2 * 1.7 * 1.7)); }
// With l = 1 and 2 the product u_a u_b starts as r^5 at the origin, so even the strongest division
// used below, by r^4, leaves a function that goes to zero there.
constexpr int kLa = 1, kLb = 2;

// First and second derivatives by Richardson-extrapolated central differences in double.
double d1(const std::function<double(double)>& f, double r) {
  // The error of a central difference starts with a term in h^2, four times larger at 2h than at
  // h; (4 c(h) - c(2h)) / 3 cancels it and leaves an error of order h^4.
  auto c = [&](double h) { return (f(r + h) - f(r - h)) / (2 * h); };
  return (4 * c(1e-3) - c(2e-3)) / 3;
}
double d2(const std::function<double(double)>& f, double r) {
  auto c = [&](double h) { return (f(r + h) - 2 * f(r) + f(r - h)) / (h * h); };
  // The h^2 error cancels as in d1. Much smaller steps would not help, because the rounding of the
  // numerator is divided by h^2: about 1e-16 / 1e-6 = 1e-10 for h = 1e-3.
  return (4 * c(1e-3) - c(2e-3)) / 3;
}

// Holds everything for one kernel call: the work arrays, the grid, two bound states, the order J
// and the pair A, D. A test adds interaction components, calls run, and reads the form factors
// back through ff_re and ff_im. Each setup in these tests is run once, so no test has to clear the
// form factors between calls.
struct ZeroRangeSetup {
  // IFF is 68 columns of INM words: r, r^2, 40 columns for the real and imaginary parts of 20 form
  // factors, and 26 density columns. The offsets in den, ff_re, ff_im and run repeat this layout,
  // so a change here must be made there too.
  explicit ZeroRangeSetup(int inm = 100, float h = 0.1f)
      : INM(inm), H(h), array(8), job(array), it(42), rt(29), rad(4 * inm), iff(68 * inm), ua(inm), ub(inm) {
    job.deck.H = H;
    job.deck.INM = INM;
    job.deck.NBPROT = kNBPROT;
    // Enough for components with code 1, whose strength is constant. The tests with a density
    // factor raise NRD to 2 and fill RAD themselves.
    job.inter.NRD = 1;
    IT = it.ints();
    RT = rt.real();
    RAD = rad.real();
    IFF = iff.real();
    UA = ua.real();
    UB = ub.real();
    for (int i = 1; i <= INM; ++i) {
      // The first point is r = H, not the origin, so the divisions by powers of r stay finite.
      const double r = i * static_cast<double>(H);
      IFF.set(i, static_cast<float>(r));
      IFF.set(INM + i, static_cast<float>(r * r));
      UA.set(i, static_cast<float>(u_analytic(kLa, r)));
      UB.set(i, static_cast<float>(u_analytic(kLb, r)));
    }
    fill_density();
    // Sentinels in the caller's density pieces 2, 3 and beyond the working columns.
    for (int c : {3, 4, 5, 6, 17, 18, 26}) {
      // 12345 is exact in single precision, so expect_sentinels_intact can test for equality and
      // notices any changed value.
      for (int i = 1; i <= INM; ++i) IFF.set(den(c, i), 12345.0f);
    }
    set_order(2, true);
    set_pair(5.0f, -1.0f);
  }
  // Real part u_a u_b in density column 1, zero imaginary part in column 2. run does not refresh
  // these columns, so a test that alters UA or UB afterwards must call this again.
  void fill_density() {
    for (int i = 1; i <= INM; ++i) {
      IFF.set(den(1, i), UA(i) * UB(i));
      IFF.set(den(2, i), 0.0f);
    }
  }
  // Columns and points both count from 1. For INM = 100, den(1, 1) is 4201 and den(26, 100) is
  // 6800, the last word of IFF.
  int den(int c, int i) const { return 42 * INM + INM * (c - 1) + i; }
  void set_order(int J, bool natural) {
    job.ker.JTR = J;
    job.ker.XJ = static_cast<float>(J);
    job.ker.XJJ1 = static_cast<float>(J * (J + 1));
    // J = 0 gets a zero inverse instead of a division by zero, which removes the terms that carry
    // 1/(J(J+1)); J = 2 gives 1/6.
    job.ker.XJJINV = J == 0 ? 0.0f : 1.0f / job.ker.XJJ1;
    job.opt.LO[31] = natural ? 1 : 0;
  }
  void set_pair(float A, float D) {
    job.ker.A = A;
    job.ker.D = D;
    SPAD(job.ker);
  }
  // Type t has its codes for the real and imaginary parts in IT(t) and IT(t+14) and its averaging
  // choice in IT(t+28). The strengths sit one word further along: for t = 1 the codes are in
  // IT(1), IT(15), IT(29) and the strengths in RT(2), RT(16).
  void component(int t, int k_re, int k_im, int averaging, float re, float im) {
    IT.set(t, k_re);
    IT.set(t + 14, k_im);
    IT.set(t + 28, averaging);
    RT.set(t + 1, re);
    RT.set(t + 15, im);
  }
  void run(int b, float Z) {
    // The form factors and the density are views into IFF itself, not copies. For INM = 100 they
    // cover words 201 to 4200 and 4201 to 6800, so they touch but do not overlap.
    ZRFF(job, IT, RT, RAD, IFF, IFF.sub(2 * INM + 1, 40 * INM), IFF.sub(42 * INM + 1, 26 * INM), UA, UB, INM, b, Z);
  }
  // Form factor n takes two neighbouring columns, the real part in 2n-1 and the imaginary part in
  // 2n, counted after the r and r^2 columns.
  double ff_re(int n, int i) const { return IFF(2 * INM + INM * (2 * n - 2) + i); }
  double ff_im(int n, int i) const { return IFF(2 * INM + INM * (2 * n - 1) + i); }
  double r(int i) const { return i * static_cast<double>(H); }
  // Builds the coefficient tables for the current order, pair and codes, then combines them with
  // the amplitudes G. The step H goes in because the slots expect derivatives per grid step. Call
  // it after set_order and component, whose settings it reads.
  ZeroRangeSlots slots(const std::array<ZeroRangeComplex, 10>& G) const {
    ZeroRangeCoefficients zco;
    ZRCO(job, IT, zco);
    return zero_range_slots(zco, G, H);
  }
  void expect_sentinels_intact() const {
    for (int c : {3, 4, 5, 6, 17, 18, 26}) {
      for (int i = 1; i <= INM; ++i) ASSERT_EQ(IFF(den(c, i)), 12345.0f) << c << ' ' << i;
    }
  }

  int INM;
  float H;
  // Members are initialised in the order of declaration, and job is built from array, so array has
  // to stay in front of it.
  WorkArray array;
  Job job;
  LocalWords it, rt, rad, iff, ua, ub;
  IntView IT;
  RealView RT, RAD, IFF, UA, UB;
};

// Largest |a - b| over all form factors and points, relative to the largest |b|.
double max_difference(const std::function<double(int, int, bool)>& a, const std::function<double(int, int, bool)>& b,
                      int INM) {
  double diff = 0, scale = 0;
  for (int n = 1; n <= 20; ++n) {
    for (int i = 1; i <= INM; ++i) {
      for (bool im : {false, true}) {
        diff = std::max(diff, std::fabs(a(n, i, im) - b(n, i, im)));
        scale = std::max(scale, std::fabs(b(n, i, im)));
      }
    }
  }
  // One scale serves all form factors, so a small one is judged against the largest. If the
  // reference is zero throughout, the absolute difference is returned, which avoids 0/0 and still
  // fails on a nonzero result.
  return scale == 0 ? diff : diff / scale;
}

TEST(Zrff, PureCentralGivesDensityOverRSquaredWithSpinWeights) {
  struct Case { bool natural; int J; int b; };
  const Case cases[] = {{true, 2, kOtherKind}, {true, 2, kSameKind}, {false, 3, kOtherKind},
                        {false, 1, kSameKind}, {true, 0, kOtherKind}};
  const float Z = 0.7f;
  const float v1re = -30.0f, v1im = 4.0f, v2re = 55.0f, v2im = -6.0f;
  for (const Case& c : cases) {
    ZeroRangeSetup s;
    s.set_order(c.J, c.natural);
    s.component(1, 1, 1, 0, v1re, v1im);
    s.component(2, 1, 1, 0, v2re, v2im);
    s.run(c.b, Z);
    const bool other = c.b > kNBPROT;
    // An orbit of the other kind receives half the amplitude: Z = 0.7 gives w = 0.35 there and 0.7
    // for the projectile's kind.
    const double w = other ? Z / 2.0 : Z;
    const double c1 = c.natural ? 0.25 : -0.25, c2 = c.natural ? 0.75 : 0.25;
    const double g2 = other ? 1.0 : 0.0;  // type 2 acts only on orbits of the other kind
    const double P = c.J == 0 ? 0.0 : 1.0 / (c.J * (c.J + 1));
    const double s0 = c.natural ? 0.25 : -0.25;
    const double A = 5.0;
    for (int i = 1; i <= s.INM; ++i) {
      const double rho_r2 = static_cast<double>(s.UA(i)) * s.UB(i) / (s.r(i) * s.r(i));
      // For natural parity, J = 2 and the other kind the real factor is 0.35 (0.25 (-30) + 0.75
      // (55)) = 11.8125, to be multiplied by rho/r^2.
      const double f1re = w * (c1 * v1re + c2 * g2 * v2re) * rho_r2;
      const double f1im = w * (c1 * v1im + c2 * g2 * v2im) * rho_r2;
      // The second form factor takes the difference of the two strengths, weighted by A/(J(J+1)).
      // In the same case this is 0.35 * 0.25 * 5/6 * (-30 - 55) = -6.198.
      const double f2re = w * s0 * P * A * (v1re - g2 * v2re) * rho_r2;
      const double f2im = w * s0 * P * A * (v1im - g2 * v2im) * rho_r2;
      // The tolerance follows rho/r^2 from point to point, with 60 as a round figure for the
      // strengths, so the tail is checked as strictly as the peak.
      const double tol = 3e-6 * std::fabs(w * 60 * rho_r2);
      EXPECT_NEAR(s.ff_re(1, i), f1re, tol) << i;
      EXPECT_NEAR(s.ff_im(1, i), f1im, tol) << i;
      EXPECT_NEAR(s.ff_re(2, i), f2re, tol) << i;
      EXPECT_NEAR(s.ff_im(2, i), f2im, tol) << i;
      if (c.J == 0) {
        EXPECT_EQ(s.ff_re(2, i), 0.0);
      }
      // A central force has no share in the other form factors, and they must be exactly zero, not
      // merely small.
      for (int n = 3; n <= 20; ++n) {
        ASSERT_EQ(s.ff_re(n, i), 0.0) << n;
        ASSERT_EQ(s.ff_im(n, i), 0.0) << n;
      }
    }
    s.expect_sentinels_intact();
  }
}

// Entries of the coefficient tables that are not zero, for a pair with A = 5,
// D = -1 and every zero-range type present.
TEST(Zrco, NonZeroEntriesFollowParityAndOrder) {
  struct Case {
    bool natural;
    int J;
    std::set<int> z1, z2, z3;
  };
  // Entries 16, 24, 28 and 32 are absent for both parities. The parities differ in two places: 20
  // appears only for natural and 27 only for unnatural parity.
  const std::set<int> nat_z2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                17, 18, 19, 20, 21, 22, 23, 25, 26, 29, 30, 31, 33, 34, 35};
  std::set<int> nat_z2_j1 = nat_z2;
  // Entries 21 to 23 drop out at J = 1 for both parities; the closed-form table in the next test
  // shows the same zeros.
  for (int k : {21, 22, 23}) nat_z2_j1.erase(k);
  const std::set<int> unn_z2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                17, 18, 19, 21, 22, 23, 25, 26, 27, 29, 30, 31, 33, 34, 35};
  std::set<int> unn_z2_j1 = unn_z2;
  for (int k : {21, 22, 23}) unn_z2_j1.erase(k);
  // The sets belong to the pair A = 5, D = -1. Another pair can make an entry cancel by accident:
  // for A = 3, D = -2 and natural J = 1, entry 4 of ZCO2 is zero although it is listed here.
  const Case cases[] = {
      {true, 2, {1, 2, 4, 5, 6, 7, 8, 10, 11, 12}, nat_z2, {2, 4, 8, 10, 11, 12, 13, 14, 15}},
      {true, 1, {1, 2, 4, 5, 6, 7, 8, 10, 11, 12}, nat_z2_j1, {2, 4, 8, 10, 11, 12, 13, 14, 15}},
      {true, 0, {1, 2}, {1, 2, 3, 4, 17, 18, 19, 20, 25, 26}, {2, 10}},
      {false, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, unn_z2, {1, 2, 3, 4, 6, 11, 13, 17, 19}},
      {false, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, unn_z2_j1, {1, 2, 3, 4, 6, 11, 13, 17, 19}},
      {false, 0, {1, 2, 3, 7, 8, 9}, {1, 2, 3, 17, 18, 19, 25, 26, 27}, {11, 19}},
  };
  for (const Case& c : cases) {
    ZeroRangeSetup s;
    s.set_order(c.J, c.natural);
    for (int t = 1; t <= 10; ++t) s.component(t, 1, 1, 0, 1.0f, 0.0f);
    ZeroRangeCoefficients zco;
    ZRCO(s.job, s.IT, zco);
    auto nonzero = [](const auto& table) {
      std::set<int> out;
      for (std::size_t k = 1; k < table.size(); ++k) {
        // The finiteness check guards the J = 0 rows, where an unprotected 1/(J(J+1)) would show
        // up. Entry 0 is unused by the 1-based tables and must stay zero.
        EXPECT_TRUE(std::isfinite(table[k])) << k;
        if (table[k] != 0.0f) out.insert(static_cast<int>(k));
      }
      EXPECT_EQ(table[0], 0.0f);
      return out;
    };
    EXPECT_EQ(nonzero(zco.ZCO1), c.z1) << "ZCO1 natural " << c.natural << " J " << c.J;
    EXPECT_EQ(nonzero(zco.ZCO2), c.z2) << "ZCO2 natural " << c.natural << " J " << c.J;
    EXPECT_EQ(nonzero(zco.ZCO3), c.z3) << "ZCO3 natural " << c.natural << " J " << c.J;
  }
}

// The three tables for the pair A = 3, D = -2 with every zero-range type
// present, each parity and the orders 0, 1 and 3, as the closed forms of the
// coefficients give them (evaluated separately in double precision).
TEST(Zrco, TablesHoldTheirClosedFormValues) {
  struct Case {
    bool natural;
    int J;
    std::array<double, 12> z1;
    std::array<double, 36> z2;
    std::array<double, 20> z3;
  };
  // clang-format off
  const Case cases[] = {
      {true, 0, {0.25, 0.75, 0.0, 0.0, -0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       {-0.4375, 3.8125, 22.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.375, -0.125, -20.0, 0.25, 0.0, 0.0, 0.0, 0.0, -0.0625, 0.1875, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       {0.0, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.25, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {true, 1, {0.25, 0.75, 0.0, 0.375, -0.375, 12.0, -0.5, -1.5, 0.0, -0.75, 0.75, -24.0},
       {-0.4375, 2.8125, 30.0, 0.0, -1.78125, 0.46875, 60.0, -0.875, -0.5, -0.25, 5.0, 0.25, 0.75, -1.5, -15.0, 0.0, -0.625, -1.125, -36.0, 0.25, 0.0, 0.0, 0.0, 0.0, -0.0625, 0.1875, 0.0, 0.0, -0.09375, -0.09375, -6.0, 0.0, -0.09375, -0.09375, 3.0, 0.0},
       {0.0, -0.5, 0.0, 0.75, 0.0, 0.0, 0.0, 0.375, 0.0, -0.25, -36.0, 1.5, -42.0, -0.5, 18.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {true, 3, {0.25, 0.75, 0.0, 0.0625, -0.0625, 2.0, -3.0, -9.0, 0.0, -0.75, 0.75, -24.0},
       {-0.4375, -2.1875, 70.0, -5.0, 0.015625, 0.390625, 25.0, 0.0625, -0.03125, 0.21875, -2.5, 0.25, 0.125, -0.25, -2.5, 0.0, 0.3125, -0.1875, -21.0, 0.25, 0.0125, 0.0125, 0.2, 0.0, -0.0625, 0.1875, 0.0, 0.0, -0.015625, -0.015625, -1.0, 0.0, -0.015625, -0.015625, 0.5, 0.0},
       {0.0, -0.5, 0.0, 0.125, 0.0, 0.0, 0.0, 0.0625, 0.0, -0.25, -36.0, 1.5, 3.0, -0.5, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {false, 0, {-0.25, 0.25, 16.0, 0.0, -0.0, 0.0, -1.0, 1.0, 64.0, 0.0, 0.0, 0.0},
       {0.1875, 3.1875, -48.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.125, -0.125, -20.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0625, 0.0625, -2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 24.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 12.0, 0.0}},
      {false, 1, {-0.25, 0.25, 16.0, -0.375, 0.375, -12.0, -0.5, 0.5, 80.0, 0.25, -0.25, -40.0},
       {0.1875, 2.1875, -40.0, 0.5, 0.15625, 1.15625, 35.0, -0.75, 0.125, -0.875, 13.0, 0.25, -0.375, -0.375, 21.0, 0.0, 0.875, 0.875, -4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0625, 0.0625, -2.0, 0.0, 0.09375, 0.09375, -3.0, 0.0, 0.09375, 0.09375, 6.0, 0.0},
       {-72.0, 0.75, 24.0, 0.875, 0.0, -0.375, 0.0, 0.0, 0.0, 0.0, 24.0, 0.0, -36.0, 0.0, 0.0, 0.0, -18.0, 0.0, 12.0, 0.0}},
      {false, 3, {-0.25, 0.25, 16.0, -0.0625, 0.0625, -2.0, 2.0, -2.0, 160.0, 0.25, -0.25, -40.0},
       {0.1875, -2.8125, 0.0, -4.5, -0.078125, -0.328125, 7.5, -0.125, -0.03125, 0.21875, 0.5, 0.25, -0.0625, -0.0625, 3.5, 0.0, -0.0625, -0.0625, -19.0, 0.0, -0.0125, -0.0125, -0.2, 0.0, 0.0625, 0.0625, -2.0, 0.0, 0.015625, 0.015625, -0.5, 0.0, 0.015625, 0.015625, 1.0, 0.0},
       {-72.0, 0.75, 24.0, -0.0625, 0.0, -0.0625, 0.0, 0.0, 0.0, 0.0, 24.0, 0.0, -6.0, 0.0, 0.0, 0.0, -3.0, 0.0, 12.0, 0.0}}
  };
  // clang-format on
  for (const Case& c : cases) {
    ZeroRangeSetup s;
    s.set_order(c.J, c.natural);
    s.set_pair(3.0f, -2.0f);
    for (int t = 1; t <= 10; ++t) s.component(t, 1, 1, 0, 1.0f, 0.0f);
    ZeroRangeCoefficients zco;
    ZRCO(s.job, s.IT, zco);
    auto expect = [&](const auto& got, const auto& want, const char* name) {
      for (std::size_t k = 1; k <= want.size(); ++k) {
        // The tolerance is relative for entries larger than 1 and absolute below, so that the
        // zeros can be compared as well.
        EXPECT_NEAR(got[k], want[k - 1], 2e-6 * std::max(1.0, std::abs(want[k - 1])))
            << name << "(" << k << ") natural " << c.natural << " J " << c.J;
      }
    };
    expect(zco.ZCO1, c.z1, "ZCO1");
    expect(zco.ZCO2, c.z2, "ZCO2");
    expect(zco.ZCO3, c.z3, "ZCO3");
  }
}

TEST(Zrco, CentralOnlyLeavesTheSkyrmeAndSpinOrbitTablesEmpty) {
  ZeroRangeSetup s;
  s.component(1, 1, 1, 0, 1.0f, 0.0f);
  s.component(2, 1, 1, 0, 1.0f, 0.0f);
  ZeroRangeCoefficients zco;
  ZRCO(s.job, s.IT, zco);
  for (int k = 1; k <= 12; ++k) {
    if (k != 1 && k != 2 && k != 4 && k != 5) {
      EXPECT_EQ(zco.ZCO1[k], 0.0f) << k;
    }
  }
  for (float v : zco.ZCO2) EXPECT_EQ(v, 0.0f);
  for (float v : zco.ZCO3) EXPECT_EQ(v, 0.0f);
  // The default setup has J = 2 and A = 5, hence 0.25 * 5/6. Entry 5 must be the exact negative,
  // since the two central types enter the second form factor as a difference.
  EXPECT_FLOAT_EQ(zco.ZCO1[4], 0.25f * 5.0f / 6.0f);
  EXPECT_EQ(zco.ZCO1[5], -zco.ZCO1[4]);
}

// Every term group: its radial function built from the analytic states, times
// its coefficient slots, lands in its form factors.
TEST(Zrff, EveryTermGroupFoldsItsRadialFunction) {
  const float Z = 0.8f;
  for (bool natural : {true, false}) {
    ZeroRangeSetup s;
    s.set_order(natural ? 2 : 3, natural);
    // The strengths run from -35 to 45 in steps of 10 with differing imaginary parts, so a type
    // that lands in a wrong slot changes the sum. Type 10 is left to the next test.
    for (int t = 1; t <= 9; ++t) s.component(t, 1, 1, 0, 10.0f * t - 45.0f, 3.0f - t);
    s.run(kOtherKind, Z);

    std::array<ZeroRangeComplex, 10> G{};
    // The factor 0.5 is the weight of the other kind, which the kernel applies itself but slots
    // does not: type 1 enters as 0.4 (-35 + 2i) = -14 + 0.8i.
    for (int t = 1; t <= 9; ++t) G[t] = {0.5f * Z * (10.0f * t - 45.0f), 0.5f * Z * (3.0f - t)};
    const ZeroRangeSlots czer = s.slots(G);

    const double H = s.H;
    auto ua = [](double r) { return u_analytic(kLa, r); };
    auto ub = [](double r) { return u_analytic(kLb, r); };
    auto rho = [&](double r) { return ua(r) * ub(r); };
    auto rho_r = [&](double r) { return rho(r) / r; };
    auto ua_r = [&](double r) { return ua(r) / r; };
    // Radial functions of the groups (derivatives per grid step, as the slots expect).
    struct Group { int first, last, ff; std::function<double(double)> F; };
    // Slots first..last go to consecutive form factors starting at ff: {21, 25, 13} fills 13 to
    // 17. Some slots occur more than once, because the same coefficient multiplies different
    // radial functions in different form factors; the contributions are summed.
    const std::vector<Group> groups = {
        {1, 2, 1, [&](double r) { return rho(r) / (r * r); }},
        {14, 15, 19, [&](double r) { return rho(r) / (r * r); }},
        {21, 25, 13, [&](double r) { return rho(r) / (r * r * r); }},
        {3, 11, 1, [&](double r) { return rho(r) / (r * r * r * r); }},
        {12, 13, 1, [&](double r) { return H * H * d2(rho_r, r) / r; }},
        {16, 20, 1, [&](double r) { return H * d1(rho_r, r) / (r * r); }},
        {14, 15, 1, [&](double r) { return H * H * d2(ua_r, r) * ub(r) / r; }},
        {14, 15, 13, [&](double r) { return 2 * H * d1(ua_r, r) * ub(r) / r; }},
        {21, 25, 1, [&](double r) { return H * d1(ua_r, r) * ub(r) / (r * r); }},
    };
    // Indexed by n (INM + 1) + i with n and i from 1; row 0 and column 0 stay unused.
    std::vector<std::array<double, 2>> expected(21 * (s.INM + 1), {0, 0});
    for (const Group& g : groups) {
      for (int i = 1; i <= s.INM; ++i) {
        const double F = g.F(s.r(i));
        for (int slot = g.first; slot <= g.last; ++slot) {
          const int n = g.ff + slot - g.first;
          expected[n * (s.INM + 1) + i][0] += czer[slot].re * F;
          expected[n * (s.INM + 1) + i][1] += czer[slot].im * F;
        }
      }
    }
    // Skip the first points, where the derivative formulas meet the origin.
    const double err = max_difference(
        [&](int n, int i, bool im) { return i < 4 ? 0.0 : (im ? s.ff_im(n, i) : s.ff_re(n, i)); },
        [&](int n, int i, bool im) { return i < 4 ? 0.0 : expected[n * (s.INM + 1) + i][im ? 1 : 0]; }, s.INM);
    EXPECT_LT(err, 5e-5) << "natural " << natural;
    s.expect_sentinels_intact();
  }
}

// The quadratic spin-orbit term is the combination
// 96 [(L.S)^2] = 64 [Skyrme S=1 T=1] - 48 [L.S] - [tensor T=1]
// (with (L.S)^2 - L^2: one Skyrme S=1 T=1 strength less), also when the
// interaction has no spin-orbit component of its own.
TEST(Zrff, QuadraticSpinOrbitActsThroughSkyrmeSpinOrbitAndTensor) {
  for (int lo25 : {0, 1}) {
    ZeroRangeSetup quad, parts;
    quad.job.opt.LO[25] = parts.job.opt.LO[25] = lo25;
    const float S = 24.0f, Si = -3.0f;
    quad.component(10, 1, 1, 0, S, Si);
    // 64/96 = 2/3, less 1 when LO(25) is set. With S = 24 the Skyrme part is 16 or -8, the
    // spin-orbit part -12 (-48/96) and the tensor part -0.25 (-1/96).
    const float skyrme = 2.0f * 0.33333334f - (lo25 ? 1.0f : 0.0f);
    parts.component(6, 1, 1, 0, S * skyrme, Si * skyrme);
    parts.component(7, 1, 1, 0, -0.5f * S, -0.5f * Si);
    parts.component(9, 1, 1, 0, -0.010416667f * S, -0.010416667f * Si);
    quad.run(kOtherKind, 1.0f);
    parts.run(kOtherKind, 1.0f);
    const double err = max_difference([&](int n, int i, bool im) { return im ? quad.ff_im(n, i) : quad.ff_re(n, i); },
                                      [&](int n, int i, bool im) { return im ? parts.ff_im(n, i) : parts.ff_re(n, i); },
                                      quad.INM);
    EXPECT_LT(err, 1e-5) << "LO(25) " << lo25;
  }
}

TEST(Zrff, IsospinSelectsTypesAndHalvesTheOtherKind) {
  // The T = 0 types alone (central S=1, Skyrme S=0 T=0 and S=1 T=0, tensor
  // T=0): nothing for an orbit of the projectile's kind.
  {
    ZeroRangeSetup s;
    for (int t : {2, 3, 5, 8}) s.component(t, 1, 1, 0, 17.0f, 2.0f);
    s.run(kSameKind, 1.0f);
    for (int n = 1; n <= 20; ++n) {
      for (int i = 1; i <= s.INM; ++i) ASSERT_EQ(s.ff_re(n, i), 0.0) << n << ' ' << i;
    }
  }
  // The T = 1 types 1, 4, 6, 7, 9, 10: the full amplitude for the same kind,
  // half for the other.
  ZeroRangeSetup same, other;
  // None of the strengths 3t - 11 is zero for these types (they run from -8 to 19), so each of
  // them takes part in the comparison.
  for (int t : {1, 4, 6, 7, 9, 10}) {
    same.component(t, 1, 1, 0, 3.0f * t - 11.0f, 1.0f);
    other.component(t, 1, 1, 0, 3.0f * t - 11.0f, 1.0f);
  }
  same.run(kSameKind, 0.6f);
  other.run(kOtherKind, 0.6f);
  const double err = max_difference([&](int n, int i, bool im) { return im ? same.ff_im(n, i) : same.ff_re(n, i); },
                                    [&](int n, int i, bool im) { return 2 * (im ? other.ff_im(n, i) : other.ff_re(n, i)); },
                                    same.INM);
  EXPECT_LT(err, 1e-6);
  // Amplitude factor 0 adds nothing.
  ZeroRangeSetup zero;
  zero.component(1, 1, 1, 0, 100.0f, 0.0f);
  zero.run(kSameKind, 0.0f);
  for (int i = 1; i <= zero.INM; ++i) ASSERT_EQ(zero.ff_re(1, i), 0.0);
}

// With a real density factor q(r) in radial column 1 the kernel equals the
// constant-strength kernel on the modified functions:
//   geometric mean:  q * K[rho q, u_a q]                (factor before and after)
//   arithmetic mean: K[rho q, u_a q] + q * K[rho, u_a]  (both passes added)
TEST(Zrff, DensityDependenceTakesTheFactorBeforeAndAfterTheDerivatives) {
  // Falls smoothly from nearly 1 at the centre through 0.7 at r = 3 to 0.4 outside, so its
  // derivative matters and a factor applied on the wrong side of a derivative changes the result.
  auto q = [](double r) { return 0.4 + 0.6 / (1 + std::exp((r - 3.0) / 0.6)); };
  for (int averaging : {0, 1}) {
    ZeroRangeSetup dep, before, plain;
    dep.job.inter.NRD = 2;
    for (int i = 1; i <= dep.INM; ++i) dep.RAD.set(i, static_cast<float>(q(dep.r(i))));
    for (int t = 1; t <= 9; ++t) {
      dep.component(t, 2, 2, averaging, 7.0f * t - 30.0f, 0.5f * t);
      before.component(t, 1, 1, 0, 7.0f * t - 30.0f, 0.5f * t);
      plain.component(t, 1, 1, 0, 7.0f * t - 30.0f, 0.5f * t);
    }
    for (int i = 1; i <= before.INM; ++i) {
      const float qi = static_cast<float>(q(before.r(i)));
      // The factor must reach both inputs of the kernel: u_a here, and the density through
      // fill_density below. Either one alone would leave some term groups without it.
      before.UA.set(i, before.UA(i) * qi);
    }
    before.fill_density();
    dep.run(kOtherKind, 1.0f);
    before.run(kOtherKind, 1.0f);
    plain.run(kOtherKind, 1.0f);
    auto expected = [&](int n, int i, bool im) {
      const double b = im ? before.ff_im(n, i) : before.ff_re(n, i);
      const double p = im ? plain.ff_im(n, i) : plain.ff_re(n, i);
      const double qi = static_cast<float>(q(dep.r(i)));
      // For a constant q = 0.5 the geometric mean would give 0.5 * 0.5 = 0.25 times the plain
      // kernel, the arithmetic mean 0.5 + 0.5 = 1 times.
      return averaging == 0 ? qi * b : b + qi * p;
    };
    const double err = max_difference([&](int n, int i, bool im) { return im ? dep.ff_im(n, i) : dep.ff_re(n, i); },
                                      expected, dep.INM);
    EXPECT_LT(err, 1e-5) << "averaging " << averaging;
    dep.expect_sentinels_intact();
  }
}

TEST(Zrff, ComplexDensityFactorEntersSquaredForTheGeometricMean) {
  // Code-5 component: real part of the factor in column 1, imaginary part in column 4.
  ZeroRangeSetup s;
  s.job.inter.NRD = 2;
  auto qre = [](double r) { return 1.0 - 0.05 * r; };
  auto qim = [](double r) { return 0.3 * std::exp(-r); };
  for (int i = 1; i <= s.INM; ++i) {
    s.RAD.set(i, static_cast<float>(qre(s.r(i))));
    s.RAD.set(3 * s.INM + i, static_cast<float>(qim(s.r(i))));
  }
  s.component(1, 2, 5, 0, -40.0f, 8.0f);
  s.run(kSameKind, 1.0f);
  const double gre = 0.25 * -40.0, gim = 0.25 * 8.0;  // CZER(1), natural parity
  for (int i = 1; i <= s.INM; ++i) {
    const double a = static_cast<float>(qre(s.r(i))), b = static_cast<float>(qim(s.r(i)));
    // Square of the complex factor a + ib, not its squared modulus. For a = 1, b = 0.3 it is 0.91
    // + 0.6i, and the strength -10 + 2i turns into -10.3 - 4.18i.
    const double q2re = a * a - b * b, q2im = 2 * a * b;
    const double rho_r2 = static_cast<double>(s.UA(i)) * s.UB(i) / (s.r(i) * s.r(i));
    const double tol = 2e-6 * 45 * std::fabs(rho_r2);
    EXPECT_NEAR(s.ff_re(1, i), (gre * q2re - gim * q2im) * rho_r2, tol) << i;
    EXPECT_NEAR(s.ff_im(1, i), (gre * q2im + gim * q2re) * rho_r2, tol) << i;
  }
}

TEST(Zrff, ConstantAndDependentGroupsAdd) {
  ZeroRangeSetup both, constant, dependent;
  // The constant setup keeps NRD = 1 and no factor; the sum must come out the same although the
  // combined run carries both kinds of component.
  for (ZeroRangeSetup* s : {&both, &dependent}) {
    s->job.inter.NRD = 2;
    for (int i = 1; i <= s->INM; ++i) s->RAD.set(i, 0.5f + 0.01f * i);
  }
  both.component(1, 1, 1, 0, -20.0f, 1.0f);
  constant.component(1, 1, 1, 0, -20.0f, 1.0f);
  both.component(5, 2, 2, 1, 9.0f, 0.0f);
  dependent.component(5, 2, 2, 1, 9.0f, 0.0f);
  for (ZeroRangeSetup* s : {&both, &constant, &dependent}) s->run(kOtherKind, 1.0f);
  const double err = max_difference(
      [&](int n, int i, bool im) { return im ? both.ff_im(n, i) : both.ff_re(n, i); },
      [&](int n, int i, bool im) {
        return im ? constant.ff_im(n, i) + dependent.ff_im(n, i) : constant.ff_re(n, i) + dependent.ff_re(n, i);
      },
      both.INM);
  EXPECT_LT(err, 1e-6);
}

}  // namespace
}  // namespace korv
