#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "kernels/kunn.hpp"
#include "tests/kernels/kernel_support.hpp"

namespace korv {
namespace {

using test::HoOrbit;
using test::KernelSetup;

const HoOrbit kOrbitS{0, 1.8};
const HoOrbit kOrbitP{1, 1.8};
const HoOrbit kOrbitD{2, 1.8};

constexpr float kFineH = 0.01f;
constexpr int kFineINM = 800;
int point(double r) { return static_cast<int>(std::lround(r / kFineH)); }

struct Pair {
  HoOrbit a, b;
  int J;
  float A, D;
};
// p3/2 - p1/2, J = 1 (1+): s = -1, sigma = -1, A = 1, D = -3.
const Pair kP1{kOrbitP, kOrbitP, 1, 1.0f, -3.0f};
// p1/2 - s1/2, J = 0 (0-): s = -1, sigma = +1, A = 0, D = 2.
const Pair kP0{kOrbitP, kOrbitS, 0, 0.0f, 2.0f};

KernelSetup finite_range(const Pair& p, double mu, int t, float V, int IB, float H = kFineH,
                         int INM = kFineINM) {
  KernelSetup k(INM, H);
  k.job.opt.set_lo(31, false);
  k.range(1, static_cast<float>(mu));
  k.component(t, 1, V);
  k.order(p.J, p.A, p.D);
  k.set_density(p.a, p.b);
  k.kunn(IB, 1.0f);
  return k;
}

KernelSetup zero_range(const Pair& p, int t, float W, int IB) {
  KernelSetup k(kFineINM, kFineH);
  k.job.opt.set_lo(31, false);
  k.component(t, 1, W);
  k.order(p.J, p.A, p.D);
  k.set_density(p.a, p.b);
  k.zrff(1, IB, 1.0f);
  return k;
}

double deviation(const KernelSetup& a, const KernelSetup& b, int n) {
  return test::relative_deviation([&](int i) { return a.ff(n, i); }, [&](int i) { return b.ff(n, i); },
                                  point(1.0), point(6.0));
}

// p1/2 - p3/2, J = 1 (1+): s = -1, sigma = -1, A = -1, D = -3. With J + A = 0
// the order J-1 slots 12 and 13 vanish and the diagonal correction of both
// central kinds is due at the order J+1 slots 23 and 24.
const Pair kP1m{kOrbitP, kOrbitP, 1, -1.0f, -3.0f};

// Central S=1 T=1 strength V (G2 = V, G1 = 0):
//   FF(1) = Z V/(4(2J+1)) [(J+A) fold_(J-1) + (J+1-A) fold_(J+1)],
//   FF(2) = Z V/(4(2J+1)) [(J+A)/J fold_(J-1) - (J+1-A)/(J+1) fold_(J+1)],
// against the Legendre projection of the Yukawa integrated over r'.
class KunnCentral : public ::testing::TestWithParam<Pair> {};

TEST_P(KunnCentral, YukawaMatchesDirectQuadratureAndConvergesWithStep) {
  const double mu = 1.0, V = 10.0, rmax = 15.0;
  const Pair& p = GetParam();
  const int J = p.J;
  const double A = p.A;
  auto rho = [&](double r) { return p.a.u(r) * p.b.u(r); };
  auto fold = [&](int order, double r) {
    return test::fold_reference([&](double x, double y) { return test::yukawa_multipole(order, mu, x, y); },
                                rho, r, rmax);
  };
  std::vector<double> ref1, ref2;
  for (int rr = 1; rr <= 8; ++rr) {
    const double lo = fold(J - 1, rr), hi = fold(J + 1, rr);
    const double w = V / (4.0 * (2 * J + 1));
    ref1.push_back(w * ((J + A) * lo + (J + 1 - A) * hi));
    ref2.push_back(w * ((J + A) / J * lo - (J + 1 - A) / (J + 1) * hi));
  }
  std::printf("  H      FF(1) rel. error   FF(2) rel. error   (1+, A = %+.0f, mu=1 fm)\n", A);
  double prev1 = 1.0, prev2 = 1.0;
  for (float H : {0.2f, 0.1f, 0.05f}) {
    const int INM = static_cast<int>(std::lround(rmax / H));
    const KernelSetup k = finite_range(p, mu, 4, static_cast<float>(V), 1, H, INM);
    double e1 = 0.0, e2 = 0.0, t1 = 0.0, t2 = 0.0;
    for (int rr = 1; rr <= 8; ++rr) {
      const int i = static_cast<int>(std::lround(rr / H));
      e1 = std::max(e1, std::abs(k.ff(1, i) - ref1[rr - 1]));
      e2 = std::max(e2, std::abs(k.ff(2, i) - ref2[rr - 1]));
      t1 = std::max(t1, std::abs(ref1[rr - 1]));
      t2 = std::max(t2, std::abs(ref2[rr - 1]));
    }
    std::printf("  %.2f   %.3e          %.3e\n", H, e1 / t1, e2 / t2);
    EXPECT_LT(e1 / t1, prev1);
    EXPECT_LT(e2 / t2, prev2);
    prev1 = e1 / t1;
    prev2 = e2 / t2;
    for (int n = 3; n <= 20; ++n) EXPECT_EQ(k.ff(n, 20), 0.0f);
  }
  EXPECT_LT(prev1, 2e-4);
  EXPECT_LT(prev2, 2e-4);
}

INSTANTIATE_TEST_SUITE_P(Kunn, KunnCentral, ::testing::Values(kP1, kP1m),
                         [](const ::testing::TestParamInfo<Pair>& case_info) {
                           return case_info.param.A > 0 ? "APositive" : "JPlusAZero";
                         });

// With V mu^3 fixed the central components tend to the zero-range ones of
// the same strength V mu^3 (unnatural-parity spin weights -1/4, +1/4).
TEST(Kunn, CentralYukawaTendsToZeroRangeWithVMu3Fixed) {
  struct Case {
    int t_finite, t_zero, IB;
  };
  for (const Case& c : {Case{2, 1, 1}, Case{3, 2, 2}}) {
    const KernelSetup zr = zero_range(kP1, c.t_zero, 100.0f, c.IB);
    double prev = 1.0;
    for (double mu : {0.25, 0.12, 0.06}) {
      const KernelSetup fin = finite_range(kP1, mu, c.t_finite, static_cast<float>(100.0 / std::pow(mu, 3)), c.IB);
      const double d1 = deviation(fin, zr, 1), d2 = deviation(fin, zr, 2);
      std::printf("  type %d  mu %.2f  FF(1) %.3e  FF(2) %.3e\n", c.t_finite, mu, d1, d2);
      EXPECT_LT(std::max(d1, d2), 0.35 * prev);
      prev = std::max(d1, d2);
    }
    EXPECT_LT(prev, 1e-2);
  }
}

// The unnatural-parity spin-orbit slots tend to the zero-range spin-orbit
// force with V mu^5 fixed, form factor by form factor.
TEST(Kunn, SpinOrbitYukawaTendsToZeroRangeWithVMu5Fixed) {
  const KernelSetup zr = zero_range(kP1, 7, 100.0f, 1);
  std::vector<double> prev(3, 10.0);
  for (double mu : {0.25, 0.12, 0.06}) {
    const KernelSetup fin = finite_range(kP1, mu, 6, static_cast<float>(100.0 / std::pow(mu, 5)), 1);
    std::printf("  mu %.2f  FF(1..3) deviation", mu);
    for (int n = 1; n <= 3; ++n) {
      const double d = deviation(fin, zr, n);
      std::printf(" %.2e", d);
      EXPECT_LT(d, 0.6 * prev[n - 1]) << n;
      prev[n - 1] = d;
    }
    std::printf("\n");
    for (int n = 4; n <= 20; ++n)
      for (int i = 1; i <= kFineINM; i += 17) ASSERT_EQ(fin.ff(n, i), 0.0f) << n;
  }
  for (double d : prev) EXPECT_LT(d, 0.1);
}

// A tensor force has no local part at the orders V mu^3 and V mu^5: with
// V mu^7 fixed the 1+ form factors FF(1), FF(2) converge as mu -> 0 (the
// differences between successive ranges fall like mu^2). At J = 0 the
// tensor writes FF(1) and FF(2) only (slots 323-326, 329, 330, 333, 334) and
// FF(1) converges likewise; FF(2), which the amplitudes weight with A = 0 at
// J = 0, is not checked.
TEST(Kunn, TensorYukawaHasALimitWithVMu7Fixed) {
  for (const Pair& p : {kP1, kP0}) {
    std::vector<KernelSetup> runs;
    for (double mu : {0.48, 0.24, 0.12, 0.06})
      runs.push_back(finite_range(p, mu, 8, static_cast<float>(100.0 / std::pow(mu, 7)), 1));
    for (int n = 1; n <= (p.J == 0 ? 1 : 2); ++n) {
      const double d1 = deviation(runs[0], runs[1], n), d2 = deviation(runs[1], runs[2], n),
                   d3 = deviation(runs[2], runs[3], n);
      std::printf("  J %d FF(%d): successive deviations %.3e %.3e %.3e\n", p.J, n, d1, d2, d3);
      EXPECT_LT(d2, 0.6 * d1);
      EXPECT_LT(d3, 0.45 * d2);
    }
    for (int n = 3; n <= 20; ++n)
      for (int i = 1; i <= kFineINM; i += 17) ASSERT_EQ(runs[0].ff(n, i), 0.0f) << n;
  }
}

// 0-: no spin-orbit slot is set, so a pure spin-orbit force adds nothing.
TEST(Kunn, JZeroSpinOrbitAddsNothing) {
  const KernelSetup k = finite_range(kP0, 1.0, 6, 10.0f, 1, 0.1f, 100);
  for (int i = 1; i <= 40 * 100; ++i) ASSERT_EQ(k.FF(i), 0.0f);
}

// Exchange-amplitude mode: FF cleared first, T=0 with the opposite sign.
TEST(Kunn, ExchangeModeClearsAndNegatesTZero) {
  auto run = [](int t, bool exchange) {
    KernelSetup k(100, 0.1f);
    k.job.opt.set_lo(31, false);
    k.range(1, 1.0f);
    k.component(t, 1, 10.0f);
    k.order(kP1.J, kP1.A, kP1.D);
    k.set_density(kP1.a, kP1.b);
    k.FF.fill(exchange ? 3.0f : 0.0f);
    k.job.opt.set_lo(22, exchange);
    k.kunn(2, 1.0f);
    return k;
  };
  const KernelSetup direct0 = run(3, false), exch0 = run(3, true), direct1 = run(4, false),
                    exch1 = run(4, true);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_EQ(exch0.FF(i), -direct0.FF(i));
    ASSERT_EQ(exch1.FF(i), direct1.FF(i));
  }
  EXPECT_NE(direct0.ff(1, 30), 0.0f);
}

// LO(7) set hands every range to the non-local kernel builder whatever
// LO(22) is: with LO(22) clear (where KNAT would fold) the kernel layers are
// filled as with LO(22) set for a T=1 force, and the orbit block is left as
// it was.
TEST(Kunn, ExchangeKernelModeNeedsOnlyLO7) {
  const int INM = 40;
  const float H = 0.25f;
  auto run = [&](bool lo22, std::vector<float>& layers, std::vector<float>& orbits) {
    KernelSetup k(INM, H);
    k.job.opt.set_lo(31, false);
    k.range(1, 1.2f);
    k.component(4, 1, 10.0f);
    k.component(6, 1, 3.0f);
    k.order(kP1.J, kP1.A, kP1.D);
    k.set_density(kP1.a, kP1.b);
    for (int i = 1; i <= INM; ++i) {
      const double x = i * static_cast<double>(H);
      k.FF.set(i, static_cast<float>(kP1.a.u(x)));
      k.FF.set(INM + i, static_cast<float>(kP1.b.u(x)));
      k.FF.set(2 * INM + i, static_cast<float>(H * kP1.b.du(x)));
      k.FF.set(3 * INM + i, static_cast<float>(H * H * kP1.b.d2u(x)));
    }
    LocalWords xker(8 * INM * INM);
    k.job.opt.set_lo(7, true);
    k.job.opt.set_lo(22, lo22);
    KUNN(k.job, k.IT, k.RT, k.RAD, k.YMUL, k.grid, k.FF, xker.real(), INM, 1, 1.0f);
    layers.assign(6 * INM * INM, 0.0f);
    for (int i = 1; i <= 6 * INM * INM; ++i) layers[i - 1] = xker.real()(i);
    orbits.assign(40 * INM, 0.0f);
    for (int i = 1; i <= 40 * INM; ++i) orbits[i - 1] = k.FF(i);
  };
  std::vector<float> kernel_a, kernel_b, orbits_a, orbits_b;
  run(false, kernel_a, orbits_a);
  run(true, kernel_b, orbits_b);
  EXPECT_EQ(kernel_a, kernel_b);
  EXPECT_TRUE(std::any_of(kernel_a.begin(), kernel_a.end(), [](float v) { return v != 0.0f; }));
  EXPECT_EQ(orbits_a, orbits_b);
  for (int i = 4 * INM + 1; i <= 40 * INM; ++i) ASSERT_EQ(orbits_a[i - 1], 0.0f) << i;
}

// The quadratic spin-orbit and L**2 components fold (in fold and
// exchange-amplitude modes alike) through the generated table WUNN: finite,
// non-zero form factors, no stop.
TEST(Kunn, QuadraticComponentsFoldInBothModes) {
  // Orbit b of the other kind (index 2 > NBPROT), so that T=0 types count.
  auto run = [](int t, bool lo22) {
    KernelSetup k(60, 0.1f);
    k.job.opt.set_lo(31, false);
    k.range(1, 1.0f);
    k.component(t, 1, 10.0f);
    k.order(1, 1.0f, 1.0f);
    k.set_density(kOrbitP, kOrbitP);
    k.job.opt.set_lo(22, lo22);
    k.kunn(2, 1.0f);
    double top = 0;
    for (int n = 1; n <= 20; ++n)
      for (int i = 1; i <= 60; ++i) {
        EXPECT_TRUE(std::isfinite(k.ff(n, i)));
        top = std::max(top, double(std::abs(k.ff(n, i))));
      }
    return top;
  };
  EXPECT_GT(run(10, false), 0.0);
  EXPECT_GT(run(13, true), 0.0);
}

// An L**2 component without spin dependence (equal S=0 and S=1 strengths)
// folds through the closed-form slots of Q1 alone; an S=1 strength that
// differs adds the spin-dependent combination Q3 of the table, linearly.
TEST(Kunn, SpinDependentLSquaredAddsTheTableTermLinearly) {
  auto run = [](float s0, float s1) {
    KernelSetup k(60, 0.1f);
    k.job.opt.set_lo(31, false);
    k.range(1, 1.0f);
    if (s0 != 0.0f) k.component(12, 1, s0);
    if (s1 != 0.0f) k.component(14, 1, s1);
    k.order(2, 1.0f, 1.0f);
    k.set_density(kOrbitP, kOrbitD);
    k.kunn(1, 1.0f);
    std::vector<double> ff;
    for (int n = 1; n <= 20; ++n)
      for (int i = 1; i <= 60; ++i) ff.push_back(k.ff(n, i));
    return ff;
  };
  const auto both = run(10.0f, 12.0f), s0 = run(10.0f, 0.0f), s1 = run(0.0f, 12.0f), same = run(10.0f, 10.0f);
  double top = 0, differ = 0;
  for (std::size_t i = 0; i < both.size(); ++i) {
    top = std::max(top, double(std::abs(both[i])));
    differ = std::max(differ, double(std::abs(both[i] - same[i])));
  }
  EXPECT_GT(top, 0.0);
  EXPECT_GT(differ, 1e-3 * top);
  for (std::size_t i = 0; i < both.size(); ++i) ASSERT_NEAR(std::abs(both[i] - s0[i] - s1[i]), 0.0, 1e-5 * top) << i;
  // A T=0 L**2 type alone between nucleons of one kind (IB = 1 <= NBPROT):
  // nothing to fold.
  KernelSetup k(60, 0.1f);
  k.job.opt.set_lo(31, false);
  k.range(1, 1.0f);
  k.component(13, 1, 10.0f);
  k.order(2, 1.0f, 1.0f);
  k.set_density(kOrbitP, kOrbitD);
  k.kunn(1, 1.0f);
  for (int n = 1; n <= 20; ++n)
    for (int i = 1; i <= 60; ++i) ASSERT_EQ(k.ff(n, i), 0.0f);
}

// The fold is linear in the strengths and additive over ranges: all
// components on two ranges at once (where consecutive groups reuse each
// other's radial steps) equal the sum of the components folded one by one.
TEST(Kunn, AllComponentsOnTwoRangesEqualTheSumOfSingleFolds) {
  const int INM = 150;
  auto run = [&](int only_type, int only_range) {
    KernelSetup k(INM, 0.1f);
    k.job.opt.set_lo(31, false);
    k.range(1, 0.7f);
    k.range(2, 1.4f);
    for (int m = 1; m <= 2; ++m)
      for (int t = 1; t <= 14; ++t)
        if ((only_type == 0 || t == only_type) && (only_range == 0 || m == only_range))
          k.component(t, m, 10.0f / static_cast<float>(t + m), 1.0f * static_cast<float>(t));
    k.order(2, 0.6f, -1.4f);
    k.set_density(kOrbitP, kOrbitD);
    k.kunn(2, 0.9f);
    return k;
  };
  const KernelSetup all = run(0, 0);
  std::vector<double> sum(40 * INM, 0.0);
  double top = 0.0;
  for (int m = 1; m <= 2; ++m)
    for (int t = 1; t <= 14; ++t) {
      const KernelSetup one = run(t, m);
      for (int i = 1; i <= 40 * INM; ++i) sum[i - 1] += one.FF(i);
    }
  for (double v : sum) top = std::max(top, std::abs(v));
  for (int i = 1; i <= 40 * INM; ++i) ASSERT_NEAR(all.FF(i), sum[i - 1], 1e-5 * top) << i;
  EXPECT_GT(top, 0.0);
}

}  // namespace
}  // namespace korv
