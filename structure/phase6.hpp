#pragma once

#include "run/workarray.hpp"

namespace korv {

// Brings the RPA amplitudes of the configuration table to the internal phase
// convention, in place. Orbit table: 5 words per orbit (NQUA(1..3), V, U);
// configuration table: 4 words per configuration (particle orbit, hole orbit,
// X, Y); both seen through their integer and real views. Every orbit index of
// the configurations must lie in the orbit table.
// K: 1 isospin formalism, 2 phase 1 of Gillet, 3 phase 2 of Gillet, 4 simple
// BCS. Prints the line naming the mode.
void PHASE6(IntView orbit_ints, RealView orbit_reals, IntView conf_ints, RealView conf_reals,
            int NBCONF, int MPAR, int K);

}  // namespace korv
