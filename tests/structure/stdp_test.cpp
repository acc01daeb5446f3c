#include "structure/stdp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "run/workarray.hpp"
#include "structure/bound_states_support.hpp"

namespace korv {
namespace {

using testing_bound::oscillator_closed_form;
using testing_bound::read_file;

// ---------------------------------------------------------------------------
// Harmonic oscillator

std::vector<float> oscillator(int NQ1, int L, double a, int INM, float HEFF, float H) {
  LocalWords out(INM), scratch(16);
  Options opt;
  int used = -1;
  double alp = a;
  STDP(out.real(), NQ1, L, 1, alp, scratch.dbl(), INM, HEFF, H, opt, false, false, 4000000, 16, used);
  EXPECT_EQ(used, 0);
  std::vector<float> u(static_cast<std::size_t>(INM) + 1);
  for (int k = 1; k <= INM; ++k) u[static_cast<std::size_t>(k)] = out.real()(k);
  return u;
}

TEST(StdpOscillator, EqualsTheClosedFormAndIsNormalisedOnTheGrid) {
  constexpr int INM = 200;
  constexpr float H = 0.1f;
  for (double a : {0.45, 0.6}) {
    for (int L = 0; L <= 5; ++L) {
      for (int NQ1 = 1; NQ1 <= 4; ++NQ1) {
        const auto u = oscillator(NQ1, L, a, INM, H, H);
        double norm = 0.0, peak = 0.0;
        for (int k = 1; k <= INM; ++k) peak = std::max(peak, std::fabs(oscillator_closed_form(NQ1 - 1, L, a, k * 0.1)));
        for (int k = 1; k <= INM; ++k) {
          const double r = k * static_cast<double>(H);
          EXPECT_NEAR(u[k], oscillator_closed_form(NQ1 - 1, L, a, r), 2e-6 * peak)
              << "a=" << a << " L=" << L << " N=" << NQ1 << " k=" << k;
          norm += u[k] * static_cast<double>(u[k]) * H;
        }
        EXPECT_NEAR(norm, 1.0, 1e-5) << "a=" << a << " L=" << L << " N=" << NQ1;
        EXPECT_GT(u[1], 0.0f) << "positive near the origin";
      }
    }
  }
}

TEST(StdpOscillator, DifferentNodesAreOrthogonalAtTheSameLAndAlpha) {
  constexpr int INM = 200;
  constexpr float H = 0.1f;
  for (int L = 0; L <= 3; ++L) {
    std::vector<std::vector<float>> u;
    for (int NQ1 = 1; NQ1 <= 4; ++NQ1) u.push_back(oscillator(NQ1, L, 0.5, INM, H, H));
    for (std::size_t i = 0; i < u.size(); ++i) {
      for (std::size_t j = i + 1; j < u.size(); ++j) {
        double overlap = 0.0;
        for (int k = 1; k <= INM; ++k) overlap += u[i][k] * static_cast<double>(u[j][k]) * H;
        EXPECT_NEAR(overlap, 0.0, 1e-5) << "L=" << L << " N=" << i + 1 << "," << j + 1;
      }
    }
  }
}

// With a stretched step h' the function is evaluated at k·h' and scaled by
// sqrt(h'/H), so it stays normalised on the grid of step H.
TEST(StdpOscillator, StretchedStepSamplesAtKTimesHeffAndKeepsTheNorm) {
  constexpr int INM = 200;
  constexpr float H = 0.1f, HEFF = 0.1f * 41.0f / 40.0f;
  const auto u = oscillator(2, 1, 0.5, INM, HEFF, H);
  double norm = 0.0;
  for (int k = 1; k <= INM; ++k) {
    const double r = k * static_cast<double>(HEFF);
    EXPECT_NEAR(u[k], std::sqrt(HEFF / static_cast<double>(H)) * oscillator_closed_form(1, 1, 0.5, r), 2e-6);
    norm += u[k] * static_cast<double>(u[k]) * H;
  }
  EXPECT_NEAR(norm, 1.0, 1e-5);
}

// ---------------------------------------------------------------------------
// Woods–Saxon: an independent solution of the same radial equation
//   u'' = [L(L+1)/r² + k·(U(r) + E)]·u,  k = 0.0478326·(A − 1)/A MeV⁻¹ fm⁻²,
//   U = −V·f(r; R0, a) + 2·Vso·<l·σ>·(1/r)·df/dr(r; Rso, aso) + U_C(r),
// by fourth-order Runge–Kutta on (u, u') with a step of 0.005 fm (0.05 fm far
// outside), outward from a power-series start and inward from the decaying
// asymptotic form, the depth fixed by matching the logarithmic derivatives.

struct SaxonCase {
  const char* name;
  double CM, ZZ, RC, RS, AS, CLS, RLS, ALS;
  float ANL;
  int NQ1, L, NQ3;
  double E;
  int INM;
};

constexpr double kTwoAmuOverHbarC2 = 0.0478326;  // 2·u/(ħc)², MeV⁻¹ fm⁻²
constexpr double kE2 = 2.0 * 0.0344361325 / 0.0478326;  // e², MeV fm, as the routine forms it

class ReferenceWell {
 public:
  ReferenceWell(const SaxonCase& c, double E, double grid_end) : c_(c), E_(E) {
    const double A3 = std::pow(c.CM - 1.0, 0.3333333333);
    R0_ = c.RS * A3;
    RSO_ = c.RLS * A3;
    RC_ = c.RC * A3;
    k_ = kTwoAmuOverHbarC2 * (c.CM - 1.0) / c.CM;
    kappa_ = std::sqrt(k_ * E);
    eta_ = k_ * c.ZZ * kE2 / (2.0 * kappa_);
    ls_ = c.NQ3 > 0 ? c.L : -(c.L + 1);
    Rm_ = std::round(R0_ / kFine) * kFine;
    Rswitch_ = 2.0 * kFine * std::ceil((grid_end + 1.0) / (2.0 * kFine));
    Rfar_ = Rswitch_ + 2.0 * kCoarse * std::ceil(std::max(30.0, 30.0 / kappa_) / (2.0 * kCoarse));
  }

