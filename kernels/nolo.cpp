#include "kernels/nolo.hpp"

#include <algorithm>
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
  const std::size_t NS = static_cast<std::size_t>(N);
  const RealView r = grid.sub(1, N), r2 = grid.sub(N + 1, N);
  const RealView ua = orbits.sub(1, N);
  auto piece = [&](int A3) { return orbits.sub((A3 == 1 ? 1 : A3 == 3 ? 2 : 3) * N + 1, N); };
  auto layer = [&](int k) { return XKER.sub((k - 1) * NN + 1, NN); };

  const bool dependent = range.qcol != 0;
  const bool q_complex = range.qicol != 0;
  const RealView q = dependent ? RAD.sub((range.qcol - 1) * N + 1, N) : RealView();
  const RealView qi = q_complex ? RAD.sub((range.qicol - 1) * N + 1, N) : RealView();
  auto Q = [&](int i) { return cfloat(q(i), q_complex ? qi(i) : 0.0f); };

  // Kink of the multipole kernel i(r<) k(r>) on its diagonal, as in the fold.
  const float kink = H * H * range.CMU / 12.0f;

  // The factors S(r) (orbit-b piece, power, density factor at the equation)
  // and B(r') (u_a, power, density factor at the wave) met by the groups,
  // each tabulated once; a term is C_p S B restricted to its layer pair and
  // multipole kernel.
  struct Factor {
    int key;
    std::vector<float> re, im;
  };
  std::vector<Factor> Sf, Bf;
  auto factor = [&](std::vector<Factor>& list, int key, auto&& value) {
    for (std::size_t k = 0; k < list.size(); ++k)
      if (list[k].key == key) return k;
    Factor f{key, std::vector<float>(NS), std::vector<float>(NS)};
    for (int i = 1; i <= N; ++i) {
      const cfloat v = value(i);
      f.re[static_cast<std::size_t>(i - 1)] = v.real();
      f.im[static_cast<std::size_t>(i - 1)] = v.imag();
    }
    list.push_back(std::move(f));
    return list.size() - 1;
  };
  struct Term {
    int A5, pair;
    std::size_t s, b;
    cfloat Cp;
  };
  std::vector<Term> terms;

  const int passes = (dependent && range.arithmetic) ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    // Geometric mean: the density factor at both points; arithmetic mean:
    // at the point of the equation in pass 1, at r' in pass 2.
    const bool at_equation = dependent && (!range.arithmetic || pass == 1);
    const bool at_wave = dependent && (!range.arithmetic || pass == 2);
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
      const std::size_t s = factor(Sf, (g.A3 * 8 + g.A4 + 2) * 2 + (at_equation ? 1 : 0), [&](int i) {
        cfloat v(times_power(piece(g.A3)(i), g.A4, r, r2, i), 0.0f);
        if (at_equation) v *= Q(i);
        return v;
      });
      const std::size_t b = factor(Bf, (g.A6 + 2) * 2 + (at_wave ? 1 : 0), [&](int i) {
        cfloat v(times_power(ua(i), g.A6, r, r2, i), 0.0f);
        if (at_wave) v *= Q(i);
        return v;
      });
      const int pair = g.A7 == 25 ? 3 : g.A7 == 37 ? 5 : 1;
      terms.push_back({g.A5, pair, s, b, Cp});
    }
  }

  // The terms of one multipole kernel and layer pair add up to
  // G(r, r') sum_t C_t S_t(r) B_t(r'), a matrix of rank at most the number of
  // distinct S or distinct B among them: it is written as sum_k U_k(r) V_k(r')
  // with the smaller count (the coefficients merged into the shared side), and
  // one pass over the layer pair adds G times it.
  struct Update {
    int pair;
    std::vector<std::vector<float>> Ur, Ui, Vr, Vi;
  };
  std::vector<int> multipoles;
  for (const Term& t : terms)
    if (std::find(multipoles.begin(), multipoles.end(), t.A5) == multipoles.end()) multipoles.push_back(t.A5);

  std::vector<float> yi(NS + 1), yk(NS + 1), Gcol(NS), Pr(NS), Pi(NS);
  for (const int A5 : multipoles) {
    std::vector<Update> updates;
    for (const int pair : {1, 3, 5}) {
      std::vector<const Term*> mine;
      std::vector<std::size_t> ss, bs;
      for (const Term& t : terms) {
        if (t.A5 != A5 || t.pair != pair) continue;
        mine.push_back(&t);
        if (std::find(ss.begin(), ss.end(), t.s) == ss.end()) ss.push_back(t.s);
        if (std::find(bs.begin(), bs.end(), t.b) == bs.end()) bs.push_back(t.b);
      }
      if (mine.empty()) continue;
      Update u;
      u.pair = pair;
      // Merge along the side with fewer distinct factors: the other side
      // takes the coefficient-weighted sum of its factors.
      const bool by_b = bs.size() <= ss.size();
      for (const std::size_t k : by_b ? bs : ss) {
        std::vector<float> sr(NS, 0.0f), si(NS, 0.0f);
        for (const Term* t : mine) {
          if ((by_b ? t->b : t->s) != k) continue;
          const Factor& f = by_b ? Sf[t->s] : Bf[t->b];
          const float cr = t->Cp.real(), ci = t->Cp.imag();
          for (std::size_t i = 0; i < NS; ++i) {
            sr[i] += cr * f.re[i] - ci * f.im[i];
            si[i] += cr * f.im[i] + ci * f.re[i];
          }
        }
        const Factor& shared = by_b ? Bf[k] : Sf[k];
        if (by_b) {
          u.Ur.push_back(std::move(sr));
          u.Ui.push_back(std::move(si));
          u.Vr.push_back(shared.re);
          u.Vi.push_back(shared.im);
        } else {
          u.Ur.push_back(shared.re);
          u.Ui.push_back(shared.im);
          u.Vr.push_back(std::move(sr));
          u.Vi.push_back(std::move(si));
        }
      }
      updates.push_back(std::move(u));
    }

    for (int i = 1; i <= N; ++i) {
      yi[static_cast<std::size_t>(i)] = YMUL(ymul_index(N, i, A5 + 7, range.m));
      yk[static_cast<std::size_t>(i)] = YMUL(ymul_index(N, i, A5, range.m));
    }
    for (int j = 1; j <= N; ++j) {
      // Column r' = r_j of G(r, r') = H i(r_<) k(r_>), with its kink.
      float* col = Gcol.data();
      const float ij = yi[static_cast<std::size_t>(j)], kj = yk[static_cast<std::size_t>(j)];
      scale(col, &yi[1], kj, 0, j);
      scale(col, &yk[1], ij, j, N);
      col[j - 1] -= kink / r2(j);
      const std::size_t c = static_cast<std::size_t>(j - 1);
      const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(j - 1) * N;
      for (const Update& u : updates) {
        std::uint32_t* const Lre = layer(u.pair).words() + base;
        std::uint32_t* const Lim = layer(u.pair + 1).words() + base;
        // P(r) = sum_k U_k(r) V_k(r_j), then the layer pair column += G P.
        const std::size_t R = u.Ur.size();
        for (std::size_t k = 0; k < R; ++k) {
          const float vr = u.Vr[k][c], vi = u.Vi[k][c];
          const float* ur = u.Ur[k].data();
          const float* ui = u.Ui[k].data();
          const Lanes4 vrv = {vr, vr, vr, vr}, viv = {vi, vi, vi, vi};
          int i = 0;
          for (; i + 4 <= N; i += 4) {
            Lanes4 a, b, pr, pi;
            std::memcpy(&a, ur + i, sizeof a);
            std::memcpy(&b, ui + i, sizeof b);
            if (k == 0) {
              pr = a * vrv - b * viv;
              pi = a * viv + b * vrv;
            } else {
              std::memcpy(&pr, &Pr[static_cast<std::size_t>(i)], sizeof pr);
              std::memcpy(&pi, &Pi[static_cast<std::size_t>(i)], sizeof pi);
              pr += a * vrv - b * viv;
              pi += a * viv + b * vrv;
            }
            std::memcpy(&Pr[static_cast<std::size_t>(i)], &pr, sizeof pr);
            std::memcpy(&Pi[static_cast<std::size_t>(i)], &pi, sizeof pi);
          }
          for (; i < N; ++i) {
            const std::size_t x = static_cast<std::size_t>(i);
            const float pr = ur[i] * vr - ui[i] * vi, pi = ur[i] * vi + ui[i] * vr;
            Pr[x] = k == 0 ? pr : Pr[x] + pr;
            Pi[x] = k == 0 ? pi : Pi[x] + pi;
          }
        }
        int i = 0;
        for (; i + 4 <= N; i += 4) {
          Lanes4 pr, pi, gv, lr, li;
          std::memcpy(&pr, &Pr[static_cast<std::size_t>(i)], sizeof pr);
          std::memcpy(&pi, &Pi[static_cast<std::size_t>(i)], sizeof pi);
          std::memcpy(&gv, col + i, sizeof gv);
          std::memcpy(&lr, Lre + i, sizeof lr);
          std::memcpy(&li, Lim + i, sizeof li);
          lr += pr * gv;
          li += pi * gv;
          std::memcpy(Lre + i, &lr, sizeof lr);
          std::memcpy(Lim + i, &li, sizeof li);
        }
        for (; i < N; ++i) {
          const std::size_t x = static_cast<std::size_t>(i);
          float lr, li;
          std::memcpy(&lr, Lre + i, sizeof lr);
          std::memcpy(&li, Lim + i, sizeof li);
          lr += Pr[x] * col[i];
          li += Pi[x] * col[i];
          std::memcpy(Lre + i, &lr, sizeof lr);
          std::memcpy(Lim + i, &li, sizeof li);
        }
      }
    }
  }
}

}  // namespace korv
