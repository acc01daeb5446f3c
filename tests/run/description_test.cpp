// The input description listing: record layout, page controls, tags, the
// card titles at their fixed record numbers, underlines, boxes and the last
// record.
#include "run/description.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "run/listing_support.hpp"

namespace korv {
namespace {

// Each newline ends a record and is dropped. "A\n\nB\n" gives "A", "", "B": an empty line in the
// middle counts as a record, while the final newline adds none. Text after the last newline is
// kept as a record of its own, so an unterminated last line still shows up in the record counts.
std::vector<std::string> split_records(const std::string& out) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      records.push_back(out.substr(start));
      break;
    }
    records.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

// Runs print with the listing diverted into a local string, then splits what was collected. The
// callable takes no arguments, so callers wrap the printing function in a lambda.
template <class Print>
std::vector<std::string> capture(Print print) {
  std::string out;
  cards::listing().capture(&out);
  print();
  // Must come before the return: the listing holds a pointer to the local string, which would
  // dangle once this function ends.
  cards::listing().capture(nullptr);
  return split_records(out);
}

// Prints the description on the first call and returns the same vector afterwards, so the tests
// share one capture and the reference stays valid. A test that needs the printing to happen at a
// given moment has to call capture itself, as PrintingReadsNoCard does.
const std::vector<std::string>& listing() {
  static const std::vector<std::string> records = capture([] { print_input_description(); });
  return records;
}

// Text columns of record k (record columns 2-73).
std::string text_of(int k) { return listing().at(static_cast<std::size_t>(k)).substr(1, 72); }

// Brings a text to the 72 columns that text_of returns, so the two can be compared directly.
// Longer text is cut without notice, which is why the title and box tests assert the length before
// they pad or resize.
std::string padded(std::string s) {
  s.resize(72, ' ');
  return s;
}

// The tag is eight characters, zero-filled to three digits: record 7 gives "KORV-007". With one
// control column and 72 text columns before it, a record comes to 81 characters.
std::string tag(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "KORV-%03d", k);
  return buf;
}

// Every card title with the record it stands on, as the listing prints it.
struct Title {
  // Counted from zero, so it serves both as the index into listing() and as the number printed in
  // the tag. The underline is expected at tag + 1.
  int tag;
  const char* text;
};

