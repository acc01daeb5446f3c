// The deck reader across calculations: what card 2 of a later calculation
// demands of the sections read before, and what a calculation that reads only
// some sections again keeps from the previous one.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "run/listing_support.hpp"

namespace korv {
namespace {

// A job after one complete calculation: every section read, LO(1..7) clear.
struct AfterOneCalculation {
  WorkArray work{2000000};
  Job job{work};
  AfterOneCalculation() {
    job.reg.NDIM = 4000000;
    job.reg.NSTOR = {0, 301, 1001, 1101, 5001};
    job.reg.NFREE = job.reg.NHIGH = 6001;
    job.reg.ISUMJ = 1101;  // section 3 read without LO(8): no summation table
    job.deck.MTETA = 5;
    job.reg.LO10_S3 = job.reg.LO10_S45 = job.reg.LO10_S6 = 0;
  }
};

void run_lect(const std::function<void(Job&)>& setup, const std::string& cards) {
  AfterOneCalculation state;
  setup(state.job);
  cards::listing().use_file(stderr);
  cards::deck().use_text("A LATER CALCULATION\n" + cards);
  LECT(state.job);
}

// The summation table of section 3 (10 words per angle) exists only when
// section 3 was laid out with LO(8); the results routine and the excited-state
// reader write it. The Coulomb tables of sections 4-5 are permanent only with
// LO(10), JMAX1 follows it, and LO(21) of section 6 decides whether the direct
// amplitudes read them. A section laid out for other options must be read
// again ("8" is used below as a section card that gets past the checks and
// stops at once).
TEST(LectDeathTest, CardTwoAsksForTheSectionsItsOptionsReshape) {
  const std::string echo_end = " LO\\(14\\)= F - DON'T PRINT DIRECT FORM-FACTORS\n";
  const std::string illegal = " ILLEGAL VALUE FOR ILECT {89}8\n";
  const std::string reread3 = " LO\\(8\\) = T NEEDS THE SUMMATION TABLE: THE INPUT FOR ILECT = 3 MUST BE REREAD\n";
  auto coulomb = [](int k) {
    return " LO\\(10\\) HAS BEEN CHANGED: THE INPUT FOR ILECT = " + std::to_string(k) + " MUST BE REREAD\n";
  };
  auto none = [](Job&) {};
  struct Case {
    const char* what;
    std::function<void(Job&)> setup;
    std::string cards, expect;
  };
  const Case cases[] = {
      {"sum switched on without its table", none, "T\n    7\n", echo_end + reread3 + " INPUT INCOMPLETE\n"},
      {"sum switched on, section 3 read again", none, "T\n    3\n    5   20    2    0    3\n      10.0     170.0\n\n\n    8\n",
       echo_end + reread3 + "\n MAXIMUM J AND ANGLES\n.*  GRAPHICAL CONTROLS:.*\n" + illegal},
      {"sum with its table in place", [](Job& j) { j.reg.NSTOR[3] = j.reg.ISUMJ + 50; }, "T\n    8\n",
       echo_end + illegal},
      {"Coulomb corrections switched on", none, "  T\n    7\n",
       echo_end + coulomb(3) + coulomb(4) + coulomb(6) + " INPUT INCOMPLETE\n"},
      {"Coulomb corrections switched off",
       [](Job& j) { j.reg.LO10_S3 = j.reg.LO10_S45 = j.reg.LO10_S6 = 1; }, "\n    8\n",
       echo_end + coulomb(3) + coulomb(4) + coulomb(6) + illegal},
      {"only section 6 read with the other value", [](Job& j) { j.reg.LO10_S6 = 1; }, "\n    8\n",
       echo_end + coulomb(6) + illegal},
      {"Coulomb corrections kept", [](Job& j) { j.reg.LO10_S3 = j.reg.LO10_S45 = j.reg.LO10_S6 = 1; },
       "  T\n    8\n", echo_end + illegal},
      {"first calculation: nothing read yet",
       [](Job& j) {
         j.reg = Regions{};
         j.reg.NDIM = 4000000;
       },
       "T T\n    8\n", echo_end + illegal},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(run_lect(c.setup, c.cards), ::testing::ExitedWithCode(1), c.expect) << c.what;
}

// A deck that reads both channels of a folded potential again after a
// direct-only calculation, and nothing else: the channels (LO(7) is clear at
// that point) and the excited state's macroscopic form factors (section 6 is
// not read again, while the target description of section 4 is read with its
// own options) must come out as in the first calculation. The two titles
// differ only in the calculation number.
TEST(Lect, ChannelsReadAgainAfterADirectOnlyCalculationKeepTheRest) {
  const std::string deck =
      read_file(std::string(KORV_SOURCE_DIR) + "/tests/decks/calc_channels_reread_after_direct_only/deck");
  const DeckRun run = run_korv91_text(deck);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string listing = mask_timing(run.listing);
  for (std::size_t p = listing.find("CALC 1 "); p != std::string::npos; p = listing.find("CALC 1 ", p + 1))
    listing[p + 5] = '2';
  const std::size_t second = listing.find("\n1\n     ****", 100);
  ASSERT_NE(second, std::string::npos);
  const std::string first_calc = listing.substr(0, second + 1), second_calc = listing.substr(second + 1);
  auto span = [](const std::string& s, const std::string& from, const std::string& to) {
    const std::size_t a = s.find(from), b = s.find(to, a);
    return a == std::string::npos || b == std::string::npos ? std::string("(missing)") : s.substr(a, b - a);
  };
  const std::string channels = " OPTICAL POTENTIAL FOR THE INITIAL STATE";
  EXPECT_EQ(span(first_calc, channels, "\n DESCRIPTION OF THE FINAL STATE"),
            span(second_calc, channels, "\n TOTAL STORAGE"));
  const std::string results1 = first_calc.substr(first_calc.find(" TOTAL STORAGE"));
  const std::string results2 = second_calc.substr(second_calc.find(" TOTAL STORAGE"));
  EXPECT_NE(results1.find("FORM-FACTOR"), std::string::npos) << "the excited state is macroscopic";
  EXPECT_EQ(results1, results2);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return lines;
}

// The rows of numbers that follow line `from`, up to an empty line or a line of text.
std::vector<std::vector<double>> rows_after(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<std::vector<double>> rows;
  std::size_t i = from + 1;
  while (i < lines.size() && lines[i].find_first_not_of(' ') == std::string::npos) ++i;
  for (; i < lines.size() && lines[i].find_first_not_of(' ') != std::string::npos; ++i) {
    std::istringstream in(lines[i]);
    std::vector<double> row;
    for (double x; in >> x;) row.push_back(x);
    if (row.empty()) break;  // a line of text (the timing report) ends the table
    rows.push_back(row);
  }
  return rows;
}

// A sum over J whose two terms are the same transition: each summation page
// shows twice the cross section of the last term and its cross-section-weighted
// polarisation quantities unchanged.
void expect_twice_one_term(const std::string& deck_case, int expected_pages) {
  SCOPED_TRACE(deck_case);
  const DeckRun run = run_korv91_file(std::string(KORV_SOURCE_DIR) + "/tests/decks/" + deck_case + "/deck");
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> lines = lines_of(run.listing);
  int pages = 0;
  for (std::size_t s = 0; s < lines.size(); ++s) {
    if (lines[s].find("SUMMATION OVER  J  TRANSFER") == std::string::npos) continue;
    ++pages;
    // the table of the last term: the second angle header above the sum (the
    // first is the header printed again for the summation page)
    std::size_t header = s, seen = 0;
    while (header > 0 && seen < 2)
      if (lines[--header].find("ANGLE  DIF. CROSS SECTION           ASYMMETRY") != std::string::npos) ++seen;
    ASSERT_EQ(seen, 2u);
    const auto term = rows_after(lines, header), sum = rows_after(lines, s);
    ASSERT_EQ(term.size(), 4u);
    ASSERT_EQ(sum.size(), term.size());
    for (std::size_t a = 0; a < term.size(); ++a) {
      ASSERT_EQ(term[a].size(), 6u);
      ASSERT_EQ(sum[a].size(), 6u);
      EXPECT_EQ(sum[a][0], term[a][0]);
      EXPECT_NEAR(sum[a][1], 2 * term[a][1], 2e-6 * term[a][1]) << "angle " << term[a][0];
      for (int k = 2; k <= 5; ++k) EXPECT_NEAR(sum[a][k], term[a][k], 2e-6) << "angle " << term[a][0];
    }
  }
  EXPECT_EQ(pages, expected_pages);
}

// With exchange every J after an antisymmetrised one starts with LO(7) set
// again, and the summed table must still hold the earlier terms (two pages:
// direct and antisymmetrised). The direct-only sum reads its next term without
// title, card 2 or section card (one page).
TEST(Lect, SumOverJAfterAnAntisymmetrisedTermKeepsTheEarlierTerms) {
  expect_twice_one_term("sum_over_j_after_antisymmetrised", 2);
  expect_twice_one_term("sum_over_j_direct_only", 1);
}

}  // namespace
}  // namespace korv
