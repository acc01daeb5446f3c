// List-directed (free-format) input: the values of a line separated by blanks
// or commas, as typed at a terminal.
//
//   int elab = 0; double xm = 12;
//   cards::read_list_directed(cards::deck(), elab, xm);
//
// Rules: a value separator is a comma or a slash, each with optional blanks
// around it, or one or more blanks between two values; the end of a line
// counts as a blank, and the read goes on to the next line while items remain.
// "r*c" stands for r copies of c, "r*" for r null values. A null value (two
// commas in a row, a comma first on the line, or r*) leaves its item as it
// was, so items keep their defaults. A slash ends the read: the remaining
// items keep their values. Numbers follow the card rules (integers: optional
// sign and digits; reals: optional sign, digits with at most one point, an
// optional exponent E, e, D, d or a sign right after the mantissa), except
// that the mantissa must hold a digit: a lone sign or point is unreadable. An
// unreadable value, or the end of the input with items left, ends the job with
// a diagnostic and the failure status.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cards/record.hpp"

namespace korv::cards {

struct ListItem {
  enum class Kind : unsigned char { Int32, Float, Double };
  Kind kind = Kind::Int32;
  void* p = nullptr;
};

inline ListItem list_item(std::int32_t& v) { return {ListItem::Kind::Int32, &v}; }
inline ListItem list_item(float& v) { return {ListItem::Kind::Float, &v}; }
inline ListItem list_item(double& v) { return {ListItem::Kind::Double, &v}; }

void read_list_directed(Input& unit, std::span<const ListItem> items);

template <class... Items>
void read_list_directed(Input& unit, Items&... items) {
  const ListItem list[] = {list_item(items)...};
  read_list_directed(unit, std::span<const ListItem>(list));
}

}  // namespace korv::cards
