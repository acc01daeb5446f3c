// Format descriptions of card images and listing records: "(14I5)",
// "(1P,6E20.6)", "(5X,'TEXT',I5/)", "8('|',I4,2I3,3X)".
//
// A Format is parsed once, where it is declared (a function-local `static const
// Format` at the call site), and then drives any number of reads and writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korv::cards {

enum class Op : unsigned char {
  I, F, E, D, L, A,  // data descriptors (consume one item each)
  X, T, TR, Slash, Text, Scale,
  Group,
};

struct Node {
  Op op = Op::X;
  int repeat = 1;  // repeat count in front of the descriptor or group
  int w = 0;       // field width (0 for A without width); X, T, TR: column count
  int d = 0;       // decimals; Scale: k of kP
  std::string text;           // quoted text
  std::vector<Node> children; // Group
};

class Format {
 public:
  // Parses a format description; a malformed description is a programming
  // error and aborts with a message naming it.
  explicit Format(std::string_view source);

  const std::string& source() const { return source_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  // Index in nodes() where format reversion resumes: the last top-level group,
  // or 0 when there is none.
  std::size_t reversion() const { return reversion_; }
  bool has_data() const { return has_data_; }

 private:
  std::string source_;
  std::vector<Node> nodes_;
  std::size_t reversion_ = 0;
  bool has_data_ = false;
};

}  // namespace korv::cards
