// Printing of the input description: every record is the carriage control,
// the 72 text columns and the tag "KORV-nnn" with the record number.
#include "run/description.hpp"

#include <string>

#include "cards/record.hpp"

namespace korv {
namespace {

// Records first..last (0-based record numbers, as in the tags). A new page
// starts on every 58th record whatever its content, so a card description may
// run over a page break.
void print_records(int first, int last) {
  static const cards::Format record("(A1,A72,'KORV-',3I1)");
  const auto text = description_text();
  std::string line;
  for (int k = first; k <= last; ++k) {
    const std::string_view control = (k % kDescriptionPageLines == 0) ? "1" : " ";
    line.assign(text[static_cast<std::size_t>(k)]);
    line.resize(static_cast<std::size_t>(kDescriptionTextWidth), ' ');
    cards::listing().write(record, control, line, k / 100, k / 10 % 10, k % 10);
  }
}

constexpr int kSecondHalf = 372;  // the heading of section 4

}  // namespace

void describe_deck_part1() { print_records(0, kSecondHalf - 1); }

void describe_deck_part2() { print_records(kSecondHalf, kDescriptionRecords - 1); }

void print_input_description() {
  describe_deck_part1();
  describe_deck_part2();
}

}  // namespace korv
