/*
 * Loads reference tables of Coulomb integrals from text fixtures and lays out a work array in
 * which CORI can be run against them. The constructor fills the matching-radius columns through
 * FCOU, and a test may then overwrite the function values with tabulated ones. That replacement
 * has to come before the run, because CORI takes the table as its input.
 */
#include "cori_support.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cards/record.hpp"
#include "scattering/cori.hpp"
#include "scattering/fcou.hpp"

namespace korv::test {

namespace {

std::vector<CoulombIntegralCase> read_cases(const std::string& file, bool tail) {
  const std::string path = std::string(KORV_SOURCE_DIR) + "/tests/fixtures/coulomb_integrals/" + file;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::vector<CoulombIntegralCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    // Number rows go to the latest case line, so one must precede them.
    if (line.rfind("case", 0) == 0) {
      std::string word;
      CoulombIntegralCase c;
      int count = 0;
      s >> word >> c.name >> c.eta1 >> c.eta2 >> c.k1 >> c.k2 >> c.xM >> count;
      cases.push_back(c);
      continue;
    }
    if (tail) {
      std::array<double, 8> r{};
      for (double& v : r) s >> v;
      cases.back().tail.push_back(r);
    } else {
      int L = 0;
      std::array<double, 5> r{};
      // L is read only to step past it: a row's position gives its L, so rows must run upward from
      // 0.
      s >> L;
      for (double& v : r) s >> v;
      cases.back().rows.push_back(r);
    }
  }
  return cases;
}

}  // namespace

std::vector<CoulombIntegralCase> base_integral_cases() { return read_cases("base_integrals.txt", false); }
std::vector<CoulombIntegralCase> tail_integral_cases() { return read_cases("tail_integrals.txt", true); }

CoriJob::CoriJob(const CoulombIntegralCase& c, int nj4, int njc, int work_doubles)
    : work(work_doubles), job(std::make_unique<Job>(work)), NJ4(nj4), NJC(njc), xM(c.xM) {
  COUF = work.dbl(1, 12 * NJ4);
  // Third column of CPH: with NJ4 = NJC = 12 it starts at double 169, and scratch at 181.
  CPH3 = work.dbl(12 * NJ4 + 2 * NJC + 1, NJC);
  scratch_dstart = 12 * NJ4 + 3 * NJC + 1;
  Channels& ch = job->chan;
  // Element 0 is padding, as channels count from 1.
  ch.ETA = {0, c.eta1, c.eta2};
  ch.AK = {0, c.k1, c.k2};
  ch.JLIM = NJ4;
  const double E = std::sqrt(c.k2 / c.k1);
  // For k1 = 1, k2 = 0.25 and xM = 10, E is 0.5, giving arguments 20 and 5.
  const std::array<double, 3> rho{0, c.xM / E, c.xM * E};
  for (int ch_index = 1; ch_index <= 2; ++ch_index) {
    std::vector<double> f(NJ4), fp(NJ4), g(NJ4), gp(NJ4);
    std::vector<int> iexp(NJ4);
    FCOU(NJ4 - 1, ch.ETA[ch_index], rho[ch_index], f, fp, g, gp, iexp, ch.SIG0[ch_index]);
    for (int r = 1; r <= NJ4; ++r) {
      // Row r holds L = r - 1. For channel 2 and NJ4 = 12, row 1 is element 49, the top of column
      // 5.
      const int base = (4 * ch_index - 4) * NJ4 + r;
      COUF.set(base, f[r - 1]);
      COUF.set(base + NJ4, fp[r - 1]);
      COUF.set(base + 2 * NJ4, g[r - 1]);
      COUF.set(base + 3 * NJ4, gp[r - 1]);
    }
  }
}

// The derivative columns keep their FCOU values, and a name not in the file changes nothing.
void CoriJob::use_exact_matching_values(const std::string& name) {
  const std::string path = std::string(KORV_SOURCE_DIR) + "/tests/fixtures/coulomb_integrals/matching_values.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::string line;
  bool mine = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    if (line.rfind("case", 0) == 0) {
      std::string word, case_name;
      s >> word >> case_name;
      mine = case_name == name;
      continue;
    }
    if (!mine) continue;
    int L = 0;
    std::array<double, 4> v{};
    s >> L >> v[0] >> v[1] >> v[2] >> v[3];
    // A larger L would spill into the next column.
    if (L + 1 > NJ4) continue;
    for (int k = 0; k < 4; ++k) COUF.set((2 * k) * NJ4 + L + 1, v[k]);  // columns 1, 3, 5, 7
  }
}

std::string CoriJob::run() {
  std::string out;
  cards::listing().capture(&out);
  CORI(*job, xM, CPH3, COUF, NJ4, NJC, scratch_dstart);
  // Detaches the listing from the local string before it is returned.
  cards::listing().capture(nullptr);
  return out;
}

}  // namespace korv::test
