// Coulomb wave functions against an mpmath reference table, the Wronskian at
// every L, the exponent convention, continuity across the method boundaries,
// the Coulomb phase, and the argument check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cards/record.hpp"
#include "scattering/fcou.hpp"
#include "scattering/fcou_tables.hpp"

namespace korv {
namespace {

struct Call {
  int lmax = 0;
  std::vector<double> F, FP, G, GP;
  std::vector<int> IEXP;
  double sig0 = 0.0;
};

Call run_fcou(int lmax, double eta, double rho) {
  Call c;
  c.lmax = lmax;
  const auto n = static_cast<std::size_t>(lmax + 1);
  c.F.assign(n, 0.0);
  c.FP.assign(n, 0.0);
  c.G.assign(n, 0.0);
  c.GP.assign(n, 0.0);
  c.IEXP.assign(n, -1);
  FCOU(lmax, eta, rho, c.F, c.FP, c.G, c.GP, c.IEXP, c.sig0);
  return c;
}

// A reference value m * 10^e.
struct Decimal {
  double m = 0.0;
  int e = 0;
  // The value scaled by 10^shift, in double precision.
  double scaled(int shift) const { return m * std::pow(10.0, e + shift); }
};

struct RefPoint {
  std::string region;
  double eta = 0.0, rho = 0.0;
  int lmax = 0, L = 0;
  Decimal F, FP, G, GP;
};

struct Reference {
  std::map<double, double> sigma0;
  std::vector<RefPoint> points;
};

// The main table and the small table of points deep under the barrier, both
// made by tests/tools/coulomb_reference.py.
const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    for (const char* name : {"reference.txt", "wkb_barrier.txt"}) {
      std::ifstream in(std::string(KORV_SOURCE_DIR) + "/tests/fixtures/coulomb/" + name);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream is(line);
        std::string tag;
        is >> tag;
        if (tag == "S") {
          double eta = 0, s = 0;
          is >> eta >> s;
          r.sigma0[eta] = s;
        } else if (tag == "P") {
          RefPoint p;
          is >> p.region >> p.eta >> p.rho >> p.lmax >> p.L >> p.F.m >> p.F.e >> p.FP.m >> p.FP.e >> p.G.m >> p.G.e >>
              p.GP.m >> p.GP.e;
          r.points.push_back(p);
        }
      }
    }
    return r;
  }();
  return ref;
}

// Errors relative to the local amplitude: in the classically allowed region F
// and F'/k together make up the amplitude (so a node of F does not inflate the
// figure), under the barrier the measure is the plain relative error.
struct PointErrors {
  double F, FP, G, GP;
};
PointErrors errors(const RefPoint& p, const Call& c) {
  const auto i = static_cast<std::size_t>(p.L);
  const int ie = c.IEXP[i];
  const double q = std::fabs(1.0 - 2.0 * p.eta / p.rho - p.L * (p.L + 1.0) / (p.rho * p.rho));
  const double k = std::sqrt(std::max(q, 0.01));
  // Reference values brought to the program's decimal scale.
  const double F = p.F.scaled(ie), FP = p.FP.scaled(ie);
  const double G = p.G.scaled(-ie), GP = p.GP.scaled(-ie);
  const double ampF = std::hypot(F, FP / k), ampG = std::hypot(G, GP / k);
  return {std::fabs(c.F[i] - F) / ampF, std::fabs(c.FP[i] - FP) / (k * ampF), std::fabs(c.G[i] - G) / ampG,
          std::fabs(c.GP[i] - GP) / (k * ampG)};
}

