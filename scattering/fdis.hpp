// Distorted waves of one scattering channel.
#pragma once

#include "run/state.hpp"

namespace korv {

// 2 (mass unit)/(hbar c)^2 in MeV^-1 fm^-2, the mass unit being 931.189 MeV
// per atomic mass unit: k^2 = kTwoMassUnitOverHbarC2 * mu * E for a reduced
// mass mu in atomic mass units and an energy E in MeV. The one constant of
// the wave numbers, of the distorted-wave equation (HC2) and of the
// cross-section factor XNORM, so that the inelastic cross sections use the
// masses the waves were computed with.
inline constexpr double kTwoMassUnitOverHbarC2 = 0.04783260077238083;

// XNORM of the channels 1 and 2: (2 m_u/(hbar c)^2) sqrt(mu1 mu2/(4 k1^3 k2)),
// the factor of the transition amplitudes in the inelastic cross section.
float cross_section_factor(const Channels& ch);

// Channel ICH (1 initial, 2 final), called after its section has been read
// and its regions placed (reg.IV, IDW, IDC, IDC1, SF): kinematics, the
// optical potential (which reads the rest of the section), the Coulomb
// functions at the last grid point, the partial-wave amplitudes T_n in AMPL
// and the waves in WAVE, the phase-shift printout, XNORM and JLIM, the
// non-locality correction, the Coulomb phases, and the elastic observables.
void FDIS(Job& job, int ICH);

}  // namespace korv
