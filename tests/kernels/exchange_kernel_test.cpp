// The knock-on exchange of the folded potential: the non-local kernel built
// by NOLO through the interaction kernels, the dense solution of the
// integro-differential equation by ONDE, and the rules that end the exchange
// over the partial waves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/nolo.hpp"
#include "kernels/onde.hpp"
#include "kernels/tunn.hpp"
#include "tests/kernels/folded_support.hpp"

namespace korv {
namespace {

using test::FoldedDeck;
using test::FoldedRun;
using test::ScratchDirectory;
using cd = std::complex<double>;

constexpr double kTwoAmuOverHbarC2 = 0.04783260077238083;  // 2 u/(hbar c)^2, MeV^-1 fm^-2

cd S_of(cd T) { return 1.0 + 2.0 * cd(0.0, 1.0) * T; }

// Proton on closed s shells of both kinds.
FoldedDeck proton_on_s_shells(std::vector<test::Component> force) {
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.7f}, {1, 0, 1, 0.7f}};
  d.NBPROT = 1;
  d.closed_shells();
  d.force = std::move(force);
  return d;
}

// A real interaction gives a real system, hence |S| = 1 exactly; an
// absorptive one (negative imaginary strengths, attractive in the same sense
// as the real parts) must give |S| < 1 in every wave it reaches, exchange
// included.
TEST(ExchangeKernel, SMatrixIsUnitaryForARealAndAbsorbingForAComplexInteraction) {
  const std::vector<std::vector<test::Component>> forces = {
      {{2, -200.0f}, {4, -100.0f}, {3, -120.0f}},                                              // central
      {{2, -200.0f}, {3, -120.0f}, {6, -300.0f}, {5, 150.0f}},                                   // spin-orbit
      {{1, -80.0f}, {4, 60.0f}, {8, -50.0f}},                                                    // tensor
      {{2, -200.0f, {{0.0f, 0.5f}, {3.0f, 0.7f}, {6.0f, 1.0f}, {12.0f, 1.0f}}, 0}, {3, -120.0f}},  // density, geometric
      {{2, -200.0f, {{0.0f, 0.5f}, {3.0f, 0.7f}, {6.0f, 1.0f}, {12.0f, 1.0f}}, 1}, {3, -120.0f}},  // arithmetic
  };
  for (std::size_t f = 0; f < forces.size(); ++f) {
    FoldedDeck d = proton_on_s_shells(forces[f]);
    FoldedRun with_exchange;
    with_exchange.run(d);
    double worst = 0.0;
    for (int n = 1; n <= 2 * d.JMAX; ++n)
      worst = std::max(worst, std::abs(std::abs(S_of(with_exchange.T(1, n))) - 1.0));
    EXPECT_LT(worst, 1e-12) << "force " << f;
    if (f == 0) {
      d.LOX = "T";
      FoldedRun direct;
      direct.run(d);
      EXPECT_GT(std::abs(with_exchange.T(1, 1) - direct.T(1, 1)), 1e-2) << "the exchange must matter";
    }
  }
  FoldedDeck d = proton_on_s_shells({{2, -200.0f, {}, 0, -40.0f}, {3, -120.0f, {}, 0, -30.0f}, {6, -300.0f}});
  FoldedRun complex;
  complex.run(d);
  for (int n = 1; n <= 2 * d.JMAX; ++n) {
    const double s = std::abs(S_of(complex.T(1, n)));
    if (n > 6) {
      EXPECT_LT(s, 1.0) << n;
      continue;
    }
    EXPECT_LT(s, 0.999) << n;
    EXPECT_GT(s, 0.0) << n;
  }
}

// Neutron on a closed neutron s shell with one short-range Yukawa component:
// in the contact limit the exchange term is the direct one times
// -P_sigma P_tau, +1 for S=0,T=1 and -1 for S=1,T=1. The exchange solution
// then approaches the local solution in twice the direct potential (S=0) or
// in no potential at all (S=1), the closer the shorter the range.
TEST(ExchangeKernel, ShortRangeExchangeTendsToTheContactFactor) {
  auto deck = [](int type, float CMU) {
    FoldedDeck d = test::neutron_on_closed_shells(CMU);
    // Fixed volume integral 4 pi CMU^3 V.
    d.force = {{type, static_cast<float>(-400.0 * std::pow(0.5 / CMU, 3))}};
    d.JMAX = 3;
    return d;
  };
  struct Case {
    int type;
    float factor;  // direct potential of the equivalent local calculation
  };
  for (const Case c : {Case{2, 2.0f}, Case{4, 0.0f}}) {
    std::vector<double> deviation;
    for (float CMU : {0.5f, 0.25f, 0.125f}) {
      FoldedDeck d = deck(c.type, CMU);
      FoldedRun exchange;
      exchange.run(d);
      d.force[0].V *= c.factor;
      d.LOX = "T";
      FoldedRun local;
      local.run(d);
      double worst = 0.0;
      for (int n = 1; n <= 4; ++n) worst = std::max(worst, std::abs(exchange.T(1, n) - local.T(1, n)));
      deviation.push_back(worst);
      if (c.factor == 2.0f) {
        EXPECT_GT(std::abs(local.T(1, 1)), 0.3) << "a strong s-wave potential";
      }
    }
    RecordProperty("contact_deviation_type" + std::to_string(c.type),
                   std::to_string(deviation[0]) + " " + std::to_string(deviation[1]) + " " +
                       std::to_string(deviation[2]));
    EXPECT_LT(deviation[2], 0.05) << "type " << c.type;
    EXPECT_LT(deviation[1], 0.5 * deviation[0]) << "type " << c.type << ": the limit is approached";
    EXPECT_LT(deviation[2], 0.6 * deviation[1]) << "type " << c.type << ": the limit is approached";
  }
}