  // Normalised Wronskian of the outward and inward solutions at Rm.
  double mismatch(double V) const {
    Solution s = solve(V);
    const double uo = s.out.back(), po = s.out_d, ui = s.in.front(), pi = s.in_d;
    return (po * ui - uo * pi) / (std::hypot(uo, po / kappa_) * std::hypot(ui, pi / kappa_) * kappa_);
  }

  // Depth with the binding energy E, by the secant rule from a start close to it.
  double depth(double V_start) const {
    double v0 = V_start * (1.0 - 1e-4), v1 = V_start * (1.0 + 1e-4);
    double g0 = mismatch(v0), g1 = mismatch(v1);
    for (int it = 0; it < 40 && std::fabs(v1 - v0) > 1e-12 * v1 && g1 != g0; ++it) {
      const double v2 = v1 - g1 * (v1 - v0) / (g1 - g0);
      v0 = v1;
      g0 = g1;
      v1 = v2;
      g1 = mismatch(v1);
    }
    return v1;
  }

  // Normalised eigenfunction at depth V: values at r = j·h for j·h in
  // [0, Rswitch] (h = 0.005 fm) and the norm beyond r_tail.
  struct Eigenfunction {
    std::vector<double> u;  // u[i] at r = i·kFine
    double tail;            // ∫ u² from r_tail to infinity
  };
  Eigenfunction eigenfunction(double V, double r_tail) const {
    Solution s = solve(V);
    const double scale = s.out.back() / s.in.front();
    std::vector<double> u = s.out;
    for (std::size_t i = 1; i < s.in.size(); ++i) u.push_back(s.in[i] * scale);
    std::vector<double> far = s.far;
    for (double& x : far) x *= scale;
    // Simpson on the fine part (even number of intervals) and on the far part.
    auto simpson = [](const std::vector<double>& f, std::size_t first, std::size_t last, double h) {
      double sum = 0.0;
      for (std::size_t i = first; i < last; i += 2) sum += f[i] * f[i] + 4 * f[i + 1] * f[i + 1] + f[i + 2] * f[i + 2];
      return sum * h / 3.0;
    };
    const std::size_t n_fine = u.size() - 1, n_tail = static_cast<std::size_t>(std::lround(r_tail / kFine));
    EXPECT_EQ(n_fine % 2, n_tail % 2);
    double norm = simpson(u, 0, n_fine, kFine) + simpson(far, 0, far.size() - 1, kCoarse);
    double tail = simpson(u, n_tail, n_fine, kFine) + simpson(far, 0, far.size() - 1, kCoarse);
    const double f = 1.0 / std::sqrt(norm);
    for (double& x : u) x *= f;
    return {u, tail / norm};
  }

