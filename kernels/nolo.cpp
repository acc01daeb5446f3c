#include "kernels/nolo.hpp"

#include <climits>
#include <complex>
#include <vector>

#include "kernels/mult.hpp"

namespace korv {

using kernel_fold::cfloat;

namespace {

bool used(const cfloat& c) { return c.real() != 0.0f || c.imag() != 0.0f; }

// x * r^power (power -2..2) at grid point i.
float times_power(float x, int power, const RealView& r, const RealView& r2, int i) {
  switch (power) {
    case 1: return x * r(i);
    case 2: return x * r2(i);
    case -1: return x / r(i);
    case -2: return x / r2(i);
    default: return x;
  }
}

}  // namespace

void NOLO(const kernel_fold::RangeFold& range, std::span<const int> signs, const std::array<float, 12>& SPAD,
          RealView YMUL, RealView grid, RealView orbits, RealView RAD, RealView XKER, int INM, float H) {
  const int N = INM;
  const int NN = N * N;
  const RealView r = grid.sub(1, N), r2 = grid.sub(N + 1, N);
  const RealView ua = orbits.sub(1, N);
  auto piece = [&](int A3) { return orbits.sub((A3 == 1 ? 1 : A3 == 3 ? 2 : 3) * N + 1, N); };
  auto layer = [&](int k) { return XKER.sub((k - 1) * NN + 1, NN); };
  const RealView G = layer(7);

  const bool dependent = range.qcol != 0;
  const bool q_complex = range.qicol != 0;
  const RealView q = dependent ? RAD.sub((range.qcol - 1) * N + 1, N) : RealView();
  const RealView qi = q_complex ? RAD.sub((range.qicol - 1) * N + 1, N) : RealView();
  auto Q = [&](int i) { return cfloat(q(i), q_complex ? qi(i) : 0.0f); };

  // Kink of the multipole kernel i(r<) k(r>) on its diagonal, as in the fold.
  const float kink = H * H * range.CMU / 12.0f;

  std::vector<cfloat> S(static_cast<std::size_t>(N) + 1), B(static_cast<std::size_t>(N) + 1);
  const int passes = (dependent && range.arithmetic) ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    // Geometric mean: the density factor at both points; arithmetic mean:
    // at the point of the equation in pass 1, at r' in pass 2.
    const bool at_equation = dependent && (!range.arithmetic || pass == 1);
    const bool at_wave = dependent && (!range.arithmetic || pass == 2);
    int last_A3 = INT_MIN, last_A4 = INT_MIN, last_A5 = INT_MIN, last_A6 = INT_MIN;

    for (const TermGroup& g : range.groups) {
      // One coefficient per group: the slots weighted by the pair products.
      cfloat Cp(0.0f, 0.0f);
      for (int s = g.A1; s <= g.A2; ++s) {
        const cfloat c = range.C[static_cast<std::size_t>(s)];
        if (!used(c)) continue;
        const int k = g.A7 == 3 ? 1 : s - g.A1;
        float w = static_cast<float>(g.A8);
        if (k >= 1) w *= static_cast<float>(signs[static_cast<std::size_t>(k)]) * SPAD[static_cast<std::size_t>(k)];
        Cp += w * c;
      }
      if (!used(Cp)) continue;

      if (g.A3 != last_A3 || g.A4 != last_A4) {
        const RealView src = piece(g.A3);
        for (int i = 1; i <= N; ++i) {
          cfloat v(times_power(src(i), g.A4, r, r2, i), 0.0f);
          if (at_equation) v *= Q(i);
          S[static_cast<std::size_t>(i)] = v;
        }
        last_A3 = g.A3;
        last_A4 = g.A4;
      }
      if (g.A6 != last_A6) {
        for (int i = 1; i <= N; ++i) {
          cfloat v(times_power(ua(i), g.A6, r, r2, i), 0.0f);
          if (at_wave) v *= Q(i);
          B[static_cast<std::size_t>(i)] = v;
        }
        last_A6 = g.A6;
      }
      if (g.A5 != last_A5) {
        // G(r_i, r_j) = H i(r_i) k(r_j) for i <= j, symmetric.
        for (int j = 1; j <= N; ++j) {
          const float kj = YMUL(ymul_index(N, j, g.A5, range.m));
          for (int i = 1; i <= j; ++i) {
            const float v = YMUL(ymul_index(N, i, g.A5 + 7, range.m)) * kj;
            G.set((j - 1) * N + i, v);
            G.set((i - 1) * N + j, v);
          }
          G.set((j - 1) * N + j, G((j - 1) * N + j) - kink / r2(j));
        }
        last_A5 = g.A5;
      }

      const int pair = g.A7 == 25 ? 3 : g.A7 == 37 ? 5 : 1;
      const RealView Lre = layer(pair), Lim = layer(pair + 1);
      for (int c = 1; c <= N; ++c) {
        const cfloat a = Cp * B[static_cast<std::size_t>(c)];
        if (!used(a)) continue;
        const int base = (c - 1) * N;
        for (int i = 1; i <= N; ++i) {
          const cfloat s = S[static_cast<std::size_t>(i)];
          const float gv = G(base + i);
          const float pr = (a.real() * s.real() - a.imag() * s.imag()) * gv;
          const float pi = (a.real() * s.imag() + a.imag() * s.real()) * gv;
          Lre.set(base + i, Lre(base + i) + pr);
          Lim.set(base + i, Lim(base + i) + pi);
        }
      }
    }
  }
}

}  // namespace korv