// Tolerances by region (relative to the local amplitude). The ordinary
// methods are limited by the asymptotic series at R0, which normalises the
// Chebyshev solution for eta >= 2.5 and starts the Taylor series of G (its
// stop test on f alone ends it at a few 1e-8 for eta near 28); the Chebyshev
// solution for eta < 0 loses accuracy to rounding towards eta = -8 (a few
// 1e-7 at eta = -7.99, 1e-10 with 64-bit arithmetic); the large-|eta| forms
// by their truncation, which under the barrier grows towards eta rho = 12
// (1e-7 there: the next WKB order is of that size).
double tolerance(const std::string& region) {
  static const std::map<std::string, double> table = {
      {"eta0", 1e-13},        {"power", 5e-8},      {"chebyshev", 6e-7},       {"asymptotic", 1.5e-7},
      {"turning", 5e-8},      {"small_rho", 1e-10}, {"coue_neg", 1e-6},        {"coue_series", 1e-6},
      {"coue_wkb_in", 5e-8},  {"coue_wkb_small_x", 1.5e-7}, {"coue_transport", 5e-9}, {"coue_turning", 1e-6},
      {"coue_cheb_out", 1e-6}, {"coue_wkb_out", 1e-6}, {"top_l", 5e-8},
  };
  const auto it = table.find(region);
  return it == table.end() ? 0.0 : it->second;
}

// When LMAX lies above the natural start of the downward recursion
// (trunc(5|eta|) + LTP + 25), the recursion starts at LMAX + 1 from a rough
// guess and the top L carry an error of about (rho/(2L))^2 per step down.
// Returns that estimate (0 when the call starts the recursion higher).
double top_l_estimate(const RefPoint& p) {
  const double eta2 = p.eta * p.eta;
  auto turning = [&](int L) { return p.eta + std::sqrt(eta2 + L * (L + 1.0)); };
  int LTP = 0;
  if (!((p.eta > 0 && 2 * p.eta > p.rho) || p.rho < turning(1))) {
    if (p.rho >= turning(p.lmax)) return 0.0;
    while (LTP < p.lmax && !(turning(LTP) > p.rho)) ++LTP;
  }
  if (p.lmax < static_cast<int>(5.0 * std::fabs(p.eta)) + LTP + 25) return 0.0;
  return std::pow(p.rho / (2.0 * p.L), 2 * (p.lmax - p.L + 1));
}

TEST(Fcou, MatchesReferenceTableByRegion) {
  const Reference& ref = reference();
  ASSERT_GT(ref.points.size(), 150u) << "reference table missing";
  std::map<std::tuple<double, double, int>, Call> calls;
  std::map<std::string, PointErrors> worst;
  std::map<std::string, int> count;
  for (const RefPoint& p : ref.points) {
    auto key = std::make_tuple(p.eta, p.rho, p.lmax);
    if (!calls.count(key)) calls[key] = run_fcou(p.lmax, p.eta, p.rho);
    const Call& c = calls[key];
    const PointErrors e = errors(p, c);
    const double worst_fg = std::max({e.F, e.FP, e.G, e.GP});
    const double top = top_l_estimate(p);
    EXPECT_LT(std::max(e.G, e.GP), tolerance(p.region)) << p.region << " eta=" << p.eta << " rho=" << p.rho
                                                          << " L=" << p.L;
    if (top > 1e-9) {
      // Known error of the top L; G is recurred upward and is not affected.
      EXPECT_LT(std::max(e.F, e.FP), 3.0 * top) << "eta=" << p.eta << " rho=" << p.rho << " L=" << p.L;
      ++count["(top L, known)"];
      PointErrors& t = worst["(top L, known)"];
      t = {std::max(t.F, e.F), std::max(t.FP, e.FP), std::max(t.G, e.G), std::max(t.GP, e.GP)};
      continue;
    }
    PointErrors& w = worst[p.region];
    w = {std::max(w.F, e.F), std::max(w.FP, e.FP), std::max(w.G, e.G), std::max(w.GP, e.GP)};
    ++count[p.region];
    EXPECT_LT(worst_fg, tolerance(p.region)) << p.region << " eta=" << p.eta << " rho=" << p.rho
                                             << " lmax=" << p.lmax << " L=" << p.L << " errors " << e.F << " "
                                             << e.FP << " " << e.G << " " << e.GP;
  }
  EXPECT_GT(count["coue_wkb_small_x"], 0) << "table of points under the barrier missing";
  if (std::getenv("KORV_FCOU_REPORT")) {
    std::printf("%-16s %5s %10s %10s %10s %10s\n", "region", "n", "F", "F'", "G", "G'");
    for (const auto& [region, w] : worst)
      std::printf("%-16s %5d %10.2e %10.2e %10.2e %10.2e\n", region.c_str(), count[region], w.F, w.FP, w.G, w.GP);
  }
}

