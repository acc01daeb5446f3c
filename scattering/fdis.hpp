// Distorted waves of one scattering channel.
#pragma once

#include "run/state.hpp"

namespace korv {

// Channel ICH (1 initial, 2 final), called after its section has been read
// and its regions placed (reg.IV, IDW, IDC, IDC1, SF): kinematics, the
// optical potential (which reads the rest of the section), the Coulomb
// functions at the last grid point, the partial-wave amplitudes T_n in AMPL
// and the waves in WAVE, the phase-shift printout, XNORM and JLIM, the
// non-locality correction, the Coulomb phases, and the elastic observables.
void FDIS(Job& job, int ICH);

}  // namespace korv
