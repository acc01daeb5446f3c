#include "kernels/nolo.hpp"

#include <climits>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/mult.hpp"

namespace korv {

using kernel_fold::cfloat;

namespace {

// Four single-precision lanes of the baseline vector registers, filled and
// emptied with memcpy; each lane is computed as the scalar expression.
typedef float Lanes4 __attribute__((vector_size(16)));

// out[i] = x[i] * f for i in [i0, i1).
void scale(float* out, const float* x, float f, int i0, int i1) {
  const Lanes4 fv = {f, f, f, f};
  int i = i0;
  for (; i + 4 <= i1; i += 4) {
    Lanes4 v;
    std::memcpy(&v, x + i, sizeof v);
    v *= fv;
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < i1; ++i) out[i] = x[i] * f;
}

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

  std::vector<float> Sr(static_cast<std::size_t>(N)), Si(Sr.size());
  std::vector<cfloat> B(static_cast<std::size_t>(N) + 1);
  std::vector<float> yi(static_cast<std::size_t>(N) + 1), yk(yi.size()), Gcol(static_cast<std::size_t>(N));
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
          Sr[static_cast<std::size_t>(i - 1)] = v.real();
          Si[static_cast<std::size_t>(i - 1)] = v.imag();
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
        // G(r_i, r_j) = H i(r_<) k(r_>), symmetric, built column by column.
        for (int i = 1; i <= N; ++i) {
          yi[static_cast<std::size_t>(i)] = YMUL(ymul_index(N, i, g.A5 + 7, range.m));
          yk[static_cast<std::size_t>(i)] = YMUL(ymul_index(N, i, g.A5, range.m));
        }
        for (int j = 1; j <= N; ++j) {
          float* col = &Gcol[0];
          const float ij = yi[static_cast<std::size_t>(j)], kj = yk[static_cast<std::size_t>(j)];
          scale(col, &yi[1], kj, 0, j);
          scale(col, &yk[1], ij, j, N);
          col[j - 1] -= kink / r2(j);
          std::memcpy(G.words() + static_cast<std::ptrdiff_t>(j - 1) * N, col, sizeof(float) * static_cast<std::size_t>(N));
        }
        last_A5 = g.A5;
      }

      // Column r' = c of the layer pair receives (C_p B(c)) S(r) G(r, c):
      // four points at a time, each computed as the scalar expression.
      const int pair = g.A7 == 25 ? 3 : g.A7 == 37 ? 5 : 1;
      std::uint32_t* const Lre = layer(pair).words();
      std::uint32_t* const Lim = layer(pair + 1).words();
      const std::uint32_t* const Gw = G.words();
      for (int c = 1; c <= N; ++c) {
        const cfloat a = Cp * B[static_cast<std::size_t>(c)];
        if (!used(a)) continue;
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(c - 1) * N;
        const Lanes4 ar = {a.real(), a.real(), a.real(), a.real()};
        const Lanes4 ai = {a.imag(), a.imag(), a.imag(), a.imag()};
        int i = 0;
        for (; i + 4 <= N; i += 4) {
          Lanes4 sr, si, gv, lr, li;
          std::memcpy(&sr, &Sr[static_cast<std::size_t>(i)], sizeof sr);
          std::memcpy(&si, &Si[static_cast<std::size_t>(i)], sizeof si);
          std::memcpy(&gv, Gw + base + i, sizeof gv);
          std::memcpy(&lr, Lre + base + i, sizeof lr);
          std::memcpy(&li, Lim + base + i, sizeof li);
          lr += (ar * sr - ai * si) * gv;
          li += (ar * si + ai * sr) * gv;
          std::memcpy(Lre + base + i, &lr, sizeof lr);
          std::memcpy(Lim + base + i, &li, sizeof li);
        }
        for (; i < N; ++i) {
          const float sr = Sr[static_cast<std::size_t>(i)], si = Si[static_cast<std::size_t>(i)];
          float gv, lr, li;
          std::memcpy(&gv, Gw + base + i, sizeof gv);
          std::memcpy(&lr, Lre + base + i, sizeof lr);
          std::memcpy(&li, Lim + base + i, sizeof li);
          lr += (a.real() * sr - a.imag() * si) * gv;
          li += (a.real() * si + a.imag() * sr) * gv;
          std::memcpy(Lre + base + i, &lr, sizeof lr);
          std::memcpy(Lim + base + i, &li, sizeof li);
        }
      }
    }
  }
}

}  // namespace korv
