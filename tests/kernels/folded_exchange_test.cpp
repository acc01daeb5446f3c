// Physics of the folded potential with its exchange kernel on spin-saturated
// targets: a central force on closed shells with both spin-orbit partners
// filled makes a spin-scalar exchange term, hence no polarisation and equal
// kernels and amplitudes for j = l + 1/2 and j = l - 1/2; an unsaturated
// shell does polarise; the exchange of a short-range S=0, T=1 force tends to
// the direct term (twice the direct potential) as mu^2; the first-order
// changes of the elastic amplitudes by a weak L**2 force are its monopole
// direct and exchange amplitudes.
#include <gtest/gtest.h>

#include "tests/support/record_property.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "run/workarray.hpp"
#include "tests/kernels/exca_support.hpp"
#include "tests/kernels/folded_support.hpp"

namespace korv {
namespace {

using test::FoldedDeck;
using test::FoldedRun;
using test::ScratchDirectory;
using cd = std::complex<double>;

// Proton on a closed-shell target: 0s1/2 (4He) or 0s1/2, 0p3/2, 0p1/2
// (16O), protons and neutrons, full orbits as the input description gives
// them; one central S=0, T=1 Yukawa of range CMU with a fixed volume
// integral; 20 exchange multipoles; elastic results of both channels (the
// final channel with the same potential, 5 MeV lower).
FoldedDeck closed_shell_deck(bool oxygen, float CMU) {
  FoldedDeck d;
  if (oxygen) {
    d.orbits = {{1, 0, 1, 0.57f}, {1, 1, 1, 0.57f}, {1, 1, -1, 0.57f},
                {1, 0, 1, 0.57f}, {1, 1, 1, 0.57f}, {1, 1, -1, 0.57f}};
    d.NBPROT = 3;
    d.MT = 16.0f;
    d.Z = 8.0f;
  } else {
    d.orbits = {{1, 0, 1, 0.7f}, {1, 0, 1, 0.7f}};
    d.NBPROT = 1;
    d.MT = 4.0f;
    d.Z = 2.0f;
  }
  d.closed_shells();
  d.CMU = CMU;
  d.force = {{2, static_cast<float>(-400.0 * std::pow(0.5 / CMU, 3))}};
  d.JMX = 20;
  // Enough partial waves for the last one (whose j = l + 1/2 partner is not
  // computed) to leave no trace in the polarisation.
  d.JMAX = 16;
  d.LO4 = "T T T";
  d.section5 = "    5\nT  T T\n       5.0\n";
  return d;
}

// Largest |P| of the elastic tables of the listing, and the number of rows.
double largest_polarisation(const std::string& listing, int& rows) {
  rows = 0;
  double worst = 0.0;
  std::istringstream in(listing);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line.find("POLARISATION        OBSERVABLE Q") != std::string::npos) {
      table = true;
      continue;
    }
    if (!table) continue;
    double v[5];
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5) {
      worst = std::max(worst, std::abs(v[3]));
      ++rows;
    } else if (line.find("TOTAL REACTION") != std::string::npos) {
      table = false;
    }
  }
  return worst;
}

// Largest |T(l, j = l + 1/2) - T(l, j = l - 1/2)| over the partial waves of
// channel c: waves n = 2F (l = F, j = F - 1/2) and n = 2F + 1 (l = F, j = F + 1/2).
double spin_orbit_splitting(const FoldedRun& run, int c, int JMAX) {
  double worst = 0.0;
  for (int F = 1; F < JMAX; ++F) worst = std::max(worst, std::abs(run.T(c, 2 * F) - run.T(c, 2 * F + 1)));
  return worst;
}

TEST(FoldedExchange, CentralForceOnClosedShellsDoesNotPolarise) {
  for (const bool oxygen : {false, true}) {
    for (const float CMU : {0.1f, 0.4f}) {
      const FoldedDeck d = closed_shell_deck(oxygen, CMU);
      FoldedRun run;
      run.run(d);
      int rows = 0;
      const double P = largest_polarisation(run.listing, rows);
      EXPECT_EQ(rows, 2 * 3) << "both channels, three angles each";
      EXPECT_LT(P, 1e-5) << (oxygen ? "16O" : "4He") << " mu " << CMU;
      const double split = std::max(spin_orbit_splitting(run, 1, d.JMAX), spin_orbit_splitting(run, 2, d.JMAX));
      EXPECT_LT(split, 1e-6) << (oxygen ? "16O" : "4He") << " mu " << CMU;
      // The exchange was on (not converged at once) and matters.
      FoldedDeck direct = d;
      direct.LOX = "T";
      FoldedRun local;
      local.run(direct);
      EXPECT_GT(std::abs(run.T(1, 1) - local.T(1, 1)), 1e-3);
      char text[64];
      std::snprintf(text, sizeof text, "%.2e %.2e", P, split);
      RecordProperty(std::string(oxygen ? "O16" : "He4") + "_mu" + std::to_string(CMU) + "_P_split", text);
    }
  }
}

