// Optical potential on the grid: standard Woods-Saxon terms, the square-well
// fallback, the uniform-sphere Coulomb potential and the external cards.
#include "kernels/pote.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "cards/record.hpp"
#include "cards/stop.hpp"

namespace korv {
namespace {

constexpr float kE2 = 1.43986f;

// One external form-factor card (5F10.5,I5).
std::string term_card(float VX, float VY, float RX, float AX, float ANX, int K) {
  char line[64];
  std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f%10.4f%10.4f%5d\n", VX, VY, RX, AX, ANX, K);
  return line;
}

struct PotJob {
  WorkArray work{20000};
  std::unique_ptr<Job> job = std::make_unique<Job>(work);
  int INM;
  explicit PotJob(int inm = 100, float H = 0.1f) : INM(inm) {
    job->deck.INM = inm;
    job->deck.H = H;
    job->deck.val(17, 1) = 64.0f;  // A^(1/3) = 4
  }
  RealView pot() { return work.real(1001, 4 * INM); }
  float at(int i, int k) { return pot()((k - 1) * INM + i); }
  std::string run(const std::string& cards = "", int c = 1) {
    std::string out;
    cards::listing().capture(&out);
    cards::deck().use_text(cards);
    POTE(*job, 4.0f, c, pot());
    cards::listing().capture(nullptr);
    return out;
  }
  void set(int i, float v) { job->deck.val(i, 1) = v; }
};

TEST(Pote, SurfaceAndSpinOrbitTermsAreDerivativesOfTheVolumeShape) {
  // Same radius and diffuseness in every term: the surface term is -4a d/dr
  // of the volume shape and the spin-orbit term -2/r d/dr of it.
  PotJob p(1000, 0.01f);
  const float R = 1.2f, a = 0.6f;
  for (int t = 1; t <= 5; ++t) {
    p.set(3 * t - 1, 10.0f * t);
    p.set(3 * t, R);
    p.set(3 * t + 1, a);
  }
  p.run();
  const float H = 0.01f;
  for (int i = 100; i < 1000; ++i) {
    const float r = i * H;
    const double dvol = (p.at(i + 1, 1) - p.at(i - 1, 1)) / (2.0 * H) / 10.0;  // d/dr of the shape
    const double surface = p.at(i, 2) - 20.0 / (1.0 + std::exp((r - R * 4) / a));
    EXPECT_NEAR(surface, -4.0 * a * 30.0 * dvol, 2e-3) << r;
    EXPECT_NEAR(p.at(i, 3), -2.0 * 40.0 * dvol / r, 2e-3) << r;
    EXPECT_NEAR(p.at(i, 4), -2.0 * 50.0 * dvol / r, 2e-3) << r;
  }
}

TEST(Pote, SmallDiffusenessFallsBackToASquareWell) {
  PotJob p;
  p.set(2, 50.0f), p.set(3, 1.0f), p.set(4, 0.001f);   // real: square well of radius 4 fm
  p.set(8, 7.0f), p.set(9, 1.0f), p.set(10, 0.001f);   // surface: dropped
  const std::string out = p.run();
  EXPECT_NE(out.find("\n     1 TH FORM-FACTOR ,SURFACE DIFFUSENESS 0.1000E-02 CHANGE IN SQUARE WELL\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n     3 TH FORM-FACTOR ,SURFACE DIFFUSENESS"), std::string::npos);
  EXPECT_EQ(p.job->deck.val(4, 1), 0.0f);
  EXPECT_EQ(p.job->deck.val(10, 1), 0.001f) << "only terms 1 and 2 become square wells";
  for (int i = 1; i <= 100; ++i) {
    EXPECT_EQ(p.at(i, 1), i * 0.1f < 4.0f ? 50.0f : 0.0f) << i;
    EXPECT_EQ(p.at(i, 2), 0.0f);
  }
}

TEST(Pote, UniformSphereCoulombIsContinuousAndPointLikeOutside) {
  PotJob p;
  p.set(1, 1.25f);   // R_C = 5 fm
  p.set(19, 20.0f);
  p.run();
  for (int i = 1; i <= 100; ++i) {
    const double r = i * 0.1, RC = 5.0;
    const double vc = r > RC ? 20 * kE2 / r : 20 * kE2 / (2 * RC) * (3 - r * r / (RC * RC));
    EXPECT_NEAR(p.at(i, 1), -vc, 2e-5 * vc) << r;
  }
  // Radius below one step: every point is outside the sphere.
  PotJob q;
  q.set(1, 0.01f);
  q.set(19, 20.0f);
  q.run();
  for (int i = 1; i <= 100; ++i) EXPECT_NEAR(q.at(i, 1), -20 * kE2 / (i * 0.1), 1e-4 * 288 / i) << i;
  // No Coulomb radius at all: the point charge, not a division by zero.
  PotJob z;
  z.set(19, 20.0f);
  z.run();
  EXPECT_NEAR(z.at(10, 1), -20 * kE2, 1e-4);
}

TEST(Pote, ZeroStrengthsAndChargeGiveZero) {
  PotJob p;
  p.run();
  for (int i = 1; i <= 400; ++i) EXPECT_EQ(p.pot()(i), 0.0f);
}

TEST(Pote, ExternalPointByPointCards) {
  PotJob p(3, 0.1f);
  p.job->opt.set_lo(36, true);
  std::ostringstream cards;
  cards << "    0\n";
  for (int i = 1; i <= 3; ++i) cards << "      " << i << ".25" << std::string(6, ' ') << "-" << i << ".5"
                                     << "           0.1           0.2\n";
  const std::string out = p.run(cards.str());
  EXPECT_EQ(out, "\n          EXTERNAL POTENTIAL\n");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FLOAT_EQ(p.at(i, 1), i + 0.25f);
    EXPECT_FLOAT_EQ(p.at(i, 2), -(i + 0.5f));
    EXPECT_FLOAT_EQ(p.at(i, 3), 0.1f);
    EXPECT_FLOAT_EQ(p.at(i, 4), 0.2f);
  }
}

TEST(Pote, ExternalFormFactorsReproduceTheStandardTerms) {
  // Power 0 volume + surface in column 1 and a spin-orbit term in column 3,
  // against the same shapes from the standard parameters (radius 1.2*4 fm).
  PotJob ext, std_;
  ext.job->opt.set_lo(36, true);
  ext.job->opt.set_lo(34, true);
  const std::string out =
      ext.run("    2\n" + term_card(45.0f, 3.0f, 4.8f, 0.65f, 0.0f, 1) + term_card(6.0f, 0.0f, 4.8f, 0.65f, 0.0f, 3));
  EXPECT_NE(out.find("\n POTENTIAL    VOLUME            SURFACE          RADIUS      DIFFUSE. POWER\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n         1      45.000000          3.000000     4.800000    0.650000  0.000000\n"),
            std::string::npos)
      << out;
  std_.set(2, 45.0f), std_.set(3, 1.2f), std_.set(4, 0.65f);
  std_.set(11, 6.0f), std_.set(12, 1.2f), std_.set(13, 0.65f);
  std_.run();
  for (int i = 1; i <= 100; ++i) {
    const float r = i * 0.1f;
    const float E = std::exp((r - 4.8f) / 0.65f);
    EXPECT_NEAR(ext.at(i, 1), std_.at(i, 1) + 12.0f * E / ((1 + E) * (1 + E)), 1e-4) << i;
    EXPECT_NEAR(ext.at(i, 3), std_.at(i, 3), 1e-5) << i;
  }
}

TEST(Pote, ExternalVolumePowerRaisesTheShape) {
  PotJob p;
  p.job->opt.set_lo(36, true);
  p.run("    1\n" + term_card(10.0f, 0.0f, 4.0f, 0.5f, 1.0f, 2));
  for (int i = 1; i <= 100; ++i) {
    const double f = 1.0 / (1.0 + std::exp((i * 0.1 - 4.0) / 0.5));
    EXPECT_NEAR(p.at(i, 2), 10.0 * f * f, 1e-5);
  }
}

TEST(Pote, PotentialTableIsPrintedOnRequest) {
  PotJob p(3, 0.5f);
  p.job->opt.set_lo(34, true);
  p.set(2, 40.0f), p.set(3, 1.0f), p.set(4, 0.5f);
  const std::string out = p.run();
  std::istringstream in(out);
  std::vector<std::string> l;
  for (std::string s; std::getline(in, s);) l.push_back(s);
  ASSERT_EQ(l.size(), 3u + 5u + 3u + 3u);
  EXPECT_EQ(l[1], " OPTICAL POTENTIAL");
  EXPECT_EQ(l[2], std::string(15, ' ') + "   0.000000E+00");
  EXPECT_EQ(l[3], "   0.400000E+02   0.100000E+01   0.500000E+00");
  EXPECT_EQ(l[9], " POINT        V-REAL         V-IMAGINARY          VLS-REAL VLS-IMAGINARY");
  EXPECT_EQ(l[10], "");
  EXPECT_EQ(l[11].substr(0, 9), "      1  ");
  EXPECT_EQ(l[13].substr(0, 9), "      3  ");
}

// The potential computed from the two-body interaction for a target without
// configurations: only the Coulomb potential is left, either the uniform
// sphere added to FF(1) or, with LOX(2), the one already in FF(1), whose
// value at the grid end fixes the charge product.
struct FoldedCoulombJob {
  static constexpr int INM = 50;
  static constexpr float H = 0.2f;
  WorkArray work{20000};
  std::unique_ptr<Job> job = std::make_unique<Job>(work);
  FoldedCoulombJob() {
    Job& j = *job;
    j.deck.INM = INM;
    j.deck.H = H;
    j.deck.JMAX = 10;
    j.deck.JMX = 4;
    j.opt.set_lo(37, true);
    j.reg.IPW = 2001;
    j.reg.IPW2 = j.reg.IPW + 68 * INM;
    j.reg.ITARG = j.reg.IFOR = j.reg.IFORR = j.reg.IRAD = 6001;
    const RealView ff = work.real(j.reg.IPW, 68 * INM);
    for (int i = 1; i <= INM; ++i) {
      const float r = static_cast<float>(i) * H;
      ff.set(i, r);
      ff.set(INM + i, r * r);
    }
  }
  RealView ff1() { return work.real(job->reg.IPW + 2 * INM, INM); }
  RealView pot() { return work.real(1001, 4 * INM); }
  void run() {
    std::string out;
    cards::listing().capture(&out);
    cards::deck().use_text("");
    POTE(*job, 4.0f, 1, pot());
    cards::listing().capture(nullptr);
  }
};

TEST(Pote, FoldedPotentialOfNoNucleonsIsTheStandardCoulombPotential) {
  FoldedCoulombJob folded;
  folded.job->deck.val(1, 1) = 1.0f;  // R_C = 4 fm
  folded.job->deck.val(19, 1) = 20.0f;
  folded.run();
  PotJob standard(FoldedCoulombJob::INM, FoldedCoulombJob::H);
  standard.set(1, 1.0f);
  standard.set(19, 20.0f);
  standard.run();
  for (int i = 1; i <= FoldedCoulombJob::INM; ++i) {
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(folded.pot()((k - 1) * 50 + i), standard.at(i, k)) << i << " " << k;
    EXPECT_EQ(folded.ff1()(i), -standard.at(i, 1)) << "FF(1) holds the Coulomb potential, counted repulsive";
  }
  EXPECT_LT(standard.at(1, 1), -10.0f);
}

TEST(Pote, CoulombFromTheTargetGivesBackThePointChargeOfItsTail) {
  // FF(1) holds the Coulomb potential of a uniform sphere of charge 20 and
  // radius 4 fm, as the target's description leaves it; beyond the sphere it
  // is 20 e^2/r, so the charge product read from its value at 10 fm is 20.
  FoldedCoulombJob folded;
  folded.job->opt.LOX[2] = 1;
  folded.job->deck.val(19, 1) = 1.0f;
  for (int i = 1; i <= FoldedCoulombJob::INM; ++i) {
    const double r = i * 0.2;
    folded.ff1().set(i, static_cast<float>(r > 4 ? 20 * kE2 / r : 20 * kE2 / 8 * (3 - r * r / 16)));
  }
  folded.job->ker.CTOT = folded.ff1()(FoldedCoulombJob::INM);
  folded.run();
  EXPECT_NEAR(folded.job->deck.val(19, 1), 20.0f, 2e-5f);
  for (int i = 1; i <= FoldedCoulombJob::INM; ++i) {
    EXPECT_EQ(folded.pot()(i), -folded.ff1()(i)) << "no second Coulomb potential";
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(folded.pot()((k - 1) * 50 + i), 0.0f);
  }
}

// Runs POTE in a child whose listing goes to standard error, so that the
// death-test pattern sees the message.
void run_to_stderr(PotJob& p, const std::string& cards) {
  cards::listing().capture(nullptr);
  cards::listing().use_file(stderr);
  cards::deck().use_text(cards);
  POTE(*p.job, 4.0f, 1, p.pot());
}

TEST(PoteDeathTest, BadExternalCardsStopWithTheirMessage) {
  PotJob p;
  p.job->opt.set_lo(36, true);
  EXPECT_EXIT(run_to_stderr(p, "    1\n" + term_card(10.0f, 0.0f, 4.0f, 0.5f, 1.0f, 5)),
              testing::ExitedWithCode(1), "TOO LARGE VALUE K=   5   LIMITED TO 4");
  EXPECT_EXIT(run_to_stderr(p, "    1\n" + term_card(10.0f, 0.0f, 4.0f, 0.5f, 1.0f, 0)),
              testing::ExitedWithCode(1), "TOO SMALL VALUE K=   0   MUST BE AT LEAST 1");
  EXPECT_EXIT(run_to_stderr(p, "    1\n    1O.0" + term_card(0.0f, 4.0f, 0.5f, 1.0f, 0.0f, 1)),
              testing::ExitedWithCode(cards::kInputFailure), "");
  EXPECT_EXIT(run_to_stderr(p, "    2\n" + term_card(10.0f, 0.0f, 4.0f, 0.5f, 1.0f, 1)),
              testing::ExitedWithCode(cards::kInputFailure), "") << "the deck ends inside the potential";
}

}  // namespace
}  // namespace korv
