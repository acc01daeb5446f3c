// Independent checks of the whole-deck listing cases in tests/decks/: the
// program runs on each case's deck and the numbers it prints are compared with
// evaluations made here by other means (orthogonal-polynomial recurrences, an
// independent eigenvalue search, closed-form shapes and multipole potentials,
// the storage layout formulas, the amplitude transformations redone by hand).
// The stored listings only guard against change; these tests say they are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run/listing_support.hpp"

namespace korv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kE2 = 1.43986;              // e², MeV fm
constexpr double kTwoMuOverHbar2 = 0.0478326;  // 2·u/(ħc)², MeV⁻¹ fm⁻²

// ---------------------------------------------------------------- listing access

struct Listing {
  std::vector<std::string> line;
  int status = -1;
  std::string errors;

  // Index of the first line at or after `from` that contains `text`, or -1.
  int find(const std::string& text, int from = 0) const {
    for (int i = std::max(from, 0); i < static_cast<int>(line.size()); ++i)
      if (line[i].find(text) != std::string::npos) return i;
    return -1;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : line)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
};

Listing run_case(const std::string& name) {
  const DeckRun run = run_korv91_file(std::string(KORV_SOURCE_DIR) + "/tests/decks/" + name + "/deck");
  Listing l;
  std::stringstream in(run.listing);
  std::string s;
  while (std::getline(in, s)) l.line.push_back(s);
  l.status = run.status;
  l.errors = run.errors;
  return l;
}

double field(const std::string& s, std::size_t start, std::size_t width) {
  return std::strtod(s.substr(start, width).c_str(), nullptr);
}

// The number that follows `label` on the line.
double after(const std::string& s, const std::string& label) {
  const auto p = s.find(label);
  EXPECT_NE(p, std::string::npos) << label << " not on: " << s;
  if (p == std::string::npos) return 0.0;
  return std::strtod(s.c_str() + p + label.size(), nullptr);
}

// A radial function printed in "(6(i6,e15.6))" from line `first` on: returns
// the values by point index (1-based; element 0 unused).
std::vector<double> function_table(const Listing& l, int first, int inm) {
  std::vector<double> u(inm + 1, 0.0);
  int k = 0;
  for (int i = first; k < inm && i < static_cast<int>(l.line.size()); ++i) {
    const std::string& s = l.line[i];
    for (std::size_t p = 0; p + 21 <= s.size() && k < inm; p += 21) {
      const int index = std::atoi(s.substr(p, 6).c_str());
      EXPECT_EQ(index, k + 1) << s;
      u[++k] = field(s, p + 6, 15);
    }
  }
  EXPECT_EQ(k, inm);
  return u;
}

// The printed value has six significant digits.
void expect_printed(double printed, double exact, double scale, const std::string& what) {
  EXPECT_NEAR(printed, exact, 6e-6 * std::abs(exact) + 1e-6 * scale) << what;
}

// ---------------------------------------------------------------- oscillator

// Normalised oscillator function u(r) = r R(r), n nodes, parameter a (fm⁻¹),
// positive near the origin; Laguerre polynomial by its three-term recurrence.
double oscillator(int n, int L, double a, double r) {
  const double x = a * r, x2 = x * x, alpha = L + 0.5;
  double lag_prev = 1.0, lag = 1.0;
  if (n >= 1) lag = 1.0 + alpha - x2;
  for (int k = 1; k < n; ++k) {
    const double next = ((2 * k + 1 + alpha - x2) * lag - (k + alpha) * lag_prev) / (k + 1);
    lag_prev = lag;
    lag = next;
  }
  const double norm2 = 2.0 * a * std::tgamma(n + 1.0) / std::tgamma(n + L + 1.5);
  return std::sqrt(norm2) * std::pow(x, L + 1) * std::exp(-0.5 * x2) * lag;
}

void expect_oscillator_table(const Listing& l, int first, int inm, int n, int L, double a, double h,
                             double stretch = 1.0) {
  const std::vector<double> u = function_table(l, first, inm);
  for (int k = 1; k <= inm; ++k)
    expect_printed(u[k], std::sqrt(stretch) * oscillator(n, L, a, k * h * stretch), 1.0,
                   "n=" + std::to_string(n) + " L=" + std::to_string(L) + " k=" + std::to_string(k));
}

TEST(DeckChecks, OscillatorOrbitsFollowTheLaguerreFormWithBcsAmplitudes) {
  const Listing l = run_case("s1_oscillator_bcs");
  ASSERT_EQ(l.status, 1);
  struct Orbit { int n, L; double v; };
  const Orbit orbits[] = {{0, 2, 0.9}, {1, 0, 0.6}, {0, 3, 0.3}};
  int at = 0;
  for (const Orbit& o : orbits) {
    at = l.find("HARMONIC OSCILLATOR", at);
    ASSERT_GE(at, 0);
    EXPECT_DOUBLE_EQ(after(l.line[at], "ALPHA ="), 0.52);
    expect_oscillator_table(l, at + 1, 60, o.n, o.L, 0.52, 0.2);
    const int bcs = l.find("*** BCS ***", at);
    ASSERT_EQ(bcs, at + 11);
    expect_printed(after(l.line[bcs], "V ="), o.v, 1.0, "V");
    expect_printed(after(l.line[bcs], "U ="), std::sqrt(1.0 - o.v * o.v), 1.0, "U");
    at = bcs;
  }
  EXPECT_EQ(l.line.back(), " INPUT INCOMPLETE");
}

