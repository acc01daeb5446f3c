// Seven-point (sixth-order) derivatives of a function tabulated on the radial
// grid k = 1..N, with the origin taken as a further point where the function
// vanishes (true of u(r) = r·R(r) and of the form factors built from it).
#pragma once

#include "run/workarray.hpp"

namespace korv {

// First derivative per step: D(k) = dF/dk. N >= 7; D must not be F.
void DERI(RealView F, RealView D, int N);

// Second derivative per squared step: D2(k) = d²F/dk². N >= 7; D2 must not be F.
void DER2(RealView F, RealView D2, int N);

}  // namespace korv
