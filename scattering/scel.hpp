// Elastic observables of one channel: cross section, ratio to Rutherford,
// polarisation and Q at each angle, the total reaction cross section, and
// their graphs.
#pragma once

#include "run/state.hpp"

namespace korv {

// AMPL: the channel's slot of the amplitude table (Re T_n at 4(n-1)+1, Im T_n
// at 4(n-1)+2, n = 1..2*JMAX). ELJ: double index of the scratch where the
// per-J table (JMAX x 6 doubles) and then the angle table (MTETA x 5 reals)
// are placed. Prints one page; a failed storage check prints its message and
// "IN SCEL" and returns without the page.
void SCEL(Job& job, const DoubleView& AMPL, int c, int ELJ);

}  // namespace korv
