// Shared test code of the interaction kernels: a job whose work array holds
// the interaction tables and a form-factor area in the layout the kernels
// read, harmonic-oscillator orbits from their closed form, and reference
// folds by direct quadrature in double precision.
#pragma once

#include "support/quadrature.hpp"

#include <functional>
#include <vector>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv::test {

// Nodeless oscillator orbit u(r) = N r^(l+1) exp(-r^2 / (2 b^2)), normalised.
struct HoOrbit {
  int l = 0;
  double b = 1.8;  // oscillator length, fm
  double u(double r) const;
  double du(double r) const;   // du/dr
  double d2u(double r) const;  // d2u/dr2
};

class KernelSetup {
 public:
  // INM points of step H; `slots` interaction slots; `rad_columns` radial
  // dependence columns. Orbit indices <= 1 are of the projectile's kind
  // (NBPROT = 1).
  KernelSetup(int INM, float H, int slots = 4, int rad_columns = 3);

  WorkArray work;
  Job job;
  int INM;
  float H;
  IntView IT;
  RealView RT, RAD;
  RealView grid, FF, dens, YMUL;
  LocalWords orbit_words;
  RealView UA, UB;  // the two radial functions of the pair

  // Finite range m (NFR becomes at least m).
  void range(int m, float CMU);
  // Component of type t in slot m with strength re + i im; dep / imag_dep are
  // the IT(t,1,m) / IT(t,2,m) codes (1: constant), mean the IT(t,3,m) flag.
  void component(int t, int m, float re, float im = 0.0f, int dep = 1, int imag_dep = 0,
                 int mean = 0);
  // Radial dependence column n, a function of r.
  void rad_column(int n, const std::function<double(double)>& f);
  // Density pieces 1, 3, 5 of the pair (a, b), derivatives per grid step.
  void set_density(const HoOrbit& a, const HoOrbit& b);
  // Current order J with a fresh multipole table, pair factors A, D.
  void order(int J, float A, float D);
  void clear_ff();

  float ff(int n, int i) const;   // real part of FF(n) at point i
  float ffi(int n, int i) const;  // imaginary part
  float r(int i) const { return static_cast<float>(i) * H; }

  void knat(int IB, float Z);
  void kunn(int IB, float Z);
  // The zero-range kernel for slot z (strengths set with component(t, z, ...)).
  void zrff(int z, int IB, float Z);
};


// i_J(r</mu) k_J(r>/mu) from the Legendre projection of the Yukawa
// e^(-d/mu)/(d/mu) over the angle between r and r' (no Bessel functions).
double yukawa_multipole(int J, double mu, double r, double rp);

// Integral over r' in [0, rmax] of kernel(r, r') f(r'), split at r' = r.
double fold_reference(const std::function<double(double, double)>& kernel,
                      const std::function<double(double)>& f, double r, double rmax);

// D_nu f = f'' - nu(nu+1) f / r^2 (five-point second difference) and D_nu D_nu f.
double d_nu(const std::function<double(double)>& f, int nu, double r);
double d_nu2(const std::function<double(double)>& f, int nu, double r);

// max over i = first..last of |a(i) - b(i)|, divided by max |b(i)| there.
double relative_deviation(const std::function<double(int)>& a, const std::function<double(int)>& b,
                          int first, int last);

}  // namespace korv::test
