// Inelastic results page of one excitation: cross section, asymmetry,
// polarisation, spin-flip probability and Q per angle from the reduced
// amplitudes TAMP, the integrated cross section and the graphs; with a sum
// over J (ISUM /= 1) the cross-section-weighted sums in SUMJ and, for the
// last J, the summed page.
#pragma once

#include "run/state.hpp"

namespace korv {

// KIND 1: direct term (graph options NG(1), NG(2), SUMJ columns 1-5);
// KIND 2: antisymmetrised (NG(3), NG(4), SUMJ columns 6-10).
void RESU(Job& job, int KIND);

}  // namespace korv
