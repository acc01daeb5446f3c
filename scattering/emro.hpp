// Reduced rotation matrix elements d^J_{M1 M2}(theta) for a run of J values.
#pragma once

#include "run/workarray.hpp"

namespace korv {

// Fills D(1..ND) with d^J_{M1 M2}(theta) for J = J0, J0+1, ..., J0+ND-1 by the
// three-term recursion in J. C = cos(theta/2), S = sin(theta/2); SQ(k) =
// sqrt(k) for k = 1..NSQ. J0, M1, M2 are integers or half-integers (J0 - M1
// integral). Elements with J below max(|M1|, |M2|) are zero. When the table
// of square roots is too short for the range, a message is printed, the
// elements it cannot reach are set to zero and ND is reduced.
void EMRO(float J0, float M1, float M2, double C, double S, const DoubleView& SQ, int NSQ,
          const DoubleView& D, int& ND);

}  // namespace korv
