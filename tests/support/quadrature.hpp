// Gauss-Legendre quadrature for the independent reference integrals of the
// tests.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace korv::test {

// n nodes x and weights w on [a, b] (ascending nodes); exact for polynomials
// of degree 2n - 1. Newton iteration on the Legendre polynomial P_n.
inline void gauss_legendre(int n, double a, double b, std::vector<double>& x, std::vector<double>& w) {
  x.assign(static_cast<std::size_t>(n), 0.0);
  w.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5)), dp = 1;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = 0;
      for (int k = 1; k <= n; ++k) {
        const double p2 = p1;
        p1 = p0;
        p0 = ((2 * k - 1) * z * p1 - (k - 1) * p2) / k;
      }
      dp = n * (z * p0 - p1) / (z * z - 1);
      const double dz = p0 / dp;
      z -= dz;
      if (std::abs(dz) < 1e-15) break;
    }
    x[static_cast<std::size_t>(i)] = 0.5 * (a + b) - 0.5 * (b - a) * z;
    w[static_cast<std::size_t>(i)] = (b - a) / ((1 - z * z) * dp * dp);
  }
}

}  // namespace korv::test
