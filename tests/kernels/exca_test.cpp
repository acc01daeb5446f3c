#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/kernels/exca_support.hpp"
#include "tests/kernels/kernel_support.hpp"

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

Amplitudes run(const ExchangeShape& shape, const Transfer& tr, int type, float CMU) {
  ExchangeShape s = shape;
  s.J = tr.J;
  s.natural = tr.natural;
  s.NBCONF = static_cast<int>(tr.configurations.size());
  ExchangeJob x(s);
  set_orbits(x);
  set_waves(x);
  for (int c = 1; c <= s.NBCONF; ++c) {
    const auto& cf = tr.configurations[static_cast<std::size_t>(c - 1)];
    x.set_configuration(c, static_cast<int>(cf[0]), static_cast<int>(cf[1]), cf[2], cf[3]);
  }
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
  s.J = tr.J;
  s.natural = tr.natural;
  s.NBCONF = static_cast<int>(tr.configurations.size());
  auto x = std::make_unique<ExchangeJob>(s);
  set_orbits(*x);
  set_waves(*x);
  for (int c = 1; c <= s.NBCONF; ++c) {
    const auto& cf = tr.configurations[static_cast<std::size_t>(c - 1)];
    x->set_configuration(c, static_cast<int>(cf[0]), static_cast<int>(cf[1]), cf[2], cf[3]);
  }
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
TEST(Exca, OneMultipoleIsTheMonopoleAndSkipsWavesOutsideTheTriangle) {
  const Transfer tr{"1-", 1, true, {{1, 2, 1.0f, 0.0f}}};
  auto x = finite_range_job(tr, 6, 1);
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

}  // namespace
}  // namespace korv::test
