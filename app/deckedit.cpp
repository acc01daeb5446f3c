/*
 * Changes one number on a card image by decoding the whole card into typed arrays, replacing one
 * entry and encoding the values again through the same format. Item numbers index the flattened
 * descriptor list that collect builds, so reader and writer agree on which field item k is. The
 * new card is decoded once more and compared with the old values before it replaces the caller's
 * string, which is why a failed rewrite leaves the deck untouched.
 */
#include "app/deckedit.hpp"

#include <cstdint>
#include <cstring>

#include "cards/format.hpp"
#include "cards/record.hpp"

namespace korv::app {

namespace {

// The data descriptors of the first record of a format, in order.
void collect(const std::vector<cards::Node>& nodes, std::vector<cards::Op>& ops, bool& ended) {
  // Repeats are unrolled, so 2(I3,F5.1) gives I, F, I, F. The flag is shared through the
  // recursion: a slash inside a nested group also stops the outer levels.
  for (const auto& n : nodes) {
    if (ended) return;
    switch (n.op) {
      case cards::Op::I: case cards::Op::F: case cards::Op::E: case cards::Op::D: case cards::Op::L:
      case cards::Op::A:
        for (int r = 0; r < n.repeat; ++r) ops.push_back(n.op);
        break;
      case cards::Op::Group:
        for (int r = 0; r < n.repeat && !ended; ++r) collect(n.children, ops, ended);
        break;
      case cards::Op::Slash: ended = true; break;
      default: break;
    }
  }
}

// The values of one card, typed by descriptor.
struct CardValues {
  // The four vectors run in parallel, one entry per descriptor. Entry k carries data in the vector
  // that matches ops[k]; in the others it keeps its default.
  std::vector<cards::Op> ops;
  std::vector<std::int32_t> ints;
  std::vector<float> reals;  // card fields are single precision
  std::vector<std::string> texts;
};

// Expects a fresh v, because collect appends to ops without clearing it.
bool read_card(const std::string& card, const cards::Format& format, CardValues& v) {
  bool ended = false;
  collect(format.nodes(), v.ops, ended);
  // Sized before the references are built: refs holds pointers into these vectors, and a later
  // resize would leave them dangling.
  v.ints.assign(v.ops.size(), 0);
  v.reals.assign(v.ops.size(), 0.0f);
  v.texts.assign(v.ops.size(), std::string());
  std::vector<cards::ItemRef> refs;
  for (std::size_t k = 0; k < v.ops.size(); ++k) {
    switch (v.ops[k]) {
      case cards::Op::I: case cards::Op::L: refs.push_back({cards::ItemRef::Kind::Int32, &v.ints[k], 1}); break;
      case cards::Op::A: refs.push_back({cards::ItemRef::Kind::Text, &v.texts[k], 1}); break;
      default: refs.push_back({cards::ItemRef::Kind::Float, &v.reals[k], 1}); break;
    }
  }
  // Only descriptors that cannot fail are used past the card's end: the reader
  // pads a short card with blanks.
  cards::Input in(0, nullptr);
  in.use_text(card + "\n");
  in.read_list(format, refs);
  return true;
}

// Writes the first n values of the card (the writer stops at the first data
// descriptor without a value).
std::string write_card(const cards::Format& format, const CardValues& v, std::size_t n) {
  cards::detail::OutList list;
  for (std::size_t k = 0; k < n && k < v.ops.size(); ++k) {
    switch (v.ops[k]) {
      case cards::Op::I: list.add(v.ints[k]); break;
      case cards::Op::L: list.add(v.ints[k] != 0); break;
      case cards::Op::A: list.add(std::string_view(v.texts[k])); break;
      default: list.add(v.reals[k]); break;
    }
  }
  std::string record;
  cards::Output sink(0, nullptr);
  sink.capture(&record);
  sink.write_list(format, list.values);
  sink.capture(nullptr);
  // Card images carry no line end, so the one the writer adds is taken off.
  if (!record.empty() && record.back() == '\n') record.pop_back();
  return record;
}

// Reals are compared bit by bit, so 0.0 and -0.0 count as different. Both arguments must come from
// the same format, since a's length is used to index b.
bool same(const CardValues& a, const CardValues& b, std::size_t skip) {
  for (std::size_t k = 0; k < a.ops.size(); ++k) {
    if (k == skip) continue;
    if (a.ints[k] != b.ints[k] || a.texts[k] != b.texts[k]) return false;
    if (std::memcmp(&a.reals[k], &b.reals[k], sizeof(float)) != 0) return false;
  }
  return true;
}

}  // namespace

// An empty line in the middle is kept as an empty card, so card numbers stay equal to line
// numbers. A final newline adds no card: "A\nB" and "A\nB\n" both give two.
std::vector<std::string> split_deck(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

std::string join_deck(const std::vector<std::string>& cards) {
  std::string text;
  for (const auto& c : cards) {
    text += c;
    text += '\n';
  }
  return text;
}

// Logical items read as their stored integer. A text item yields false although value has been
// overwritten by then.
bool read_field(const std::string& card, const std::string& format, int item, double& value) {
  const cards::Format f(format);
  CardValues v;
  read_card(card, f, v);
  if (item < 0 || item >= static_cast<int>(v.ops.size())) return false;
  const auto k = static_cast<std::size_t>(item);
  value = (v.ops[k] == cards::Op::I || v.ops[k] == cards::Op::L) ? v.ints[k] : v.reals[k];
  return v.ops[k] != cards::Op::A;
}

bool rewrite_field(std::string& card, const std::string& format, int item, double value, double& stored,
                   std::string& error) {
  const cards::Format f(format);
  CardValues v;
  read_card(card, f, v);
  if (item < 0 || item >= static_cast<int>(v.ops.size()) || v.ops[static_cast<std::size_t>(item)] == cards::Op::A) {
    error = "the card read with " + format + " has no numeric field " + std::to_string(item + 1);
    return false;
  }
  const auto k = static_cast<std::size_t>(item);
  CardValues changed = v;
  // Integer fields drop the fraction: 2.9 is stored as 2.
  if (v.ops[k] == cards::Op::I || v.ops[k] == cards::Op::L)
    changed.ints[k] = static_cast<std::int32_t>(value);
  else
    changed.reals[k] = static_cast<float>(value);
  // As many fields as the card punches (at least up to the changed one), so
  // that the fields the card leaves blank stay blank.
  std::size_t punched = card.find_last_not_of(' ');
  // Width of the card without trailing blanks. With 3F10.5, a card punched to column 20 and item 0
  // changed, one value gives 10 columns, two give 20, and the loop stops there with the third
  // field still blank.
  punched = punched == std::string::npos ? 0 : punched + 1;
  std::string written;
  for (std::size_t n = k + 1; n <= v.ops.size(); ++n) {
    written = write_card(f, changed, n);
    if (written.size() >= punched) break;
  }
  if (written.size() < card.size()) written += card.substr(written.size());
  CardValues back;
  read_card(written, f, back);
  // Catches values the format cannot carry back, such as one that loses digits when it is written
  // again.
  if (!same(v, back, k)) {
    error = "rewriting the card through " + format + " would change its other values: " + card;
    return false;
  }
  stored = (back.ops[k] == cards::Op::I || back.ops[k] == cards::Op::L) ? back.ints[k] : back.reals[k];
  card = written;
  return true;
}

bool rewrite_marked(std::vector<std::string>& deck, const cards::CardMark& mark, int item, double value,
                    double& stored, std::string& error) {
  // Marks count lines from 1, the vector from 0.
  if (mark.line < 1 || mark.line > static_cast<int>(deck.size())) {
    error = "no card at line " + std::to_string(mark.line);
    return false;
  }
  return rewrite_field(deck[static_cast<std::size_t>(mark.line - 1)], mark.format, item, value, stored, error);
}

}  // namespace korv::app
