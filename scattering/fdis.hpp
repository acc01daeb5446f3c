#pragma once

#include "run/state.hpp"

namespace korv {

// Distorted waves of channel ICH (1 initial, 2 final): kinematics, optical
// potential, partial waves, amplitudes, elastic observables. Reads the rest of
// its section through the potential routine.
void FDIS(Job& job, int ICH);

}  // namespace korv