// A zero-range Skyrme term of zero strength makes the interaction one with
// derivative couplings (NKT(3,1) != 0) while adding nothing to the folded
// potential: the waves then go through the divided equation and the
// derivative test, with and without the exchange, and must agree with those
// of the same force without the zero range.
TEST(ExchangeKernel, DerivativeCouplingPathAgreesWhenTheCouplingsVanish) {
  for (const char* lox : {"T", ""}) {
    FoldedDeck plain = proton_on_s_shells({{2, -200.0f}, {4, -100.0f}, {3, -120.0f}});
    plain.LOX = lox;
    FoldedDeck skyrme = plain;
    skyrme.zero_range_type = 3;
    skyrme.zero_range_V = 0.0f;
    skyrme.LO4 = "TT  T";
    FoldedRun a, b;
    a.run(plain);
    b.run(skyrme);
    ASSERT_NE(b.job->inter.nkt(3, 1), 0);
    EXPECT_NE(b.listing.find("           R             INDEPENDENT                    ALPHA\n"), std::string::npos);
    EXPECT_NE(b.listing.find("           R              ALPHA**2                FIRST DERIVATIVE           SECOND DERIVATIVE\n"),
              std::string::npos);
    double worst = 0.0;
    for (int n = 1; n <= 2 * plain.JMAX; ++n) worst = std::max(worst, std::abs(a.T(1, n) - b.T(1, n)));
    EXPECT_LT(worst, 2e-5) << "LOX " << lox;
  }
}

// NOLO reuses the source, the after-function and the kernel function of the
// previous group when the group's A3, A4 / A6 / A5 repeat. The kernel of a
// whole term table must therefore equal the sum of the kernels of its groups
// built one at a time (nothing reused), for both term tables and for each
// kind of density dependence (none, geometric, arithmetic with its two
// passes, complex factor).
TEST(Nolo, KernelOfATermTableIsTheSumOfItsGroupKernels) {
  const int N = 12;
  const float H = 0.3f;
  std::uint32_t seed = 12345u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return 0.5f + static_cast<float>(seed >> 8) / 16777216.0f;
  };
  LocalWords ymul(18 * N), grid(2 * N), orbits(4 * N), rad(2 * N);
  for (int i = 1; i <= 18 * N; ++i) ymul.real().set(i, next());
  for (int i = 1; i <= N; ++i) {
    grid.real().set(i, H * static_cast<float>(i));
    grid.real().set(N + i, H * H * static_cast<float>(i * i));
  }
  for (int i = 1; i <= 4 * N; ++i) orbits.real().set(i, next() - 1.0f);
  for (int i = 1; i <= 2 * N; ++i) rad.real().set(i, next());
  std::array<float, 12> SPAD{};
  for (int k = 1; k <= 11; ++k) SPAD[static_cast<std::size_t>(k)] = next() - 1.0f;
  std::vector<kernel_fold::cfloat> C(335);
  for (std::size_t s = 1; s < C.size(); ++s) C[s] = {next() - 1.0f, s % 3 == 0 ? 0.0f : next() - 1.0f};

  struct Table {
    std::span<const TermGroup> groups;
    std::span<const int> signs;
  };
  const Table tables[] = {{TNAT, kNoloSignsNatural}, {TUNN, kNoloSignsUnnatural}};
  struct Dependence {
    int qcol, qicol;
    bool arithmetic;
  };
  const Dependence dependences[] = {{0, 0, false}, {1, 0, false}, {1, 0, true}, {1, 2, true}};
  for (const Table& t : tables) {
    for (const Dependence& dep : dependences) {
      kernel_fold::RangeFold range;
      range.C = C;
      range.m = 1;
      range.CMU = 0.8f;
      range.qcol = dep.qcol;
      range.qicol = dep.qicol;
      range.arithmetic = dep.arithmetic;
      range.groups = t.groups;
      LocalWords whole(8 * N * N), parts(8 * N * N);
      NOLO(range, t.signs, SPAD, ymul.real(), grid.real(), orbits.real(), rad.real(), whole.real(), N, H);
      for (std::size_t p = 0; p < t.groups.size(); ++p) {
        range.groups = t.groups.subspan(p, 1);
        NOLO(range, t.signs, SPAD, ymul.real(), grid.real(), orbits.real(), rad.real(), parts.real(), N, H);
      }
      double worst = 0.0, scale = 0.0;
      for (int k = 1; k <= 6 * N * N; ++k) {
        worst = std::max(worst, static_cast<double>(std::abs(whole.real()(k) - parts.real()(k))));
        scale = std::max(scale, static_cast<double>(std::abs(whole.real()(k))));
      }
      EXPECT_GT(scale, 0.0);
      EXPECT_LT(worst, 1e-5 * scale) << t.groups.size() << " groups, dependence " << dep.qcol << dep.qicol
                                     << dep.arithmetic;
    }
  }
}

