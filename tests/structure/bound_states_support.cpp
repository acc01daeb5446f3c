/*
 * Evaluates reference oscillator functions in double precision and turns listing text or files
 * into strings that tests can compare exactly.
 */
#include "structure/bound_states_support.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

namespace korv::testing_bound {

double oscillator_closed_form(int n, int L, double a, double r) {
  const double alpha = L + 0.5, x = a * r, x2 = x * x;
  double lag_prev = 1.0, lag = 1.0;
  if (n >= 1) lag = 1.0 + alpha - x2;
  // Pass k turns L_k and L_(k-1) into L_(k+1); n = 0 or 1 skips the loop, and n = 2 takes one
  // pass.
  for (int k = 1; k < n; ++k) {
    const double next = ((2 * k + 1 + alpha - x2) * lag - (k + alpha) * lag_prev) / (k + 1);
    lag_prev = lag;
    lag = next;
  }
  const double norm = std::sqrt(2.0 * a * std::tgamma(n + 1.0) / std::tgamma(n + L + 1.5));
  return norm * std::pow(x, L + 1) * std::exp(-0.5 * x2) * lag;
}

std::vector<std::string> lines_of(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  // A final newline adds no empty entry, but blank lines inside the listing are kept.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace korv::testing_bound
