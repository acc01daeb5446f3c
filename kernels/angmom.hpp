// Coupling coefficients computed from the log-factorial table, and the pair
// products the interaction kernels read.
//
// Angular momenta are passed doubled, as integers (spin 5/2 -> 5, orbital 3 -> 6).
// FACLOG(k) = ln((k-1)!), k = 1..NFAC; nothing beyond FACLOG(NFAC) is read.
#pragma once

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Wigner 6-j symbol {j1 j2 j3; j4 j5 j6} in the Racah phase convention, or 0
// (broken triangle silently; negative argument, integer/half-integer violation
// or a too short factorial table with a message line).
float DJ6J(int J1, int J2, int J3, int J4, int J5, int J6, DoubleView FACLOG, int NFAC);

// Reduced 3-j coefficient for zero or half-integer projections:
//   P = 2a, Q = 2b, R = 2c:        (-1)^(b+1) (a b c; 0 0 0)
//   P = 2L, Q = 2j1, R = 2j2 odd:  (-1)^(j1+1/2) sqrt((2j1+1)(2j2+1)) (j1 j2 L; 1/2 -1/2 0)
// 0 for every invalid combination; never prints.
float DJ3J(int P, int Q, int R, DoubleView FACLOG, int NFAC);

// DJ3J(0, 2j, 2j) = -sqrt(2j + 1) in closed form (no factorial table
// needed): the factor a transition amplitude of J = 0 between two states of
// angular momentum j receives. A target orbit given with the amplitude
// X = -sqrt(2j + 1) v^2 thus holds (2j + 1) v^2 nucleons.
float monopole_factor(int two_j);

// The eleven products of the pair factors A, D read by the kernels:
// SPAD(1..11) = A, A^2, A D, D, D(A^2-1), D^2, A^3, A D^2, (A^2-1) D^2,
//               D^2 A (A^2-1), D A (A^2-1).
void SPAD(KernelScalars& ker);

}  // namespace korv
