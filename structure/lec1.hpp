#pragma once

#include "run/state.hpp"

namespace korv {

// Section 1: reads the bound-state cards after card 1 (step and recoil mass,
// options, then per orbit its quantum numbers, ALP and weights, Woods–Saxon
// cards, BCS amplitude), sets H, and builds the orbit table (5 words per
// orbit at ISP: NQUA(1..3), V, U) and the bound-state functions (INM values
// per orbit at IBS). Scratch: INM reals at reg.S1 and doubles from double
// index reg.DS1. AVAIL: in, free single words from 2*DS1; out, the most words
// used by one orbit. Stops the job on storage exhaustion and on input it
// cannot use (a step or an oscillator parameter that is not positive, |V| > 1).
void LEC1(Job& job, int& AVAIL);

}  // namespace korv
