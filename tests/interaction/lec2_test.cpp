// The section 2 reader: checks and stops, repairs, stored tables, shared
// values and the listing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interaction/cards_support.hpp"
#include "interaction/section2_support.hpp"

namespace korv::testing {
namespace {

// An option card with all flags off. Flags are read by column: a T in column 1 turns on the
// Coulomb interaction, column 2 the reading of its strengths, column 3 the detailed printout, and
// column 5 the division of strengths by the range.
const std::string kNoOptions = "\n";

// Four points are the fewest the reader accepts, as the "three points" case below shows. In this
// form they fill two cards.
const std::string kFourPoints2 = points2({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
// The same real profile with a zero imaginary part, one point per card, as code 5 expects.
const std::string kFourPoints5 = points5({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}});

// KV is the number of interaction slots and KTM the number of columns for radial profiles; a case
// sets them just large enough, or too small, for the stop it wants to reach.
struct StopCase {
  const char* name;
  int KV, KTM;
  std::string deck;
  std::string message;  // the listing ends with this text
};

// A deck runs: option card, then for each slot a range card and a card of up to 14 keys, then the
// components. A component card holds type, slot, code, mean (0 geometric, 1 arithmetic), number of
// points and source slot. With a non-zero source slot the component is a copy, and the points
// field names the type to copy from instead.
TEST(Lec2DeathTest, EveryInputErrorPrintsItsMessageAndStopsNormally) {
  // Codes are 1 real constant, 2 real profile, 3 complex constant, 4 complex strength with a real
  // profile, 5 complex profile. Real columns are taken from 1 upwards and imaginary ones from KTM
  // downwards. So with KTM = 3 a first code 5 takes columns 1 and 3, and a second one would need
  // column 2 for both parts, which is the "columns meet" case.
  const std::vector<StopCase> cases = {
      {"zero range not last", 2, 1, kNoOptions + f10({0}) + i5({1}),
       " THE ZERO RANGE 1     MUST BE READ LAST 2\n"},
      {"key above 5", 1, 1, kNoOptions + f10({1}) + i5({0, 0, 6}),
       "\n     KTF( 3, 1) =   6  ILLEGAL (POSSIBLE VALUES FROM 0 TO 5)\n"},
      {"negative key", 1, 1, kNoOptions + f10({1}) + i5({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}),
       "\n     KTF(14, 1) =  -1  ILLEGAL (POSSIBLE VALUES FROM 0 TO 5)\n"},
      {"type out of range", 1, 1, kNoOptions + f10({1}) + i5({1}) + i5({15, 1, 1, 0, 0, 0}),
       "\n     KTF(15, 1) DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO 1)\n"},
      {"slot out of range", 1, 1, kNoOptions + f10({1}) + i5({1}) + i5({1, 2, 1, 0, 0, 0}),
       "\n     KTF( 1, 2) DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO 1)\n"},
      {"component whose key is 0, named with code 0", 1, 1, kNoOptions + f10({1}) + i5({1}) + i5({2, 1, 0, 0, 4, 0}),
       "\n     KTF( 2, 1) DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO 1)\n"},
      {"component whose key is 0, named with another code", 1, 1,
       kNoOptions + f10({1}) + i5({1}) + i5({2, 1, 2, 0, 4, 0}),
       "\n     KTF( 2, 1) =   0  IS DIFFERENT FROM  2\n"},
      {"key differs", 1, 1, kNoOptions + f10({1}) + i5({1}) + i5({1, 1, 3, 0, 0, 0}),
       "\n     KTF( 1, 1) =   1  IS DIFFERENT FROM  3\n"},
      {"real constant read twice", 1, 1,
       kNoOptions + f10({1}) + i5({1, 1}) + i5({1, 1, 1}) + f20({1, 0}) + i5({1, 1, 1}),
       "\n     KTF( 1, 1) READ BEFORE\n"},
      {"varying complex read twice", 2, 4,
       kNoOptions + f10({1}) + i5({5, 0}) + f10({2}) + i5({5}) + i5({1, 1, 5, 0, 4, 0}) + f10({1, 0}) +
           kFourPoints5 + i5({1, 1, 5, 0, 4, 0}),
       "\n     KTF( 1, 1) READ BEFORE\n"},
      {"three points", 1, 1, kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 3, 0}) + f10({1}),
       "        3 INSUFFICIENT POINTS FOR INTERPOLATION\n"},
      {"real and imaginary columns meet", 1, 3,
       kNoOptions + f10({1}) + i5({5, 5}) + i5({1, 1, 5, 0, 4, 0}) + f10({1}) + kFourPoints5 +
           i5({2, 1, 5, 0, 4, 0}) + f10({1}) + kFourPoints5,
       " NUMBER OF INTERACTIONS   2 GREATER THAN THE PREVIOUS MAXIMUM   3\n"},
      {"radial columns used up", 1, 1,
       kNoOptions + f10({1}) + i5({2, 2}) + i5({1, 1, 2, 0, 4, 0}) + f10({1}) + kFourPoints2 +
           i5({2, 1, 2, 0, 4, 0}) + f10({1}) + kFourPoints2,
       " NUMBER OF INTERACTIONS   2 GREATER THAN THE PREVIOUS MAXIMUM   1\n"},
      {"equal abscissae among the four points in use", 1, 1,
       kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 5, 0}) + f10({1}) +
           points2({{1, 1}, {2, 2}, {2, 3}, {3, 4}, {4, 5}}),
       "     KTF( 1, 1) POINTS   2 AND   3 HAVE THE SAME ABSCISSA  2.000000E+00\n"},
      {"copy of a component not read yet", 1, 1,
       kNoOptions + f10({1}) + i5({2, 2}) + i5({1, 1, 2, 0, 2, 1}) + f10({1}),
       "     KTF( 2, 1) =     0  IS NOT READ AGAIN OR HAS NO RADIAL DEPENDENCE\n"},
      {"copy of a constant", 1, 1,
       kNoOptions + f10({1}) + i5({1, 2}) + i5({1, 1, 1}) + f20({1}) + i5({2, 1, 2, 0, 1, 1}) + f10({1}),
       "     KTF( 1, 1) =     1  IS NOT READ AGAIN OR HAS NO RADIAL DEPENDENCE\n"},
      {"copy of a type that does not exist", 1, 1,
       kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 15, 1}) + f10({1}),
       "\n     KTF(15, 1) DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO 1)\n"},
      {"copy from a slot that does not exist", 1, 1,
       kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 1, -2}) + f10({1}),
       "\n     KTF( 1,-2) DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO 1)\n"},
      {"real-variation copy of a complex variation", 1, 4,
       kNoOptions + f10({1}) + i5({5, 2}) + i5({1, 1, 5, 0, 4, 0}) + f10({1}) + kFourPoints5 +
           i5({2, 1, 2, 0, 1, 1}) + f10({1}),
       "     KTF( 1, 1) DOES NOT HAVE THE SAME RADIAL DEPENDENCE FOR THE REAL AND IMAGINARY PARTS:     2     5\n"},
      {"complex-variation copy of a real variation", 1, 4,
       kNoOptions + f10({1}) + i5({2, 5}) + i5({1, 1, 2, 0, 4, 0}) + f10({1}) + kFourPoints2 +
           i5({2, 1, 5, 0, 1, 1}) + f10({1}),
       "     KTF( 1, 1) HAS THE SAME RADIAL DEPENDENCE FOR REAL AND IMAGINARY:     2     2\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Section2 s;
    s.KV = c.KV;
    s.KTM = c.KTM;
    // The run is constructed inside the statement, so it lives in the child process that exits.
    // The closing $ ties the message to the end of the output: anything printed after it fails the
    // case.
    EXPECT_EXIT(Section2Run(s).run_to_stderr(c.deck), ::testing::ExitedWithCode(1), literal(c.message) + "$");
  }
}

