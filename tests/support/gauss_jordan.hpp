// Reference for the non-local solver: the complex Gauss-Jordan inversion in
// place on the diagonal, without pivoting, in single precision, that the
// partial-wave integrator used before it factored its system. M is row-major,
// n x n, real and imaginary parts apart; on return it holds the inverse.
#pragma once

#include <cstddef>
#include <vector>

namespace korv::testing {

inline void gauss_jordan_invert(int N, std::vector<float>& Mre, std::vector<float>& Mim) {
  for (int p = 0; p < N; ++p) {
    float* pr = &Mre[static_cast<std::size_t>(p * N)];
    float* pi = &Mim[static_cast<std::size_t>(p * N)];
    const float a = pr[p], b = pi[p];
    const float den = a * a + b * b;
    const float qr = a / den, qi = -b / den;
    pr[p] = 1.0f;
    pi[p] = 0.0f;
    for (int c = 0; c < N; ++c) {
      const float xr = pr[c], xi = pi[c];
      pr[c] = qr * xr - qi * xi;
      pi[c] = qr * xi + qi * xr;
    }
    for (int r = 0; r < N; ++r) {
      if (r == p) continue;
      float* rr = &Mre[static_cast<std::size_t>(r * N)];
      float* ri = &Mim[static_cast<std::size_t>(r * N)];
      const float fr = rr[p], fi = ri[p];
      if (fr == 0.0f && fi == 0.0f) continue;
      rr[p] = 0.0f;
      ri[p] = 0.0f;
      for (int c = 0; c < N; ++c) {
        rr[c] -= fr * pr[c] - fi * pi[c];
        ri[c] -= fr * pi[c] + fi * pr[c];
      }
    }
  }
}

// A system shaped like the Numerov system of an exchange wave: the band
// (1, -2 + U_r, 1) with an absorbing local term U and a smooth dense complex
// kernel of relative size `strength`, reproducible from `seed`.
inline void numerov_like_system(int N, float strength, unsigned seed, std::vector<float>& Mre,
                                std::vector<float>& Mim) {
  Mre.assign(static_cast<std::size_t>(N) * N, 0.0f);
  Mim.assign(Mre.size(), 0.0f);
  unsigned s = seed;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
  };
  std::vector<float> gr(static_cast<std::size_t>(N)), gi(gr.size());
  for (int i = 0; i < N; ++i) {
    gr[static_cast<std::size_t>(i)] = next();
    gi[static_cast<std::size_t>(i)] = next();
  }
  for (int r = 0; r < N; ++r) {
    const float x = static_cast<float>(r + 1) / static_cast<float>(N);
    for (int c = 0; c < N; ++c) {
      const float y = static_cast<float>(c + 1) / static_cast<float>(N);
      const float d = x - y;
      const float g = strength / static_cast<float>(N) * (1.0f + 0.5f * next()) / (1.0f + 40.0f * d * d);
      Mre[static_cast<std::size_t>(r * N + c)] = g * gr[static_cast<std::size_t>(c)];
      Mim[static_cast<std::size_t>(r * N + c)] = g * gi[static_cast<std::size_t>(r)];
    }
    Mre[static_cast<std::size_t>(r * N + r)] += -2.0f - 0.01f * (1.0f - x) + 0.002f * next();
    Mim[static_cast<std::size_t>(r * N + r)] += 0.004f * (1.0f - x);
    if (r > 0) Mre[static_cast<std::size_t>(r * N + r - 1)] += 1.0f;
    if (r + 1 < N) Mre[static_cast<std::size_t>(r * N + r + 1)] += 1.0f;
  }
}

}  // namespace korv::testing
