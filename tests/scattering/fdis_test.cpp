// Distorted waves of one channel driven directly, as the deck reader calls
// FDIS after reading sections 4 and 5.
#include "scattering/fdis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "scattering/elastic_support.hpp"
#include "scattering/fcou.hpp"

namespace korv {
namespace {

using test::ElasticJob;
using test::OpticalModel;

// Runs FDIS for channel c and returns what it printed. The capture is ended before returning, so
// that the listing does not go on writing to a local string.
std::string run_fdis(ElasticJob& ej, int c, const std::string& deck_text = "") {
  std::string out;
  cards::listing().capture(&out);
  cards::deck().use_text(deck_text);
  FDIS(ej(), c);
  cards::listing().capture(nullptr);
  return out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Number after `label` on the first line holding it.
double number_after(const std::string& listing, const std::string& label) {
  const auto p = listing.find(label);
  // NaN fails every comparison, so a missing label makes the calling test fail instead of passing
  // on a default.
  if (p == std::string::npos) return NAN;
  return std::stod(listing.substr(p + label.size()));
}

// W, WD and WSO keep their zero defaults, so nothing is absorbed and every partial wave must have
// |S| = 1.
OpticalModel neutron_40ca_real() {
  OpticalModel m;
  m.MT = 40, m.Mp = 1.008665f, m.Z = 0, m.E = 30;
  m.V = 44.0f, m.rV = 1.17f, m.aV = 0.70f;
  m.VSO = 6.0f, m.rSO = 1.01f, m.aSO = 0.60f;
  return m;
}

// Adds volume, surface and spin-orbit absorption to the real potential, which gives a nonzero
// reaction cross section.
OpticalModel neutron_40ca() {
  OpticalModel m = neutron_40ca_real();
  m.W = 2.0f, m.rW = 1.17f, m.aW = 0.70f;
  m.WD = 6.0f, m.rWD = 1.26f, m.aWD = 0.58f;
  m.WSO = -0.5f, m.rWSO = 1.01f, m.aWSO = 0.60f;
  return m;
}

OpticalModel proton_40ca() {
  OpticalModel m;
  m.MT = 40, m.Mp = 1.007276f, m.Z = 20, m.E = 30, m.rc = 1.25f;
  m.V = 47.5f, m.rV = 1.18f, m.aV = 0.67f;
  m.W = 2.0f, m.rW = 1.18f, m.aW = 0.67f;
  m.WD = 6.5f, m.rWD = 1.28f, m.aWD = 0.54f;
  m.VSO = 5.8f, m.rSO = 1.00f, m.aSO = 0.59f;
  m.WSO = -0.1f, m.rWSO = 1.00f, m.aWSO = 0.59f;
  return m;
}

OpticalModel proton_208pb() {
  OpticalModel m;
  m.MT = 208, m.Mp = 1.007276f, m.Z = 82, m.E = 30, m.rc = 1.25f;
  m.V = 52.0f, m.rV = 1.17f, m.aV = 0.75f;
  m.W = 3.0f, m.rW = 1.17f, m.aW = 0.75f;
  m.WD = 6.0f, m.rWD = 1.32f, m.aWD = 0.60f;
  m.VSO = 6.0f, m.rSO = 1.01f, m.aSO = 0.75f;
  return m;
}

// Largest |S_n - S_ref| / |S_ref| over all partial waves of channel 1.
double largest_deviation_from_reference(ElasticJob& ej, const OpticalModel& m) {
  Job& job = ej();
  const int JMAX = job.deck.JMAX;
  // These are the values FDIS left behind, so it must have run for channel 1 first. The kinematics
  // are therefore taken over here and checked by separate tests.
  const double k = job.chan.AK[1], eta = job.chan.ETA[1], mu = job.chan.AMU[1];
  const double Rm = job.deck.INM * static_cast<double>(job.deck.H);
  test::CoulombValues cf;
  if (eta == 0.0) {
    cf = test::riccati_bessel(JMAX + 1, k * Rm);
  } else {
    // Orders 0 to JMAX + 1; the highest l used below is JMAX. The exponents in iexp are not
    // applied, so this comparison is meant for matching radii where they are all zero.
    const int n = JMAX + 2;
    cf.F.resize(n), cf.FP.resize(n), cf.G.resize(n), cf.GP.resize(n);
    std::vector<int> iexp(n);
    FCOU(n - 1, eta, k * Rm, cf.F, cf.FP, cf.G, cf.GP, iexp, cf.sig0);
  }
  double worst = 0.0;
  for (int n = 1; n <= 2 * JMAX; ++n) {
    // Waves come in pairs of equal j: n = 1 is l = 0, 2j = 1; n = 2 is l = 1, 2j = 1; n = 3 is l =
    // 1, 2j = 3; n = 4 is l = 2, 2j = 3. ElasticJob::T uses the same numbering.
    const int l = n / 2;
    const int twoj = n % 2 == 1 ? 2 * l + 1 : 2 * l - 1;
    const auto S = 1.0 + std::complex<double>(0, 2) * ej.T(1, n);
    // Over 15 fm, 8000 steps are about 0.002 fm each, far finer than the 0.05 fm grid given to
    // FDIS, so the difference measures the error of FDIS.
    const auto Sref = test::reference_S(m, mu, k, l, twoj, Rm, cf, 8000);
    worst = std::max(worst, std::abs(S - Sref) / std::abs(Sref));
  }
  return worst;
}

// A real potential conserves flux, so S is a pure phase and the reaction cross section vanishes.
// The proton case checks the same with the Coulomb field present.
TEST(Fdis, RealPotentialKeepsEverySMatrixElementOnTheUnitCircle) {
  OpticalModel proton = proton_40ca();
  proton.W = proton.WD = proton.WSO = 0;
  for (const OpticalModel& m : {neutron_40ca_real(), proton}) {
    ElasticJob ej(150, 0.1f, 25, 3, 10, 30);
    ej.set_channel(1, m);
    ej().opt.set_lo(35, true);
    const std::string out = run_fdis(ej, 1);
    for (int n = 1; n <= 50; ++n) {
      const auto S = 1.0 + std::complex<double>(0, 2) * ej.T(1, n);
      EXPECT_NEAR(std::abs(S), 1.0, 1e-10) << "Z=" << m.Z << " partial wave " << n;
    }
    EXPECT_NEAR(number_after(out, "TOTAL REACTION CROSS SECTION"), 0.0, 1e-6);
    EXPECT_TRUE(ej().opt.lo(5)) << "the final channel must follow";
  }
}

TEST(Fdis, SMatrixAgreesWithFineStepRungeKutta) {
  struct Case {
    const char* name;
    OpticalModel model;
    int INM;
    float H;
    int JMAX;
  };
  // The matching radii are 15, 15 and 20 fm. For lead the widest term has R = 1.32 * 208^(1/3) =
  // 7.8 fm and a = 0.60 fm, so at 20 fm it has fallen by about exp(-20) and matching to pure
  // Coulomb functions is justified.
  const Case cases[] = {
      {"n + 40Ca", neutron_40ca(), 300, 0.05f, 20},
      {"p + 40Ca", proton_40ca(), 300, 0.05f, 20},
      {"p + 208Pb", proton_208pb(), 400, 0.05f, 25},
  };
  for (const Case& cs : cases) {
    ElasticJob ej(cs.INM, cs.H, cs.JMAX);
    ej.set_channel(1, cs.model);
    run_fdis(ej, 1);
    const double worst = largest_deviation_from_reference(ej, cs.model);
    EXPECT_LT(worst, 1e-5) << cs.name;
    std::printf("%s: largest |S - S_ref|/|S_ref| = %.2e\n", cs.name, worst);
  }
}

TEST(Fdis, HalvingTheStepReducesTheErrorAsTheFourthPower) {
  // Same matching radius (15 fm), steps 0.2, 0.1, 0.05 fm.
  std::vector<std::complex<double>> S[3];
  // INM doubles as H halves, so INM * H stays at 15 fm and only the step error changes between
  // runs.
  const int INM[3] = {75, 150, 300};
  const float H[3] = {0.2f, 0.1f, 0.05f};
  for (int s = 0; s < 3; ++s) {
    ElasticJob ej(INM[s], H[s], 12);
    ej.set_channel(1, neutron_40ca());
    run_fdis(ej, 1);
    for (int n = 1; n <= 24; ++n) S[s].push_back(1.0 + std::complex<double>(0, 2) * ej.T(1, n));
  }
  double d1 = 0, d2 = 0;
  for (int n = 0; n < 24; ++n) {
    d1 = std::max(d1, std::abs(S[0][n] - S[1][n]));
    d2 = std::max(d2, std::abs(S[1][n] - S[2][n]));
  }
  // For an error c h^4 the successive differences are 15 c (0.1)^4 and 15 c (0.05)^4, a ratio of
  // 16. The limits exclude third order (8) and fifth order (32).
  EXPECT_GT(d1 / d2, 10.0) << d1 << " " << d2;
  EXPECT_LT(d1 / d2, 24.0) << d1 << " " << d2;
}

TEST(Fdis, NeutronOpticalTheoremHolds) {
  // sigma_tot = 4 pi/k Im f(0) against the integrated elastic cross section
  // plus the printed reaction cross section.
  ElasticJob ej(150, 0.1f, 25, 181, 0, 180);
  ej.set_channel(1, neutron_40ca());
  ej().opt.set_lo(35, true);
  const std::string out = run_fdis(ej, 1);
  Job& job = ej();
  const double k = job.chan.AK[1];
  double imf0 = 0;
  // Forward scattering weights l by l + 1 for j = l + 1/2 and by l for j = l - 1/2. Wave 2j - 1
  // has l = j - 1 and wave 2j has l = j, so both weights equal the loop index j.
  for (int j = 1; j <= 25; ++j) imf0 += j * (ej.T(1, 2 * j - 1) + ej.T(1, 2 * j)).imag() / k;
  // The factor 10 turns fm^2 into mb, the unit of the printed cross section.
  const double total = 4.0 * M_PI / k * imf0 * 10.0;  // mb
  // The angle table follows the per-J table in the scratch of the channel.
  const int ELR = 2 * (job.reg.SF / 2 + 1 + 6 * 25) - 1;
  const auto elr = job.work.real(ELR, 5 * 181);
  double elastic = 0;  // Simpson over theta of 2 pi sigma(theta) sin(theta)
  const double h = M_PI / 180.0;
  for (int i = 1; i <= 181; ++i) {
    // 181 angles make 180 one-degree intervals, an even number as Simpson's rule requires. The
    // cross section is read from the second column of 181 values.
    const double w = (i == 1 || i == 181) ? 1 : (i % 2 == 0 ? 4 : 2);
    elastic += w * elr(181 + i) * std::sin((i - 1) * h);
  }
  elastic *= 2.0 * M_PI * h / 3.0;
  const double reaction = number_after(out, "TOTAL REACTION CROSS SECTION");
  // The absorption must be sizeable, or the balance below would hardly test the reaction term.
  EXPECT_GT(reaction, 100.0);
  EXPECT_NEAR(total, elastic + reaction, 1e-4 * total) << elastic << " " << reaction;
}

TEST(Fdis, ReactionCrossSectionIsTheSumOfTheAbsorptionColumn) {
  for (const OpticalModel& m : {neutron_40ca(), proton_40ca()}) {
    ElasticJob ej(150, 0.1f, 25, 3, 10, 30);
    ej.set_channel(1, m);
    ej().opt.set_lo(33, true);
    ej().opt.set_lo(35, true);
    const std::string out = run_fdis(ej, 1);
    double sum = 0;
    int rows = 0;
    bool in_table = false;
    for (const std::string& l : lines_of(out)) {
      // Only rows after this heading count, since other lines of the listing could also begin with
      // numbers.
      if (l.find(" J+1/2  L=J-1/2 REAL") == 0) {
        in_table = true;
        continue;
      }
      if (!in_table) continue;
      std::istringstream row(l);
      int F;
      double v[6];
      // The first line that does not hold an integer and six numbers ends the table; the row count
      // below shows that it did not end early.
      if (!(row >> F >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])) break;
      EXPECT_EQ(F, rows + 1);
      // Each row holds two waves of the same J, three columns apiece, and the third of each triple
      // is its absorption.
      sum += v[2] + v[5];
      ++rows;
    }
    EXPECT_EQ(rows, 25);
    EXPECT_NEAR(number_after(out, "TOTAL REACTION CROSS SECTION"), sum, 1e-5 * sum);
  }
}

TEST(Fdis, ClassicalKinematicsLines) {
  ElasticJob ej(100, 0.1f, 5);
  OpticalModel m = neutron_40ca_real();
  // With a projectile mass of exactly 1 the expected figures follow by hand: ECM = 1200/41 =
  // 29.2683, printed as 0.292683E+02.
  m.Mp = 1.0f;
  ej.set_channel(1, m);
  const auto lines = lines_of(run_fdis(ej, 1));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], " MASS OF THE TARGET                0.400000E+02");
  EXPECT_EQ(lines[1], " MASS OF THE INCIDENT PARTICLE     0.100000E+01");
  EXPECT_EQ(lines[2], " CHARGE PRODUCT" + std::string(12 + 8, ' ') + "0.000000E+00");
  EXPECT_EQ(lines[3], " INCIDENT ENERGY" + std::string(11 + 8, ' ') + "0.300000E+02");
  // ECM = 30*40/41; k^2 = 2 u/(hbar c)^2 * (40/41) * ECM; G = 1.
  const double ecm = 30.0 * 40.0 / 41.0;
  const double k = std::sqrt(0.04783260077238083 * 40.0 / 41.0 * ecm);
  EXPECT_NEAR(ej().chan.ECM[1], ecm, 1e-12);
  EXPECT_NEAR(ej().chan.AK[1], k, 1e-12);
  bool found = false;
  for (const auto& l : lines) {
    if (l.rfind(" ECM =", 0) == 0) {
      found = true;
      EXPECT_EQ(l.substr(l.size() - 12), "0.100000E+01");
      EXPECT_NE(l.find("0.292683E+02"), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(found);
}

TEST(Fdis, RelativisticKinematicsMatchTheInvariantMass) {
  ElasticJob ej(100, 0.1f, 5);
  OpticalModel m = neutron_40ca_real();
  m.E = 200;
  ej.set_channel(1, m);
  // With LO(9) set the expected wave number, energy and reduced mass are the relativistic ones;
  // everything below is derived from the invariant s and not from the classical formulas.
  ej().opt.set_lo(9, true);
  run_fdis(ej, 1);
  // sqrt(s) from the laboratory energy; p_cm = m_T p_lab / sqrt(s).
  const double u = 931.189, m1 = m.Mp * u, m2 = m.MT * u, T = 200.0;
  const double s = (m1 + m2) * (m1 + m2) + 2.0 * m2 * T;
  const double plab = std::sqrt(T * (T + 2.0 * m1));
  // Solving 2u/(hbar c)^2 = 0.0478326 for hbar c, about 197.3 MeV fm, keeps the reference in the
  // same units as FDIS; a tabulated value could differ by more than the 1e-6 allowed.
  const double hbarc = std::sqrt(2.0 * u / 0.04783260077238083);  // the program's unit system
  const double kref = m2 * plab / std::sqrt(s) / hbarc;
  EXPECT_NEAR(ej().chan.ECM[1], std::sqrt(s) - m1 - m2, 1e-4);
  EXPECT_NEAR(ej().chan.AK[1] / kref, 1.0, 1e-6);
  // Reduced energy E1 E2/(E1 + E2) in mass units.
  const double E1 = (s + m1 * m1 - m2 * m2) / (2 * std::sqrt(s)), E2 = std::sqrt(s) - E1;
  EXPECT_NEAR(ej().chan.AMU[1], E1 * E2 / (E1 + E2) / u, 1e-6);
}

TEST(Fdis, ExcitationAboveTheIncidentEnergyIsRefused) {
  ElasticJob ej(100, 0.1f, 5);
  ej.set_channel(1, neutron_40ca_real());
  // The second channel takes its energy from ECM(1), so the first must be processed before it.
  run_fdis(ej, 1);
  // Cleared because the first channel leaves it set; otherwise the check of LO(5) below would pass
  // whatever the refusal did.
  ej().opt.set_lo(5, false);
  OpticalModel m = neutron_40ca_real();
  m.E = 31.0f;  // excitation energy above ECM(1) = 29.3 MeV
  ej.set_channel(2, m);
  const std::string out = run_fdis(ej, 2);
  EXPECT_NE(out.find("\n\n\n ENERGY NEGATIVE\n"), std::string::npos) << out;
  EXPECT_TRUE(ej().opt.lo(5));
  EXPECT_EQ(out.find(" ECM ="), std::string::npos) << "the channel is not computed";
}

TEST(Fdis, NonLocalityReducesTheWavesOnlyInsideTheNucleus) {
  // Both jobs get the same beta and differ only in LO(11), so any difference in the waves comes
  // from the correction.
  ElasticJob plain(150, 0.1f, 6), corrected(150, 0.1f, 6);
  OpticalModel m = neutron_40ca();
  m.beta = 0.85f;
  plain.set_channel(1, m);
  corrected.set_channel(1, m);
  corrected().opt.set_lo(11, true);
  run_fdis(plain, 1);
  const std::string out = run_fdis(corrected, 1);
  EXPECT_NE(out.find("NON-LOCALITY PARAMETER      0.850000E+00"), std::string::npos);
  for (int n = 1; n <= 12; ++n) {
    // Point 20 is at 2 fm, well inside R = 1.17 * 40^(1/3) = 4.0 fm, where a cut of at least 5% is
    // required. Point 150 is at 15 fm, where the correction must have vanished.
    EXPECT_LT(std::abs(corrected.wave(1, n, 20)), 0.95 * std::abs(plain.wave(1, n, 20)) + 1e-30);
    EXPECT_NEAR(std::abs(corrected.wave(1, n, 150) - plain.wave(1, n, 150)), 0.0,
                1e-6 * std::abs(plain.wave(1, n, 150)));
  }
}

TEST(Fdis, StoredWaveIsNormalisedToTheAsymptoticForm) {
  // Beyond the potential u = exp(i phi_L) (F + T (G + i F)) with
  // phi_L = sigma_L + L pi/2 in the initial and sigma_L - L pi/2 in the final
  // channel.
  for (const OpticalModel& m : {neutron_40ca(), proton_40ca()}) {
    ElasticJob ej(200, 0.1f, 8);
    ej.set_channel(1, m);
    OpticalModel final_state = m;
    final_state.E = 3.7f;
    ej.set_channel(2, final_state);
    // The order matters: E of channel 2 is an excitation energy, subtracted from the energy found
    // for channel 1.
    run_fdis(ej, 1);
    run_fdis(ej, 2);
    for (int c = 1; c <= 2; ++c) {
      const double k = ej().chan.AK[c], eta = ej().chan.ETA[c];
      // Point 180 is at 18 fm, outside the potential but short of the last point at 20 fm, so the
      // stored wave is tested away from the end of the grid.
      const int i = 180;
      test::CoulombValues cf;
      cf.F.resize(10), cf.FP.resize(10), cf.G.resize(10), cf.GP.resize(10);
      std::vector<int> iexp(10);
      FCOU(9, eta, k * i * 0.1, cf.F, cf.FP, cf.G, cf.GP, iexp, cf.sig0);
      EXPECT_DOUBLE_EQ(cf.sig0, ej().chan.SIG0[c]);
      for (int n = 1; n <= 16; ++n) {
        const int L = n / 2;
        double sigma = cf.sig0;
        // Builds sigma_L from sigma_0 by adding atan(eta/m) for m = 1 to L.
        for (int mm = 1; mm <= L; ++mm) sigma += std::atan2(eta, mm);
        const double phi = sigma + (c == 1 ? 1 : -1) * L * M_PI / 2;
        const auto T = ej.T(c, n);
        const auto expected = std::polar(1.0, phi) * (cf.F[L] + T * (cf.G[L] + std::complex<double>(0, 1) * cf.F[L]));
        // The tolerance is relative for waves larger than 1 and absolute for smaller ones, where a
        // relative test would fail near a node.
        EXPECT_LT(std::abs(ej.wave(c, n, i) - expected), 3e-5 * std::max(1.0, std::abs(expected)))
            << "Z=" << m.Z << " channel " << c << " wave " << n;
      }
    }
  }
}

TEST(Fdis, CoulombPhasesOfTheCorrectionsAreThePhasesOfTheStoredWaves) {
  // With LO(10) the final channel leaves in CPH, row L+1, the phase phi_L of
  // the stored waves of each channel: u = exp(i phi_L) (F + T (G + i F)) at
  // the last grid point, with F, G as stored in COUF.
  const int INM = 200, JMAX = 8;
  ElasticJob ej(INM, 0.1f, JMAX);
  Job& job = ej();
  job.opt.set_lo(10, true);
  // The default SF lies below IDC1, so scratch would overwrite the phases this test reads. NHIGH
  // is derived from SF and has to move with it.
  job.reg.SF = 2 * (job.reg.IDC1 + 3 * (JMAX + 4)) + 1;  // above the Coulomb tables
  job.reg.NHIGH = job.reg.SF + JMAX + 4;
  OpticalModel m = proton_40ca();
  ej.set_channel(1, m);
  m.E = 3.7f;
  ej.set_channel(2, m);
  run_fdis(ej, 1);
  EXPECT_EQ(job.work.dbl(job.reg.IDC1, 1)(1), 0.0) << "nothing while the initial channel is processed";
  run_fdis(ej, 2);
  const int NJC = JMAX + 4;
  const DoubleView CPH = job.work.dbl(job.reg.IDC1, 3 * NJC);
  const DoubleView COUF = job.work.dbl(job.reg.IDC, 12 * NJC);
  for (int c = 1; c <= 2; ++c) {
    EXPECT_DOUBLE_EQ(CPH((c - 1) * NJC + 1), job.chan.SIG0[c]);
    for (int n = 1; n <= 2 * JMAX; ++n) {
      const int L = n / 2;
      // Four columns per channel, each of NJC rows with L in row L + 1; column 1 is used as F and
      // column 3 as G. For c = 2, k = 3 the offset is 6 NJC.
      auto col = [&](int k) { return COUF((4 * c - 4 + k - 1) * NJC + L + 1); };
      const std::complex<double> T = ej.T(c, n);
      const std::complex<double> ratio = ej.wave(c, n, INM) / (col(1) + T * (col(3) + std::complex<double>(0, 1) * col(1)));
      EXPECT_NEAR(std::abs(ratio), 1.0, 1e-5) << "channel " << c << " wave " << n;
      // arg gives a phase only up to multiples of 2 pi, while CPH holds an accumulated sum, so the
      // difference is folded into -pi to pi before it is compared.
      const double d = std::remainder(std::arg(ratio) - CPH((c - 1) * NJC + L + 1), 2 * M_PI);
      EXPECT_NEAR(d, 0.0, 1e-5) << "channel " << c << " wave " << n;
    }
  }
}

TEST(Fdis, ExponentsInTheCoulombFunctionsLowerJlim) {
  // A matching radius of 2 fm with 30 partial waves: F_L underflows the
  // ordinary range at high L and FCOU returns exponents.
  ElasticJob ej(20, 0.1f, 30);
  OpticalModel m = proton_40ca();
  // With the nuclear terms gone only the Coulomb force remains, so |S| = 1 can be required of
  // every wave at the end.
  m.V = 0, m.W = 0, m.WD = 0, m.VSO = 0, m.WSO = 0;
  ej.set_channel(1, m);
  const std::string out = run_fdis(ej, 1);
  const double rho = ej().chan.AK[1] * 2.0;
  // Orders 0 to 33, matching the 34 integrals (JMAX + 4) named in the listing line.
  std::vector<double> F(34), FP(34), G(34), GP(34);
  std::vector<int> iexp(34);
  double sig0;
  FCOU(33, ej().chan.ETA[1], rho, F, FP, G, GP, iexp, sig0);
  // Finds the lowest L with a nonzero exponent. If that were L = 28, JLIM would have to be 29 and
  // three lines would be expected, for L = 28, 29 and 30.
  int first = 0;
  while (first <= 30 && iexp[first] == 0) ++first;
  ASSERT_LE(first, 30) << "the case must produce an exponent";
  EXPECT_EQ(ej().chan.JLIM, first + 1);
  int lines = 0;
  for (std::size_t p = out.find(" NUMBER OF COULOMB INTEGRALS REDUCED FROM    34 TO"); p != std::string::npos;
       p = out.find(" NUMBER OF COULOMB INTEGRALS REDUCED FROM    34 TO", p + 1))
    ++lines;
  EXPECT_EQ(lines, 30 - first + 1) << "one line for every L prepared from the first exponent on";
  for (int n = 1; n <= 60; ++n) {
    const auto S = 1.0 + std::complex<double>(0, 2) * ej.T(1, n);
    EXPECT_NEAR(std::abs(S), 1.0, 1e-9) << n;
  }
}

}  // namespace
}  // namespace korv

namespace korv {
namespace {

TEST(Fdis, InitialChannelWithoutEnergyIsRefused) {
  test::ElasticJob ej(100, 0.1f, 5);
  test::OpticalModel m;
  m.MT = 40, m.Mp = 1, m.Z = 0, m.E = 0;
  ej.set_channel(1, m);
  std::string out;
  cards::listing().capture(&out);
  FDIS(ej(), 1);
  cards::listing().capture(nullptr);
  EXPECT_NE(out.find("\n ENERGY NEGATIVE\n"), std::string::npos) << out;
  // A refused first channel asks for its own section again and must not set LO(5), unlike a
  // refused second channel, which sets it.
  EXPECT_TRUE(ej().opt.lo(4)) << "section 4 must be read again";
  EXPECT_FALSE(ej().opt.lo(5));
}

TEST(Fdis, ElasticScratchLeavesTheWordBelowAnEvenScratchStartAlone) {
  // With Coulomb corrections the scratch start SF is NFREE when an excited
  // state kept from an earlier calculation ends above the Coulomb tables, and
  // NFREE may be even. The double scratch must begin at or after SF.
  std::string listings[2];
  for (int even = 0; even <= 1; ++even) {
    test::ElasticJob ej(100, 0.1f, 5, 3, 10, 30);
    test::OpticalModel m;
    m.MT = 40, m.Mp = 1, m.Z = 0, m.E = 30, m.V = 45, m.rV = 1.2f, m.aV = 0.65f, m.W = 5, m.rW = 1.2f;
    ej.set_channel(1, m);
    ej().opt.set_lo(35, true);
    Regions& reg = ej().reg;
    ASSERT_EQ(reg.SF % 2, 1);
    // The two passes differ by one word and so cover both parities: SF is 5627 for this layout,
    // which gives 6628 and 6629.
    reg.NFREE = reg.SF + 1001 + even;  // odd, then even
    reg.SF = reg.NFREE;
    reg.NHIGH = reg.SF + 5 + 4;
    // Guard word just below the scratch. For SF = 6628, rounding down to double 3314 would touch
    // single word 6627 and destroy the marker; the first double that fits is 3315, at word 6629.
    const RealView below = ej().work.real(reg.SF - 1, 1);
    below.set(1, 12345.0f);
    std::string out;
    cards::listing().capture(&out);
    FDIS(ej(), 1);
    cards::listing().capture(nullptr);
    EXPECT_EQ(below(1), 12345.0f) << "SF = " << reg.SF;
    listings[even] = out;
  }
  // Where the scratch begins must not influence any printed result.
  EXPECT_EQ(listings[0], listings[1]);
}

TEST(FdisDeathTest, MasslessTargetStopsWithAMessage) {
  test::ElasticJob ej(100, 0.1f, 5);
  test::OpticalModel m;
  m.MT = 0, m.Mp = 1, m.Z = 0, m.E = 30;
  ej.set_channel(1, m);
  // The statement runs in a child process and its message is matched on stderr, so the listing is
  // sent there before FDIS is called.
  EXPECT_EXIT(
      {
        cards::listing().capture(nullptr);
        cards::listing().use_file(stderr);
        FDIS(ej(), 1);
      },
      testing::ExitedWithCode(1), "MASSES OF THE TARGET AND OF THE PROJECTILE MUST BE POSITIVE\n\\+ +IN FDIS");
}

}  // namespace
}  // namespace korv
