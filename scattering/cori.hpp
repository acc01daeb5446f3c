// Coulomb corrections: integrals with weight x^-2 of products of Coulomb
// functions of the two channels, beyond the matching radius (CORI) and over
// the whole half-line for the regular functions (CORH). The direct radial
// integrals build the Coulomb tail of the transition from them.
//
// Variable: x = r sqrt(k1 k2); channel arguments rho1 = x/E, rho2 = x E with
// E = sqrt(eta1/eta2) (sqrt(k2/k1) for neutral projectiles, eta1 = eta2 = 0).
#pragma once

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Fills, for the calculation in job (ETA, SIG0, AK and JLIM of job.chan):
//   CPH3 rows 1..NJC:        R_l = int_0^inf F_l(rho1) F_l(rho2) x^-2 dx (via CORH)
//   COUF column  9, rows 1..JLIM: int_xM^inf F_l F_l x^-2 dx
//   COUF columns 10, 11, 12:      the same for G F, F G and G G (first letter channel 1)
// and prints the check line of the two lowest regular integrals.
// COUF: the whole 12-column table (12 NJ4 doubles, column c row r at
// (c-1) NJ4 + r), columns 1-8 holding F, F', G, G' of both channels at the
// matching radius. RMK = xM = H INM sqrt(AK(1) AK(2)). The scratch tables go
// to the work array from double index scratch_dstart; the storage checks
// stop the job with "IN CORI" (request 3) or "IN CORH" (request 4). Stops
// with "EF/EI RATIO TOO GREAT" when the larger parameter reaches 2.2 times
// the smaller one (so different parameters must both be positive; equal
// ones may be positive, zero or negative).
void CORI(Job& job, double RMK, DoubleView CPH3, DoubleView COUF, int NJ4, int NJC, int scratch_dstart);

// Whole-line integrals R_l, l = 0..NJC-1, into CPH3 rows 1..NJC, for channels
// that share their reduced mass and charge product (eta1/eta2 = k2/k1).
// For eta1 != eta2 also returns REG = Re ln Gamma(i d) and IMG = -Im ln Gamma(i d),
// d = |eta1 - eta2|; for eta1 == eta2 leaves them unchanged.
void CORH(Job& job, double ETA1, double ETA2, int NJC, double SIG01, double SIG02, double& REG, double& IMG,
          DoubleView CPH3, int scratch_dstart);

}  // namespace korv
