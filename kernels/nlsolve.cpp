#include "kernels/nlsolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/tiny.hpp"
#include "run/chunks.hpp"

namespace korv {

namespace {

constexpr int kLane = 8;  // columns per inner loop; rows are padded to a multiple
constexpr int kRows = 16;  // rows of the trailing update per chunk

// Four single-precision lanes, the width of the baseline vector registers.
// Values are moved in and out with memcpy; each lane is computed exactly as
// the scalar expression would be (no contraction, no reassociation).
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes broadcast(float x) { return Lanes{x, x, x, x}; }

// Values below kTiny (the entries before the elimination, the multipliers and
// every updated entry) are set to zero: no subnormal float slows the
// elimination (kernels/tiny.hpp), and the defect corrections that follow
// compute their residuals with the full system.
inline float flush(float x) { return flush_tiny(x); }
inline Lanes flush(Lanes x) { return flush_tiny(x); }

int round_up(int n) { return (n + kLane - 1) / kLane * kLane; }

}  // namespace

void ComplexLU::resize(int n) {
  n_ = n;
  ld_ = round_up(std::max(n, 1));
  const std::size_t size = static_cast<std::size_t>(n_) * static_cast<std::size_t>(ld_);
  if (re_.size() < size) {
    re_.resize(size);
    im_.resize(size);
  }
  // Padding columns take part in the updates: they start and stay zero.
  std::fill(re_.begin(), re_.begin() + static_cast<std::ptrdiff_t>(size), 0.0f);
  std::fill(im_.begin(), im_.begin() + static_cast<std::ptrdiff_t>(size), 0.0f);
  if (qre_.size() < static_cast<std::size_t>(n_)) {
    qre_.resize(static_cast<std::size_t>(n_));
    qim_.resize(static_cast<std::size_t>(n_));
  }
}

bool ComplexLU::factor(int block_rows, ChunkHub* hub, const std::atomic<bool>* abandon) {
  const int n = n_, ld = ld_;
  const int nb = std::max(1, block_rows);
  const std::size_t pack = static_cast<std::size_t>(nb) * static_cast<std::size_t>(ld) * 2;
  if (pack_.size() < pack) {
    pack_.resize(pack);
  }
  bool finite = true;
  // Entries below kTiny are zero from the start.
  for (int r = 0; r < n; ++r) {
    float* ar = &re_[index(r, 0)];
    float* ai = &im_[index(r, 0)];
    for (int c = 0; c < n; ++c) {
      ar[c] = flush(ar[c]);
      ai[c] = flush(ai[c]);
    }
  }
  // Reciprocal of pivot p, as the inversion formed it: q = conj(a)/|a|^2.
  auto invert_pivot = [&](int p) {
    const float a = re(p, p), b = im(p, p);
    const float den = a * a + b * b;
    qre_[static_cast<std::size_t>(p)] = a / den;
    qim_[static_cast<std::size_t>(p)] = -b / den;
    if (!(den > 0.0f) || !std::isfinite(qre_[static_cast<std::size_t>(p)]) ||
        !std::isfinite(qim_[static_cast<std::size_t>(p)]))
      finite = false;
  };
  // Multiplier of row i for pivot k: l = a_ik q_k.
  auto multiplier = [&](int i, int k, float& lr, float& li) {
    const float xr = re(i, k), xi = im(i, k);
    const float qr = qre_[static_cast<std::size_t>(k)], qi = qim_[static_cast<std::size_t>(k)];
    lr = flush(qr * xr - qi * xi);
    li = flush(qr * xi + qi * xr);
  };

  for (int k0 = 0; k0 < n; k0 += nb) {
    if (abandon != nullptr && abandon->load(std::memory_order_relaxed)) return false;
    const int k1 = std::min(n, k0 + nb);
    // The pivot rows of the block, each finished by the pivot rows above it
    // in the block (the blocks before have updated it already).
    for (int i = k0; i < k1; ++i) {
      for (int k = k0; k < i; ++k) {
        float lr, li;
        multiplier(i, k, lr, li);
        float* ar = &re_[index(i, 0)];
        float* ai = &im_[index(i, 0)];
        const float* ur = &re_[index(k, 0)];
        const float* ui = &im_[index(k, 0)];
        // A zero multiplier changes nothing (but the sign of a zero).
        if (lr != 0.0f || li != 0.0f) {
          // Element by element the same expression, four columns at a time
          // from the first multiple of four on (rows are padded to eight).
          int j = k + 1;
          for (; j < ld && j % 4 != 0; ++j) {
            ar[j] = flush(ar[j] - (lr * ur[j] - li * ui[j]));
            ai[j] = flush(ai[j] - (lr * ui[j] + li * ur[j]));
          }
          const Lanes lrv = broadcast(lr), liv = broadcast(li);
          for (; j < ld; j += 4) {
            Lanes xr, xi, yr, yi;
            std::memcpy(&xr, ar + j, sizeof xr);
            std::memcpy(&xi, ai + j, sizeof xi);
            std::memcpy(&yr, ur + j, sizeof yr);
            std::memcpy(&yi, ui + j, sizeof yi);
            xr = flush(xr - (lrv * yr - liv * yi));
            xi = flush(xi - (lrv * yi + liv * yr));
            std::memcpy(ar + j, &xr, sizeof xr);
            std::memcpy(ai + j, &xi, sizeof xi);
          }
        }
        ar[k] = lr;
        ai[k] = li;
      }
      invert_pivot(i);
    }
    if (k1 == n) break;
    // The pivot rows of the block packed by groups of eight columns from k1
    // on: group g holds, for each pivot row in turn, eight real then eight
    // imaginary parts, so that the update below reads it as one stream.
    // Groups in which every packed value is zero are marked: the update
    // skips them (the systems of a folded potential vanish beyond the range
    // of the bound orbits except on their Numerov band).
    const int kb = k1 - k0;
    const int g0 = k1 / kLane, ng = ld / kLane;
    if (live_.size() < static_cast<std::size_t>(ng)) live_.resize(static_cast<std::size_t>(ng));
    for (int g = g0; g < ng; ++g) {
      float* p = &pack_[static_cast<std::size_t>(g - g0) * static_cast<std::size_t>(kb) * 2 * kLane];
      bool live = false;
      for (int k = k0; k < k1; ++k, p += 2 * kLane) {
        for (int t = 0; t < kLane; ++t) {
          const int j = g * kLane + t;
          p[t] = j >= k1 ? re(k, j) : 0.0f;
          p[kLane + t] = j >= k1 ? im(k, j) : 0.0f;
          live = live || p[t] != 0.0f || p[kLane + t] != 0.0f;
        }
      }
      live_[static_cast<std::size_t>(g)] = live ? 1 : 0;
    }
    // The same rows over the groups of the block's own columns, zero at and
    // left of the diagonal and from k1 on.
    const int h0 = k0 / kLane, h1 = (k1 + kLane - 1) / kLane;
    const std::size_t inner = static_cast<std::size_t>(kb) * static_cast<std::size_t>(h1 - h0) * 2 * kLane;
    if (inner_.size() < inner) inner_.resize(inner);
    for (int k = k0; k < k1; ++k) {
      float* p = &inner_[static_cast<std::size_t>(k - k0) * static_cast<std::size_t>(h1 - h0) * 2 * kLane];
      for (int g = h0; g < h1; ++g, p += 2 * kLane) {
        for (int t = 0; t < kLane; ++t) {
          const int j = g * kLane + t;
          const bool in = j > k && j < k1;
          p[t] = in ? re(k, j) : 0.0f;
          p[kLane + t] = in ? im(k, j) : 0.0f;
        }
      }
    }
    // Every row below, updated by the pivot rows of the block. The rows are
    // independent: blocks of kRows rows may be updated on several threads.
    for_blocks(hub, n - k1, kRows, [&](int i0, int i1) { update_rows(k1 + i0, k1 + i1, k0, k1); });
  }
  return finite;
}

// Rows i0..i1-1 below the block of pivot rows k0..k1-1, packed in pack_ and
// inner_: first the multipliers of each row for the pivots of the block,
// each after the updates of the earlier pivots of the block reached its
// column; then the update of the rest of the row by all pivot rows of the
// block, eight columns at a time held in registers.
void ComplexLU::update_rows(int i0, int i1, int k0, int k1) {
  const int ld = ld_;
  const int kb = k1 - k0;
  const int g0 = k1 / kLane, ng = ld / kLane;
  const int h0 = k0 / kLane, h1 = (k1 + kLane - 1) / kLane;
  auto multiplier = [&](int i, int k, float& lr, float& li) {
    const float xr = re(i, k), xi = im(i, k);
    const float qr = qre_[static_cast<std::size_t>(k)], qi = qim_[static_cast<std::size_t>(k)];
    lr = flush(qr * xr - qi * xi);
    li = flush(qr * xi + qi * xr);
  };
  for (int i = i0; i < i1; ++i) {
    float* ar = &re_[index(i, 0)];
    float* ai = &im_[index(i, 0)];
    bool any = false;
    for (int k = k0; k < k1; ++k) {
      float lr, li;
      multiplier(i, k, lr, li);
      const bool zero = lr == 0.0f && li == 0.0f;
      any = any || !zero;
      const float* p = &inner_[static_cast<std::size_t>(k - k0) * static_cast<std::size_t>(h1 - h0) * 2 * kLane];
      for (int g = h0; g < h1 && !zero; ++g, p += 2 * kLane) {
        if (g < (k + 1) / kLane) continue;
        float* xr = ar + g * kLane;
        float* xi = ai + g * kLane;
        float yr[kLane], yi[kLane];
        for (int t = 0; t < kLane; ++t) {
          const float ur = p[t], ui = p[kLane + t];
          yr[t] = flush(xr[t] - (lr * ur - li * ui));
          yi[t] = flush(xi[t] - (lr * ui + li * ur));
        }
        for (int t = 0; t < kLane; ++t) {
          xr[t] = yr[t];
          xi[t] = yi[t];
        }
      }
      ar[k] = lr;
      ai[k] = li;
    }
    // Columns from the group of k1 on; the packed rows are zero left of k1,
    // which leaves the columns of the block as they are.
    if (!any) continue;
    const float* lre = ar + k0;
    const float* lim = ai + k0;
    for (int g = g0; g < ng; ++g) {
      if (live_[static_cast<std::size_t>(g)] == 0) continue;
      const float* p = &pack_[static_cast<std::size_t>(g - g0) * static_cast<std::size_t>(kb) * 2 * kLane];
      float* xr0 = ar + g * kLane;
      float* xi0 = ai + g * kLane;
      Lanes xr0v, xr1v, xi0v, xi1v;
      std::memcpy(&xr0v, xr0, sizeof xr0v);
      std::memcpy(&xr1v, xr0 + 4, sizeof xr1v);
      std::memcpy(&xi0v, xi0, sizeof xi0v);
      std::memcpy(&xi1v, xi0 + 4, sizeof xi1v);
      for (int k = 0; k < kb; ++k, p += 2 * kLane) {
        const Lanes lr = broadcast(lre[k]), li = broadcast(lim[k]);
        Lanes ur0, ur1, ui0, ui1;
        std::memcpy(&ur0, p, sizeof ur0);
        std::memcpy(&ur1, p + 4, sizeof ur1);
        std::memcpy(&ui0, p + kLane, sizeof ui0);
        std::memcpy(&ui1, p + kLane + 4, sizeof ui1);
        xr0v -= lr * ur0 - li * ui0;
        xr1v -= lr * ur1 - li * ui1;
        xi0v -= lr * ui0 + li * ur0;
        xi1v -= lr * ui1 + li * ur1;
      }
      // Here the values are set to zero below kTiny once per block of
      // pivots (once per pivot cost a third of the time).
      xr0v = flush(xr0v);
      xr1v = flush(xr1v);
      xi0v = flush(xi0v);
      xi1v = flush(xi1v);
      std::memcpy(xr0, &xr0v, sizeof xr0v);
      std::memcpy(xr0 + 4, &xr1v, sizeof xr1v);
      std::memcpy(xi0, &xi0v, sizeof xi0v);
      std::memcpy(xi0 + 4, &xi1v, sizeof xi1v);
    }
  }
}

void ComplexLU::solve(double* bre, double* bim) const {
  const int n = n_;
  // L y = b, L unit lower triangular.
  for (int i = 1; i < n; ++i) {
    double sr = bre[i], si = bim[i];
    for (int k = 0; k < i; ++k) {
      const double lr = re(i, k), li = im(i, k);
      sr -= lr * bre[k] - li * bim[k];
      si -= lr * bim[k] + li * bre[k];
    }
    bre[i] = sr;
    bim[i] = si;
  }
  // U x = y.
  for (int i = n - 1; i >= 0; --i) {
    double sr = bre[i], si = bim[i];
    for (int j = i + 1; j < n; ++j) {
      const double ur = re(i, j), ui = im(i, j);
      sr -= ur * bre[j] - ui * bim[j];
      si -= ur * bim[j] + ui * bre[j];
    }
    const double dr = re(i, i), di = im(i, i);
    const double den = dr * dr + di * di;
    bre[i] = (sr * dr + si * di) / den;
    bim[i] = (si * dr - sr * di) / den;
  }
}

}  // namespace korv