// Records of a potential file, as 32-bit words.
std::vector<std::vector<std::uint32_t>> file_records(const char* name) {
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

float as_float(std::uint32_t w) {
  float x;
  std::memcpy(&x, &w, 4);
  return x;
}

// The kernels written to the potential file for the two waves of one l agree
// (the multipoles of each wave are complete, and the partners p3/2, p1/2 of
// the target cancel the spin dependence).
TEST(FoldedExchange, KernelsOfBothSpinOrbitPartnersAgree) {
  ScratchDirectory dir;
  FoldedDeck d = closed_shell_deck(true, 0.25f);
  d.section5 = "";
  d.LO4 = "T   T";
  d.LOX = "   T T";
  d.extra4 = "    0    0    0   30\n";  // EPSX = 1e-30: a kernel for every wave
  FoldedRun run;
  run.run(d);
  const auto records = file_records("fort.8");
  const int N = d.INM;
  // Header, form factors, potential, one kernel record a wave, the index.
  ASSERT_EQ(records.size(), 4u + 2u * d.JMAX);
  double worst = 0.0, scale = 0.0;
  for (int F = 1; F < d.JMAX; ++F) {
    const auto& a = records[static_cast<std::size_t>(2 + 2 * F)];      // n = 2F: l = F, j = F - 1/2
    const auto& b = records[static_cast<std::size_t>(2 + 2 * F + 1)];  // n = 2F + 1: l = F, j = F + 1/2
    ASSERT_EQ(a.size(), 6u * N * N);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      worst = std::max(worst, static_cast<double>(std::abs(as_float(a[k]) - as_float(b[k]))));
      scale = std::max(scale, static_cast<double>(std::abs(as_float(a[k]))));
    }
  }
  EXPECT_GT(scale, 0.0);
  EXPECT_LT(worst, 1e-6 * scale);
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", worst / scale);
  RecordProperty("kernel_partner_relative_difference", text);
}

// A target with only the 0p3/2 partner filled (0s1/2 + 0p3/2, 12C-like) is
// not spin saturated: its exchange makes a spin-orbit term, and the elastic
// polarisation does not vanish although the force is central.
TEST(FoldedExchange, UnsaturatedShellKeepsAPolarisation) {
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.6f}, {1, 1, 1, 0.6f}, {1, 0, 1, 0.6f}, {1, 1, 1, 0.6f}};
  d.NBPROT = 2;
  d.MT = 12.0f;
  d.Z = 6.0f;
  d.closed_shells();
  d.CMU = 0.25f;
  d.force = {{2, static_cast<float>(-400.0 * std::pow(0.5 / 0.25, 3))}};
  d.JMX = 20;
  d.JMAX = 16;
  d.LO4 = "T T T";
  FoldedRun run;
  run.run(d);
  int rows = 0;
  const double P = largest_polarisation(run.listing, rows);
  EXPECT_GT(P, 1e-3);
  RecordProperty("unsaturated_P", std::to_string(P));
  EXPECT_GT(spin_orbit_splitting(run, 1, d.JMAX), 1e-4);
  // Without the exchange the direct fold of a central force has no spin-orbit part.
  d.LOX = "T";
  FoldedRun direct;
  direct.run(d);
  EXPECT_LT(largest_polarisation(direct.listing, rows), 1e-6);
}

