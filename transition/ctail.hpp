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
#include <complex>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// A(1..4) and, when flag == 0, B(1..4) (element 0 unused; B untouched when
// flag != 0). SQE = sqrt(etaa etab) with the sign of the parameters
// (negative for an attractive charge product), Q = 1/x (1/xM at the matching
// radius).
// J = 2, 3, 4 take their own forms; any other J the dipole form (J = 0 too).
// Divides by etaa, etab, SQE and, in the dipole form with etaa != etab, by
// etaa^2 - etab^2: both parameters must be non-zero.
void CTAIL(int LMIN, std::array<double, 5>& A, std::array<double, 5>& B, double SQE, double ETAA,
           double ETAB, double Q, int J, int DELTA, int flag);

// Constants of the Coulomb tail of the direct radial integrals, from the
// grid, the wave numbers and Sommerfeld parameters of both channels, the
// multipole order job.deck.J and the Coulomb form factor at the last grid
// point job.ker.CTOT.
struct CoulombTailConstants {
  double RMAX = 0;  // H INM, fm
  double Q = 0;     // 1/xM = 1/(sqrt(k1 k2) H INM)
  float W12 = 0;    // H^2 Q^J / (12 RMAX): end correction of the rectangle sum
  double C6 = 0;    // 6/H - (J+1)/RMAX, fm^-1
  double CT = 0;    // CTOT INM / Q^J
  double SQE = 0;   // sqrt(eta1 eta2), with the sign of the charge product
};
CoulombTailConstants coulomb_tail_constants(const Job& job);

// The tail quantities of one pair of orbital momenta, L1 in channel 1 and L2
// in channel 2 (R(1..4) only when flag == 0, element 0 unused).
struct CoulombTailIntegrals {
  // Integrals from xM to infinity of x^-(J+1) X_L1(rho1) Y_L2(rho2) for
  // (X, Y) = (F, F), (G, F), (F, G), (G, G), less the end correction of the
  // grid sum that gives the last grid point the full weight H.
  std::array<double, 5> R{};
  // Integral from 0 to infinity of x^-(J+1) F_L1(rho1) F_L2(rho2).
  double TC = 0;
};

// From the base integrals (COUF columns 9..12, rows 1..JLIM, and CPH column
// 3, rows 1..NJC) and the Coulomb functions at the matching radius (COUF
// columns 1..8, 12 NJ4 doubles in all) through CTAIL. flag != 0: both waves
// are regular Coulomb functions over the whole line, only TC is formed.
// Stops with " STOP IN FINITE INTEGRAL" when the base integrals from xM run
// out (JLIM rows), with " STOP IN INFINITE INTEGRAL" when those from 0 do
// (NJC rows). For a neutral projectile (SQE = 0) the integrals are zero.
CoulombTailIntegrals coulomb_tail_integrals(const Job& job, const CoulombTailConstants& k, int L1, int L2, int flag,
                                            DoubleView COUF, int NJ4, DoubleView CPH3, int NJC);

// The tail quantities depend only on (L1, L2): successive j' = L2 +- 1/2
// share them. A stored entry is reused unless the orbital momenta differ or
// the full quantities (flag 0) are wanted and only TC was formed (flag 1).
struct CoulombTailCache {
  int L1 = -1, L2 = -1, flag = -1;
  CoulombTailIntegrals integrals;
};
const CoulombTailIntegrals& cached_coulomb_tail_integrals(CoulombTailCache& cache, const Job& job,
                                                           const CoulombTailConstants& k, int L1, int L2, int flag,
                                                           DoubleView COUF, int NJ4, DoubleView CPH3, int NJC);

// The tail start of one radial integral, CT e^(i phi) Omega with phi the sum
// of the two Coulomb phases (CPH columns 1 and 2 at L1, L2) and
//   flag 0: Omega = (1 + i tau1)(1 + i tau2) R1 + tau1 (1 + i tau2) R2
//                   + (1 + i tau1) tau2 R3 + tau1 tau2 R4,
//   flag 1: Omega = TC,
// tau1, tau2 the amplitudes T = (S - 1)/2i of the incoming and outgoing
// partial waves: outside the grid each wave is e^(i phi) (F + T (G + i F)).
std::complex<double> coulomb_tail_start(const CoulombTailConstants& k, const CoulombTailIntegrals& t, int flag,
                                        std::complex<double> tau1, std::complex<double> tau2, double phi);

}  // namespace korv
