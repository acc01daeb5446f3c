#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "kernels/knat.hpp"
#include "tests/kernels/kernel_support.hpp"
#include "transition/zrff.hpp"

namespace korv {
namespace {

using test::HoOrbit;
using test::KernelSetup;

const HoOrbit kOrbitP{1, 1.8};
const HoOrbit kOrbitD{2, 1.8};
constexpr double kGridEnd = 15.0;  // fm

double pair_density(double r) { return kOrbitP.u(r) * kOrbitD.u(r); }

// Largest deviation of FF(n) from reference(r) over r = 1..8 fm, relative to
// the largest |reference| there.
double central_error(int n_ff, float H, int J, float A, double mu, double scale) {
  const int INM = static_cast<int>(std::lround(kGridEnd / H));
  KernelSetup k(INM, H);
  k.range(1, static_cast<float>(mu));
  k.component(2, 1, 10.0f);  // central S=0 T=1
  k.order(J, A, 0.5f);
  k.set_density(kOrbitP, kOrbitD);
  k.knat(1, 1.0f);
  double worst = 0.0, top = 0.0;
  for (int rr = 1; rr <= 8; ++rr) {
    const int i = static_cast<int>(std::lround(rr / H));
    const double ref = scale * test::fold_reference(
                                   [&](double r, double rp) { return test::yukawa_multipole(J, mu, r, rp); },
                                   pair_density, rr, kGridEnd);
    worst = std::max(worst, std::abs(k.ff(n_ff, i) - ref));
    top = std::max(top, std::abs(ref));
  }
  return worst / top;
}

// FF(1) = Z (G1 + 3 G2)/4 * fold and FF(2) = Z A (G1 - G2) / (4 J(J+1)) * fold
// for a central S=0 strength V = 10 (G1 = V, G2 = 0, Z = 1).
TEST(Knat, CentralYukawaMatchesDirectQuadratureAndConvergesWithStep) {
  const int J = 1;
  const float A = 1.5f;
  std::printf("  H      FF(1) rel. error   FF(2) rel. error   (J=1, mu=1 fm)\n");
  double prev1 = 1.0, prev2 = 1.0;
  for (float H : {0.2f, 0.1f, 0.05f}) {
    const double e1 = central_error(1, H, J, A, 1.0, 10.0 / 4.0);
    const double e2 = central_error(2, H, J, A, 1.0, 10.0 * A / (4.0 * J * (J + 1)));
    std::printf("  %.2f   %.3e          %.3e\n", H, e1, e2);
    EXPECT_LT(e1, prev1);
    EXPECT_LT(e2, prev2);
    prev1 = e1;
    prev2 = e2;
  }
  EXPECT_LT(prev1, 2e-4);
  EXPECT_LT(prev2, 2e-4);
}


// Pair p3/2 (a) - d5/2 (b), natural parity J = 1: s = -1, sigma = +1,
// A = -2 + 3 = 1, D = 3 + 2 = 5.
constexpr int kJ = 1;
constexpr float kA = 1.0f, kD = 5.0f;

// Fine grid for the limits of small ranges: 8 fm in steps of 0.01 fm (a range
// of 0.06 fm still has every point representable).
constexpr float kFineH = 0.01f;
constexpr int kFineINM = 800;

// The finite-range kernel with one range mu and one component of type t.
KernelSetup finite_range(double mu, int t, float V, int IB, int J = kJ, bool lo25 = false) {
  KernelSetup k(kFineINM, kFineH);
  k.job.opt.set_lo(25, lo25);
  k.range(1, static_cast<float>(mu));
  k.component(t, 1, V);
  k.order(J, kA, kD);
  k.set_density(kOrbitP, kOrbitD);
  k.knat(IB, 1.0f);
  return k;
}

KernelSetup zero_range(int t, float W, int IB, bool lo25 = false) {
  KernelSetup k(kFineINM, kFineH);
  k.job.opt.set_lo(25, lo25);
  k.component(t, 1, W);
  k.order(kJ, kA, kD);
  k.set_density(kOrbitP, kOrbitD);
  k.zrff(1, IB, 1.0f);
  return k;
}

int point(double r) { return static_cast<int>(std::lround(r / kFineH)); }

// A Yukawa V e^(-r/mu)/(r/mu) has the volume integral 4 pi V mu^3 and tends to
// 4 pi V mu^3 delta(r12): its zero-range strength is V mu^3 (the 4 pi belongs
// to the zero-range convention). The next order of the fold,
// int i_J k_J f dr' = (mu^3/r) [f/r + mu^2 D_J(f/r) + ...], follows from the
// Green's function of d2/dr2 - J(J+1)/r^2 - 1/mu^2.
TEST(Knat, CentralYukawaTendsToZeroRangeWithVMu3Fixed) {
  struct Case {
    const char* name;
    int t_finite, t_zero, IB;
  };
  const float W = 100.0f;
  for (const Case& c : {Case{"S=0 T=1", 2, 1, 1}, Case{"S=1 T=0", 3, 2, 2}}) {
    const KernelSetup zr = zero_range(c.t_zero, W, c.IB);
    std::printf("  %s  mu    FF(1) dev   FF(2) dev   FF(1) dev after mu^2 term\n", c.name);
    double prev = 1.0, prev2 = 1.0;
    for (double mu : {0.5, 0.25, 0.12, 0.06}) {
      const KernelSetup fin = finite_range(mu, c.t_finite, static_cast<float>(W / std::pow(mu, 3)), c.IB);
      double dev[3];
      for (int n = 1; n <= 2; ++n)
        dev[n - 1] = test::relative_deviation([&](int i) { return fin.ff(n, i); },
                                              [&](int i) { return zr.ff(n, i); }, point(1.0), point(6.0));
      dev[2] = test::relative_deviation(
          [&](int i) { return fin.ff(1, i); },
          [&](int i) {
            const double r = i * static_cast<double>(kFineH);
            const double second = mu * mu * r *
                                  test::d_nu([](double x) { return pair_density(x) / x; }, kJ, r) /
                                  pair_density(r);
            return zr.ff(1, i) * (1.0 + second);
          },
          point(1.0), point(6.0));
      std::printf("           %.2f  %.3e   %.3e   %.3e\n", mu, dev[0], dev[1], dev[2]);
      // The deviation falls like mu^2; what remains after the mu^2 term like mu^4.
      if (mu < 0.3) {
        EXPECT_LT(dev[0], 0.35 * prev);
        EXPECT_LT(dev[2], 0.15 * prev2);
      }
      EXPECT_NEAR(dev[1], dev[0], 0.05 * dev[0]);
      prev = dev[0];
      prev2 = dev[2];
    }
    EXPECT_LT(prev, 1e-2);
    EXPECT_LT(prev2, 5e-4);
  }
}

// The spin-orbit components tend to the zero-range spin-orbit force with
// V mu^5 fixed; every form factor, the derivative ones included, must
// approach it (so the V mu^3 order cancels among the multipole orders J-1,
// J, J+1, and the two density pieces combine as the local limit says).
TEST(Knat, SpinOrbitYukawaTendsToZeroRangeWithVMu5Fixed) {
  const float W = 100.0f;
  const KernelSetup zr = zero_range(7, W, 1);
  const int ffs[] = {1, 2, 3, 4, 5, 13, 14};
  std::printf("  mu    deviation of FF(1) FF(2) FF(3) FF(4) FF(5) FF(13) FF(14)\n");
  std::vector<double> prev(7, 10.0);
  for (double mu : {0.25, 0.12, 0.06}) {
    const KernelSetup fin = finite_range(mu, 6, static_cast<float>(W / std::pow(mu, 5)), 1);
    std::printf("  %.2f ", mu);
    for (int k = 0; k < 7; ++k) {
      const int n = ffs[k];
      const double d = test::relative_deviation([&](int i) { return fin.ff(n, i); },
                                                [&](int i) { return zr.ff(n, i); }, point(1.0), point(6.0));
      std::printf(" %.2e", d);
      EXPECT_LT(d, 0.6 * prev[k]) << "FF(" << n << ") mu " << mu;
      prev[k] = d;
    }
    std::printf("\n");
  }
  for (double d : prev) EXPECT_LT(d, 0.05);
  for (int n : {6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20})
    for (int i = 1; i <= kFineINM; i += 37) EXPECT_EQ(zr.ff(n, i), 0.0f);
}

// The quadratic spin-orbit force V(r12) (L.S)**2 (type 10, T = 1) tends with
// V mu^5 fixed to the zero-range type 10, which the zero-range kernel builds
// from its Skyrme S=1 T=1, spin-orbit and tensor parts by
// 96 [(L.S)**2] = 64 [Skyrme] - 48 [L.S] - [tensor]: the finite-range tables
// of all three quadratic combinations and the shifted spin-orbit strength
// against an independent construction. Every form factor approaches its
// zero-range value (as mu^2 on this grid: the deviation falls by 3 to 3.5
// from mu = 0.12 to 0.06 fm), the ones the zero-range kernel leaves empty
// (FF(16), FF(17)) tend to zero; with LO(25) ((L.S)**2 - L**2 of S = 1) as
// well. Deviations relative to the largest zero-range form factor of the
// same derivative order (FF(1..12), FF(13..18), FF(19, 20)).
TEST(Knat, SpinOrbitSquaredYukawaTendsToZeroRangeWithVMu5Fixed) {
  const float W = 100.0f;
  for (bool lo25 : {false, true}) {
    const KernelSetup zr = zero_range(10, W, 1, lo25);
    auto top_of = [&](int first, int last) {
      double t = 0;
      for (int n = first; n <= last; ++n)
        for (int i = point(1.0); i <= point(6.0); ++i) t = std::max(t, double(std::abs(zr.ff(n, i))));
      return t;
    };
    const double tops[3] = {top_of(1, 12), top_of(13, 18), top_of(19, 20)};
    ASSERT_GT(tops[0], 0.0);
    ASSERT_GT(tops[1], 0.0);
    ASSERT_GT(tops[2], 0.0);
    std::printf("  LO(25) %d: mu    deviation of FF(1..20)\n", lo25 ? 1 : 0);
    std::vector<double> prev(21, 0.0);
    for (double mu : {0.25, 0.12, 0.06}) {
      const KernelSetup fin = finite_range(mu, 10, static_cast<float>(W / std::pow(mu, 5)), 1, kJ, lo25);
      std::printf("  %.2f ", mu);
      for (int n = 1; n <= 20; ++n) {
        double dev = 0;
        for (int i = point(1.0); i <= point(6.0); ++i)
          dev = std::max(dev, double(std::abs(fin.ff(n, i) - zr.ff(n, i))));
        dev /= tops[n <= 12 ? 0 : n <= 18 ? 1 : 2];
        std::printf(" %.1e", dev);
        if (mu < 0.2 && prev[n] > 1e-6) {
          EXPECT_LT(dev, (mu < 0.1 ? 0.4 : 0.9) * prev[n]) << "FF(" << n << ") mu " << mu;
        }
        if (mu < 0.1) {
          EXPECT_LT(dev, 0.07) << "FF(" << n << ")";
        }
        prev[n] = dev;
      }
      std::printf("\n");
    }
  }
}

// The tensor force has no local limit at the orders V mu^3 and V mu^5 (the
// angular average of the tensor operator vanishes): with V mu^7 fixed FF(2)
// tends to the mu^7 term of the four folds, computed from the Green's-function
// expansion (mu^3/r) mu^4 D_nu^2(f/r) with the weights -(2J+3), -(2J-1),
// (2J+1), (2J+1) A/(J(J+1)) of the orders J-1, J+1 and J (r^2 after and
// before the fold). No other form factor is touched.
TEST(Knat, TensorYukawaTendsToItsLocalLimitWithVMu7Fixed) {
  const float W = 100.0f;
  const int J = kJ;
  auto limit = [&](double r) {
    const double t =
        -(2 * J + 3) * test::d_nu2(pair_density, J - 1, r) -
        (2 * J - 1) * test::d_nu2(pair_density, J + 1, r) +
        (2 * J + 1) * (r * test::d_nu2([](double x) { return pair_density(x) / x; }, J, r) +
                       test::d_nu2([](double x) { return pair_density(x) * x; }, J, r) / r);
    return W * kA / ((2 * J + 1) * J * (J + 1)) * t;
  };
  std::printf("  mu    FF(2) deviation from the V mu^7 limit (1..6 fm)\n");
  double prev = 10.0;
  for (double mu : {0.5, 0.25, 0.12, 0.06}) {
    const KernelSetup fin = finite_range(mu, 8, static_cast<float>(W / std::pow(mu, 7)), 1);
    const double d = test::relative_deviation([&](int i) { return fin.ff(2, i); },
                                              [&](int i) { return limit(i * static_cast<double>(kFineH)); },
                                              point(1.0), point(6.0));
    std::printf("  %.2f  %.3e\n", mu, d);
    if (mu < 0.2) {
      EXPECT_LT(d, 0.45 * prev);
    }
    prev = d;
    for (int n = 1; n <= 20; ++n) {
      if (n == 2) continue;
      for (int i = 1; i <= kFineINM; i += 13) EXPECT_EQ(fin.ff(n, i), 0.0f) << n;
    }
  }
  EXPECT_LT(prev, 0.1);
}

// Isospin: for an orbit b of the projectile's kind only T=1 acts, with the
// full amplitude; otherwise T=0 and T=1 each with half, and the T=0 part
// changes sign under exchange. Exchange mode also clears FF first.
TEST(Knat, IsospinWeightsAndTZeroExclusion) {
  const int INM = 120;
  const float H = 0.1f;
  auto run = [&](int t, int IB, bool exchange) {
    KernelSetup k(INM, H);
    k.range(1, 1.0f);
    k.component(t, 1, 10.0f);
    k.order(2, 0.7f, -1.3f);
    k.set_density(kOrbitD, kOrbitD);
    k.FF.fill(7.0f);
    if (!exchange) k.clear_ff();
    k.job.opt.set_lo(22, exchange);
    k.knat(IB, 0.8f);
    return k;
  };
  const KernelSetup ref = run(2, 1, false);
  struct Case {
    int t, IB;
    bool exchange;
    float factor;
  };
  const Case cases[] = {{2, 2, false, 0.5f}, {1, 1, false, 0.0f}, {1, 2, false, 0.5f},
                        {1, 2, true, -0.5f}, {2, 2, true, 0.5f},  {1, 1, true, 0.0f},
                        {2, 1, true, 1.0f},  {3, 1, false, 0.0f}, {4, 2, true, 0.5f}};
  for (const Case& c : cases) {
    const KernelSetup k = run(c.t, c.IB, c.exchange);
    // Types 3, 4 are S=1: FF(1) weight 3/4 instead of 1/4, FF(2) weight -1.
    const float f1 = c.t >= 3 ? 3.0f : 1.0f, f2 = c.t >= 3 ? -1.0f : 1.0f;
    for (int i = 1; i <= INM; ++i) {
      ASSERT_FLOAT_EQ(k.ff(1, i), c.factor * f1 * ref.ff(1, i)) << c.t << " " << c.IB << " " << i;
      ASSERT_FLOAT_EQ(k.ff(2, i), c.factor * f2 * ref.ff(2, i)) << c.t << " " << c.IB << " " << i;
      ASSERT_EQ(k.ff(3, i), 0.0f);
    }
  }
}

// At J = 0 a spin-orbit force sets only the slots 13, 14, 17, 49, 109, 113,
// which write FF(1) and FF(5): nothing reaches the other form factors (and
// no division by J(J+1) = 0 happens).
TEST(Knat, JZeroSpinOrbitWritesOnlyFF1AndFF5) {
  const int INM = 100;
  KernelSetup k(INM, 0.1f);
  k.range(1, 1.0f);
  k.component(6, 1, 10.0f);
  k.component(2, 1, 5.0f);
  k.order(0, 1.0f, 4.0f);
  k.set_density(kOrbitD, kOrbitD);
  k.knat(1, 1.0f);
  for (int n = 1; n <= 20; ++n) {
    bool nonzero = false;
    for (int i = 1; i <= INM; ++i) {
      ASSERT_TRUE(std::isfinite(k.ff(n, i)));
      nonzero = nonzero || k.ff(n, i) != 0.0f;
    }
    EXPECT_EQ(nonzero, n == 1 || n == 5) << "FF(" << n << ")";
  }
}

// Density dependence against density-independent folds of modified sources:
// geometric mean F = Q fold(Q rho), arithmetic mean F = fold(Q rho) + Q fold(rho),
// with the diagonal correction of the source actually folded; a complex
// factor (separate imaginary column) included. Central and spin-orbit slots,
// so the reuse of the steps between groups is exercised.
TEST(Knat, DensityDependenceMatchesFoldsOfModifiedSources) {
  const int INM = 120;
  const float H = 0.1f;
  auto q_re = [](double r) { return 0.8 - 0.5 / (1.0 + std::exp((3.0 - r) / 0.6)); };
  auto q_im = [](double r) { return 0.2 * std::exp(-r / 3.0); };
  auto setup = [&](int dep, int imag_dep, int mean) {
    KernelSetup k(INM, H);
    k.range(1, 0.9f);
    k.component(2, 1, 10.0f, 2.0f, dep, imag_dep, mean);
    k.component(6, 1, 4.0f, 1.0f, dep, imag_dep, mean);
    k.rad_column(1, q_re);
    k.rad_column(2, q_im);
    k.job.inter.NRD = dep;
    k.order(2, 0.7f, -1.3f);
    k.set_density(kOrbitD, kOrbitD);
    return k;
  };
  // A density-independent fold of rho * Q^p (pieces 1 and 3 multiplied).
  auto plain = [&](bool with_q, bool complex_q) {
    KernelSetup k = setup(1, 0, 0);
    if (with_q)
      for (int c = 1; c <= 3; c += 2)
        for (int i = 1; i <= INM; ++i) {
          const double x = i * static_cast<double>(H);
          const float re = k.dens((c - 1) * INM + i);
          k.dens.set((c - 1) * INM + i, re * static_cast<float>(q_re(x)));
          k.dens.set(c * INM + i, complex_q ? re * static_cast<float>(q_im(x)) : 0.0f);
        }
    k.knat(1, 1.0f);
    return k;
  };
  for (bool complex_q : {false, true}) {
    const KernelSetup folded_q = plain(true, complex_q);
    const KernelSetup folded = plain(false, complex_q);
    for (int mean : {0, 1}) {
      KernelSetup k = setup(2, complex_q ? 3 : 0, mean);
      k.knat(1, 1.0f);
      for (int n : {1, 2, 3, 4, 5, 13, 14}) {
        double worst = 0.0, top = 0.0;
        for (int i = 1; i <= INM; ++i) {
          const double x = i * static_cast<double>(H);
          const std::complex<double> Q(q_re(x), complex_q ? q_im(x) : 0.0);
          const std::complex<double> fq(folded_q.ff(n, i), folded_q.ffi(n, i));
          const std::complex<double> f(folded.ff(n, i), folded.ffi(n, i));
          const std::complex<double> expect = mean == 0 ? Q * fq : fq + Q * f;
          const std::complex<double> got(k.ff(n, i), k.ffi(n, i));
          worst = std::max(worst, std::abs(got - expect));
          top = std::max(top, std::abs(expect));
        }
        EXPECT_LT(worst, 2e-6 * top) << "FF(" << n << ") mean " << mean << " complex " << complex_q;
        EXPECT_GT(top, 0.0);
      }
    }
  }
}

// A density dependence whose profile is constant is a constant strength: a
// geometric-mean column sqrt(c) and an arithmetic-mean column c/2 (the two
// halves of the average) both multiply every form factor by c, the diagonal
// corrections included (in each pass the correction follows the source that
// pass folds). Central and spin-orbit, for both kernels.
TEST(Knat, ConstantDensityProfileEqualsConstantStrength) {
  const int INM = 120;
  const float H = 0.1f, c = 0.64f;
  using Kernel = void (KernelSetup::*)(int, float);
  auto run = [&](Kernel kernel, int dep, int mean, float column, float scale) {
    KernelSetup k(INM, H);
    k.range(1, 0.9f);
    k.component(2, 1, 10.0f * scale, 2.0f * scale, dep, 0, mean);
    k.component(4, 1, -6.0f * scale, 1.0f * scale, dep, 0, mean);
    k.component(6, 1, 4.0f * scale, -1.0f * scale, dep, 0, mean);
    k.rad_column(1, [&](double) { return column; });
    k.job.inter.NRD = dep;
    k.order(2, 0.7f, -1.3f);
    k.set_density(kOrbitP, kOrbitD);
    (k.*kernel)(2, 1.0f);
    return k;
  };
  for (Kernel kernel : {&KernelSetup::knat, &KernelSetup::kunn}) {
    const KernelSetup ref = run(kernel, 1, 0, 0.0f, c);
    double top = 0.0;
    for (int i = 1; i <= 40 * INM; ++i) top = std::max(top, static_cast<double>(std::abs(ref.FF(i))));
    ASSERT_GT(top, 0.0);
    for (auto [mean, column] : {std::pair{0, 0.8f}, std::pair{1, 0.5f * c}}) {
      const KernelSetup k = run(kernel, 2, mean, column, 1.0f);
      for (int i = 1; i <= 40 * INM; ++i)
        ASSERT_NEAR(k.FF(i), ref.FF(i), 2e-6 * top)
            << (kernel == &KernelSetup::knat ? "KNAT" : "KUNN") << " mean " << mean << " word " << i;
    }
  }
}

// Two-body Coulomb: FF(1) = Z COUL * int r<^J / ((2J+1) r>^(J+1)) rho dr', the
// strength chosen by mode and isospin; CTOT receives the value at the grid end.
TEST(Knat, CoulombFoldMatchesQuadratureAndPicksItsStrength) {
  const int J = 2;
  const float H = 0.05f;
  const int INM = 300;
  auto run = [&](int IB, bool exchange) {
    KernelSetup k(INM, H);
    k.job.opt.set_lo(16, true);
    k.job.inter.COUL = {0.0f, 1.43986f, 0.0f, 0.7f, 0.3f};
    k.order(J, 1.0f, 1.0f);
    k.set_density(kOrbitD, kOrbitD);
    k.job.opt.set_lo(22, exchange);
    k.knat(IB, 2.0f);
    return k;
  };
  auto rho = [](double r) { return kOrbitD.u(r) * kOrbitD.u(r); };
  const KernelSetup k = run(1, false);
  const double rmax = INM * static_cast<double>(H);
  auto kernel = [&](double r, double rp) {
    const double lo = std::min(r, rp), hi = std::max(r, rp);
    return std::pow(lo, J) / ((2 * J + 1) * std::pow(hi, J + 1));
  };
  double worst = 0.0, top = 0.0;
  for (int rr = 1; rr <= 14; ++rr) {
    const int i = static_cast<int>(std::lround(rr / H));
    const double ref = 2.0 * 1.43986 * test::fold_reference(kernel, rho, rr, rmax);
    worst = std::max(worst, std::abs(k.ff(1, i) - ref));
    top = std::max(top, std::abs(ref));
  }
  EXPECT_LT(worst, 1e-5 * top);
  EXPECT_NEAR(k.job.ker.CTOT, k.ff(1, INM), 1e-5 * top);
  EXPECT_EQ(k.ff(2, 50), 0.0f);

  // Orbit b of the other kind, direct: COUL(2) = 0, nothing added.
  const KernelSetup other = run(2, false);
  for (int i = 1; i <= INM; ++i) ASSERT_EQ(other.ff(1, i), 0.0f);
  // Exchange strengths COUL(3), COUL(4).
  const KernelSetup ex_same = run(1, true), ex_other = run(2, true);
  for (int i = 10; i <= INM; i += 10) {
    EXPECT_NEAR(ex_same.ff(1, i), 0.7f / 1.43986f * k.ff(1, i), 1e-6 * top);
    EXPECT_NEAR(ex_other.ff(1, i), 0.3f / 1.43986f * k.ff(1, i), 1e-6 * top);
  }
}

// LO(7) set and LO(22) clear (potential from the interaction): fold without
// the Coulomb part.
TEST(Knat, PotentialModeFoldsWithoutCoulomb) {
  auto run = [](bool lo7, bool coulomb) {
    KernelSetup k(100, 0.1f);
    k.job.opt.set_lo(16, coulomb);
    k.range(1, 1.0f);
    k.component(2, 1, 10.0f);
    k.order(0, 0.0f, 1.0f);
    k.set_density(kOrbitP, kOrbitP);
    k.job.opt.set_lo(7, lo7);
    k.knat(1, 1.0f);
    return k;
  };
  const KernelSetup plain = run(false, false), potential = run(true, true), direct = run(false, true);
  double coulomb_part = 0.0;
  for (int i = 1; i <= 100; ++i) {
    ASSERT_EQ(potential.ff(1, i), plain.ff(1, i));
    coulomb_part = std::max(coulomb_part, static_cast<double>(std::abs(direct.ff(1, i) - plain.ff(1, i))));
  }
  EXPECT_GT(coulomb_part, 1e-3);
}

// Every quadratic spin-orbit and L**2 type folds (orbit b of the other kind,
// index 2 > NBPROT, so that the T=0 types count), in the direct and the
// exchange-amplitude modes; a T=0 type between nucleons of one kind folds
// nothing.
TEST(Knat, QuadraticTypesFold) {
  auto run = [](int t, bool lo22, int IB) {
    KernelSetup k(60, 0.1f);
    k.range(1, 1.0f);
    k.component(t, 1, 10.0f);
    k.order(2, 1.0f, 1.0f);
    k.set_density(kOrbitD, kOrbitD);
    k.job.opt.set_lo(22, lo22);
    k.knat(IB, 1.0f);
    double top = 0;
    for (int n = 1; n <= 20; ++n)
      for (int i = 1; i <= 60; ++i) top = std::max(top, double(std::abs(k.ff(n, i))));
    return top;
  };
  for (int t : {9, 10, 11, 12, 13, 14})
    for (bool lo22 : {false, true}) EXPECT_GT(run(t, lo22, 2), 0.0) << t;
  for (int t : {9, 11, 13}) EXPECT_EQ(run(t, false, 1), 0.0) << t;
}

// The fold is linear in the quadratic strengths as well: the six quadratic
// types at once on two ranges, with the central and spin-orbit ones, equal
// the sum of the types folded one by one.
TEST(Knat, QuadraticComponentsOnTwoRangesEqualTheSumOfSingleFolds) {
  const int INM = 150;
  auto run = [&](int only_type) {
    KernelSetup k(INM, 0.1f);
    k.range(1, 0.7f);
    k.range(2, 1.4f);
    for (int m = 1; m <= 2; ++m)
      for (int t : {1, 5, 9, 10, 11, 12, 13, 14})
        if (only_type == 0 || t == only_type)
          k.component(t, m, 10.0f / static_cast<float>(t + m), 0.5f * static_cast<float>(t));
    k.order(3, 1.4f, -0.6f);
    k.set_density(kOrbitD, kOrbitD);
    k.knat(2, 0.9f);
    return k;
  };
  const KernelSetup all = run(0);
  std::vector<double> sum(40 * INM, 0.0);
  double top = 0.0;
  for (int t : {1, 5, 9, 10, 11, 12, 13, 14}) {
    const KernelSetup one = run(t);
    for (int i = 1; i <= 40 * INM; ++i) sum[i - 1] += one.FF(i);
  }
  for (double v : sum) top = std::max(top, std::abs(v));
  for (int i = 1; i <= 40 * INM; ++i) ASSERT_NEAR(all.FF(i), sum[i - 1], 2e-5 * top) << i;
  EXPECT_GT(top, 0.0);
}

// The fold is linear in the strengths and additive over ranges: all
// components on two ranges at once (where consecutive groups reuse each
// other's radial steps) equal the sum of the components folded one by one.
TEST(Knat, AllComponentsOnTwoRangesEqualTheSumOfSingleFolds) {
  const int INM = 150;
  auto run = [&](int only_type, int only_range) {
    KernelSetup k(INM, 0.1f);
    k.range(1, 0.7f);
    k.range(2, 1.4f);
    for (int m = 1; m <= 2; ++m)
      for (int t = 1; t <= 8; ++t)
        if ((only_type == 0 || t == only_type) && (only_range == 0 || m == only_range))
          k.component(t, m, 10.0f / static_cast<float>(t + m), 1.0f * static_cast<float>(t));
    k.order(2, 0.6f, -1.4f);
    k.set_density(kOrbitD, kOrbitD);
    k.knat(2, 0.9f);
    return k;
  };
  const KernelSetup all = run(0, 0);
  std::vector<double> sum(40 * INM, 0.0);
  double top = 0.0;
  for (int m = 1; m <= 2; ++m)
    for (int t = 1; t <= 8; ++t) {
      const KernelSetup one = run(t, m);
      for (int i = 1; i <= 40 * INM; ++i) sum[i - 1] += one.FF(i);
    }
  for (double v : sum) top = std::max(top, std::abs(v));
  for (int i = 1; i <= 40 * INM; ++i) ASSERT_NEAR(all.FF(i), sum[i - 1], 1e-5 * top) << i;
  EXPECT_GT(top, 0.0);
}

}  // namespace
}  // namespace korv
