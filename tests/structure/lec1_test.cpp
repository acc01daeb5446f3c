#include "structure/lec1.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "run/state.hpp"
#include "run/workarray.hpp"
#include "structure/bound_states_support.hpp"

namespace korv {
namespace {

using testing_bound::lines_of;
using testing_bound::oscillator_closed_form;

// Section 1 as the deck reader hands it over: card 1 already read, the orbit
// table at 1, the functions after it, INM real scratch words at S1 and the
// double scratch from DS1, AVAIL = NDIM − 2·DS1.
class Section1 : public ::testing::Test {
 protected:
  WorkArray work{200000};
  Job job{work};
  std::string listing;

  int run(int INM, int NBFOND, int NBPROT, const std::string& cards, int avail = -1) {
    place(INM, NBFOND, NBPROT);
    int AVAIL = avail >= 0 ? avail : job.reg.NDIM - 2 * job.reg.DS1;
    cards::deck().use_text(cards);
    listing.clear();
    cards::listing().capture(&listing);
    LEC1(job, AVAIL);
    cards::listing().capture(nullptr);
    return AVAIL;
  }
  void place(int INM, int NBFOND, int NBPROT) {
    job.deck.INM = INM;
    job.deck.NBFOND = NBFOND;
    job.deck.NBPROT = NBPROT;
    job.reg.NDIM = work.single_words();
    job.reg.ISP = 1;
    job.reg.IBS = 5 * NBFOND + 1;
    job.reg.S1 = std::max(job.reg.NFREE, (INM + 5) * NBFOND + 1);
    job.reg.DS1 = (job.reg.S1 + INM) / 2 + 1;
  }
  int nqua(int orbit, int k) { return work.ints(5 * (orbit - 1) + k, 1)(1); }
  float bcs(int orbit, int k) { return work.real(5 * (orbit - 1) + 3 + k, 1)(1); }  // k = 1: V, 2: U
  float u(int orbit, int k) { return work.real(job.reg.IBS + (orbit - 1) * job.deck.INM + k - 1, 1)(1); }
};

// Two oscillator orbits with BCS amplitudes: the whole listing, the orbit
// table, the functions, the step and the scratch reported (the weights only).
TEST_F(Section1, OscillatorOrbitsWithBcsListingAndTables) {
  const int avail = run(200, 2, 1,
                        "   0.10000  40.00000\n"
                        "T\n"
                        "    1    0    1    0\n"
                        "   0.50000   1.00000\n"
                        "   0.30000\n"
                        "    2    1   -1\n"
                        "   0.45000   1.00000\n"
                        "   0.95000\n");
  const std::vector<std::string> expected = {
      "",
      "",
      " SINGLE PARTICLE STATES",
      "",
      "            200 INTEGRATION STEPS OF   0.100000E+00",
      "",
      "         2  SINGLE PARTICLE FUNCTIONS",
      "         1  PROTON FUNCTIONS",
      "",
      "         1     N =  1     L =  0     J =  1",
      "                              ALPHA =    0.5000          HARMONIC OSCILLATOR",
      "                    *** BCS ***   V =      0.300000E+00          U =      0.953939E+00",
      "         2     N =  2     L =  1     J = -1",
      "                              ALPHA =    0.4500          HARMONIC OSCILLATOR",
      "                    *** BCS ***   V =      0.950000E+00          U =      0.312250E+00",
  };
  EXPECT_EQ(lines_of(listing), expected);
  EXPECT_EQ(job.deck.H, 0.1f);
  EXPECT_TRUE(job.opt.lo(15));
  EXPECT_EQ(avail, 2);
  EXPECT_EQ(nqua(1, 1), 1);
  EXPECT_EQ(nqua(1, 2), 0);
  EXPECT_EQ(nqua(1, 3), 1);
  EXPECT_EQ(nqua(2, 1), 2);
  EXPECT_EQ(nqua(2, 2), 1);
  EXPECT_EQ(nqua(2, 3), -1);
  EXPECT_EQ(bcs(1, 1), 0.3f);
  EXPECT_FLOAT_EQ(bcs(1, 2), std::sqrt(1.0f - 0.09f));
  EXPECT_EQ(bcs(2, 1), 0.95f);
  EXPECT_FLOAT_EQ(bcs(2, 2) * bcs(2, 2) + 0.95f * 0.95f, 1.0f);
  for (int k = 1; k <= 200; ++k) {
    EXPECT_NEAR(u(1, k), oscillator_closed_form(0, 0, 0.5, 0.1 * k), 2e-6);
    EXPECT_NEAR(u(2, k), oscillator_closed_form(1, 1, 0.45, 0.1 * k), 2e-6);
  }
}

// Without LO(15) the V and U words of the records are left as they were.
TEST_F(Section1, WithoutBcsTheAmplitudeWordsAreUntouched) {
  place(100, 1, 1);
  work.real(4, 1).set(1, 7.0f);
  work.real(5, 1).set(1, 8.0f);
  job.opt.set_lo(15, true);  // cleared by the option card
  run(100, 1, 1, "   0.10000\n\n    1    2    1\n   0.50000\n");
  EXPECT_FALSE(job.opt.lo(15));
  EXPECT_EQ(bcs(1, 1), 7.0f);
  EXPECT_EQ(bcs(1, 2), 8.0f);
  EXPECT_EQ(listing.find("BCS"), std::string::npos);
}

// NVAL = 3 from N = 1: the normalised combination of the three functions of
// one L and ALP; the record keeps N = 1; with LOO(2) each N value is listed
// once, before weighting, and the combination is not.
TEST_F(Section1, OscillatorSumOverThreeNIsTheNormalisedCombination) {
  constexpr int INM = 60;
  const int avail = run(INM, 1, 0,
                        "   0.10000\n"
                        "  TT\n"
                        "    1    1    1    3\n"
                        "   0.50000   0.60000  -0.30000   0.20000\n");
  const double w[3] = {0.6, -0.3, 0.2};
  const double norm = std::sqrt(0.36 + 0.09 + 0.04);
  for (int k = 1; k <= INM; ++k) {
    double sum = 0.0;
    for (int n = 0; n < 3; ++n) sum += w[n] * oscillator_closed_form(n, 1, 0.5, 0.1 * k);
    EXPECT_NEAR(u(1, k), sum / norm, 3e-6) << k;
  }
  EXPECT_EQ(nqua(1, 1), 1);
  EXPECT_EQ(avail, 6);
  const auto lines = lines_of(listing);
  const auto at = std::find(lines.begin(), lines.end(),
                            " RENORMALISATION FACTOR:   0.142857E+01            3 DIFFERENT RADIAL QUANTUM NUMBERS"
                            " WITH THE AMPLITUDES");
  ASSERT_NE(at, lines.end()) << listing;
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "   0.600000E+00  -0.300000E+00   0.200000E+00");
  // Three tables of 60 values, ten lines each, between the ALPHA line and the factor.
  ASSERT_EQ(lines.size(), 11u + 30u + 2u);
  EXPECT_EQ(lines[11].substr(0, 6), "     1");
  EXPECT_NEAR(std::stod(lines[11].substr(6, 15)), oscillator_closed_form(0, 1, 0.5, 0.1), 1e-8);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("     1 ", 0) == 0; }),
            3);
}