// The gap is chosen so that the request fails by a small, known amount. A change in what the
// reader stores before the point table shifts the free space, and the constant must then be worked
// out again.
TEST(Lec2DeathTest, ScratchExhaustionIsAStorageFailureInLec2) {
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  s.INM = 100;
  // Leave 10 free words above the scratch start: a four-point table needs 12.
  s.NFREE_gap = 4000000 - 10 - (1001 + 71 + 100);
  const std::string deck = kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 4, 0}) + f10({1}) + kFourPoints2;
  // The twelve words are three for each of four points. With ten left the request ends two beyond
  // the limit, hence 4000002 against 4000000.
  EXPECT_EXIT(Section2Run(s).run_to_stderr(deck), ::testing::ExitedWithCode(1),
              literal(" NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   4000002 REQUESTED\n+" +
                      std::string(80, ' ') + "IN LEC2\n") +
                  "$");
}

// Types 11 to 14 are not allowed on a zero range. The reader clears their keys and goes on instead
// of stopping, so the deck holds no component cards for them, only the one for type 1.
TEST(Lec2, LSquaredKeysOnTheZeroRangeAreRemovedWithTwoMessages) {
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  Section2Run run(s);
  const std::string out = run.run(kNoOptions + f10({0}) + i5({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 1}) +
                                   i5({1, 1, 1}) + f20({4}));
  EXPECT_NE(out.find(" INTERACTION    1 OF ZERO RANGE: SOME VALUES ARE NOT ALLOWED:\n"
                     "              1    0    0    0    0    0    0    0\n"
                     "              0    0    2    0    3    1\n"
                     " CORRECTED VALUES:    1    0    0    0    0    0    0    0\n"
                     " CORRECTED VALUES:    0    0    0    0    0    0\n"),
            std::string::npos)
      << out;
  // A single zero-range slot: its table, and no finite-range tables.
  EXPECT_NE(out.find("\n ZERO RANGE INTERACTION SCALAR"), std::string::npos);
  EXPECT_EQ(out.find("FINITE RANGE"), std::string::npos);
  // The cleared keys must also be gone from the stored table, not just from the listing.
  for (int k = 11; k <= 14; ++k) EXPECT_EQ(run.it(k, 1, 1), 0);
  EXPECT_EQ(run.it(1, 1, 1), 1);
  EXPECT_FLOAT_EQ(run.rt(2, 1), 4.0f);
  // Switch 23 is expected to be on when a zero range is present, while NFR counts finite ranges
  // and so stays at 0.
  EXPECT_TRUE(run.job().opt.lo(23));
  EXPECT_EQ(run.job().inter.NFR, 0);
  // Only the central S=0,T=1 term is left: kind 1.
  EXPECT_EQ(run.job().inter.nkt(1, 1), 2);
}

