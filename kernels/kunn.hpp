// Unnatural-parity interaction kernel: the counterpart of KNAT
// (kernels/knat.hpp) for multipole transfers of parity -(-1)^J. It folds the
// finite-range components with the density pieces of one pair and adds to
// the same 20 complex form factors; the two-body Coulomb interaction (central,
// spin independent) has no unnatural-parity part.
#pragma once

#include <array>

#include "kernels/knat.hpp"
#include "kernels/tunn.hpp"
#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Quadratic-term coefficients WUNN(k, s): k = 1 ((L.S)**2, combination Q2),
// k = 2 (spin-dependent L**2, Q3), s = 1..320; index 0 unused.
using WunnTable = std::array<std::array<float, 321>, 3>;

// Arguments as for KNAT. Modes: LO(7) set: hand each range to the non-local
// exchange-kernel builder NOLO whatever LO(22) is (FF and dens as for KNAT in
// that mode); LO(7) clear and LO(22) set: clear FF first, then fold
// and add (T=0 strengths negated); otherwise fold and add. The quadratic
// types 9..14 enter through the combinations Q2 ((L.S)**2) and Q3
// (spin-dependent L**2) with the table WUNN, and Q1 (L**2 without spin
// dependence) through closed-form slots.
void KUNN(Job& job, IntView IT, RealView RT, RealView RAD, RealView YMUL, RealView grid,
          RealView FF, RealView dens, int INM, int IB, float Z);

// The coefficient slots CUNN(s), s = 1..334, of one range: both parts at once
// (every coefficient is a real angular factor times a complex strength).
// Returns the central coefficients of the diagonal correction in C0u (FF(1))
// and C1u (FF(2)).
void CUNN(const KernelScalars& ker, kernel_fold::Strengths st, bool lo25, const WunnTable& WUNN,
          std::array<kernel_fold::cfloat, 335>& C, kernel_fold::cfloat& C0u,
          kernel_fold::cfloat& C1u);

// Builds WUNN for the current J, A, D when some finite range has a type 9..14
// (the generated tables of kernels/wunn_q_table.hpp); returns at once, WUNN
// untouched, when none has. Always returns true (the table is complete).
bool QUNN(const Job& job, IntView IT, int NFR, float H, WunnTable& WUNN);

}  // namespace korv