// With fewer exchange multipoles than the waves of an l need (JMY = 6 with
// p3/2 orbits: the wave j = l + 1/2 couples through J up to l + 2, that is
// l + 3 multipoles), the exchange is left out from the first such l (l = 4)
// for both j alike, with one line saying so; the waves below keep their
// exchange.
TEST(FoldedExchange, IncompleteMultipoleSetEndsTheExchangeForBothPartners) {
  FoldedDeck d = closed_shell_deck(true, 0.25f);
  d.section5 = "";
  d.LO4 = "T   T";
  d.JMX = 6;
  d.JMAX = 8;
  d.extra4 = "";
  FoldedRun exchange;
  exchange.run(d);
  EXPECT_NE(exchange.listing.find(
                " EXCHANGE LEFT OUT FROM L =   4 ON: THE PARTIAL WAVES WOULD NEED   7 MULTIPOLES,   6 ALLOWED\n"),
            std::string::npos)
      << exchange.listing;
  d.LOX = "T";
  FoldedRun direct;
  direct.run(d);
  // l = 3: waves n = 6 (j = 5/2) and 7 (j = 7/2) with exchange; l = 4:
  // n = 8 (j = 7/2) and 9 (j = 9/2) and every later wave local.
  for (int n = 6; n <= 7; ++n) EXPECT_GT(std::abs(exchange.T(1, n) - direct.T(1, n)), 1e-6) << n;
  for (int n = 8; n <= 2 * d.JMAX; ++n) EXPECT_EQ(exchange.T(1, n), direct.T(1, n)) << n;
  EXPECT_LT(spin_orbit_splitting(exchange, 1, d.JMAX), 1e-6);
}

// Elastic cross section of a neutron from the amplitudes T_n (no Coulomb),
// at every degree from 1 to 179: f = (1/k) sum [(l+1) T_l+ + l T_l-] P_l,
// g = (1/k) sum [T_l+ - T_l-] P_l^1, sigma = |f|^2 + |g|^2.
std::vector<double> neutron_cross_sections(const FoldedRun& run, int JMAX) {
  const double k = run.job->chan.AK[1];
  std::vector<double> sigma;
  for (int deg = 1; deg <= 179; ++deg) {
    const double x = std::cos(deg * 3.141592653589793 / 180.0), s = std::sqrt(1.0 - x * x);
    std::vector<double> P(static_cast<std::size_t>(JMAX) + 1);
    P[0] = 1.0;
    P[1] = x;
    for (int l = 1; l < JMAX; ++l)
      P[static_cast<std::size_t>(l + 1)] =
          ((2 * l + 1) * x * P[static_cast<std::size_t>(l)] - l * P[static_cast<std::size_t>(l - 1)]) / (l + 1);
    cd f(0.0, 0.0), g(0.0, 0.0);
    for (int l = 0; l < JMAX; ++l) {
      const cd plus = run.T(1, 2 * l + 1);                      // j = l + 1/2: F = l + 1, index 1
      const cd minus = l > 0 ? run.T(1, 2 * l) : cd(0.0, 0.0);  // j = l - 1/2: F = l, index 2
      const double Pl = P[static_cast<std::size_t>(l)];
      const double Pl1 = l > 0 ? l * (x * Pl - P[static_cast<std::size_t>(l - 1)]) / s : 0.0;
      f += (static_cast<double>(l + 1) * plus + static_cast<double>(l) * minus) * Pl;
      g += (plus - minus) * Pl1;
    }
    sigma.push_back((std::norm(f) + std::norm(g)) / (k * k));
  }
  return sigma;
}

// A neutron of 10 MeV on the closed neutron 0s and 0p shells of 16O (10
// partial waves, 10 exchange multipoles), with a force of range CMU still to
// be given.
FoldedDeck neutron_on_16O(float CMU) {
  FoldedDeck d = test::neutron_on_closed_shells(CMU);
  d.MT = 8.0f;
  d.JMAX = 5;
  d.JMX = 10;
  return d;
}

