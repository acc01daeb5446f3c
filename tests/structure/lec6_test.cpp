// The excited-state reader: phase conventions, scaling and suppression of the
// RPA amplitudes, the parity check, the macroscopic description block and the
// stops on bad input; the block as the macroscopic form-factor routine reads it.
#include "structure/lec6.hpp"

#include "structure/dirz.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/state.hpp"

namespace korv {
namespace {

// Card fields as a deck would punch them.
std::string i5(std::initializer_list<int> v) {
  // Each value takes a five-column field and the newline ends the card, so i5({3, 1}) gives "    3
  // 1". A value wider than five characters would push the later fields out of their columns.
  std::string s;
  char b[16];
  for (int x : v) {
    std::snprintf(b, sizeof b, "%5d", x);
    s += b;
  }
  return s + "\n";
}
// Ten columns with five decimals per value. The smallest nonzero magnitude that survives the
// rounding is 0.00001, and the test inputs stay within that resolution.
std::string f10(std::initializer_list<double> v) {
  std::string s;
  char b[32];
  for (double x : v) {
    std::snprintf(b, sizeof b, "%10.5f", x);
    s += b;
  }
  return s + "\n";
}

// One row of the orbit table. twice_j_minus_l is +1 for j = L + 1/2 and -1 for j = L - 1/2; V is
// the BCS amplitude, from which the fixture derives U.
struct OrbitCard {
  int N, L, twice_j_minus_l;
  float V;
};

// A job with an orbit table as the bound-state reader leaves it, and the
// regions of section 6 placed after it.
struct Section6 {
  // Must be declared before job: members are initialised in declaration order, and job is
  // constructed from w.
  WorkArray w{100000};
  Job job{w};
  std::string out;
  // One-based word where the configurations start, four words each. It lies well above the orbit
  // table, which takes words 1 to 20 for four orbits.
  int IEX = 1001;
  int AVAIL = 0;

  Section6(const std::vector<OrbitCard>& orbits, int NBPROT, int J, int MPAR, int NBCONF) {
    job.reg.NDIM = w.single_words();
    job.reg.ISP = 1;
    job.deck.NBFOND = static_cast<int>(orbits.size());
    job.deck.NBPROT = NBPROT;
    job.deck.J = J;
    job.deck.MPAR = MPAR;
    job.deck.NBCONF = NBCONF;
    // Integer and real views of the same words, because each five-word orbit row mixes both types.
    // Orbit k fills words 5k-4 to 5k, so orbit 2 has N, L and the j sign in words 6 to 8, V in 9
    // and U in 10.
    IntView oi = w.ints(1, 5 * job.deck.NBFOND);
    RealView orr = w.real(1, 5 * job.deck.NBFOND);
    for (int k = 1; k <= job.deck.NBFOND; ++k) {
      const OrbitCard& o = orbits[static_cast<std::size_t>(k - 1)];
      oi.set(5 * k - 4, o.N);
      oi.set(5 * k - 3, o.L);
      oi.set(5 * k - 2, o.twice_j_minus_l);
      orr.set(5 * k - 1, o.V);
      // U follows from U² + V² = 1, so |V| must not exceed 1.
      orr.set(5 * k, std::sqrt(1.0f - o.V * o.V));
    }
    cards::listing().capture(&out);
  }
  // The listing holds a pointer to out, so the capture has to end before this object goes away.
  ~Section6() { cards::listing().capture(nullptr); }
  // First word after the configurations, where the macroscopic block begins: 1005 for one
  // configuration.
  int IEXC() const { return IEX + 4 * job.deck.NBCONF; }