// Riccati-Bessel x j_l(x) from its power series (fine for x up to ~ l).
double riccati_series(int l, double x) {
  double lead = x;
  for (int m = 1; m <= l; ++m) lead *= x / (2 * m + 1);
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 200 && std::abs(term) > 1e-18 * std::abs(sum); ++k) {
    term *= -x * x / (2.0 * k * (2 * l + 2 * k + 1));
    sum += term;
  }
  return lead * sum;
}

// Far below the barrier (l = 30, k R = 12) the Numerov variable of the free
// wave grows past 10^20 from its start at 10^-20: then the solution and the
// wave stored so far are scaled down by 10^-40 together, so that the stored
// wave stays proportional to the regular free solution on both sides of the
// rescaling.
TEST(OndeLocal, RescalingKeepsTheStoredWaveProportionalToTheRegularSolution) {
  WorkArray array(16);
  Job job(array);
  const int N = 150;
  const float H = 0.1f;
  const double k = 0.8;
  job.deck.INM = N;
  job.deck.H = H;
  job.chan.HC1 = static_cast<float>((H * k) * (H * k));
  job.chan.HC2 = -H * H * 0.04783260077238083f;
  LocalWords pot(4 * N), wave(2 * N), ampl(4);
  Matching match;
  match.MF1 = 1.0;
  match.MG2 = 1.0;
  const std::array<double, 6> TA{};
  // The Numerov start loses most of the growth of r^(l+1) over the first
  // steps; the wave still passes 10^20 near i = 74.
  const int l = 30;
  ONDE(job, l + 1, 1, pot.real(), match, wave.real(), ampl.dbl(), TA, k);
  const RealView u = wave.real();
  const cd end = cd(u(N), u(2 * N)) / riccati_series(l, k * N * H);
  double worst = 0.0;
  for (int i = N / 3; i <= N; ++i) {
    const cd ratio = cd(u(i), u(N + i)) / riccati_series(l, k * i * H);
    worst = std::max(worst, std::abs(ratio / end - 1.0));
  }
  // Numerov's own error at this curvature is about 1e-3; a missed rescaling
  // of the stored part would be a factor 10^40.
  EXPECT_LT(worst, 1e-2);
  RecordProperty("rescaled_wave_shape_deviation", std::to_string(worst));
}

// ---------------------------------------------------------------------------
// A separable kernel given through the potential file, against an
// independent solution of the integro-differential equation
//   u'' = (l(l+1)/r^2 - k^2 - beta V(r)) u + beta kappa f(r) Int f u dr'.

double well(double r) { return 30.0 / (1.0 + std::exp((r - 2.0) / 0.5)); }
// Kernel shape ~ r^2 at the origin, as for an orbit and a wave of low l.
double shape(double r) { return r * r * std::exp(-(r / 1.6) * (r / 1.6)); }