// Contact limit of the folded potential with its exchange: for a force of
// S=0, T=1 between identical nucleons the exchange term tends to the direct
// one, so exchange on with strength V approaches exchange off with 2V, and
// the remaining gap is the finite-range correction, of order mu^2. Neutron
// on closed neutron 0s and 0p shells, volume integral of the force fixed.
TEST(FoldedExchange, ZeroRangeLimitIsApproachedAsMuSquared) {
  std::vector<double> gap;
  for (const float CMU : {0.2f, 0.1f}) {
    FoldedDeck d = neutron_on_16O(CMU);
    d.force = {{2, static_cast<float>(-400.0 * std::pow(0.5 / CMU, 3))}};
    FoldedRun exchange;
    exchange.run(d);
    d.force[0].V *= 2.0f;
    d.LOX = "T";
    FoldedRun doubled;
    doubled.run(d);
    const std::vector<double> a = neutron_cross_sections(exchange, d.JMAX);
    const std::vector<double> b = neutron_cross_sections(doubled, d.JMAX);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::max(worst, std::abs(a[i] - b[i]));
      peak = std::max(peak, b[i]);
    }
    gap.push_back(worst / peak);
  }
  const double ratio = gap[0] / gap[1];
  EXPECT_LT(gap[1], 0.02);
  EXPECT_GT(ratio, 3.0) << "gap " << gap[0] << " at 0.2 fm, " << gap[1] << " at 0.1 fm";
  EXPECT_LT(ratio, 5.0) << "gap " << gap[0] << " at 0.2 fm, " << gap[1] << " at 0.1 fm";
  char text[64];
  std::snprintf(text, sizeof text, "%.3e %.3e ratio %.2f", gap[0], gap[1], ratio);
  RecordProperty("contact_gap_mu_0.2_0.1", text);
}

// The same limit for a force of relative p waves: L**2 without spin
// dependence (types 12 = 14, W/mu^5 with W fixed) beside the central force.
// For a contact force in p waves the exchange term is +P_sigma times the
// direct one between identical nucleons (the space exchange is -1), so on a
// spin-saturated target, where P_sigma averages to 1/2, exchange on with W
// approaches exchange off with 3W/2 (and the central force, as above, 2V).
// First order of the folded potential against the transition routines. A
// weak force changes each partial-wave amplitude T of the folded potential,
// to first order, by the matrix element of the potential between the waves;
// for the target's ground state that is the J = 0 "transition" of every
// filled orbit to itself, which the direct and exchange amplitude routines
// compute from the same waves (checked there against two-body matrix
// elements). The ratio of the two, wave by wave, is the same for every force:
// a fixed normalisation of the amplitudes. A central force fixes it; then the
// direct part (exchange off) and the exchange part (exchange on minus off) of
// another force must give the same ratios. Neutron on closed neutron 0s and
// 0p shells, free waves at 10 MeV.
struct FirstOrder {
  std::vector<cd> direct, exchange;  // per wave n = 1..8: Delta T / amplitude
  std::vector<double> direct_size, exchange_size;  // |amplitude|, the weight of the wave
};

constexpr int kFirstOrderWaves = 8;

