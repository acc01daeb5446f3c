/*
 * Turns the text of a format description into a tree of Node values by recursive descent. The
 * Format constructor runs Parser over the whole text, then picks the node where reversion resumes
 * and refuses a format whose repeated tail would take no item. Parser keeps one position that only
 * moves forward, so its methods must be called in the order of the grammar. A syntax error aborts
 * the program.
 */
#include "cards/format.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace korv::cards {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::vector<Node> parse_top() {
    skip_blanks();
    expect('(');
    auto list = parse_list();
    expect(')');
    skip_blanks();
    if (pos_ != s_.size()) fail("text after the closing parenthesis");
    return list;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "internal error: malformed format %.*s: %s at position %zu\n",
                 static_cast<int>(s_.size()), s_.data(), what, pos_ + 1);
    std::abort();
  }
  void skip_blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // Skips blanks for good, so that after a call s_[pos_] is the character returned; '\0' stands
  // for the end of the text.
  char peek() {
    skip_blanks();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  char upper_peek() { return static_cast<char>(std::toupper(static_cast<unsigned char>(peek()))); }
  void expect(char c) {
    if (peek() != c) fail("unexpected character");
    ++pos_;
  }
  bool digit_next() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
  int number() {
    if (!digit_next()) fail("number expected");
    int n = 0;
    // Digits come straight from s_, not through peek, so a blank ends the number.
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      n = n * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    return n;
  }

  std::vector<Node> parse_list() {
    std::vector<Node> list;
    while (true) {
      char c = peek();
      // The closing parenthesis, or the end of the text, is left for the caller's expect to accept
      // or report.
      if (c == ')' || c == '\0') return list;
      if (c == ',') {
        ++pos_;
        continue;
      }
      parse_item(list);
    }
  }

  void parse_item(std::vector<Node>& list) {
    char c = peek();
    // -1 means that no number was written, which keeps an explicit 0 apart from the default.
    int count = -1;
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++pos_;
      count = number();
    } else if (digit_next()) {
      count = number();
    }
    c = upper_peek();
    Node n;
    if (c == 'P') {  // kP scale factor; may be followed directly by a descriptor
      ++pos_;
      n.op = Op::Scale;
      // -2P gives d = -2 and a bare P gives 0. In 1P6E20.6 the Scale node ends here and 6E20.6 is
      // parsed as the next item.
      n.d = negative ? -count : (count < 0 ? 0 : count);
      list.push_back(n);
      return;
    }
    if (negative) fail("sign before a descriptor");
    n.repeat = count < 0 ? 1 : count;
    if (c == '(') {
      ++pos_;
      n.op = Op::Group;
      n.children = parse_list();
      expect(')');
    } else if (c == '\'' || c == '"') {
      n.op = Op::Text;
      n.text = quoted(s_[pos_]);
    } else if (c == '/') {
      ++pos_;
      n.op = Op::Slash;
    } else if (c == 'X') {
      ++pos_;
      n.op = Op::X;
      // The number counts columns, not repeats: 5X is one node with w = 5.
      n.w = count < 0 ? 1 : count;
      n.repeat = 1;
    } else if (c == 'T') {
      ++pos_;
      n.op = Op::T;
      if (upper_peek() == 'R') {
        ++pos_;
        n.op = Op::TR;
      }
      n.w = number();
    } else if (c == 'I' || c == 'L') {
      ++pos_;
      n.op = c == 'I' ? Op::I : Op::L;
      n.w = number();
    } else if (c == 'F' || c == 'E' || c == 'D') {
      ++pos_;
      n.op = c == 'F' ? Op::F : (c == 'E' ? Op::E : Op::D);
      n.w = number();
      expect('.');
      n.d = number();
    } else if (c == 'A') {
      ++pos_;
      n.op = Op::A;
      n.w = digit_next() ? number() : 0;
    } else {
      fail("unknown descriptor");
    }
    list.push_back(std::move(n));
  }

  std::string quoted(char q) {
    ++pos_;
    std::string t;
    while (true) {
      if (pos_ >= s_.size()) fail("unterminated text");
      char c = s_[pos_++];
      if (c == q) {
        // A doubled quote stands for one quote character: 'A''B' gives A'B.
        if (pos_ < s_.size() && s_[pos_] == q) {
          t += q;
          ++pos_;
          continue;
        }
        return t;
      }
      t += c;
    }
  }

  // Not a copy: the characters must outlive the parser.
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool contains_data(const std::vector<Node>& list) {
  for (const auto& n : list) {
    switch (n.op) {
      case Op::I: case Op::F: case Op::E: case Op::D: case Op::L: case Op::A:
        return true;
      case Op::Group:
        if (contains_data(n.children)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

Format::Format(std::string_view source) : source_(source) {
  nodes_ = Parser(source).parse_top();
  // The last match wins: (I5,2(I3),F8.2,(I4)) has groups at 1 and 3, so reversion_ is 3. Nested
  // groups do not count.
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].op == Op::Group) reversion_ = i;
  has_data_ = contains_data(nodes_);
  // Reversion resumes at the last top-level group: without a data descriptor
  // from there on, items left over would start records forever.
  if (has_data_ && !contains_data(std::vector<Node>(nodes_.begin() + static_cast<std::ptrdiff_t>(reversion_), nodes_.end()))) {
    std::fprintf(stderr, "internal error: malformed format %s: no data descriptor after the reversion point\n",
                 source_.c_str());
    std::abort();
  }
}

}  // namespace korv::cards
