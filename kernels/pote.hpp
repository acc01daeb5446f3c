// Optical potential of one scattering channel on the radial grid r_i = i*H.
#pragma once

#include "run/state.hpp"

namespace korv {

// Fills POT (INM rows x 4 columns, column-major: real central with the
// Coulomb potential subtracted, imaginary central, real spin-orbit, imaginary
// spin-orbit; MeV, positive attracts) for channel c from the standard
// Woods-Saxon parameters VAL(2..16, c) or, with LO(36), from the external
// potential cards. A13 is the cube root of the target mass. The folded
// potential (LO(37)) stops the job: it is not available in this build.
void POTE(Job& job, float A13, int c, const RealView& POT);

}  // namespace korv