// With `zero_range_type` the force is that zero-range type alone, of strength
// `zero_range_V` (the finite range then holds a negligible central force).
FirstOrder first_order(const std::array<float, 15>& strength, float CMU, int zero_range_type = 0,
                       float zero_range_V = 0.0f, bool with_exchange = true) {
  const std::vector<test::Orbit> orbits = neutron_on_16O(CMU).orbits;
  auto deck = [&](bool with_force, bool exchange) {
    FoldedDeck d = neutron_on_16O(CMU);
    d.force = {{2, -1e-9f}};  // the runs without the force need one component
    if (with_force && zero_range_type != 0) {
      d.zero_range_type = zero_range_type;
      d.zero_range_V = zero_range_V;
    }
    for (int t = 2; t <= 14; ++t)
      if (with_force && strength[static_cast<std::size_t>(t)] != 0.0f) {
        if (t == 2)
          d.force[0].V = strength[2];
        else
          d.force.push_back({t, strength[static_cast<std::size_t>(t)]});
      }
    // Exchange in every wave: the threshold card, EPSX = 1e-16.
    d.LOX = exchange ? "     T" : "T    T";
    d.extra4 = "    8   10   20   16\n";
    return d;
  };
  const bool exchange = with_exchange && zero_range_type == 0;
  FoldedRun on, off, none;
  if (exchange) on.run(deck(true, true));
  off.run(deck(true, false));
  none.run(deck(false, false));

  // The same waves and orbits in the transition routines.
  const Job& free = *none.job;
  const int N = free.deck.INM;
  const float H = free.deck.H;
  test::ExchangeShape shape;
  shape.INM = N;
  shape.H = H;
  shape.JMAX = 5;
  shape.JMX = 10;
  shape.J = 0;
  shape.natural = true;
  shape.NBFOND = static_cast<int>(orbits.size());
  shape.NBPROT = shape.NBFOND;
  shape.NBCONF = shape.NBFOND;
  test::ExchangeJob x(shape);
  auto point = [H](double r) { return static_cast<int>(std::lround(r / H)); };
  for (int o = 1; o <= shape.NBFOND; ++o) {
    const test::Orbit& q = orbits[static_cast<std::size_t>(o - 1)];
    const RealView u = free.work.real(free.reg.IBS + N * (o - 1), N);
    x.set_orbit(o, q.l, q.sigma, [&](double r) { return static_cast<double>(u(point(r))); });
    x.set_configuration(o, o, o, -std::sqrt(2.0f * q.l + q.sigma + 1.0f), 0.0f);
  }
  for (int n = 1; n <= 2 * shape.JMAX; ++n) {
    const RealView re = free.work.real(free.reg.IV + N * (2 * n - 2), N);
    const RealView im = free.work.real(free.reg.IV + N * (2 * n - 1), N);
    for (int c = 1; c <= 2; ++c)
      x.set_wave(c, n, [&](double r) { return cd(re(point(r)), im(point(r))); });
  }
  std::vector<double> direct, both;
  if (!exchange) {
    std::array<float, 11> z{};
    z[static_cast<std::size_t>(zero_range_type)] = zero_range_V;
    if (zero_range_type != 0)
      x.set_zero_range(z);  // the zero range has no exchange of its own
    else
      x.set_force(CMU, strength);
    x.direct();
    direct = both = x.tamp();
  } else {
    x.set_force(CMU, strength);
    x.direct();
    direct = x.tamp();
    x.exchange();
    both = x.tamp();
  }

  FirstOrder f;
  for (int n = 1; n <= kFirstOrderWaves; ++n) {
    // TAMP(., 1, F) of J = 0 holds the waves l = F - 1 and l = F of j = F - 1/2
    // (n = 2F - 1 and 2F).
    const int F = (n + 1) / 2;
    const std::size_t e = static_cast<std::size_t>(4 * (F - 1));
    auto wave = [&](const std::vector<double>& t) {
      const cd c1(t[e], t[e + 1]), c2(t[e + 2], t[e + 3]);
      return n % 2 == 1 ? 0.5 * (c1 - c2) : -0.5 * (c1 + c2);
    };
    const cd a_direct = wave(direct), a_exchange = wave(both) - wave(direct);
    f.direct.push_back((off.T(1, n) - none.T(1, n)) / a_direct);
    f.exchange.push_back(!exchange ? cd(0.0, 0.0) : (on.T(1, n) - off.T(1, n)) / a_exchange);
    f.direct_size.push_back(std::abs(a_direct));
    f.exchange_size.push_back(std::abs(a_exchange));
  }
  return f;
}

std::array<float, 15> strengths(std::initializer_list<std::pair<int, float>> types) {
  std::array<float, 15> s{};
  for (const auto& [t, V] : types) s[static_cast<std::size_t>(t)] = V;
  return s;
}

// The L**2 force (types 12 = 14, T = 1) against the central S=1 T=1 force:
// direct and exchange parts, wave by wave, in the normalisation the central
// force fixes (to 0.5%, the second order of the weak potentials). This is the
// check of the first-derivative coupling of the folded L**2 potential, whose
// sign in the dense system must be that of the potential operator
// FF(1) u + FF(13) H u' + FF(19) H^2 u'' (with the opposite sign the direct
// part was off by 11 to 40 per cent from wave to wave at this range, and by
// factors up to 40 at 0.1 fm).
TEST(FoldedExchange, FirstOrderOfTheLSquaredPotentialIsItsMonopoleAmplitude) {
  const float CMU = 0.6f;
  const FirstOrder central = first_order(strengths({{4, -0.2f}}), CMU);
  const FirstOrder l_squared = first_order(strengths({{12, 0.15f}, {14, 0.15f}}), CMU);
  std::printf("  wave  central: direct       exchange     L**2: direct         exchange\n");
  double worst = 0.0;
  for (int n = 1; n <= kFirstOrderWaves; ++n) {
    const cd norm = central.direct[static_cast<std::size_t>(n - 1)];
    const cd c_ex = central.exchange[static_cast<std::size_t>(n - 1)];
    const cd l_d = l_squared.direct[static_cast<std::size_t>(n - 1)];
    const cd l_ex = l_squared.exchange[static_cast<std::size_t>(n - 1)];
    std::printf("  %2d   %9.5f%+9.5fi %9.5f  %9.5f%+9.5fi %9.5f\n", n, norm.real(), norm.imag(), c_ex.real(),
                l_d.real(), l_d.imag(), l_ex.real());
    EXPECT_LT(std::abs(c_ex / norm - 1.0), 5e-3) << "wave " << n;
    for (const cd& r : {l_d, l_ex}) {
      const double d = std::abs(r / norm - 1.0);
      worst = std::max(worst, d);
      EXPECT_LT(d, 5e-3) << "wave " << n;
    }
  }
  report::record_worst_deviation(worst);
}