TEST(Fcou, ExponentConventionKeepsProductsOfOrderOne) {
  // Small rho and large L: G_L passes 10^15 many times. IEXP is a
  // non-decreasing multiple of 15, and F*G, F'*G carry no exponent.
  for (double eta : {0.5, -5.0, 30.0, 500.0}) {
    const Call c = run_fcou(200, eta, 0.01);
    EXPECT_GT(c.IEXP[200], 300) << eta;
    for (int L = 0; L <= 200; ++L) {
      const auto i = static_cast<std::size_t>(L);
      EXPECT_EQ(c.IEXP[i] % 15, 0);
      if (L > 0) {
        EXPECT_GE(c.IEXP[i], c.IEXP[i - 1]);
      }
      EXPECT_LT(std::fabs(c.G[i]), 1.0e15);
      const double fg = std::fabs(c.F[i] * c.G[i]);
      EXPECT_GT(fg, 1.0e-6) << "eta=" << eta << " L=" << L;
      EXPECT_LT(fg, 10.0) << "eta=" << eta << " L=" << L;
    }
  }
}

// Wronskian F'G - FG' over a grid of calls. The L = 0 value is 1 to the
// accuracy of the method that produced it; the recursions in L keep it there
// (the downward F is the pure regular solution, so W_L moves only by the
// error already present at L = 0).
TEST(Fcou, WronskianIsOneAtEveryL) {
  struct Case {
    double eta, rho;
    int lmax;
    double w0_tol;
  };
  std::vector<Case> cases;
  for (double eta : {0.0, 0.1, 0.5, 1.0, 3.0, 7.0, 15.0, 27.0, -0.5, -3.0, -7.5})
    for (double rho : {0.01, 0.5, 1.9, 4.0, 10.0, 15.0, 40.0, 120.0}) cases.push_back({eta, rho, 120, 5.0e-8});
  for (double eta : {-20.0, -9.0, 29.0, 60.0, 200.0, 500.0})
    for (double s : {0.005, 0.3, 0.8, 0.97, 1.0, 1.01, 1.2, 2.0})
      cases.push_back({eta, s * 2.0 * std::fabs(eta), 80, 1.0e-7});
  std::map<std::string, double> worst;
  for (const Case& cs : cases) {
    const Call c = run_fcou(cs.lmax, cs.eta, cs.rho);
    const double w0 = c.FP[0] * c.G[0] - c.F[0] * c.GP[0] - 1.0;
    EXPECT_LT(std::fabs(w0), cs.w0_tol) << "eta=" << cs.eta << " rho=" << cs.rho;
    double wmax = std::fabs(w0);
    for (int L = 1; L <= cs.lmax; ++L) {
      const auto i = static_cast<std::size_t>(L);
      const double w = c.FP[i] * c.G[i] - c.F[i] * c.GP[i] - 1.0;
      // Exact L = 0 values stay exact through the recursions; otherwise W_L
      // carries the error of the L = 0 method.
      const double tol_L = std::fabs(w0) <= 1.0e-13 ? 1.0e-12 : 2.0 * cs.w0_tol;
      EXPECT_LE(std::fabs(w), tol_L) << "eta=" << cs.eta << " rho=" << cs.rho << " L=" << L;
      wmax = std::max(wmax, std::fabs(w));
    }
    const std::string group = std::fabs(cs.eta) <= 8.0 ? "|eta| <= 8" : "large |eta|";
    worst[group] = std::max(worst[group], wmax);
    if (std::getenv("KORV_FCOU_REPORT") && wmax > 1e-12)
      std::printf("Wronskian eta=%g rho=%g: |W0-1| %.2e, max_L |W-1| %.2e\n", cs.eta, cs.rho, std::fabs(w0), wmax);
  }
  if (std::getenv("KORV_FCOU_REPORT"))
    for (const auto& [group, w] : worst) std::printf("Wronskian %s: worst |W-1| %.2e\n", group.c_str(), w);
}

