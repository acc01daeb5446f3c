#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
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

}  // namespace
}  // namespace korv::test
