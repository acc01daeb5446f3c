// Shared pieces of the exchange-amplitude tests: a job laid out as the deck
// reader lays it out at the end of input, with bound states, distorted waves
// and configurations written directly into their regions, and the direct and
// exchange routines run with their listing captured.
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "run/state.hpp"
#include "run/workarray.hpp"
#include "tests/transition/talmi_support.hpp"

namespace korv::test {

struct ExchangeShape {
  int INM = 200;
  float H = 0.05f;
  int JMAX = 6;
  int JMAX1 = 0;  // partial waves of the amplitude table (0: JMAX)
  int JMX = 12;
  int LMX = 12;
  int J = 2;             // transferred angular momentum
  bool natural = true;   // natural-parity transfer
  int NBFOND = 5, NBPROT = 5, NBCONF = 1;
};

class ExchangeJob {
 public:
  explicit ExchangeJob(const ExchangeShape& s);

  WorkArray work{2000000};
  Job job{work};
  ExchangeShape shape;

  // Orbit o: l, 2(j-l) and its radial function u(r) on the grid.
  void set_orbit(int o, int l, int two_j_minus_l, const std::function<double(double)>& u);
  // Configuration c: particle, hole, X, Y.
  void set_configuration(int c, int particle, int hole, float X, float Y);
  // Distorted wave n (l = n div 2, j = l -+ 1/2 for n odd / even) of channel c.
  void set_wave(int c, int n, const std::function<std::complex<double>(double)>& chi);
  // One finite range CMU carrying the central component of type t (1..4),
  // strength V; kind 1 counts (2 form factors, no derivatives).
  void set_central(int t, float CMU, float V);
  // One finite range CMU with constant real strengths of the types 1..14
  // (index 0 unused); the counts of a kind-1, with spin-orbit a kind-2 and
  // with any quadratic spin-orbit or L**2 type a kind-4 interaction; LO(25)
  // as given (the (L.S)**2 types read as (L.S)**2 - L**2).
  void set_force(float CMU, const std::array<float, 15>& strength, bool lo25 = false);
  // In place of the finite range: the zero range alone in slot 1 (no finite
  // range), constant real strengths of the zero-range types 1..10 (index 0
  // unused), LO(25) as given, and the counts of the kind of that zero range.
  void set_zero_range(const std::array<float, 11>& strength, bool lo25 = false);

  // TAMP(k, n, F) as a flat copy, index k + 4(n-1) + 4 NJ (F-1) - 1.
  std::vector<double> tamp();
  double tamp(int k, int n, int F);
  void clear_tamp();

  // The direct routine (TAMP written afresh); listing discarded.
  void direct();
  // The exchange routine as the driver calls it (LO(22) set); returns its
  // listing.
  std::string exchange();
};

// Riccati-Bessel function x j_l(x).
double riccati_bessel(int l, double x);

// A one-particle-hole transition between oscillator orbits of size b: orbit 1
// the particle, orbit 2 the hole, one configuration of amplitude 1, and as
// distorted waves n = 1 .. 2 JMAX of both channels the oscillator functions
// 0l (channel 1) and 1l (channel 2), l = n / 2.
void set_oscillator_transition(ExchangeJob& x, const talmi::Orbit& particle, const talmi::Orbit& hole, double b,
                               int JMAX);

// The listing of the korv91 program on a deck (the program from the
// environment variable KORV91, else from the build tree); empty when the
// program cannot be found.
std::string run_program(const std::string& deck, const std::string& name);

// The listing with every timing line replaced by "<time>".
std::string mask_timing(const std::string& listing);

}  // namespace korv::test