TEST(Fcou, RiccatiBesselFunctionsAtEtaZero) {
  const double rho = 2.7;
  const Call c = run_fcou(2, 0.0, rho);
  const double s = std::sin(rho), co = std::cos(rho);
  EXPECT_NEAR(c.F[1], s / rho - co, 1e-15);
  EXPECT_NEAR(c.G[1], co / rho + s, 1e-15);
  EXPECT_NEAR(c.F[2], (3.0 / (rho * rho) - 1.0) * s - 3.0 * co / rho, 1e-14);
  EXPECT_NEAR(c.G[2], (3.0 / (rho * rho) - 1.0) * co + 3.0 * s / rho, 1e-14);
  EXPECT_EQ(c.sig0, 0.0);
}

TEST(Fcou, LmaxZeroFillsOnlyTheFirstSlot) {
  std::vector<double> F(1), FP(1), G(1), GP(1);
  std::vector<int> IEXP(1, -1);
  double sig0 = 0.0;
  FCOU(0, 0.5, 15.0, F, FP, G, GP, IEXP, sig0);
  EXPECT_EQ(IEXP[0], 0);
  EXPECT_NEAR(FP[0] * G[0] - F[0] * GP[0], 1.0, 1e-10);
}

TEST(Fcou, CoulombPhaseMatchesReference) {
  for (const auto& [eta, sigma] : reference().sigma0) {
    EXPECT_NEAR(CPHA(eta), sigma, 1.0e-13 * std::max(1.0, std::fabs(sigma))) << "eta=" << eta;
  }
}

TEST(Fcou, PhaseDerivativeIsTheDigammaCombination) {
  // d sigma_0 / d eta = Re psi(1 + i eta) = CPSI(eta) - 2 gamma + 1: ties the
  // two special functions together across all their series switches
  // (|eta| = 1e-8, 0.5, 1, 8).
  const double h = 1.0e-4;
  for (double eta : {1e-9, 0.2, 0.4999, 0.5001, 0.9999, 1.0001, 3.0, 7.9999, 8.0001, 40.0, -2.5, -300.0}) {
    const double slope = (CPHA(eta + h) - CPHA(eta - h)) / (2.0 * h);
    EXPECT_NEAR(slope, CPSI(eta) - 2.0 * 0.5772156649015329 + 1.0, 1.0e-8) << "eta=" << eta;
  }
}

TEST(Fcou, DigammaCombinationMatchesReference) {
  // Re psi(1 + i eta) + 2 gamma - 1 from mpmath's digamma (25 digits).
  const std::vector<std::pair<double, double>> table = {
      {0.3, -0.32232356358440705569}, {1.0, 0.24908165042554269848}, {5.0, 1.7672161744188123066},
      {-20.0, 3.150371988835890855},  {100.0, 4.7596098492078277246},
  };
  for (const auto& [eta, value] : table) EXPECT_NEAR(CPSI(eta), value, 2e-15 * std::max(1.0, std::fabs(value)));
  EXPECT_NEAR(CPSI(0.4999999), CPSI(0.5000001), 1e-6);
  EXPECT_DOUBLE_EQ(CPSI(0.0), 0.5772156649015329 - 1.0);
}

