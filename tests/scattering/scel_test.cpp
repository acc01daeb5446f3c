// Elastic observables from given partial-wave amplitudes, and the rotation
// matrix elements they are built with.
#include "scattering/scel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "scattering/elastic_support.hpp"
#include "scattering/emro.hpp"

namespace korv {
namespace {

using cd = std::complex<double>;

// Wigner's explicit sum for d^j_{m'm}(theta); arguments doubled.
double wigner_d(int j2, int mp2, int m2, double theta) {
  // Factorials through the gamma function, n! = tgamma(n + 1), so that the terms of the sum are
  // formed in double without an integer overflow.
  auto fact = [](int n) { return std::tgamma(n + 1.0); };
  // The halves are whole numbers because j2, mp2 and m2 have the same parity. The caller must also
  // keep |mp2| and |m2| within j2, or a factorial here would get a negative argument.
  const int jpmp = (j2 + mp2) / 2, jmmp = (j2 - mp2) / 2, jpm = (j2 + m2) / 2, jmm = (j2 - m2) / 2;
  const int mpm = (mp2 - m2) / 2;
  const double pre = std::sqrt(fact(jpmp) * fact(jmmp) * fact(jpm) * fact(jmm));
  const double c = std::cos(theta / 2), s = std::sin(theta / 2);
  double sum = 0;
  // The bounds on k keep the four factorial arguments from going negative, and with them both
  // exponents below. For j2 = 1, mp2 = 1, m2 = -1 only k = 0 is left: pre = 1, the term is
  // sin(theta/2) and its sign is minus, so d = -sin(theta/2).
  for (int k = std::max(0, -mpm); k <= std::min(jpm, jmmp); ++k) {
    const double term = pre / (fact(jpm - k) * fact(k) * fact(mpm + k) * fact(jmmp - k)) *
                        std::pow(c, j2 - mpm - 2 * k) * std::pow(s, mpm + 2 * k);
    sum += ((mpm + k) % 2 == 0 ? 1 : -1) * term;
  }
  return sum;
}

TEST(Emro, AgreesWithWignersSumForIntegerAndHalfIntegerRuns) {
  constexpr int ND = 16;
  // Two single words hold one double. For ND = 16 this is 88 doubles: 72 for the square roots,
  // then d in places 73 to 88.
  LocalWords words(2 * (ND + 2 * ND + 40));
  const DoubleView sq = words.dbl().sub(1, 2 * ND + 40);
  const DoubleView d = words.dbl().sub(2 * ND + 41, ND);
  for (int k = 1; k <= sq.size(); ++k) sq.set(k, std::sqrt(static_cast<double>(k)));
  struct Case {
    int J0x2, M1x2, M2x2;
  };
  // The last two cases start below the smallest J allowed by the projections: {0, 2, 0} starts at
  // J = 0 with M1 = 1, and {1, 3, -3} at J = 1/2 with M1 = 3/2. Their first element must be 0.
  const Case cases[] = {{0, 0, 0}, {2, 2, 0}, {2, 0, -2}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1},
                        {3, 3, -1}, {4, 4, -2}, {4, -2, 4}, {6, 2, 2}, {0, 2, 0}, {1, 3, -3}};
  for (const Case& cs : cases) {
    for (double theta : {0.0, 0.3, 1.1, 2.0, 3.1}) {
      // EMRO can lower nd, so each call gets a fresh copy, and the assertion after it checks that
      // the table was long enough for the full range.
      int nd = ND;
      EMRO(0.5f * cs.J0x2, 0.5f * cs.M1x2, 0.5f * cs.M2x2, std::cos(theta / 2), std::sin(theta / 2), sq,
           sq.size(), d, nd);
      ASSERT_EQ(nd, ND);
      for (int i = 1; i <= ND; ++i) {
        // J rises by one from element to element, hence by 2 in doubled units: for J0x2 = 3,
        // element 2 has j2 = 5, that is J = 5/2.
        const int j2 = cs.J0x2 + 2 * (i - 1);
        // The test on j2 comes first because the explicit sum is not defined for a projection
        // larger than J.
        const double expected =
            (j2 < std::abs(cs.M1x2) || j2 < std::abs(cs.M2x2)) ? 0.0 : wigner_d(j2, cs.M1x2, cs.M2x2, theta);
        EXPECT_NEAR(d(i), expected, 1e-11) << "J*2=" << j2 << " M1*2=" << cs.M1x2 << " M2*2=" << cs.M2x2
                                           << " theta=" << theta;
      }
    }
  }
}

TEST(Emro, ShortSquareRootTableReducesTheRangeWithAMessage) {
  LocalWords words(2 * 40);
  const DoubleView sq = words.dbl().sub(1, 10);
  const DoubleView d = words.dbl().sub(11, 20);
  for (int k = 1; k <= 10; ++k) sq.set(k, std::sqrt(static_cast<double>(k)));
  // The value 99 cannot be a rotation matrix element. It shows below that the elements past the
  // reduced range are set to 0 and not just left alone.
  for (int i = 1; i <= 20; ++i) d.set(i, 99.0);
  std::string out;
  cards::listing().capture(&out);
  int nd = 20;
  EMRO(0.5f, 0.5f, 0.5f, std::cos(0.2), std::sin(0.2), sq, 10, d, nd);
  cards::listing().capture(nullptr);
  EXPECT_EQ(out, " SQUARE ROOT TOO LARGE FOR EMRO\n");
  // J = 17/2 needs sqrt(9) at most; the limit rule keeps nine values.
  EXPECT_EQ(nd, 9);
  // EMRO takes the cosine and sine of the half angle, here 0.2, so the reference is evaluated at
  // theta = 0.4. Element i has J = i - 1/2, or 2i - 1 when doubled.
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(d(i), wigner_d(2 * i - 1, 1, 1, 0.4), 1e-12);
  for (int i = 10; i <= 20; ++i) EXPECT_EQ(d(i), 0.0);
}

// A job with given amplitudes of channel c and the scratch placed as FDIS
// places it.
struct ScelCase {
  test::ElasticJob ej;
  ScelCase(int JMAX, int MTETA, float tmin, float tmax) : ej(100, 0.1f, JMAX, MTETA, tmin, tmax) {}
  // Each n takes four doubles: real and imaginary part for channel 1, then the same for channel 2.
  // For n = 3, c = 2 these are places 11 and 12. The view has room for n up to 2 * JMAX.
  void set_T(int c, int n, cd T) {
    auto a = ej.work.dbl(ej().reg.IDW, 8 * ej().deck.JMAX);
    a.set(4 * (n - 1) + 2 * (c - 1) + 1, T.real());
    a.set(4 * (n - 1) + 2 * (c - 1) + 2, T.imag());
  }
  std::string run(int c) {
    Job& job = ej();
    std::string out;
    cards::listing().capture(&out);
    // The amplitude view starts at the first number of channel c and is shortened by the same
    // offset, so it ends where the full table ends. The last argument turns the single-word index
    // SF into an index of doubles.
    SCEL(job, job.work.dbl(job.reg.IDW + 2 * (c - 1), 8 * job.deck.JMAX - 2 * (c - 1)), c, (job.reg.SF + 1) / 2);
    cards::listing().capture(nullptr);
    return out;
  }
  // Reads the table SCEL leaves in the scratch, so run must come first. It lies 6 * JMAX doubles
  // after the start of the scratch, and the index is turned back into single words. Columns of
  // MTETA values follow each other: angle, cross section, ratio, polarisation, Q. With MTETA = 7,
  // elr(2, 3) is word 16.
  float elr(int i, int col) {
    Job& job = ej();
    const int ELR = 2 * ((job.reg.SF + 1) / 2 + 6 * job.deck.JMAX) - 1;
    return job.work.real(ELR, 5 * job.deck.MTETA)((col - 1) * job.deck.MTETA + i);
  }
};

// Upward recurrence from P_0 and P_1. The loop does not run for l = 1, which returns x; for l = 2
// it gives (3x^2 - 1) / 2.
double legendre(int l, double x) {
  double p0 = 1, p1 = x;
  if (l == 0) return 1;
  for (int k = 2; k <= l; ++k) {
    const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

double legendre1(int l, double x) {  // P_l^1 without the Condon-Shortley sign
  if (l == 0) return 0;
  const double s = std::sqrt(1 - x * x);
  double p0 = s, p1 = 3 * x * s;  // P_1^1, P_2^1
  if (l == 1) return p0;
  // p0 and p1 hold the values for k - 2 and k - 1. The loop is skipped for l = 2, where p1 is
  // already the result; l = 3 gives s (15x^2 - 3) / 2.
  for (int k = 3; k <= l; ++k) {
    const double p2 = ((2 * k - 1) * x * p1 - k * p0) / (k - 1);
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

TEST(Scel, NeutronObservablesAgreeWithTheSpinOrbitAmplitudes) {
  // f = sum [(l+1) T_l+ + l T_l-] P_l / k, g = sum (T_l+ - T_l-) P_l^1 / k:
  // sigma = |f|^2 + |g|^2, |P| = 2 |Im(f g*)| / sigma, |Q| = 2 |Re(f g*)| / sigma.
  constexpr int JMAX = 8, MTETA = 7;
  ScelCase sc(JMAX, MTETA, 5, 175);
  Job& job = sc.ej();
  job.chan.AK[1] = 1.2;
  std::vector<cd> Tplus(JMAX + 1), Tminus(JMAX + 1);
  for (int l = 0; l <= JMAX; ++l) {
    const double d1 = 1.3 / (1 + l * l), d2 = 0.9 / (1 + l * l * l);  // phase shifts
    // The factors 0.8 here and 0.7 below keep Im T above |T|^2 for a nonzero phase shift, so the
    // waves are absorbed as well as scattered.
    Tplus[l] = std::polar(1.0, d1) * std::sin(d1) * 0.8;
    Tminus[l] = std::polar(1.0, d2) * std::sin(d2) * 0.7;
  }
  // The two amplitudes of one F share j = F - 1/2 and differ in l. With JMAX = 8 the last pair is
  // l = 7 and l = 8, both with j = 15/2.
  for (int F = 1; F <= JMAX; ++F) {
    sc.set_T(1, 2 * F - 1, Tplus[F - 1]);  // l = F - 1, j = l + 1/2
    sc.set_T(1, 2 * F, Tminus[F]);      // l = F, j = l - 1/2
  }
  sc.run(1);
  // The overall signs of P and Q depend on conventions. They are taken from the first angle and
  // then held, so a sign change from one angle to the next is still checked.
  double sign = 0, qsign = 0;
  for (int i = 1; i <= MTETA; ++i) {
    const double theta = (5 + (i - 1) * 170.0 / (MTETA - 1)) * M_PI / 180.0;
    const double x = std::cos(theta);
    cd f = 0, g = 0;
    for (int l = 0; l < JMAX; ++l) f += (l + 1.0) * Tplus[l] * legendre(l, x);
    for (int l = 1; l <= JMAX; ++l) f += double(l) * Tminus[l] * legendre(l, x);
    // The sum stops before JMAX because Tplus[JMAX] is not zero but was never handed to SCEL; a
    // full difference there would not match.
    for (int l = 1; l < JMAX; ++l) g += (Tplus[l] - Tminus[l]) * legendre1(l, x);
    g -= Tminus[JMAX] * legendre1(JMAX, x);  // l = JMAX has only j = l - 1/2 in the table
    f /= 1.2;
    g /= 1.2;
    const double sigma = std::norm(f) + std::norm(g);
    const double pol = 2 * (f * std::conj(g)).imag() / sigma;
    EXPECT_NEAR(sc.elr(i, 1), theta * 180 / M_PI, 1e-4);
    // The factor 10 turns fm^2 into millibarns for a wave number in inverse fermis. The tolerance
    // is relative and fits the single precision of the table.
    EXPECT_NEAR(sc.elr(i, 2), 10 * sigma, 2e-6 * 10 * sigma) << i;
    EXPECT_NEAR(sc.elr(i, 3), sigma, 2e-6 * sigma) << "ratio column holds sigma for neutrons";
    // Q is the spin rotation 2 Re(f g*)/sigma of the same pair of amplitudes.
    const double q = 2 * (f * std::conj(g)).real() / sigma;
    if (sign == 0) sign = sc.elr(i, 4) * pol > 0 ? 1 : -1;
    if (qsign == 0) qsign = sc.elr(i, 5) * q > 0 ? 1 : -1;
    EXPECT_NEAR(sc.elr(i, 4), sign * pol, 1e-5) << i;
    EXPECT_NEAR(sc.elr(i, 5), qsign * q, 1e-5) << i;
  }
}

TEST(Scel, CoulombAndNuclearAmplitudesInterfereAsForSpinlessScattering) {
  // Without spin-orbit coupling T depends on l only, the polarisation
  // vanishes and sigma = |f_C + (1/k) sum (2l+1) exp(2i sigma_l) T_l P_l|^2.
  constexpr int JMAX = 10, MTETA = 6;
  ScelCase sc(JMAX, MTETA, 4, 150);
  Job& job = sc.ej();
  const double k = 1.17, eta = 0.58, sig0 = -0.21;
  job.chan.AK[1] = k, job.chan.ETA[1] = eta, job.chan.SIG0[1] = sig0;
  std::vector<cd> T(JMAX + 1);
  for (int l = 0; l <= JMAX; ++l) {
    // The positive imaginary part of the phase shift makes |exp(2i delta)| less than 1, so
    // absorption takes part in the interference too.
    const cd delta = cd(1.1, 0.4) * std::exp(-0.2 * l * l);  // negligible at l = JMAX
    T[l] = (std::exp(cd(0, 2) * delta) - 1.0) / cd(0, 2);
  }
  for (int F = 1; F <= JMAX; ++F) {
    sc.set_T(1, 2 * F - 1, T[F - 1]);
    sc.set_T(1, 2 * F, T[F]);
  }
  sc.run(1);
  for (int i = 1; i <= MTETA; ++i) {
    const double theta = (4 + (i - 1) * 146.0 / (MTETA - 1)) * M_PI / 180.0;
    const double s = std::sin(theta / 2);
    cd f = -eta / (2 * k * s * s) * std::exp(cd(0, -eta * std::log(s * s) + 2 * sig0));
    double sigma_l = sig0;
    for (int l = 0; l < JMAX; ++l) {  // l = JMAX has only j = l - 1/2 in the table
      // Coulomb phases are built up by sigma_l = sigma_(l-1) + atan(eta / l), so the sum must run
      // in rising l. Here sigma_0 = -0.21 and sigma_1 = -0.21 + atan(0.58), about 0.316.
      if (l > 0) sigma_l += std::atan2(eta, l);
      f += (2.0 * l + 1.0) * std::exp(cd(0, 2 * sigma_l)) * T[l] * legendre(l, std::cos(theta)) / k;
    }
    sigma_l += std::atan2(eta, JMAX);
    // The weight 2l + 1 is the sum of l + 1 for j = l + 1/2 and l for j = l - 1/2. With just the
    // second present, l = 10 counts 10 and not 21.
    f += double(JMAX) * std::exp(cd(0, 2 * sigma_l)) * T[JMAX] * legendre(JMAX, std::cos(theta)) / k;
    const double rutherford = std::pow(eta / (2 * k * s * s), 2);
    EXPECT_NEAR(sc.elr(i, 3), std::norm(f) / rutherford, 2e-6 * std::norm(f) / rutherford) << i;
    EXPECT_NEAR(sc.elr(i, 4), 0.0, 1e-5) << i;
  }
}

TEST(Scel, PureCoulombScatteringIsRutherford) {
  ScelCase sc(10, 4, 0, 90);
  Job& job = sc.ej();
  job.chan.AK[2] = 1.1;
  job.chan.ETA[2] = 0.6;
  job.chan.SIG0[2] = 0.3;
  const std::string out = sc.run(2);
  EXPECT_NE(out.find("\n ******** FINAL STATE ******\n"), std::string::npos) << out;
  // theta = 0: no Coulomb amplitude, the ratio column holds sigma = 0.
  EXPECT_EQ(sc.elr(1, 2), 0.0f);
  // The angles are 0, 30, 60 and 90 degrees, and S is the sine of half of each. The loop starts at
  // 2 because the Rutherford formula divides by zero at theta = 0.
  for (int i = 2; i <= 4; ++i) {
    const double S = std::sin(0.5 * (i - 1) * M_PI / 6);
    const double rutherford = std::pow(0.6 / (2 * 1.1 * S * S), 2);
    EXPECT_NEAR(sc.elr(i, 2), 10 * rutherford, 1e-6 * 10 * rutherford);
    EXPECT_NEAR(sc.elr(i, 3), 1.0, 1e-6);
    EXPECT_NEAR(sc.elr(i, 4), 0.0, 1e-6);
  }
  // The label is 28 characters long, so the number is read from just behind it; stod skips the
  // blanks and stops at the unit.
  EXPECT_NEAR(std::stod(out.substr(out.find("TOTAL REACTION CROSS SECTION") + 28)), 0.0, 1e-12);
}

TEST(Scel, PageLayout) {
  ScelCase sc(3, 2, 10, 20);
  sc.ej().chan.AK[1] = 1.0;
  sc.set_T(1, 1, cd(0.1, 0.2));
  const std::string out = sc.run(1);
  std::istringstream in(out);
  std::vector<std::string> l;
  for (std::string s; std::getline(in, s);) l.push_back(s);
  // An assertion that ends the test, since the checks below index lines up to l[13].
  ASSERT_GE(l.size(), 14u);
  EXPECT_EQ(l[0], "1" + sc.ej().deck.TITLE);
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], " ****** INITIAL STATE ******");
  EXPECT_EQ(l[5], "    ANGLE    DIF. CROSS SECTION  CR.SEC./RUTHERFORD        POLARISATION        OBSERVABLE Q");
  EXPECT_EQ(l[8].substr(0, 10), "     10.00");
  EXPECT_EQ(l[9].substr(0, 10), "     20.00");
  EXPECT_EQ(l[13].substr(0, 46), " TOTAL REACTION CROSS SECTION  0.1884956E+02 M");  // 40 pi (0.2 - 0.05)/1
  EXPECT_EQ(l.back(), "1");
}

TEST(Scel, ReactionCrossSectionIsRoundedFromTheDoubleAmplitudesAndWaveNumber) {
  // The printed values are the exact 40pi_single * sum j (Im T - |T|^2) / k^2
  // to seven digits. Rounding each term to single before adding it, or the
  // wave number to single before squaring it, moves the last digit.
  struct Case {
    double k;
    std::vector<cd> T;  // T_1 .. T_4
    const char* printed;
  };
  const Case cases[] = {
      {1.0, {cd(0.017, 0.121), cd(0.399, 0.207), cd(0.087, 0.274), cd(0.352, 0.337)}, "0.8705780E+02"},
      {0.500024691356, {cd(0.25, 0.5), cd(0, 0), cd(0, 0), cd(0, 0)}, "0.9423846E+02"},
  };
  // Amplitudes 1 and 2 count once, 3 and 4 twice. In the first case Im T - |T|^2 gives 0.10607 +
  // 0.00495 + 2 (0.191355 + 0.099527) = 0.692784, and times 40 pi this is 87.058.
  for (const Case& cs : cases) {
    ScelCase sc(2, 2, 10, 20);
    sc.ej().chan.AK[1] = cs.k;
    for (int n = 1; n <= 4; ++n) sc.set_T(1, n, cs.T[n - 1]);
    const std::string out = sc.run(1);
    EXPECT_NE(out.find(std::string("\n TOTAL REACTION CROSS SECTION  ") + cs.printed + " MILLIBARNS\n"),
              std::string::npos)
        << out;
  }
}

TEST(Scel, GraphsFollowTheOptionsOfTheirChannel) {
  for (int c : {1, 2}) {
    ScelCase sc(3, 3, 10, 30);
    Job& job = sc.ej();
    job.chan.AK[c] = 1.0;
    sc.set_T(c, 1, cd(0.1, 0.2));
    sc.set_T(c, 2, cd(0.05, 0.1));
    job.deck.NG[5] = c == 1 ? 2 : 0;  // log plot, initial channel
    job.deck.NG[6] = c == 1 ? 0 : 3;
    job.deck.NG[7] = c == 2 ? 0 : 2;
    job.deck.NG[8] = c == 2 ? 3 : 0;  // linear plot, final channel
    const std::string out = sc.run(c);
    // The log plot is recognised by its frame line and the linear one by its legend, so the test
    // does not depend on the plotted points.
    const bool log_plot = out.find("\n" + std::string(7, ' ') + ".*" + std::string(49, '.') + "*") != std::string::npos;
    const bool linear_plot = out.find("+ POLARISATION   * OBSERVABLE Q") != std::string::npos;
    EXPECT_EQ(log_plot, c == 1) << out;
    EXPECT_EQ(linear_plot, c == 2) << out;
  }
}

TEST(Scel, ZeroOrOneAngleGivesAMessageAndNoDivision) {
  // With one angle, a step computed as range / (MTETA - 1) would be 0 / 0; the finite cross
  // section checked below shows that none enters the result.
  for (int mteta : {0, 1}) {
    ScelCase sc(3, mteta, 10, 10);
    sc.ej().chan.AK[1] = 1.0;
    sc.set_T(1, 1, cd(0.1, 0.2));
    const std::string out = sc.run(1);
    if (mteta == 0) {
      EXPECT_NE(out.find("\n NO ANGLE FOR THE ELASTIC ANGULAR DISTRIBUTION\n"), std::string::npos);
    } else {
      EXPECT_NE(out.find("\n ONE ANGLE ONLY"), std::string::npos);
      EXPECT_NE(out.find("\n     10.00"), std::string::npos);
      EXPECT_TRUE(std::isfinite(sc.elr(1, 2)));
    }
    // The reaction cross section comes from the amplitudes alone, so it is printed for either
    // number of angles: 40 pi (0.2 - 0.05) = 18.85.
    EXPECT_NE(out.find("TOTAL REACTION CROSS SECTION  0.1884956E+02"), std::string::npos);
  }
}

TEST(Scel, StorageShortageIsReportedAndTheRunGoesOn) {
  ScelCase sc(3, 1000, 0, 180);
  Job& job = sc.ej();
  job.chan.AK[1] = 1.0;
  std::string out;
  cards::listing().capture(&out);
  // Scratch placed so that the angle table would pass the end of the array.
  const int ELJ = job.work.single_words() / 2 - 6 * 3 - 100;
  // Behind the 6 * 3 doubles that precede the angle table, 100 doubles or 200 single words are
  // left, while five columns of 1000 angles need 5000.
  SCEL(job, job.work.dbl(job.reg.IDW, 8 * 3), 1, ELJ);
  cards::listing().capture(nullptr);
  EXPECT_EQ(out.substr(0, 35), " NOT ENOUGH PLACE .....   REQUEST 3");
  EXPECT_NE(out.find("\n+" + std::string(80, ' ') + "IN SCEL\n"), std::string::npos);
  // Neither state heading is printed, so SCEL gives up before it starts its page; it returns
  // normally and leaves option 19 set as the trace of the shortage.
  EXPECT_EQ(out.find("STATE"), std::string::npos);
  EXPECT_TRUE(job.opt.lo(19));
}

}  // namespace
}  // namespace korv
