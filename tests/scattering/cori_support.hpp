// Shared pieces of the Coulomb-correction tests: the reference tables made by
// tests/tools/coulomb_integrals_reference.py (mpmath, contour integration of
// the outgoing functions) and a Job laid out around CORI's tables.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "run/state.hpp"

namespace korv::test {

// One case of base_integrals.txt: rows[L] = {FF, GF, FG, GG (xM..inf), R (0..inf)}.
// For tail_integrals.txt, tail holds {J, L1, L2, FF, GF, FG, GG (xM..inf), FF (0..inf)}.
struct CoulombIntegralCase {
  std::string name;
  double eta1 = 0, eta2 = 0, k1 = 0, k2 = 0, xM = 0;
  std::vector<std::array<double, 5>> rows;
  std::vector<std::array<double, 8>> tail;
};

std::vector<CoulombIntegralCase> base_integral_cases();
std::vector<CoulombIntegralCase> tail_integral_cases();

// A work array with COUF (12 columns of NJ4 rows) from double 1, CPH
// (3 columns of NJC rows) after it and free scratch after that; COUF columns
// 1-8 filled by FCOU at rho1M = xM sqrt(k1/k2), rho2M = xM sqrt(k2/k1), and
// the channel scalars (ETA, SIG0, AK, JLIM = NJ4) set.
struct CoriJob {
  CoriJob(const CoulombIntegralCase& c, int NJ4, int NJC, int work_doubles = 100000);
  WorkArray work;
  std::unique_ptr<Job> job;
  int NJ4, NJC;
  double xM;
  DoubleView COUF, CPH3;
  int scratch_dstart;
  // Column col (1..12), row r of COUF.
  double couf(int col, int r) const { return COUF((col - 1) * NJ4 + r); }
  // Replaces F and G of both channels (COUF columns 1, 3, 5, 7) by the
  // full-precision values of matching_values.txt for case `name`.
  void use_exact_matching_values(const std::string& name);
  // Runs CORI (scratch from `scratch_dstart`), returning the listing it printed.
  std::string run();
};

}  // namespace korv::test
