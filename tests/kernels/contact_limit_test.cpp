// The zero-range kernel as the limit of the finite-range kernels, amplitude
// by amplitude: with oscillator functions in place of the distorted waves the
// program's amplitudes of a Yukawa component of strength W/mu^p (p = 3 for a
// central force, 5 for spin-orbit and the quadratic terms acting in relative
// p waves, 7 for the tensor) approach, as the range mu shrinks, those of the
// zero-range kernel with strength W. Where the finite-range force also acts
// in relative waves that the Pauli principle forbids (the direct term alone
// does not know them), the antisymmetrised amplitude, direct plus knock-on
// exchange, is compared with the zero range of doubled strength: the
// zero-range strengths stand for direct and exchange together.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/kernels/exca_support.hpp"
#include "tests/transition/talmi_support.hpp"

namespace korv::test {
namespace {

constexpr double kB = 1.2;  // oscillator length of orbits and waves, fm

struct Transfer {
  const char* name;
  talmi::Orbit particle, hole;
  int J;
};

// Natural and unnatural parity, J = 0..3, particle-hole pairs with
// l_p - l_h = 0, 1, 2.
const std::vector<Transfer>& transfers() {
  static const std::vector<Transfer> t = {
      {"d5/2 s1/2 2+", {0, 2, 5}, {0, 0, 1}, 2}, {"d5/2 p3/2 3-", {0, 2, 5}, {0, 1, 3}, 3},
      {"d5/2 p3/2 2-", {0, 2, 5}, {0, 1, 3}, 2}, {"p3/2 p1/2 1+", {0, 1, 3}, {0, 1, 1}, 1},
      {"p1/2 p1/2 0+", {0, 1, 1}, {0, 1, 1}, 0},
  };
  return t;
}

// The grid: 6 fm in steps of 0.01 fm, a quarter of the shortest range used.
constexpr float kH = 0.01f;
constexpr int kINM = 600;

// TAMP of one transfer between oscillator states (incoming waves without a
// node, outgoing waves with one), the target orbits of the projectile's kind
// (like) or of the other kind; the force is set by `force`; with `exchange`
// the knock-on exchange is added to the direct amplitudes.
std::vector<double> amplitudes(const Transfer& tr, bool like, const std::function<void(ExchangeJob&)>& force,
                               bool exchange) {
  ExchangeShape s;
  s.INM = kINM;
  s.H = kH;
  s.JMAX = 4;
  s.JMX = 12;
  s.J = tr.J;
  s.natural = (tr.particle.l + tr.hole.l + tr.J) % 2 == 0;
  s.NBFOND = 2;
  s.NBPROT = like ? 2 : 0;
  s.NBCONF = 1;
  ExchangeJob x(s);
  set_oscillator_transition(x, tr.particle, tr.hole, kB, s.JMAX);
  force(x);
  x.direct();
  if (exchange) x.exchange();
  return x.tamp();
}

// max |a - b| / max |b|.
double deviation(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0, scale = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    worst = std::max(worst, std::abs(a[i] - b[i]));
    scale = std::max(scale, std::abs(b[i]));
  }
  return worst / scale;
}

// One limit: the finite-range strengths (types 1..14) at unit W, scaled by
// 1/mu^power, against the zero-range amplitudes `reference` of the transfer.
struct Limit {
  const char* name;
  std::array<float, 15> finite;
  int power;
  bool like, antisymmetrised;
};

struct Convergence {
  std::vector<double> deviation;  // one per range
  double extrapolated = 0;        // of the mu^2 extrapolation of the last two ranges
};

const std::vector<double> kRanges = {0.32, 0.16, 0.08, 0.04};

Convergence converge(const Limit& lim, const Transfer& tr, const std::vector<double>& reference) {
  Convergence c;
  std::vector<double> previous, last;
  for (double mu : kRanges) {
    std::array<float, 15> strength{};
    for (std::size_t t = 1; t <= 14; ++t)
      strength[t] = static_cast<float>(lim.finite[t] / std::pow(mu, lim.power));
    previous = last;
    last = amplitudes(
        tr, lim.like, [&](ExchangeJob& x) { x.set_force(static_cast<float>(mu), strength); }, lim.antisymmetrised);
    c.deviation.push_back(deviation(last, reference));
  }
  std::vector<double> extrapolated(last.size());
  for (std::size_t i = 0; i < last.size(); ++i) extrapolated[i] = (4 * last[i] - previous[i]) / 3;
  c.extrapolated = deviation(extrapolated, reference);
  return c;
}

// Prints the table of one limit and checks the second order: the deviation
// falls by about 4 per halving of the range and the mu^2 extrapolation of
// the two shortest ranges lies within `limit_tolerance` of the zero range
// (the tensor, whose mu^4 terms are larger, reaches the order 2 more slowly).
void expect_second_order(const Limit& lim, const std::function<std::vector<double>(const Transfer&)>& zero_range,
                         double last_tolerance, double limit_tolerance, double order_tolerance = 0.25,
                         const std::vector<Transfer>& cases = transfers()) {
  std::printf("%s (W/mu^%d, %s nucleons%s)\n", lim.name, lim.power, lim.like ? "like" : "unlike",
              lim.antisymmetrised ? ", direct + exchange" : ", direct");
  std::printf("  transfer        dev(mu=0.32)  dev(0.16)  dev(0.08)  dev(0.04)   order   dev(mu->0)\n");
  double worst_extrapolated = 0;
  for (const Transfer& tr : cases) {
    const std::vector<double> reference = zero_range(tr);
    const Convergence c = converge(lim, tr, reference);
    const double order = std::log2(c.deviation[2] / c.deviation[3]);
    std::printf("  %-14s  %11.3e  %9.3e  %9.3e  %9.3e   %5.2f   %10.3e\n", tr.name, c.deviation[0], c.deviation[1],
                c.deviation[2], c.deviation[3], order, c.extrapolated);
    EXPECT_LT(c.deviation[3], last_tolerance) << lim.name << ", " << tr.name;
    EXPECT_NEAR(order, 2.0, order_tolerance) << lim.name << ", " << tr.name;
    EXPECT_LT(c.extrapolated, limit_tolerance) << lim.name << ", " << tr.name;
    worst_extrapolated = std::max(worst_extrapolated, c.extrapolated);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", worst_extrapolated);
  ::testing::Test::RecordProperty("worst_extrapolated_deviation", text);
}

// Zero-range amplitudes (direct term) of the zero-range strengths (types
// 1..10) of one transfer.
std::function<std::vector<double>(const Transfer&)> zero_range(const std::array<float, 11>& strength, bool like,
                                                               bool lo25 = false) {
  return [=](const Transfer& tr) {
    return amplitudes(
        tr, like, [&](ExchangeJob& x) { x.set_zero_range(strength, lo25); }, false);
  };
}

// Zero-range amplitudes of a sum of zero-range forms, each with its factor.
std::function<std::vector<double>(const Transfer&)> combination(
    const std::vector<std::pair<double, std::function<std::vector<double>(const Transfer&)>>>& terms) {
  return [=](const Transfer& tr) {
    std::vector<double> sum;
    for (const auto& [factor, term] : terms) {
      const std::vector<double> a = term(tr);
      sum.resize(a.size(), 0.0);
      for (std::size_t i = 0; i < a.size(); ++i) sum[i] += factor * a[i];
    }
    return sum;
  };
}

std::array<float, 11> zero_range_type(int t, float W) {
  std::array<float, 11> z{};
  z[static_cast<std::size_t>(t)] = W;
  return z;
}

std::array<float, 15> finite_types(std::initializer_list<std::pair<int, float>> types) {
  std::array<float, 15> f{};
  for (const auto& [t, V] : types) f[static_cast<std::size_t>(t)] = V;
  return f;
}

// The model of the limit: a central force of strength W/mu^3 in the channels
// a contact force acts in (relative s waves: S=0 T=1, S=1 T=0) and the
// spin-orbit force W/mu^5 (relative p waves, S=1 T=1), direct term alone,
// approach the zero-range forces of strength W as mu^2, for natural and
// unnatural parity, like and unlike nucleons.
TEST(ContactLimit, CentralAndSpinOrbitAmplitudesTendToTheZeroRangeAsMuSquared) {
  expect_second_order({"central S=0 T=1", finite_types({{2, 1.0f}}), 3, true, false},
                      zero_range(zero_range_type(1, 1.0f), true), 2e-2, 1e-3);
  expect_second_order({"central S=1 T=0", finite_types({{3, 1.0f}}), 3, false, false},
                      zero_range(zero_range_type(2, 1.0f), false), 2e-2, 1e-3);
  for (bool like : {true, false})
    expect_second_order({"spin-orbit T=1", finite_types({{6, 1.0f}}), 5, like, false},
                        zero_range(zero_range_type(7, 1.0f), like), 4e-2, 4e-3);
}

// The tensor force W/mu^7 acts at that order both in the relative p waves
// (T = 1) and between s and d waves (T = 0); the direct term of one isospin
// has both, and the antisymmetrised amplitude keeps the allowed one. It tends
// to the zero-range tensor of the same strength W, not of the doubled
// strength 2W that the zero-range convention (direct and exchange in one
// strength) would give: the factor two of the zero-range tensor seen against
// the two-body matrix elements, here against the program's own finite range.
TEST(ContactLimit, AntisymmetrisedTensorTendsToTheZeroRangeTensorOfTheSameStrength) {
  expect_second_order({"tensor T=1", finite_types({{8, 1.0f}}), 7, true, true},
                      zero_range(zero_range_type(9, 1.0f), true), 6e-2, 2e-2, 0.4);
  expect_second_order({"tensor T=0", finite_types({{7, 1.0f}}), 7, false, true},
                      zero_range(zero_range_type(8, 1.0f), false), 6e-2, 2e-2, 0.4);
}

// L**2 without spin dependence (types 11 = 13, 12 = 14) of strength W/mu^5
// acts in the relative p waves of S = 0 and S = 1 alike; antisymmetrised,
// the Pauli-forbidden S=0 T=1 and S=1 T=0 parts cancel and the allowed
// S=0 T=0 and S=1 T=1 ones double: the limit is the p-wave (Skyrme) forms of
// the zero range, S=0 T=0 and S=1 T=1, of strength 2W. Between nucleons of
// the same kind only the S=1 T=1 form acts, the one through which the
// zero-range quadratic spin-orbit type works as well: (L.S)**2 minus its
// LO(25) reading (L.S)**2 - L**2 is the L**2 of S=1, the same limit.
TEST(ContactLimit, AntisymmetrisedSpinIndependentLSquaredTendsToThePWaveZeroRange) {
  const Limit like{"L**2 T=1", finite_types({{12, 1.0f}, {14, 1.0f}}), 5, true, true};
  expect_second_order(like, zero_range(zero_range_type(6, 2.0f), true), 4e-2, 4e-3);
  expect_second_order(like,
                      combination({{2.0, zero_range(zero_range_type(10, 1.0f), true)},
                                   {-2.0, zero_range(zero_range_type(10, 1.0f), true, true)}}),
                      4e-2, 4e-3);
  std::array<float, 11> z{};
  z[3] = 2.0f;   // S=0 T=0
  z[6] = -1.2f;  // S=1 T=1
  expect_second_order(
      {"L**2 T=0 and T=1", finite_types({{11, 1.0f}, {13, 1.0f}, {12, -0.6f}, {14, -0.6f}}), 5, false, true},
      zero_range(z, false), 5e-2, 6e-3);
}

// The zero-range forms of isospin T = 0 do not act between nucleons of the
// same kind (a pair of them has T = 1), those of T = 1 do, with the full
// strength: twice what they give between a neutron and a proton, whose pair
// is half T = 1.
TEST(ContactLimit, ZeroRangeFormsOfIsospinZeroDoNotActBetweenLikeNucleons) {
  for (const Transfer& tr : transfers())
    for (int t = 1; t <= 10; ++t) {
      const bool T1 = t == 1 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10;
      const std::vector<double> like = zero_range(zero_range_type(t, 1.0f), true)(tr);
      const std::vector<double> unlike = zero_range(zero_range_type(t, 1.0f), false)(tr);
      double top = 0, worst = 0;
      for (std::size_t i = 0; i < like.size(); ++i) {
        top = std::max(top, std::abs(unlike[i]));
        worst = std::max(worst, std::abs(like[i] - (T1 ? 2.0 : 0.0) * unlike[i]));
      }
      if (top == 0) continue;  // the form cannot make this transfer
      EXPECT_LE(worst, 1e-6 * top) << "type " << t << ", " << tr.name;
    }
}

// The next order of the central force: the antisymmetrised amplitudes of
// S=0 T=1 with strength W/mu^3 are those of the zero-range central force 2W
// plus mu^2 times those of the Skyrme S=0 T=1 form of strength W (the
// Yukawa's 4 pi W mu^3/(1 + mu^2 q^2) at order q^2, in the relative s waves
// that antisymmetry keeps), between like and unlike nucleons. The mu^2
// coefficient, (A(mu) - A_0)/mu^2, is extrapolated to mu = 0 from 0.08 and
// 0.04 fm.
TEST(ContactLimit, MuSquaredTermOfTheCentralForceIsTheSkyrmeSWaveForm) {
  std::printf("  transfer        like  dev(mu=0.16)  dev(0.08)  dev(0.04)   dev(mu->0)\n");
  for (bool like : {true, false})
    for (const Transfer& tr : transfers()) {
      const std::vector<double> zr_central = zero_range(zero_range_type(1, 2.0f), like)(tr);
      const std::vector<double> zr_skyrme = zero_range(zero_range_type(4, 1.0f), like)(tr);
      std::vector<std::vector<double>> X;
      std::vector<double> dev;
      for (double mu : {0.16, 0.08, 0.04}) {
        const std::array<float, 15> st = finite_types({{2, static_cast<float>(1.0 / std::pow(mu, 3))}});
        const std::vector<double> a = amplitudes(
            tr, like, [&](ExchangeJob& x) { x.set_force(static_cast<float>(mu), st); }, true);
        std::vector<double> c(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) c[i] = (a[i] - zr_central[i]) / (mu * mu);
        dev.push_back(deviation(c, zr_skyrme));
        X.push_back(c);
      }
      std::vector<double> e(X[2].size());
      for (std::size_t i = 0; i < e.size(); ++i) e[i] = (4 * X[2][i] - X[1][i]) / 3;
      const double limit = deviation(e, zr_skyrme);
      std::printf("  %-14s  %-4s  %11.3e  %9.3e  %9.3e   %10.3e\n", tr.name, like ? "yes" : "no", dev[0], dev[1],
                  dev[2], limit);
      EXPECT_NEAR(std::log2(dev[1] / dev[2]), 2.0, 0.25) << tr.name;
      EXPECT_LT(limit, 3e-3) << tr.name << (like ? ", like" : ", unlike");
    }
}

// The quadratic spin-orbit force (L.S)**2 of strength W/mu^5 acts at that
// order in the relative p waves of S = 1 alone: its direct amplitudes
// between like nucleons tend to those of the zero-range quadratic spin-orbit
// type of strength W, which is the combination
//   96 [(L.S)**2] = 64 [Skyrme S=1 T=1] - 48 [L.S] - [tensor T=1]
// of the zero-range forms, here also taken form by form. Antisymmetrised,
// the T = 1 part doubles (S=1 T=1 is allowed in p waves) and the T = 0 part
// cancels: between a neutron and a proton the limit is the zero-range type
// of strength 2W(T=1) whatever W(T=0).
TEST(ContactLimit, SpinOrbitSquaredTendsToTheZeroRangeQuadraticSpinOrbit) {
  const auto identity = [](float W, bool like) {
    return combination({{64.0 / 96.0, zero_range(zero_range_type(6, W), like)},
                        {-48.0 / 96.0, zero_range(zero_range_type(7, W), like)},
                        {-1.0 / 96.0, zero_range(zero_range_type(9, W), like)}});
  };
  const Limit direct{"(L.S)**2 T=1", finite_types({{10, 1.0f}}), 5, true, false};
  expect_second_order(direct, zero_range(zero_range_type(10, 1.0f), true), 3e-2, 3e-3);
  expect_second_order({"(L.S)**2 T=1 against (64 Skyrme - 48 L.S - tensor)/96", direct.finite, 5, true, false},
                      identity(1.0f, true), 3e-2, 3e-3);
  expect_second_order({"(L.S)**2 T=1", finite_types({{10, 1.0f}}), 5, true, true},
                      zero_range(zero_range_type(10, 2.0f), true), 3e-2, 3e-3);
  expect_second_order({"(L.S)**2 T=0 and T=1", finite_types({{9, 1.5f}, {10, -0.8f}}), 5, false, true},
                      identity(-1.6f, false), 6e-2, 8e-3);
}

// LO(25) reads the quadratic spin-orbit types as (L.S)**2 - L**2 of S = 1,
// in the finite ranges and in the zero range alike: the finite-range
// amplitudes with LO(25), direct and antisymmetrised, tend to those of the
// zero-range type with LO(25) (of strength W and 2W).
TEST(ContactLimit, SpinOrbitSquaredMinusLSquaredTendsToItsZeroRangeWithLO25) {
  for (bool antisymmetrised : {false, true}) {
    std::printf("(L.S)**2 - L**2 T=1 (W/mu^5, like nucleons, %s, LO(25))\n",
                antisymmetrised ? "direct + exchange" : "direct");
    std::printf("  transfer        dev(mu=0.32)  dev(0.16)  dev(0.08)  dev(0.04)   order   dev(mu->0)\n");
    for (const Transfer& tr : transfers()) {
      const std::vector<double> reference =
          zero_range(zero_range_type(10, antisymmetrised ? 2.0f : 1.0f), true, true)(tr);
      std::vector<double> dev, previous, last;
      for (double mu : kRanges) {
        const std::array<float, 15> s = finite_types({{10, static_cast<float>(1.0 / std::pow(mu, 5))}});
        previous = last;
        last = amplitudes(
            tr, true, [&](ExchangeJob& x) { x.set_force(static_cast<float>(mu), s, true); }, antisymmetrised);
        dev.push_back(deviation(last, reference));
      }
      std::vector<double> e(last.size());
      for (std::size_t i = 0; i < e.size(); ++i) e[i] = (4 * last[i] - previous[i]) / 3;
      const double limit = deviation(e, reference), order = std::log2(dev[2] / dev[3]);
      std::printf("  %-14s  %11.3e  %9.3e  %9.3e  %9.3e   %5.2f   %10.3e\n", tr.name, dev[0], dev[1], dev[2], dev[3],
                  order, limit);
      EXPECT_NEAR(order, 2.0, 0.25) << tr.name;
      EXPECT_LT(limit, 3e-3) << tr.name;
    }
  }
}

// L**2 of one spin alone. Antisymmetrised, in relative p waves: S=1 T=1 and
// S=0 T=0 double and tend to the zero-range p-wave forms of strength 2W;
// S=0 T=1 and S=1 T=0 cancel, their antisymmetrised amplitudes vanishing as
// mu^2 against the direct ones.
TEST(ContactLimit, LSquaredOfOneSpinTendsToItsPWaveFormOrVanishes) {
  expect_second_order({"L**2 S=1 T=1", finite_types({{14, 1.0f}}), 5, true, true},
                      zero_range(zero_range_type(6, 2.0f), true), 4e-2, 4e-3);
  expect_second_order({"L**2 S=0 T=0", finite_types({{11, 1.0f}}), 5, false, true},
                      zero_range(zero_range_type(3, 2.0f), false), 5e-2, 6e-3);
  struct Forbidden {
    const char* name;
    int type;
    bool like;
  };
  std::printf("  forbidden channel  transfer        |D+E|/|D| (mu=0.32)  (0.16)     (0.08)     (0.04)    order\n");
  for (const Forbidden& fb : {Forbidden{"L**2 S=0 T=1", 12, true}, Forbidden{"L**2 S=1 T=0", 13, false}})
    for (const Transfer& tr : transfers()) {
      std::vector<double> ratio;
      for (double mu : kRanges) {
        std::array<float, 15> s{};
        s[static_cast<std::size_t>(fb.type)] = static_cast<float>(1.0 / std::pow(mu, 5));
        auto force = [&](ExchangeJob& x) { x.set_force(static_cast<float>(mu), s); };
        const std::vector<double> d = amplitudes(tr, fb.like, force, false), a = amplitudes(tr, fb.like, force, true);
        double top_a = 0, top_d = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
          top_a = std::max(top_a, std::abs(a[i]));
          top_d = std::max(top_d, std::abs(d[i]));
        }
        ratio.push_back(top_a / top_d);
      }
      const double order = std::log2(ratio[2] / ratio[3]);
      std::printf("  %-17s  %-14s  %10.3e  %10.3e  %10.3e  %10.3e   %5.2f\n", fb.name, tr.name, ratio[0], ratio[1],
                  ratio[2], ratio[3], order);
      EXPECT_LT(ratio[3], 4e-2) << fb.name << ", " << tr.name;
      EXPECT_NEAR(order, 2.0, 0.3) << fb.name << ", " << tr.name;
    }
}

}  // namespace
}  // namespace korv::test
