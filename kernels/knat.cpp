#include "kernels/knat.hpp"

#include <climits>

#include "kernels/mult.hpp"
#include "kernels/nolo.hpp"
#include "kernels/wnat_q1_table.hpp"
#include "kernels/wnat_q2q3_table.hpp"

namespace korv {

namespace kernel_fold {

namespace {

// A complex radial function as two columns of INM values, with a flag that
// says whether the imaginary column may be non-zero (when it is known to be
// zero its column is not read).
struct Complex2 {
  RealView re, im;
  bool has_im = true;
};

Complex2 columns(RealView dens, int INM, int first_column) {
  return {dens.sub((first_column - 1) * INM + 1, INM), dens.sub(first_column * INM + 1, INM), true};
}

bool all_zero(RealView v, int INM) {
  for (int i = 1; i <= INM; ++i)
    if (v(i) != 0.0f) return false;
  return true;
}

// out = in * Q(r), Q = q + i qi (qi absent: real factor).
void times_density(const Complex2& in, RealView q, RealView qi, bool q_complex, Complex2& out,
                   int INM) {
  for (int i = 1; i <= INM; ++i) {
    const float a = in.re(i);
    const float b = in.has_im ? in.im(i) : 0.0f;
    const float x = q(i);
    if (q_complex) {
      const float y = qi(i);
      out.re.set(i, a * x - b * y);
      out.im.set(i, a * y + b * x);
    } else {
      out.re.set(i, a * x);
      if (in.has_im) out.im.set(i, b * x);
    }
  }
  out.has_im = in.has_im || q_complex;
}

// out = in * r**power (power -2..2), in place allowed.
void times_power(const Complex2& in, int power, RealView r, RealView r2, Complex2& out, int INM) {
  const RealView& f = (power == 1 || power == -1) ? r : r2;
  auto apply = [&](RealView from, RealView to) {
    if (power > 0) {
      for (int i = 1; i <= INM; ++i) to.set(i, from(i) * f(i));
    } else {
      for (int i = 1; i <= INM; ++i) to.set(i, from(i) / f(i));
    }
  };
  apply(in.re, out.re);
  if (in.has_im) apply(in.im, out.im);
  out.has_im = in.has_im;
}

// out += a * F (complex coefficient, complex or real F).
void add_term(cfloat a, const Complex2& F, RealView out_re, RealView out_im, int INM) {
  const float ar = a.real(), ai = a.imag();
  if (F.has_im) {
    for (int i = 1; i <= INM; ++i) {
      const float fr = F.re(i), fi = F.im(i);
      out_re.set(i, out_re(i) + (ar * fr - ai * fi));
      out_im.set(i, out_im(i) + (ar * fi + ai * fr));
    }
  } else {
    for (int i = 1; i <= INM; ++i) {
      const float fr = F.re(i);
      out_re.set(i, out_re(i) + ar * fr);
      out_im.set(i, out_im(i) + ai * fr);
    }
  }
}

// F(r_f) = I(r_f) * sum_{j>f} K(r_j) s(r_j) + K(r_f) * sum_{j<=f} I(r_j) s(r_j):
// the trapezoid-like fold of s with the multipole kernel i(r<) k(r>), one
// backward and one forward running sum.
void fold_column(RealView K, RealView I, RealView s, RealView F, int INM) {
  float outer = 0.0f;
  for (int f = INM; f >= 1; --f) {
    F.set(f, I(f) * outer);
    outer += K(f) * s(f);
  }
  float inner = 0.0f;
  for (int f = 1; f <= INM; ++f) {
    inner += I(f) * s(f);
    F.set(f, F(f) + K(f) * inner);
  }
}

bool used(const cfloat& c) { return c.real() != 0.0f || c.imag() != 0.0f; }

}  // namespace

bool has_types(IntView IT, int NFR, int first, int last) {
  for (int m = 1; m <= NFR; ++m)
    for (int t = first; t <= last; ++t)
      if (IT(it_index(t, 1, m)) != 0) return true;
  return false;
}

Strengths combine_strengths(IntView IT, RealView RT, int K, int m, float P0, bool identical,
                            bool exchange) {
  Strengths s;
  for (int t = 1; t <= 14; ++t) {
    if (IT(it_index(t, 1, m)) != K) continue;
    float P = identical ? P0 : 0.5f * P0;
    if (t % 2 == 1) {
      // T=0: absent between nucleons of the same kind; isospin exchange
      // changes its sign.
      if (identical) continue;
      if (exchange) P = -P;
    }
    if (P == 0.0f) continue;
    s.G[(t + 1) / 2] += P * cfloat(RT(rt_index(t + 1, m)), RT(rt_index(t + 15, m)));
    s.tmax = t;
  }
  if (s.tmax != 0) {
    s.imag_dep = IT(it_index(s.tmax, 2, m)) - 1;
    s.arithmetic = IT(it_index(s.tmax, 3, m)) != 0;
  }
  return s;
}

void clear_ff(RealView FF, int INM) {
  for (int i = 1; i <= 40 * INM; ++i) FF.set(i, 0.0f);
}

void fold_range(const RangeFold& fold, RealView YMUL, RealView grid, RealView RAD, RealView FF,
                RealView dens, int INM, float H) {
  const RealView r = grid.sub(1, INM);
  const RealView r2 = grid.sub(INM + 1, INM);
  const bool dependent = fold.qcol != 0;
  const bool q_complex = fold.qicol != 0;
  const RealView q = dependent ? RAD.sub((fold.qcol - 1) * INM + 1, INM) : RealView();
  const RealView qi = q_complex ? RAD.sub((fold.qicol - 1) * INM + 1, INM) : RealView();

  // Working columns: 7-8 source times the density factor, 9-10 times the
  // power of r, 11-12 the fold, 13-14 the finished radial function.
  Complex2 work_a = columns(dens, INM, 7);
  Complex2 work_b = columns(dens, INM, 9);
  Complex2 work_c = columns(dens, INM, 11);
  Complex2 work_f = columns(dens, INM, 13);

  // Whether the imaginary column of each density piece is non-zero.
  std::array<bool, 6> piece_im{};
  for (int p = 1; p <= 5; p += 2) {
    bool needed = false;
    for (const TermGroup& g : fold.groups) needed = needed || g.A3 == p;
    if (needed) piece_im[p] = !all_zero(columns(dens, INM, p).im, INM);
  }

  // Kink of the multipole kernel at r' = r: the trapezoid sum of a function
  // with a jump -CMU/r**2 in its slope is corrected by H**2/12 times the jump.
  const float kink = H * H * fold.CMU / 12.0f;

  const int passes = (dependent && fold.arithmetic) ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    // Geometric mean: the density factor on both sides of the fold; arithmetic
    // mean: before it in pass 1, after it in pass 2.
    const bool before = dependent && (!fold.arithmetic || pass == 1);
    const bool after = dependent && (!fold.arithmetic || pass == 2);
    int last_A3 = INT_MIN, last_A4 = INT_MIN, last_A5 = INT_MIN;
    Complex2 src_a, src_b, folded;
    std::array<bool, 2> corrected{};

    for (const TermGroup& g : fold.groups) {
      bool any = false;
      for (int s = g.A1; s <= g.A2 && !any; ++s) any = used(fold.C[s]);
      if (!any) continue;

      if (g.A3 != last_A3) {
        Complex2 piece = columns(dens, INM, g.A3);
        piece.has_im = piece_im[g.A3];
        if (before) {
          times_density(piece, q, qi, q_complex, work_a, INM);
          src_a = work_a;
        } else {
          src_a = piece;
        }
        last_A3 = g.A3;
        last_A4 = INT_MIN;
      }
      if (g.A4 != last_A4) {
        if (g.A4 != 0) {
          times_power(src_a, g.A4, r, r2, work_b, INM);
          src_b = work_b;
        } else {
          src_b = src_a;
        }
        last_A4 = g.A4;
        last_A5 = INT_MIN;
      }
      if (g.A5 != last_A5) {
        const RealView K = YMUL.sub(ymul_index(INM, 1, g.A5, fold.m), INM);
        const RealView I = YMUL.sub(ymul_index(INM, 1, g.A5 + 7, fold.m), INM);
        fold_column(K, I, src_b.re, work_c.re, INM);
        if (src_b.has_im) fold_column(K, I, src_b.im, work_c.im, INM);
        work_c.has_im = src_b.has_im;
        folded = work_c;
        last_A5 = g.A5;
      }

      Complex2 F = folded;
      if (after) {
        times_density(folded, q, qi, q_complex, work_f, INM);
        F = work_f;
      }
      if (g.A6 != 0) {
        times_power(F, g.A6, r, r2, work_f, INM);
        F = work_f;
      }

      for (int s = g.A1; s <= g.A2; ++s) {
        const cfloat c = fold.C[s];
        if (!used(c)) continue;
        const cfloat a = static_cast<float>(g.A8) * c;
        const int V = g.A7 + 2 * (s - g.A1);
        const RealView out_re = FF.sub((V - 1) * INM + 1, INM);
        const RealView out_im = FF.sub(V * INM + 1, INM);
        add_term(a, F, out_re, out_im, INM);

        // Diagonal correction of the central kinds, once per pass. The
        // corrected source is the one folded, times the density factor
        // applied after the fold.
        for (int k = 0; k < 2; ++k) {
          const Correction& cor = fold.corrections[k];
          if (corrected[k] || (cor.slots[0] != s && cor.slots[1] != s)) continue;
          corrected[k] = true;
          if (!used(cor.C) || g.A3 != 1) continue;
          const cfloat b = kink * cor.C;
          for (int i = 1; i <= INM; ++i) {
            float sr = src_a.re(i);
            float si = src_a.has_im ? src_a.im(i) : 0.0f;
            if (after) {
              const float x = q(i);
              const float y = q_complex ? qi(i) : 0.0f;
              const float tr = sr * x - si * y;
              si = sr * y + si * x;
              sr = tr;
            }
            sr /= r2(i);
            si /= r2(i);
            out_re.set(i, out_re(i) - (b.real() * sr - b.imag() * si));
            out_im.set(i, out_im(i) - (b.real() * si + b.imag() * sr));
          }
        }
      }
    }
  }
}

}  // namespace kernel_fold

