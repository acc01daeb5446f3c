// Knock-on exchange amplitudes: the contact-force limit against the direct
// amplitudes, two-body matrix elements by the Talmi-Moshinsky transformation
// with oscillator functions in place of the waves, the selection rules and
// stops of the multipole sum, the listing lines and the driver's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernels/exca_support.hpp"
#include "tests/kernels/kernel_support.hpp"
#include "tests/transition/talmi_support.hpp"

namespace korv::test {
namespace {

constexpr double kOscillatorLength = 1.2;  // fm
constexpr double kK1 = 1.2, kK2 = 1.0;     // wave numbers of the two channels, fm^-1

// Orbits 1 s1/2, 2 p3/2, 3 p1/2, 4 d5/2, 5 d3/2 (nodeless oscillator functions).
void set_orbits(ExchangeJob& x) {
  const int l[] = {0, 1, 1, 2, 2};
  const int s[] = {1, 1, -1, 1, -1};
  for (int o = 1; o <= 5; ++o) {
    const HoOrbit ho{l[o - 1], kOscillatorLength};
    x.set_orbit(o, l[o - 1], s[o - 1], [ho](double r) { return ho.u(r); });
  }
}

// Regular free waves with a different complex factor in every column, so
// that a wave taken from the wrong column (wrong l or j, wrong channel, real
// and imaginary parts swapped) changes the amplitudes.
void set_waves(ExchangeJob& x) {
  for (int c = 1; c <= 2; ++c) {
    const double k = c == 1 ? kK1 : kK2;
    for (int n = 1; n <= 2 * x.shape.JMAX; ++n) {
      const int l = n / 2;
      const std::complex<double> factor = std::polar(1.0 + 0.1 * n, 0.37 * n + 1.1 * c);
      x.set_wave(c, n, [=](double r) { return factor * riccati_bessel(l, k * r); });
    }
  }
}

struct Transfer {
  const char* name;
  int J;
  bool natural;
  std::vector<std::array<float, 4>> configurations;  // particle, hole, X, Y
};

const std::vector<Transfer>& transfers() {
  static const std::vector<Transfer> t = {
      {"2+", 2, true, {{4, 1, 0.9f, 0.2f}, {5, 1, 0.5f, -0.1f}}},
      {"3-", 3, true, {{4, 2, 0.8f, 0.3f}}},
      {"1+", 1, false, {{5, 4, 0.7f, 0.2f}, {3, 2, 0.5f, 0.1f}}},
      {"2-", 2, false, {{4, 3, 0.6f, 0.25f}}},
  };
  return t;
}

struct Amplitudes {
  std::vector<double> direct, exchange;
};

// The shape of an exchange job for transfer tr, and the job set up with
// its orbits, waves and configurations.
ExchangeShape shape_for(ExchangeShape s, const Transfer& tr) {
  s.J = tr.J;
  s.natural = tr.natural;
  s.NBCONF = static_cast<int>(tr.configurations.size());
  return s;
}
void set_transfer(ExchangeJob& x, const Transfer& tr) {
  set_orbits(x);
  set_waves(x);
  for (int c = 1; c <= static_cast<int>(tr.configurations.size()); ++c) {
    const auto& cf = tr.configurations[static_cast<std::size_t>(c - 1)];
    x.set_configuration(c, static_cast<int>(cf[0]), static_cast<int>(cf[1]), cf[2], cf[3]);
  }
}

Amplitudes run(const ExchangeShape& shape, const Transfer& tr, int type, float CMU) {
  const ExchangeShape s = shape_for(shape, tr);
  ExchangeJob x(s);
  set_transfer(x, tr);
  // V mu^3 fixed: the Yukawa tends to a contact force of fixed volume integral.
  x.set_central(type, CMU, 1.0f / (CMU * CMU * CMU));
  x.direct();
  Amplitudes a;
  a.direct = x.tamp();
  x.exchange();
  a.exchange = x.tamp();
  for (std::size_t i = 0; i < a.exchange.size(); ++i) a.exchange[i] -= a.direct[i];
  return a;
}

// max |exchange - factor * direct| / max |direct|.
double deviation(const Amplitudes& a, double factor) {
  double worst = 0, scale = 0;
  for (std::size_t i = 0; i < a.direct.size(); ++i) {
    worst = std::max(worst, std::abs(a.exchange[i] - factor * a.direct[i]));
    scale = std::max(scale, std::abs(a.direct[i]));
  }
  return worst / scale;
}

// Richardson extrapolation of amplitudes that approach their limit as mu^2.
Amplitudes extrapolated(const Amplitudes& coarse, const Amplitudes& fine) {
  Amplitudes e = fine;
  for (std::size_t i = 0; i < e.direct.size(); ++i) {
    e.direct[i] = (4 * fine.direct[i] - coarse.direct[i]) / 3;
    e.exchange[i] = (4 * fine.exchange[i] - coarse.exchange[i]) / 3;
  }
  return e;
}

// For a contact force the space exchange is +1, so the exchange term is the
// direct term times -P_sigma P_tau = -(-1)^(S+1) (-1)^(T+1): the antisymmetrised
// amplitude vanishes for S+T even and doubles for S+T odd, pair of partial
// waves by pair, for natural and unnatural transfers alike. The deviation
// falls as mu^2, and the extrapolation to mu = 0 removes it.
TEST(Exca, ShortRangeCentralForceTendsToContactExchangeFactor) {
  ExchangeShape shape;
  shape.INM = 600;
  shape.H = 0.01f;  // a quarter of the shortest range
  const float ranges[] = {0.32f, 0.16f, 0.08f, 0.04f};
  // type, S, T, NBPROT (5: target orbits of the projectile's kind, 0: other kind)
  const int channels[][4] = {{2, 0, 1, 5}, {4, 1, 1, 5}, {1, 0, 0, 0}, {3, 1, 0, 0}};
  std::printf("transfer  S T  like  factor  dev(mu=0.32)  dev(0.16)  dev(0.08)  dev(0.04)  dev(mu->0)\n");
  for (const Transfer& tr : transfers()) {
    for (const auto& ch : channels) {
      shape.NBPROT = ch[3];
      const double factor = ((ch[1] + ch[2]) % 2 == 0) ? -1.0 : 1.0;
      std::vector<Amplitudes> amp;
      std::vector<double> dev;
      for (float mu : ranges) {
        amp.push_back(run(shape, tr, ch[0], mu));
        dev.push_back(deviation(amp.back(), factor));
      }
      const double limit = deviation(extrapolated(amp[2], amp[3]), factor);
      std::printf("%-8s  %d %d  %s  %+5.1f   %11.3e  %9.3e  %9.3e  %9.3e  %10.3e\n", tr.name, ch[1], ch[2],
                  ch[3] != 0 ? "yes" : "no ", factor, dev[0], dev[1], dev[2], dev[3], limit);
      const std::string what = std::string(tr.name) + " S=" + std::to_string(ch[1]) + " T=" + std::to_string(ch[2]);
      EXPECT_LT(dev[3], 7e-3) << what;
      EXPECT_NEAR(dev[2] / dev[3], 4.0, 0.4) << what;
      EXPECT_LT(limit, 5e-4) << what;
    }
  }
}


// A job with a 1 fm Yukawa (central S=0, T=1) on a 10 fm grid, the orbits and
// waves above, and the configurations of the transfer.
std::unique_ptr<ExchangeJob> finite_range_job(const Transfer& tr, int JMAX, int JMX, int JMAX1 = 0) {
  ExchangeShape s;
  s.INM = 200;
  s.H = 0.05f;
  s.JMAX = JMAX;
  s.JMAX1 = JMAX1;
  s.JMX = JMX;
  auto x = std::make_unique<ExchangeJob>(shape_for(s, tr));
  set_transfer(*x, tr);
  x->set_central(2, 1.0f, -30.0f);
  return x;
}

std::string multipole_lines(int first, int last) {
  std::string s;
  for (int J = first; J <= last; ++J) s += "      **** JX = " + std::to_string(J) + "  ****\n<time>\n";
  return s;
}

// With JMX = 1 only the monopole J = 0 acts. It couples an s1/2 orbit only to
// the incoming j = 1/2 (the triangle j_a, J, j_w), and the p3/2 orbit only to
// the outgoing j' = 3/2: one entry of TAMP changes, in both of its amplitudes.
// The first multipole is always computed, so JMX = 0 acts as JMX = 1.
TEST(Exca, OneMultipoleIsTheMonopoleAndSkipsWavesOutsideTheTriangle) {
  const Transfer tr{"1-", 1, true, {{1, 2, 1.0f, 0.0f}}};
  for (int JMX = 0; JMX <= 1; ++JMX) {
    auto x = finite_range_job(tr, 6, JMX);
    x->direct();
    const std::vector<double> before = x->tamp();
    const std::string listing = x->exchange();
    EXPECT_EQ(mask_timing(listing), multipole_lines(0, 0));
    const std::vector<double> after = x->tamp();
    const int NJ = 3;
    for (int F = 1; F <= 6; ++F)
      for (int n = 1; n <= NJ; ++n)
        for (int k = 1; k <= 4; ++k) {
          const std::size_t i = static_cast<std::size_t>(k - 1 + 4 * (n - 1) + 4 * NJ * (F - 1));
          if (F == 1 && n == 2)
            EXPECT_GT(std::abs(after[i] - before[i]), 1e-3 * std::abs(before[i])) << k;
          else
            EXPECT_EQ(after[i], before[i]) << k << ' ' << n << ' ' << F;
        }
  }
}

// The sum over multipoles ends at the first J to which no pair of partial
// waves couples: with j_w, j_w2 <= 5/2 and a d5/2-s1/2 pair that is J = 4,
// which is still listed; a larger JMX changes nothing.
TEST(Exca, MultipoleSumStopsAtTheFirstEmptyMultipole) {
  const Transfer tr{"2+", 2, true, {{4, 1, 0.9f, 0.2f}}};
  std::vector<double> amplitudes[2];
  const int jmx[2] = {4, 10};
  const std::string expected[2] = {multipole_lines(0, 3), multipole_lines(0, 4)};
  for (int r = 0; r < 2; ++r) {
    auto x = finite_range_job(tr, 3, jmx[r]);
    x->clear_tamp();
    EXPECT_EQ(mask_timing(x->exchange()), expected[r]) << "JMX = " << jmx[r];
    amplitudes[r] = x->tamp();
  }
  EXPECT_EQ(amplitudes[0], amplitudes[1]);
  EXPECT_NE(amplitudes[0], std::vector<double>(amplitudes[0].size(), 0.0));
}

// X: the projectile is captured into the particle orbit; Y: into the hole
// orbit. A zero amplitude adds nothing and counts for nothing: a state whose
// amplitudes are all zero stops the multipole sum after J = 0.
TEST(Exca, ConfigurationAmplitudesEnterWithTheirRoles) {
  auto delta = [](const Transfer& tr, std::string* listing = nullptr) {
    auto x = finite_range_job(tr, 5, 10);
    x->clear_tamp();
    const std::string out = x->exchange();
    if (listing != nullptr) *listing = out;
    return x->tamp();
  };
  const std::vector<double> both = delta({"2+", 2, true, {{4, 1, 0.9f, 0.2f}}});
  const std::vector<double> x_only = delta({"2+", 2, true, {{4, 1, 0.9f, 0.0f}}});
  const std::vector<double> y_only = delta({"2+", 2, true, {{4, 1, 0.0f, 0.2f}}});
  const std::vector<double> swapped = delta({"2+", 2, true, {{1, 4, 0.0f, 0.9f}}});
  double scale = 0;
  for (double v : both) scale = std::max(scale, std::abs(v));
  ASSERT_GT(scale, 0.0);
  for (std::size_t i = 0; i < both.size(); ++i) {
    EXPECT_NEAR(both[i], x_only[i] + y_only[i], 1e-12 * scale) << i;
    EXPECT_EQ(x_only[i], swapped[i]) << i;
  }
  std::string listing;
  const std::vector<double> none = delta({"2+", 2, true, {{4, 1, 0.0f, 0.0f}}}, &listing);
  EXPECT_EQ(none, std::vector<double>(none.size(), 0.0));
  EXPECT_EQ(mask_timing(listing), multipole_lines(0, 0));
}

// With Coulomb corrections the amplitude table may hold fewer partial waves
// (JMAX1) than there are distorted waves (JMAX): the exchange stays inside the
// table, and the entries it holds are those of the full calculation.
TEST(Exca, AmplitudeTableShorterThanTheWavesIsNotOverrun) {
  const Transfer tr{"2+", 2, true, {{4, 1, 0.9f, 0.2f}}};
  auto full = finite_range_job(tr, 6, 10);
  auto cut = finite_range_job(tr, 6, 10, 4);
  full->clear_tamp();
  cut->clear_tamp();
  // The form-factor area follows the table at once: its first column, r.
  const RealView r = cut->work.real(cut->job.reg.IFF, cut->job.deck.INM);
  std::vector<float> r_before;
  for (int i = 1; i <= r.size(); ++i) r_before.push_back(r(i));
  full->exchange();
  cut->exchange();
  for (int i = 1; i <= r.size(); ++i) ASSERT_EQ(r(i), r_before[static_cast<std::size_t>(i - 1)]) << i;
  for (int F = 1; F <= 4; ++F) {
    const int lo0 = std::max(F - 2, 2 - F + 1);
    for (int F2 = lo0; F2 <= std::min(F + 2, 4); ++F2)
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(cut->tamp(k, F2 - lo0 + 1, F), full->tamp(k, F2 - lo0 + 1, F));
  }
}

// Exchange part of the rank-J matrix element between projectile j -> j' and
// target h -> p: the same recoupling as the direct one, of
// <j'(1) p(2); J'| V P12 |j(1) h(2); J'>, where P12 |j(1) h(2); J'> =
// (-1)^(j+h-J') |h(1) j(2); J'> and, for unlike nucleons, the isospin exchange
// turns the weights 1/2, 1/2 of T = 1, 0 into 1/2, -1/2 (the force passed
// has its T = 0 strengths negated for that case).
double exchange_multipole(talmi::TwoBody& tb, const talmi::Orbit& jp, const talmi::Orbit& j, const talmi::Orbit& p,
                          const talmi::Orbit& h, int J, bool like) {
  auto sign = [](int k) { return k % 2 == 0 ? 1.0 : -1.0; };
  double s = 0;
  for (int twoJp = std::abs(jp.twoj - p.twoj); twoJp <= jp.twoj + p.twoj; twoJp += 2) {
    const double w = talmi::six_j(jp.twoj, p.twoj, twoJp, h.twoj, j.twoj, 2 * J);
    if (w == 0) continue;
    s += (twoJp + 1) * sign((j.twoj + p.twoj + twoJp) / 2) * sign((j.twoj + h.twoj - twoJp) / 2) * w *
         tb.element(jp, p, h, j, twoJp, like);
  }
  return s;
}

struct OscillatorCase {
  const char* name;
  std::array<float, 15> strength;  // finite-range types 1..14
  bool like;
  talmi::Orbit particle, hole;
  // Relative to the largest amplitude; the L**2 folds take second
  // derivatives per grid step in single precision (1.5e-5 in the direct
  // amplitudes too).
  double tolerance = 5e-6;
};

talmi::Force talmi_force(const OscillatorCase& c, bool exchange) {
  talmi::Force f;
  f.mu = 1.0;
  const double T0 = exchange && !c.like ? -1.0 : 1.0;  // isospin exchange between unlike nucleons
  for (int S = 0; S <= 1; ++S) {
    f.central[S][0] = T0 * c.strength[static_cast<std::size_t>(1 + 2 * S)];
    f.central[S][1] = c.strength[static_cast<std::size_t>(2 + 2 * S)];
  }
  f.spin_orbit[0] = T0 * c.strength[5];
  f.spin_orbit[1] = c.strength[6];
  f.tensor[0] = T0 * c.strength[7];
  f.tensor[1] = c.strength[8];
  f.spin_orbit_squared[0] = T0 * c.strength[9];
  f.spin_orbit_squared[1] = c.strength[10];
  for (int S = 0; S <= 1; ++S) {
    f.l_squared[S][0] = T0 * c.strength[static_cast<std::size_t>(11 + 2 * S)];
    f.l_squared[S][1] = c.strength[static_cast<std::size_t>(12 + 2 * S)];
  }
  return f;
}

// With oscillator functions in place of the distorted waves (no nodes in the
// initial, one node in the final channel) every exchange amplitude is a
// combination of two-body matrix elements: the Talmi-Moshinsky transformation
// gives them independently of the multipole folding and of the program's
// coupling routines. The antisymmetrised amplitude is -(direct - exchange) in
// the sign convention of the direct amplitudes, so EXCA adds +exchange. TAMP
// is split into its incoming l = j -+ 1/2 parts as the direct amplitudes are.
// The program's particle-hole amplitudes differ from the coupling
// <j' p; J'| ... |j h; J'> by the phase (-1)^(j_p + j_h), in the direct
// amplitudes as well; the reference carries it.
TEST(Exca, OscillatorWavesGiveTalmiMoshinskyExchangeElements) {
  constexpr double b = 1.7;
  const talmi::Orbit d52{0, 2, 5}, p32{0, 1, 3}, s12{0, 0, 1};
  const std::vector<OscillatorCase> cases = {
      {"central S,T = 00 01 10 11, unlike, d5/2 s1/2", {0, -12, -30, 20, 15}, false, d52, s12},
      {"central S,T = 00 01 10 11, unlike, d5/2 p3/2", {0, -12, -30, 20, 15}, false, d52, p32},
      {"central + tensor T=1, like, d5/2 p3/2", {0, 0, -30, 0, 20, 0, 0, 0, 10}, true, d52, p32},
      {"spin-orbit T=0, T=1, unlike, d5/2 p3/2", {0, 0, 0, 0, 0, 25, -40}, false, d52, p32},
      {"spin-orbit + tensor T=1, like, s1/2 d5/2", {0, 0, 0, 0, 0, 0, -40, 0, 10}, true, s12, d52},
      // L**2 without spin dependence (S = 0 and S = 1 alike) beside a central force.
      {"central + L**2 T=0, T=1, unlike, d5/2 p3/2", {0, 0, -30, 0, 0, 0, 0, 0, 0, 0, 0, 4, -3, 4, -3}, false, d52, p32, 3e-5},
      {"L**2 T=1, like, d5/2 s1/2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 5}, true, d52, s12, 3e-5},
      // The quadratic spin-orbit force and L**2 of different strengths in S = 0 and S = 1.
      {"(L.S)**2 T=0, T=1, unlike, d5/2 p3/2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, -9}, false, d52, p32, 3e-5},
      {"(L.S)**2 + central T=1, like, s1/2 d5/2", {0, 0, -30, 0, 0, 0, 0, 0, 0, 0, -9}, true, s12, d52, 3e-5},
      {"L**2 S=0, S=1 apart, unlike, d5/2 p3/2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, -3, -2, 5}, false, d52, p32, 3e-5},
      {"all quadratic types, like, d5/2 s1/2", {0, -10, -30, 20, 15, 0, 0, 0, 0, 6, -9, 4, -3, -2, 5}, true, d52, s12, 3e-5},
  };
  for (const OscillatorCase& oc : cases) {
    talmi::TwoBody exchange_force(talmi_force(oc, true), b);
    const double configuration_phase = ((oc.particle.twoj + oc.hole.twoj) / 2) % 2 == 0 ? 1.0 : -1.0;
    for (int J = std::abs(oc.particle.twoj - oc.hole.twoj) / 2; J <= (oc.particle.twoj + oc.hole.twoj) / 2; ++J) {
      ExchangeShape s;
      s.INM = 200;
      s.H = 0.05f;
      s.JMAX = 4;
      s.JMX = 12;
      s.J = J;
      s.natural = (oc.particle.l + oc.hole.l + J) % 2 == 0;
      s.NBFOND = 2;
      s.NBPROT = oc.like ? 2 : 0;
      s.NBCONF = 1;
      ExchangeJob x(s);
      set_oscillator_transition(x, oc.particle, oc.hole, b, s.JMAX);
      x.set_force(1.0f, oc.strength);
      x.clear_tamp();
      x.exchange();

      double worst = 0, largest = 0, imaginary = 0;
      const int LMIN = s.natural ? J + 1 : J;
      for (int F = 1; F <= s.JMAX; ++F) {
        const int lo = std::max(F - J, J - F + 1), hi = std::min(J + F, s.JMAX);
        for (int jj = lo; jj <= hi; ++jj) {
          const int nn = jj - lo + 1;
          const std::complex<double> c1(x.tamp(1, nn, F), x.tamp(2, nn, F)), c2(x.tamp(3, nn, F), x.tamp(4, nn, F));
          const int p = (F + jj + LMIN) % 2;
          for (int idx = 1; idx <= 2; ++idx) {
            const int n_out = idx == 1 ? 2 * jj - p : 2 * jj - 1 + p;
            if (n_out > 2 * s.JMAX) continue;
            const std::complex<double> value = idx == 1 ? 0.5 * (c1 - c2) : -0.5 * (c1 + c2);
            const talmi::Orbit in{0, idx == 1 ? F - 1 : F, 2 * F - 1}, out{1, n_out / 2, 2 * jj - 1};
            const double ref = configuration_phase * exchange_multipole(exchange_force, out, in, oc.particle, oc.hole, J, oc.like);
            largest = std::max(largest, std::abs(ref));
            worst = std::max(worst, std::abs(value.real() - ref));
            imaginary = std::max(imaginary, std::abs(value.imag()));
          }
        }
      }
      // Relative to the largest amplitude (allowed ones are 1e-2 .. 1); a
      // transfer the force cannot make must give zeros.
      const double scale = std::max(largest, 1e-3);
      std::printf("%-42s J=%d%c  largest %10.4e  worst deviation %9.2e\n", oc.name, J, s.natural ? 'n' : 'u',
                  largest, worst / scale);
      EXPECT_LT(worst, oc.tolerance * scale) << oc.name << " J=" << J;
      EXPECT_EQ(imaginary, 0.0);
    }
  }
}

// LO(25) reads the quadratic spin-orbit types as (L.S)**2 - L**2 of S = 1:
// the amplitudes with LO(25) are those of the same strengths as (L.S)**2,
// minus those of the same strengths as L**2 of S = 1 (types 13, 14), beside
// a central force (linearity of the amplitudes in the strengths, to
// single-precision rounding), for like and unlike nucleons, natural and
// unnatural parity, direct term and antisymmetrised.
void expect_lo25_is_the_difference(const Transfer& tr, bool antisymmetrised) {
  for (int NBPROT : {5, 0}) {
    auto run_with = [&](const std::array<float, 15>& st, bool lo25) {
      ExchangeShape s;
      s.NBPROT = NBPROT;
      ExchangeJob x(shape_for(s, tr));
      set_transfer(x, tr);
      x.set_force(1.0f, st, lo25);
      x.direct();
      if (antisymmetrised) x.exchange();
      return x.tamp();
    };
    std::array<float, 15> central{}, quadratic{}, l_squared{};
    central[2] = quadratic[2] = l_squared[2] = -30.0f;
    quadratic[9] = l_squared[13] = 7.0f;
    quadratic[10] = l_squared[14] = -11.0f;
    const std::vector<double> with = run_with(quadratic, true), plain = run_with(quadratic, false),
                              l2 = run_with(l_squared, false), c = run_with(central, false);
    double worst = 0, scale = 0;
    for (std::size_t i = 0; i < with.size(); ++i) {
      // with = plain - (l2 - central): the central part is counted once.
      worst = std::max(worst, std::abs(with[i] - (plain[i] - l2[i] + c[i])));
      scale = std::max(scale, std::abs(l2[i] - c[i]));
    }
    EXPECT_GT(scale, 0.0) << tr.name;
    EXPECT_LT(worst, 1e-5 * scale) << tr.name << (antisymmetrised ? " antisymmetrised" : " direct") << " NBPROT "
                                   << NBPROT;
  }
}

TEST(Exca, LO25IsTheSpinOrbitSquaredMinusTheLSquaredOfSpinOne) {
  for (const Transfer& tr : transfers())
    for (bool antisymmetrised : {false, true}) expect_lo25_is_the_difference(tr, antisymmetrised);
}

// A p + oscillator-target 3- calculation with knock-on exchange (8
// multipoles), then the same with the direct term only.
const char* const kExchangeDeck = R"(P + OSCILLATOR TARGET AT 30 MEV: 3- WITH KNOCK-ON EXCHANGE
 
    1
   80    2    2
      0.15
 
    1    2    1    1
       0.5       1.0
    1    1   -1    1
       0.5       1.0
    2
    1    1    1
 
       1.0
    0    1    0    1
    2    1    1
          -30.00000
    4    1    1
           20.00000
    3
    7   12    8    0   10
      20.0     140.0
    0    0    0    0    0    0    0    0
F
    4
   
      16.0   1.00728       8.0      30.0       0.0
    46.740      1.17      0.75
      3.90      1.32      0.51
      4.30      1.32      0.51
      6.20      1.01      0.75
       0.0       1.0       0.5
      1.25
    5
T
       6.1
    6
    3   -1    1
 
       1.0       1.0
    1    2
       0.9       0.1
    7
THE SAME, DIRECT TERM ONLY
 
    3
    7   12    8    0   10
      20.0     140.0
    0    0    0    0    0    0    0    0
T
    7
FIN
)";

// The seven angle lines of each results page, in listing order.
std::vector<std::string> result_tables(const std::string& listing) {
  std::vector<std::string> tables;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("     ANGLE  DIF. CROSS SECTION", 0) != 0) continue;
    std::string table;
    std::getline(in, line);  // empty line
    for (int i = 0; i < 7 && std::getline(in, line); ++i) table += line + "\n";
    tables.push_back(table);
  }
  return tables;
}

// The driver calls the exchange routine after the direct page unless the
// run asks for the direct term only: a new page, one line and one timing
// report per multipole, a timing report, then the antisymmetrised page.
TEST(Exca, DriverPrintsTheAntisymmetrisedPageAfterTheMultipoles) {
  const std::string listing = run_program(kExchangeDeck, "exchange_3minus");
  if (listing.empty()) GTEST_SKIP() << "korv91 not found";
  const std::string masked = mask_timing(listing);
  const std::string exchange_block = "\n1\n" + multipole_lines(0, 7) + "<time>\n1\n  ENERGY=";
  const std::size_t at = masked.find(exchange_block);
  ASSERT_NE(at, std::string::npos) << masked;
  EXPECT_EQ(masked.find("**** JX =", at + exchange_block.size()), std::string::npos) << "direct-only calculation";

  const std::vector<std::string> tables = result_tables(listing);
  ASSERT_EQ(tables.size(), 3u) << listing;
  EXPECT_NE(tables[1], tables[0]);  // the exchange changes the cross sections
  EXPECT_EQ(tables[2], tables[0]);  // the direct-only repeat gives the direct page again
}

}  // namespace
}  // namespace korv::test
