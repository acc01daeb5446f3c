// One single-particle radial function u(r) = r·R(r) on the bound-state grid:
// a harmonic-oscillator function, or the eigenfunction of a Woods–Saxon well
// (central, spin–orbit and Coulomb terms) whose central depth is searched so
// that the orbit has the given binding energy.
#pragma once

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// U:        out, INM values; value k is u at r' = k·HEFF, scaled by sqrt(HEFF/H)
//           so that it is normalised on the grid of step H.
// NQ1..NQ3: number of nodes + 1, orbital L, 2·(j − L).
// ALP:      oscillator parameter (fm⁻¹), or the binding energy (MeV, positive)
//           for the Woods–Saxon form, which replaces a non-positive one by 0.01.
// DS:       double scratch for the Woods–Saxon integration table; AVAIL is its
//           size in single words and USED (out) what was used (0 for the
//           oscillator).
// saxon:    Woods–Saxon form (reads its two parameter cards); print: list U.
// opt:      reads LO(11) (non-locality factor), sets LO(19) on a storage failure.
// Stops the job on a table that does not fit, on a geometry the grid cannot
// hold and on a depth search that does not converge.
void STDP(RealView U, int NQ1, int NQ2, int NQ3, double& ALP, DoubleView DS, int INM, float HEFF, float H,
          Options& opt, bool saxon, bool print, int NDIM, int AVAIL, int& USED);

// Number of depth-search iterations after which the job is stopped.
inline constexpr int kMaxDepthIterations = 300;

}  // namespace korv