TEST(DeckChecks, OscillatorSumsPrintEachNBeforeWeightingAndRenormalise) {
  const Listing l = run_case("s1_oscillator_nval");
  ASSERT_EQ(l.status, 1);
  struct Orbit { int L; double a; std::vector<double> w; };
  const Orbit orbits[] = {{0, 0.5, {0.8, 0.5, 0.3}}, {1, 0.45, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}}};
  int at = 0;
  for (const Orbit& o : orbits) {
    at = l.find("HARMONIC OSCILLATOR", at);
    ASSERT_GE(at, 0);
    const int nval = static_cast<int>(o.w.size());
    for (int k = 0; k < nval; ++k) expect_oscillator_table(l, at + 1 + 8 * k, 48, k, o.L, o.a, 0.25);
    const int renorm = at + 1 + 8 * nval;
    ASSERT_NE(l.line[renorm].find("RENORMALISATION FACTOR:"), std::string::npos) << l.line[renorm];
    double sum = 0.0;
    for (double w : o.w) sum += w * w;
    expect_printed(after(l.line[renorm], "FACTOR:"), 1.0 / std::sqrt(sum), 1.0, "renormalisation");
    EXPECT_EQ(std::atoi(l.line[renorm].substr(50, 13).c_str()), nval);
    for (int k = 0; k < nval; ++k) EXPECT_DOUBLE_EQ(field(l.line[renorm + 1], 15 * k, 15), o.w[k]);
    at = renorm;
  }
}

TEST(DeckChecks, RecoilStretchesTheStepAndKeepsTheNormalisation) {
  const Listing l = run_case("s1_oscillator_recoil");
  ASSERT_EQ(l.status, 1);
  const int recoil = l.find(" RECOIL CORRECTIONS FOR A MASS");
  ASSERT_GE(recoil, 0);
  const double stretch = 40.0 / 39.0;
  expect_printed(after(l.line[recoil], "MASS"), 39.0, 1.0, "mass");
  expect_printed(after(l.line[recoil], "MATCHING"), stretch, 1.0, "matching");
  expect_printed(after(l.line[recoil], "EFFECTIVE STEP"), 0.2 * stretch, 1.0, "step");
  const int at = l.find("HARMONIC OSCILLATOR", recoil);
  ASSERT_GE(at, 0);
  expect_oscillator_table(l, at + 1, 60, 0, 3, 0.5, 0.2, stretch);
}

// ---------------------------------------------------------------- Woods–Saxon

struct WoodsSaxonOrbit {
  int nodes, L, twice_j_minus_l;
  double binding, CM, ZZ, RC, RS, AS, CLS, RLS, ALS;
};

