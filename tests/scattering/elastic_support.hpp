// Shared pieces of the elastic-channel tests: a Job laid out as the deck
// reader lays out sections 4 and 5, and an independent solution of the
// radial equation (RK4 on a fine grid, matched to given Coulomb functions).
#pragma once

#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/state.hpp"

namespace korv::test {

// Standard optical potential of one channel (VAL(1..21) of the deck).
struct OpticalModel {
  float rc = 1.25f;                          // Coulomb reduced radius
  float V = 0, rV = 1, aV = 0.5f;            // real central
  float W = 0, rW = 1, aW = 0.5f;            // imaginary volume
  float WD = 0, rWD = 1, aWD = 0.5f;         // imaginary surface
  float VSO = 0, rSO = 1, aSO = 0.5f;        // real spin-orbit
  float WSO = 0, rWSO = 1, aWSO = 0.5f;      // imaginary spin-orbit
  float MT = 40, Mp = 1, Z = 20, E = 30, beta = 0;
};

// A work array and a Job over it with sections 1, 3 and 4-5 in place.
struct ElasticJob {
  ElasticJob(int INM, float H, int JMAX, int MTETA = 0, float TMIN_deg = 0, float TMAX_deg = 0);
  WorkArray work{2000000};
  std::unique_ptr<Job> job;
  Job& operator()() { return *job; }
  void set_channel(int c, const OpticalModel& m);
  // T_n of channel c, n = 1..2*JMAX.
  std::complex<double> T(int c, int n);
  // Re and Im of wave n of channel c at grid point i.
  std::complex<double> wave(int c, int n, int i);
};

// Coulomb (or Riccati-Bessel) functions of orders 0..LMAX at one rho.
struct CoulombValues {
  std::vector<double> F, FP, G, GP;
  double sig0 = 0;
};
CoulombValues riccati_bessel(int LMAX, double rho);

// S-matrix of one partial wave (l, 2j) in the potential of m, with the
// reduced mass mu (amu), wave number k, Sommerfeld parameter eta, matched at
// radius Rm to the given functions at rho = k Rm. RK4 with `steps` steps.
std::complex<double> reference_S(const OpticalModel& m, double mu, double k, int l, int twoj,
                                 double Rm, const CoulombValues& cf, int steps);

}  // namespace korv::test
