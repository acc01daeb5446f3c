// Natural-parity interaction kernel: folds the finite-range (Yukawa)
// components of the effective interaction, and the two-body Coulomb
// interaction, with the radial density of one pair of nucleon states for one
// multipole order J of parity (-1)^J, and adds the result to the 20 complex
// form factors FF.
//
// The fold machinery (combination of the strengths with the isospin weights,
// the term-group pipeline with its running sums, the density dependence and
// the diagonal correction) is shared with the unnatural-parity kernel KUNN
// (kernels/kunn.hpp) and declared below.
#pragma once

#include <array>
#include <complex>
#include <span>

#include "kernels/tnat.hpp"
#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

struct QuadTerm;

// Quadratic spin-orbit and L**2 coefficients WNAT(k, s): k = 1..3 (the
// combinations Q1, Q2, Q3), s = 1..246; index 0 unused.
using WnatTable = std::array<std::array<float, 247>, 4>;

// Adds the finite-range and Coulomb folds of one pair to FF.
//
//   IT, RT, RAD  interaction tables (whole regions: 42 integers, 29 reals per
//                slot; the radial dependences, INM values per column)
//   YMUL         multipole table of the current order (MULT has run for
//                job.ker.JTR; the shared scalars XJ, XJJ1, X2J1, XJJINV are set)
//   grid         2*INM values: r_i, then r_i**2 (columns 1, 2 of the
//                form-factor area)
//   FF           40*INM values: FF(n) real part in column 2n-1, imaginary part
//                in column 2n (columns 3..42 of the form-factor area)
//   dens         18*INM values: density pieces 1 (ua*ub), 3 (ua*ub', per grid
//                step) and 5 (ua*ub'', per squared step) as complex pairs in
//                columns 1-2, 3-4, 5-6; columns 7..18 are working space
//   INM          grid points
//   IB           index of orbit b (identical in isospin with the projectile
//                when IB <= NBPROT)
//   Z            amplitude factor of the pair
//
// The caller has set A, D and called SPAD, filled the density pieces the
// interaction needs (3 with spin-orbit, 5 with quadratic components), and set
// LO(31). Modes (LO(7), LO(22)): (F,F) fold and add with the direct Coulomb
// strengths; (F,T) clear FF first, then fold and add with the exchange Coulomb
// strengths; (T,F) fold and add without Coulomb; (T,T) hand each range to the
// non-local exchange-kernel builder NOLO (kernels/nolo.hpp), without Coulomb:
// FF is then the block of orbit functions (u_a, u_b, H u_b', H^2 u_b'') and
// dens the kernel layers XKER (8 INM^2 values). Every component type folds,
// the quadratic spin-orbit and L**2 ones through the table of QNAT.
void KNAT(Job& job, IntView IT, RealView RT, RealView RAD, RealView YMUL, RealView grid,
          RealView FF, RealView dens, int INM, int IB, float Z);

// Builds WNAT for the current J, A, D when some finite range has a quadratic
// spin-orbit or L**2 component (types 9..14); returns at once, WNAT untouched,
// when none has. Every column is complete: Q1 (L**2 without spin dependence)
// from the generated table of kernels/wnat_q1_table.hpp
// (kernels/quadratic_tables.py), Q2 ((L.S)**2 part {sigma1.L, sigma2.L}/2)
// and Q3 (sigma1.sigma2 L**2) from kernels/wnat_q2q3_table.hpp
// (kernels/wnat_spin_tables.py).
void QNAT(const Job& job, IntView IT, int NFR, float H, WnatTable& WNAT);

// ---------------------------------------------------------------------------
// Fold machinery shared by KNAT and KUNN.

namespace kernel_fold {

using cfloat = std::complex<float>;

// Word of IT(k, l, i), RT(k, i) and RAD(p, n) in their regions (1-based).
inline int it_index(int k, int l, int i) { return (k - 1) + 14 * (l - 1) + 42 * (i - 1) + 1; }
inline int rt_index(int k, int i) { return k + 29 * (i - 1); }

// True when some finite range has a component of type first..last.
bool has_types(IntView IT, int NFR, int first, int last);

// Combined strengths of one range and one radial-dependence group.
struct Strengths {
  std::array<cfloat, 8> G{};  // G(1..7): central S=0, S=1, spin-orbit, tensor,
                              // (L.S)**2, L**2 S=0, L**2 S=1
  int tmax = 0;               // last type added (0: none)
  int imag_dep = 0;           // dependence number of the imaginary part
  bool arithmetic = false;    // arithmetic mean of the two densities
};

// Sums, for range m, the types whose real-part dependence is K, weighted by
// P0 (halved for an orbit b of the other isospin; T=0 types dropped for an
// orbit b identical to the projectile and negated in exchange mode).
Strengths combine_strengths(IntView IT, RealView RT, int K, int m, float P0, bool identical,
                            bool exchange);

// A central kind of the diagonal correction: applied once per pass at the
// first used slot among `slots` (0 = none), with coefficient C.
struct Correction {
  std::array<int, 2> slots{};
  cfloat C{};
};

// Everything that fixes the fold of one range within one dependence group.
struct RangeFold {
  std::span<const TermGroup> groups;
  std::span<const cfloat> C;  // coefficient slots, C[s] for s = 1..
  int m = 0;                  // range (YMUL slot)
  float CMU = 0;              // range, fm
  int qcol = 0;               // RAD column of the density factor (0: none)
  int qicol = 0;              // RAD column of its imaginary part (0: real)
  bool arithmetic = false;
  std::array<Correction, 2> corrections{};
};

// Folds the term groups of one range and adds them to FF.
void fold_range(const RangeFold& fold, RealView YMUL, RealView grid, RealView RAD, RealView FF,
                RealView dens, int INM, float H);

// Clears the 40 output columns.
void clear_ff(RealView FF, int INM);

// Adds the terms A**a D**d N(J)/Q(J)/H**h of one generated quadratic table to
// the row W(1..) of its combination, each evaluated in double precision and
// accumulated in single.
void add_quadratic_terms(std::span<const QuadTerm> terms, int J, float A, float D, float H, std::span<float> W);

}  // namespace kernel_fold

}  // namespace korv
