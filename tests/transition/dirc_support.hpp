// Shared pieces of the direct-transition tests: a Job whose work array is laid
// out as the deck reader lays it out at the end of input, with accessors for
// the tables the direct-transition and results routines read and write.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv::test {

struct TransitionShape {
  int INM = 200;
  float H = 0.1f;
  int JMAX = 30, JMAX1 = 30, LMX = 10;
  int J = 0;
  bool natural = true;  // natural-parity transfer (internal MPAR = +1)
  int NBFOND = 0, NBPROT = 0, NBCONF = 0;
  int NBINT = 1, KTM = 1, NFR = 0;
  int MTETA = 10;
  float TMIN_deg = 10, TMAX_deg = 100;
  bool sum_over_j = false;  // reserve the summation table (LO(8))
};

class TransitionJob {
 public:
  explicit TransitionJob(const TransitionShape& s);

  WorkArray work{2000000};
  std::unique_ptr<Job> job;
  TransitionShape shape;
  Job& operator()() { return *job; }

  // Form factor FF(n) at grid point i (complex).
  void set_ff(int n, int i, std::complex<float> v);
  // Distorted wave n of channel c at grid point i.
  void set_wave(int c, int n, int i, std::complex<float> v);
  // T_n of channel c (partial-wave amplitude record).
  void set_T(int c, int n, std::complex<double> T);
  // TAMP(k, n, F).
  double tamp(int k, int n, int F);
  void set_tamp(int k, int n, int F, double v);
  // RESI(i, c): angle, cross section, asymmetry, polarisation, spin-flip, Q.
  float resi(int i, int c);
  // SUMJ(i, c), c = 1..10.
  float sumj(int i, int c);
  // Orbit o: NQUA(1..3) and its radial function.
  void set_orbit(int o, int nodes_plus_1, int l, int two_j_minus_l);
  RealView orbit_function(int o);
  // Configuration c: particle, hole, X, Y.
  void set_configuration(int c, int particle, int hole, float X, float Y);
  // Interaction tables.
  IntView IT();
  RealView RT();
  RealView RAD();
  // Count table entries NKT(1..3, k) for both parities.
  void set_counts(int nmul_nat, int nder1_nat, int nder2_nat, int nmul_unn, int nder1_unn,
                  int nder2_unn);
  // Kinematics of two neutral channels as the distorted-wave routine sets them.
  void set_kinematics(double MT, double Mp, double Elab, double Q);
  // A new calculation with transfer J and parity: the end-of-input regions are
  // laid out again for the new J (the summation table stays in place).
  void set_transfer(int J, bool natural);
};

}  // namespace korv::test

namespace korv::test {

// Direct amplitudes of DIRC between oscillator states: the target orbits and
// the projectile waves of both channels are oscillator functions of length b
// (incoming waves with `nodes_in` radial nodes, outgoing with `nodes_out`),
// so that each amplitude is a two-body matrix element of the force.
struct OscillatorOrbit {
  int n = 0, l = 0, twoj = 1;  // radial nodes, orbital, doubled total
};

struct YukawaForce {
  float mu = 1.0f;
  float strength[15] = {};  // strength of the finite-range types 1..14 (index 0 unused)
  bool coulomb = false;     // two-body Coulomb interaction (LO(16)) with the
  float coulomb_like = 0, coulomb_unlike = 0;  // direct strengths COUL(1), COUL(2)
  float zero_range[11] = {};  // zero-range types 1..10 (1, 2 central S=0 T=1, S=1 T=0;
                              // 7 spin-orbit T=1; 8, 9 tensor T=0, T=1; 10 (L.S)**2 T=1)
  bool lo25 = false;          // LO(25): the (L.S)**2 types stand for (L.S)**2 - L**2
};

// One amplitude CH * I of an incoming (l, j) and an outgoing (l', j') wave.
struct PairAmplitude {
  int l = 0, twoj = 1, lp = 0, twojp = 1;
  std::complex<double> value;
};

// Runs both halves of DIRC for the single configuration (particle, hole) with
// amplitudes X, Y and returns every amplitude: TAMP separated into its incoming
// L = j - 1/2 and L = j + 1/2 parts. The grid has the step H and ends at 10 fm.
// A nonzero `dither` seeds a random change of up to one unit in the last place
// of every stored orbit function and wave value (another rounding of the same
// functions); 0 stores them rounded to nearest.
std::vector<PairAmplitude> oscillator_amplitudes(const YukawaForce& force, double b,
                                                 const OscillatorOrbit& particle,
                                                 const OscillatorOrbit& hole, bool like, int J,
                                                 int JMAX, int nodes_in, int nodes_out, float X = 1.0f,
                                                 float Y = 0.0f, float H = 0.05f, unsigned dither = 0);

// The general form: configurations (particle index, hole index into
// `orbits`, X, Y), and optionally a macroscopic form factor added to FF(1)
// before the microscopic ones are folded on top of it.
struct OscillatorConfiguration {
  int particle = 1, hole = 2;
  float X = 1.0f, Y = 0.0f;
};
std::vector<PairAmplitude> oscillator_amplitudes(const YukawaForce& force, double b,
                                                 const std::vector<OscillatorOrbit>& orbits,
                                                 const std::vector<OscillatorConfiguration>& configurations,
                                                 bool natural, bool like, int J, int JMAX, int nodes_in,
                                                 int nodes_out, double (*macroscopic)(double) = nullptr,
                                                 float H = 0.05f, unsigned dither = 0);

// Normalised oscillator function u(r) = r R_nl(r), positive near the origin.
double oscillator_u(int n, int l, double b, double r);

}  // namespace korv::test
