// Optical potential of one scattering channel on the radial grid r_i = i*H.
#pragma once

#include "run/state.hpp"

namespace korv {

// Fills POT (INM rows x 4 columns, column-major: real central with the
// Coulomb potential subtracted, imaginary central, real spin-orbit, imaginary
// spin-orbit; MeV, positive attracts) for channel c from the standard
// Woods-Saxon parameters VAL(2..16, c) or, with LO(36), from the external
// potential cards. A13 is the cube root of the target mass.
//
// With LO(37) the potential is folded from the two-body interaction with the
// ground-state density of the target (its orbits and configurations at
// ITARG), into the form-factor table at IPW (FF(1), FF(5), ... and the
// proton, neutron and total densities in columns 30-32), or read back from
// the potential file on unit NRY (LOX(5)); with LOX(4) the header, the form
// factors and POT are written to it. Reads the two-body Coulomb card (LOX(3))
// and the file and convergence card (LOX(6)), and leaves LOX(6) = LOX(1),
// NOCOR and the exchange limits JMY, LMY, EPSX, MAX2J for the partial waves.
// A target orbit pair of different l or j, or of a proton with a neutron,
// and a file header of another grid stop the job with their messages.
void POTE(Job& job, float A13, int c, const RealView& POT);

}  // namespace korv