// Eight weights: the first six share the card of ALP, the rest follow seven
// per card; the weights land at the start of the double scratch.
TEST_F(Section1, WeightsContinueOnTheNextCard) {
  constexpr int INM = 80;
  run(INM, 1, 0,
      "   0.10000\n"
      "   T\n"
      "    1    0    1    8\n"
      "   0.50000   1.00000   1.00000   1.00000   1.00000   1.00000   1.00000\n"
      "   1.00000   2.00000\n");
  const DoubleView XX = work.dbl(job.reg.DS1, 8);
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(XX(n), 1.0);
  EXPECT_EQ(XX(8), 2.0);
  const double norm = std::sqrt(11.0);
  for (int k = 1; k <= INM; ++k) {
    double sum = 0.0;
    for (int n = 0; n < 8; ++n) sum += (n == 7 ? 2.0 : 1.0) * oscillator_closed_form(n, 0, 0.5, 0.1 * k);
    EXPECT_NEAR(u(1, k), sum / norm, 1e-5) << k;
  }
  EXPECT_NE(listing.find(" RENORMALISATION FACTOR:   0.301511E+00            8 DIFFERENT RADIAL QUANTUM NUMBERS"
                         " WITH THE AMPLITUDES\n"
                         "   0.100000E+01   0.100000E+01   0.100000E+01   0.100000E+01   0.100000E+01   0.100000E+01"
                         "   0.100000E+01   0.200000E+01\n"),
            std::string::npos)
      << listing;
}

