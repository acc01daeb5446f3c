/*
 * Records which deck lines a named read took, in whatever list is installed as active.
 */
#include "cards/marks.hpp"

#include "cards/record.hpp"

namespace korv::cards {

namespace {
CardMarks* active = nullptr;
}

CardMarks* card_marks() { return active; }
void set_card_marks(CardMarks* marks) { active = marks; }

void CardMarks::mark(std::string_view name, const Format& format, int first_line, int last_line) {
  for (int line = first_line, part = 1; line <= last_line; ++line, ++part)
    marks_.push_back({calculation_, std::string(name), part, line, format.source()});
}

const CardMark* CardMarks::find(int calculation, std::string_view name, int part) const {
  // Searched backwards, so the latest of several equal marks wins; the pointer holds until marks_
  // next grows.
  for (auto it = marks_.rbegin(); it != marks_.rend(); ++it)
    if (it->calculation == calculation && it->name == name && it->part == part) return &*it;
  return nullptr;
}

void mark_deck_cards(std::string_view name, const Format& format, int records_before) {
  if (active == nullptr) return;
  active->mark(name, format, records_before + 1, deck().records());
}

}  // namespace korv::cards