void put_record(std::FILE* f, const std::vector<float>& v) {
  const std::uint32_t bytes = static_cast<std::uint32_t>(4 * v.size());
  auto put32 = [&](std::uint32_t w) {
    unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                          static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  put32(bytes);
  for (float x : v) {
    std::uint32_t w;
    std::memcpy(&w, &x, 4);
    put32(w);
  }
  put32(bytes);
}

// The header of a potential file in its earlier form: INM, H and the two
// option words LOX(1) (1: written without the exchange) and LOX(2).
void put_earlier_form_header(std::FILE* f, int INM, float H, bool written_without_exchange = false) {
  std::vector<float> head(4);
  const std::int32_t inm = INM, lox1 = written_without_exchange ? 1 : 0, zero = 0;
  std::memcpy(&head[0], &inm, 4);
  head[1] = H;
  std::memcpy(&head[2], &lox1, 4);
  std::memcpy(&head[3], &zero, 4);
  put_record(f, head);
}

// Riccati-Bessel x j_l(x) and -x y_l(x), l = 0, 1.
void riccati(int l, double x, double& F, double& G) {
  if (l == 0) {
    F = std::sin(x);
    G = std::cos(x);
  } else {
    F = std::sin(x) / x - std::cos(x);
    G = std::cos(x) / x + std::sin(x);
  }
}

// T of the equation above by RK4 on a fine grid: u = u_h + c u_p with the
// regular homogeneous solution u_h, the particular solution u_p of the
// source f, and c fixed by the self-consistency c = lambda Int f u.
cd independent_T(int l, double k, double beta, double kappa, double R1, double R2) {
  struct State {
    double uh, dh, up, dp, Ah, Ap;
  };
  auto deriv = [&](double r, const State& s) {
    const double W = l * (l + 1) / (r * r) - k * k - beta * well(r);
    return State{s.dh, W * s.uh, s.dp, W * s.up + shape(r), shape(r) * s.uh, shape(r) * s.up};
  };
  auto add = [](const State& a, const State& b, double h) {
    return State{a.uh + h * b.uh, a.dh + h * b.dh, a.up + h * b.up, a.dp + h * b.dp, a.Ah + h * b.Ah,
                 a.Ap + h * b.Ap};
  };
  // Start one hundredth of a fermi out, on the leading term of the regular
  // solution (the irregular admixture this leaves is of order r0^(2l+3)).
  const double r0 = 1e-2, h = 1e-3;
  State s{std::pow(r0, l + 1), (l + 1) * std::pow(r0, l), 0.0, 0.0, 0.0, 0.0};
  double r = r0;
  State at1{};
  const int steps = static_cast<int>(std::lround((R2 - r0) / h));
  for (int i = 0; i < steps; ++i) {
    const State k1 = deriv(r, s), k2 = deriv(r + h / 2, add(s, k1, h / 2)), k3 = deriv(r + h / 2, add(s, k2, h / 2)),
                k4 = deriv(r + h, add(s, k3, h));
    State n = s;
    n = add(n, k1, h / 6);
    n = add(n, k2, h / 3);
    n = add(n, k3, h / 3);
    n = add(n, k4, h / 6);
    s = n;
    r += h;
    if (std::abs(r - R1) < h / 2) at1 = s;
  }
  const double lambda = beta * kappa;
  const double c = lambda * s.Ah / (1.0 - lambda * s.Ap);
  const double u1 = at1.uh + c * at1.up, u2 = s.uh + c * s.up;
  double F1, G1, F2, G2;
  riccati(l, k * R1, F1, G1);
  riccati(l, k * R2, F2, G2);
  const double rho = u1 / u2;
  const double t = (F1 - rho * F2) / (rho * G2 - G1);
  return t / cd(1.0, -t);
}

// Deviations of the s1/2, p1/2 (with kernel) and p3/2 (without: the file
// ends) amplitudes on the grid (INM, H) from the independent solution.
std::array<double, 3> separable_deviations(int INM, float H) {
  ScratchDirectory dir;
  FoldedDeck d;
  d.INM = INM;
  d.H = H;
  d.orbits = {{1, 0, 1, 0.7f}};
  d.NBPROT = 1;
  d.force = {{2, -100.0f}};
  d.Z = 0.0f;
  d.Mp = 1.00866f;
  d.E = 20.0f;
  d.JMAX = 3;
  d.LOX = "    TT";
  d.extra4 = "   11    0    0   12\n";
  const int N = d.INM;
  const double h = d.H;
  const double kappa = -1.5;  // MeV fm^-5, counted repulsive

  std::FILE* f = std::fopen("fort.11", "wb");
  EXPECT_NE(f, nullptr);
  put_earlier_form_header(f, N, d.H);
  put_record(f, std::vector<float>(10 * static_cast<std::size_t>(N), 0.0f));
  std::vector<float> pot(4 * static_cast<std::size_t>(N), 0.0f);
  for (int i = 1; i <= N; ++i) pot[static_cast<std::size_t>(i - 1)] = static_cast<float>(well(i * h));
  put_record(f, pot);
  // Kernels of the first two partial waves (s1/2 and p1/2) only.
  std::vector<float> layers(6 * static_cast<std::size_t>(N) * N, 0.0f);
  for (int c = 1; c <= N; ++c)
    for (int i = 1; i <= N; ++i)
      layers[static_cast<std::size_t>((c - 1) * N + i - 1)] =
          static_cast<float>(h * kappa * shape(i * h) * shape(c * h));
  put_record(f, layers);
  put_record(f, layers);
  std::fclose(f);

  FoldedRun run;
  run.run(d);
  const double k = run.job->chan.AK[1];
  const double beta = kTwoAmuOverHbarC2 * run.job->chan.AMU[1];
  const double R2 = N * h, R1 = R2 - 2.0;
  const cd s_wave = independent_T(0, k, beta, kappa, R1, R2);
  EXPECT_GT(std::abs(s_wave - independent_T(0, k, beta, 0.0, R1, R2)), 0.02) << "the kernel matters";
  EXPECT_TRUE(run.job->opt.lox(6)) << "the file has ended";
  return {std::abs(run.T(1, 1) - s_wave), std::abs(run.T(1, 2) - independent_T(1, k, beta, kappa, R1, R2)),
          std::abs(run.T(1, 3) - independent_T(1, k, beta, 0.0, R1, R2))};
}

// The dense solution (Numerov's scheme for the local part, the kernel on the
// wave, rounding of the single-precision inverse removed by the corrections
// in double precision) converges with the step as the local wave (no kernel:
// the file has ended) does.
TEST(ExchangeKernel, SeparableKernelFromTheFileMatchesAnIndependentSolution) {
  const std::array<double, 3> coarse = separable_deviations(80, 0.15f);
  const std::array<double, 3> fine = separable_deviations(160, 0.075f);
  for (int n = 0; n < 2; ++n) {
    EXPECT_LT(coarse[n], 3e-5) << "wave " << n + 1;
    EXPECT_LT(fine[n], 0.3 * coarse[n]) << "wave " << n + 1;
  }
  EXPECT_LT(coarse[2], 2e-5);
  EXPECT_LT(fine[2], 0.2 * coarse[2]);
  for (int n = 0; n < 3; ++n)
    RecordProperty("separable_deviation_wave" + std::to_string(n + 1),
                   std::to_string(coarse[n]) + " " + std::to_string(fine[n]));
}

// ---------------------------------------------------------------------------
// With an empty kernel the dense system is Numerov's scheme itself, written
// for the Numerov variable (its average is the wave) with the value beyond
// the grid that the recurrence would give: the amplitudes and the stored
// waves must be those of the local integration, for every l, and the two
// spin-orbit partners of one l must be treated alike. The potential file
// supplies a complex well with a spin-orbit term and, per partial wave,
// either a zero kernel record (the dense path) or none (the local path).
struct LocalWell {
  static double central(double r) { return 40.0 / (1.0 + std::exp((r - 3.0) / 0.6)); }
  static double absorption(double r) { return 8.0 / (1.0 + std::exp((r - 3.2) / 0.5)); }
  static double spin_orbit(double r) {
    const double e = std::exp((r - 2.8) / 0.6);
    return 2.0 * 6.0 * e / (r * 0.6 * (1.0 + e) * (1.0 + e));
  }
};

void run_with_zero_kernels(FoldedRun& run, FoldedDeck& d, int records) {
  ScratchDirectory dir;
  d.orbits = {{1, 0, 1, 0.7f}};
  d.NBPROT = 1;
  d.force = {{2, -100.0f}};
  d.Z = 0.0f;
  d.Mp = 1.00866f;
  d.E = 25.0f;
  d.JMAX = 13;
  d.LOX = "    TT";
  // EPSX = 10^-30: no wave is close enough to end the exchange.
  d.extra4 = "   11    0    0   30\n";
  const int N = d.INM;
  std::FILE* f = std::fopen("fort.11", "wb");
  ASSERT_NE(f, nullptr);
  // A file without kernel records says in its header that it was written
  // without the exchange; the file reader refuses one that claims otherwise.
  put_earlier_form_header(f, N, d.H, records == 0);
  std::vector<float> ff(10 * static_cast<std::size_t>(N), 0.0f), pot(4 * static_cast<std::size_t>(N), 0.0f);
  for (int i = 1; i <= N; ++i) {
    const double r = i * static_cast<double>(d.H);
    const std::size_t k = static_cast<std::size_t>(i - 1);
    pot[k] = static_cast<float>(LocalWell::central(r));
    pot[N + k] = static_cast<float>(LocalWell::absorption(r));
    pot[2 * N + k] = static_cast<float>(LocalWell::spin_orbit(r));
  }
  put_record(f, ff);
  put_record(f, pot);
  const std::vector<float> empty(6 * static_cast<std::size_t>(N) * N, 0.0f);
  for (int n = 0; n < records; ++n) put_record(f, empty);
  std::fclose(f);
  run.run(d);
}

TEST(ExchangeKernel, EmptyKernelReproducesTheLocalSolution) {
  FoldedDeck dense_deck, local_deck;
  FoldedRun dense, local;
  run_with_zero_kernels(dense, dense_deck, 2 * 13);
  run_with_zero_kernels(local, local_deck, 0);
  ASSERT_FALSE(dense.job->opt.lox(6)) << "every wave went through the dense system";
  ASSERT_TRUE(local.job->opt.lox(6));
  const int N = dense_deck.INM;
  double worst_T = 0.0, worst_wave = 0.0, largest_T = 0.0;
  for (int n = 1; n <= 26; ++n) {
    const int l = n / 2;
    if (l > 12) continue;
    worst_T = std::max(worst_T, std::abs(dense.T(1, n) - local.T(1, n)));
    largest_T = std::max(largest_T, std::abs(local.T(1, n)));
    const RealView a = dense.job->work.real(dense.job->reg.IV + 2 * (n - 1) * N, 2 * N);
    const RealView b = local.job->work.real(local.job->reg.IV + 2 * (n - 1) * N, 2 * N);
    for (int i = 1; i <= 2 * N; ++i)
      worst_wave = std::max(worst_wave, static_cast<double>(std::abs(a(i) - b(i))));
  }
  EXPECT_GT(largest_T, 0.3) << "a strong potential";
  EXPECT_LT(worst_T, 1e-7);
  EXPECT_LT(worst_wave, 1e-5);
  char text[64];
  std::snprintf(text, sizeof text, "%.3e %.3e", worst_T, worst_wave);
  RecordProperty("empty_kernel_deviation_T_wave", text);
}

// ---------------------------------------------------------------------------
// Derivative couplings read from the potential file, with the kernel records
// ending early. The file supplies FF(13) and FF(19) of a chosen shape; a
// zero-range Skyrme slot in the deck makes NKT(3,1) != 0, so that every wave
// solves the dense system even without a kernel. Neutron on the well of the separable test, with
//   (1 - H^2 beta FF19) u'' - H beta FF13 u' = (l(l+1)/r^2 - k^2 + beta FF1) u
// (FF(13) multiplies H u', FF(19) H^2 u'', as the kernel layers do: the
// potential, counted repulsive, is FF1 u + FF13 H u' + FF19 H^2 u'', the
// operator whose matrix elements the direct amplitudes take).

double ff19_shape(double r) { return 200.0 * std::exp(-(r / 1.5) * (r / 1.5)); }
double ff13_shape(double r) { return 50.0 * r * std::exp(-(r / 1.5) * (r / 1.5)); }

// T of the derivative-coupled local equation above by RK4 on a fine grid.
cd derivative_coupled_T(int l, double k, double beta, double H, double R1, double R2) {
  auto accel = [&](double r, double u, double du) {
    const double W = l * (l + 1) / (r * r) - k * k - beta * well(r);
    return (W * u + H * beta * ff13_shape(r) * du) / (1.0 - H * H * beta * ff19_shape(r));
  };
  const double r0 = 1e-2, h = 1e-3;
  double r = r0, u = std::pow(r0, l + 1), du = (l + 1) * std::pow(r0, l), u1 = 0.0;
  const int steps = static_cast<int>(std::lround((R2 - r0) / h));
  for (int i = 0; i < steps; ++i) {
    const double k1u = du, k1d = accel(r, u, du);
    const double k2u = du + h / 2 * k1d, k2d = accel(r + h / 2, u + h / 2 * k1u, du + h / 2 * k1d);
    const double k3u = du + h / 2 * k2d, k3d = accel(r + h / 2, u + h / 2 * k2u, du + h / 2 * k2d);
    const double k4u = du + h * k3d, k4d = accel(r + h, u + h * k3u, du + h * k3d);
    u += h / 6 * (k1u + 2 * k2u + 2 * k3u + k4u);
    du += h / 6 * (k1d + 2 * k2d + 2 * k3d + k4d);
    r += h;
    if (std::abs(r - R1) < h / 2) u1 = u;
  }
  double F1, G1, F2, G2;
  riccati(l, k * R1, F1, G1);
  riccati(l, k * R2, F2, G2);
  const double rho = u1 / u;
  const double t = (F1 - rho * F2) / (rho * G2 - G1);
  return t / cd(1.0, -t);
}

// A run reading a hand-made potential file (NRY = 11) with the given kernel
// records; `couplings` false leaves FF(13) and FF(19) zero.
struct FileRun {
  FoldedDeck deck;
  FoldedRun run;
};

void run_from_file(FileRun& out, const std::vector<std::vector<float>>& kernels, bool couplings) {
  ScratchDirectory dir;
  FoldedDeck& d = out.deck;
  d.orbits = {{1, 0, 1, 0.7f}};
  d.NBPROT = 1;
  d.force = {{2, -100.0f}};
  d.zero_range_type = 3;
  d.zero_range_V = 500.0f;
  d.Z = 0.0f;
  d.Mp = 1.00866f;
  d.E = 20.0f;
  d.JMAX = 3;
  d.LOX = "    TT";
  d.extra4 = "   11    0    0   12\n";
  const int N = d.INM;
  std::FILE* f = std::fopen("fort.11", "wb");
  ASSERT_NE(f, nullptr);
  put_earlier_form_header(f, N, d.H);
  std::vector<float> ff(10 * static_cast<std::size_t>(N), 0.0f), pot(4 * static_cast<std::size_t>(N), 0.0f);
  for (int i = 1; i <= N; ++i) {
    const double r = i * static_cast<double>(d.H);
    const std::size_t k = static_cast<std::size_t>(i - 1);
    ff[k] = static_cast<float>(-well(r));  // FF(1), counted repulsive
    if (couplings) {
      ff[6 * N + k] = static_cast<float>(ff13_shape(r));
      ff[8 * N + k] = static_cast<float>(ff19_shape(r));
    }
    pot[k] = static_cast<float>(well(r));
  }
  put_record(f, ff);
  put_record(f, pot);
  for (const auto& layers : kernels) put_record(f, layers);
  std::fclose(f);
  out.run.run(d);
}

// A wave whose kernel record is missing is solved with an empty kernel (only
// the derivative couplings), exactly as if the file had held a zero record:
// a reading run then agrees with the run that wrote the file, which solved
// with the layers it had just cleared. Layers left over from the previous
// wave would put that wave's kernel in.
TEST(ExchangeKernel, MissingKernelRecordLeavesOnlyTheDerivativeCouplings) {
  FoldedDeck geometry;
  const int N = geometry.INM;
  const double h = geometry.H;
  std::vector<float> kernel(6 * static_cast<std::size_t>(N) * N, 0.0f), empty(kernel.size(), 0.0f);
  for (int c = 1; c <= N; ++c)
    for (int i = 1; i <= N; ++i)
      kernel[static_cast<std::size_t>((c - 1) * N + i - 1)] = static_cast<float>(h * -1.5 * shape(i * h) * shape(c * h));

  FileRun ended, zero_record, same_kernel;
  run_from_file(ended, {kernel}, true);
  run_from_file(zero_record, {kernel, empty}, true);
  run_from_file(same_kernel, {kernel, kernel}, true);
  ASSERT_NE(ended.run.job->inter.nkt(3, 1), 0);
  EXPECT_TRUE(ended.run.job->opt.lox(6));
  EXPECT_FALSE(ended.run.job->pot.NOCOR) << "the couplings matter in every wave";
  for (int n = 1; n <= 2 * geometry.JMAX; ++n) EXPECT_EQ(ended.run.T(1, n), zero_record.run.T(1, n)) << n;
  EXPECT_GT(std::abs(ended.run.T(1, 2) - same_kernel.run.T(1, 2)), 1e-3) << "the kernel would have mattered";

  // The waves without a kernel solve the derivative-coupled local equation.
  const double k = ended.run.job->chan.AK[1];
  const double beta = kTwoAmuOverHbarC2 * ended.run.job->chan.AMU[1];
  const double R2 = N * h, R1 = R2 - 2.0;
  const cd coupled = derivative_coupled_T(1, k, beta, h, R1, R2);
  EXPECT_GT(std::abs(coupled - derivative_coupled_T(1, k, beta, 0.0, R1, R2)), 1e-2)
      << "the couplings matter";
  double worst = 0.0;
  for (int n = 2; n <= 3; ++n) worst = std::max(worst, std::abs(ended.run.T(1, n) - coupled));
  EXPECT_LT(worst, 2e-5);
  RecordProperty("derivative_coupled_deviation", std::to_string(worst));
}

// ---------------------------------------------------------------------------
// Where the exchange stops: l > LMY, no coupling multipole below JMY, and the
// first wave it changes by at most EPSX; every later wave keeps the local
// solution of the direct potential exactly.

int first_local_wave(const FoldedRun& exchange, const FoldedRun& direct, int waves) {
  for (int n = 1; n <= waves; ++n)
    if (exchange.T(1, n) == direct.T(1, n)) return n;
  return waves + 1;
}

bool all_local_from(const FoldedRun& exchange, const FoldedRun& direct, int first, int waves) {
  for (int n = first; n <= waves; ++n)
    if (exchange.T(1, n) != direct.T(1, n)) return false;
  return true;
}

TEST(ExchangeKernel, ExchangeEndsByTheConvergenceRules) {
  FoldedDeck base = proton_on_s_shells({{2, -200.0f}, {4, -100.0f}, {3, -120.0f}});
  base.LOX = "T";
  FoldedRun direct;
  direct.run(base);
  const int waves = 2 * base.JMAX;

  struct Case {
    const char* card;  // NRY, JMY, LMY, KMY
    int first_local;   // 0: found by the phase-shift threshold
  };
  // LMY = 1: l = 2 is the wave n = 4 (F = 2, l = F).
  // JMY = 2: s shells couple the wave j = l + 1/2 through J = l and l + 1, so
  // l = 1 would need three multipoles; both p waves (n = 2, 3) are local.
  for (const Case c : {Case{"    0    0    1    0", 4}, Case{"    0    2    0    0", 2}, Case{"    0    0    0    3", 0}}) {
    FoldedDeck d = base;
    d.LOX = "     T";
    d.extra4 = std::string(c.card) + "\n";
    FoldedRun exchange;
    exchange.run(d);
    const int first = first_local_wave(exchange, direct, waves);
    EXPECT_TRUE(all_local_from(exchange, direct, first, waves)) << c.card;
    if (c.first_local > 0) {
      EXPECT_EQ(first, c.first_local) << c.card;
    } else {
      // A coarse threshold ends the exchange early, before the default does.
      FoldedDeck fine = base;
      fine.LOX = "";
      FoldedRun converged;
      converged.run(fine);
      EXPECT_LT(first, first_local_wave(converged, direct, waves)) << c.card;
      EXPECT_GT(first, 1);
      // The threshold is tested after a wave j = l + 1/2 (odd n), on both
      // waves of its l: the first local wave starts a new l (even n).
      EXPECT_EQ(first % 2, 0) << first;
      EXPECT_EQ(first_local_wave(converged, direct, waves) % 2, 0);
      EXPECT_TRUE(all_local_from(converged, direct, first_local_wave(converged, direct, waves), waves));
    }
    EXPECT_TRUE(exchange.job->opt.lox(6));
  }
}

// An s1/2 configuration of zero amplitude adds nothing to the potential but
// counts its triples, so the exchange stays on for the first wave, which is
// then solved as a dense system with an empty kernel: the wave moves only by
// the rounding of the dense solution, and the exchange ends there. Without
// the configuration (no target at all) the first wave is already local.
TEST(ExchangeKernel, ZeroAmplitudeCountsItsTriplesButAddsNothing) {
  FoldedDeck base;
  base.orbits = {{1, 0, 1, 0.6f}};
  base.NBPROT = 1;
  base.force = {{2, -200.0f}, {4, -100.0f}, {3, -120.0f}};
  base.LOX = "T";
  FoldedRun direct;
  direct.run(base);
  const int waves = 2 * base.JMAX;
  for (const bool with_zero : {false, true}) {
    FoldedDeck d = base;
    if (with_zero) d.target.push_back({1, 1, 0.0f, 0.0f});
    d.LOX = "";
    FoldedRun exchange;
    exchange.run(d);
    const int first = first_local_wave(exchange, direct, waves);
    EXPECT_EQ(first, with_zero ? 2 : 1) << "with the zero configuration: " << with_zero;
    EXPECT_TRUE(all_local_from(exchange, direct, first, waves));
    EXPECT_LT(std::abs(exchange.T(1, 1) - direct.T(1, 1)), 1e-7) << "an empty kernel";
  }
}

}  // namespace
}  // namespace korv