// Depth of the central well that binds the orbit at the given energy: the
// outward solution at that energy is integrated far out, and the depth is
// bisected on its number of zeros, which grows by one at each eigenvalue.
double depth_by_node_count(const WoodsSaxonOrbit& o) {
  const double A3 = std::pow(o.CM - 1.0, 1.0 / 3.0);
  const double R0 = o.RS * A3, RSO = o.RLS * A3, RCOUL = o.RC * A3;
  const double k2 = kTwoMuOverHbar2 * (o.CM - 1.0) / o.CM;
  const double ls = o.twice_j_minus_l > 0 ? o.L : -(o.L + 1.0);
  const double h = 0.002, rfar = 30.0;
  const int steps = static_cast<int>(rfar / h);
  auto g = [&](double V, double r) {
    const double f = 1.0 / (1.0 + std::exp((r - R0) / o.AS));
    const double e = std::exp((r - RSO) / o.ALS);
    const double dfdr = -e / (o.ALS * (1.0 + e) * (1.0 + e));
    const double coul = r > RCOUL ? kE2 * o.ZZ / r : kE2 * o.ZZ * (3.0 - r * r / (RCOUL * RCOUL)) / (2.0 * RCOUL);
    const double U = -V * f + 2.0 * o.CLS * ls * dfdr / r + coul;
    return o.L * (o.L + 1.0) / (r * r) + k2 * (U + o.binding);
  };
  auto zeros = [&](double V) {
    double r1 = h, r2 = 2 * h;
    double u1 = std::pow(r1, o.L + 1), u2 = std::pow(r2, o.L + 1);
    double w1 = 1.0 - h * h * g(V, r1) / 12.0, w2 = 1.0 - h * h * g(V, r2) / 12.0;
    int n = 0;
    for (int i = 3; i <= steps; ++i) {
      const double r = i * h, w = 1.0 - h * h * g(V, r) / 12.0;
      const double u = ((12.0 - 10.0 * w2) * u2 - w1 * u1) / w;
      if (u * u2 < 0.0) ++n;
      u1 = u2, u2 = u, w1 = w2, w2 = w;
    }
    return n;
  };
  double lo = 0.0, hi = 400.0;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    (zeros(mid) > o.nodes ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(DeckChecks, WoodsSaxonDepthsAgreeWithAnIndependentEigenvalueSearch) {
  const Listing l = run_case("s1_woods_saxon_search");
  ASSERT_EQ(l.status, 1);
  const WoodsSaxonOrbit orbits[] = {
      {0, 2, -1, 8.33, 40.0, 19.0, 1.3, 1.25, 0.65, 6.0, 1.25, 0.65},
      {0, 3, 1, 8.36, 41.0, 0.0, 1.3, 1.25, 0.65, 6.0, 1.25, 0.65},
      {1, 0, 1, 18.1, 40.0, 0.0, 1.3, 1.25, 0.65, 6.0, 1.25, 0.65},
  };
  int at = 0;
  for (const WoodsSaxonOrbit& o : orbits) {
    const int bracket = l.find(" INTERPOLATION FOR 2*N =", at);
    ASSERT_GE(bracket, 0);
    EXPECT_EQ(std::atoi(l.line[bracket].substr(24, 4).c_str()), 2 * o.nodes);
    const int strength = l.find(" STRENGTH OBTAINED", bracket);
    ASSERT_GE(strength, 0);
    // the last trace line has converged
    EXPECT_LE(std::abs(after(l.line[strength - 3], "D =")), 1e-10) << l.line[strength - 3];
    const double V = after(l.line[strength], "OBTAINED");
    EXPECT_NEAR(V, depth_by_node_count(o), 1e-6 * V) << "orbit L=" << o.L;
    at = strength;
  }
  EXPECT_EQ(l.count("SAXON-WOODS POTENTIAL"), 3);
}

TEST(DeckChecks, BindingEnergyBeyondTheStepStopsInStdp) {
  const Listing l = run_case("s1_ws_binding_beyond_step");
  ASSERT_EQ(l.status, 1);
  ASSERT_GE(l.line.size(), 2u);
  EXPECT_EQ(l.line[l.line.size() - 2].rfind(" BINDING ENERGY   0.900000E+04 MEV TOO LARGE", 0), 0u);
  EXPECT_EQ(l.line.back(), "+" + std::string(80, ' ') + "IN STDP");
}

// ---------------------------------------------------------------- interaction

TEST(DeckChecks, RangeTablesShowTheStrengthsReadAndTheCorrectedZeroRangeKeys) {
  const Listing l = run_case("s2_finite_and_zero_ranges");
  ASSERT_EQ(l.status, 1);
  const int wrong = l.find(" INTERACTION    3 OF ZERO RANGE: SOME VALUES ARE NOT ALLOWED:");
  ASSERT_GE(wrong, 0);
  EXPECT_EQ(l.line[wrong + 2], std::string(10, ' ') + "    0    0    1    0    0    0");
  EXPECT_EQ(l.line[wrong + 4], " CORRECTED VALUES:    0    0    0    0    0    0");
  const int coul = l.find(" COULOMB INTERACTION:      ");
  ASSERT_GE(coul, 0);
  const double read[4] = {1.44, 0.1, 0.2, 0.3};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(field(l.line[coul], 21 + 20 * k, 20), read[k], 5e-6);
  // finite range 2: S=0,T=0 real, S=0,T=1 complex, L.S,T=0 (its imaginary part dropped, code 1)
  const int slot2 = l.find("  2  0.4000   |");
  ASSERT_GE(slot2, 0);
  EXPECT_DOUBLE_EQ(field(l.line[slot2 + 1], 15, 13), -2134.0);
  EXPECT_DOUBLE_EQ(field(l.line[slot2 + 1], 29, 13), 1176.0);
  EXPECT_DOUBLE_EQ(field(l.line[slot2 + 2], 29, 13), -50.0);
  EXPECT_DOUBLE_EQ(field(l.line[slot2 + 1], 71, 13), -100.0);
  EXPECT_DOUBLE_EQ(field(l.line[slot2 + 2], 71, 13), 0.0);
  const int zero = l.find(" ZERO RANGE INTERACTION SCALAR");
  ASSERT_GE(zero, 0);
  EXPECT_DOUBLE_EQ(field(l.line[zero + 3], 15, 13), -276.0);
  const int second = l.find("ZERO RANGE INTERACTION (SECOND PART)");
  ASSERT_GE(second, 0);
  EXPECT_DOUBLE_EQ(field(l.line[second + 3], 15, 13), -250.0);
  EXPECT_EQ(l.line.back(), " INPUT INCOMPLETE");
}

TEST(DeckChecks, PointTableOfACubicIsInterpolatedExactly) {
  const Listing l = run_case("s2_detailed_printout");
  ASSERT_EQ(l.status, 1);
  auto cubic = [](double r) { return 1.0 + 0.5 * r - 0.1 * r * r + 0.004 * r * r * r; };
  int at = l.find("INTERPOLATED VALUES");
  ASSERT_GE(at, 0);
  int points = 0, negative = 0;
  for (int i = at + 1; i < static_cast<int>(l.line.size()) && points < 60; ++i) {
    const std::string& s = l.line[i];
    if (s.rfind("     VALUE AT R =", 0) == 0) {
      ++negative;
      continue;
    }
    if (s.size() < 81) continue;
    const int p = std::atoi(s.substr(5, 5).c_str());
    ASSERT_EQ(p, points + 1) << s;
    ++points;
    const double r = field(s, 10, 15), x = field(s, 25, 15), u = field(s, 40, 15), used = field(s, 70, 15);
    expect_printed(r, 0.2 * p, 1.0, "r");
    EXPECT_EQ(x, r);
    expect_printed(u, cubic(0.2 * p), 1.0, "interpolated at p=" + std::to_string(p));
    // the geometric mean keeps the root of the value's modulus
    EXPECT_NEAR(used, std::sqrt(std::abs(u)), 6e-6 * used + 1e-9) << "used at p=" << p;
    if (u < 0.0) {
      EXPECT_EQ(l.line[i - 1].rfind("     VALUE AT R =", 0), 0u) << s;
    }
  }
  EXPECT_EQ(points, 60);
  EXPECT_EQ(negative, 10);  // r = 10.2 .. 12 fm, where the cubic is below zero
}

TEST(DeckChecks, ComplexProfileKeepsAContinuousSquareRoot) {
  const Listing l = run_case("s2_zero_range_complex_profile");
  ASSERT_EQ(l.status, 1);
  EXPECT_GE(l.find("     INTERACTION ( 1, 1) CONSTANT COMPLEX:"), 0);
  const int at = l.find("INTERPOLATED VALUES");
  ASSERT_GT(at, 0);
  double prev_re = 0.0, prev_im = 0.0;
  for (int p = 1; p <= 60; ++p) {
    const std::string& s = l.line[at + 1 + p];
    ASSERT_EQ(std::atoi(s.substr(5, 5).c_str()), p) << s;
    const double r = 0.2 * p, u = field(s, 40, 15), v = field(s, 55, 15);
    const double re = field(s, 70, 15), im = field(s, 85, 15);
    expect_printed(u, -1.0 + 0.1 * r, 1.0, s);  // a straight line in both parts
    expect_printed(v, 0.5 - 0.1 * r, 1.0, s);
    EXPECT_NEAR(re * re - im * im, u, 2e-5) << s;
    EXPECT_NEAR(2.0 * re * im, v, 2e-5) << s;
    if (p > 1) {  // no jump where the imaginary part changes sign at r = 5 fm
      EXPECT_LT(std::hypot(re - prev_re, im - prev_im), 0.05) << s;
    }
    prev_re = re, prev_im = im;
  }
  // past the crossing the root is the negative of the principal one
  const double principal_re = std::sqrt(std::abs(std::complex<double>(0.2, -0.7))) *
                              std::cos(0.5 * std::atan2(-0.7, 0.2));
  EXPECT_NEAR(prev_re, -principal_re, 1e-5);
}

// ---------------------------------------------------------------- excited state

TEST(DeckChecks, BcsIsospinAndGilletPhasesTransformTheAmplitudes) {
  const Listing l = run_case("s6_phases_bcs_isospin");
  ASSERT_EQ(l.status, 0);
  // orbits: p d3/2, p s1/2, n d3/2, n s1/2 with their BCS V
  const int L[5] = {0, 2, 0, 2, 0};
  const int JP[5] = {0, 2, 1, 2, 1};  // j + 1/2
  const double Vb[5] = {0, 0.8, 0.6, 0.9, 0.7};
  struct Conf { int p, h; double x, y; };
  Conf c[4] = {{1, 2, 0.6, 0.1}, {1, 1, 0.5, 0.2}, {3, 4, 0.4, -0.05}, {3, 3, 0.3, 0.0}};
  double s1 = 0.0;
  for (const Conf& k : c) s1 += k.x * k.x - k.y * k.y;
  double s2 = 0.0;
  for (Conf& k : c) {
    auto U = [&](int i) { return std::sqrt(1.0 - Vb[i] * Vb[i]); };
    const double A = U(k.p) * Vb[k.h], B = U(k.h) * Vb[k.p];
    double x = A * k.x + B * k.y, y = B * k.x + A * k.y;
    if (k.p == k.h) x *= 1.4142, y = 0.0;
    const double f = k.p <= 2 ? 1.1 : 0.9;
    k.x = f * x, k.y = f * y;
    s2 += std::abs(k.x) + std::abs(k.y);
  }
  for (int i = 0; i < 2; ++i) {  // isospin: T=1 and T=0 into proton and neutron
    Conf &a = c[i], &b = c[i + 2];
    const double x = a.x, y = a.y, s = std::sqrt(2.0);
    a.x = (x + b.x) / s, a.y = (y + b.y) / s, b.x = (b.x - x) / s, b.y = (b.y - y) / s;
  }
  auto sign = [](int n) { return n % 2 == 0 ? 1.0 : -1.0; };
  for (Conf& k : c) {
    k.x *= sign(JP[k.h]), k.y *= sign(JP[k.p]);      // phase 1 of Gillet
    k.y *= sign(JP[k.p]) * sign(JP[k.h]);            // phase 2 of Gillet, natural parity
    const double n = sign((L[k.p] - L[k.h] + 40) / 2);
    k.x *= n, k.y *= n;
  }
  double s3 = 0.0;
  for (Conf& k : c) {
    if (std::abs(k.x) < 0.05) k.x = 0.0;
    if (std::abs(k.y) < 0.05) k.y = 0.0;
    s3 += k.x * k.x - k.y * k.y;
  }
  int at = l.find("  ***NORMALISATION***");
  ASSERT_GE(at, 0);
  expect_printed(field(l.line[at], 21, 16), s1, 1.0, "as read");
  EXPECT_EQ(l.line[at + 1], " SIMPLE BCS");
  expect_printed(field(l.line[at + 2], 21, 16), s2, 1.0, "after BCS and factors");
  EXPECT_EQ(l.line[at + 3], " NUCLEUS DESCRIBED BY ISOSPIN");
  EXPECT_EQ(l.line[at + 4], " PHASE 1 OF GILLET");
  EXPECT_EQ(l.line[at + 5], " PHASE 2 OF GILLET");
  expect_printed(field(l.line[at + 7], 21, 16), s3, 1.0, "after phases");
  at = l.find(" NEUTRONS MULTIPLIED BY", at);
  ASSERT_GE(at, 0);
  for (int i = 0; i < 4; ++i) {
    const std::string& s = l.line[at + 2 + i];
    EXPECT_EQ(std::atoi(s.substr(9, 3).c_str()), c[i].p) << s;
    expect_printed(after(s, "X ="), c[i].x, 1.0, s);
    expect_printed(after(s, "Y ="), c[i].y, 1.0, s);
  }
}

TEST(DeckChecks, MacroscopicFormFactorIsTheDeformedWoodsSaxonPlusTheChargedSphere) {
  const Listing l = run_case("s6_macroscopic_coulomb");
  ASSERT_EQ(l.status, 0);
  const int J = 3;
  const double norm = 1.0 / std::sqrt(4.0 * kPi * (2 * J + 1));
  // derivative of a volume shape 1/(1+E) and of a surface shape 4E/(1+E)², E = exp((r-R)/a)
  auto dvol = [](double r, double R, double a) {
    const double e = std::exp((r - R) / a);
    return -e / (a * (1 + e) * (1 + e));
  };
  auto dsurf = [](double r, double R, double a) {
    const double e = std::exp((r - R) / a);
    return 4.0 * e * (1 - e) / (a * (1 + e) * (1 + e) * (1 + e));
  };
  const double RV = 4.0013, RW = 4.5143, RC = 4.4459;
  // multipole potential of the surface deformation of a uniformly charged sphere
  auto coulomb = [&](double r) {
    const double rl = std::min(r, RC), rg = std::max(r, RC);
    return 3.0 * kE2 * 7.0 / std::sqrt(4.0 * kPi) / (2 * J + 1) * std::pow(rl / rg, J) / rg;
  };
  const int head = l.find(" NON DERIVATIVE FORM-FACTORS");
  ASSERT_GE(head, 0);
  double peak = 0.0;
  for (int i = 1; i <= 75; ++i) peak = std::max(peak, std::abs(field(l.line[head + i], 16, 14)));
  EXPECT_GT(peak, 1.0);  // a collective 3-: MeV-sized
  for (int i = 1; i <= 75; ++i) {
    const std::string& s = l.line[head + i];
    ASSERT_EQ(std::atoi(s.substr(2, 3).c_str()), i) << s;
    const double r = 0.2 * i;
    const double re = 17.15 * RV * dvol(r, RV, 0.75) * norm + coulomb(r);
    const double im = RW * (0.7 * dvol(r, RW, 0.6) + 2.1 * dsurf(r, RW, 0.6)) * norm;
    EXPECT_NEAR(field(s, 16, 14), re, 1e-4 * peak) << s;
    EXPECT_NEAR(field(s, 30, 14), im, 1e-4 * peak) << s;
    EXPECT_EQ(field(s, 44, 14), 0.0) << s;  // B(r): no components
  }
}

// Wigner 3-j symbol (j1 j2 j3; m1 m2 m3) by Racah's formula; arguments doubled.
double wigner3j(int j1, int j2, int j3, int m1, int m2, int m3) {
  if (m1 + m2 + m3 != 0) return 0.0;
  auto f = [](int twice) { return std::lgamma(twice / 2 + 1.0); };  // ln((twice/2)!)
  const double tri = 0.5 * (f(j1 + j2 - j3) + f(j1 - j2 + j3) + f(-j1 + j2 + j3) - f(j1 + j2 + j3 + 2));
  const double mm = 0.5 * (f(j1 + m1) + f(j1 - m1) + f(j2 + m2) + f(j2 - m2) + f(j3 + m3) + f(j3 - m3));
  double sum = 0.0;
  for (int t = 0; t <= j1 + j2 + j3; t += 2) {
    const int a[5] = {j3 - j2 + t + m1, j3 - j1 + t - m2, j1 + j2 - j3 - t, j1 - t - m1, j2 - t + m2};
    bool ok = true;
    for (int v : a) ok = ok && v >= 0;
    if (!ok) continue;
    double ln = tri + mm - f(t);
    for (int v : a) ln -= f(v);
    sum += ((t / 2) % 2 == 0 ? 1.0 : -1.0) * std::exp(ln);
  }
  return (((j1 - j2 - m3) / 2) % 2 == 0 ? 1.0 : -1.0) * sum;
}

// Modified spherical Bessel functions with i_0(x) = sinh(x)/x, k_0(x) = exp(-x)/x.
double sph_i(int n, double x) { return std::sqrt(kPi / (2 * x)) * std::cyl_bessel_i(n + 0.5, x); }
double sph_k(int n, double x) { return std::sqrt(2 / (kPi * x)) * std::cyl_bessel_k(n + 0.5, x); }

TEST(DeckChecks, DirectFormFactorIsTheYukawaMultipoleFoldOfThePairDensity) {
  const Listing l = run_case("s6_direct_form_factor");
  ASSERT_EQ(l.status, 0);
  // proton 0f7/2 particle on a proton 0d3/2 hole, X = 0.8, J = 3, oscillator a = 0.5 fm⁻¹;
  // one Yukawa of range 1 fm in the S=0, T=1 channel, -30 MeV
  const int J = 3;
  const double mu = 1.0, V = -30.0, a = 0.5, X = 0.8;
  // amplitude factor (-1)^(jh+1/2) sqrt((2jh+1)(2jp+1)) (jh jp J; 1/2 -1/2 0) X
  const double Z = std::sqrt(4.0 * 8.0) * wigner3j(3, 7, 2 * J, 1, -1, 0) * X;
  auto density = [&](double r) { return oscillator(0, 3, a, r) * oscillator(0, 2, a, r); };
  // The fold by Simpson's rule on a fine grid whose nodes include every r_i:
  // the kink of the kernel at r' = r falls on a node.
  const double h = 0.005, rmax = 40.0;
  const int n = static_cast<int>(std::lround(rmax / h)), per_point = static_cast<int>(std::lround(0.2 / h));
  std::vector<double> fi(n + 1, 0.0), fk(n + 1, 0.0);
  for (int q = 1; q <= n; ++q) {
    fi[q] = sph_i(J, q * h / mu) * density(q * h);
    fk[q] = sph_k(J, q * h / mu) * density(q * h);
  }
  auto simpson = [&](const std::vector<double>& f, int lo, int hi) {
    double sum = f[lo] + f[hi];
    for (int q = lo + 1; q < hi; ++q) sum += ((q - lo) % 2 ? 4.0 : 2.0) * f[q];
    return sum * h / 3.0;
  };
  const int head = l.find(" NON DERIVATIVE FORM-FACTORS");
  ASSERT_GE(head, 0);
  std::vector<double> expected(76, 0.0);
  double peak = 0.0;
  for (int i = 1; i <= 75; ++i) {
    const double r = 0.2 * i;
    const int at = i * per_point;
    // spin average of the S=0 channel: (G(S=0) + 3 G(S=1))/4
    expected[i] = Z * V / 4.0 * (sph_k(J, r / mu) * simpson(fi, 0, at) + sph_i(J, r / mu) * simpson(fk, at, n));
    peak = std::max(peak, std::abs(expected[i]));
  }
  for (int i = 1; i <= 75; ++i) {
    const std::string& s = l.line[head + i];
    ASSERT_EQ(std::atoi(s.substr(2, 3).c_str()), i) << s;
    EXPECT_NEAR(field(s, 16, 14), expected[i], 1e-4 * peak) << s;  // found: 3e-5
    EXPECT_EQ(field(s, 30, 14), 0.0) << s;
  }
}

TEST(DeckChecks, TabulatedComponentScaledToAVanishingMomentOfTheFormFactor) {
  const Listing l = run_case("s6_macroscopic_tabulated");
  ASSERT_EQ(l.status, 0);
  const int J = 3;
  auto cubic = [](double r) { return 1.0 + 0.5 * r - 0.1 * r * r + 0.004 * r * r * r; };
  const double R = 4.0013, a = 0.75;
  auto ws = [&](double r) {  // -V R df/dr / sqrt(4 pi (2J+1)) with df/dr < 0
    const double e = std::exp((r - R) / a);
    return 17.15 * R * (-e / (a * (1 + e) * (1 + e))) / std::sqrt(4.0 * kPi * (2 * J + 1));
  };
  double st = 0.0, sc = 0.0;
  for (int i = 1; i <= 75; ++i) {
    const double r = 0.2 * i;
    st += std::pow(r, J + 2) * ws(r);
    sc += std::pow(r, J + 2) * 2.0 * cubic(r);
  }
  const double scale = -st / sc;
  const int head = l.find(" NON DERIVATIVE FORM-FACTORS");
  ASSERT_GE(head, 0);
  double moment = 0.0, size = 0.0;
  for (int i = 1; i <= 75; ++i) {
    const std::string& s = l.line[head + i];
    ASSERT_EQ(std::atoi(s.substr(2, 3).c_str()), i) << s;
    const double r = 0.2 * i, A = field(s, 16, 14);
    EXPECT_NEAR(A, ws(r) + scale * 2.0 * cubic(r), 2e-4 * 2.5) << s;
    moment += std::pow(r, J + 2) * A;
    size += std::pow(r, J + 2) * std::abs(A);
  }
  EXPECT_LT(std::abs(moment), 1e-4 * size);
  // the table as read, printed with LOO(4)
  const int table = l.find(" FORM-FACTORS READ IN BY POINT");
  ASSERT_GT(table, 0);
  const double radii[6] = {1.0, 2.5, 4.0, 6.0, 9.0, 12.0};
  for (int p = 0; p < 6; ++p) {
    const std::string& s = l.line[table + 2 + p];
    EXPECT_EQ(std::atoi(s.substr(2, 3).c_str()), p + 1) << s;
    EXPECT_DOUBLE_EQ(field(s, 5, 11), radii[p]);
    expect_printed(field(s, 16, 14), cubic(radii[p]), 1.0, s);
  }
}

// ---------------------------------------------------------------- storage layout

struct Layout {
  int INM, NBFOND, NBINT, KTM, NFR, MTETA, JMAX, LMX, J, NBCONF, macro_words;
};

// Extent needed at the end of input, from the regions laid out above NFREE.
int end_of_input_total(int nfree, int INM, int NFR, int JMAX, int MTETA, int LMX, int J) {
  const int nfac = 2 * JMAX + LMX + 8;
  const int nj = 2 * J + 1;
  const int iamp = nfree / 2 + 1;
  const int iff = 2 * (iamp + 4 * nj * JMAX) - 1;
  const int iang = iff + 2 * INM;
  const int ires1 = (iang + 6 * MTETA) / 2 + 1;
  const int ires2 = ires1 + 4 * (nj + 1) * (JMAX + 1);
  return std::max(iff + 68 * INM + 18 * NFR * INM + 2 * INM, 2 * (ires2 + 2 * nfac + nj + 1));
}

std::string summary_text(int total, int nstor1, int nstor2, int nstor3, int nstor4, int nfree) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " TOTAL STORAGE%10d          PARTIAL STORAGE%8d%8d%8d%8d%8d", total, nstor1, nstor2,
                nstor3, nstor4, nfree);
  return buf;
}