// Values on both sides of every boundary between methods agree to the
// accuracy of the methods.
TEST(Fcou, ContinuousAcrossMethodBoundaries) {
  struct Boundary {
    const char* what;
    double eta, rho;  // the boundary point
    bool in_eta;      // step across in eta (else in rho)
    double tol;
  };
  const double d = 1.0e-9;
  auto R0 = [](double eta) { return 1.666666666666667 * std::fabs(eta) + 7.5; };
  const std::vector<Boundary> table = {
      {"R0, eta 0.5", 0.5, R0(0.5), false, 1e-7},
      {"R0, eta 3", 3.0, R0(3.0), false, 1e-7},
      {"R0, eta -5", -5.0, R0(-5.0), false, 1e-7},
      {"R0, eta 15", 15.0, R0(15.0), false, 1e-7},
      {"R0, eta 27", 27.0, R0(27.0), false, 1e-7},
      {"power/Chebyshev rho 2", 5.0, 2.0, false, 1e-7},
      {"power/Chebyshev eta 10", 10.0, 1.0, true, 1e-7},
      {"power/Chebyshev eta >= 10", 20.0, 16.0, false, 1e-7},
      {"Chebyshev scale eta 2.5", 2.5, 5.0, true, 1e-7},
      {"G series/Taylor eta -2", -2.0, 8.0, false, 1e-7},
      {"G series/Taylor eta 5", 5.0, 1.95, false, 1e-7},
      {"G series/Taylor eta 12", 12.0, 1.05, false, 1e-7},
      {"eta 28, rho 0.3", 28.0, 0.3, true, 1e-6},
      {"eta 28, rho 20", 28.0, 20.0, true, 1e-6},
      {"eta 28, rho 50", 28.0, 50.0, true, 1e-6},
      {"eta 28, rho 70", 28.0, 70.0, true, 1e-6},
      {"eta 28, rho 200", 28.0, 200.0, true, 1e-6},
      {"eta -8, rho 1", -8.0, 1.0, true, 1e-6},
      {"eta -8, rho 5", -8.0, 5.0, true, 1e-6},
      {"eta -8, rho 30", -8.0, 30.0, true, 1e-6},
      {"|eta| rho 14.0625", -10.0, 1.40625, false, 1e-6},
      {"eta rho 12", 30.0, 0.4, false, 2e-7},
      {"rho X, eta 30", 30.0, 60.0 - 6.75 * std::pow(30.0, 0.4), false, 1e-8},
      {"rho X, eta 500", 500.0, 1000.0 - 6.75 * std::pow(500.0, 0.4), false, 1e-8},
      {"rho 2eta + 20 eta^1/4, eta 30", 30.0, 60.0 + 20.0 * std::pow(30.0, 0.25), false, 1e-6},
      {"rho 2eta + 20 eta^1/4, eta 500", 500.0, 1000.0 + 20.0 * std::pow(500.0, 0.25), false, 1e-6},
      {"rho 2eta, eta 30", 30.0, 60.0, false, 1e-8},
      {"rho 2eta, eta 100", 100.0, 200.0, false, 1e-8},
      {"rho 2eta, eta 500", 500.0, 1000.0, false, 1e-8},
  };
  const int lmax = 10;
  for (const Boundary& b : table) {
    // Across rho = 2 eta the turning-point formulas hold within 1e-9; step
    // just beyond that band on either side.
    const double step = std::string(b.what).rfind("rho 2eta,", 0) == 0 ? 2.0 * d : d;
    const Call lo = b.in_eta ? run_fcou(lmax, b.eta - step, b.rho) : run_fcou(lmax, b.eta, b.rho - step);
    const Call hi = b.in_eta ? run_fcou(lmax, b.eta + step, b.rho) : run_fcou(lmax, b.eta, b.rho + step);
    double worst = 0.0;
    for (int L = 0; L <= lmax; ++L) {
      const auto i = static_cast<std::size_t>(L);
      // The two sides may split off different exponents: compare on the
      // scale of the lower side.
      const double up = std::pow(10.0, lo.IEXP[i] - hi.IEXP[i]);
      const double F = hi.F[i] * up, FP = hi.FP[i] * up, G = hi.G[i] / up, GP = hi.GP[i] / up;
      const double ampF = std::hypot(lo.F[i], lo.FP[i]), ampG = std::hypot(lo.G[i], lo.GP[i]);
      worst = std::max({worst, std::fabs(lo.F[i] - F) / ampF, std::fabs(lo.FP[i] - FP) / ampF,
                        std::fabs(lo.G[i] - G) / ampG, std::fabs(lo.GP[i] - GP) / ampG});
    }
    EXPECT_LT(worst, b.tol) << b.what;
    if (std::getenv("KORV_FCOU_REPORT")) std::printf("boundary %-32s jump %.2e\n", b.what, worst);
  }
}