// Recoil: the step is stretched by (CM + 1)/CM and the functions are scaled
// by sqrt(h'/H); with CM = 0 the line shows a matching factor of 1.
TEST_F(Section1, RecoilStretchesTheStep) {
  job.opt.set_lo(12, true);
  run(200, 1, 1, "   0.10000   4.00000\n\n    1    0    1\n   0.50000\n");
  EXPECT_NE(listing.find("\n RECOIL CORRECTIONS FOR A MASS   0.400000E+01     MATCHING   0.125000E+01"
                         "     EFFECTIVE STEP   0.125000E+00\n\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(job.deck.H, 0.1f);
  double norm = 0.0;
  for (int k = 1; k <= 200; ++k) {
    EXPECT_NEAR(u(1, k), std::sqrt(1.25) * oscillator_closed_form(0, 0, 0.5, 0.125 * k), 2e-6);
    norm += 0.1 * u(1, k) * u(1, k);
  }
  EXPECT_NEAR(norm, 1.0, 1e-5);

  run(200, 1, 1, "   0.10000   0.00000\n\n    1    0    1\n   0.50000\n");
  EXPECT_NE(listing.find("\n RECOIL CORRECTIONS FOR A MASS   0.000000E+00     MATCHING   0.100000E+01"
                         "     EFFECTIVE STEP   0.100000E+00\n\n"),
            std::string::npos)
      << listing;
  for (int k = 1; k <= 200; ++k) EXPECT_NEAR(u(1, k), oscillator_closed_form(0, 0, 0.5, 0.1 * k), 2e-6);

  job.opt.set_lo(12, false);
  run(200, 1, 1, "   0.10000   4.00000\n\n    1    0    1\n   0.50000\n");
  EXPECT_EQ(listing.find("RECOIL"), std::string::npos);
  for (int k = 1; k <= 200; ++k) EXPECT_NEAR(u(1, k), oscillator_closed_form(0, 0, 0.5, 0.1 * k), 2e-6);
}

// Woods–Saxon orbits with LOO(3) also set: NVAL is forced to 1 and the one
// weight on the ALP card is read and not used; the Woods–Saxon cards follow
// card 5, the BCS card follows them; the scratch reported is the weight and
// the integration table.
TEST_F(Section1, SaxonOrbitsReadTheirCardsBetweenAlpAndBcs) {
  constexpr int INM = 200;
  const int avail = run(INM, 2, 1,
                        "   0.10000\n"
                        "TTF T\n"
                        "    1    2   -1    3\n"
                        "  15.60000   0.70000\n"
                        "  40.00000   0.00000   1.25000   1.25000   0.65000   6.00000\n"
                        "   1.10000   0.65000   0.00000\n"
                        "   0.50000\n"
                        "    2    0    1    0\n"
                        "   0.00000\n"
                        "  40.00000  19.00000   1.25000   1.25000   0.65000   6.00000\n"
                        "   1.10000   0.65000   0.00000\n"
                        "   0.10000\n");
  EXPECT_EQ(avail, 2 + 6 * (4 * INM + 2));
  EXPECT_EQ(listing.find("HARMONIC OSCILLATOR"), std::string::npos);
  EXPECT_EQ(listing.find("RENORMALISATION"), std::string::npos);
  EXPECT_NE(listing.find("******** BINDING ENERGY   15.6000 MEV ******"), std::string::npos);
  EXPECT_NE(listing.find("******** BINDING ENERGY    0.0100 MEV ******"), std::string::npos);
  EXPECT_EQ(bcs(1, 1), 0.5f);
  EXPECT_EQ(bcs(2, 1), 0.1f);
  for (int orbit = 1; orbit <= 2; ++orbit) {
    double norm = 0.0;
    int nodes = 0;
    for (int k = 1; k <= INM; ++k) {
      norm += 0.1 * u(orbit, k) * u(orbit, k);
      if (k > 1 && (u(orbit, k) < 0) != (u(orbit, k - 1) < 0)) ++nodes;
    }
    EXPECT_GT(u(orbit, 1), 0.0f);
    EXPECT_EQ(nodes, orbit - 1);
    EXPECT_LE(norm, 1.0 + 1e-5);
  }
  // The deeply bound 0d3/2 orbit has no visible tail.
  double norm = 0.0;
  for (int k = 1; k <= INM; ++k) norm += 0.1 * u(1, k) * u(1, k);
  EXPECT_NEAR(norm, 1.0, 1e-5);
}

// Stops: the weights do not fit in the double scratch; a BCS amplitude above
// 1; a non-positive oscillator parameter; a step that is not positive.
class Section1DeathTest : public Section1 {};

TEST_F(Section1DeathTest, BadInputStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "lec1_stop_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".lst";
  const std::string overprint = "+" + std::string(80, ' ') + "IN LEC1\n";
  struct Case {
    const char* cards;
    int avail;
    std::string tail;
  };
  const Case cases[] = {
      {"   0.10000\n   T\n    1    0    1    3\n   0.50000   1.0   1.0   1.0\n", 5,
       "        1     N =  1     L =  0     J =  1\n"
       " NOT ENOUGH PLACE .....   REQUEST 3    400000 ALLOWED    400001 REQUESTED\n" + overprint},
      {"   0.10000\nT\n    1    0    1\n   0.50000\n   1.20000\n", -1,
       " BCS AMPLITUDE V =   0.120000E+01 OF ORBIT   1 IS LARGER THAN 1 IN MODULUS\n" + overprint},
      {"   0.10000\n\n    1    0    1\n  -0.50000\n", -1,
       "                              ALPHA =   -0.5000          HARMONIC OSCILLATOR\n"
       " THE OSCILLATOR PARAMETER OF ORBIT   1 MUST BE POSITIVE\n" + overprint},
      {"   0.00000\n", -1,
       "             20 INTEGRATION STEPS OF   0.000000E+00\n\n"
       " THE INTEGRATION STEP   0.000000E+00 MUST BE POSITIVE\n" + overprint},
  };
  for (const Case& c : cases) {
    std::remove(path.c_str());
    auto call = [&] {
      std::FILE* out = std::fopen(path.c_str(), "w");
      cards::listing().use_file(out);
      place(20, 1, 1);
      int AVAIL = c.avail >= 0 ? c.avail : job.reg.NDIM - 2 * job.reg.DS1;
      cards::deck().use_text(c.cards);
      LEC1(job, AVAIL);
    };
    EXPECT_EXIT(call(), testing::ExitedWithCode(1), "");
    const std::string out = testing_bound::read_file(path);
    EXPECT_TRUE(out.size() >= c.tail.size() && out.compare(out.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
        << out;
  }
}

}  // namespace
}  // namespace korv
