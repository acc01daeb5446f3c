// Direct transition: form factors, radial integrals into TAMP and the cross
// sections they give, checked against the plane-wave Born approximation, the
// first-order change of elastic scattering, spin symmetries, and two-body
// matrix elements from the Talmi-Moshinsky transformation.
#include <gtest/gtest.h>

#include "tests/support/record_property.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cards/record.hpp"
#include "results/resu.hpp"
#include "scattering/fdis.hpp"
#include "tests/transition/dirc_support.hpp"
#include "support/quadrature.hpp"
#include "tests/transition/talmi_support.hpp"
#include "transition/dirc.hpp"

namespace korv::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWaveNumberFactor = 0.04783260077238083;  // 2 m_u / (hbar c)^2, MeV^-1 fm^-2


// Free waves of both channels in the stored normalisation: T = 0, so
// u_n = e^{i phi_L} F_L(kr) with phi_L = +L pi/2 (channel 1), -L pi/2 (channel 2).
void fill_free_waves(TransitionJob& t) {
  Job& job = t();
  for (int c = 1; c <= 2; ++c) {
    const double k = job.chan.AK[c];
    for (int n = 1; n <= 2 * job.deck.JMAX; ++n) {
      const int L = n / 2;
      const std::complex<double> phase = std::polar(1.0, (c == 1 ? 1 : -1) * L * kPi / 2);
      for (int i = 1; i <= job.deck.INM; ++i) {
        const double rho = k * i * static_cast<double>(job.deck.H);
        const std::complex<double> u = phase * rho * std::sph_bessel(static_cast<unsigned>(L), rho);
        t.set_wave(c, n, i, std::complex<float>(static_cast<float>(u.real()), static_cast<float>(u.imag())));
      }
      t.set_T(c, n, 0.0);
    }
  }
}

// Plane-wave Born cross section (mb/sr) of a spin-independent transition
// potential sqrt(4 pi) F(r) Y*_JM: (k2/k1) (2 mu/hbar^2)^2 (2J+1) |int j_J(qr) F r^2 dr|^2.
double born_cross_section(const Job& job, int J, const std::function<double(double)>& F, double theta) {
  const double k1 = job.chan.AK[1], k2 = job.chan.AK[2];
  const double q = std::sqrt(k1 * k1 + k2 * k2 - 2 * k1 * k2 * std::cos(theta));
  std::vector<double> x, w;
  gauss_legendre(200, 0.0, job.deck.INM * static_cast<double>(job.deck.H), x, w);
  double I = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    I += w[i] * std::sph_bessel(static_cast<unsigned>(J), q * x[i]) * F(x[i]) * x[i] * x[i];
  const double g = kWaveNumberFactor * std::sqrt(job.chan.AMU[1] * job.chan.AMU[2]);
  constexpr double kFmSquaredToMb = 10.0;
  return kFmSquaredToMb * (k2 / k1) * g * g * (2 * J + 1) * I * I;
}

// A transition with a spin-independent form factor F in FF(1) (complex factor
// `strength`), waves from `fill`, computed by both halves of DIRC (no
// configurations: the microscopic half adds nothing) and the results page.
struct Calculation {
  explicit Calculation(int J, int MTETA = 9) : t(shape(J, MTETA)) {
    t.set_counts(1, 0, 0, 1, 0, 0);
    t.set_kinematics(40.0, 1.008665, 30.0, 2.0);
  }
  static TransitionShape shape(int J, int MTETA) {
    TransitionShape s;
    s.J = J;
    s.MTETA = MTETA;
    s.TMIN_deg = 5;
    s.TMAX_deg = 165;
    return s;
  }
  void form_factor(const std::function<double(double)>& F, std::complex<float> strength = 1.0f) {
    for (int i = 1; i <= t().deck.INM; ++i)
      t.set_ff(1, i, strength * static_cast<float>(F(i * static_cast<double>(t().deck.H))));
  }
  void run() {
    std::string out;
    cards::listing().capture(&out);
    DIRC(t());
    RESU(t(), 1);
    cards::listing().capture(nullptr);
  }
  TransitionJob t;
};

double gaussian_form_factor(int J, double r) { return -40.0 * std::pow(r / 2.5, J) * std::exp(-r * r / (2 * 2.5 * 2.5)); }

TEST(PlaneWaveLimit, CrossSectionIsTheBornCrossSectionForJ0To3) {
  for (int J = 0; J <= 3; ++J) {
    Calculation calc(J);
    fill_free_waves(calc.t);
    auto F = [J](double r) { return gaussian_form_factor(J, r); };
    calc.form_factor(F);
    calc.run();
    double peak = 0;
    for (int i = 1; i <= 9; ++i) peak = std::max(peak, static_cast<double>(calc.t.resi(i, 2)));
    for (int i = 1; i <= 9; ++i) {
      const double theta = calc.t.resi(i, 1) * kPi / 180;
      const double born = born_cross_section(calc.t(), J, F, theta);
      // Single-precision waves and form factors: 2e-6 relative, and 1e-8 of
      // the peak where the cross section falls orders of magnitude below it.
      EXPECT_NEAR(calc.t.resi(i, 2), born, 2e-6 * born + 1e-8 * peak) << "J=" << J << " angle " << calc.t.resi(i, 1);
    }
  }
}

TEST(PlaneWaveLimit, ComplexFormFactorScalesByItsModulusAndRealOptionDropsItsImaginaryPart) {
  const int J = 2;
  auto F = [J](double r) { return gaussian_form_factor(J, r); };
  Calculation plain(J), complex_ff(J), real_only(J);
  for (Calculation* c : {&plain, &complex_ff, &real_only}) fill_free_waves(c->t);
  plain.form_factor(F);
  complex_ff.form_factor(F, {0.6f, 0.8f});  // |0.6 + 0.8i| = 1
  real_only.form_factor(F, {1.0f, 3.0f});
  real_only.t().opt.set_lo(24, true);  // form factors taken as real
  plain.run();
  complex_ff.run();
  real_only.run();
  const double peak = plain.t.resi(2, 2);  // 25 degrees
  for (int i = 1; i <= 9; ++i) {
    EXPECT_NEAR(complex_ff.t.resi(i, 2), plain.t.resi(i, 2), 2e-6 * plain.t.resi(i, 2) + 1e-11 * peak);
    EXPECT_EQ(real_only.t.resi(i, 2), plain.t.resi(i, 2));
  }
}

// Waves that depend on L but not on j (a spin-independent distortion): the
// projectile spin is a spectator of a spin-independent transition.
TEST(SpinSpectator, NoAnalysingPowerPolarisationOrSpinFlipWithoutSpinDependence) {
  for (int J = 0; J <= 3; ++J) {
    Calculation calc(J, 17);
    Job& job = calc.t();
    fill_free_waves(calc.t);
    for (int c = 1; c <= 2; ++c)
      for (int n = 1; n <= 2 * job.deck.JMAX; ++n) {
        const int L = n / 2;
        // Absorption and a phase shift that fall off with L.
        const std::complex<float> distortion(1.0f - 0.6f / (1.0f + 0.1f * L * L), 0.5f / (1.0f + L));
        const std::complex<double> T(0.2 / (1.0 + L), 0.4 / (1.0 + L * L));
        calc.t.set_T(c, n, T);  // read only by the Coulomb tail; kept j-independent too
        for (int i = 1; i <= job.deck.INM; ++i) {
          const double rho = job.chan.AK[c] * i * static_cast<double>(job.deck.H);
          const std::complex<double> phase = std::polar(1.0, (c == 1 ? 1 : -1) * L * kPi / 2);
          const std::complex<double> u = phase * rho * std::sph_bessel(static_cast<unsigned>(L), rho);
          calc.t.set_wave(c, n, i, distortion * std::complex<float>(static_cast<float>(u.real()), static_cast<float>(u.imag())));
        }
      }
    calc.form_factor([J](double r) { return gaussian_form_factor(J, r); }, {1.0f, 0.3f});
    calc.run();
    for (int i = 1; i <= 17; ++i) {
      ASSERT_GT(calc.t.resi(i, 2), 0.0f);
      EXPECT_NEAR(calc.t.resi(i, 3), 0.0f, 1e-5f) << "asymmetry, J=" << J << " angle " << calc.t.resi(i, 1);
      EXPECT_NEAR(calc.t.resi(i, 4), 0.0f, 1e-5f) << "polarisation, J=" << J;
      EXPECT_NEAR(calc.t.resi(i, 5), 0.0f, 1e-5f) << "spin-flip, J=" << J;
    }
  }
}


