#pragma once

#include "run/state.hpp"

namespace korv {

// Section 2: reads the interaction cards after card 1 and fills IT (at IFOR),
// RT (at IFORR) and RAD (at IRAD). Scratch from reg.NFREE. AVAIL: in, free
// single words from the scratch start; out, the words used.
void LEC2(Job& job, int& AVAIL);

}  // namespace korv
