// List-directed reading of the korvinp dialogue line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/listdirected.hpp"

namespace korv::testing {
namespace {

struct Values {
  std::int32_t e = -1;
  double a = 12, b = 0.98, c = 1.09, d = 0.55;
  bool operator==(const Values&) const = default;
};

Values read(const std::string& text) {
  cards::Input in(5, nullptr);
  in.use_text(text);
  Values v;
  cards::read_list_directed(in, v.e, v.a, v.b, v.c, v.d);
  // The read leaves the unit after the line(s) it consumed.
  return v;
}

TEST(ListDirected, SeparatorsNullsRepeatsAndTheSlash) {
  struct Case {
    std::string text;
    Values want;
  };
  const std::vector<Case> cases = {
      {"100 40 0.17 1.2 0.6\n", {100, 40, 0.17, 1.2, 0.6}},
      {"100,40,0.17,1.2,0.6\n", {100, 40, 0.17, 1.2, 0.6}},
      {"  100 ,  40 ,0.17 , 1.2,0.6   extra ignored\n", {100, 40, 0.17, 1.2, 0.6}},
      {"100/\n", {100, 12, 0.98, 1.09, 0.55}},
      {"100 40 /\n", {100, 40, 0.98, 1.09, 0.55}},
      {"100,,,1.5\n0.25\n", {100, 12, 0.98, 1.5, 0.25}},          // nulls keep defaults; the read goes on
      {",40/\n", {-1, 40, 0.98, 1.09, 0.55}},                       // a comma first: null
      {"100 2*1.5 2*\n", {100, 1.5, 1.5, 1.09, 0.55}},              // r*c and r*
      {"100 3*,0.5\n", {100, 12, 0.98, 1.09, 0.5}},
      {"+100 1.5D1 2.5e-1 1.0-1 -.5\n", {100, 15, 0.25, 0.1, -0.5}},  // the card number rules
      {"100,\n40/\n", {100, 40, 0.98, 1.09, 0.55}},                 // a line end after a comma is no null
      {"100\t40/\n", {100, 40, 0.98, 1.09, 0.55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Values v = read(c.text);
    EXPECT_EQ(v.e, c.want.e);
    EXPECT_DOUBLE_EQ(v.a, c.want.a);
    EXPECT_DOUBLE_EQ(v.b, c.want.b);
    EXPECT_DOUBLE_EQ(v.c, c.want.c);
    EXPECT_DOUBLE_EQ(v.d, c.want.d);
  }
}

TEST(ListDirectedDeathTest, UnreadableValuesAndAnEarlyEndFail) {
  EXPECT_EXIT(read("1.5/\n"), ::testing::ExitedWithCode(2), "bad value '1.5' on unit 5, reading list-directed");
  EXPECT_EXIT(read("100 x\n"), ::testing::ExitedWithCode(2), "bad value 'x'");
  EXPECT_EXIT(read("0*5/\n"), ::testing::ExitedWithCode(2), "bad repeat count '0\\*5'");
  // A lone sign or point is no number (on a card it would read as 0).
  EXPECT_EXIT(read("20 - 0.17/\n"), ::testing::ExitedWithCode(2), "bad value '-'");
  EXPECT_EXIT(read("20 40 ./\n"), ::testing::ExitedWithCode(2), "bad value '.'");
  EXPECT_EXIT(read("+ 40/\n"), ::testing::ExitedWithCode(2), "bad value '\\+'");
  EXPECT_EXIT(read("20 2*-.E1/\n"), ::testing::ExitedWithCode(2), "bad value '-.E1'");
  EXPECT_EXIT(read("100 40\n"), ::testing::ExitedWithCode(2), "end of file on unit 5");
  EXPECT_EXIT(read(""), ::testing::ExitedWithCode(2), "end of file on unit 5");
}

}  // namespace
}  // namespace korv::testing