using kernel_fold::cfloat;

namespace {

constexpr int kNatSlots = 250;
constexpr int kNatQuadSlots = 246;

// Coefficient slots CNAT(s) of one range (both parts at once: every
// coefficient is a real angular factor times a complex strength).
void build_cnat(const KernelScalars& ker, kernel_fold::Strengths st, float H, bool lo25,
                const WnatTable& WNAT, std::array<cfloat, kNatSlots + 1>& C, cfloat& C0,
                cfloat& C1) {
  C.fill(cfloat(0.0f, 0.0f));
  const float XJ = ker.XJ, X2J1 = ker.X2J1, P = ker.XJJINV;
  const float A = ker.SPAD[1], A2 = ker.SPAD[2], AD = ker.SPAD[3], D = ker.SPAD[4];
  auto& G = st.G;
  const bool j0 = ker.JTR == 0;

  C0 = X2J1 * (G[1] + 3.0f * G[2]) / 4.0f;
  C1 = X2J1 * A * (G[1] - G[2]) * P / 4.0f;
  C[13] = C0;
  C[14] = C1;

  if (st.tmax > 4) {
    const cfloat S3 = G[3] - 0.5f * G[5];
    const cfloat T = G[4];
    C[13] = C0 + X2J1 * (D / 8.0f - 0.5f) * S3;
    C[17] = X2J1 / 8.0f * S3;
    C[49] = ((XJ + 2.0f) * (XJ + 1.0f - A) - A2 - (XJ + 1.0f) * D) / 8.0f * S3;
    C[109] = (XJ + 2.0f) * (XJ + 1.0f + A) / 8.0f * S3;
    C[113] = -(XJ + 1.0f) / 8.0f * S3;
    if (!j0) {
      C[14] = C1 + X2J1 * (2.0f * A - AD) * P / 8.0f * S3;
      C[16] = -X2J1 * A * P / 8.0f * S3;
      C[37] = -((XJ - 1.0f) * (XJ + A) - A2 + XJ * D) / 8.0f * S3;
      C[38] = (XJ - 1.0f - (A - AD) / XJ) / 8.0f * S3;
      C[50] = (XJ + 2.0f - (A - AD) / (XJ + 1.0f)) / 8.0f * S3;
      C[97] = -(XJ - 1.0f) * (XJ - A) / 8.0f * S3;
      C[98] = -(A / XJ + XJ - 1.0f) / 8.0f * S3;
      C[99] = S3 / 8.0f;
      C[100] = (A / XJ) / 8.0f * S3;
      C[101] = -XJ / 8.0f * S3;
      C[110] = -(XJ + 2.0f + A / (XJ + 1.0f)) / 8.0f * S3;
      C[111] = -S3 / 8.0f;
      C[112] = A / (8.0f * (XJ + 1.0f)) * S3;
      C[193] = A * S3 / (4.0f * H);
      C[194] = -S3 / (4.0f * H);
      C[199] = -A * S3 / (4.0f * H);
      C[200] = S3 / (4.0f * H);
      C[247] = -T * A * (2.0f * XJ + 3.0f) * P;
      C[248] = -T * A * (2.0f * XJ - 1.0f) * P;
      C[249] = T * A * X2J1 * P;
      C[250] = T * A * X2J1 * P;
    }
  }

  if (st.tmax > 8) {
    if (lo25) G[7] -= G[5];
    const cfloat Q1 = 0.5f * G[5] + 0.25f * G[6] + 0.75f * G[7];
    const cfloat Q2 = 0.5f * G[5];
    const cfloat Q3 = 0.25f * (G[7] - G[6]);
    for (int s = 1; s <= kNatQuadSlots; ++s)
      C[s] += Q1 * WNAT[1][s] + Q2 * WNAT[2][s] + Q3 * WNAT[3][s];
  }
}

// Two-body Coulomb fold of density piece 1 into FF(1), with the multipole
// r<^J / ((2J+1) r>^(J+1)) of the Coulomb slot and the same kink correction.
void coulomb_fold(Job& job, RealView YMUL, RealView grid, RealView FF, RealView dens, int INM,
                  float Pc) {
  const int NCOUL = job.inter.NCOUL;
  const float H = job.deck.H;
  const RealView u = YMUL.sub(ymul_index(INM, 1, 1, NCOUL), INM);
  const RealView v = YMUL.sub(ymul_index(INM, 1, 2, NCOUL), INM);
  const RealView r2 = grid.sub(INM + 1, INM);
  const RealView rho_re = dens.sub(1, INM), rho_im = dens.sub(INM + 1, INM);
  const RealView tmp_re = dens.sub(14 * INM + 1, INM), tmp_im = dens.sub(15 * INM + 1, INM);
  const RealView ff_re = FF.sub(1, INM), ff_im = FF.sub(INM + 1, INM);

  float out_re = 0.0f, out_im = 0.0f;
  for (int f = INM; f >= 1; --f) {
    tmp_re.set(f, out_re * v(f));
    tmp_im.set(f, out_im * v(f));
    out_re += u(f) * rho_re(f);
    out_im += u(f) * rho_im(f);
  }
  const float kink = H * H / 12.0f;
  float in_re = 0.0f, in_im = 0.0f;
  for (int f = 1; f <= INM; ++f) {
    in_re += v(f) * rho_re(f);
    in_im += v(f) * rho_im(f);
    const float a = tmp_re(f) + in_re * u(f) - kink * rho_re(f) / r2(f);
    const float b = tmp_im(f) + in_im * u(f) - kink * rho_im(f) / r2(f);
    ff_re.set(f, ff_re(f) + Pc * a);
    ff_im.set(f, ff_im(f) + Pc * b);
  }
  job.ker.CTOT += Pc * in_re * u(INM);
}

}  // namespace

