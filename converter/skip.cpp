/*
 * Passes over records by reading one character of each into a throwaway string.
 */
#include "converter/skip.hpp"

#include <string>

namespace korv {

void skip(cards::Input& unit, int n) {
  static const cards::Format f("(A1)");
  std::string ignored(1, ' ');
  for (int k = 0; k < n; ++k) unit.read(f, ignored);
}

}  // namespace korv