// The storage summary line of a first calculation from the region formulas,
// without summation over J, Coulomb corrections or a computed optical potential.
std::string summary_line(const Layout& s) {
  const int nstor1 = (s.INM + 5) * s.NBFOND + 1;
  const int nstor2 = nstor1 + 71 * s.NBINT + s.INM * s.KTM;
  const int nfac = 2 * s.JMAX + s.LMX + 8;
  const int nstor3 = 2 * (nstor2 / 2 + 1 + nfac) - 1;
  const int nstor4 = nstor3 + 8 * s.INM * s.JMAX + 4 * s.INM;
  const int nfree = nstor4 + 4 * s.NBCONF + s.macro_words;
  return summary_text(end_of_input_total(nfree, s.INM, s.NFR, s.JMAX, s.MTETA, s.LMX, s.J), nstor1, nstor2, nstor3,
                      nstor4, nfree);
}

TEST(DeckChecks, StorageSummaryFollowsTheRegionLayout) {
  // 75 points, 4 orbits, one Yukawa slot, 4 angles, 12 partial waves, J = 3, 2 configurations
  const std::string two = summary_line({75, 4, 1, 1, 1, 4, 12, 10, 3, 2, 0});
  EXPECT_NE(two.find("     321"), std::string::npos);  // (INM+5)*NBFOND+1
  const Listing l = run_case("calc_repeat_without_reread");
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.count(two), 2);
  EXPECT_EQ(l.count(" TOTAL STORAGE"), 2);
  // macroscopic description: 11 header words and three components of 8 words, no configuration
  const Listing m = run_case("s6_macroscopic_coulomb");
  ASSERT_EQ(m.status, 0);
  EXPECT_EQ(m.count(summary_line({75, 4, 1, 1, 1, 4, 15, 10, 3, 0, 11 + 3 * 8})), 1);
}

