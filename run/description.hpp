// The built-in input description, printed for a "DESCRIPTION " title card: a
// fixed manual of the deck, card by card, on 746 listing records.
#pragma once

#include <span>
#include <string_view>

namespace korv {

// Records of the description: 13 pages of 58 lines (the last one shorter).
inline constexpr int kDescriptionRecords = 758;
inline constexpr int kDescriptionPageLines = 58;
// Width of the text of a record (record columns 2-73).
inline constexpr int kDescriptionTextWidth = 72;

// The text of the records, element k for record k (k = 0..745): at most 72
// characters, trailing blanks left out.
std::span<const std::string_view> description_text();

// The two halves of the listing: records 000-371 (title card, card 2,
// sections 1 to 3) and records 372-745 (sections 4 to 7 and the closing box).
void describe_deck_part1();
void describe_deck_part2();

// Prints the whole description: the first half, then the second.
void print_input_description();

}  // namespace korv
