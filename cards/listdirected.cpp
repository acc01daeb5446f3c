#include "cards/listdirected.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "cards/convert.hpp"
#include "cards/stop.hpp"

namespace korv::cards {

namespace {

[[noreturn]] void list_failure(const Input& unit, const std::string& what) {
  std::fprintf(stderr, "%s: %s on unit %d, reading list-directed input\n", program_name().c_str(), what.c_str(),
               unit.unit());
  stop_job(kInputFailure);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// A constant needs a digit before its exponent. A card field of a lone sign
// or point reads as 0, but a list value is a number typed on its own: "-" or
// "." there is a typing error, not a zero.
bool has_mantissa_digit(std::string_view text) {
  std::size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
  for (; k < text.size() && ((text[k] >= '0' && text[k] <= '9') || text[k] == '.'); ++k) {
    if (text[k] != '.') return true;
  }
  return false;
}

// A constant stands alone: blanks inside it would be separators, so the
// card rule that ignores blanks in a field never applies here.
bool store(const ListItem& item, std::string_view text) {
  if (!has_mantissa_digit(text)) return false;
  switch (item.kind) {
    case ListItem::Kind::Int32:
      return convert::read_integer(text, *static_cast<std::int32_t*>(item.p));
    case ListItem::Kind::Float:
      return convert::read_real(text, 0, 0, *static_cast<float*>(item.p));
    case ListItem::Kind::Double:
      return convert::read_real(text, 0, 0, *static_cast<double*>(item.p));
  }
  return false;
}

// Splits "r*c" into its repeat count and constant; a token without a
// star is one copy of itself. Returns false for a malformed count.
bool split_repeat(std::string_view token, int& repeat, std::string_view& constant) {
  const std::size_t star = token.find('*');
  repeat = 1;
  constant = token;
  if (star == std::string_view::npos) return true;
  const std::string_view count = token.substr(0, star);
  if (count.empty() || count.size() > 9) return false;
  int r = 0;
  for (char c : count) {
    if (c < '0' || c > '9') return false;
    r = 10 * r + (c - '0');
  }
  if (r == 0) return false;
  repeat = r;
  constant = token.substr(star + 1);
  return true;
}

}  // namespace

void read_list_directed(Input& unit, std::span<const ListItem> items) {
  std::string line;
  if (!unit.next_line(line)) list_failure(unit, "end of file");
  std::size_t pos = 0;
  std::size_t next = 0;       // next item to be given a value
  bool after_value = false;   // a value (or r*) was the last thing seen
  while (next < items.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size()) {
      // The end of a line is a blank: the read goes on with the next line.
      if (!unit.next_line(line)) list_failure(unit, "end of file");
      pos = 0;
      continue;
    }
    const char c = line[pos];
    if (c == '/') return;
    if (c == ',') {
      if (!after_value) ++next;  // nothing between two separators: a null value
      after_value = false;
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < line.size() && !ends_value(line[end])) ++end;
    const std::string_view token(line.data() + pos, end - pos);
    pos = end;
    after_value = true;
    int repeat = 1;
    std::string_view constant;
    if (!split_repeat(token, repeat, constant)) list_failure(unit, "bad repeat count '" + std::string(token) + "'");
    for (int r = 0; r < repeat && next < items.size(); ++r, ++next) {
      if (constant.empty()) continue;  // r*: r null values
      if (!store(items[next], constant)) list_failure(unit, "bad value '" + std::string(constant) + "'");
    }
  }
}

}  // namespace korv::cards