TEST(Talmi, BracketsAreOrthonormal) {
  // sum over relative/centre-of-mass states of the squared brackets is 1.
  for (auto [n1, l1, n2, l2, L] : std::vector<std::array<int, 5>>{{0, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {0, 1, 1, 0, 1}, {0, 2, 0, 1, 2}, {1, 1, 0, 2, 3}}) {
    const int E = 2 * n1 + l1 + 2 * n2 + l2;
    double s = 0;
    for (int l = 0; l <= E; ++l)
      for (int Lam = 0; Lam + l <= E; ++Lam)
        for (int n = 0; 2 * n + l + Lam <= E; ++n) {
          if ((E - l - Lam - 2 * n) % 2) continue;
          const double B = talmi::bracket(n, l, (E - l - Lam - 2 * n) / 2, Lam, n1, l1, n2, l2, L);
          s += B * B;
        }
    EXPECT_NEAR(s, 1.0, 1e-10) << n1 << l1 << n2 << l2 << L;
  }
}

// Largest deviation of DIRC's amplitudes from -1 times the rank-J part of
// the two-body matrix elements, relative to the largest amplitude, over every
// incoming and outgoing oscillator wave (l, l' <= 4) of the configuration.
struct Comparison {
  double worst = 0, largest = 0;
  int count = 0;
};
constexpr double kOscillatorLength = 1.7;  // fm, every orbit and wave

// The two-body matrix elements that the amplitudes `amps` of the pair (p, h)
// must equal, in the program's phase of the particle-hole state (see the
// central test), times `factor`.
std::vector<double> talmi_references(const talmi::Force& tf, const OscillatorOrbit& p, const OscillatorOrbit& h,
                                     bool like, int J, const std::vector<PairAmplitude>& amps, double factor) {
  talmi::TwoBody tb(tf, kOscillatorLength);
  const double ph_phase = factor * ((p.l + h.l) % 2 == 0 ? 1.0 : -1.0);
  std::vector<double> refs;
  for (const auto& a : amps)
    refs.push_back(ph_phase *
                   tb.multipole({1, a.lp, a.twojp}, {0, a.l, a.twoj}, {p.n, p.l, p.twoj}, {h.n, h.l, h.twoj}, J, like));
  return refs;
}
Comparison compare(const YukawaForce& f, const talmi::Force& tf, const OscillatorOrbit& p, const OscillatorOrbit& h,
                   bool like, int J, bool verbose = false, double factor = 1.0, float H = 0.05f) {
  const auto amps = oscillator_amplitudes(f, kOscillatorLength, p, h, like, J, 4, 0, 1, 1.0f, 0.0f, H);
  Comparison c;
  const std::vector<double> refs = talmi_references(tf, p, h, like, J, amps, factor);
  for (const double r : refs) c.largest = std::max(c.largest, std::abs(r));
  for (std::size_t i = 0; i < amps.size(); ++i) {
    const double d = std::abs(amps[i].value - std::complex<double>(refs[i], 0.0));
    // Relative to the largest amplitude (allowed amplitudes are 1e-2 .. 1);
    // a transition that the force cannot make must give zeros.
    c.worst = std::max(c.worst, d / std::max(c.largest, 1e-3));
    ++c.count;
    if (verbose && d > 1e-3 * c.largest)
      std::printf("J=%d l=%d j=%d/2 l'=%d j'=%d/2 code=(%12.5e,%12.5e) ref=%12.5e ratio=%9.5f\n", J, amps[i].l,
                  amps[i].twoj, amps[i].lp, amps[i].twojp, amps[i].value.real(), amps[i].value.imag(), refs[i],
                  amps[i].value.real() / refs[i]);
  }
  return c;
}

// Particle-hole pairs and transfers: natural and unnatural parity, J = 0..4,
// l_p - l_h from -2 to 1, orbits with a node, a particle in the hole's own
// shell; each gives every (j, j') pair of projectile waves with l, l' <= 4.
struct PairCase {
  OscillatorOrbit particle, hole;
  int J;
};
const std::vector<PairCase>& pair_cases() {
  static const std::vector<PairCase> cases = {
      {{0, 2, 5}, {0, 1, 3}, 1}, {{0, 2, 5}, {0, 1, 3}, 2}, {{0, 2, 5}, {0, 1, 3}, 3}, {{0, 2, 5}, {0, 1, 3}, 4},
      {{1, 0, 1}, {0, 0, 1}, 0}, {{1, 0, 1}, {0, 0, 1}, 1}, {{0, 1, 1}, {0, 0, 1}, 0}, {{0, 1, 1}, {0, 0, 1}, 1},
      {{0, 2, 3}, {0, 1, 1}, 1}, {{0, 2, 3}, {0, 1, 1}, 2}, {{0, 3, 7}, {0, 2, 3}, 2}, {{0, 3, 7}, {0, 2, 3}, 3},
      {{0, 3, 7}, {0, 2, 3}, 4}, {{0, 1, 3}, {0, 2, 5}, 1}, {{0, 1, 3}, {0, 1, 3}, 2}, {{1, 0, 1}, {0, 2, 5}, 2},
  };
  return cases;
}

// Every pair case, for a target nucleon of the projectile's kind (T = 1 only)
// and of the other kind (each isospin with weight 1/2).
void expect_talmi_agreement(const YukawaForce& f, const talmi::Force& tf, double factor = 1.0, double tolerance = 1e-5) {
  double worst = 0;
  int count = 0;
  for (const PairCase& c : pair_cases())
    for (bool like : {true, false}) {
      const Comparison r = compare(f, tf, c.particle, c.hole, like, c.J, false, factor);
      worst = std::max(worst, r.worst);
      count += r.count;
      EXPECT_GT(r.count, 0);
      EXPECT_LT(r.worst, tolerance) << "particle l=" << c.particle.l << " 2j=" << c.particle.twoj << ", hole l=" << c.hole.l
                               << " 2j=" << c.hole.twoj << ", J=" << c.J << (like ? ", like" : ", unlike");
    }
  ::testing::Test::RecordProperty("amplitudes", count);
  report::record_worst_deviation(worst);
}

// The central force fixes the normalisation: with X = 1 the amplitude CH*I
// of DIRC for j -> j' is the rank-J part of the two-body matrix element
//   (-1)^(l_p+l_h) sum_J' (2J'+1) (-1)^(j+p+J') {j' p J'; h j J} <j' p; J'|V|j h; J'>,
// with no further factor for any pair, parity, spin or isospin channel. The
// sign (-1)^(l_p+l_h), the same for every projectile partial wave, is the
// program's phase of the particle-hole state relative to the coupling of p
// and h used here.
TEST(TwoBodyMatrixElements, CentralYukawaIsTheTalmiMoshinskyMultipole) {
  YukawaForce f;
  f.mu = 1.4f;
  talmi::Force tf;
  tf.mu = 1.4;
  const float strengths[4] = {-20.0f, -30.0f, 25.0f, 15.0f};  // S=0 T=0, S=0 T=1, S=1 T=0, S=1 T=1
  for (int t = 1; t <= 4; ++t) {
    f.strength[t] = strengths[t - 1];
    tf.central[(t - 1) / 2][(t - 1) % 2] = strengths[t - 1];
  }
  expect_talmi_agreement(f, tf);
}

// Spin-orbit V(r12) L.S with L = (r1-r2)x(p1-p2)/2 and S = s1 + s2: the
// same factor as the central force, no other.
TEST(TwoBodyMatrixElements, SpinOrbitYukawaAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.mu = 1.4f;
  f.strength[5] = 8.0f;
  f.strength[6] = 12.0f;
  talmi::Force tf;
  tf.mu = 1.4;
  tf.spin_orbit[0] = 8.0;
  tf.spin_orbit[1] = 12.0;
  expect_talmi_agreement(f, tf);
}

// Tensor V(r12) r12^2 S12: the same factor as the central force, no other.
TEST(TwoBodyMatrixElements, TensorYukawaAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.mu = 1.4f;
  f.strength[7] = -6.0f;
  f.strength[8] = 9.0f;
  talmi::Force tf;
  tf.mu = 1.4;
  tf.tensor[0] = -6.0;
  tf.tensor[1] = 9.0;
  expect_talmi_agreement(f, tf);
}

// A configuration with X = 0 contributes through its Y term alone, with the
// particle and hole exchanged; a pair whose 3-j coefficient vanishes
// (j_a = j_b = 1/2 with J = 2) contributes nothing.
TEST(DirectFormFactors, YTermExchangesParticleAndHoleAndVanishingThreeJContributesNothing) {
  YukawaForce f;
  f.mu = 1.4f;
  f.strength[2] = -30.0f;
  f.strength[6] = 12.0f;
  const OscillatorOrbit d5{0, 2, 5}, p3{0, 1, 3};
  const auto y_term = oscillator_amplitudes(f, 1.7, d5, p3, true, 3, 4, 0, 1, 0.0f, 0.7f);
  const auto x_term = oscillator_amplitudes(f, 1.7, p3, d5, true, 3, 4, 0, 1, 0.7f, 0.0f);
  ASSERT_EQ(y_term.size(), x_term.size());
  double largest = 0;
  for (std::size_t i = 0; i < y_term.size(); ++i) {
    EXPECT_EQ(y_term[i].value, x_term[i].value);
    largest = std::max(largest, std::abs(x_term[i].value));
  }
  EXPECT_GT(largest, 0.01);
  for (const auto& a : oscillator_amplitudes(f, 1.7, {1, 0, 1}, {0, 0, 1}, false, 2, 4, 0, 1))
    EXPECT_EQ(a.value, std::complex<double>(0.0, 0.0));
}

// Derivative form factors enter through the derivatives of the incoming wave,
// and every contribution adds linearly, also when twelve non-derivative form
// factors put Q_11 and Q_12 into the columns of those derivatives.
TEST(DirectAmplitudes, FormFactorContributionsAddWithTwelveIntegrands) {
  auto run = [](int nmul, int nder1, int nder2, bool plain, bool derivative, bool second) {
    Calculation calc(2);
    calc.t.set_counts(nmul, nder1, nder2, nmul, nder1, nder2);
    fill_free_waves(calc.t);
    Job& job = calc.t();
    for (int i = 1; i <= job.deck.INM; ++i) {
      const double r = i * static_cast<double>(job.deck.H);
      if (plain) calc.t.set_ff(1, i, static_cast<float>(gaussian_form_factor(2, r)));
      if (derivative) calc.t.set_ff(13, i, {static_cast<float>(0.3 * gaussian_form_factor(1, r)), 0.2f * static_cast<float>(gaussian_form_factor(3, r))});
      if (second) calc.t.set_ff(19, i, static_cast<float>(0.05 * gaussian_form_factor(0, r)));
    }
    std::string out;
    cards::listing().capture(&out);
    DIRC(job);
    cards::listing().capture(nullptr);
    std::vector<double> tamp;
    for (int F = 1; F <= job.deck.JMAX1; ++F)
      for (int n = 1; n <= job.deck.NJ; ++n)
        for (int k = 1; k <= 4; ++k) tamp.push_back(calc.t.tamp(k, n, F));
    return tamp;
  };
  const auto all = run(12, 6, 2, true, true, true);
  const auto a = run(1, 0, 0, true, false, false);
  const auto b = run(1, 1, 0, false, true, false);
  const auto c = run(1, 0, 1, false, false, true);
  double largest_b = 0, largest_c = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    largest_b = std::max(largest_b, std::abs(b[i]));
    largest_c = std::max(largest_c, std::abs(c[i]));
    EXPECT_NEAR(all[i], a[i] + b[i] + c[i], 1e-6 * (std::abs(a[i]) + std::abs(b[i]) + std::abs(c[i])) + 1e-12);
  }
  EXPECT_GT(largest_b, 1e-3);
  EXPECT_GT(largest_c, 1e-3);
}