  double R0() const { return R0_; }
  static constexpr double kFine = 0.005, kCoarse = 0.05;

 private:
  struct Solution {
    std::vector<double> out;  // 0 .. Rm on the fine grid
    double out_d = 0;
    std::vector<double> in;   // Rm .. Rswitch on the fine grid
    double in_d = 0;
    std::vector<double> far;  // Rswitch .. Rfar on the coarse grid
  };

  static double shape(double r, double R, double a) { return 1.0 / (1.0 + std::exp((r - R) / a)); }
  double w(double r, double V) const {
    const double x = c_.ALS > 0 ? (r - RSO_) / c_.ALS : 1e3;
    const double e = std::exp(std::min(x, 500.0));
    const double dfdr = c_.ALS > 0 ? -e / (c_.ALS * (1.0 + e) * (1.0 + e)) : 0.0;
    const double coul = r > RC_ ? kE2 * c_.ZZ / r : kE2 * c_.ZZ * (3.0 - r * r / (RC_ * RC_)) / (2.0 * RC_);
    const double U = -V * shape(r, R0_, c_.AS) + 2.0 * c_.CLS * ls_ * dfdr / r + coul;
    return c_.L * (c_.L + 1.0) / (r * r) + k_ * (U + E_);
  }
  void rk4(double& r, double& u, double& p, double h, double V) const {
    const double k1u = p, k1p = w(r, V) * u;
    const double wm = w(r + 0.5 * h, V);
    const double k2u = p + 0.5 * h * k1p, k2p = wm * (u + 0.5 * h * k1u);
    const double k3u = p + 0.5 * h * k2p, k3p = wm * (u + 0.5 * h * k2u);
    const double k4u = p + h * k3p, k4p = w(r + h, V) * (u + h * k3u);
    u += h / 6.0 * (k1u + 2 * k2u + 2 * k3u + k4u);
    p += h / 6.0 * (k1p + 2 * k2p + 2 * k3p + k4p);
    r += h;
  }
  Solution solve(double V) const {
    Solution s;
    const int L = c_.L;
    // Outward: u = r^(L+1)·(1 + c·r²) at the first step.
    const double h = kFine;
    const double w0 = w(h, V) - L * (L + 1.0) / (h * h);
    const double cc = w0 / (2.0 * (2 * L + 3));
    double r = h, u = std::pow(h, L + 1) * (1 + cc * h * h), p = std::pow(h, L) * ((L + 1) + (L + 3) * cc * h * h);
    s.out.push_back(0.0);
    s.out.push_back(u);
    const long n_out = std::lround(Rm_ / h);
    for (long i = 1; i < n_out; ++i) {
      rk4(r, u, p, h, V);
      s.out.push_back(u);
    }
    s.out_d = p;
    // Inward from Rfar with u'/u = −κ − η/r.
    r = Rfar_;
    u = 1.0;
    p = -(kappa_ + eta_ / r);
    const long n_far = std::lround((Rfar_ - Rswitch_) / kCoarse);
    s.far.assign(static_cast<std::size_t>(n_far) + 1, 0.0);
    s.far[static_cast<std::size_t>(n_far)] = u;
    for (long i = n_far - 1; i >= 0; --i) {
      rk4(r, u, p, -kCoarse, V);
      s.far[static_cast<std::size_t>(i)] = u;
    }
    r = Rswitch_;
    const long n_in = std::lround((Rswitch_ - Rm_) / h);
    s.in.assign(static_cast<std::size_t>(n_in) + 1, 0.0);
    s.in[static_cast<std::size_t>(n_in)] = u;
    for (long i = n_in - 1; i >= 0; --i) {
      rk4(r, u, p, -h, V);
      s.in[static_cast<std::size_t>(i)] = u;
    }
    s.in_d = p;
    return s;
  }