namespace korv {
namespace {

// Records of a potential file, as 32-bit words.
std::vector<std::vector<std::uint32_t>> read_records(const char* name) {
  std::vector<std::vector<std::uint32_t>> records;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return records;
  auto get32 = [&](std::uint32_t& w) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    w = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  };
  std::uint32_t bytes = 0, tail = 0;
  while (get32(bytes)) {
    std::vector<std::uint32_t> r(bytes / 4);
    for (auto& w : r) get32(w);
    get32(tail);
    records.push_back(std::move(r));
  }
  std::fclose(f);
  return records;
}

// The exchange operator of a real interaction is symmetric: for smooth
// functions f, g vanishing at both ends, <f|K g> = <g|K f>, where K acts
// through its value, first- and second-derivative layers. A spin-orbit and a
// tensor force make all three layers contribute.
// The worst relative defect of <f|K g> = <g|K f> over the first four waves.
template <typename Force>
double exchange_symmetry_defect(const Force& force) {
  ScratchDirectory dir;
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.6f}, {1, 1, 1, 0.55f}, {1, 0, 1, 0.6f}};
  d.NBPROT = 2;
  d.closed_shells();
  d.force = force;
  d.LOX = "   T T";
  d.extra4 = "    0    0    0   12\n";
  FoldedRun run;
  run.run(d);
  const auto records = read_records("fort.8");
  EXPECT_GE(records.size(), 3u + 4u);
  if (records.size() < 3u + 4u) return 1.0;
  const int N = d.INM;
  const double H = d.H;
  double worst = 0.0;
  for (int n = 1; n <= 4; ++n) {
    const int l = n / 2;
    const auto& rec = records[static_cast<std::size_t>(2 + n)];
    EXPECT_EQ(rec.size(), 6u * N * N);
    if (rec.size() != 6u * N * N) return 1.0;
    auto layer = [&](int k, int r, int c) {
      float x;
      std::memcpy(&x, &rec[static_cast<std::size_t>((k - 1) * N * N + (c - 1) * N + r - 1)], 4);
      return static_cast<double>(x);
    };
    // Test functions r^(l+1) exp(-r^2/b^2) and their derivatives per step.
    auto fn = [&](double b, double r, int order) {
      const double e = std::exp(-r * r / (b * b)), p = std::pow(r, l + 1);
      const double d1 = ((l + 1) * std::pow(r, l) - 2.0 * r * p / (b * b)) * e;
      const double d2 = (l * (l + 1) * std::pow(r, l - 1) - 2.0 * (2 * l + 3) * p / (b * b) +
                         4.0 * r * r * p / (b * b * b * b)) * e;
      return order == 0 ? p * e : order == 1 ? H * d1 : H * H * d2;
    };
    // <f|K g>, and the same sum of absolute values as the scale of its
    // rounding (the terms cancel strongly in some waves).
    auto form = [&](double bf, double bg, bool absolute) {
      double s = 0.0;
      for (int r = 1; r <= N; ++r) {
        double row = 0.0;
        for (int c = 1; c <= N; ++c) {
          const double t = layer(1, r, c) * fn(bg, c * H, 0) + layer(3, r, c) * fn(bg, c * H, 1) +
                           layer(5, r, c) * fn(bg, c * H, 2);
          row += absolute ? std::abs(t) : t;
        }
        s += absolute ? std::abs(fn(bf, r * H, 0) * row) : fn(bf, r * H, 0) * row;
      }
      return s;
    };
    const double fg = form(1.5, 2.5, false), gf = form(2.5, 1.5, false);
    const double scale = form(1.5, 2.5, true);
    double derivative_part = 0.0;
    for (int r = 1; r <= N; ++r)
      for (int c = 1; c <= N; ++c) derivative_part += std::abs(layer(3, r, c)) + std::abs(layer(5, r, c));
    if (n > 1) {
      EXPECT_GT(derivative_part, 0.0) << "wave " << n << ": the spin-orbit exchange has derivative terms";
    }
    EXPECT_NEAR(fg, gf, 2e-4 * scale) << "wave " << n;
    worst = std::max(worst, std::abs(fg - gf) / scale);
  }
  return worst;
}