// Every entry is written, not accumulated (the table is cleared first, so the
// entries outside the triangle are zero too); partial waves beyond the
// distorted waves (JMAX1 > JMAX without a Coulomb tail) get zero.
TEST(DirectAmplitudes, TampIsOverwrittenAndZeroBeyondTheDistortedWaves) {
  TransitionShape s = Calculation::shape(2, 3);
  s.JMAX = 10;
  s.JMAX1 = 14;
  TransitionJob t(s);
  Job& job = t();
  t.set_counts(1, 0, 0, 1, 0, 0);
  t.set_kinematics(40.0, 1.008665, 30.0, 2.0);
  fill_free_waves(t);
  for (int i = 1; i <= job.deck.INM; ++i) t.set_ff(1, i, static_cast<float>(gaussian_form_factor(2, i * static_cast<double>(job.deck.H))));
  for (int F = 1; F <= 14; ++F)
    for (int n = 1; n <= 5; ++n)
      for (int k = 1; k <= 4; ++k) t.set_tamp(k, n, F, 99.0);
  std::string out;
  cards::listing().capture(&out);
  DIRC(job);
  std::vector<double> first;
  for (int F = 1; F <= 14; ++F)
    for (int n = 1; n <= 5; ++n)
      for (int k = 1; k <= 4; ++k) first.push_back(t.tamp(k, n, F));
  DIRC(job);
  cards::listing().capture(nullptr);
  std::size_t i = 0;
  for (int F = 1; F <= 14; ++F) {
    const int lo = std::max(F - 2, 3 - F), hi = std::min(F + 2, 14);
    for (int n = 1; n <= 5; ++n)
      for (int k = 1; k <= 4; ++k, ++i) {
        EXPECT_EQ(t.tamp(k, n, F), first[i]);
        const int jj = lo + n - 1;
        if (F > 10 || jj > 10 || jj > hi) EXPECT_EQ(first[i], 0.0) << "F=" << F << " n=" << n;
        else EXPECT_NE(first[i], 99.0);
      }
  }
}

// The form-factor listing: eight columns to a group, three groups for twelve
// non-derivative form factors; nothing with LO(14).
TEST(DirectFormFactors, ListingHasThreeGroupsForTwelveFormFactorsAndNothingWithLO14) {
  TransitionShape s;
  s.INM = 12;
  s.H = 0.5f;
  s.JMAX = s.JMAX1 = 2;
  s.J = 1;
  TransitionJob t(s);
  t.set_counts(12, 6, 2, 12, 6, 2);
  for (int n = 1; n <= 20; ++n)
    for (int i = 1; i <= 12; ++i) t.set_ff(n, i, {static_cast<float>(n), static_cast<float>(-i)});
  auto listing = [&](bool lo14) {
    t().opt.set_lo(14, lo14);
    std::string out;
    cards::listing().capture(&out);
    DIRC(t());
    cards::listing().capture(nullptr);
    return out;
  };
  const std::string quiet = listing(true);
  EXPECT_EQ(quiet.find("FORM-FACTORS"), std::string::npos);
  const std::string out = listing(false);
  std::vector<std::string> headers;
  std::vector<int> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find("FORM-FACTORS") != std::string::npos) {
      headers.push_back(line);
      rows.push_back(0);
    } else if (!rows.empty() && line.size() > 20 && line.find("E+") != std::string::npos) {
      ++rows.back();
    }
  }
  const std::vector<std::string> expected = {
      " NON DERIVATIVE FORM-FACTORS         1", " NON DERIVATIVE FORM-FACTORS         2",
      " NON DERIVATIVE FORM-FACTORS         3", " FIRST DERIVATIVE FORM-FACTORS         1",
      " FIRST DERIVATIVE FORM-FACTORS         2", " SECOND DERIVATIVE FORM-FACTORS"};
  ASSERT_EQ(headers.size(), expected.size()) << out;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(headers[k], expected[k]);
    EXPECT_EQ(rows[k], 12);
  }
  // Point 3 of the third group: columns 19..26, that is FF(9)..FF(12).
  EXPECT_NE(out.find("    3  1.500E+00  9.000000E+00 -3.000000E+00  1.000000E+01"), std::string::npos) << out;
}

// Elastic amplitudes of a neutral projectile from the stored T_n of channel c:
// non-flip f = (1/k) sum_l [(l+1) T_l+ + l T_l-] P_l, flip g = (1/k) sum_l
// (T_l+ - T_l-) P_l^1 (fm).
std::pair<std::complex<double>, std::complex<double>> elastic_amplitudes(TransitionJob& t, int c, double theta) {
  Job& job = t();
  const DoubleView AMPL = t.work.dbl(job.reg.IDW, 8 * job.deck.JMAX);
  auto T = [&](int n) { return std::complex<double>(AMPL(4 * (n - 1) + 2 * (c - 1) + 1), AMPL(4 * (n - 1) + 2 * (c - 1) + 2)); };
  std::complex<double> f, g;
  const double x = std::cos(theta);
  for (int l = 0; l < job.deck.JMAX; ++l) {
    const std::complex<double> plus = T(2 * l + 1), minus = l > 0 ? T(2 * l) : 0.0;
    f += ((l + 1.0) * plus + static_cast<double>(l) * minus) * std::legendre(static_cast<unsigned>(l), x);
    if (l > 0) g += (plus - minus) * std::assoc_legendre(static_cast<unsigned>(l), 1u, x);
  }
  return {f / job.chan.AK[c], g / job.chan.AK[c]};
}

// Distorted waves of a neutron optical potential with depth V, both channels
// (excitation energy 0).
void distorted_waves(TransitionJob& t, float V, float VSO = 6.0f, float Q = 0.0f) {
  Job& job = t();
  for (int c = 1; c <= 2; ++c) {
    const float v[22] = {0, 1.25f, V, 1.17f, 0.75f, 6.0f, 1.26f, 0.58f, 0, 1, 0.5f, VSO, 1.01f, 0.60f, 0, 1, 0.5f, 40.0f, 1.008665f, 0, 0, 0};
    for (int i = 1; i <= 21; ++i) job.deck.val(i, c) = v[i];
  }
  job.deck.val(20, 1) = 30.0f;
  job.deck.val(20, 2) = Q;
  job.reg.SF = job.reg.NFREE;
  job.reg.NHIGH = job.reg.SF + job.deck.JMAX + 4;
  std::string out;
  cards::listing().capture(&out);
  FDIS(job, 1);
  FDIS(job, 2);
  cards::listing().capture(nullptr);
}

// First-order limit of elastic scattering: a J = 0 transition without
// excitation energy whose form factor is a small change eps*f of the real
// central optical potential has the amplitudes of the change of the elastic
// amplitudes, to first order in eps: sigma = |df|^2 + |dg|^2 (central
// differences of the elastic amplitudes in the depth; absorption and a
// spin-orbit term in the optical potential).
TEST(DirectAmplitudes, MonopoleOfAPotentialChangeIsTheFirstOrderChangeOfElasticScattering) {
  TransitionShape s;
  s.INM = 150;
  s.H = 0.1f;
  s.JMAX = s.JMAX1 = 25;
  s.J = 0;
  s.MTETA = 9;
  s.TMIN_deg = 10;
  s.TMAX_deg = 170;
  TransitionJob t(s);
  Job& job = t();
  const float V = 47.0f, dV = 0.05f;
  const int M = s.MTETA;
  std::vector<std::complex<double>> fp(M + 1), gp(M + 1), fm(M + 1), gm(M + 1);
  auto angle = [&](int i) { return (s.TMIN_deg + (i - 1) * (s.TMAX_deg - s.TMIN_deg) / (M - 1)) * kPi / 180; };
  distorted_waves(t, V + dV);
  for (int i = 1; i <= M; ++i) std::tie(fp[i], gp[i]) = elastic_amplitudes(t, 1, angle(i));
  distorted_waves(t, V - dV);
  for (int i = 1; i <= M; ++i) std::tie(fm[i], gm[i]) = elastic_amplitudes(t, 1, angle(i));
  distorted_waves(t, V);
  t.set_counts(1, 0, 0, 1, 0, 0);
  const float R = 1.17f * std::pow(40.0f, 1.0f / 3.0f);
  for (int i = 1; i <= s.INM; ++i) {
    const double r = i * static_cast<double>(s.H);
    t.set_ff(1, i, static_cast<float>(-dV / (1 + std::exp((r - R) / 0.75))));  // the change of the potential energy
  }
  std::string out;
  cards::listing().capture(&out);
  DIRC(job);
  RESU(job, 1);
  cards::listing().capture(nullptr);
  for (int i = 1; i <= M; ++i) {
    const std::complex<double> df = 0.5 * (fp[i] - fm[i]), dg = 0.5 * (gp[i] - gm[i]);
    constexpr double kFmSquaredToMb = 10.0;
    const double first_order = kFmSquaredToMb * (std::norm(df) + std::norm(dg));
    const double A = 2 * std::imag(df * std::conj(dg)) / (std::norm(df) + std::norm(dg));
    EXPECT_NEAR(t.resi(i, 2), first_order, 3e-4 * first_order) << "angle " << t.resi(i, 1);
    // The analysing power of the change of the elastic amplitudes, in the
    // convention of the elastic polarisation (2 Im(f g*)/sigma with f, g as
    // above is what the elastic page prints); equal to the polarisation, and
    // no spin flip, as in elastic scattering.
    EXPECT_NEAR(t.resi(i, 3), A, 2e-4) << "angle " << t.resi(i, 1);
    EXPECT_EQ(t.resi(i, 4), t.resi(i, 3));
    EXPECT_NEAR(t.resi(i, 5), 0.0f, 1e-6f);
  }
}

