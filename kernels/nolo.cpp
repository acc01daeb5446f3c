#include "kernels/nolo.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/lanes.hpp"
#include "kernels/mult.hpp"
#include "run/chunks.hpp"

namespace korv {

using kernel_fold::cfloat;

namespace {

using lanes::broadcast;
using lanes::Lanes16;
using lanes::Lanes4;
using lanes::load;
using lanes::steps;
using lanes::store;

// out[i] = x[i] * f for i in [i0, i1).
template <class Wide>
[[gnu::always_inline]] inline void scale(float* out, const float* x, float f, int i0, int i1) {
  int i = steps<Wide>(i0, i1, [=]<class V>(int k) __attribute__((always_inline)) {
    V v, fv;
    load(v, x + k);
    broadcast(fv, f);
    store(out + k, v * fv);
  });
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

using Update = NoloBatch::Update;

// Adds to the columns j0..j1 of layers 1..6 of XKER the updates of every
// multipole kernel of every order: column by column and order by order, the
// contributions of the order to each layer pair are summed in buffers that
// stay in cache and added to the layer column, which stays in cache for all
// the orders.
template <class Wide>
[[gnu::always_inline]] inline void add_columns_in(int j0, int j1, int N, const std::vector<NoloBatch::Order>& orders,
                                                   bool stores, RealView XKER) {
  const int NN = N * N;
  const std::size_t NS = static_cast<std::size_t>(N);
  auto layer = [&](int k) { return XKER.sub((k - 1) * NN + 1, NN); };
  std::vector<float> Gcol(NS), Prv(NS), Piv(NS);
  std::vector<float> acc(6 * NS);
  float* const Pr = Prv.data();
  float* const Pi = Piv.data();
  for (int j = j0; j <= j1; ++j) {
    const std::size_t c = static_cast<std::size_t>(j - 1);
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(j - 1) * N;
    // Pairs of this column not yet added to (with `stores`: still to be stored).
    std::array<bool, 3> fresh = {stores, stores, stores};
    for (const NoloBatch::Order& order : orders) {
      const std::vector<NoloBatch::Kernel>& kernels = order.kernels;
      const std::vector<std::vector<Update>>& updates = order.updates;
      const std::array<bool, 3>& pair_used = order.pair_used;
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t g = 0; g < kernels.size(); ++g) {
        if (updates[g].empty()) continue;
        const NoloBatch::Kernel& K = kernels[g];
        // Column r' = r_j of G with its kink on the diagonal.
        float* col = Gcol.data();
        scale<Wide>(col, K.yi.data(), K.yk[c], 0, j);
        scale<Wide>(col, K.yk.data(), K.yi[c], j, N);
        col[c] -= K.diag[c];
        for (const Update& u : updates[g]) {
          float* const Ar = &acc[static_cast<std::size_t>(u.pair - 1) * NS];
          float* const Ai = Ar + NS;
          // P(r) = sum_k U_k(r) V_k(r_j), then the pair's column buffer += G P.
          const std::size_t R = u.Ur.size();
          for (std::size_t k = 0; k < R; ++k) {
            const float vr = u.Vr[k][c], vi = u.Vi[k][c];
            const float* ur = u.Ur[k].data();
            const float* ui = u.Ui[k].data();
            int i = 0;
            if (vi == 0.0f) {
              // A real factor at r' (no complex density factor there): half the
              // products.
              i = steps<Wide>(0, N, [=]<class V>(int x) __attribute__((always_inline)) {
                V a, b, vrv, pr, pi;
                load(a, ur + x);
                load(b, ui + x);
                broadcast(vrv, vr);
                if (k == 0) {
                  pr = a * vrv;
                  pi = b * vrv;
                } else {
                  load(pr, Pr + x);
                  load(pi, Pi + x);
                  pr += a * vrv;
                  pi += b * vrv;
                }
                store(Pr + x, pr);
                store(Pi + x, pi);
              });
            }
            i = steps<Wide>(i, N, [=]<class V>(int x) __attribute__((always_inline)) {
              V a, b, vrv, viv, pr, pi;
              load(a, ur + x);
              load(b, ui + x);
              broadcast(vrv, vr);
              broadcast(viv, vi);
              if (k == 0) {
                pr = a * vrv - b * viv;
                pi = a * viv + b * vrv;
              } else {
                load(pr, Pr + x);
                load(pi, Pi + x);
                pr += a * vrv - b * viv;
                pi += a * viv + b * vrv;
              }
              store(Pr + x, pr);
              store(Pi + x, pi);
            });
            for (; i < N; ++i) {
              const float pr = ur[i] * vr - ui[i] * vi, pi = ur[i] * vi + ui[i] * vr;
              Pr[i] = k == 0 ? pr : Pr[i] + pr;
              Pi[i] = k == 0 ? pi : Pi[i] + pi;
            }
          }
          int i = steps<Wide>(0, N, [=]<class V>(int x) __attribute__((always_inline)) {
            V pr, pi, gv, ar, ai;
            load(pr, Pr + x);
            load(pi, Pi + x);
            load(gv, col + x);
            load(ar, Ar + x);
            load(ai, Ai + x);
            ar += pr * gv;
            ai += pi * gv;
            store(Ar + x, ar);
            store(Ai + x, ai);
          });
          for (; i < N; ++i) {
            Ar[i] += Pr[i] * col[i];
            Ai[i] += Pi[i] * col[i];
          }
        }
      }
      for (int p = 0; p < 3; ++p) {
        if (!pair_used[p]) continue;
        const bool store_only = fresh[static_cast<std::size_t>(p)];
        fresh[static_cast<std::size_t>(p)] = false;
        for (int part = 0; part < 2; ++part) {
          std::uint32_t* const L = layer(2 * p + 1 + part).words() + base;
          const float* const A = &acc[static_cast<std::size_t>(2 * p + part) * NS];
          int i = steps<Wide>(0, N, [=]<class V>(int x) __attribute__((always_inline)) {
            V l{}, a;
            if (!store_only) std::memcpy(&l, L + x, sizeof l);
            load(a, A + x);
            l += a;
            std::memcpy(L + x, &l, sizeof l);
          });
          for (; i < N; ++i) {
            float l = 0.0f;
            if (!store_only) std::memcpy(&l, L + i, sizeof l);
            l += A[i];
            std::memcpy(L + i, &l, sizeof l);
          }
        }
      }
    }
  }
}

void add_columns_baseline(int j0, int j1, int N, const std::vector<NoloBatch::Order>& orders, bool stores,
                          RealView XKER) {
  add_columns_in<Lanes4>(j0, j1, N, orders, stores, XKER);
}

[[gnu::target("avx512f")]] void add_columns_wide(int j0, int j1, int N, const std::vector<NoloBatch::Order>& orders,
                                                 bool stores, RealView XKER) {
  add_columns_in<Lanes16>(j0, j1, N, orders, stores, XKER);
}

// The column additions are about a third of a wave with an exchange kernel:
// they take the widest registers the processor has, chosen once at run time
// (the program itself is built for the baseline instruction set).
void add_columns(int j0, int j1, int N, const std::vector<NoloBatch::Order>& orders, bool stores, RealView XKER,
                 bool baseline_lanes) {
  if (lanes::wide_available() && !baseline_lanes) {
    add_columns_wide(j0, j1, N, orders, stores, XKER);
  } else {
    add_columns_baseline(j0, j1, N, orders, stores, XKER);
  }
}

}  // namespace

std::size_t NoloBatch::factor(std::vector<Factor>& list, Factor&& f) {
  for (std::size_t k = 0; k < list.size(); ++k)
    if (list[k].re == f.re && list[k].im == f.im) return k;
  list.push_back(std::move(f));
  return list.size() - 1;
}

std::size_t NoloBatch::kernel(Kernel&& g) {
  for (std::size_t k = 0; k < kernels.size(); ++k)
    if (kernels[k].yi == g.yi && kernels[k].yk == g.yk && kernels[k].diag == g.diag) return k;
  kernels.push_back(std::move(g));
  return kernels.size() - 1;
}

void NOLO(const kernel_fold::RangeFold& range, std::span<const int> signs, const std::array<float, 12>& SPAD,
          RealView YMUL, RealView grid, RealView orbits, RealView RAD, RealView XKER, int INM, float H,
          NoloBatch* batch) {
  NoloBatch own;
  NoloBatch& out = batch != nullptr ? *batch : own;
  const int N = INM;
  const std::size_t NS = static_cast<std::size_t>(N);
  const RealView r = grid.sub(1, N), r2 = grid.sub(N + 1, N);
  const RealView ua = orbits.sub(1, N);
  auto piece = [&](int A3) { return orbits.sub((A3 == 1 ? 1 : A3 == 3 ? 2 : 3) * N + 1, N); };

  const bool dependent = range.qcol != 0;
  const bool q_complex = range.qicol != 0;
  const RealView q = dependent ? RAD.sub((range.qcol - 1) * N + 1, N) : RealView();
  const RealView qi = q_complex ? RAD.sub((range.qicol - 1) * N + 1, N) : RealView();
  auto Q = [&](int i) { return cfloat(q(i), q_complex ? qi(i) : 0.0f); };

  // Kink of the multipole kernel i(r<) k(r>) on its diagonal, as in the fold.
  const float kink = H * H * range.CMU / 12.0f;

  auto tabulate = [&](auto&& value) {
    NoloBatch::Factor f{std::vector<float>(NS), std::vector<float>(NS)};
    for (int i = 1; i <= N; ++i) {
      const cfloat v = value(i);
      f.re[static_cast<std::size_t>(i - 1)] = v.real();
      f.im[static_cast<std::size_t>(i - 1)] = v.imag();
    }
    return f;
  };
  // The multipole kernels G(r, r') = H i(r_<) k(r_>) of the slots met.
  int kernel_A5[8];
  std::size_t kernel_index[8];
  int kernels_met = 0;
  auto multipole = [&](int A5) {
    for (int k = 0; k < kernels_met; ++k)
      if (kernel_A5[k] == A5) return kernel_index[k];
    NoloBatch::Kernel g{std::vector<float>(NS), std::vector<float>(NS), std::vector<float>(NS)};
    for (int i = 1; i <= N; ++i) {
      g.yi[static_cast<std::size_t>(i - 1)] = YMUL(ymul_index(N, i, A5 + 7, range.m));
      g.yk[static_cast<std::size_t>(i - 1)] = YMUL(ymul_index(N, i, A5, range.m));
      g.diag[static_cast<std::size_t>(i - 1)] = kink / r2(i);
    }
    const std::size_t k = out.kernel(std::move(g));
    kernel_A5[kernels_met] = A5;
    kernel_index[kernels_met++] = k;
    return k;
  };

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
      const RealView src = piece(g.A3);
      const std::size_t s = out.factor(out.S, tabulate([&](int i) {
        cfloat v(times_power(src(i), g.A4, r, r2, i), 0.0f);
        if (at_equation) v *= Q(i);
        return v;
      }));
      const std::size_t b = out.factor(out.B, tabulate([&](int i) {
        cfloat v(times_power(ua(i), g.A6, r, r2, i), 0.0f);
        if (at_wave) v *= Q(i);
        return v;
      }));
      const int pair = g.A7 == 25 ? 3 : g.A7 == 37 ? 5 : 1;
      out.terms.push_back({multipole(g.A5), s, b, pair, Cp});
    }
  }
  if (batch == nullptr) own.flush(XKER, N);
}