  void run(const std::string& cards_text) {
    cards::deck().use_text(cards_text);
    // On entry AVAIL is the room from the block start to NDIM; after the call the tests read it as
    // the number of words the block occupies. It is worked out here rather than in the
    // constructor, so a test may lower NDIM first.
    AVAIL = job.reg.NDIM - IEXC();
    LEC6(job, IEX, IEXC(), job.deck.MPAR, AVAIL);
  }
  // Runs in a death test: the listing goes to stderr for matching.
  void run_to_stderr(const std::string& cards_text) {
    cards::listing().capture(nullptr);
    cards::listing().use_file(stderr);
    run(cards_text);
  }
  // X and Y are the third and fourth words of a configuration's four, so X(2) reads word IEX + 6.
  float X(int i) { return w.real(IEX + 4 * (i - 1) + 2, 1)(1); }
  float Y(int i) { return w.real(IEX + 4 * (i - 1) + 3, 1)(1); }
  // pos counts from 1 at the block start; word and real_word look at the same storage as integer
  // or real.
  int word(int pos) { return w.ints(IEXC() + pos - 1, 1)(1); }
  float real_word(int pos) { return w.real(IEXC() + pos - 1, 1)(1); }
};

// 0p1/2, 0p3/2, 0d5/2, 1s1/2 with distinct BCS amplitudes.
const std::vector<OrbitCard> kOrbits = {
    {1, 1, -1, 0.9f}, {1, 1, 1, 0.8f}, {1, 2, 1, 0.3f}, {2, 0, 1, 0.2f}};
// j + 1/2 and L of those orbits, as a physicist reads them off the labels.
const int kJHalf[] = {0, 1, 2, 3, 1};
// Entry 0 is filler so that one-based orbit numbers index kJHalf and kL directly, whereas kOrbits
// is zero-based and needs the - 1.
const int kL[] = {0, 1, 1, 2, 0};

// p and h are the one-based orbit numbers of particle and hole, as punched on the card.
struct Conf {
  int p, h;
  double X, Y;
};

// The first three columns of options switch isospin, Gillet phase 1 and Gillet phase 2 with a T. A
// shorter string leaves the remaining ones off.
struct PhaseCase {
  const char* name;
  std::string options;  // phase-convention card
  bool bcs;
  std::vector<Conf> in;
};

// Amplitudes the conventions should produce, written from their definitions.
std::vector<Conf> expected(const PhaseCase& c, int MPAR) {
  // The stages run in a fixed order: BCS, isospin, phase 1, phase 2. The first two mix amplitudes
  // and the last two only change signs that differ between amplitudes, so swapping a mixing stage
  // with a sign stage would change the result.
  std::vector<Conf> v = c.in;
  auto sgn = [](int n) { return n % 2 == 0 ? 1.0 : -1.0; };
  if (c.bcs) {
    for (Conf& x : v) {
      const double Vp = kOrbits[x.p - 1].V, Vh = kOrbits[x.h - 1].V;
      const double Up = std::sqrt(1 - Vp * Vp), Uh = std::sqrt(1 - Vh * Vh);
      // Both results are formed from the old pair before either is stored. For orbits 3 and 1 with
      // X = 0.7, Y = 0.1, the factors are Up·Vh = 0.8585 and Uh·Vp = 0.1308, giving X = 0.6141 and
      // Y = 0.1774.
      const double X = Up * Vh * x.X + Uh * Vp * x.Y, Y = Uh * Vp * x.X + Up * Vh * x.Y;
      x.X = x.p == x.h ? 1.4142 * X : X;
      x.Y = x.p == x.h ? 0.0 : Y;
    }
  }
  if (c.options.size() > 0 && c.options[0] == 'T') {
    // Configuration i is paired with i + nh, the first half taken as T = 1 and the second as T =
    // 0. With three configurations nh is 1, so 1 and 2 are mixed and 3 stays as read.
    const std::size_t nh = v.size() / 2;
    for (std::size_t i = 0; i < nh; ++i) {
      Conf& t1 = v[i];
      Conf& t0 = v[i + nh];
      // Copies are needed because t1 is overwritten before t0 is computed. X values 0.7 and 0.3
      // become 0.7071 and -0.2828.
      const double x1 = t1.X, y1 = t1.Y, x0 = t0.X, y0 = t0.Y;
      t1.X = (x1 + x0) / std::sqrt(2.0);
      t1.Y = (y1 + y0) / std::sqrt(2.0);
      t0.X = (x0 - x1) / std::sqrt(2.0);
      t0.Y = (y0 - y1) / std::sqrt(2.0);
    }
  }
  if (c.options.size() > 1 && c.options[1] == 'T')
    for (Conf& x : v) {
      // X takes its sign from the hole and Y from the particle. For the pair (3, 2), j + 1/2 is 3
      // and 2, so X keeps its sign and Y = -0.2 becomes 0.2.
      x.X *= sgn(kJHalf[x.h]);
      x.Y *= sgn(kJHalf[x.p]);
    }
  if (c.options.size() > 2 && c.options[2] == 'T')
    for (Conf& x : v) {
      x.Y *= sgn(kJHalf[x.p] + kJHalf[x.h]) * MPAR;
      // (-1)^floor((Lp - Lh)/2)
      const int n = static_cast<int>(std::floor((kL[x.p] - kL[x.h]) / 2.0));
      // The floor matters for a negative odd difference: pair (2, 3) has (1 - 2)/2 = -0.5, hence n
      // = -1 and a sign change, where truncation would give 0 and none. With X = 0.3, Y = -0.2 and
      // MPAR = 1 the pair ends as -0.3 and -0.2.
      const double f = sgn(n < 0 ? -n : n);
      x.X *= f;
      x.Y *= f;
    }
  return v;
}

TEST(Lec6, PhaseConventionsTransformTheAmplitudes) {
  // J = 1 natural parity (internal MPAR = +1): every pair has Lp + Lh odd.
  const std::vector<PhaseCase> cases = {
      {"isospin, odd count", "T", false, {{3, 1, 0.7, 0.1}, {3, 2, 0.3, -0.2}, {4, 2, 0.5, 0.05}}},
      {"Gillet phase 1", " T", false, {{3, 1, 0.7, 0.1}, {3, 2, 0.3, -0.2}, {1, 4, 0.5, 0.05}}},
      {"Gillet phase 2", "  T", false, {{3, 1, 0.7, 0.1}, {2, 3, 0.3, -0.2}, {1, 4, 0.5, 0.05}}},
      {"BCS", "", true, {{3, 1, 0.7, 0.1}, {2, 3, 0.3, -0.2}}},
      {"isospin and both Gillet phases", "TTT", false, {{3, 1, 0.7, 0.1}, {2, 3, 0.3, -0.2}}},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Section6 s(kOrbits, 4, 1, 1, static_cast<int>(c.in.size()));
    s.job.opt.set_lo(15, c.bcs);
    // Unit factors leave the scale alone, and the threshold of 0.00001 is far below the smallest
    // expected magnitude, 0.05, so suppression cannot disguise a phase error. A zero here would
    // select the default threshold of 0.01 instead.
    std::string deck = c.options + "\n" + f10({1.0, 1.0, 0.00001});
    for (const Conf& x : c.in) deck += i5({x.p, x.h}) + f10({x.X, x.Y});
    s.run(deck);
    const std::vector<Conf> e = expected(c, 1);
    for (std::size_t i = 0; i < e.size(); ++i) {
      EXPECT_NEAR(s.X(static_cast<int>(i) + 1), e[i].X, 2e-6) << "configuration " << i + 1;
      EXPECT_NEAR(s.Y(static_cast<int>(i) + 1), e[i].Y, 2e-6) << "configuration " << i + 1;
    }
    // Without a macroscopic description the block takes no words.
    EXPECT_EQ(s.AVAIL, 0);
  }
}

TEST(Lec6, BcsPairInOneOrbitKeepsOnlyX) {
  // Unnatural-parity J = 1 state from the 0d5/2 pair (internal MPAR = -1).
  Section6 s(kOrbits, 4, 1, -1, 1);
  s.job.opt.set_lo(15, true);
  s.run("\n" + f10({1.0, 1.0, 0.0}) + i5({3, 3}) + f10({0.6, 0.0}));
  const float V = 0.3f, U = std::sqrt(1.0f - V * V);
  // The literal 1.4142 is significant: the expected value is about 0.24283, and using the exact
  // square root of 2 would shift it by about 2.3e-6, more than the tolerance.
  EXPECT_NEAR(s.X(1), 1.4142 * U * V * 0.6, 1e-6);
  // The ordinary BCS formula would give Y = U·V·0.6 = 0.17, well above the default threshold of
  // 0.01, so this zero comes from the one-orbit rule and not from suppression.
  EXPECT_EQ(s.Y(1), 0.0f);
  EXPECT_NE(s.out.find(" SIMPLE BCS\n"), std::string::npos);
}

TEST(Lec6, ProtonAndNeutronFactorsAndSuppression) {
  struct Case {
    double AMIN;
    double x, y;       // amplitudes read (particle is a proton orbit, CP = 1)
    double ex, ey;     // after suppression
  };
  // A magnitude equal to AMIN is kept and one just below it becomes exactly zero. The last case
  // has a large negative X, which survives only if the absolute value is compared.
  const Case cases[] = {
      {0.0, 0.01, -0.0099, 0.01, 0.0},   // AMIN 0 means 0.01; equal survives
      {0.2, 0.2, -0.19999, 0.2, 0.0},
      {0.2, -0.5, 0.25, -0.5, 0.25},
  };
  for (const Case& c : cases) {
    Section6 s(kOrbits, 3, 1, 1, 2);
    s.run("\n" + f10({1.0, 2.0, c.AMIN}) + i5({3, 1}) + f10({c.x, c.y}) + i5({4, 2}) +
          f10({0.25, 0.05}));
    EXPECT_FLOAT_EQ(s.X(1), static_cast<float>(c.ex));
    EXPECT_FLOAT_EQ(s.Y(1), static_cast<float>(c.ey));
    // Orbit 4 is beyond NBPROT = 3: a neutron configuration, scaled by CN.
    EXPECT_FLOAT_EQ(s.X(2), 0.5f);
    // 0.05 times the neutron factor 2 is 0.1, which passes the default threshold of 0.01 but not
    // 0.2.
    EXPECT_EQ(s.Y(2), c.AMIN == 0.0 ? 0.1f : 0.0f);
  }
}

TEST(Lec6, ListingOfASmallDescription) {
  // One neutron configuration 0d5/2 x 0p1/2^-1 for J = 1 natural parity,
  // proton orbits 1 and 2.
  Section6 s(kOrbits, 2, 1, 1, 1);
  s.run("\n" + f10({1.0, 1.5, 0.0}) + i5({3, 1}) + f10({0.8, 0.2}));
  // The first and last normalisations are X² - Y² before and after scaling: 0.64 - 0.04 = 0.60,
  // then with both amplitudes multiplied by 1.5, 1.44 - 0.09 = 1.35. Orbit 3 lies beyond NBPROT =
  // 2, which is why the neutron factor applies.
  const std::string expected_listing =
      " PARTICLE  3  HOLE  1     X =   0.800000E+00     Y =   0.200000E+00\n"
      "  ***NORMALISATION***    0.600000E+00\n"
      "  ***NORMALISATION***    0.150000E+01\n"
      "    X AND Y   SMALLER THAN   0.100000E-01 SUPPRESSED\n"
      "  ***NORMALISATION***    0.135000E+01\n"
      "\n"
      "\n"
      " ********** J = 1 **********          MPAR = 1\n"
      "\n"
      "\n"
      "           1 CONFIGURATIONS\n"
      " PROTONS  MULTIPLIED BY    0.100000E+01\n"
      " NEUTRONS MULTIPLIED BY    0.150000E+01\n"
      "\n"
      " PARTICLE  3  HOLE  1     X =   0.120000E+01     Y =   0.300000E+00\n";
  EXPECT_EQ(s.out, expected_listing);
}

TEST(Lec6, FirstCalculationOfASumOverJClearsTheSummedCrossSections) {
  // A later calculation of the sum must leave the words untouched, or the contributions already
  // added up would be lost.
  for (bool first : {true, false}) {
    Section6 s(kOrbits, 4, 1, 1, 1);
    s.job.opt.set_lo(7, first);
    s.job.opt.set_lo(8, true);
    s.job.deck.MTETA = 3;
    s.job.reg.ISUMJ = 501;
    // The nonzero fill makes clearing visible. With MTETA = 3 the cleared area is 8 · 3 = 24
    // words; the other 6 guard against clearing too far.
    s.w.real(501, 30).fill(5.0f);
    s.run("\n" + f10({1.0, 1.0, 0.0}) + i5({3, 1}) + f10({0.5, 0.0}));
    for (int k = 1; k <= 30; ++k)
      EXPECT_EQ(s.w.real(500 + k, 1)(1), first && k <= 24 ? 0.0f : 5.0f) << "word " << k;
  }
}

TEST(Lec6, TargetDescriptionNeedsEvenPairs) {
  // J = 0, parity 1: 0p1/2 x 0p3/2^-1 is allowed, 0d5/2 x 0p1/2^-1 is not.
  Section6 ok(kOrbits, 4, 0, 1, 1);
  // Orbits 2 and 1 have L = 1 + 1, even as parity 1 requires. Orbits 3 and 1 below give 2 + 1 = 3,
  // and the message prints those two L values.
  ok.run("\n" + f10({1.0, 1.0, 0.0}) + i5({2, 1}) + f10({-1.0, 0.0}));
  EXPECT_FLOAT_EQ(ok.X(1), -1.0f);
  EXPECT_EXIT(
      {
        Section6 s(kOrbits, 4, 0, 1, 1);
        s.run_to_stderr("\n" + f10({1.0, 1.0, 0.0}) + i5({3, 1}) + f10({-1.0, 0.0}));
      },
      testing::ExitedWithCode(1),
      " ANGULAR MOMENTA OF THE PARTICLE AND HOLE STATES   2   1 NOT COMPATIBLE WITHE THE PARITY  1 "
      "OF THE EXCITATION. STOP\n[+] {80}IN LEC6\n");
}

TEST(Lec6, OrbitIndexOutsideTheTableStops) {
  // The nearest invalid numbers on either side of the valid range 1 to 4.
  for (int bad : {0, 5}) {
    EXPECT_EXIT(
        {
          Section6 s(kOrbits, 4, 1, 1, 1);
          s.run_to_stderr("\n" + f10({1.0, 1.0, 0.0}) + i5({bad, 1}) + f10({0.5, 0.0}));
        },
        testing::ExitedWithCode(1), "IS NOT ONE OF THE   4 SINGLE PARTICLE STATES. STOP\n[+] {80}IN LEC6\n");
  }
}

TEST(Lec6, MissingCardEndsWithTheReaderDiagnostic) {
  // Two configurations are announced, but the second has only its orbit card, so the deck runs out
  // where its amplitudes are due. The empty pattern accepts any text; the exit status is what is
  // checked.
  EXPECT_EXIT(
      {
        Section6 s(kOrbits, 4, 1, 1, 2);
        s.run_to_stderr("\n" + f10({1.0, 1.0, 0.0}) + i5({3, 1}) + f10({0.5, 0.0}) + i5({3, 2}));
      },
      testing::ExitedWithCode(cards::kInputFailure), "");
}

// Cards of one J = 2 natural-parity state with a macroscopic description.
// Option card: column 5 LO(26); with print_points also column 4 LOO(4).
std::string macroscopic_deck(const std::string& header, const std::string& body,
                             bool print_points = false) {
  // The leading blanks keep the phase conventions off. The deck carries exactly one configuration,
  // the even pair (2, 1), so callers must build Section6 with NBCONF = 1.
  return (print_points ? "   TT\n" : "    T\n") + f10({1.0, 1.0, 0.0}) + i5({2, 1}) + f10({0.5, 0.0}) + header + body;
}

TEST(Lec6, MacroscopicDescriptionBlock) {
  Section6 s(kOrbits, 4, 2, 1, 1);
  s.job.opt.set_lo(20, true);
  // Kind 1: a derivative of order 1 and a tabulated form factor; kind 7: one
  // order-0 component. Two tables of 4 points.
  const std::string body = i5({2, -102}) + f10({50.0, 5.0, 0.6, 0.0, 0.0, 0.0, 0.0}) + f10({0.5}) +
                           i5({1}) + f10({6.0, 4.5, 0.5, 0.0, 0.0, 0.0, 0.2}) +
                           f10({1.0, 2.0, 3.0, 4.0}) + f10({1.0, 1.0, 1.0, 1.0}) +
                           f10({4.0, 3.0, 2.0, 1.0});
  // The header gives 4 points, 2 tables, 2 components of kind 1 and, in the ninth field, 1
  // component of kind 7. In the body an identification above 100 selects a table, so -102 is table
  // 2, with the minus sign marking the normalised term.
  s.run(macroscopic_deck(i5({4, 2, 2, 0, 0, 0, 0, 0, 1}), body));
  // Word 1 holds the position of the last header count: two leading words plus nine counts make
  // 11. The identifications of the first kind therefore start at word 12.
  ASSERT_EQ(s.word(1), 11);
  EXPECT_EQ(s.word(3), 4);
  EXPECT_EQ(s.word(4), 2);
  EXPECT_EQ(s.word(5), 2);
  EXPECT_EQ(s.word(11), 1);
  EXPECT_EQ(s.word(12), 2);
  EXPECT_EQ(s.word(13), -102);
  // Kind 1 stores its two identifications, then seven parameters in words 14 to 20 for the
  // analytic term, then the single strength of the tabulated one in word 21. Kind 7 follows with
  // one identification and seven parameters, ending at word 29.
  EXPECT_FLOAT_EQ(s.real_word(14), 50.0f);
  EXPECT_FLOAT_EQ(s.real_word(21), 0.5f);
  EXPECT_EQ(s.word(22), 1);
  EXPECT_FLOAT_EQ(s.real_word(29), 0.2f);
  // Point tables after the 29 words of the kinds: radii, then each table.
  EXPECT_EQ(s.word(2), 29);
  EXPECT_FLOAT_EQ(s.real_word(30), 1.0f);
  // Four radii and two tables of four values fill words 30 to 41, so this is the last value of the
  // second table.
  EXPECT_FLOAT_EQ(s.real_word(41), 1.0f);
  EXPECT_EQ(s.AVAIL, 29 + 12);
  EXPECT_TRUE(s.job.opt.lo(26));
  EXPECT_TRUE(s.job.opt.lo(27));   // a spin–orbit kind has components
  EXPECT_FALSE(s.job.opt.lo(30));  // and it is imaginary
  EXPECT_EQ(s.job.inter.nkt(1, 1), 5);
  EXPECT_EQ(s.job.inter.nkt(2, 1), 2);
  EXPECT_EQ(s.job.inter.nkt(1, 2), 3);
  EXPECT_NE(s.out.find(" FORM-FACTOR A(R) REAL                   2 COMPONENTS\n"), std::string::npos);
  EXPECT_NE(s.out.find(" FORM-FACTOR S.O. IMAGINARY              1 COMPONENTS\n"), std::string::npos);
  EXPECT_NE(s.out.find("MULTIPLIED BY R** 2\n"), std::string::npos);
  EXPECT_NE(s.out.find("         2TH FORM-FACTOR READ IN BY POINT  STRENGTH   0.500000E+00\n"),
            std::string::npos);
}

TEST(Lec6, IndependentSpinOrbitHeaderSpansTwoCardsForNaturalParity) {
  for (bool natural : {true, false}) {
    Section6 s(kOrbits, 4, 2, natural ? 1 : -1, 1);
    s.job.opt.set_lo(20, natural);
    // Natural parity needs an even pair (0p3/2 x 0p1/2^-1), unnatural an odd
    // one (0d5/2 x 0p1/2^-1).
    const std::string conf = natural ? i5({2, 1}) : i5({3, 1});
    // A card holds 14 integers, so the 17 counts of the natural case spill onto a second card. The
    // last count is the nonzero one in both cases and lands in word 2 + 17 = 19 or 2 + 9 = 11.
    const std::string head = natural ? i5({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + i5({0, 0, 1})
                                     : i5({0, 0, 0, 0, 0, 0, 0, 0, 1});
    s.run("    TT\n" + f10({1.0, 1.0, 0.0}) + conf + f10({0.5, 0.0}) + head + i5({1}) +
          f10({1.0, 5.0, 0.5, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(s.word(1), natural ? 19 : 11);
    EXPECT_EQ(s.word(natural ? 19 : 11), 1);
    // The single analytic component adds one identification and seven parameters, 8 words in all.
    EXPECT_EQ(s.AVAIL, (natural ? 19 : 11) + 8);
    EXPECT_TRUE(s.job.opt.lo(28));
  }
}

TEST(Lec6, MisplacedNegativeIdentificationStops) {
  const std::string ws = f10({1.0, 5.0, 0.5, 0.0, 0.0, 0.0, 0.0});
  struct Case {
    const char* name;
    int count;
    std::string ids, params;
  };
  // A negative identification is accepted only as the last of several terms, so both ways of
  // breaking the rule are tried: -1 alone, and -1 followed by another term.
  const Case cases[] = {{"only term", 1, i5({-1}), ws}, {"not the last", 2, i5({-1, 2}), ws + ws}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          Section6 s(kOrbits, 4, 2, 1, 1);
          s.run_to_stderr(macroscopic_deck(i5({0, 0, 0, 0, 0, 0, 0, 0, c.count}),
                                           c.ids + c.params));
        },
        testing::ExitedWithCode(1),
        "MULTIPLIED BY R\\*\\* 2\n THIS TERM IS NOT THE LAST AND ONLY TERM\n$");
  }
}

TEST(Lec6, IdentificationThatNamesNoFormFactorStops) {
  // With two tables 101 and 102 are valid, so 100 and 103 are the nearest misses; 0 and 5 name no
  // analytic form.
  for (int id : {0, 5, 100, 103}) {
    EXPECT_EXIT(
        {
          Section6 s(kOrbits, 4, 2, 1, 1);
          s.run_to_stderr(macroscopic_deck(i5({4, 2, 1, 0, 0, 0, 0, 0, 0}), i5({id}) + f10({1.0})));
        },
        testing::ExitedWithCode(1),
        "IDENTIFIED WITH *" + std::to_string(id) +
            " WILL NOT BE READ. NUMBER PROVIDED FOR:   2 ... STOP ...\n$");
  }
}

TEST(Lec6, PointTablesThatDoNotFitStop) {
  // 20 points of 2 tables need 60 words; leave room for 11 + 8 only.
  EXPECT_EXIT(
      {
        Section6 s(kOrbits, 4, 2, 1, 1);
        s.job.reg.NDIM = s.IEXC() + 30;
        s.run_to_stderr(macroscopic_deck(i5({20, 2, 1, 0, 0, 0, 0, 0, 0}), i5({101}) + f10({1.0})));
      },
      testing::ExitedWithCode(1),
      " NOT ENOUGH PLACE .....   REQUEST 3 *[0-9]+ ALLOWED *[0-9]+ REQUESTED\n[+] {80}IN LEC6\n$");
}

TEST(Lec6, FewPointsAreReportedAndRead) {
  Section6 s(kOrbits, 4, 2, 1, 1);
  s.run(macroscopic_deck(i5({3, 1, 1, 0, 0, 0, 0, 0, 0}),
                         i5({101}) + f10({2.0}) + f10({1.0, 2.0, 3.0}) + f10({7.0, 8.0, 9.0}), true));
  EXPECT_NE(s.out.find("    1 FORM-FACTORS READ IN WITH   3 POINTS AND   1 FORM-FACTORS USED\n"),
            std::string::npos);
  // Header, one identification, one strength, then three radii and three values: 19 words.
  EXPECT_EQ(s.AVAIL, 11 + 1 + 1 + 3 * 2);
}
// Each point table is a read of its own: with no points the radii and every
// value table still take one card each, and the section goes on after them.
TEST(Lec6, EmptyPointTablesStillTakeTheirCards) {
  Section6 s(kOrbits, 4, 2, 1, 1);
  // The three text cards could not be read as numbers, so they pass only if each is taken without
  // converting a field. The final card with 9 shows where the reader stands afterwards.
  s.run(macroscopic_deck(i5({0, 2, 1, 0, 0, 0, 0, 0, 0}),
                         i5({101}) + f10({2.0}) + "   radii\n" + "   table 1\n" + "   table 2\n" + i5({9})));
  EXPECT_NE(s.out.find("    2 FORM-FACTORS READ IN WITH   0 POINTS AND   1 FORM-FACTORS USED\n"),
            std::string::npos);
  EXPECT_EQ(s.AVAIL, 11 + 1 + 1);
  // Starts at 0 so that the 9 can only have come from the card.
  std::int32_t next = 0;
  static const cards::Format f14i5("(14I5)");
  cards::deck().read(f14i5, next);
  EXPECT_EQ(next, 9);
}

TEST(Lec6, ListingOfAMacroscopicDescription) {
  Section6 s(kOrbits, 4, 2, 1, 1);
  // Identification 3 is listed as a derivative of order 2, one less than its number. The seven
  // parameters are strength, radius and diffuseness of the volume term, the same for the surface
  // term, and the addend to its power.
  s.run(macroscopic_deck(i5({4, 1, 2, 0, 0, 0, 0, 0, 0}),
                         i5({3, -101}) + f10({-50.0, 5.2, 0.6, 10.0, 4.8, 0.5, 0.25}) + f10({2.0}) +
                             f10({0.5, 1.5, 2.5, 3.5}) + f10({1.0, 2.0, 3.0, 4.0}),
                         true));
  const std::size_t start = s.out.find("\n\n READ THE MACROSCOPIC");
  ASSERT_NE(start, std::string::npos);
  // Skipping one character drops the newline that ends the preceding line but keeps the blank line
  // before the heading, so the amplitude listing stays out of the comparison.
  EXPECT_EQ(s.out.substr(start + 1),
            "\n"
            " READ THE MACROSCOPIC FORM-FACTORS\n"
            "\n"
            "    F FORM-FACTORS FOR INDEPENDENT SPIN-ORBIT\n"
            "\n"
            " FORM-FACTOR A(R) REAL                   2 COMPONENTS\n"
            " DERIVATIVE OF ORDER 2\n"
            " VOLUME   STRENGTH  -0.500000E+02  RADIUS   0.520000E+01  SURFACE DIFFUSENESS   0.600000E+00\n"
            " SURFACE  STRENGTH   0.100000E+02  RADIUS   0.480000E+01  SURFACE DIFFUSENESS   0.500000E+00"
            " TO THE POWER (1.+   0.250000E+00 )\n"
            "\n"
            " ELEMENT OF THE FORM-FACTOR NORMALISED TO ONE IN THE ZERO INTEGRAL OF THE TOTAL FORM-FACTOR"
            " MULTIPLIED BY R** 2\n"
            "         1TH FORM-FACTOR READ IN BY POINT  STRENGTH   0.200000E+01\n"
            "\n"
            " FORM-FACTORS READ IN BY POINT\n"
            "     R =\n"
            "    1  5.000E-01  1.000000E+00\n"
            "    2  1.500E+00  2.000000E+00\n"
            "    3  2.500E+00  3.000000E+00\n"
            "    4  3.500E+00  4.000000E+00\n");
}

TEST(Lec6, DescriptionBlockIsWhatTheFormFactorRoutineReads) {
  Section6 s(kOrbits, 4, 2, 1, 1);
  s.run(macroscopic_deck(i5({4, 1, 2, 0, 0, 0, 0, 0, 0}),
                         i5({1, 101}) + f10({-50.0, 5.0, 0.6, 0.0, 0.0, 0.0, 0.0}) + f10({2.0}) +
                             f10({1.0, 2.0, 3.0, 4.0}) + f10({1.0, 0.5, 0.0, -0.5})));
  const int INM = 50, IFF = 20001;
  // DIRZ needs the radial grid, which the fixture does not set: 50 points in steps of 0.1 reach r
  // = 5. The output at IFF lies far beyond the description block.
  s.job.deck.INM = INM;
  s.job.deck.H = 0.1f;
  DIRZ(s.job, s.IEXC(), IFF);
  for (int i = 1; i <= INM; ++i) {
    const double r = i * 0.1;
    const double expect = 50.0 / (1.0 + std::exp((r - 5.0) / 0.6)) + 2.0 * (1.5 - 0.5 * r);
    EXPECT_NEAR(s.w.real(IFF + 2 * INM + i - 1, 1)(1), expect, 1e-4) << "point " << i;
  }
}

}  // namespace
}  // namespace korv