TEST(DeckChecks, CalculationThatRereadsNothingRepeatsTheResults) {
  const Listing l = run_case("calc_repeat_without_reread");
  ASSERT_EQ(l.status, 0);
  auto page = [&](int from) {
    const int a = l.find("****** LEVEL", from), b = l.find(" TOTAL REACTION CROSS SECTION", from);
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a);
    if (a < 0 || b < a) return std::vector<std::string>{};
    return std::vector<std::string>(l.line.begin() + a, l.line.begin() + b + 1);
  };
  const int second = l.find("CALC SECOND CALCULATION READS NOTHING AGAIN");
  ASSERT_GT(second, 0);
  const auto p1 = page(0), p2 = page(second);
  EXPECT_EQ(p1, p2);
  EXPECT_GE(p1.size(), 9u);  // heading lines and the four angles
  // the second calculation reads no section: its card-2 echo is followed by the summary
  const int echo = l.find(" LO(14)=", second), summary = l.find(" TOTAL STORAGE", second);
  ASSERT_GT(echo, second);
  EXPECT_EQ(summary, echo + 2);
  EXPECT_EQ(l.line.back().rfind(" *** TOTAL TIME ***", 0), 0u);
}

TEST(DeckChecks, SectionOneRereadWithMoreOrbitsDemandsTheForce) {
  const Listing l = run_case("calc_reread_section1_grows");
  ASSERT_EQ(l.status, 1);
  const int grow = l.find(" STORAGE FOR THE SINGLE PARTICLE BOUND STATES");
  ASSERT_GT(grow, 0);
  EXPECT_EQ(l.line[grow], " STORAGE FOR THE SINGLE PARTICLE BOUND STATES       401 IS GREATER THAN THAT USED PREVIOUSLY"
                          "       321");
  EXPECT_EQ(l.line[grow + 1], " THE INPUT FOR THE NEXT VALUE OF ILECT MUST BE REREAD");
  EXPECT_EQ(l.line[grow + 2], " INPUT INCOMPLETE");
  EXPECT_EQ(static_cast<int>(l.line.size()), grow + 3);
}