  SaxonCase c_;
  double E_, R0_, RSO_, RC_, k_, kappa_, eta_, Rm_, Rswitch_, Rfar_;
  int ls_;
};

std::string card_field(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%10.5f", x);
  return b;
}

struct SaxonRun {
  std::vector<float> U;  // U[j], j = 1..INM
  std::string listing;
  double V = 0;          // "STRENGTH OBTAINED"
  double ALP = 0;        // binding energy after the call
  int used = 0;
};

SaxonRun run_saxon(const SaxonCase& c, bool nonlocal = false, float HEFF = 0.1f, bool print = false) {
  constexpr float H = 0.1f;
  const std::string deck = card_field(c.CM) + card_field(c.ZZ) + card_field(c.RC) + card_field(c.RS) +
                           card_field(c.AS) + card_field(c.CLS) + "\n" + card_field(c.RLS) + card_field(c.ALS) +
                           card_field(c.ANL) + "\n";
  cards::deck().use_text(deck);
  SaxonRun run;
  cards::listing().capture(&run.listing);
  const int words = 6 * (4 * c.INM + 2);
  LocalWords out(c.INM), scratch(words);
  Options opt;
  opt.set_lo(11, nonlocal);
  run.ALP = c.E;
  STDP(out.real(), c.NQ1, c.L, c.NQ3, run.ALP, scratch.dbl(), c.INM, HEFF, H, opt, true, print, 4000000, words,
       run.used);
  cards::listing().capture(nullptr);
  run.U.assign(static_cast<std::size_t>(c.INM) + 1, 0.0f);
  for (int j = 1; j <= c.INM; ++j) run.U[static_cast<std::size_t>(j)] = out.real()(j);
  const auto at = run.listing.find("STRENGTH OBTAINED");
  if (at != std::string::npos) {
    std::string field = run.listing.substr(at + 17, 20);
    for (char& ch : field) {
      if (ch == 'D') ch = 'E';
    }
    run.V = std::stod(field);
  }
  return run;
}

int sign_changes(const std::vector<float>& U) {
  int n = 0;
  for (std::size_t j = 2; j < U.size(); ++j) {
    if ((U[j - 1] < 0) != (U[j] < 0)) ++n;
  }
  return n;
}

// 40Ca-like and 208Pb-like cores: neutrons (ZZ = 0) and protons, L = 0..5,
// j = L ± 1/2, without nodes and with one or two, one well without spin–orbit
// and one orbit at zero binding (searched at 0.01 MeV).
const SaxonCase kCases[] = {
    {"Ca n 0s1/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 0, 1, 30.0, 200},
    {"Ca n 1s1/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 0, 1, 16.0, 200},
    {"Ca n 0p1/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 1, -1, 22.0, 200},
    {"Ca n 1p3/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 1, 1, 5.0, 200},
    {"Ca n 0s1/2 J=-1", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 0, -1, 30.0, 200},
    {"Ca n 0d3/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 2, -1, 15.6, 200},
    {"Ca n 0f7/2", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 3, 1, 8.4, 200},
    {"Ca p 0d3/2", 40, 19, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 2, -1, 8.3, 200},
    {"Ca p 1s1/2", 40, 19, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 0, 1, 10.9, 200},
    {"Ca n 0d5/2 no l.s", 40, 0, 1.25, 1.25, 0.65, 0.0, 0.0, 0.0, 0, 1, 2, 1, 20.0, 200},
    {"Ca n 1s1/2 E=0", 40, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 0, 1, 0.0, 200},
    {"Pb n 2p1/2", 208, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 3, 1, -1, 7.37, 250},
    {"Pb n 2s1/2", 208, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 3, 0, 1, 17.0, 250},
    {"Pb n 0h11/2", 208, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 5, -1, 14.0, 250},
    {"Pb n 1g9/2", 208, 0, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 4, 1, 3.9, 250},
    {"Pb p 0h11/2", 208, 81, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 1, 5, -1, 9.4, 250},
    {"Pb p 2s1/2", 208, 81, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 3, 0, 1, 8.0, 250},
    {"Pb p 1d3/2", 208, 81, 1.25, 1.25, 0.65, 6.0, 1.1, 0.65, 0, 2, 2, -1, 8.4, 250},
};

const SaxonCase& named(const std::string& name) {
  for (const SaxonCase& c : kCases) {
    if (name == c.name) return c;
  }
  ADD_FAILURE() << "no case " << name;
  return kCases[0];
}

TEST(StdpSaxon, DepthReproducesTheBindingEnergyAndTheFunctionIsTheNormalisedEigenfunction) {
  constexpr float H = 0.1f;
  for (const SaxonCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const SaxonRun run = run_saxon(c);
    const double E = c.E > 0 ? c.E : static_cast<double>(0.01f);
    EXPECT_EQ(run.ALP, E);
    EXPECT_EQ(run.used, 6 * (4 * c.INM + 2));
    ASSERT_GT(run.V, 0.0);
    const ReferenceWell well(c, E, c.INM * 0.1);
    const double V_ref = well.depth(run.V);
    // The Numerov depth agrees to a few 1e-9; 2e-8 still sees a wrong start
    // row at the origin (6e-8 for an L = 1 orbit started from 0 instead of −0.2).
    EXPECT_NEAR(run.V, V_ref, 2e-8 * V_ref);

    EXPECT_EQ(sign_changes(run.U), c.NQ1 - 1);
    EXPECT_GT(run.U[1], 0.0f);

    // Pointwise the reference eigenfunction normalised over all r; the norm on
    // the grid plus the reference tail beyond the last point is 1.
    const auto ef = well.eigenfunction(V_ref, c.INM * 0.1);
    double peak = 0.0, norm = 0.0;
    for (double x : ef.u) peak = std::max(peak, std::fabs(x));
    for (int j = 1; j <= c.INM; ++j) {
      EXPECT_NEAR(run.U[static_cast<std::size_t>(j)], ef.u[static_cast<std::size_t>(20 * j)], 1e-6 * peak)
          << "j=" << j;
      norm += run.U[static_cast<std::size_t>(j)] * static_cast<double>(run.U[static_cast<std::size_t>(j)]) * H;
    }
    const double last = run.U[static_cast<std::size_t>(c.INM)];
    EXPECT_NEAR(norm - 0.5 * H * last * last + ef.tail, 1.0, 2e-5);  // trapezoidal rule on [0, INM·H]
  }
}

// With a stretched step h' the function is the eigenfunction at r = j·h',
// scaled by sqrt(h'/H) so that it is normalised on the grid of step H; the
// depth does not depend on the step.
TEST(StdpSaxon, StretchedStepSamplesTheEigenfunctionAtJTimesHeff) {
  constexpr float H = 0.1f, HEFF = 0.125f;  // 25 reference steps of 0.005 fm
  const SaxonCase& c = named("Ca n 0d3/2");
  const SaxonRun run = run_saxon(c, false, HEFF);
  const ReferenceWell well(c, c.E, c.INM * static_cast<double>(HEFF));
  const double V_ref = well.depth(run.V);
  EXPECT_NEAR(run.V, V_ref, 2e-8 * V_ref);
  const auto ef = well.eigenfunction(V_ref, 0.0);
  const double scale = std::sqrt(static_cast<double>(HEFF) / H);
  double peak = 0.0;
  for (double x : ef.u) peak = std::max(peak, std::fabs(x));
  for (int j = 1; j <= c.INM; ++j) {
    EXPECT_NEAR(run.U[static_cast<std::size_t>(j)], scale * ef.u[static_cast<std::size_t>(25 * j)], 1e-6 * scale * peak)
        << "j=" << j;
  }
}

// The Perey factor of a non-local well leaves the depth alone and multiplies
// the function by (1 + CNL·f(r))^(−1/2), CNL = 0.0478326·(A−1)/A·V·β², up to
// the renormalisation.
TEST(StdpSaxon, NonLocalityFactorMultipliesTheLocalFunction) {
  SaxonCase c = named("Pb p 1d3/2");
  c.ANL = 0.85f;
  const SaxonRun local = run_saxon(c, false);
  const SaxonRun nonlocal = run_saxon(c, true);
  EXPECT_EQ(local.V, nonlocal.V);
  EXPECT_NE(nonlocal.listing.find("           NON-LOCALITY PARAMETER   0.850000E+00\n"), std::string::npos);
  EXPECT_EQ(local.listing.find("NON-LOCALITY"), std::string::npos);
  const double R0 = 1.25 * std::pow(207.0, 0.3333333333);
  const double CNL = 0.0478326 * 207.0 / 208.0 * local.V * 0.85f * 0.85f;
  std::vector<double> ratio;
  for (int j = 1; j <= c.INM; ++j) {
    const double r = 0.1 * j, f = 1.0 / (1.0 + std::exp((r - R0) / 0.65));
    if (std::fabs(local.U[static_cast<std::size_t>(j)]) > 1e-3) {
      ratio.push_back(nonlocal.U[static_cast<std::size_t>(j)] / local.U[static_cast<std::size_t>(j)] * std::sqrt(1.0 + CNL * f));
    }
  }
  for (double x : ratio) EXPECT_NEAR(x, ratio.front(), 2e-5);
  EXPECT_GT(ratio.front(), 1.0);  // the interior is suppressed, so the renormalised function grows
}

// A binding energy of 0 is searched at 0.01 MeV and printed so; the listing
// block of an orbit has the header, the asymptotic line, the search trace
// with its bracketing line, and the strength with the tail percentage.
TEST(StdpSaxon, ListingBlockOfAZeroBindingEnergyOrbit) {
  const SaxonCase& c = named("Ca n 1s1/2 E=0");
  const SaxonRun run = run_saxon(c, false, 0.1f, true);
  const std::vector<std::string> lines = testing_bound::lines_of(run.listing);
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ(lines[0], "     N =  2     L =  0     J =  1     SAXON-WOODS POTENTIAL");
  EXPECT_EQ(lines[1], "          NUMBER OF STEP MULTIPLIED BY 4           800 STEP,AGREEMENT AT 169 TH");
  EXPECT_EQ(lines[2], "          TOTAL MASS   40.0          PRODUCT OF CHARGES    0.0          COULOMB RADIUS    1.2500");
  EXPECT_EQ(lines[3], "          SEARCH ON THE CENTRAL POTENTIAL STRENGTH     REDUCED RADIUS    1.2500     DIFFUSENESS    0.6500");
  EXPECT_EQ(lines[4], "          L.S COUPLING STRENGTH    6.0000     REDUCED RADIUS    1.1000     DIFFUSIVITY    0.6500");
  EXPECT_EQ(lines[5], "          ******** BINDING ENERGY    0.0100 MEV ******");
  std::size_t k = 6;
  if (lines[k] == "           CONVERGENCE STEP") ++k;
  EXPECT_EQ(lines[k].substr(0, 34), "          AGREEMENT REACHED FOR I=");
  // 1/DX = 1/(κ·HS) is above 100 here: each enlargement adds 200 steps.
  EXPECT_EQ(std::stoi(lines[k].substr(42, 6)), 200 * std::stoi(lines[k].substr(34, 3)));
  // 35 MeV already holds the 1s state (one sign change, D > 0): it becomes
  // the upper end of the bracket at once, the lower end being V = 0.
  EXPECT_EQ(lines[k + 1].substr(0, 61), "    1     2*N (+0/1) =  3     V =    0.3500000000E+02     D =");
  const std::size_t iter = k + 2;
  EXPECT_EQ(lines[iter], " INTERPOLATION FOR 2*N =   2     BETWEEN   0 AND   3");
  std::size_t strength = iter;
  while (strength < lines.size() && lines[strength].rfind(" STRENGTH OBTAINED", 0) != 0) ++strength;
  ASSERT_LT(strength + 2, lines.size());
  EXPECT_EQ(lines[strength - 2], "");
  EXPECT_EQ(lines[strength - 1], "");
  EXPECT_EQ(lines[strength].substr(38, 42), " MEV                    PERCENTAGE OF TAIL");
  EXPECT_EQ(lines[strength + 1], "");
  // The function, six (index, value) pairs per line.
  const std::size_t first = strength + 2;
  ASSERT_EQ(lines.size(), first + (c.INM + 5) / 6);
  for (int j = 1; j <= c.INM; ++j) {
    const std::string& l = lines[first + static_cast<std::size_t>((j - 1) / 6)];
    const std::size_t at = static_cast<std::size_t>((j - 1) % 6) * 21 + 1;
    EXPECT_EQ(std::stoi(l.substr(at, 6)), j);
    EXPECT_NEAR(std::stod(l.substr(at + 6, 15)), run.U[static_cast<std::size_t>(j)],
                5.1e-6 * std::fabs(run.U[static_cast<std::size_t>(j)]));  // six digits
  }
  // Percentage of the norm beyond the grid, from the reference eigenfunction.
  const ReferenceWell well(c, static_cast<double>(0.01f), c.INM * 0.1);
  const auto ef = well.eigenfunction(well.depth(run.V), c.INM * 0.1);
  EXPECT_NEAR(std::stod(lines[strength].substr(80, 10)), 100.0 * ef.tail, 2e-3);
}

// Runs one call of STDP for the given orbit and cards in a child process,
// expects a normal stop (status 0) and returns the listing it wrote.
std::string stopped_listing(const SaxonCase& c, int avail_words) {
  const std::string path = testing::TempDir() + "stdp_stop_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".lst";
  std::remove(path.c_str());
  const std::string deck = card_field(c.CM) + card_field(c.ZZ) + card_field(c.RC) + card_field(c.RS) +
                           card_field(c.AS) + card_field(c.CLS) + "\n" + card_field(c.RLS) + card_field(c.ALS) +
                           card_field(c.ANL) + "\n";
  auto call = [&] {
    std::FILE* out = std::fopen(path.c_str(), "w");
    cards::listing().use_file(out);
    cards::deck().use_text(deck);
    LocalWords u(c.INM);
    LocalWords scratch(6 * (4 * c.INM + 2));
    Options opt;
    double alp = c.E;
    int used = 0;
    STDP(u.real(), c.NQ1, c.L, c.NQ3, alp, scratch.dbl(), c.INM, 0.1f, 0.1f, opt, true, false, 4000000,
         avail_words, used);
  };
  EXPECT_EXIT(call(), testing::ExitedWithCode(1), "");
  return read_file(path);
}

const std::string kOverprint = "+" + std::string(80, ' ') + "IN STDP\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// No orbit has −1 nodes: the search cannot end and stops at its limit, with
// the orbit named. A binding energy whose decay the step cannot resolve stops
// before the search.
TEST(StdpSaxonDeathTest, UnreachableBindingEnergyStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SaxonCase c = named("Ca n 0d3/2");
  c.NQ1 = 0;
  std::string out = stopped_listing(c, 6 * 802);
  EXPECT_TRUE(ends_with(out,
                        " NO CONVERGENCE OF THE DEPTH SEARCH AFTER 300 ITERATIONS FOR THE ORBIT N =  0  L =  2  J = -1"
                        "  WITH THE BINDING ENERGY   0.156000E+02 MEV\n" + kOverprint))
      << out;
  EXPECT_NE(out.find("\n  300     2*N (+0/1) ="), std::string::npos);
  c = named("Ca n 0d3/2");
  c.E = 1e6;  // κ·HS = 5.4
  out = stopped_listing(c, 6 * 802);
  EXPECT_TRUE(ends_with(out, " BINDING ENERGY   0.100000E+07 MEV TOO LARGE FOR THE INTEGRATION STEP   0.02500 FM\n" +
                                 kOverprint))
      << out;
  EXPECT_EQ(out.find("2*N"), std::string::npos);
}

TEST(StdpSaxonDeathTest, ImpossibleWellsAndATableTooLargeStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SaxonCase c = named("Ca n 0d3/2");
  c.RS = 6.0;  // R0 = 20.3 fm beyond the last point (20.025 fm)
  std::string out = stopped_listing(c, 6 * 802);
  EXPECT_TRUE(ends_with(out, " CENTRAL RADIUS   0.203473E+02 FM OUTSIDE THE INTEGRATION RANGE    0.0500 TO   20.0250 FM:"
                             " NO MATCHING POINT\n" + kOverprint))
      << out;
  c = named("Ca n 0d3/2");
  c.ALS = 0.0;
  out = stopped_listing(c, 6 * 802);
  EXPECT_TRUE(ends_with(out, " SPIN-ORBIT STRENGTH    6.0000 WITH A ZERO DIFFUSIVITY: THE SURFACE TERM IS SINGULAR\n" +
                                 kOverprint))
      << out;
  c = named("Ca n 0d3/2");
  c.CM = 1.0;
  out = stopped_listing(c, 6 * 802);
  EXPECT_TRUE(ends_with(out, " TOTAL MASS    1.0 LEAVES NO CORE FOR THE SAXON-WOODS POTENTIAL\n" + kOverprint)) << out;
  // One word short of the table: the storage message names both extents.
  c = named("Ca n 0d3/2");
  out = stopped_listing(c, 6 * 802 - 1);
  EXPECT_TRUE(ends_with(out, " NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   4000001 REQUESTED\n" + kOverprint))
      << out;
  EXPECT_NE(out.find("******** BINDING ENERGY   15.6000 MEV ******\n"), std::string::npos);
}

}  // namespace
}  // namespace korv
