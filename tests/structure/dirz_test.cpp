// Macroscopic form factors: Woods–Saxon derivatives and powers against finite
// differences of the shape, the vanishing-moment normalisation, the Coulomb
// multipoles of a uniform sphere and of a charge distribution, and the
// tabulated components.
#include "structure/dirz.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "run/state.hpp"

namespace korv {
namespace {

constexpr double kPi = 3.14159265358979323846;
// e² in MeV fm as the program takes it (the CODATA value 1.43996 differs by
// 7e-5, which would hide the quadrature error).
constexpr double kE2 = 1.43986;

struct Component {
  int id;
  std::vector<float> par;  // seven parameters, or one strength
};

// A transition with a macroscopic description laid out as the excited-state
// reader leaves it, and the form-factor table after it.
struct Macro {
  WorkArray w{200000};
  Job job{w};
  std::string out;
  int IEXC = 101;
  int IFF = 5001;
  int INM;
  std::vector<std::int32_t> ints;  // description words (integers; reals stored bitwise)

  Macro(int inm, float H, int J, bool natural = true) : INM(inm) {
    job.reg.NDIM = w.single_words();
    job.deck.INM = inm;
    job.deck.H = H;
    job.deck.J = J;
    job.opt.set_lo(20, natural);
    job.opt.set_lo(26, true);
    cards::listing().capture(&out);
  }
  ~Macro() { cards::listing().capture(nullptr); }