namespace kernel_fold {

void add_quadratic_terms(std::span<const QuadTerm> terms, int J, float A, float D, float H, std::span<float> W) {
  const double Ad = A, Dd = D, Jd = J, Hd = H;
  for (const QuadTerm& t : terms) {
    double num = 0.0, den = 0.0;
    for (int i = t.nnum - 1; i >= 0; --i) num = num * Jd + t.num[i];
    for (int i = t.nden - 1; i >= 0; --i) den = den * Jd + t.den[i];
    double v = num / den;
    for (int i = 0; i < t.a; ++i) v *= Ad;
    for (int i = 0; i < t.d; ++i) v *= Dd;
    for (int i = 0; i < t.h; ++i) v /= Hd;
    const auto s = static_cast<std::size_t>(t.s);
    W[s] = static_cast<float>(W[s] + v);
  }
}

}  // namespace kernel_fold

void QNAT(const Job& job, IntView IT, int NFR, float H, WnatTable& WNAT) {
  if (!kernel_fold::has_types(IT, NFR, 9, 14)) return;
  for (auto& row : WNAT) row.fill(0.0f);

  const KernelScalars& ker = job.ker;
  const float A = ker.SPAD[1], D = ker.SPAD[4];
  const int J = ker.JTR;

  // The three combinations from the generated tables of the exact angular
  // reduction, one regime per J = 0, J = 1, J >= 2: Q1 (V L**2 without spin
  // dependence), Q2 (V {sigma1.L, sigma2.L}/2, the (L.S)**2 part) and Q3
  // (V sigma1.sigma2 L**2). Each term is A**a D**d N(J)/Q(J)/H**h, evaluated
  // in double precision.
  auto add = [&](int k, std::span<const QuadTerm> terms) {
    kernel_fold::add_quadratic_terms(terms, J, A, D, H, WNAT[static_cast<std::size_t>(k)]);
  };

  if (J == 0) {
    add(1, kWnatQ1J0);
    add(2, kWnatQ2J0);
    add(3, kWnatQ3J0);
  } else if (J == 1) {
    add(1, kWnatQ1J1);
    add(2, kWnatQ2J1);
    add(3, kWnatQ3J1);
  } else {
    add(1, kWnatQ1General);
    add(2, kWnatQ2General);
    add(3, kWnatQ3General);
  }
}

