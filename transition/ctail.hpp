// Coulomb-tail coefficients: the integral of x^-(J+1) U_l V_l' (J <= 4, the
// Coulomb multipole of a natural-parity transition beyond the grid) expressed
// through four consecutive diagonal integrals of weight x^-2 and boundary
// terms. U_L has parameter etaa at rho_a = x sqrt(etab/etaa), V_L parameter
// etab at rho_b = x sqrt(etaa/etab); l' = l + DELTA. With k = (2l+DELTA-J)/2:
//
//   x^-(J+1) U_l V_l' = sum_m A(m) x^-2 U_(k+m-1) V_(k+m-1)
//                       + d/dx [B(1) U_l V_l' + B(2) U_l V_(l'+1)
//                               + B(3) U_(l+1) V_l' + B(4) U_(l+1) V_(l'+1)]
//
// for every x, with the B(i) evaluated at Q = 1/x. The identity rests only
// on the Coulomb equation and the recurrences in L, so it holds for regular,
// irregular or any fixed combination of the functions.
#pragma once

#include <array>

namespace korv {

// A(1..4) and, when flag == 0, B(1..4) (element 0 unused; B untouched when
// flag != 0). SQE = sqrt(etaa etab), Q = 1/x (1/xM at the matching radius).
// J = 2, 3, 4 take their own forms; any other J the dipole form (J = 0 too).
// Divides by etaa, etab, SQE and, in the dipole form with etaa != etab, by
// etaa^2 - etab^2: both parameters must be non-zero.
void CTAIL(int LMIN, std::array<double, 5>& A, std::array<double, 5>& B, double SQE, double ETAA,
           double ETAB, double Q, int J, int DELTA, int flag);

}  // namespace korv
