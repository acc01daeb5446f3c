// Direct transition of one calculation.
//
// First half: for every configuration of the excited state and each of its
// amplitudes X (particle a, hole b) and Y (a and b exchanged), the pair
// density of the two bound orbits is folded with the two-body interaction
// (KNAT or KUNN for the finite ranges and the Coulomb force, ZRFF for the zero
// range) and added to the 20 complex form factors FF of the form-factor area
// at IFF, on top of the macroscopic ones; printed unless LO(14).
//
// Second half: for every incoming partial wave (j = F - 1/2, L = F - 1 and F)
// and every outgoing j' of the triangle with J and of the right parity, the
// radial integral of incoming wave, spin-weighted form factors and outgoing
// wave over the grid, stored in TAMP (4 x NJ x JMAX1 doubles at IAMP). With
// the Coulomb tail (LO(21) false: Coulomb corrections, natural parity, J <= 4)
// each integral starts from its part beyond the grid, the Coulomb multipole
// between Coulomb waves, and a pair with a wave beyond JMAX takes the
// closed-form Coulomb-excitation integral over the whole line alone; without
// the tail such pairs get zero amplitudes.
#pragma once

#include "run/state.hpp"

namespace korv {

void DIRC(Job& job);

}  // namespace korv