// The geometric mean stores the square root of the profile, which a negative real value does not
// have. The reader warns and uses the absolute value, so at r = 3 the profile -0.5 is stored as
// sqrt(0.5).
TEST(Lec2, NegativeProfileUnderTheGeometricMeanTakesItsAbsoluteValue) {
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  s.INM = 4;
  // With a step of 1 the grid falls on the four tabulated radii, so the stored values show the
  // repair without interpolation error.
  s.H = 1.0f;
  Section2Run run(s);
  // Linear profile 2.5 - r: negative from r = 3 on.
  const std::string out = run.run(kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 4, 0}) + f10({1}) +
                                  points2({{1, 1.5}, {2, 0.5}, {3, -0.5}, {4, -1.5}}));
  EXPECT_NE(out.find("     VALUE AT R =   3.00000 NEGATIVE: -0.500000E+00 CHANGED TO ITS ABSOLUTE VALUE\n"
                     "     VALUE AT R =   4.00000 NEGATIVE: -0.150000E+01 CHANGED TO ITS ABSOLUTE VALUE\n"),
            std::string::npos)
      << out;
  // The first two radii have positive values and must pass through without a message; the last two
  // mirror them after the change of sign.
  EXPECT_FLOAT_EQ(run.rad(1, 1), std::sqrt(1.5f));
  EXPECT_FLOAT_EQ(run.rad(2, 1), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(run.rad(3, 1), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(run.rad(4, 1), std::sqrt(1.5f));
}

// Counterpart of the stop case with equal abscissae. The test for equal points applies to the four
// points an interpolation uses, not to the table as a whole, so the pair at 20 must not stop the
// run.
TEST(Lec2, EqualAbscissaeOutsideTheWindowsInUseAreHarmless) {
  // The grid ends at 1 fm: only the first four points are ever used.
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  s.INM = 4;
  s.H = 0.25f;
  Section2Run run(s);
  run.run(kNoOptions + f10({1}) + i5({2}) + i5({1, 1, 2, 0, 6, 0}) + f10({1}) +
          points2({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {20, 5}, {20, 6}}));
  // The profile equals r, and the first three radii (0.25, 0.5, 0.75) lie below the first point,
  // so they are extrapolated from points 1 to 4 before the square root is taken.
  for (int p = 1; p <= 4; ++p) EXPECT_NEAR(run.rad(p, 1), std::sqrt(0.25f * static_cast<float>(p)), 1e-6f) << p;
}

// With the default setup the deck is a single option card, and the listing is compared in full. A
// new line or a changed blank anywhere in it fails the test.
TEST(Lec2, NoRangesStillPrintsTheCoulombLine) {
  Section2 s;
  Section2Run run(s);
  const std::string out = run.run("T\n");
  EXPECT_EQ(out,
            "\n     T COULOMB INTERACTION\n     F COULOMB INTERACTION READ\n     F DETAILED PRINTOUT\n"
            "     F USE OF (L.S)**2-L**2 INSTEAD OF THE QUADRATIC SPIN ORBIT\n"
            "     F YUKAWA FORM-FACTORS MULTIPLIED BY THEIR RANGE\n"
            " TWO-BODY COULOMB INTERACTION: 0.14398600E+01 0.00000000E+00 0.00000000E+00 0.00000000E+00\n"
            "\n\n COULOMB INTERACTION:             1.43986             0.00000             0.00000             0.00000\n");
  EXPECT_EQ(run.job().inter.NFR, 0);
  EXPECT_EQ(run.job().inter.NCOUL, 1);
  // NRD is expected to be 1 even with no profile stored; it becomes 2 in the later test that fills
  // one column.
  EXPECT_EQ(run.job().inter.NRD, 1);
  // Switch 29 is expected on while no complex component has been read, which includes the case of
  // no components at all.
  EXPECT_TRUE(run.job().opt.lo(29));
  EXPECT_FALSE(run.job().opt.lo(23));
  // No point table was read, so no scratch space may have been taken.
  EXPECT_EQ(run.avail, 0);
}

// The second flag makes the reader take one more card with all four strengths. The values differ
// from each other and from the default 1.43986, so a swapped or skipped field shows up.
TEST(Lec2, CoulombCardReplacesTheDefaultStrengths) {
  Section2 s;
  Section2Run run(s);
  run.run("TT\n" + f10({1.44, 0.5, 0.25, 0.125}));
  const auto& C = run.job().inter.COUL;
  EXPECT_FLOAT_EQ(C[1], 1.44f);
  EXPECT_FLOAT_EQ(C[2], 0.5f);
  EXPECT_FLOAT_EQ(C[3], 0.25f);
  EXPECT_FLOAT_EQ(C[4], 0.125f);
}

// Finite and zero ranges without detailed printout: the option lines, the
// Coulomb line and the three tables, character for character.
TEST(Lec2, ListingOfFiniteAndZeroRangesFollowsTheTableFormats) {
  Section2 s;
  s.KV = 2;
  s.KTM = 2;
  s.INM = 10;
  s.H = 0.5f;
  Section2Run run(s);
  // The type number means different terms in the two slots. Type 1 is S=0,T=0 for the finite range
  // but S=0,T=1 for the zero range, and zero-range type 3 is S=0,T=0, which is why its -50 appears
  // in the third column of that table.
  const std::string deck = "    T\n" + f10({2}) + i5({1, 3, 0, 0, 2}) + f10({0}) + i5({1, 0, 3, 0, 0, 0, 1}) +
                           i5({1, 1, 1}) + f20({10, 4}) +           // divided by the range: 5, 0
                           i5({2, 1, 3}) + f20({-6, 2}) +           // -3, 1
                           i5({5, 1, 2, 1, 4, 0}) + f10({8}) +      // 4, arithmetic mean
                           points2({{1, 1}, {2, 2}, {3, 3}, {4, 4}}) +
                           i5({1, 2, 1}) + f20({100}) +             // zero range: not divided
                           i5({3, 2, 3}) + f20({-50, 25}) +
                           i5({7, 2, 1}) + f20({7.5});
  const std::string out = run.run(deck);
  // Strengths of a row with six absent components; both the RE and the IM line of the second part
  // use it.
  const std::string zero6 = "| 0.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00|";
  // Each cell shows the real index, the imaginary index and the mean flag. Index 0 means absent, 1
  // a constant, and c + 1 a profile in column c, so the L.S,T=0 cell "2  2  1" is a real profile
  // in column 1 with the arithmetic mean.
  const std::string empty6 = "|   0  0  0   |   0  0  0   |   0  0  0   |   0  0  0   |   0  0  0   |   0  0  0   |";
  const std::string expected =
      "\n"
      "     F COULOMB INTERACTION\n"
      "     F COULOMB INTERACTION READ\n"
      "     F DETAILED PRINTOUT\n"
      "     F USE OF (L.S)**2-L**2 INSTEAD OF THE QUADRATIC SPIN ORBIT\n"
      "     T YUKAWA FORM-FACTORS MULTIPLIED BY THEIR RANGE\n"
      "\n\n"
      " COULOMB INTERACTION:             1.43986             0.00000             0.00000             0.00000\n"
      "\n"
      " FINITE RANGE (FIRST PART)\n"
      "     RANGE    |  S=0,T=0    |  S=0,T=1    |  S=1,T=0    |  S=1,T=1    |  L.S,T=0    |  L.S,T=1    |"
      " TENSOR,T=0  | TENSOR,T=1  |\n"
      "  1  2.0000   |   1  1  0   |   1  1  0   |   0  0  0   |   0  0  0   |   2  2  1   |   0  0  0   |"
      "   0  0  0   |   0  0  0   |\n"
      "           RE | 5.000000E+00|-3.000000E+00| 0.000000E+00| 0.000000E+00| 4.000000E+00| 0.000000E+00|"
      " 0.000000E+00| 0.000000E+00|\n"
      "           IM | 0.000000E+00| 1.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00|"
      " 0.000000E+00| 0.000000E+00|\n"
      "\n"
      " FINITE RANGE (SECOND PART)\n"
      "     RANGE    |(L.S)**2,T=0 |(L.S)**2,T=1 |L**2,S=0,T=0 |L**2,S=0,T=1 |L**2,S=1,T=0 |L**2,S=1,T=1 |\n"
      "  1  2.0000   " + empty6 + "\n"
      "           RE " + zero6 + "\n"
      "           IM " + zero6 + "\n"
      "\n"
      " ZERO RANGE INTERACTION SCALAR                                **** SKYRME ****\n"
      "              |  S=0,T=1    |  S=1,T=0    |  S=0,T=0    |  S=0,T=1    |  S=1,T=0    |  S=1,T=1    |\n"
      "              |   1  1  0   |   0  0  0   |   1  1  0   |   0  0  0   |   0  0  0   |   0  0  0   |\n"
      "           RE | 1.000000E+02| 0.000000E+00|-5.000000E+01| 0.000000E+00| 0.000000E+00| 0.000000E+00|\n"
      "           IM | 0.000000E+00| 0.000000E+00| 2.500000E+01| 0.000000E+00| 0.000000E+00| 0.000000E+00|\n"
      "\n"
      "ZERO RANGE INTERACTION (SECOND PART)\n"
      "              |  L.S,T=1    | TENSOR,T=0  | TENSOR,T=1  |(L.S)**2,T=1 |\n"
      "              |   1  1  0   |   0  0  0   |   0  0  0   |   0  0  0   |\n"
      "           RE | 7.500000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00|\n"
      "           IM | 0.000000E+00| 0.000000E+00| 0.000000E+00| 0.000000E+00|\n";
  // The tables are compared character for character, so a changed width or separator in the
  // listing code needs the same change here.
  EXPECT_EQ(out, expected);

  const Job& job = run.job();
  EXPECT_EQ(job.inter.NFR, 1);
  EXPECT_EQ(job.inter.NCOUL, 0);
  EXPECT_EQ(job.inter.NRD, 2);
  EXPECT_TRUE(job.opt.lo(23));
  // The complex constants of types 2 and 3 are enough to turn switch 29 off.
  EXPECT_FALSE(job.opt.lo(29));
  // The one table of four points takes three scratch words per point.
  EXPECT_EQ(run.avail, 12);
  // Zero-range Skyrme term: kind 3 overall; spin-orbit: finite-range kind 2.
  const int expected_nkt[4][3] = {{9, 5, 2}, {9, 5, 2}, {5, 2, 0}, {3, 0, 0}};
  // The expected array is written row by row, while nkt takes the position in the row first and
  // the row second, both counted from 1; hence the swapped, shifted indices.
  for (int k = 1; k <= 4; ++k) {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(job.inter.nkt(i, k), expected_nkt[k - 1][i - 1]) << i << "," << k;
  }
  // The arithmetic mean stores half the profile r.
  for (int p = 1; p <= 10; ++p) EXPECT_NEAR(run.rad(p, 1), 0.25f * static_cast<float>(p), 2e-6f) << p;
}

// The detailed printout: constants, point tables against radius, and the
// three kinds of copies.
TEST(Lec2, DetailedPrintoutOfEveryKindOfComponent) {
  // Three columns are enough for five varying components: type 3 takes real column 1, type 4 takes
  // real column 2 and imaginary column 3, and the copies of types 5 to 7 reuse those columns.
  Section2 s;
  s.KV = 1;
  s.KTM = 3;
  s.INM = 4;
  s.H = 0.5f;
  Section2Run run(s);
  // The numbers are chosen for exact roots under the geometric mean: 1, 4, 9, 16 give 1, 2, 3, 4,
  // and -3+4i gives 1+2i. Real codes carry a surplus second number (9, 3 and 7) that must be
  // dropped, while code 4 keeps its -0.5.
  const std::string deck =
      "  T\n" + f10({1}) + i5({1, 3, 2, 5, 2, 4, 5}) +
      i5({1, 1, 1}) + f20({1.5, 9}) +
      i5({2, 1, 3}) + f20({-2.5, 0.5}) +
      i5({3, 1, 2, 0, 4, 0}) + f10({2, 3}) + points2({{0.5, 1}, {1, 4}, {1.5, 9}, {2, 16}}) +
      i5({4, 1, 5, 0, 4, 0}) + f10({1, 0.5}) + points5({{0.5, -3, 4}, {1, -3, 4}, {1.5, -3, 4}, {2, -3, 4}}) +
      i5({5, 1, 2, 0, 3, 1}) + f10({0.25, 7}) +
      i5({6, 1, 4, 0, 3, 1}) + f10({0.5, -0.5}) +
      i5({7, 1, 5, 0, 4, 1}) + f10({2});
  const std::string out = run.run(deck);
  const std::string b45(45, ' ');
  // For type 3 the listing gives the imaginary part as column 4, one past KTM = 3: a real profile
  // takes no imaginary column, and the count down from the top has not begun.
  const std::string components =
      "\n"
      "     INTERACTION ( 1, 1) CONSTANT AND REAL:" + std::string(10 + 2, ' ') + "1.5000000E+00\n"
      "\n"
      "     INTERACTION ( 2, 1) CONSTANT COMPLEX:" + std::string(11 + 1, ' ') + "-2.5000000E+00  5.0000000E-01\n"
      "\n"
      "     INTERACTION ( 3, 1) VARIABLE COMPLEX:" + std::string(9 + 2, ' ') + "2.0000000E+00  0.0000000E+00        4 VALUES READ\n"
      "        5.000000E-01        1.000000E+00        1.000000E+00        4.000000E+00        1.500000E+00"
      "        9.000000E+00\n"
      "        2.000000E+00        1.600000E+01\n"
      "\n" + b45 + "REAL PART IN  1            IMAGINARY PART IN  4\n"
      "\n" + b45 + " INTERPOLATED VALUES            VALUES USED\n"
      "\n"
      "         1   0.500000E+00   0.500000E+00   0.100000E+01                  0.100000E+01\n"
      "         2   0.100000E+01   0.100000E+01   0.400000E+01                  0.200000E+01\n"
      "         3   0.150000E+01   0.150000E+01   0.900000E+01                  0.300000E+01\n"
      "         4   0.200000E+01   0.200000E+01   0.160000E+02                  0.400000E+01\n"
      "\n"
      "     INTERACTION ( 4, 1) VARIABLE COMPLEX:" + std::string(9 + 2, ' ') + "1.0000000E+00  5.0000000E-01        4 VALUES READ\n"
      "        5.000000E-01       -3.000000E+00        4.000000E+00        1.000000E+00       -3.000000E+00"
      "        4.000000E+00\n"
      "        1.500000E+00       -3.000000E+00        4.000000E+00        2.000000E+00       -3.000000E+00"
      "        4.000000E+00\n"
      "\n" + b45 + "REAL PART IN  2            IMAGINARY PART IN  3\n"
      "\n" + b45 + " INTERPOLATED VALUES            VALUES USED\n"
      "\n"
      "         1   0.500000E+00   0.500000E+00  -0.300000E+01   0.400000E+01   0.100000E+01   0.200000E+01\n"
      "         2   0.100000E+01   0.100000E+01  -0.300000E+01   0.400000E+01   0.100000E+01   0.200000E+01\n"
      "         3   0.150000E+01   0.150000E+01  -0.300000E+01   0.400000E+01   0.100000E+01   0.200000E+01\n"
      "         4   0.200000E+01   0.200000E+01  -0.300000E+01   0.400000E+01   0.100000E+01   0.200000E+01\n"
      "\n"
      "     INTERACTION ( 5, 1) VARIABLE AND REAL:" + std::string(11 + 2, ' ') + "2.5000000E-01     RADIAL DEPENDENCE AS FOR KTF( 3, 1)\n"
      "\n"
      "     INTERACTION ( 6, 1) COMPLEX WITH REAL VARIATION:   5.0000000E-01 -5.0000000E-01"
      "     RADIAL DEPENDENCE AS FOR KTF( 3, 1)\n"
      "\n"
      "     INTERACTION ( 7, 1) WITH COMPLEX VARIATIO N" + std::string(9 + 2, ' ') + "2.0000000E+00  0.0000000E+00"
      "     RADIAL DEPENDENCE AS FOR KTF( 4, 1)\n"
      "\n\n COULOMB INTERACTION:";
  // The search text runs unbroken from the first component to the Coulomb line, so extra output
  // between two components is also caught.
  EXPECT_NE(out.find(components), std::string::npos) << out;
  // Copies repeat the indices of their source: types 5 and 6 show 2 2 like type 3, and type 7
  // shows 3 4 like type 4.
  EXPECT_NE(out.find("  1  1.0000   |   1  1  0   |   1  1  0   |   2  2  0   |   3  4  0   |   2  2  0   |"
                     "   2  2  0   |   3  4  0   |   0  0  0   |\n"),
            std::string::npos)
      << out;
  // Copies share the profile but keep their own strength, so the pairs here differ even where the
  // indices agree.
  EXPECT_NE(out.find("           RE | 1.500000E+00|-2.500000E+00| 2.000000E+00| 1.000000E+00| 2.500000E-01|"
                     " 5.000000E-01| 2.000000E+00| 0.000000E+00|\n"
                     "           IM | 0.000000E+00| 5.000000E-01| 0.000000E+00| 5.000000E-01| 0.000000E+00|"
                     "-5.000000E-01| 0.000000E+00| 0.000000E+00|\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("ZERO RANGE"), std::string::npos);
  // Column 2 holds the real part and column 3 the imaginary part of the same root, 1+2i at all
  // four radii.
  for (int p = 1; p <= 4; ++p) {
    EXPECT_FLOAT_EQ(run.rad(p, 1), static_cast<float>(p));
    EXPECT_NEAR(run.rad(p, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(run.rad(p, 3), 2.0f, 1e-6f);
  }
  EXPECT_EQ(run.job().inter.NRD, 3);
  // Two point tables were read, yet twelve words is the size of one, so the second table must
  // reuse the scratch space of the first.
  EXPECT_EQ(run.avail, 12);
  EXPECT_FALSE(run.job().opt.lo(29));
}

// The fifth flag divides finite-range strengths by their range: 2 / 0.5 = 4 and -1 / 0.5 = -2. The
// second slot holds the same numbers with a range of 0, where the division is impossible, so they
// must be stored as read.
TEST(Lec2, DividingByTheRangeLeavesTheZeroRangeAsRead) {
  Section2 s;
  s.KV = 2;
  s.KTM = 1;
  Section2Run run(s);
  run.run("    T\n" + f10({0.5}) + i5({3}) + f10({0}) + i5({3}) + i5({1, 1, 3}) + f20({2, -1}) + i5({1, 2, 3}) +
          f20({2, -1}));
  // For type 1, word 2 of a slot holds the real strength and word 16 the imaginary one, 14 words
  // apart, the number of types.
  EXPECT_FLOAT_EQ(run.rt(2, 1), 4.0f);
  EXPECT_FLOAT_EQ(run.rt(16, 1), -2.0f);
  EXPECT_FLOAT_EQ(run.rt(2, 2), 2.0f);
  EXPECT_FLOAT_EQ(run.rt(16, 2), -1.0f);
  EXPECT_EQ(run.it(1, 1, 1), 1);
  EXPECT_EQ(run.it(1, 2, 1), 1);
  EXPECT_FALSE(run.job().opt.lo(29));
}

// The card carries an imaginary part of 5, but code 1 is a real constant. The 5 must neither be
// stored nor count as a complex component, so switch 29 stays on.
TEST(Lec2, RealConstantDropsItsImaginaryPartAndKeepsLo29) {
  Section2 s;
  s.KV = 1;
  s.KTM = 1;
  Section2Run run(s);
  run.run(kNoOptions + f10({1}) + i5({1}) + i5({1, 1, 1}) + f20({-3, 5}));
  EXPECT_FLOAT_EQ(run.rt(2, 1), -3.0f);
  EXPECT_FLOAT_EQ(run.rt(16, 1), 0.0f);
  EXPECT_TRUE(run.job().opt.lo(29));
  EXPECT_EQ(run.job().inter.NRD, 1);
}

// Covers how the component types present in both slots decide the nkt table. Rows 3 and 4 follow
// the finite range alone: adding zero-range keys 7 and 8 to a finite key 1 raises rows 1 and 2 to
// 9, 5, 2 and leaves the others at 2, 0, 0.
TEST(Lec2, InteractionKindSelectsTheNktRows) {
  struct KindCase {
    std::string keys1, keys0;  // finite-range slot, zero-range slot (empty: none)
    int nkt1[3], nkt2[3], nkt3[3], nkt4[3];
  };
  // Use only 0 and 1 as keys here: the loop below writes component cards for the digit 1 alone, so
  // another key would be left without its data.
  const std::vector<KindCase> cases = {
      {i5({1}), "", {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}},
      {i5({0, 0, 0, 0, 1}), "", {5, 2, 0}, {3, 0, 0}, {5, 2, 0}, {3, 0, 0}},
      {i5({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "", {12, 6, 2}, {12, 6, 2}, {12, 6, 2}, {12, 6, 2}},
      {i5({1}), i5({0, 0, 0, 0, 0, 0, 1}), {5, 2, 0}, {3, 0, 0}, {2, 0, 0}, {2, 0, 0}},
      {i5({1}), i5({0, 0, 0, 0, 0, 0, 1, 1}), {9, 5, 2}, {9, 5, 2}, {2, 0, 0}, {2, 0, 0}},
      {i5({0, 0, 0, 0, 0, 0, 0, 0, 1}), i5({0, 0, 1}), {12, 6, 2}, {12, 6, 2}, {12, 6, 2}, {12, 6, 2}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.keys1 + c.keys0);
    Section2 s;
    // An empty second string means a single slot, so the count must follow it; the reader takes a
    // range card and a key card for each slot.
    s.KV = c.keys0.empty() ? 1 : 2;
    s.KTM = 1;
    Section2Run run(s);
    std::string deck = kNoOptions + f10({1}) + c.keys1;
    if (!c.keys0.empty()) deck += f10({0}) + c.keys0;
    // One constant real component per non-zero key.
    for (int i = 1; i <= s.KV; ++i) {
      const std::string& keys = i == 1 ? c.keys1 : c.keys0;
      for (int k = 1; k <= 14; ++k) {
        // Key k ends in column 5k, which is index 5k - 1. The length less one leaves out the
        // newline, so a short card ends the search: five keys give 25 columns, and k = 6 would
        // need 30.
        if (5 * k <= static_cast<int>(keys.size()) - 1 && keys[5 * k - 1] == '1') deck += i5({k, i, 1}) + f20({1});
      }
    }
    run.run(deck);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(run.job().inter.nkt(i, 1), c.nkt1[i - 1]);
      EXPECT_EQ(run.job().inter.nkt(i, 2), c.nkt2[i - 1]);
      EXPECT_EQ(run.job().inter.nkt(i, 3), c.nkt3[i - 1]);
      EXPECT_EQ(run.job().inter.nkt(i, 4), c.nkt4[i - 1]);
    }
  }
}

}  // namespace
}  // namespace korv::testing