// Texts are stored without trailing blanks, but the blanks inside them are significant because the
// whole line is compared. The same text may occur more than once, as "OPTIONS" does at 376, 481
// and 545, so the record number is what identifies an entry. Adding or removing an entry also
// changes the underline total expected in NoUnderlineDiffersFromTheLengthOfTheNameAbove.
const Title kTitles[] = {
    {5, "CARD 1                                               FORMAT (18A4)"},
    {14, "CARD 2                                               FORMAT (72L1)"},
    {40, "*** ILECT=1 ***  SINGLE PARTICLE BOUND STATES        FORMAT (14I5)"},
    {44, "INTEGRATION POINTS AND NUMBER OF BOUND STATE ORBITS  FORMAT (14I5)"},
    {52, "BOUND STATE INTEGRATION AND RECOIL CORRECTIONS       FORMAT (7F10.5)"},
    {58, "ADDITIONAL CONVENTIONS AND OPTIONS                   FORMAT (72L1)"},
    {70, "QUANTUM NUMBERS                                      FORMAT (14I5)"},
    {77, "HARMONIC OSCILLATOR PARAMETERS                       FORMAT (7F10.5)"},
    {87, "WOODS SAXON POTENTIAL                                FORMAT (6F10.5)"},
    {105, "U AND V FROM BCS                                     FORMAT (7F10.5)"},
    {119, "*** ILECT=2 ***  DESCRIPTION OF THE INTERACTION      FORMAT (14I5)"},
    {123, "NUMBER OF RANGES                                     FORMAT (14I5)"},
    {137, "POTENTIAL AND LISTING OPTION                         FORMAT (72L1)"},
    {147, "RANGE                                                FORMAT (6F10.5)"},
    {151, "NATURE OF THE INTERACTION                            FORMAT (14I5)"},
    {227, "COULOMB POTENTIAL                                    FORMAT (6F10.5)"},
    {244, "DESCRIPTION OF THE INTERACTION                       FORMAT (14I5)"},
    {265, "STRENGTH OF THE INTERACTION                          FORMAT (2F20.10)"},
    {271, "STRENGTH OF THE INTERACTION                          FORMAT (6F10.5)"},
    {285, "IF I5 IS NOT ZERO AND I3=2 OR 4      FORMAT (F10.5,F20.10,F10.5,F20.10)"},
    {296, "IF I5 IS NOT ZERO AND I3=5                       FORMAT (F10.5,2F20.10)"},
    {309, "*** ILECT=3 ***  PRESENTATION OF THE RESULTS         FORMAT (14I5)"},
    {313, "ANGULAR DISTRIBUTION AND NUMBER OF PARTIAL WAVES     FORMAT (14I5)"},
    {331, "ANGLES FOR ANGULAR DISTRIBUTION                      FORMAT (3F10.5)"},
    {336, "PRESENTATION OF GRAPHICS                             FORMAT (14I5)"},
    {365, "ANTISYMMETRISATION                                   FORMAT (72L1)"},
    {372, "*** ILECT=4 ***  OPTICAL MODEL FOR THE INITIAL CHANNEL  FORMAT (14I5)"},
    {376, "OPTIONS                                              FORMAT (72L1)"},
    {388, "MASSES AND ENERGY                                    FORMAT (5F10.5,5L1)"},
    {400, "CENTRAL REAL POTENTIAL                               FORMAT (3F10.5)"},
    {406, "CENTRAL IMAGINARY VOLUME POTENTIAL                   FORMAT (3F10.5)"},
    {412, "CENTRAL IMAGINARY SURFACE POTENTIAL                  FORMAT (3F10.5)"},
    {418, "REAL SPIN ORBIT POTENTIAL                            FORMAT (3F10.5)"},
    {424, "IMAGINARY SPIN ORBIT POTENTIAL                       FORMAT (3F10.5)"},
    {430, "COULOMB REDUCED RADIUS                               FORMAT (6F10.5)"},
    {442, "INDICATIONS FOR EXTERNAL POTENTIAL                   FORMAT (14I5)"},
    {449, "EXTERNAL POTENTIAL BY POINTS                         FORMAT (4F15.6)"},
    {459, "EXTERNAL POTENTIALS WITH WOODS-SAXON FORM-FACTORS    FORMAT (5F10.5,I5)"},
    {481, "OPTIONS                                              FORMAT (72L1)"},
    {502, "NUMBER OF CONFIGURATIONS                             FORMAT (14I5)"},
    {513, "COULOMB POTENTIAL                                    FORMAT (5F10.5,I5)"},
    {522, "QUANTUM NUMBERS AND CONVERGENCE                      FORMAT (14I5)"},
    {541, "*** ILECT=5 *** OPTICAL MODEL FOR THE FINAL CHANNEL  FORMAT (14I5)"},
    {545, "OPTIONS                                              FORMAT (72L1)"},
    {557, "IF LO(32)=.TRUE. \"Q\"                                 FORMAT (6F10.5)"},
    {576, "*** ILECT=6 ***  DESCRIPTION OF THE EXCITED STATE    FORMAT (14I5)"},
    {580, "SUMMATION OVER J                                     FORMAT (72L1)"},
    {585, "PARITY AND NUMBER OF CONFIGURATIONS                  FORMAT (14I5)"},
    {595, "PHASE CONVENTION USED FOR SPECTROSCOPIC AMPLITUDES   FORMAT (72L1)"},
    {609, "RENORMALISATION CONSTANTS                            FORMAT (6F10.5)"},
    {618, "DESCRIPTION OF THE PARTICLE-HOLE STATE               FORMAT (14I5)"},
    {625, "RPA AMPLITUDES                                       FORMAT (6F10.5)"},
    {646, "MACROSCOPIC FORM FACTORS                             FORMAT (14I5)"},
    {677, "IDENTIFICATION OF THE COMPONENTS                     FORMAT (14I5)"},
    {696, "DESCRIPTION OF THE COMPONENTS                        FORMAT (7F10.5)"},
    {708, "RADII                                                FORMAT (6F10.5)"},
    {717, "VALUES OF THE FORM FACTORS                           FORMAT (6F10.5)"},
    {727, "*** ILECT=7 ***  END OF THE INPUT STREAM FOR THIS CALCULATION"},
};

// The lines introducing conditional groups and closing sections, underlined
// from column 1.
const Title kUnderlinedLines[] = {
    {439, "IF LO(36)=.TRUE."},
    {478, "IF LO(37)=.TRUE."},
    {648, "IF LO(26)=.TRUE."},
    {723, "END OF INPUT FOR ILECT=6"},
    {737, "EXIT STATUS OF THE JOB"},
};