// The zero-range slot is folded into the potential as well, and its Skyrme
// forms fill the first- and second-derivative couplings: the S=0 T=1
// (s-wave) and S=1 T=1 (p-wave) forms between like nucleons, direct term
// (the zero range carries its exchange in its strength), wave by wave in the
// normalisation of the central force, to 1% (0.5% seen: the potential takes
// the derivatives of the wave in its dense system, the amplitudes from the
// stored wave; with the former sign of the first-derivative coupling the
// ratios were off by 2% to a factor 10).
TEST(FoldedExchange, FirstOrderOfTheZeroRangeSkyrmePotentialIsItsMonopoleAmplitude) {
  const float CMU = 0.6f;
  const FirstOrder central = first_order(strengths({{4, -0.2f}}), CMU);
  double worst = 0.0;
  for (int type : {4, 6}) {
    const FirstOrder f = first_order({}, CMU, type, 0.05f);
    for (int n = 1; n <= kFirstOrderWaves; ++n) {
      const std::size_t k = static_cast<std::size_t>(n - 1);
      if (f.direct_size[k] < 1e-6 * f.direct_size[0]) continue;  // the form cannot act in this wave
      const double d = std::abs(f.direct[k] / central.direct[k] - 1.0);
      worst = std::max(worst, d);
      EXPECT_LT(d, 1e-2) << "type " << type << " wave " << n << " " << f.direct[k] << " " << central.direct[k];
    }
  }
  std::printf("  worst relative deviation %.2e\n", worst);
  report::record_worst_deviation(worst);
}

// The folded potential of the quadratic spin-orbit force and of L**2 of
// different strengths in S = 0 and S = 1, direct part (exchange off) and
// exchange part: every component to first order, wave by wave, in the
// normalisation of the central force (0.2% for one component, 0.4% for the
// sum, whose parts cancel in part).
TEST(FoldedExchange, FirstOrderOfTheQuadraticPotentialIsItsMonopoleAmplitude) {
  const float CMU = 0.6f;
  const FirstOrder central = first_order(strengths({{4, -0.2f}}), CMU);
  struct Case {
    const char* name;
    std::array<float, 15> strength;
  };
  const Case cases[] = {
      {"(L.S)**2 T=1", strengths({{10, -0.15f}})},
      {"L**2 S=1 T=1", strengths({{14, 0.15f}})},
      {"L**2 S=0 T=1", strengths({{12, 0.15f}})},
      {"spin-orbit, tensor, (L.S)**2 and L**2 of T=1",
       strengths({{6, -0.1f}, {8, 0.02f}, {10, -0.04f}, {12, 0.04f}, {14, -0.02f}})},
  };
  double worst = 0.0;
  for (const Case& c : cases) {
    const FirstOrder f = first_order(c.strength, CMU);
    for (int n = 1; n <= kFirstOrderWaves; ++n) {
      const std::size_t k = static_cast<std::size_t>(n - 1);
      const double d = std::abs(f.direct[k] / central.direct[k] - 1.0);
      worst = std::max(worst, d);
      EXPECT_LT(d, 8e-3) << c.name << " wave " << n << " direct";
      // The exchange of the outer waves is small (and, for the sum, a
      // difference of its parts): their rounding shows in the ratio.
      if (f.exchange_size[k] < 2e-2 * *std::max_element(f.exchange_size.begin(), f.exchange_size.end())) continue;
      const double e = std::abs(f.exchange[k] / central.direct[k] - 1.0);
      worst = std::max(worst, e);
      EXPECT_LT(e, 8e-3) << c.name << " wave " << n << " exchange";
    }
  }
  std::printf("  worst relative deviation %.2e\n", worst);
  report::record_worst_deviation(worst);
}

}  // namespace
}  // namespace korv
