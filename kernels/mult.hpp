// Radial multipole factors of the Yukawa ranges and of the two-body Coulomb
// interaction on the bound-state grid.
//
// YMUL(i, k, m), single precision, i = 1..INM fastest, k = 1..18, m = slot:
//   Yukawa slot m = 1..NFR, current order L, x = r_i / CMU(m):
//     k = 1..7   (-1)^nu k_nu(x) e^XM,    nu = L+k-4  (k = 4: order L)
//     k = 8..18  (-1)^nu H i_nu(x) e^-XM, nu = L+k-11 (k = 11: order L;
//                15..18 are recurrence working space)
//     XM = INM H / CMU(m) - 70; both halves may carry 10^(-+5p) from
//     renormalisation, which cancels in YMUL(i,11+d,m) * YMUL(j,4+d,m).
//   Coulomb slot NCOUL (k = 1, 2 only):
//     YMUL(i,2) = (r_i/R)^L, YMUL(i,1) = H / ((2L+1) r_i (r_i/R)^L) or 0.
// Extent: 18 NFR INM + 2 INM words.
#pragma once

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Index of YMUL(i, k, m) in a 1-based view of the table (i fastest, k = 1..18).
inline int ymul_index(int INM, int i, int k, int m) {
  return i + INM * ((k - 1) + 18 * (m - 1));
}

// Tabulates YMUL for the order job.ker.JTR. The Yukawa slots are advanced one
// order at a time from JPREV (the order they hold, -1 for a fresh start); the
// Coulomb slot is always recomputed. Sets job.ker.XJ, XJJ1, X2J1, XJJINV.
// RT is the range table of the interaction (CMU(m) is the first word of the
// record of range m).
void MULT(Job& job, RealView YMUL, int INM, RealView RT, int JPREV);

}  // namespace korv
