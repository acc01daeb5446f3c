// Where the deck's settings stand: the deck reader marks the cards that hold
// the numerical settings and the physical parameters (the card with INM, the
// step H, the partial-wave limits, the optical-model parameters, the
// form-factor parameters of the excited state) with a name, the calculation
// they belong to, their line in the deck and the format they were read with.
// Tools that rewrite a deck (a convergence study, a fit) find the cards there
// and rewrite them through the same format. Nothing is kept unless a mark list
// is installed (set_card_marks); the listing never depends on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cards/format.hpp"

namespace korv::cards {

struct CardMark {
  int calculation = 0;  // 1, 2, ... in the order of the title cards
  std::string name;     // e.g. "INM", "H", "JMAX", "VAL 4"
  int part = 1;         // k-th card of a read that took several cards
  int line = 0;         // line of the card image in the deck, from 1
  std::string format;   // the format the card was read with
};

class CardMarks {
 public:
  void begin_calculation() { ++calculation_; }
  int calculation() const { return calculation_; }
  void mark(std::string_view name, const Format& format, int first_line, int last_line);
  void add(const CardMark& m) {
    marks_.push_back(m);
    if (m.calculation > calculation_) calculation_ = m.calculation;
  }
  const std::vector<CardMark>& marks() const { return marks_; }
  // The mark of a name in a calculation (part k), or nullptr.
  const CardMark* find(int calculation, std::string_view name, int part = 1) const;

 private:
  std::vector<CardMark> marks_;
  int calculation_ = 0;
};

CardMarks* card_marks();
void set_card_marks(CardMarks* marks);

// Marks the cards of the deck taken since line first_line (the value of
// deck().records() before the read) up to the last card read.
void mark_deck_cards(std::string_view name, const Format& format, int records_before);

}  // namespace korv::cards
