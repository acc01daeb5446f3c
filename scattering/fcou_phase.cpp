// The two special functions of eta used by the Coulomb functions: the Coulomb
// phase sigma_0 = arg Gamma(1 + i eta) and Re psi(1 + i eta) + 2 gamma - 1.
#include <cmath>

#include "scattering/fcou.hpp"
#include "scattering/fcou_tables.hpp"

namespace korv {

namespace {

constexpr double kEulerGamma = 0.5772156649015329;

// Number of unit shifts that carry |N + i eta| past 8, where seven Stirling
// terms reach double precision.
int stirling_shift(double eta2) {
  if (eta2 >= 64.0) return 1;
  return static_cast<int>(std::sqrt(64.0 - eta2) + 2.0);
}

}  // namespace

double CPHA(double ETA) {
  using fcou_tables::kRecGamma;
  using fcou_tables::kStirlingLnGamma;
  const double eta2 = ETA * ETA;
  if (std::fabs(ETA) <= 1.0e-16) return -kEulerGamma * ETA;
  if (eta2 <= 1.0) {
    // 1/Gamma(1 + i eta) = Q + i eta P from the power series of 1/Gamma.
    const double x = -eta2;
    double P = kRecGamma[25];
    double Q = kRecGamma[24];
    for (int j = 11; j >= 0; --j) {
      P = P * x + kRecGamma[2 * j + 1];
      Q = Q * x + kRecGamma[2 * j];
    }
    return -std::atan2(ETA * P, Q);
  }
  // Stirling series for arg Gamma(N + i eta), then the shift down to 1 + i eta.
  const int N = stirling_shift(eta2);
  const double dN = N;
  const double r = std::hypot(dN, ETA);
  const double phi = std::atan2(ETA, dN);
  const double w = 1.0 / (r * r);
  double series = kStirlingLnGamma[6] * std::sin(13.0 * phi);
  for (int k = 5; k >= 0; --k) series = kStirlingLnGamma[k] * std::sin((2 * k + 1) * phi) + w * series;
  double sigma = ETA * (std::log(r) - 1.0) + (dN - 0.5) * phi - series / r;
  for (int m = 1; m < N; ++m) sigma -= std::atan2(ETA, static_cast<double>(m));
  return sigma;
}

double CPSI(double ETA) {
  using fcou_tables::kStirlingPsi;
  using fcou_tables::kZetaOddMinusOne;
  const double eta2 = ETA * ETA;
  if (std::fabs(ETA) <= 1.0e-8) return kEulerGamma - 1.0;
  if (eta2 <= 0.25) {
    // Re psi(1 + i eta) = -gamma + eta^2 sum_n 1/(n (n^2 + eta^2)); the n = 1
    // term is summed in closed form, the rest through zeta(2k+1) - 1.
    double sum = kZetaOddMinusOne[12];
    for (int k = 11; k >= 0; --k) sum = sum * (-eta2) + kZetaOddMinusOne[k];
    return kEulerGamma - 1.0 / (1.0 + eta2) + eta2 * sum;
  }
  const int N = stirling_shift(eta2);
  const double dN = N;
  const double r = std::hypot(dN, ETA);
  const double phi = std::atan(ETA / dN);
  const double w = 1.0 / (r * r);
  double series = kStirlingPsi[6] * std::cos(14.0 * phi);
  for (int k = 5; k >= 0; --k) series = kStirlingPsi[k] * std::cos((2 * k + 2) * phi) + w * series;
  const double repsi = std::log(r) - w * dN / 2.0 - w * series;
  double result = repsi + 2.0 * kEulerGamma - 1.0;
  for (int m = 1; m < N; ++m) {
    const double dm = m;
    result -= dm / (dm * dm + eta2);
  }
  return result;
}

}  // namespace korv
