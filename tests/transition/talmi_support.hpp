// Two-body matrix elements of a finite-range force between harmonic-oscillator
// states by the Talmi-Moshinsky transformation: the product of two
// single-particle states is expanded in relative and centre-of-mass oscillator
// states, where the force acts on the relative motion alone.
//
// Independent of the program's own coupling routines and multipole folding:
// coupling coefficients from Racah's formulas, oscillator brackets from their
// defining overlap integral, relative matrix elements by quadrature.
//
// Conventions: oscillator length b for every state; radial functions positive
// near the origin; relative and centre-of-mass coordinates
// r = (r1 - r2)/sqrt(2), R = (r1 + r2)/sqrt(2), so that both have the same
// oscillator length b; single-particle states (l 1/2) j; two-particle states
// |a(1) b(2); J M> coupled in the order 1, 2; particle 1 is the projectile.
#pragma once

#include <map>
#include <tuple>
#include <vector>

namespace korv::test::talmi {

// Coupling coefficients with doubled angular momenta.
double clebsch(int j1, int m1, int j2, int m2, int j, int m);
double six_j(int a, int b, int c, int d, int e, int f);
double nine_j(int a, int b, int c, int d, int e, int f, int g, int h, int i);

// Normalised oscillator function R_nl(r) (n radial nodes): int R^2 r^2 dr = 1.
double ho_radial(int n, int l, double b, double r);

// Oscillator bracket <n l, N Lam; L | n1 l1, n2 l2; L> for r, R as above
// (0 unless 2n+l+2N+Lam = 2n1+l1+2n2+l2).
double bracket(int n, int l, int N, int Lam, int n1, int l1, int n2, int l2, int L);

// A single-particle state: radial nodes n, orbital l, doubled total j.
struct Orbit {
  int n = 0, l = 0, twoj = 1;
};

// The force V(r12) = sum of Yukawa terms e^(-r12/mu)/(r12/mu) of one range mu:
// central (per spin S and isospin T), spin-orbit L.S with L the relative
// orbital momentum (r1-r2)x(p1-p2)/2 and S = (s1+s2), and tensor r12^2 S12
// with S12 = 3 (sigma1.r^)(sigma2.r^) - sigma1.sigma2 (per isospin T); for
// the quadratic terms (L.S)^2 and L^2 (per spin S and isospin T) with the
// same L and S. (The program's strengths of the first three agree with
// these operators; the quadratic ones are here for their validation.)
struct Force {
  double mu = 1.0;
  double central[2][2] = {{0, 0}, {0, 0}};    // [S][T]
  double spin_orbit[2] = {0, 0};              // [T]
  double tensor[2] = {0, 0};                  // [T]
  double spin_orbit_squared[2] = {0, 0};      // [T]
  double l_squared[2][2] = {{0, 0}, {0, 0}};  // [S][T]
  // Coulomb interaction c/r12 (MeV fm), between nucleons of the same charge
  // and of different charges (no isospin weights).
  double coulomb_like = 0, coulomb_unlike = 0;
  // Zero-range forces: the limits mu -> 0 of the Yukawa central force of
  // strength V/mu^3 (4 pi V delta(r1 - r2)), per S and T; of the spin-orbit
  // force of strength V/mu^5 and of the tensor force of strength V/mu^7, per T.
  double delta[2][2] = {{0, 0}, {0, 0}};
  double delta_spin_orbit[2] = {0, 0};
  double delta_tensor[2] = {0, 0};
  // The same limit (V/mu^5, p waves) of the Yukawa (L.S)^2 force, per T, and
  // of the Yukawa L^2 force, per S and T.
  double delta_spin_orbit_squared[2] = {0, 0};
  double delta_l_squared[2][2] = {{0, 0}, {0, 0}};  // [S][T]
  // Zero-range momentum-dependent force on s waves, per S and T:
  // V/2 (k'^2 4 pi delta(r1 - r2) + 4 pi delta(r1 - r2) k^2), with k the
  // relative wave number (p1 - p2)/(2 hbar).
  double delta_k_squared[2][2] = {{0, 0}, {0, 0}};
};

class TwoBody {
 public:
  TwoBody(const Force& f, double b) : force_(f), b_(b) {}
  // <a'(1) b'(2); J | V | a(1) b(2); J> (not antisymmetrised), J doubled;
  // like: the two nucleons have the same charge (T = 1 only), otherwise
  // each isospin enters with weight 1/2.
  double element(const Orbit& ap, const Orbit& bp, const Orbit& a, const Orbit& b, int twoJ, bool like);
  // Rank-J part of the force between projectile j -> j' and target h -> p:
  //   sum_J' (2J'+1) (-1)^(j + p + J') {j' j J; h p J'} <j' p; J'|V|j h; J'>
  // = (1/(2J+1)) sum_k <j'||T^J_k||j> <p||U^J_k||h> for V = sum_k T^J_k . U^J_k.
  double multipole(const Orbit& jp, const Orbit& j, const Orbit& p, const Orbit& h, int J, bool like);

 private:
  // <n' l' S jr | V_rel | n l S jr> for isospin weights wT[T].
  double relative(int np, int lp, int n, int l, int S, int twojr, const double wT[2], bool like);
  // Radial integral of the Yukawa times r12^power, or of 1/r12 for power -1.
  double radial(int np, int lp, int n, int l, int power);
  // lim R_nl(r)/r^l at the origin.
  double origin_slope(int n, int l) const;
  Force force_;
  double b_;
  std::map<std::tuple<int, int, int, int, int>, double> radial_cache_;
  std::vector<double> rx_, rw_;  // quadrature of the relative radial integrals
};

}  // namespace korv::test::talmi