  // kinds[K-1]: the components of kind K. Tables: radii then the value tables.
  void describe(const std::vector<std::vector<Component>>& kinds, const std::vector<float>& radii = {},
                const std::vector<std::vector<float>>& tables = {}) {
    const int nhead = kinds.size() > 7 ? 19 : 11;
    IntView di = w.ints(IEXC, 2000);
    RealView dr = w.real(IEXC, 2000);
    di.set(1, nhead);
    di.set(3, static_cast<int>(radii.size()));
    di.set(4, static_cast<int>(tables.size()));
    int pos = nhead;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      di.set(5 + static_cast<int>(k), static_cast<int>(kinds[k].size()));
      for (const Component& c : kinds[k]) di.set(++pos, c.id);
      for (const Component& c : kinds[k])
        for (float p : c.par) dr.set(++pos, p);
    }
    if (!tables.empty()) {
      di.set(2, pos);
      for (float r : radii) dr.set(++pos, r);
      for (const auto& t : tables)
        for (float v : t) dr.set(++pos, v);
    }
  }
  void run() { DIRZ(job, IEXC, IFF); }
  float ff(int column, int i) { return w.real(IFF + (column - 1) * INM + i - 1, 1)(1); }
  float param(int kind_offset) { return w.real(IEXC + kind_offset - 1, 1)(1); }
};

std::vector<std::vector<Component>> kind(int K, const std::vector<Component>& comps) {
  std::vector<std::vector<Component>> k(7);
  k[static_cast<std::size_t>(K - 1)] = comps;
  return k;
}

// n-th derivative by central differences at two steps, Richardson-combined
// (error of order h⁴), in double.
double derivative(const std::function<double(double)>& f, double x, int n, double h) {
  auto central = [&](double s) {
    double sum = 0.0, binom = 1.0;
    for (int k = 0; k <= n; ++k) {
      sum += ((k % 2 == 0) ? 1.0 : -1.0) * binom * f(x + (0.5 * n - k) * s);
      binom = binom * (n - k) / (k + 1);
    }
    return sum / std::pow(s, n);
  };
  return (4.0 * central(0.5 * h) - central(h)) / 3.0;
}

double fermi(double r, double R, double a) { return 1.0 / (1.0 + std::exp((r - R) / a)); }
double surface(double r, double R, double a) {
  const double e = std::exp((r - R) / a);
  return 4.0 * e / ((1.0 + e) * (1.0 + e));
}

// Strength of a derivative of order n: R^n/n! with the multipole factor
// 1/sqrt(4π(2J+1)).
double order_strength(double V, double R, int n, int J) {
  if (n == 0) return V;
  double c = V / std::sqrt(4.0 * kPi * (2 * J + 1));
  for (int k = 1; k <= n; ++k) c *= R / k;
  return c;
}

TEST(Dirz, WoodsSaxonDerivativesMatchFiniteDifferencesOfTheShape) {
  const int INM = 150, J = 2;
  const float H = 0.1f;
  struct Case {
    float V1, V2, anx;
  };
  const Case cases[] = {{-50.0f, 0.0f, 0.0f}, {0.0f, 12.0f, 0.0f}, {-50.0f, 0.0f, 0.5f},
                        {0.0f, 12.0f, -0.4f}, {-40.0f, 8.0f, 1.3f}};
  const double R1 = 5.2, a1 = 0.65, R2 = 4.7, a2 = 0.55;
  for (const Case& c : cases) {
    // Orders 0..3 as ordinary form factors (kind 1), and the spin–orbit
    // kind's companion 4/r³·dF/dr, which needs one order more.
    for (int m = 1; m <= 4; ++m) {
      for (bool so : {false, true}) {
        SCOPED_TRACE(testing::Message() << "V1 " << c.V1 << " V2 " << c.V2 << " power " << c.anx
                                        << " order " << m - 1 << (so ? " spin-orbit" : ""));
        Macro t(INM, H, J);
        t.describe(kind(so ? 6 : 1, {{m, {c.V1, float(R1), float(a1), c.V2, float(R2), float(a2), c.anx}}}));
        t.run();
        const double P = 1.0 + c.anx;
        const double C1 = order_strength(c.V1, R1, m - 1, J), C2 = order_strength(c.V2, R2, m - 1, J);
        auto shape = [&](double r) {
          return C1 * std::pow(fermi(r, R1, a1), P) + C2 * std::pow(surface(r, R2, a2), P);
        };
        // Signed derivative (-1)^n dⁿ/drⁿ.
        auto signed_derivative = [&](double r, int n) {
          const double d = n == 0 ? shape(r) : derivative(shape, r, n, 0.02);
          return (n % 2 == 0) ? d : -d;
        };
        double scale = 0.0, err = 0.0, scale_so = 0.0, err_so = 0.0;
        for (int i = 5; i <= INM; ++i) {
          const double r = i * double(H);
          if (!so) {
            const double expect = -signed_derivative(r, m - 1);
            scale = std::max(scale, std::fabs(expect));
            err = std::max(err, std::fabs(t.ff(3, i) - expect));
          } else {
            const double expect = signed_derivative(r, m - 1);
            const double expect_so = -4.0 / (r * r * r) * signed_derivative(r, m);
            scale = std::max(scale, std::fabs(expect));
            err = std::max(err, std::fabs(t.ff(43, i) - expect));
            scale_so = std::max(scale_so, std::fabs(expect_so));
            err_so = std::max(err_so, std::fabs(t.ff(44, i) - expect_so));
          }
        }
        EXPECT_LT(err, 1e-4 * scale);
        if (so) {
          EXPECT_LT(err_so, 1e-4 * scale_so);
        }
      }
    }
  }
}

TEST(Dirz, NegativeIdentificationMakesTheMomentVanish) {
  const int INM = 120;
  const float H = 0.1f;
  for (int J : {0, 2, 3}) {
    for (int K : {1, 6}) {
      SCOPED_TRACE(testing::Message() << "J " << J << " kind " << K);
      Macro t(INM, H, J);
      t.describe(kind(K, {{2, {-40.0f, 5.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f}},
                          {-1, {-10.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}}}));
      t.run();
      // Σ r^(J+2)·F for ordinary kinds, Σ r^(J+4)·F for the spin–orbit kind.
      const int n = J + (K == 6 ? 4 : 2);
      const int column = K == 6 ? 43 : 3;
      double sum = 0.0, size = 0.0;
      for (int i = 1; i <= INM; ++i) {
        const double w = std::pow(i * double(H), n) * t.ff(column, i);
        sum += w;
        size += std::fabs(w);
      }
      EXPECT_LT(std::fabs(sum), 1e-5 * size);
      EXPECT_GT(size, 0.0);
    }
  }
}

// Multipole J of the potential of a charge spread on a sphere of radius R, per
// unit of charge density and area factor: 4π/(2J+1)·R²·r<^J/r>^(J+1).
double shell_potential(double r, double R, int J) {
  const double rl = std::min(r, R), rg = std::max(r, R);
  return 4.0 * kPi / (2 * J + 1) * R * R * std::pow(rl, J) / std::pow(rg, J + 1);
}

TEST(Dirz, UniformSphereCoulombMatchesTheChargedSpherePotential) {
  const int INM = 200;
  const float H = 0.1f;
  const double R = 5.05, Z = 20.0, beta = 0.3;
  for (int J : {1, 2, 4}) {
    for (int m = 2; m <= 4; ++m) {
      SCOPED_TRACE(testing::Message() << "J " << J << " order " << m - 1);
      Macro t(INM, H, J);
      t.describe(kind(5, {{m, {float(Z * beta), float(R), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}}}));
      t.run();
      // Deforming the surface of a uniform sphere of charge Ze, density
      // 3Ze/(4πR³), by β·R^(m-1)/(m-1)!·(d/dR)^(m-2) puts the surface charge on
      // the shell; the multipole factor 1/sqrt(4π) is the convention of the
      // form factors.
      const double rho0 = 3.0 * Z / (4.0 * kPi * R * R * R);
      auto shell = [&](double rr) { return [&, rr](double Rs) { return shell_potential(rr, Rs, J); }; };
      double scale = 0.0, err = 0.0;
      for (int i = 1; i <= INM; ++i) {
        const double r = i * double(H);
        if (m > 2 && std::fabs(r - R) < 0.1) continue;  // kink of the shell potential
        double deriv = m == 2 ? shell_potential(r, R, J) : derivative(shell(r), R, m - 2, 0.01);
        double fact = 1.0;
        for (int k = 1; k <= m - 1; ++k) fact *= k;
        const double expect = kE2 / std::sqrt(4.0 * kPi) * beta * rho0 * std::pow(R, m - 1) / fact * deriv;
        scale = std::max(scale, std::fabs(expect));
        err = std::max(err, std::fabs(t.ff(3, i) - expect));
      }
      EXPECT_LT(err, 2e-4 * scale);
      EXPECT_EQ(t.job.ker.CTOT, t.ff(3, INM));
    }
  }
  Macro monopole(INM, H, 0);
  monopole.describe(kind(5, {{2, {6.0f, float(R), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}}}));
  monopole.run();
  for (int i = 1; i <= INM; ++i) ASSERT_EQ(monopole.ff(3, i), 0.0f);
}

TEST(Dirz, ChargeDistributionPotentialMatchesDirectQuadrature) {
  const int INM = 160;
  const float H = 0.1f;
  const double V1 = 20.0, R1 = 4.8, a1 = 0.55;
  struct Case {
    int J, m;
  };
  for (const Case c : {Case{0, 1}, Case{2, 1}, Case{2, 2}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << "J " << c.J << " order " << c.m - 1);
    Macro t(INM, H, c.J);
    t.describe(kind(5, {{c.m, {float(V1), float(R1), float(a1), 0.0f, 0.0f, 0.0f, 0.0f}}}));
    t.run();
    // The charge distribution (strength V1 of the order-0 shape: V1 charges),
    // and its multipole
    // potential e²/(2J+1)·[r^-(J+1) ∫_0^r ρ r'^(J+2) dr' + r^J ∫_r ρ r'^(1-J) dr'],
    // both by Simpson's rule on a grid 40 times finer, up to the last point.
    const int n = c.m - 1;
    auto rho = [&](double r) {
      auto f = [&](double x) { return fermi(x, R1, a1); };
      const double d = n == 0 ? f(r) : derivative(f, r, n, 0.01);
      // Transition densities are signed derivatives (-1)^n dⁿ/drⁿ of the shape.
      return order_strength(V1, R1, n, c.J) * (n % 2 == 0 ? d : -d);
    };
    const double rmax = INM * double(H);
    auto simpson = [](const std::function<double(double)>& g, double lo, double hi) {
      const int N = 2 * std::max(2, static_cast<int>((hi - lo) / 0.0025 / 2) + 1);
      const double h = (hi - lo) / N;
      double s = g(lo) + g(hi);
      for (int k = 1; k < N; ++k) s += (k % 2 ? 4.0 : 2.0) * g(lo + k * h);
      return s * h / 3.0;
    };
    const double charge = simpson([&](double r) { return r * r * fermi(r, R1, a1); }, 0.0, rmax);
    double scale = 0.0, err = 0.0;
    for (int i = 4; i <= INM; i += 4) {
      const double r = i * double(H);
      const double inner = simpson([&](double x) { return rho(x) * std::pow(x, c.J + 2); }, 0.0, r);
      const double outer = i < INM ? simpson([&](double x) { return rho(x) * std::pow(x, 1 - c.J); }, r, rmax) : 0.0;
      const double expect = kE2 / charge / (2 * c.J + 1) * (inner / std::pow(r, c.J + 1) + std::pow(r, c.J) * outer);
      scale = std::max(scale, std::fabs(expect));
      err = std::max(err, std::fabs(t.ff(3, i) - expect));
    }
    EXPECT_LT(err, 1e-3 * scale);
    EXPECT_EQ(t.job.ker.CTOT, t.ff(3, INM));
  }
}

TEST(Dirz, TabulatedComponentsInterpolateThroughFourPoints) {
  const int INM = 60;
  const float H = 0.1f;
  // A cubic is reproduced exactly, also outside the tabulated radii.
  auto cubic = [](double r) { return 2.0 - r + 0.5 * r * r - 0.1 * r * r * r; };
  std::vector<float> radii, values;
  for (double r = 0.6; r <= 5.0; r += 0.55) {
    radii.push_back(float(r));
    values.push_back(float(cubic(r)));
  }
  Macro t(INM, H, 1);
  t.describe(kind(2, {{101, {3.0f}}}), radii, {values});
  t.run();
  for (int i = 1; i <= INM; ++i) EXPECT_NEAR(t.ff(4, i), 3.0 * cubic(i * 0.1), 2e-6 * std::max(1.0, std::fabs(3.0 * cubic(i * 0.1)))) << "point " << i;
}

// Fewer than four tabulated points: the interpolation goes through the points
// there are (a quadratic through three is reproduced everywhere), and a table
// without points gives a zero form factor; nothing is read beyond the table.
TEST(Dirz, TabulatedComponentsWithFewerThanFourPoints) {
  const int INM = 60;
  const float H = 0.1f;
  auto quadratic = [](double r) { return 1.5 - 0.4 * r + 0.05 * r * r; };
  const std::vector<float> radii = {1.0f, 2.5f, 4.0f};
  std::vector<float> values;
  for (float r : radii) values.push_back(float(quadratic(r)));
  Macro three(INM, H, 1);
  three.describe(kind(1, {{101, {2.0f}}}), radii, {values});
  three.run();
  for (int i = 1; i <= INM; ++i)
    EXPECT_NEAR(three.ff(3, i), 2.0 * quadratic(i * 0.1), 2e-6) << "point " << i;

  Macro none(INM, H, 1);
  none.describe(kind(1, {{101, {2.0f}}}), {}, {{}});
  none.run();
  for (int i = 1; i <= INM; ++i) ASSERT_EQ(none.ff(3, i), 0.0f);
}

// Far outside a sharp surface exp((r − R)/a) stops growing at 1e15; the
// highest derivatives (fifth order for the spin–orbit companion of a
// third-order surface term) and the chain rule of a fractional power stay
// finite there and stay negligible instead of overflowing.
TEST(Dirz, DerivativesStayFiniteFarOutsideASharpSurface) {
  const int INM = 200;
  const float H = 0.1f;
  for (float anx : {0.0f, -0.5f, 1.5f}) {
    for (int m = 1; m <= 4; ++m) {
      SCOPED_TRACE(testing::Message() << "power " << anx << " order " << m - 1);
      Macro t(INM, H, 2);
      t.describe(kind(6, {{m, {-30.0f, 4.0f, 0.2f, 6.0f, 4.5f, 0.15f, anx}}}));
      t.run();
      double peak = 0.0, peak_so = 0.0;
      for (int i = 1; i <= INM; ++i) {
        ASSERT_TRUE(std::isfinite(t.ff(43, i))) << "point " << i;
        ASSERT_TRUE(std::isfinite(t.ff(44, i))) << "point " << i;
        ASSERT_TRUE(std::isfinite(t.ff(3, i))) << "point " << i;
        peak = std::max(peak, double(std::fabs(t.ff(43, i))));
        peak_so = std::max(peak_so, double(std::fabs(t.ff(44, i))));
      }
      // 20 fm is some 80 diffusenesses beyond both surfaces, where the frozen
      // exponential leaves the shape at about 1e-15 (its power 1 + ANX).
      EXPECT_LT(std::fabs(t.ff(43, INM)), 1e-5 * peak);
      EXPECT_LT(std::fabs(t.ff(44, INM)), 1e-5 * peak_so);
    }
  }
}

TEST(Dirz, TabulatedSpinOrbitGivesFormFactorAndDerivativeTerm) {
  // The table holds r²·g(r) with g = r - 1: the form factor is g and the
  // companion d(r²g)/dr / r = 3r - 2 (the seven-point derivative is exact for
  // this cubic through the origin).
  const int INM = 50;
  const float H = 0.1f;
  std::vector<float> radii, values;
  for (double r = 0.5; r <= 4.6; r += 0.5) {
    radii.push_back(float(r));
    values.push_back(float(r * r * (r - 1.0)));
  }
  Macro t(INM, H, 2);
  t.describe(kind(6, {{101, {1.0f}}}), radii, {values});
  t.run();
  for (int i = 1; i <= INM; ++i) {
    const double r = i * double(H);
    EXPECT_NEAR(t.ff(43, i), r - 1.0, 2e-4) << "point " << i;
    EXPECT_NEAR(t.ff(44, i), 3.0 * r - 2.0, 2e-4) << "point " << i;
  }
}

TEST(Dirz, IndependentFormFactorsFillTheirColumns) {
  // Natural parity with LO(28): kinds 6..11 go to columns 7..12, kinds 12..15
  // to columns 27..30 divided by the step.
  const int INM = 40;
  const float H = 0.1f;
  Macro t(INM, H, 2);
  t.job.opt.set_lo(28, true);
  std::vector<std::vector<Component>> kinds(15);
  for (int K = 6; K <= 15; ++K)
    kinds[static_cast<std::size_t>(K - 1)] = {{1, {float(K), 5.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}}};
  t.describe(kinds);
  t.run();
  for (int K = 6; K <= 15; ++K) {
    const int column = K <= 11 ? K + 1 : K + 15;
    const double scale = K <= 11 ? 1.0 : 1.0 / double(H);
    for (int i = 1; i <= INM; i += 7)
      EXPECT_NEAR(t.ff(column, i), -K * fermi(i * double(H), 5.0, 0.5) * scale, 2e-5 * K * scale)
          << "kind " << K << " point " << i;
  }
  for (int i = 1; i <= INM; ++i) ASSERT_EQ(t.ff(3, i), 0.0f);
}

TEST(Dirz, GridColumnsWithoutMacroscopicDescription) {
  const int INM = 30;
  Macro t(INM, 0.1f, 2);
  t.job.opt.set_lo(26, false);
  for (int c = 3; c <= 42; ++c) t.w.real(t.IFF + (c - 1) * INM, INM).fill(7.0f);
  t.run();
  for (int i = 1; i <= INM; ++i) {
    const double r = i * double(0.1f);
    EXPECT_EQ(t.ff(1, i), float(r));
    EXPECT_EQ(t.ff(2, i), float(r * r));
    for (int c = 3; c <= 42; ++c) ASSERT_EQ(t.ff(c, i), 0.0f);
  }
  EXPECT_EQ(t.out, "");
}

TEST(Dirz, SmallDiffusenessAndPowerAreCorrected) {
  Macro t(40, 0.1f, 2);
  t.describe(kind(3, {{1, {-50.0f, 5.0f, -0.5f, 5.0f, 4.0f, 0.0f, -1.0f}}}));
  t.run();
  EXPECT_EQ(t.out,
            " SURFACE DIFFUSENESS =-0.50000000E+00 TOO SMALL CHANGED TO ITS MINIMUM VALUE IN DIRZ FOR "
            "THE FORM-FACTOR  3  AND I = 1\n"
            " SURFACE DIFFUSENESS = 0.00000000E+00 TOO SMALL CHANGED TO ITS MINIMUM VALUE IN DIRZ FOR "
            "THE FORM-FACTOR  3  AND I = 2\n"
            " POWER 1+  -0.100000E+01  CHANGED TO .2 FOR THE FORM-FACTOR    3\n");
  // The corrected values stay in the description (parameters from word 13).
  EXPECT_EQ(t.param(15), 0.5f);
  EXPECT_EQ(t.param(18), 0.02f * 0.1f);
  EXPECT_EQ(t.param(19), -0.8f);
  for (int i = 1; i <= 40; ++i) ASSERT_TRUE(std::isfinite(t.ff(5, i)));
}

TEST(Dirz, SpinOrbitKindOfUnnaturalParityLeavesNaturalColumnsAlone) {
  for (bool natural : {true, false}) {
    Macro t(80, 0.1f, 2, natural);
    t.describe(kind(6, {{1, {6.0f, 4.5f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f}}}));
    t.run();
    const float JJ = 3.0f;  // J(J+1)/2
    const float s = natural ? -1.0f : 1.0f;
    for (int i = 1; i <= 80; ++i) {
      const float t0 = t.ff(43, i), t1 = t.ff(44, i);
      EXPECT_FLOAT_EQ(t.ff(3, i), JJ * t0 - t1);
      EXPECT_FLOAT_EQ(t.ff(5, i), 0.5f * (s * t0 + t1));
      EXPECT_FLOAT_EQ(t.ff(7, i), -JJ * t0);
      EXPECT_EQ(t.ff(11, i), natural ? JJ * t0 : 0.0f);
      EXPECT_EQ(t.ff(15, i), natural ? t.ff(1, i) * 0.1f * t0 : 0.0f);
    }
  }
}

}  // namespace
}  // namespace korv