TEST(DeckChecks, SectionOneRereadOnANewGridAsksForTheOpticalPotentials) {
  const Listing l = run_case("calc_reread_section1_new_grid");
  ASSERT_EQ(l.status, 0);
  const int grid = l.find(" PREVIOUS NUMBER OF STEPS");
  ASSERT_GT(grid, 0);
  EXPECT_EQ(l.line[grid], " PREVIOUS NUMBER OF STEPS   75  OR STEP SIZE   0.200000E+00");
  EXPECT_EQ(l.line[grid + 1], " HAS BEEN CHANGED INTO THE NUMBER   70  OR THE STEP SIZE   0.200000E+00");
  EXPECT_EQ(l.line[grid + 2], " THE OPTICAL POTENTIALS FOR THE INITIAL AND THE FINAL STATE MUST BE REREAD");
  EXPECT_EQ(l.find(" THE INPUT OF THE DESCRIPTION OF THE FORCE"), -1);  // no density dependence
  // the regions keep their first extents; the end-of-input layout follows the new grid
  const std::string second = summary_text(end_of_input_total(8059, 70, 1, 12, 4, 10, 3), 321, 467, 551, 8051, 8059);
  EXPECT_GT(l.find(second, grid), grid);
  EXPECT_EQ(l.count("****** LEVEL 3-  ******"), 2);
}