TEST(ExchangeKernel, ExchangeOperatorOfARealForceIsSymmetric) {
  const double worst = exchange_symmetry_defect(
      std::vector<test::Component>{{2, -200.0f}, {3, -120.0f}, {6, -300.0f}, {5, 150.0f}, {8, -50.0f}});
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  RecordProperty("symmetry_relative_defect", text);
}

// The same with an L**2 force without spin dependence (types 11 to 14 of one
// strength per isospin, beside a central force): V(r12) L**2 is Hermitian,
// and its exchange kernel, built from both parities' tables with their
// second-derivative structures, must be symmetric too.
TEST(ExchangeKernel, ExchangeOperatorOfASpinIndependentLSquaredForceIsSymmetric) {
  const double worst = exchange_symmetry_defect(std::vector<test::Component>{
      {2, -200.0f}, {11, 40.0f}, {13, 40.0f}, {12, 60.0f}, {14, 60.0f}});
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  RecordProperty("symmetry_relative_defect", text);
}

// And with every finite-range type, the quadratic spin-orbit and the
// spin-dependent L**2 included.
TEST(ExchangeKernel, ExchangeOperatorOfAForceWithEveryTypeIsSymmetric) {
  const double worst = exchange_symmetry_defect(std::vector<test::Component>{
      {1, -50.0f}, {2, -200.0f}, {3, -120.0f}, {4, 40.0f}, {5, 150.0f}, {6, -300.0f}, {7, 20.0f}, {8, -50.0f},
      {9, 15.0f}, {10, -25.0f}, {11, 30.0f}, {12, 60.0f}, {13, -20.0f}, {14, 45.0f}});
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", worst);
  RecordProperty("symmetry_relative_defect", text);
}

}  // namespace
}  // namespace korv