// Where the name of a title starts and how long it is: a section heading's
// name follows its "*** ILECT=n ***" marker; the format, when present, is not
// part of the name.
struct Name {
  // Zero-based offset within the 72 text columns, so it is also the number of blanks before the
  // underline.
  std::size_t start;
  std::size_t length;
};

// Cuts the format off, trims the blanks before it, then finds where the name begins. For "***
// ILECT=1 ***  SINGLE PARTICLE BOUND STATES" the closing marker is at 12, the search for a
// nonblank starts at 15 and stops at 17, and the length is 45 - 17 = 28. The title must contain
// some text before its format.
Name name_of(const std::string& title) {
  // Without a format, find returns npos and substr keeps the whole title, as for ILECT=7 and the
  // lines in kUnderlinedLines.
  std::string s = title.substr(0, title.find("FORMAT ("));
  s.erase(s.find_last_not_of(' ') + 1);
  std::size_t start = s.find_first_not_of(' ');
  // The search for the closing asterisks starts at 3 to step over the opening ones. Leading blanks
  // alone would put the start at 0 and underline the marker too.
  if (s.rfind("*** ILECT=", 0) == 0) start = s.find_first_not_of(' ', s.find("***", 3) + 3);
  return {start, s.size() - start};
}

// Builds the full 72-column record expected below a title, so a comparison also catches stray
// characters before or after the asterisks.
std::string underline_for(const std::string& title) {
  const Name n = name_of(title);
  return padded(std::string(n.start, ' ') + std::string(n.length, '*'));
}

TEST(Description, PrintsSevenHundredFiftyEightRecordsOf81CharactersWithConsecutiveTags) {
  const auto& records = listing();
  ASSERT_EQ(records.size(), 758u);
  for (int k = 0; k < 758; ++k) {
    const std::string& r = records[static_cast<std::size_t>(k)];
    // Fatal on purpose: substr(73) on the next line throws if the record is shorter than 73
    // characters.
    ASSERT_EQ(r.size(), 81u) << "record " << k;
    EXPECT_EQ(r.substr(73), tag(k)) << "record " << k;
  }
}

// Column 1 is the printer's carriage control, where '1' starts a new page and a blank advances one
// line. Pages begin at records 0, 58, 116 and so on up to 754, which makes 14, the last page
// holding records 754 to 757.
TEST(Description, StartsANewPageOnEvery58thRecordOnly) {
  int pages = 0;
  for (int k = 0; k < 758; ++k) {
    const char control = listing().at(static_cast<std::size_t>(k))[0];
    EXPECT_EQ(control, k % 58 == 0 ? '1' : ' ') << "record " << k;
    if (control == '1') ++pages;
  }
  EXPECT_EQ(pages, 14);
}

TEST(Description, EveryTitleStandsAtItsTagAndIsUnderlinedByItsName) {
  for (const Title& t : kTitles) {
    const std::string title = t.text;
    // Checked first because padded would cut a longer title and hide the excess.
    ASSERT_LE(title.size(), 72u) << title;
    EXPECT_EQ(text_of(t.tag), padded(title)) << "tag " << t.tag;
    EXPECT_EQ(text_of(t.tag + 1), underline_for(title)) << "tag " << t.tag + 1;
  }
  for (const Title& t : kUnderlinedLines) {
    const std::string line = t.text;
    EXPECT_EQ(text_of(t.tag), padded(line)) << "tag " << t.tag;
    EXPECT_EQ(text_of(t.tag + 1), padded(std::string(line.size(), '*'))) << "tag " << t.tag + 1;
  }
  // This line fills the 72 columns exactly. It begins and ends with asterisks but has text between
  // them, so the underline scan further down passes over it.
  EXPECT_EQ(text_of(537), padded("**** IMPORTANT: ILECT=5 MUST ALWAYS BE READ OR REREAD AFTER ILECT=4 ****"));
}

TEST(Description, FormatsOfCardTitlesStartInColumn54) {
  for (const Title& t : kTitles) {
    const std::string title = t.text;
    const std::size_t at = title.find("FORMAT (");
    // These titles cannot keep the common column. The format of record 285 is 34 characters long
    // and would end at 87 if it started at offset 53; that of record 296 would end at 75. The
    // ILECT=4 heading is itself 54 characters long and already covers offset 53. The ILECT=7
    // heading has no format.
    if (title.rfind("IF I5", 0) == 0 || title.rfind("*** ILECT=4", 0) == 0 || at == std::string::npos) continue;
    EXPECT_EQ(at, 53u) << title;
  }
}

