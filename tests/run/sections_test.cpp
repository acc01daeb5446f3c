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
  EXPECT_EXIT(end_of_input_too_large(), ::testing::ExitedWithCode(1),
              " TOTAL STORAGE   4004081          PARTIAL STORAGE       0       0       0       0 3990000\n"
              " NOT ENOUGH PLACE .....   REQUEST 5   4000000 ALLOWED   4004081 REQUESTED\n"
              "\\+ {80}IN LECT\n");
}

// A reread section that grows beyond the array prints its growth lines first,
// then the storage message and the stop: the user sees which region grew.
void grow_beyond_the_array(int section) {
  WorkArray work(2000000);
  Job job(work);
  job.reg.NDIM = 4000000;
  job.deck.INM = 100;
  job.reg.NSTOR = {0, 101, 500, 3500100, 5000};
  job.reg.NFREE = job.reg.NHIGH = 5000;
  cards::listing().use_file(stderr);
  switch (section) {
    case 2:
      cards::deck().use_text("    199999    1\n");
      read_section2(job);
      break;
    case 3:
      job.reg.NSTOR[2] = 3500000;
      cards::deck().use_text("    599999    2    099999\n      10.0     170.0\n\n\n");
      read_section3(job);
      break;
    default:
      job.reg.NSTOR[3] = 1000;
      job.deck.JMAX = 9999;
      cards::deck().use_text("\n      40.0       1.0      20.0      30.0\n" + std::string(5, '\n') + "       1.3\n");
      read_section45(job, 1);
      break;
  }
}

TEST(SectionsDeathTest, GrowthLinesComeBeforeTheStorageStop) {
  // N2 = 101 + 71*99999 + 100*1; N3 = 2*(3500000/2 + 1 + 2*99999 + 99999 + 8) - 1;
  // N4 = 1000 + 8*100*9999 + 4*100, and the wave routine's extent above it:
  // IDW = N4/2 + 1, E = IDW + 8*9999 + 8*10003, SF = 2E + 1, SF + 9999 + 4.
  const char* next = " THE INPUT FOR THE NEXT VALUE OF ILECT MUST BE REREAD\n";
  const std::string in_lect = "\\+ {80}IN LECT\n";
  EXPECT_EXIT(grow_beyond_the_array(2), ::testing::ExitedWithCode(1),
              " STORAGE FOR THE FORCE   7100130 IS GREATER THAN THAT USED PREVIOUSLY       500\n" + std::string(next) +
                  " NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   7100130 REQUESTED\n" + in_lect);
  EXPECT_EXIT(grow_beyond_the_array(3), ::testing::ExitedWithCode(1),
              " STORAGE FOR THE FACTORIALS   4100011 IS GREATER THAN THAT USED PREVIOUSLY   3500100\n" +
                  std::string(next) + " NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   4100011 REQUESTED\n" +
                  in_lect);
  EXPECT_EXIT(grow_beyond_the_array(4), ::testing::ExitedWithCode(1),
              " STORAGE FOR THE WAVE FUNCTIONS   8000600 IS GREATER THAN THAT USED PREVIOUSLY      5000\n"
              " THE INPUT FOR THE OF ILECT = 6 MUST BE REREAD\n"
              " NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   8330638 REQUESTED\n" +
                  in_lect);
}

// The folded-potential work regions lie above everything in use. Read again
// and again (one placement per channel and calculation), they are taken in
// place as long as nothing has been requested above them and what is in use
// stays below their start; otherwise they move up.
TEST_F(Sections, FoldedPotentialWorkRegionsAreReusedInPlaceWhenNothingIsInTheirWay) {
  job.deck.INM = 100;
  job.deck.JMAX = 10;
  job.inter.NFR = 2;
  job.reg.NFREE = 20000;
  job.reg.SF = 20001;
  job.reg.NHIGH = 30000;
  const int size = 68 * 100 + 18 * 2 * 100 + 2 * 100;
  place_folded_work(job);
  EXPECT_EQ(job.reg.IPW, 30000);
  EXPECT_EQ(job.reg.IPW2, 30000 + 6800);
  EXPECT_EQ(job.reg.NHIGH, 30000 + size);
  for (int reading = 0; reading < 1000; ++reading) place_folded_work(job);
  EXPECT_EQ(job.reg.IPW, 30000);
  EXPECT_EQ(job.reg.NHIGH, 30000 + size);

  job.inter.NFR = 3;  // the force was read again with one range more: same start, larger extent
  place_folded_work(job);
  EXPECT_EQ(job.reg.IPW, 30000);
  EXPECT_EQ(job.reg.NHIGH, 30000 + size + 1800);

  job.reg.NFREE = 31000;  // an excited state read since reaches into them
  job.reg.SF = 31000;
  const int high = job.reg.NHIGH;
  place_folded_work(job);
  EXPECT_EQ(job.reg.IPW, high);

  job.reg.NFREE = 20000;
  job.reg.SF = 20001;
  job.reg.NHIGH += 10;  // a request above them since
  const int above = job.reg.NHIGH;
  place_folded_work(job);
  EXPECT_EQ(job.reg.IPW, above);
}

// Section 5 with LO(32) takes the potential of section 4: its options LO(36),
// LO(37) and LOX, and its target description. Here a section 5 read in between
// used a potential file (its LOX(5) true) and left its own target description
// at ITARG, where section 4's was: with section 4's LOX restored the folding
// would use the wrong target, so the deck reader asks for section 4 again.
void final_channel_like_the_initial_one_after_a_target_of_its_own() {
  WorkArray work(2000000);
  Job job(work);
  job.reg.NDIM = 4000000;
  job.opt.LO[39] = 1;     // section 4: potential from the interaction
  job.opt.LOX4[5] = 0;    // with a target description
  job.opt.LOX[5] = 1;     // the last section 5: read from a file
  job.reg.TARGET_SECTION = 5;
  cards::listing().use_file(stderr);
  cards::deck().use_text("T\n     3.737\n");
  read_section45(job, 2);
}

TEST(SectionsDeathTest, FinalChannelLikeTheInitialOneNeedsTheTargetOfSectionFour) {
  EXPECT_EXIT(final_channel_like_the_initial_one_after_a_target_of_its_own(), ::testing::ExitedWithCode(1),
              " \\*\\*\\*\\* SAME POTENTIAL AS FOR THE INITIAL STATE \\*\\*\\*\\*\n"
              "( LO.*\n){5}\n"
              " THE TARGET DESCRIPTION OF ILECT = 4 HAS BEEN REPLACED BY THAT OF ILECT = 5: ILECT = 4 MUST BE REREAD\n"
              " INPUT INCOMPLETE\n$");
}

}  // namespace
}  // namespace korv
