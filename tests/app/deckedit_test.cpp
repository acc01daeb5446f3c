// Rewriting a number of a deck through the card's own format.
#include <gtest/gtest.h>

#include "app/deckedit.hpp"

namespace korv::app {
namespace {

TEST(DeckEdit, FieldRewrittenInItsFormatOthersKept) {
  struct Case {
    std::string card, format;
    int item;
    double value, stored;
    std::string expect;
  };
  const Case cases[] = {
      {"  150    1    1", "(14I5)", 0, 300, 300, "  300    1    1"},
      {"   35   25    0    0    0", "(14I5)", 1, 35, 35, "   35   35    0    0    0"},
      // Blank fields read as zero and come back as zero; the changed field is
      // rounded to the decimals of its F10.5 descriptor.
      {"    46.740      1.17      0.75", "(3F10.5)", 1, 1.234567, 1.23457, "  46.74000   1.23457   0.75000"},
      {"       0.1", "(7F10.5)", 0, 0.05, 0.05, "   0.05000"},
      {"       0.1       2.0", "(7F10.5)", 0, 0.05, 0.05, "   0.05000   2.00000"},
  };
  for (const auto& c : cases) {
    std::string card = c.card, error;
    double stored = 0;
    ASSERT_TRUE(rewrite_field(card, c.format, c.item, c.value, stored, error)) << error;
    EXPECT_EQ(card, c.expect);
    EXPECT_FLOAT_EQ(static_cast<float>(stored), static_cast<float>(c.stored));
    double back = 0;
    ASSERT_TRUE(read_field(card, c.format, c.item, back));
    EXPECT_EQ(back, stored);
  }
}

TEST(DeckEdit, RefusesToLoseDigitsOfOtherFields) {
  // 1.234567 punched with its point reads exactly; written in F10.5 it would
  // lose its last digits, so the rewrite is refused.
  std::string card = "  1.234567       2.0", error;
  double stored = 0;
  EXPECT_FALSE(rewrite_field(card, "(3F10.5)", 1, 3.0, stored, error));
  EXPECT_NE(error.find("other values"), std::string::npos);
  EXPECT_EQ(card, "  1.234567       2.0");
  EXPECT_FALSE(rewrite_field(card, "(3F10.5)", 7, 3.0, stored, error));
}

TEST(DeckEdit, SplitAndJoinKeepTheCards) {
  const std::string deck = "A\r\n  B\n\nC\n";
  const auto cards = split_deck(deck);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[1], "  B");
  EXPECT_EQ(join_deck(cards), "A\n  B\n\nC\n");
}

}  // namespace
}  // namespace korv::app