// Spin as a spectator with the distorted waves of an absorbing optical
// potential without spin-orbit term.
TEST(SpinSpectator, NoSpinObservablesWithOpticalWavesWithoutSpinOrbit) {
  for (int J = 0; J <= 3; ++J) {
    TransitionShape s;
    s.INM = 150;
    s.JMAX = s.JMAX1 = 25;
    s.J = J;
    s.MTETA = 12;
    s.TMIN_deg = 5;
    s.TMAX_deg = 170;
    TransitionJob t(s);
    distorted_waves(t, 47.0f, 0.0f, 3.7f);
    t.set_counts(1, 0, 0, 1, 0, 0);
    for (int i = 1; i <= s.INM; ++i)
      t.set_ff(1, i, std::complex<float>(1.0f, 0.4f) * static_cast<float>(gaussian_form_factor(J, i * 0.1)));
    std::string out;
    cards::listing().capture(&out);
    DIRC(t());
    RESU(t(), 1);
    cards::listing().capture(nullptr);
    for (int i = 1; i <= s.MTETA; ++i) {
      ASSERT_GT(t.resi(i, 2), 0.0f);
      for (int c = 3; c <= 5; ++c) EXPECT_NEAR(t.resi(i, c), 0.0f, 1e-5f) << "J=" << J << " angle " << t.resi(i, 1) << " column " << c;
    }
  }
}

double macroscopic_octupole(double r) { return gaussian_form_factor(3, r); }

// The form factors accumulate over configurations and both amplitudes, on top
// of the macroscopic form factor: the amplitudes of the whole state are the
// sums of the amplitudes of its parts.
TEST(DirectFormFactors, AmplitudesAddOverConfigurationsAndOnTopOfTheMacroscopicFormFactor) {
  YukawaForce f;
  f.mu = 1.4f;
  f.strength[1] = -20.0f;
  f.strength[4] = 15.0f;
  f.strength[6] = 12.0f;
  f.strength[8] = 9.0f;
  const std::vector<OscillatorOrbit> orbits = {{0, 3, 7}, {0, 0, 1}, {0, 2, 5}, {0, 1, 3}, {0, 2, 3}};
  const std::vector<OscillatorConfiguration> state = {{1, 2, 0.6f, 0.1f}, {3, 4, -0.5f, 0.2f}, {5, 4, 0.3f, -0.05f}};
  const auto whole = oscillator_amplitudes(f, 1.7, orbits, state, true, false, 3, 4, 0, 1, macroscopic_octupole);
  std::vector<std::complex<double>> sum(whole.size());
  for (const auto& part : state) {
    const auto a = oscillator_amplitudes(f, 1.7, orbits, {part}, true, false, 3, 4, 0, 1);
    for (std::size_t i = 0; i < a.size(); ++i) sum[i] += a[i].value;
  }
  const auto macro = oscillator_amplitudes(f, 1.7, orbits, {}, true, false, 3, 4, 0, 1, macroscopic_octupole);
  double largest = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    sum[i] += macro[i].value;
    largest = std::max(largest, std::abs(whole[i].value));
  }
  ASSERT_GT(largest, 0.01);
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_NEAR(std::abs(whole[i].value - sum[i]), 0.0, 1e-6 * largest);
}

// The two-body Coulomb interaction e^2/r12 between the projectile and the
// target nucleons, with its own strengths for equal and different charges:
// natural parity only, with the same normalisation as the nuclear force.
TEST(TwoBodyMatrixElements, CoulombInteractionAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.coulomb = true;
  f.coulomb_like = 1.43986f;
  f.coulomb_unlike = 0.3f;
  talmi::Force tf;
  tf.coulomb_like = 1.43986;
  tf.coulomb_unlike = 0.3;
  expect_talmi_agreement(f, tf);
}

// The zero-range central force (strength V in MeV fm^3 for the two channels
// a delta force acts in, S=0 T=1 and S=1 T=0): 4 pi V delta(r1 - r2).
TEST(TwoBodyMatrixElements, ZeroRangeCentralAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.zero_range[1] = -400.0f;
  f.zero_range[2] = -600.0f;
  talmi::Force tf;
  tf.delta[0][1] = -400.0;
  tf.delta[1][0] = -600.0;
  expect_talmi_agreement(f, tf);
}

// Zero-range spin-orbit force: the limit of V mu^5 of the finite-range one,
// in the p waves of T = 1.
TEST(TwoBodyMatrixElements, ZeroRangeSpinOrbitAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.zero_range[7] = 90.0f;
  talmi::Force tf;
  tf.delta_spin_orbit[1] = 90.0;
  expect_talmi_agreement(f, tf);
}

// Zero-range tensor force: the angular and radial structure is that of the
// limit of V mu^7 of the finite-range tensor in the relative waves that
// antisymmetry allows (T = 1 in p waves, T = 0 between s and d waves), but
// the program's amplitudes are twice that limit, where the central and
// spin-orbit zero ranges agree with their limits without a factor. The factor
// is pinned here as the program's present behaviour; it is an open question
// of the zero-range kernel's tensor coefficients. (Its second derivatives per
// squared step are single precision: 2e-4 of the largest amplitude on this
// grid, more on a finer one.)
TEST(TwoBodyMatrixElements, ZeroRangeTensorIsTwiceTheLimitOfTheFiniteRangeTensor) {
  YukawaForce f;
  f.zero_range[8] = -50.0f;
  f.zero_range[9] = 70.0f;
  talmi::Force tf;
  tf.delta_tensor[0] = -50.0;
  tf.delta_tensor[1] = 70.0;
  expect_talmi_agreement(f, tf, 2.0, 5e-4);
}


// A charged transition with the Coulomb tail (LO(21) false): JMAX1 > JMAX, so
// that some amplitudes have one wave beyond the distorted waves. Charged
// channels, Coulomb phases phi1(L) = 0.3 + 0.1 L and phi2(L) = -0.2 + 0.07 L,
// base integrals from the origin 1/(L+1), those from the matching radius 0.
struct CoulombTailCase {
  explicit CoulombTailCase(int JMAX, int JMAX1, float CTOT) : t(shape(JMAX, JMAX1)) {
    Job& job = t();
    t.set_counts(1, 0, 0, 1, 0, 0);
    t.set_kinematics(40.0, 1.007825, 30.0, 2.0);
    job.chan.ETA[1] = 0.6;
    job.chan.ETA[2] = 0.7;
    job.chan.JLIM = JMAX + 4;
    job.opt.set_lo(21, false);
    job.ker.CTOT = CTOT;
    const int NJC = JMAX1 + 4;
    const DoubleView CPH = job.work.dbl(job.reg.IDC1, 3 * NJC);
    for (int L = 0; L < NJC; ++L) {
      CPH.set(L + 1, 0.3 + 0.1 * L);
      CPH.set(NJC + L + 1, -0.2 + 0.07 * L);
      CPH.set(2 * NJC + L + 1, 1.0 / (L + 1));
    }
    job.work.dbl(job.reg.IDC, 12 * (JMAX + 4)).fill(0.0);
    fill_free_waves(t);
    for (int i = 1; i <= job.deck.INM; ++i)
      t.set_ff(1, i, static_cast<float>(gaussian_form_factor(2, i * static_cast<double>(job.deck.H))));
  }
  static TransitionShape shape(int JMAX, int JMAX1) {
    TransitionShape s = Calculation::shape(2, 3);
    s.JMAX = JMAX;
    s.JMAX1 = JMAX1;
    return s;
  }
  std::vector<double> run() {
    std::string out;
    cards::listing().capture(&out);
    DIRC(t());
    cards::listing().capture(nullptr);
    std::vector<double> tamp;
    for (int F = 1; F <= t().deck.JMAX1; ++F)
      for (int n = 1; n <= t().deck.NJ; ++n)
        for (int k = 1; k <= 4; ++k) tamp.push_back(t.tamp(k, n, F));
    return tamp;
  }
  TransitionJob t;
};