// Uses literal counts instead of name_of, so a mistake in that helper cannot hide by affecting
// both sides of the comparison.
TEST(Description, SectionHeadingsAreUnderlinedUnderTheirNameOnly) {
  // Two headings checked by hand: the name starts after the marker and its
  // blanks, whatever their number.
  EXPECT_EQ(text_of(41), padded(std::string(17, ' ') + std::string(28, '*')));
  // ILECT=5 has one blank after its marker where the other two have two, so its name starts at 16
  // instead of 17.
  EXPECT_EQ(text_of(542), padded(std::string(16, ' ') + std::string(35, '*')));
  EXPECT_EQ(text_of(728), padded(std::string(17, ' ') + std::string(44, '*')));
}

TEST(Description, HeaderCarriesTheDateAndTheUnderlinedHeading) {
  // The leading '1' is the page control of record 0, not part of the date: the text is "05/10/91"
  // followed by 64 blanks.
  EXPECT_EQ(listing().at(0), "105/10/91" + std::string(64, ' ') + "KORV-000");
  // The 40 characters are the control column, 12 blanks and the 27 of the heading. Unlike text_of,
  // this also checks that the control column is blank.
  EXPECT_EQ(listing().at(1).substr(0, 40), " " + std::string(12, ' ') + "INPUT DESCRIPTION OF KORV91");
  EXPECT_EQ(text_of(1), padded(std::string(12, ' ') + "INPUT DESCRIPTION OF KORV91"));
  EXPECT_EQ(text_of(2), padded(std::string(12, ' ') + std::string(27, '*')));
  EXPECT_EQ(text_of(3), padded(""));
  EXPECT_EQ(text_of(4), padded(""));
}

TEST(Description, InputStreamBoxFramesItsSevenLines) {
  const char* lines[] = {
      "    THE INPUT STREAM IS GROUPED INTO CATEGORIES PRECEDED BY AN INTEGER",
      "\"ILECT\" READ IN FORMAT (I5) AND WHICH RUNS FROM 1 TO 6. IT ALLOWS PART",
      "OF THE INPUT STREAM TO BE CHANGED IN SUBSEQUENT CALCULATIONS.",
      "    THE FIRST INPUT MUST BE READ IN THE ORDER OF INCREASING ILECT.",
      "    IF A REREAD INPUT TAKES MORE STORAGE THAN IN PREVIOUS CALCULATIONS",
      "THE INPUT FOR THE FOLLOWING VALUE OF ILECT MUST BE READ JUST AFTER. IF",
      "IT TAKES LESS STORAGE, THE PREVIOUS SPACE IS PRESERVED.",
  };
  EXPECT_EQ(text_of(28), std::string(72, '*'));
  EXPECT_EQ(text_of(36), std::string(72, '*'));
  for (int i = 0; i < 7; ++i) {
    std::string inner = lines[i];
    // The frame takes one column on each side, leaving 70 of the 72. The check precedes resize,
    // which would otherwise shorten a long line.
    ASSERT_LE(inner.size(), 70u);
    inner.resize(70, ' ');
    EXPECT_EQ(text_of(29 + i), "*" + inner + "*") << "tag " << 29 + i;
  }
}

TEST(Description, EndsWithTheClosingLineTheNextDataSetBoxAndTheFinRecord) {
  // The exit statuses of the job before the closing line.
  EXPECT_EQ(text_of(739), padded("  0    NORMAL END: THE JOB RAN TO ITS \"FIN \" CARD."));
  // Only the opening of this status and the next is compared, so their remaining wording can
  // change without failing here; their record numbers cannot.
  EXPECT_EQ(text_of(740).substr(0, 52), "  1    THE PROGRAM DETECTED AN ERROR AND STOPPED; IT");
  EXPECT_EQ(text_of(744).substr(0, 40), "  2    A CARD COULD NOT BE READ IN ITS F");
  EXPECT_EQ(text_of(748), std::string(72, '*'));
  EXPECT_EQ(text_of(749), padded(""));
  EXPECT_EQ(text_of(750), padded(""));
  const std::string box = std::string(30, ' ');  // the box starts in record column 32
  EXPECT_EQ(text_of(751), padded(box + "*******************"));
  EXPECT_EQ(text_of(752), padded(box + "*                 *"));
  EXPECT_EQ(text_of(753), padded(box + "*  NEXT DATA SET  *"));
  EXPECT_EQ(text_of(754), padded(box + "*                 *"));
  EXPECT_EQ(text_of(755), padded(box + "*******************"));
  EXPECT_EQ(text_of(756), padded(""));
  // Compared as a whole record. The control is blank because 757 is 3 past the page start at 754.
  EXPECT_EQ(listing().back(),
            " " + padded(std::string(6, ' ') + "\"FIN\" IN COLUMNS 1-3 TO STOP THE JOB WITHOUT DIAGNOSTIC.") +
                "KORV-757");
}

