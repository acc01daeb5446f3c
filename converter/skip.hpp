// Passing over records of a sequential input unit.
#pragma once

#include "cards/record.hpp"

namespace korv {

// Reads and discards n records of the unit. A unit that ends first stops the
// run with the card reader's end-of-file diagnostic.
void skip(cards::Input& unit, int n);

}  // namespace korv