void KNAT(Job& job, IntView IT, RealView RT, RealView RAD, RealView YMUL, RealView grid,
          RealView FF, RealView dens, int INM, int IB, float Z) {
  const Options& opt = job.opt;
  const bool lo7 = opt.lo(7), lo22 = opt.lo(22);
  const int NFR = job.inter.NFR;
  const float H = job.deck.H;
  const bool identical = IB <= job.deck.NBPROT;

  if (!lo7 && lo22) kernel_fold::clear_ff(FF, INM);

  WnatTable WNAT{};
  if (NFR > 0) QNAT(job, IT, NFR, H, WNAT);

  const float P0 = Z / job.ker.X2J1;
  std::array<cfloat, kNatSlots + 1> C{};
  for (int K = 1; K <= job.inter.NRD; ++K) {
    for (int m = 1; m <= NFR; ++m) {
      const kernel_fold::Strengths st =
          kernel_fold::combine_strengths(IT, RT, K, m, P0, identical, lo22);
      if (st.tmax == 0) continue;
      cfloat C0, C1;
      build_cnat(job.ker, st, H, opt.lo(25), WNAT, C, C0, C1);

      kernel_fold::RangeFold fold;
      fold.groups = TNAT;
      fold.C = C;
      fold.m = m;
      fold.CMU = RT(kernel_fold::rt_index(1, m));
      if (K >= 2) {
        fold.qcol = K - 1;
        fold.qicol = st.imag_dep != K - 1 ? st.imag_dep : 0;
        fold.arithmetic = st.arithmetic;
      }
      fold.corrections[0] = {{13, 0}, C0};
      fold.corrections[1] = {{14, 0}, C1};
      if (lo7 && lo22) {
        // Exchange-kernel mode: FF holds the orbit functions, dens the kernel.
        NOLO(fold, kNoloSignsNatural, job.ker.SPAD, YMUL, grid, FF, RAD, dens, INM, H, job.ker.nolo_batch);
        continue;
      }
      kernel_fold::fold_range(fold, YMUL, grid, RAD, FF, dens, INM, H);
    }
  }

  if (opt.lo(16) && !lo7 && job.inter.NCOUL != 0) {
    const int index = 1 + (lo22 ? 2 : 0) + (identical ? 0 : 1);
    const float Pc = Z * job.inter.COUL[index];
    if (Pc != 0.0f) coulomb_fold(job, YMUL, grid, FF, dens, INM, Pc);
  }
}

}  // namespace korv