TEST(Fcou, TurningPointBandUsesTheTurningPointFormulas) {
  // eta = 29, rho = 58 + 1e-10 lies in the 1e-9 band: same values as rho = 58.
  const Call at = run_fcou(3, 29.0, 58.0);
  const Call near = run_fcou(3, 29.0, 58.0 + 1.0e-10);
  EXPECT_EQ(at.F[0], near.F[0]);
  EXPECT_EQ(at.G[0], near.G[0]);
  EXPECT_EQ(at.FP[0], near.FP[0]);
  EXPECT_EQ(at.GP[0], near.GP[0]);
}

// Under the barrier the WKB form gives F' and G' from its own series for the
// derivative of the phase and the log-amplitude; they must be the derivatives
// of the F and G it gives (fourth-order central differences, step 1e-3 rho).
// Deep under the barrier (eta rho near 12) each higher phase correction is
// larger than the finite-difference error, so a sign or a term that differs
// between the value and its derivative shows up here.
TEST(Fcou, WkbBarrierDerivativesAreDerivativesOfTheValues) {
  for (double eta : {28.5, 60.0, 500.0}) {
    const double sig0 = CPHA(eta);
    for (double eta_rho : {12.5, 20.0, 50.0}) {
      const double rho = eta_rho / eta, h = 1.0e-3 * rho;
      double F[5], FP[5], G[5], GP[5];
      int IEXP[5];
      for (int j = 0; j < 5; ++j) COUE(eta, rho + (j - 2) * h, F[j], FP[j], G[j], GP[j], IEXP[j], sig0);
      ASSERT_TRUE(IEXP[0] == IEXP[2] && IEXP[4] == IEXP[2]) << "exponent changes within the stencil";
      const double dF = (F[0] - 8.0 * F[1] + 8.0 * F[3] - F[4]) / (12.0 * h);
      const double dG = (G[0] - 8.0 * G[1] + 8.0 * G[3] - G[4]) / (12.0 * h);
      EXPECT_NEAR(dF / FP[2], 1.0, 5.0e-9) << "eta=" << eta << " rho=" << rho;
      EXPECT_NEAR(dG / GP[2], 1.0, 5.0e-9) << "eta=" << eta << " rho=" << rho;
    }
  }
}