TEST(DeckChecks, SectionOneRereadOnANewGridAsksForADensityDependentForce) {
  const Listing l = run_case("calc_reread_section1_density_force");
  ASSERT_EQ(l.status, 1);
  const int grid = l.find(" PREVIOUS NUMBER OF STEPS");
  ASSERT_GT(grid, 0);
  EXPECT_EQ(l.line[grid + 1], " HAS BEEN CHANGED INTO THE NUMBER   75  OR THE STEP SIZE   0.190000E+00");
  EXPECT_EQ(l.line[grid + 3], " THE INPUT OF THE DESCRIPTION OF THE FORCE MUST BE REREAD");
  EXPECT_EQ(l.line[grid + 4], " INPUT INCOMPLETE");
  EXPECT_EQ(static_cast<int>(l.line.size()), grid + 5);
}

TEST(DeckChecks, SectionFourRereadWithoutFiveStopsBeforeSix) {
  const Listing l = run_case("calc_reread_section4_without_5");
  ASSERT_EQ(l.status, 1);
  const int second = l.find("CALC SECTION 4 AGAIN, SECTION 5 MISSING");
  ASSERT_GT(second, 0);
  const int ecm = l.find(" ECM =", second);
  ASSERT_GT(ecm, 0);
  EXPECT_EQ(l.find(" OPTICAL POTENTIAL FOR THE FINAL STATE", second), -1);
  EXPECT_EQ(l.line.back(), " INPUT INCOMPLETE");
  EXPECT_EQ(static_cast<int>(l.line.size()), ecm + 3);
}

// ---------------------------------------------------------------- bad input