void NoloBatch::close_order() {
  if (terms.empty()) {
    S.clear();
    B.clear();
    kernels.clear();
    return;
  }
  const std::size_t NS = kernels.front().yi.size();

  // The terms of one multipole kernel and layer pair add up to
  // G(r, r') sum_t C_t S_t(r) B_t(r'), a matrix of rank at most the number of
  // distinct S or distinct B among them: it is written as sum_k U_k(r) V_k(r')
  // with the smaller count (the coefficients merged into the shared side).
  Order order;
  std::vector<std::vector<Update>>& updates = order.updates;
  std::array<bool, 3>& pair_used = order.pair_used;
  updates.resize(kernels.size());
  for (std::size_t g = 0; g < kernels.size(); ++g) {
    for (const int pair : {1, 3, 5}) {
      std::vector<const Term*> mine;
      std::vector<std::size_t> ss, bs;
      for (const Term& t : terms) {
        if (t.g != g || t.pair != pair) continue;
        mine.push_back(&t);
        if (std::find(ss.begin(), ss.end(), t.s) == ss.end()) ss.push_back(t.s);
        if (std::find(bs.begin(), bs.end(), t.b) == bs.end()) bs.push_back(t.b);
      }
      if (mine.empty()) continue;
      pair_used[pair / 2] = true;
      Update u;
      u.pair = pair;
      const bool by_b = bs.size() <= ss.size();
      for (const std::size_t k : by_b ? bs : ss) {
        std::vector<float> sr(NS, 0.0f), si(NS, 0.0f);
        for (const Term* t : mine) {
          if ((by_b ? t->b : t->s) != k) continue;
          const Factor& f = by_b ? S[t->s] : B[t->b];
          const float cr = t->Cp.real(), ci = t->Cp.imag();
          for (std::size_t i = 0; i < NS; ++i) {
            sr[i] += cr * f.re[i] - ci * f.im[i];
            si[i] += cr * f.im[i] + ci * f.re[i];
          }
        }
        const Factor& shared = by_b ? B[k] : S[k];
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
      updates[g].push_back(std::move(u));
    }
  }

  order.kernels = std::move(kernels);
  closed.push_back(std::move(order));
  S.clear();
  B.clear();
  kernels.clear();
  terms.clear();
}

std::array<bool, 3> NoloBatch::flush(RealView XKER, int N, ChunkHub* hub, bool stores, bool baseline_lanes) {
  close_order();
  std::array<bool, 3> written = {false, false, false};
  for (const Order& order : closed)
    for (std::size_t p = 0; p < 3; ++p) written[p] = written[p] || order.pair_used[p];
  // The columns are independent: blocks of kColumns columns may be added on
  // several threads, each with its own buffers.
  constexpr int kColumns = 8;
  if (!closed.empty())
    for_blocks(hub, N, kColumns,
               [&](int j0, int j1) { add_columns(j0 + 1, j1, N, closed, stores, XKER, baseline_lanes); });
  closed.clear();
  return written;
}

}  // namespace korv