// The stored WKB correction coefficients against the exact rationals that
// tests/tools/wkb_coefficients.py derives from the WKB recursion (15 to 16
// digits are stored).
TEST(Fcou, WkbCorrectionTablesHoldTheExactRationals) {
  struct Ratio {
    double num, den;
  };
  auto check = [](const char* name, const auto& table, const std::vector<Ratio>& exact) {
    ASSERT_EQ(table.size(), exact.size()) << name;
    for (std::size_t k = 0; k < exact.size(); ++k) {
      const double v = exact[k].num / exact[k].den;
      EXPECT_NEAR(table[k], v, 5.0e-15 * v) << name << "_" << k;
    }
  };
  check("P", fcou_tables::kP,
        {{1899, 163840}, {633, 16384}, {1527, 32768}, {199, 4096}, {56845, 49152}, {232959, 40960},
         {1518341, 114688}, {631511, 36864}, {415827, 32768}, {82825, 16384}, {82825, 98304}});
  check("X", fcou_tables::kX,
        {{543483, 29360128}, {181161, 2097152}, {656307, 4194304}, {149961, 1048576}, {807245, 4194304},
         {53482429, 6291456}, {1523671047, 20971520}, {1122269745, 3670016}, {9688451597, 12582912},
         {2630157975, 2097152}, {5711465697, 4194304}, {5154711101, 5242880}, {1907514903, 4194304},
         {256406305, 2097152}, {1282031525, 88080384}});
  check("D", fcou_tables::kD, {{1899, 65536}, {1899, 8192}, {825, 1024}, {205, 128}, {39, 128}, {45, 8}});
  check("E", fcou_tables::kE,
        {{543483, 8388608}, {181161, 262144}, {217773, 65536}, {77685, 8192}, {72485, 4096}, {17811, 512},
         {3213, 64}, {315, 4}});
}

TEST(Fcou, EtaFiveHundredIsAccepted) {
  const Call c = run_fcou(5, -500.0, 3.0);
  for (int L = 0; L <= 5; ++L) EXPECT_TRUE(std::isfinite(c.F[static_cast<std::size_t>(L)]));
  const Call d = run_fcou(5, 500.0, 3.0);
  EXPECT_NEAR(d.FP[0] * d.G[0] - d.F[0] * d.GP[0], 1.0, 1e-6);
}

void call_out_of_range(double eta, double rho) {
  cards::listing().use_file(stderr);
  run_fcou(3, eta, rho);
}

TEST(FcouDeathTest, ArgumentOutOfRangeStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_out_of_range(0.5, 0.0), testing::ExitedWithCode(1),
              "  FCOU   \\*\\*\\*  ETA =  5\\.00000E-01,  RHO =  0\\.00000E\\+00   ARGUMENT OUT OFF RANGE");
  EXPECT_EXIT(call_out_of_range(500.5, 10.0), testing::ExitedWithCode(1),
              "  FCOU   \\*\\*\\*  ETA =  5\\.00500E\\+02,  RHO =  1\\.00000E\\+01   ARGUMENT OUT OFF RANGE");
  EXPECT_EXIT(call_out_of_range(-501.0, 1.0), testing::ExitedWithCode(1),
              "ETA = -5\\.01000E\\+02,  RHO =  1\\.00000E\\+00   ARGUMENT OUT OFF RANGE");
  EXPECT_EXIT(call_out_of_range(1.0, -2.0), testing::ExitedWithCode(1),
              "RHO = -2\\.00000E\\+00   ARGUMENT OUT OFF RANGE");
}

// Arguments the tests above cannot order: a NaN (every comparison false),
// and a rho so small that the functions of the higher L leave the range of a
// double (F_28 ~ rho^29 / 57!!), which gave NaN and undefined integer
// conversions of the decimal exponents.
TEST(FcouDeathTest, NaNAndUnrepresentableArgumentsAreOutOfRange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_out_of_range(std::nan(""), 1.0), testing::ExitedWithCode(1), "ARGUMENT OUT OFF RANGE");
  EXPECT_EXIT(call_out_of_range(1.0, std::nan("")), testing::ExitedWithCode(1), "ARGUMENT OUT OFF RANGE");
  EXPECT_EXIT(call_out_of_range(1.0, INFINITY), testing::ExitedWithCode(1), "ARGUMENT OUT OFF RANGE");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cards::listing().use_file(stderr);
        run_fcou(28, 1.8e-22, 5.7e-21);
      },
      testing::ExitedWithCode(1), "ETA =  1\\.80000E-22,  RHO =  5\\.70000E-21   ARGUMENT OUT OFF RANGE");
}

}  // namespace
}  // namespace korv