TEST(DeckChecks, ConfigurationOutsideTheOrbitTableStopsInLec6) {
  const Listing l = run_case("calc_bad_orbit_index");
  ASSERT_EQ(l.status, 1);
  ASSERT_GE(l.line.size(), 3u);
  EXPECT_EQ(l.line[l.line.size() - 3].rfind(" PARTICLE  7  HOLE  3", 0), 0u);
  EXPECT_NE(l.line[l.line.size() - 2].find("7"), std::string::npos);
  EXPECT_EQ(l.line.back(), "+" + std::string(80, ' ') + "IN LEC6");
  EXPECT_EQ(l.count(" TOTAL STORAGE"), 0);
}

TEST(DeckChecks, UnreadableFieldEndsTheJobWithFailureStatus) {
  const Listing l = run_case("calc_unreadable_field");
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.errors.find("F10.5"), std::string::npos) << l.errors;
  EXPECT_NE(l.errors.find("7O.0"), std::string::npos) << l.errors;
  // the listing ends with the partial-wave line printed before the angle card
  EXPECT_EQ(l.find(" MAXIMUM J AND ANGLES"), static_cast<int>(l.line.size()) - 3);
}


// ---------------------------------------------------------------- shipped examples

struct ExamplePeak { double angle, sigma; int angles; double total; };

// Largest inelastic cross section of the direct-term page and the integrated value.
ExamplePeak direct_page(const Listing& l) {
  ExamplePeak p{0, 0, 0, 0};
  const int head = l.find("****** LEVEL 3-  ******");
  EXPECT_GE(head, 0);
  if (head < 0) return p;
  for (int i = head + 4; i < static_cast<int>(l.line.size()); ++i) {
    const std::string& s = l.line[i];
    if (s.rfind(" TOTAL REACTION CROSS SECTION", 0) == 0) {
      p.total = after(s, "SECTION");
      break;
    }
    if (s.size() < 30) continue;
    ++p.angles;
    const double sigma = field(s, 10, 20);
    EXPECT_GT(sigma, 0.0) << s;
    if (sigma > p.sigma) p.sigma = sigma, p.angle = field(s, 0, 10);
  }
  return p;
}

Listing run_example(const std::string& name) {
  const DeckRun run = run_korv91_file(std::string(KORV_SOURCE_DIR) + "/examples/" + name);
  Listing l;
  std::stringstream in(run.listing);
  std::string s;
  while (std::getline(in, s)) l.line.push_back(s);
  l.status = run.status;
  return l;
}

TEST(ExampleDecks, CollectiveThreeMinusOfCalcium40) {
  const Listing l = run_example("p40ca_3minus_macro.deck");
  ASSERT_EQ(l.status, 0);
  const ExamplePeak p = direct_page(l);
  EXPECT_EQ(p.angles, 36);
  // the collective octupole: a forward maximum of some 10 mb/sr
  EXPECT_GT(p.sigma, 5.0);
  EXPECT_LT(p.sigma, 20.0);
  EXPECT_GE(p.angle, 15.0);
  EXPECT_LE(p.angle, 40.0);
  EXPECT_GT(p.total, 20.0);
  EXPECT_LT(p.total, 60.0);
  // the elastic channel: p + 40Ca at 30 MeV absorbs about a barn
  const int reaction = l.find(" TOTAL REACTION CROSS SECTION");
  ASSERT_GE(reaction, 0);
  EXPECT_NEAR(after(l.line[reaction], "SECTION"), 950.0, 150.0);
  EXPECT_EQ(l.count("****** INITIAL STATE ******"), 1);
}

TEST(ExampleDecks, ParticleHoleThreeMinusWithYukawaInteraction) {
  const Listing l = run_example("p40ca_ph_yukawa.deck");
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.count(" STRENGTH OBTAINED"), 6);
  const ExamplePeak p = direct_page(l);
  EXPECT_EQ(p.angles, 36);
  EXPECT_GT(p.sigma, 0.01);
  EXPECT_LT(p.sigma, 10.0);
  EXPECT_GT(p.total, 0.0);
}

// p + 16O with the optical potential folded from an M3Y-type force with its
// exchange kernel: the target description holds 8 + 8 nucleons, the direct
// fold is attractive and absorptive at the centre, the spin-saturated target
// and the central force give no polarisation, and the absorption is of the
// size of the geometric cross section (pi (1.3 A^(1/3) + 1)^2 ~ 1 b).
TEST(ExampleDecks, FoldedPotentialWithExchangeForOxygen16) {
  const Listing l = run_example("p16o_folded_m3y_exchange.deck");
  ASSERT_EQ(l.status, 0);
  EXPECT_GE(l.find(" TARGET DESCRIPTION:    8.000000 PROTONS    8.000000 NEUTRONS   16.000000 NUCLEONS"), 0);
  EXPECT_LT(l.find(" WARNING"), 0);
  const int table = l.find(" POINT        V-REAL");
  ASSERT_GE(table, 0);
  const std::string& centre = l.line[static_cast<std::size_t>(table + 2)];
  EXPECT_GT(field(centre, 10, 15), 40.0) << centre;
  EXPECT_GT(field(centre, 25, 15), 5.0) << centre;
  const int head = l.find("POLARISATION        OBSERVABLE Q");
  ASSERT_GE(head, 0);
  int angles = 0;
  for (int i = head + 1; i < static_cast<int>(l.line.size()); ++i) {
    const std::string& s = l.line[static_cast<std::size_t>(i)];
    if (s.rfind(" TOTAL REACTION CROSS SECTION", 0) == 0) {
      EXPECT_NEAR(after(s, "SECTION"), 560.0, 100.0);
      break;
    }
    if (s.size() < 60) continue;
    ++angles;
    EXPECT_LT(std::abs(field(s, 50, 20)), 1e-5) << s;
  }
  EXPECT_EQ(angles, 18);
}

}  // namespace
}  // namespace korv