// Any line of asterisks that follows a line of text underlines it: it starts
// under the name and has the name's length. The frames of the two boxes and
// the closing line are the only other lines of asterisks.
TEST(Description, NoUnderlineDiffersFromTheLengthOfTheNameAbove) {
  // Works on the stored text, not the printed records, and scans all of it, so an underline
  // missing from the tables above is still checked.
  const auto text = description_text();
  ASSERT_EQ(text.size(), 758u);
  int underlines = 0;
  for (std::size_t k = 1; k < text.size(); ++k) {
    const std::string line(text[k]);
    const std::size_t first = line.find_first_not_of(' ');
    // Skips blank lines and lines with anything other than asterisks after the first nonblank. The
    // sides of the boxes drop out here, since they have blanks or text between their asterisks.
    if (first == std::string::npos || line.find_first_not_of('*', first) != std::string::npos) continue;
    // Top and bottom of the input stream box, the closing line, then top and bottom of the NEXT
    // DATA SET box. These numbers must follow if the records move.
    if (k == 28 || k == 36 || k == 748 || k == 751 || k == 755) continue;
    const std::string above(text[k - 1]);
    // Stops before underline_for is given an empty line: name_of would return npos as the start,
    // and building that many blanks throws.
    ASSERT_FALSE(above.empty()) << "asterisks under a blank record at " << k;
    EXPECT_EQ(padded(line), underline_for(above)) << "underline at " << k << " under: " << above;
    ++underlines;
  }
  // The loop only judges underlines that exist. The total catches one that has been left out or
  // has gained a stray character.
  EXPECT_EQ(underlines, 59 + 5);  // 58 titles, the heading of record 001, 5 underlined lines
}

// Stored lines carry no padding; the blanks up to column 72 appear only in the printed record. The
// accepted characters run from blank to '~', the printable ASCII range, so tabs and control
// characters fail.
TEST(Description, TextStaysWithin72PrintableColumns) {
  for (std::size_t k = 0; k < description_text().size(); ++k) {
    const std::string_view line = description_text()[k];
    EXPECT_LE(line.size(), 72u) << "record " << k;
    for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "record " << k;
    // Guards back(), which is undefined on an empty view; blank records are stored as empty lines.
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ') << "trailing blank, record " << k;
    }
  }
}

// The second half starts at the ILECT=4 heading, record 372, which is in the middle of a page (372
// = 6 * 58 + 24). Comparing whole records shows that tags and page controls carry on across the
// join instead of restarting.
TEST(Description, TwoHalvesPrintTheWholeListingInOrder) {
  const auto first = capture([] { describe_deck_part1(); });
  const auto second = capture([] { describe_deck_part2(); });
  ASSERT_EQ(first.size() + second.size(), 758u);
  EXPECT_EQ(first.front().substr(73), "KORV-000");
  EXPECT_EQ(second.front().substr(73), "KORV-372");
  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(both, listing());
}

TEST(Description, PrintingReadsNoCard) {
  cards::deck().use_text("NEXT TITLE CARD\n");
  // Calls capture directly because listing() may already be filled and would then print nothing.
  // The records are discarded; what matters is the deck afterwards.
  capture([] { print_input_description(); });
  std::string line;
  // The deck holds a single card, so if printing had consumed it, this read could not return it.
  ASSERT_TRUE(cards::deck().next_line(line));
  EXPECT_EQ(line, "NEXT TITLE CARD");
}

// The program itself: a "DESCRIPTION " title card lists the description and
// the reader then expects another title card, here "FIN", which ends the job.
TEST(Description, DeckListsTheDescriptionOncePerControlCard) {
  std::string expected;
  // Puts back the newline that split_records removed, since the program's listing is compared as
  // one string.
  for (const std::string& r : listing()) expected += r + "\n";
  const korv::DeckRun once = run_korv91_text("DESCRIPTION \nFIN\n");
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(once.errors, "");
  EXPECT_EQ(once.listing, expected);
  const korv::DeckRun twice = run_korv91_text("DESCRIPTION \nDESCRIPTION \nFIN\n");
  EXPECT_EQ(twice.status, 0);
  // The second listing must equal the first character for character, so its tags start again at
  // KORV-000 and its first record opens a new page.
  EXPECT_EQ(twice.listing, expected + expected);
}

}  // namespace
}  // namespace korv