// A Coulomb form factor that vanishes at the grid end adds no tail: the
// amplitudes are those of the grid alone, bit for bit. The row checks of the
// base integrals still apply: too few rows from the matching radius stop the
// job with their message.
TEST(CoulombTailDeathTest, VanishingCoulombFormFactorAddsNothingButTheRowCheckStillStops) {
  CoulombTailCase with_tail(10, 10, 0.0f);
  const std::vector<double> a = with_tail.run();
  with_tail.t().opt.set_lo(21, true);
  const std::vector<double> b = with_tail.run();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(*std::max_element(b.begin(), b.end()), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "entry " << i;

  CoulombTailCase short_rows(10, 10, 0.0f);
  short_rows.t().chan.JLIM = 5;  // L1 = L2 = 4 with J = 2 needs rows up to 7
  EXPECT_EXIT(
      {
        cards::listing().use_file(stderr);
        DIRC(short_rows.t());
      },
      testing::ExitedWithCode(1), "\n STOP IN FINITE INTEGRAL\n$");
}

// Where one wave lies beyond the distorted waves (F > JMAX or j' > JMAX) the
// amplitude is the closed-form Coulomb value CH CT e^(i phi) TC alone: it does
// not read the grid (form factors and waves are NaN here), it is proportional
// to CTOT, and its phase is that of the two Coulomb phases of the orbital
// momenta L1 (incoming j = F - 1/2, L = F - 1 or F) and L2 (the one of
// j' +- 1/2 with L1 + L2 + J even) modulo pi.
TEST(CoulombTail, BeyondTheDistortedWavesTheAmplitudeIsTheClosedFormCoulombValue) {
  constexpr int JMAX = 6, JMAX1 = 10, J = 2;
  CoulombTailCase c(JMAX, JMAX1, 0.25f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 1; i <= c.t().deck.INM; ++i) {
    for (int n = 1; n <= 2 * JMAX; ++n) {
      c.t.set_wave(1, n, i, {nan, nan});
      c.t.set_wave(2, n, i, {nan, nan});
    }
    c.t.set_ff(1, i, {nan, nan});
  }
  const std::vector<double> a = c.run();
  c.t().ker.CTOT = 0.5f;
  const std::vector<double> b = c.run();
  auto phi1 = [](int L) { return 0.3 + 0.1 * L; };
  auto phi2 = [](int L) { return -0.2 + 0.07 * L; };
  int checked = 0;
  for (int F = 1; F <= JMAX1; ++F) {
    const int lo = std::max(F - J, J + 1 - F), hi = std::min(F + J, JMAX1);
    for (int jj = lo; jj <= hi; ++jj) {
      if (F <= JMAX && jj <= JMAX) continue;
      const std::size_t e = static_cast<std::size_t>(4 * ((F - 1) * (2 * J + 1) + (jj - lo)));
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(b[e + k], 2 * a[e + k]) << "F=" << F << " jj'=" << jj;
      // TAMP = (c1 - c2, -(c1 + c2)) with c1 from L = F - 1, c2 from L = F.
      const std::complex<double> A(a[e], a[e + 1]), B(a[e + 2], a[e + 3]);
      const std::complex<double> parts[2] = {0.5 * (A - B), -0.5 * (A + B)};
      for (int idx = 0; idx < 2; ++idx) {
        const int L1 = F - 1 + idx;
        const int L2 = (L1 + jj - 1 + J) % 2 == 0 ? jj - 1 : jj;
        const double phi = phi1(L1) + phi2(L2);
        const std::complex<double> v = parts[idx];
        ASSERT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag())) << "F=" << F << " jj'=" << jj;
        ASSERT_GT(std::abs(v), 0.0) << "F=" << F << " jj'=" << jj << " L1=" << L1;
        EXPECT_NEAR(v.real() * std::sin(phi) - v.imag() * std::cos(phi), 0.0, 1e-12 * std::abs(v))
            << "F=" << F << " jj'=" << jj << " L1=" << L1 << " L2=" << L2;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 30);
}

// The deviation of the direct amplitudes of a force from the two-body matrix
// elements, for every case, like and unlike nucleons; each case must have the
// parity given. Returns the largest deviation (recorded as a property).
double expect_force_agrees(const YukawaForce& f, const talmi::Force& tf, const std::vector<PairCase>& cases,
                           bool natural, double tolerance) {
  double worst = 0;
  for (const PairCase& c : cases) {
    EXPECT_EQ((c.particle.l + c.hole.l + c.J) % 2 == 0, natural);
    for (bool like : {true, false}) {
      const Comparison r = compare(f, tf, c.particle, c.hole, like, c.J);
      worst = std::max(worst, r.worst);
      EXPECT_GT(r.count, 0);
      EXPECT_LT(r.worst, tolerance) << "particle l=" << c.particle.l << " 2j=" << c.particle.twoj << ", hole l="
                                    << c.hole.l << " 2j=" << c.hole.twoj << ", J=" << c.J
                                    << (like ? ", like" : ", unlike");
    }
  }
  report::record_worst_deviation(worst);
  return worst;
}

// V(r12) L**2 (S = 0 and S = 1 alike, T = 0 and 1 of different strengths).
void expect_l_squared_agrees(const std::vector<PairCase>& cases, bool natural, double tolerance) {
  YukawaForce f;
  f.mu = 1.4f;
  talmi::Force tf;
  tf.mu = 1.4;
  const float V[2] = {3.0f, 5.0f};  // T = 0, 1
  for (int S = 0; S <= 1; ++S)
    for (int T = 0; T <= 1; ++T) {
      f.strength[11 + 2 * S + T] = V[T];
      tf.l_squared[S][T] = V[T];
    }
  expect_force_agrees(f, tf, cases, natural, tolerance);
}

// L**2 with the same strength in S = 0 and S = 1 (the spin-independent
// combination Q1 alone) between states of unnatural parity: V(r12) L**2 with
// L = (r1-r2)x(p1-p2)/2, in the central normalisation, for J = 0..5 (at J = 0
// and for a spin-conserving pair like 1s -> 1s the force cannot make the
// transition and every amplitude must vanish).
TEST(TwoBodyMatrixElements, SpinIndependentLSquaredOfUnnaturalParityAgreesWithTheCentralNormalisation) {
  const std::vector<PairCase> cases = {
      {{0, 1, 1}, {0, 0, 1}, 0}, {{1, 0, 1}, {0, 0, 1}, 1}, {{0, 2, 5}, {0, 2, 3}, 1}, {{0, 2, 5}, {0, 1, 3}, 2},
      {{0, 2, 5}, {0, 2, 3}, 3}, {{0, 3, 7}, {0, 2, 3}, 2}, {{0, 3, 7}, {0, 1, 3}, 3}, {{0, 3, 7}, {0, 2, 3}, 4},
      {{0, 4, 9}, {0, 2, 5}, 5}, {{0, 1, 3}, {0, 2, 5}, 2},
  };
  expect_l_squared_agrees(cases, false, 5e-6);
}

// The quadratic terms of unnatural parity that fold through the generated
// table WUNN: (L.S)**2 (T = 0 and 1 of different strengths) and L**2 of S = 0
// alone and of S = 1 alone (each gives the combinations Q1 and Q3, the
// (L.S)**2 also Q1 and the spin-orbit part -Q2 of S3), against the two-body
// matrix elements: J = 0..5, particle-hole pairs with l_p - l_h from -2 to 3,
// orbits with a node, like and unlike nucleons. The deviations (3.5e-5 of the
// largest amplitude at most, at J = 0 and 2) grow as 1/H**2 with the
// structures that carry 1/H**2 (slots 313-320): with the step halved
// (H = 0.025 fm) they reach 1.1e-4 instead of shrinking, whereas a wrong
// coefficient would show at the level of the amplitudes themselves (the
// step table and the perturbed runs at the end of this file: no part
// independent of the step, and not the rounding of the stored functions).
const std::vector<PairCase>& unnatural_quadratic_cases() {
  static const std::vector<PairCase> cases = {
      {{0, 1, 1}, {0, 0, 1}, 0}, {{0, 1, 3}, {0, 2, 3}, 0}, {{1, 0, 1}, {0, 0, 1}, 1}, {{0, 2, 5}, {0, 2, 3}, 1},
      {{0, 1, 1}, {0, 1, 3}, 1}, {{0, 2, 5}, {0, 1, 3}, 2}, {{0, 3, 7}, {0, 2, 3}, 2}, {{0, 1, 3}, {0, 2, 5}, 2},
      {{1, 1, 3}, {0, 0, 1}, 2}, {{0, 2, 5}, {0, 2, 3}, 3}, {{0, 3, 7}, {0, 1, 3}, 3}, {{0, 0, 1}, {0, 2, 5}, 3},
      {{0, 3, 7}, {0, 2, 3}, 4}, {{0, 4, 9}, {0, 1, 3}, 4}, {{0, 4, 9}, {0, 2, 5}, 5}, {{0, 3, 5}, {0, 3, 7}, 5},
  };
  return cases;
}

double unnatural_quadratic_deviation(const YukawaForce& f, const talmi::Force& tf) {
  double worst = 0;
  for (const PairCase& c : unnatural_quadratic_cases()) {
    EXPECT_EQ((c.particle.l + c.hole.l + c.J) % 2, 1);
    for (bool like : {true, false}) {
      const Comparison r = compare(f, tf, c.particle, c.hole, like, c.J);
      worst = std::max(worst, r.worst);
      EXPECT_GT(r.count, 0);
      EXPECT_LT(r.worst, 6e-5) << "particle l=" << c.particle.l << " 2j=" << c.particle.twoj << ", hole l="
                               << c.hole.l << " 2j=" << c.hole.twoj << ", J=" << c.J
                               << (like ? ", like" : ", unlike");
    }
  }
  return worst;
}

TEST(TwoBodyMatrixElements, SpinOrbitSquaredAndSpinDependentLSquaredOfUnnaturalParityAgree) {
  const float V[2] = {3.0f, 5.0f};  // T = 0, 1
  double worst = 0;
  {
    YukawaForce f;
    f.mu = 1.4f;
    talmi::Force tf;
    tf.mu = 1.4;
    for (int T = 0; T <= 1; ++T) {
      f.strength[9 + T] = V[T];
      tf.spin_orbit_squared[T] = V[T];
    }
    worst = std::max(worst, unnatural_quadratic_deviation(f, tf));
  }
  for (int S = 0; S <= 1; ++S) {
    YukawaForce f;
    f.mu = 1.4f;
    talmi::Force tf;
    tf.mu = 1.4;
    for (int T = 0; T <= 1; ++T) {
      f.strength[11 + 2 * S + T] = V[T];
      tf.l_squared[S][T] = V[T];
    }
    worst = std::max(worst, unnatural_quadratic_deviation(f, tf));
  }
  report::record_worst_deviation(worst);
  std::printf("unnatural parity (L.S)**2 and L**2 of S = 0, 1: worst deviation %.2e of the largest amplitude\n", worst);
}

// The same spin-independent L**2 between states of natural parity, where it
// folds through the generated table of the natural-parity kernel (every
// order from J - 2 to J + 2, the density pieces with u_b' and u_b'', the
// first- and second-derivative form factors): J = 0..5, particle-hole pairs
// with l_p - l_h from -2 to 2, orbits with a node, like and unlike nucleons.
// The deviations (1.5e-5 of the largest amplitude at most) grow as 1/H**2,
// not shrink, when the step is halved (6e-5 at H = 0.025 fm), whereas a
// wrong coefficient would show at the level of the amplitudes themselves
// (the step table at the end of this file).
TEST(TwoBodyMatrixElements, SpinIndependentLSquaredOfNaturalParityAgreesWithTheCentralNormalisation) {
  const std::vector<PairCase> cases = {
      {{1, 0, 1}, {0, 0, 1}, 0}, {{0, 1, 3}, {0, 1, 3}, 0}, {{0, 1, 3}, {0, 0, 1}, 1}, {{0, 2, 5}, {0, 1, 3}, 1},
      {{0, 2, 5}, {0, 0, 1}, 2}, {{0, 1, 3}, {0, 1, 1}, 2}, {{0, 2, 3}, {0, 2, 5}, 2}, {{0, 3, 7}, {0, 2, 5}, 3},
      {{0, 3, 5}, {0, 0, 1}, 3}, {{0, 2, 5}, {0, 2, 3}, 4}, {{0, 3, 7}, {0, 1, 3}, 4}, {{0, 4, 9}, {0, 1, 3}, 5},
      {{1, 1, 3}, {0, 1, 1}, 2}, {{0, 0, 1}, {0, 2, 5}, 2},
  };
  expect_l_squared_agrees(cases, true, 3e-5);
}

// Natural-parity particle-hole pairs for the spin-dependent quadratic forces:
// J = 0..5, l_p - l_h from -2 to 2, both spin-orbit partners, orbits with a
// node, a particle in the hole's own shell.
const std::vector<PairCase>& natural_quadratic_cases() {
  static const std::vector<PairCase> cases = {
      {{1, 0, 1}, {0, 0, 1}, 0}, {{0, 1, 3}, {0, 1, 3}, 0}, {{0, 1, 1}, {0, 1, 1}, 0}, {{0, 1, 3}, {0, 0, 1}, 1},
      {{0, 2, 5}, {0, 1, 3}, 1}, {{0, 2, 3}, {0, 1, 1}, 1}, {{0, 2, 5}, {0, 0, 1}, 2}, {{0, 1, 3}, {0, 1, 1}, 2},
      {{0, 2, 3}, {0, 2, 5}, 2}, {{0, 3, 7}, {0, 2, 5}, 3}, {{0, 3, 5}, {0, 0, 1}, 3}, {{0, 2, 5}, {0, 2, 3}, 4},
      {{0, 3, 7}, {0, 1, 3}, 4}, {{0, 4, 9}, {0, 1, 3}, 5}, {{1, 1, 3}, {0, 1, 1}, 2}, {{0, 0, 1}, {0, 2, 5}, 2},
  };
  return cases;
}

// The quadratic spin-orbit force V(r12) (L.S)**2 (types 9, 10: T = 0 and 1 of
// different strengths) between states of natural parity, folded through the
// natural-parity kernel with its generated tables of the three quadratic
// combinations (the (L.S)**2 force needs all of them and the spin-orbit
// shift): the direct amplitudes against the two-body matrix elements.
TEST(TwoBodyMatrixElements, SpinOrbitSquaredOfNaturalParityAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.mu = 1.4f;
  f.strength[9] = 2.0f;
  f.strength[10] = 3.0f;
  talmi::Force tf;
  tf.mu = 1.4;
  tf.spin_orbit_squared[0] = 2.0;
  tf.spin_orbit_squared[1] = 3.0;
  expect_force_agrees(f, tf, natural_quadratic_cases(), true, 3e-5);
}

// L**2 of different strengths in S = 0 and S = 1 (types 11..14, every one
// different: the spin-dependent combination Q3 besides Q1), natural parity.
TEST(TwoBodyMatrixElements, SpinDependentLSquaredOfNaturalParityAgreesWithTheCentralNormalisation) {
  YukawaForce f;
  f.mu = 1.4f;
  talmi::Force tf;
  tf.mu = 1.4;
  const float V[2][2] = {{3.0f, -4.0f}, {6.0f, 5.0f}};  // [S][T]
  for (int S = 0; S <= 1; ++S)
    for (int T = 0; T <= 1; ++T) {
      f.strength[11 + 2 * S + T] = V[S][T];
      tf.l_squared[S][T] = V[S][T];
    }
  expect_force_agrees(f, tf, natural_quadratic_cases(), true, 3e-5);
}

// All quadratic types at once, with LO(25) ((L.S)**2 - L**2 of S = 1 in place
// of the quadratic spin-orbit force), natural parity.
TEST(TwoBodyMatrixElements, QuadraticTypesWithLO25OfNaturalParityAgreeWithTheCentralNormalisation) {
  YukawaForce f;
  f.mu = 1.2f;
  f.lo25 = true;
  talmi::Force tf;
  tf.mu = 1.2;
  const float so2[2] = {2.0f, -1.5f};
  const float l2[2][2] = {{1.0f, 2.5f}, {-2.0f, 4.0f}};
  for (int T = 0; T <= 1; ++T) {
    f.strength[9 + T] = so2[T];
    tf.spin_orbit_squared[T] = so2[T];
    for (int S = 0; S <= 1; ++S) {
      f.strength[11 + 2 * S + T] = l2[S][T];
      tf.l_squared[S][T] = l2[S][T] - (S == 1 ? so2[T] : 0.0f);
    }
  }
  expect_force_agrees(f, tf, natural_quadratic_cases(), true, 3e-5);
}

// The zero-range quadratic spin-orbit force (type 10, built by the zero-range
// kernel from the Skyrme S=1 T=1, spin-orbit and tensor parts by
// 96 [(L.S)^2] = 64 [Skyrme] - 48 [L.S] - [tensor]) is the limit of V/mu^5
// times the Yukawa (L.S)^2 force, which acts in the p waves of T = 1 alone.
// First the limit itself: the two-body matrix elements of the finite-range
// force of strength V/mu^5 converge to it as the range shrinks, as mu^2
// once mu is well below the oscillator length (the finite size of the
// Yukawa in the p waves and the relative d and f waves).
TEST(TwoBodyMatrixElements, YukawaSpinOrbitSquaredTimesMuToTheMinusFiveTendsToItsPWaveLimit) {
  const double b = 1.7, V = 60.0;
  talmi::Force limit;
  limit.delta_spin_orbit_squared[1] = V;
  talmi::TwoBody zero(limit, b);
  const talmi::Orbit p{0, 2, 5}, h{0, 1, 3}, j{0, 1, 3}, jp{1, 2, 5};
  const double ref = zero.multipole(jp, j, p, h, 2, true);
  ASSERT_GT(std::abs(ref), 1e-2);
  double previous = 1e30;
  for (double mu : {0.1, 0.05, 0.025, 0.0125}) {
    talmi::Force f;
    f.mu = mu;
    f.spin_orbit_squared[1] = V / std::pow(mu, 5);
    talmi::TwoBody tb(f, b);
    const double d = std::abs(tb.multipole(jp, j, p, h, 2, true) / ref - 1.0);
    // Second order in the range: 0.97, 0.26, 0.067, 0.017.
    EXPECT_LT(d, previous / 3.5) << "mu = " << mu;
    previous = d;
  }
  EXPECT_LT(previous, 2e-2);
}

// Then the program's zero-range kernel against that limit, for every pair
// case (the 2s -> 1s transition, whose amplitudes of incoming and outgoing
// s waves vanish exactly, included).
TEST(TwoBodyMatrixElements, ZeroRangeSpinOrbitSquaredIsTheLimitOfTheYukawaSpinOrbitSquared) {
  YukawaForce f;
  f.zero_range[10] = 60.0f;
  talmi::Force tf;
  tf.delta_spin_orbit_squared[1] = 60.0;
  expect_talmi_agreement(f, tf, 1.0, 5e-5);
}

// LO(25) reads the quadratic spin-orbit types as (L.S)^2 - L^2 (an S = 1
// operator): the zero-range type 10 is then the limit of the Yukawa
// (L.S)^2 - L^2 of S = 1, which in the T = 1 p waves is 2, -1, -1 for the
// relative j = 0, 1, 2 instead of 4, 1, 1.
TEST(TwoBodyMatrixElements, ZeroRangeSpinOrbitSquaredWithLO25IsTheLimitOfSpinOrbitSquaredMinusLSquared) {
  YukawaForce f;
  f.zero_range[10] = 60.0f;
  f.lo25 = true;
  talmi::Force tf;
  tf.delta_spin_orbit_squared[1] = 60.0;
  tf.delta_l_squared[1][1] = -60.0;
  expect_talmi_agreement(f, tf, 1.0, 5e-5);
}

// The zero-range Skyrme types are the momentum-dependent forces of their
// spin-isospin channel (S, T): (0,0) and (1,1) on relative p waves, as the
// limit of V/mu^5 times the Yukawa L**2 of that channel (strength V);
// (0,1) and (1,0) on relative s waves, as the force
// V'/2 (k'^2 4 pi delta + 4 pi delta k^2) with V' = -4 V (the program's
// normalisation of these two, pinned here). Antisymmetry fixes T by S and the
// relative wave, and two nucleons of one kind are in T = 1 alone: the types
// (0,1) and (1,1) act between them, (0,0) and (1,0) do not. Every pair case,
// like and unlike nucleons, the 2s -> 1s transition included.
TEST(TwoBodyMatrixElements, ZeroRangeSkyrmeTypesActInTheirSpinIsospinChannels) {
  struct Case {
    int type, S, T;
    bool p_wave;
  };
  for (const Case& c : {Case{3, 0, 0, true}, Case{4, 0, 1, false}, Case{5, 1, 0, false}, Case{6, 1, 1, true}}) {
    SCOPED_TRACE("zero-range type " + std::to_string(c.type));
    YukawaForce f;
    f.zero_range[c.type] = 60.0f;
    talmi::Force tf;
    if (c.p_wave)
      tf.delta_l_squared[c.S][c.T] = 60.0;
    else
      tf.delta_k_squared[c.S][c.T] = -4 * 60.0;
    expect_talmi_agreement(f, tf, 1.0, 5e-5);
  }
}

// The smallest case of the derivatives of u_a/r at the origin: the Skyrme
// S=1 T=1 type alone, 2s -> 1s with J = 0, unlike nucleons. The amplitude of
// incoming and outgoing s waves vanishes exactly (the outgoing bra, two
// nodeless s functions of one length, has no relative p wave). With the
// derivatives of u_a/r taken as if it vanished at the origin it was 4.7e-2,
// 2.3e-2 and 1.2e-2 of the largest amplitude at H = 0.1, 0.05 and 0.025 fm
// (first order in the step); now it is 0.9e-5, 2.6e-5 and 6.5e-5, the
// rounding of the second derivatives per step in single precision, which
// grows as the step shrinks. Every amplitude of the case agrees with the
// two-body matrix elements at that level.
TEST(TwoBodyMatrixElements, ZeroRangeSWaveOrbitGivesNoFirstOrderErrorInTheStep) {
  YukawaForce f;
  f.zero_range[6] = 60.0f;
  talmi::Force tf;
  tf.delta_l_squared[1][1] = 60.0;
  const OscillatorOrbit two_s{1, 0, 1}, one_s{0, 0, 1};
  for (float H : {0.1f, 0.05f, 0.025f}) {
    const Comparison r = compare(f, tf, two_s, one_s, false, 0, false, 1.0, H);
    EXPECT_GT(r.count, 0);
    EXPECT_LT(r.worst, 1e-4) << "H = " << H;
    const auto amps = oscillator_amplitudes(f, 1.7, two_s, one_s, false, 0, 4, 0, 1, 1.0f, 0.0f, H);
    ASSERT_EQ(amps[0].l, 0);
    ASSERT_EQ(amps[0].lp, 0);
    EXPECT_LT(std::abs(amps[0].value), 1e-4 * r.largest) << "H = " << H;
  }
}

// The step dependence of the quadratic amplitudes separates what the tables
// could get wrong from what single precision does. A wrong coefficient gives
// a deviation from the two-body matrix elements that does not depend on the
// step; the truncation error of the quadrature and of the difference
// derivatives shrinks with the step; a deviation that grows as 1/H**2 comes
// from quantities that enter with 1/H**2 (second derivatives per step, the
// slots that carry 1/H**2; the next test narrows it down). For each
// quadratic combination (Q1 alone, Q1 and Q3, (L.S)**2, in both parities;
// L**2 of S = 0 and of S = 1 alone in unnatural parity) at H = 0.1, 0.05,
// 0.025 fm, the worst deviation d(H) over the pair cases (relative to the
// largest amplitude):
//
//   force                 H=0.1    H=0.05   H=0.025   d H**2 (fm**2) at the three steps
//   central (control)     2.2e-6   1.4e-7   2.6e-7    2.2e-8  3.5e-10 1.6e-10
//   Q1 natural            6.1e-6   1.5e-5   6.0e-5    6.1e-8  3.6e-8  3.7e-8
//   Q1+Q3 natural         5.5e-6   1.3e-5   6.7e-5    5.5e-8  3.2e-8  4.2e-8
//   (L.S)**2 natural      8.0e-6   1.8e-5   5.5e-5    8.0e-8  4.4e-8  3.5e-8
//   Q1 unnatural          5.5e-6   2.4e-6   2.3e-6    (no 1/H**2 structure)
//   L**2 S=0 unnatural    1.4e-5   3.5e-5   1.2e-4    1.4e-7  8.7e-8  7.2e-8
//   L**2 S=1 unnatural    1.4e-5   3.5e-5   1.2e-4    1.4e-7  8.6e-8  7.2e-8
//   (L.S)**2 unnatural    7.6e-6   1.6e-5   6.7e-5    7.6e-8  3.9e-8  4.2e-8
//
// The central force (no second derivatives) is the control that H = 0.1 fm
// resolves the oscillator functions: its deviation there, 2.2e-6, is the
// truncation error, which falls by 16 (fourth order) when the step is halved.
// For the combinations through the 1/H**2 structures d H**2 is the same
// within 30% at 0.05 and 0.025 fm and within a factor 2 with 0.1 fm, where
// the truncation adds its 2e-6; the step-independent part A of the fit
// d = A + C/H**2 to the two finer steps (the bound on a coefficient error) is
// below 1e-5 (2e-5 checked), three orders below the smallest amplitude a
// coefficient could change (1e-2 of the largest), and the growth C/b**2 is
// 0.2..0.4 of the float rounding unit 2**-24 (below 1 is checked). Q1 alone
// in unnatural parity does not use those structures: its deviation stays at
// the single-precision floor of its smallest-amplitude case (2.4e-6 of an
// amplitude of 4e-3) as the step halves.
//
// The source of the 1/H**2 part: the interior row of DER2 is evaluated with
// the single-precision constants 0.15 and 1/90, whose weights
// 2(1.5) - 2(0.15f) - 243/90f sum to -1.30 * 2**-24 instead of 0, so that
// every second difference per step carries -7.7e-8 F, a spurious
// -7.7e-8 F/H**2 in u''. Evaluated once with the same formula in double
// (weights summing to 0), the deviations of this table at H = 0.05 and
// 0.025 fm fall to 0.9e-6 .. 1.0e-6 (Q1, Q1+Q3 natural), 2.0e-6 .. 1.6e-6
// ((L.S)**2 natural) and 1.4e-6 (unnatural (L.S)**2 and L**2), the level of
// the central force: the tables are right, and the residue is the rounding
// of the derivative routine's constants, which is part of the result.
struct QuadraticStepCase {
  const char* name;
  bool natural;
  bool one_over_h2;  // folds through the structures that carry 1/H**2
  float so2[2];      // (L.S)**2, T = 0, 1 (types 9, 10)
  float l2[2][2];    // L**2, [S][T] (types 11..14)
  float central;     // central S = 0, 1 and T = 0, 1 alike (types 1..4)
};

// The program's force of a case and the same force for the matrix elements.
void quadratic_forces(const QuadraticStepCase& q, YukawaForce& f, talmi::Force& tf) {
  f.mu = 1.4f;
  tf.mu = 1.4;
  for (int T = 0; T <= 1; ++T) {
    f.strength[9 + T] = q.so2[T];
    tf.spin_orbit_squared[T] = q.so2[T];
    for (int S = 0; S <= 1; ++S) {
      f.strength[11 + 2 * S + T] = q.l2[S][T];
      tf.l_squared[S][T] = q.l2[S][T];
      f.strength[1 + 2 * S + T] = q.central;
      tf.central[S][T] = q.central;
    }
  }
}

double quadratic_worst(const QuadraticStepCase& q, float H) {
  YukawaForce f;
  talmi::Force tf;
  quadratic_forces(q, f, tf);
  double worst = 0;
  for (const PairCase& c : q.natural ? natural_quadratic_cases() : unnatural_quadratic_cases()) {
    EXPECT_EQ((c.particle.l + c.hole.l + c.J) % 2 == 0, q.natural);
    for (bool like : {true, false}) {
      const Comparison r = compare(f, tf, c.particle, c.hole, like, c.J, false, 1.0, H);
      EXPECT_GT(r.count, 0);
      worst = std::max(worst, r.worst);
    }
  }
  return worst;
}

TEST(TwoBodyMatrixElements, QuadraticDeviationsGrowAsOneOverHSquaredAndHaveNoStepIndependentPart) {
  const QuadraticStepCase table[] = {
      {"central (control)", true, false, {0, 0}, {{0, 0}, {0, 0}}, -20.0f},
      {"Q1 natural", true, true, {0, 0}, {{3.0f, 5.0f}, {3.0f, 5.0f}}, 0},
      {"Q1+Q3 natural", true, true, {0, 0}, {{3.0f, -4.0f}, {6.0f, 5.0f}}, 0},
      {"(L.S)**2 natural", true, true, {2.0f, 3.0f}, {{0, 0}, {0, 0}}, 0},
      {"Q1 unnatural", false, false, {0, 0}, {{3.0f, 5.0f}, {3.0f, 5.0f}}, 0},
      {"L**2 S=0 unnatural", false, true, {0, 0}, {{3.0f, 5.0f}, {0, 0}}, 0},
      {"L**2 S=1 unnatural", false, true, {0, 0}, {{0, 0}, {3.0f, 5.0f}}, 0},
      {"(L.S)**2 unnatural", false, true, {2.0f, 3.0f}, {{0, 0}, {0, 0}}, 0},
  };
  const float steps[3] = {0.1f, 0.05f, 0.025f};
  std::printf("%-20s %9s %9s %9s   %9s %9s %9s   %9s\n", "force", "H=0.1", "H=0.05", "H=0.025", "dH2(0.1)", "dH2(0.05)",
              "dH2(.025)", "A");
  for (const QuadraticStepCase& q : table) {
    SCOPED_TRACE(q.name);
    double d[3], dh2[3], inv_h2[3];
    for (int k = 0; k < 3; ++k) {
      const double H = static_cast<double>(steps[k]);
      d[k] = quadratic_worst(q, steps[k]);
      dh2[k] = d[k] * H * H;
      inv_h2[k] = 1.0 / (H * H);
    }
    // d = A + C/H**2 through the two finer steps.
    const double C = (d[2] - d[1]) / (inv_h2[2] - inv_h2[1]);
    const double A = d[1] - C * inv_h2[1];
    std::printf("%-20s %9.2e %9.2e %9.2e   %9.2e %9.2e %9.2e   %9.2e\n", q.name, d[0], d[1], d[2], dh2[0], dh2[1],
                dh2[2], A);
    char text[96];
    std::snprintf(text, sizeof text, "%.2e %.2e %.2e A=%.2e", d[0], d[1], d[2], A);
    ::testing::Test::RecordProperty(q.name, text);
    if (q.central != 0) {
      // Truncation at H = 0.1 fm below 5e-6, fourth order: down by > 8 at 0.05 fm.
      EXPECT_LT(d[0], 5e-6);
      EXPECT_LT(d[1], d[0] / 8);
      EXPECT_LT(d[2], 1e-6);
    } else if (q.one_over_h2) {
      EXPECT_LT(d[0], 2e-5);
      EXPECT_LT(d[0], d[1]);
      EXPECT_LT(d[1], d[2]);
      const double hi = *std::max_element(dh2, dh2 + 3), lo = *std::min_element(dh2, dh2 + 3);
      EXPECT_LT(hi, 2.5 * lo);
      EXPECT_LT(std::max(dh2[1], dh2[2]), 1.5 * std::min(dh2[1], dh2[2]));
      EXPECT_LT(std::abs(A), 2e-5);
      EXPECT_GT(C, 0.0);
      // The growth in units of b**2/H**2 times the float rounding unit 2**-24.
      const double units = C / (kOscillatorLength * kOscillatorLength) / 0x1p-24;
      EXPECT_LT(units, 1.0);
      std::printf("%-20s C/b**2 = %.2f float rounding units\n", "", units);
    } else {
      // No growth with 1/H**2: the same floor at the two finer steps.
      for (int k = 0; k < 3; ++k) EXPECT_LT(d[k], 1e-5) << "H = " << steps[k];
      EXPECT_LT(d[2], 2 * d[1]);
    }
  }
}

// What the deviation is not. At H = 0.025 fm, where the 1/H**2 growth
// dominates, two families of 16 runs each: (a) every orbit function and wave
// value stored with a random change of up to one unit in its last place and
// the step H = 0.025 (1 + k/1000) fm, k = 1..16 (another rounding of the
// data and of every quantity that depends on the step); (b) every strength
// times 1 + 3e-6 k and the amplitudes divided by that factor (another
// rounding of the slots that combine the strengths with the tables). Per pair
// case (like nucleons), relative to its largest amplitude, the worst
// deviation of a single run, of the mean over the runs, and the worst spread
// (standard deviation over the runs):
//
//   force                 single   mean     spread (a)   spread (b)
//   Q1+Q3 natural         7.8e-5   6.1e-5   1.4e-5       4.9e-7
//   L**2 S=1 unnatural    2.1e-4   1.7e-4   3.5e-5       7.0e-7
//   (L.S)**2 unnatural    8.9e-5   7.1e-5   1.4e-5       5.1e-7
//
// The deviation is common to every run: it is neither the rounding of the
// stored functions (with the changes of the inputs made 16 times larger the
// spread (a) only doubles, whereas the rounding of their second differences
// would grow 16-fold), nor of the strength-weighted slots, nor erratic in the
// step; nor is it the end of the grid (moved from 10 to 14 fm it changes by
// less than 5%, measured by hand). It is a smooth, deterministic function of
// the step growing as 1/H**2, of size C/b**2 = 0.2..0.4 float rounding units
// in the fit of the step table above. A wrong coefficient of the tables gives
// either a deviation independent of the step (bounded above by 2e-5) or, in a
// combination whose 1/H**2 parts cancel, one of order b**2/H**2 (thousands).
double perturbed_worst(const QuadraticStepCase& q, bool data_family, double& mean_worst, double& spread_worst) {
  constexpr int kRuns = 16;
  constexpr float kStep = 0.025f;
  YukawaForce f;
  talmi::Force tf;
  quadratic_forces(q, f, tf);
  double single = 0;
  mean_worst = spread_worst = 0;
  for (const PairCase& c : q.natural ? natural_quadratic_cases() : unnatural_quadratic_cases()) {
    std::vector<std::vector<double>> runs;
    std::vector<double> refs;
    for (int k = 1; k <= kRuns; ++k) {
      YukawaForce fk = f;
      const float scale = data_family ? 1.0f : 1.0f + 3e-6f * static_cast<float>(k);
      for (float& v : fk.strength) v *= scale;
      const float step = data_family ? kStep * (1.0f + 1e-3f * static_cast<float>(k)) : kStep;
      const auto amps = oscillator_amplitudes(fk, kOscillatorLength, c.particle, c.hole, true, c.J, 4, 0, 1, 1.0f,
                                              0.0f, step, data_family ? static_cast<unsigned>(k) : 0u);
      if (refs.empty()) refs = talmi_references(tf, c.particle, c.hole, true, c.J, amps, 1.0);
      std::vector<double> re;
      for (const auto& a : amps) re.push_back(a.value.real() / static_cast<double>(scale));
      runs.push_back(re);
    }
    double largest = 1e-3;
    for (const double r : refs) largest = std::max(largest, std::abs(r));
    for (std::size_t i = 0; i < refs.size(); ++i) {
      double sum = 0, sum2 = 0;
      for (const auto& run : runs) {
        const double d = run[i] - refs[i];
        single = std::max(single, std::abs(d) / largest);
        sum += d;
        sum2 += d * d;
      }
      const double mean = sum / kRuns, var = std::max(0.0, sum2 / kRuns - mean * mean);
      mean_worst = std::max(mean_worst, std::abs(mean) / largest);
      spread_worst = std::max(spread_worst, std::sqrt(var) / largest);
    }
  }
  return single;
}

TEST(TwoBodyMatrixElements, QuadraticDeviationsAreCommonToEveryRoundingOfDataAndSlotsAndSmoothInTheStep) {
  const QuadraticStepCase table[] = {
      {"Q1+Q3 natural", true, true, {0, 0}, {{3.0f, -4.0f}, {6.0f, 5.0f}}, 0},
      {"L**2 S=1 unnatural", false, true, {0, 0}, {{0, 0}, {3.0f, 5.0f}}, 0},
      {"(L.S)**2 unnatural", false, true, {2.0f, 3.0f}, {{0, 0}, {0, 0}}, 0},
  };
  std::printf("%-20s %9s %9s %11s %11s\n", "force", "single", "mean", "spread (a)", "spread (b)");
  for (const QuadraticStepCase& q : table) {
    SCOPED_TRACE(q.name);
    double mean_a, spread_a, mean_b, spread_b;
    const double single = perturbed_worst(q, true, mean_a, spread_a);
    const double single_b = perturbed_worst(q, false, mean_b, spread_b);
    std::printf("%-20s %9.2e %9.2e %11.2e %11.2e\n", q.name, single, mean_a, spread_a, spread_b);
    EXPECT_LT(single, 3e-4);
    EXPECT_GT(mean_a, 0.5 * single);
    EXPECT_LT(spread_a, 0.3 * single);
    EXPECT_LT(single_b, 3e-4);
    EXPECT_LT(spread_b, 0.05 * single_b);
    char text[128];
    std::snprintf(text, sizeof text, "single %.2e mean %.2e spread (a) %.2e spread (b) %.2e", single, mean_a,
                  spread_a, spread_b);
    ::testing::Test::RecordProperty(q.name, text);
  }
}

}  // namespace
}  // namespace korv::test
