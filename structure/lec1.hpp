#pragma once

#include "run/state.hpp"

namespace korv {

// Section 1: reads the bound-state cards after card 1 and builds the orbit
// table (at ISP) and the bound-state functions (at IBS). Scratch: INM reals at
// reg.S1 and doubles from double index reg.DS1. AVAIL: in, free single words
// from 2*DS1; out, the most words used.
void LEC1(Job& job, int& AVAIL);

}  // namespace korv
