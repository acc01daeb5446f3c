#pragma once

#include "run/state.hpp"

namespace korv {

// Knock-on exchange amplitudes added to TAMP: the projectile is captured into
// a bound orbit while the target nucleon is emitted. For the interaction
// multipoles J = 0, 1, ... (at most JMX; the sum ends at the first J to which
// no pair of partial waves couples) every configuration amplitude X (particle
// orbit captures) and Y (hole orbit captures) is folded by KNAT and KUNN in
// exchange mode (LO(22) set, LO(7) clear) with the density of the captured
// orbit and the incoming wave, multiplied by the emitted orbit, integrated
// with every outgoing wave and recoupled to the transfer J by a 6-j symbol.
// Prints "      **** JX =" J "  ****" and the timing report per multipole.
// Regions from job.reg (YMUL at IFF2, form-factor area at IFF, WAVE at IV,
// bound states at IBS, TAMP at IAMP, FACLOG at IFACT, orbits at ISP,
// configurations at IEX, IT/RT/RAD at IFOR/IFORR/IRAD).
void EXCA(Job& job);

}  // namespace korv
