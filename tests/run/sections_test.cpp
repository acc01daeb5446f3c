// Placement of the section regions in the work array and the growth rule of
// reread sections, driven section by section as the deck reader does.
#include <gtest/gtest.h>

#include <cmath>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "run/storage.hpp"

namespace korv {
namespace {

struct Fixture : ::testing::Test {
  WorkArray work{2000000};
  Job job{work};
  std::string out;
  void SetUp() override {
    job.reg.NDIM = 4000000;
    for (int k = 1; k <= 7; ++k) job.opt.set_lo(k, true);
    cards::listing().capture(&out);
  }
  void TearDown() override { cards::listing().capture(nullptr); }
  void deck(const std::string& text) { cards::deck().use_text(text); }
};

// Section 1 with NBFOND oscillator orbits 0s1/2 on INM points.
std::string section1(int inm, int nbfond, float h = 0.1f) {
  char card[96];
  std::snprintf(card, sizeof card, "%5d%5d%5d\n%10.5f\n\n", inm, nbfond, nbfond, static_cast<double>(h));
  std::string s = card;
  for (int i = 0; i < nbfond; ++i) s += "    1    0    1    1\n       0.5       1.0\n";
  return s;
}

using Sections = Fixture;

TEST_F(Sections, FirstBoundStateRegionHoldsOrbitTableAndFunctions) {
  deck(section1(100, 3));
  read_section1(job);
  EXPECT_EQ(job.reg.NSTOR[1], (100 + 5) * 3 + 1);
  EXPECT_EQ(job.reg.NFREE, job.reg.NSTOR[1]);
  EXPECT_EQ(job.reg.IBS, 16);
  // scratch: INM reals from S1, doubles from (S1 + INM)/2 + 1
  EXPECT_EQ(job.reg.S1, 316);
  EXPECT_EQ(job.reg.DS1, (316 + 100) / 2 + 1);
  EXPECT_GE(job.reg.NHIGH, 2 * job.reg.DS1);
}

TEST_F(Sections, RereadWithMoreOrbitsGrowsAndInvalidatesTheForce) {
  deck(section1(100, 2) + section1(100, 1) + section1(100, 4));
  read_section1(job);
  const int first = job.reg.NSTOR[1];
  job.deck.HPREV = job.deck.H;  // as the end of input of that calculation leaves them
  job.deck.INMPREV = job.deck.INM;
  job.opt.set_lo(2, false);
  read_section1(job);  // fewer orbits: the region keeps its size
  EXPECT_EQ(job.reg.NSTOR[1], first);
  EXPECT_FALSE(job.opt.lo(2));
  EXPECT_EQ(out.find("IS GREATER"), std::string::npos);
  read_section1(job);  // more orbits: grows, section 2 must follow
  EXPECT_EQ(job.reg.NSTOR[1], 105 * 4 + 1);
  EXPECT_TRUE(job.opt.lo(2));
  EXPECT_NE(out.find(" STORAGE FOR THE SINGLE PARTICLE BOUND STATES       421 IS GREATER THAN THAT USED "
                     "PREVIOUSLY       211\n THE INPUT FOR THE NEXT VALUE OF ILECT MUST BE REREAD\n"),
            std::string::npos)
      << out;
}

TEST_F(Sections, ChangedGridAsksForThePotentialsAndDensityDependentForce) {
  deck(section1(100, 1) + section1(120, 1));
  read_section1(job);
  job.deck.HPREV = job.deck.H;
  job.deck.INMPREV = job.deck.INM;
  job.inter.NRD = 2;  // a density-dependent force
  job.opt.set_lo(2, false);
  job.opt.set_lo(4, false);
  job.opt.set_lo(5, false);
  read_section1(job);
  EXPECT_TRUE(job.opt.lo(4));
  EXPECT_TRUE(job.opt.lo(5));
  EXPECT_TRUE(job.opt.lo(2));
  EXPECT_NE(out.find(" PREVIOUS NUMBER OF STEPS  100  OR STEP SIZE   0.100000E+00\n"
                     " HAS BEEN CHANGED INTO THE NUMBER  120  OR THE STEP SIZE   0.100000E+00\n"
                     " THE OPTICAL POTENTIALS FOR THE INITIAL AND THE FINAL STATE MUST BE REREAD\n"
                     " THE INPUT OF THE DESCRIPTION OF THE FORCE MUST BE REREAD\n"),
            std::string::npos)
      << out;
}

TEST_F(Sections, FactorialTableAndSummationRegion) {
  job.reg.NSTOR[2] = 1001;
  deck("    5   20    2    0    3\n      10.0     170.0\n    1    2\nT\n");
  read_section3(job);
  EXPECT_EQ(job.deck.JMAX1, 20);  // no Coulomb corrections: JMAX1 = JMAX
  EXPECT_EQ(job.deck.NFAC, 2 * 20 + 3 + 8);
  EXPECT_EQ(job.reg.IFACT, 1001 / 2 + 1);
  EXPECT_EQ(job.reg.ISUMJ, 2 * (job.reg.IFACT + job.deck.NFAC) - 1);
  EXPECT_EQ(job.reg.NSTOR[3], job.reg.ISUMJ);  // no summation table without LO(8)
  EXPECT_FLOAT_EQ(job.deck.TMIN, 10.0f * 0.017453292f);
  EXPECT_TRUE(job.opt.lo(17));
  const DoubleView FACLOG = work.dbl(job.reg.IFACT, job.deck.NFAC);
  for (int k = 1; k <= job.deck.NFAC; ++k) EXPECT_NEAR(FACLOG(k), std::lgamma(static_cast<double>(k)), 1e-12 * k);
  EXPECT_NE(out.find("        5 ANGLES BETWEEN  10.000 AND 170.000 DEGREES\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("CALCULATION WITH EXCHANGE"), std::string::npos);
  EXPECT_NE(out.find("\n  GRAPHICAL CONTROLS:         1    2    0    0    0    0    0    0\n"), std::string::npos);
}

TEST_F(Sections, SummationOverJReservesTenColumnsPerAngle) {
  job.reg.NSTOR[2] = 1001;
  job.opt.set_lo(8, true);
  job.opt.set_lo(10, true);
  deck("    7   20    2   30    0\n      10.0     170.0\n\n\n");
  read_section3(job);
  EXPECT_EQ(job.deck.JMAX1, 30);
  EXPECT_EQ(job.reg.NSTOR[3], job.reg.ISUMJ + 70);
  EXPECT_NE(out.find("         30 PARTIAL WAVES FOR THE COULOMB CORRECTIONS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  ****** CALCULATION WITH EXCHANGE ******            2 MULTIPOLES"), std::string::npos) << out;
}

void end_of_input_too_large() {
  WorkArray work(2000000);
  Job job(work);
  job.reg.NDIM = 4000000;
  job.reg.NFREE = 3990000;
  job.deck.INM = 200;
  job.deck.NJ = 1;
  job.deck.JMAX1 = 10;
  job.deck.MTETA = 10;
  job.deck.NFAC = 30;
  cards::listing().use_file(stderr);
  end_of_input(job);
}

TEST(SectionsDeathTest, EndOfInputBeyondTheArrayStopsInLect) {
  EXPECT_EXIT(end_of_input_too_large(), ::testing::ExitedWithCode(0),
              " TOTAL STORAGE   4004081          PARTIAL STORAGE       0       0       0       0 3990000\n"
              " NOT ENOUGH PLACE .....   REQUEST 5   4000000 ALLOWED   4004081 REQUESTED\n"
              "\\+ {80}IN LECT\n");
}

}  // namespace
}  // namespace korv
