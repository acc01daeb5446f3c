/*
 * Turns the combined strengths of each finite range into a sparse set of angular coefficients and
 * passes them, with the matching term groups, to the shared fold or to the exchange-kernel
 * builder. KUNN drives the work: QUNN fills the quadratic table once per call, then for every
 * dependence group and range the strengths are combined, CUNN converts them to coefficient slots,
 * and one RangeFold carries the result on. CUNN reads the table, so QUNN has to run before the
 * loops.
 */
#include "kernels/kunn.hpp"

#include <span>

#include "kernels/nolo.hpp"
#include "kernels/wunn_q_table.hpp"

namespace korv {

using kernel_fold::cfloat;

// Slots are built in layers: central terms are assigned first, then spin-orbit, tensor and
// quadratic parts add to some of the same slots, so the central assignments must stay ahead of the
// += lines. st is taken by value because its strengths may be changed here.
void CUNN(const KernelScalars& ker, kernel_fold::Strengths st, bool lo25, const WunnTable& WUNN,
          std::array<cfloat, 335>& C, cfloat& C0u, cfloat& C1u) {
  // KUNN reuses one array for all ranges, and many slots below are written only for some types or
  // for J > 0; without the reset they would keep the previous range's values.
  C.fill(cfloat(0.0f, 0.0f));
  const float XJ = ker.XJ, L2 = ker.XJJ1, X2J1 = ker.X2J1, P = ker.XJJINV;
  const float A = ker.SPAD[1], A2 = ker.SPAD[2];
  auto& G = st.G;
  const bool j0 = ker.JTR == 0;

  // Central: the spin-dependent strength in the two orders J-1 and J+1.
  const cfloat GC = G[2] - G[1];
  C[12] = (XJ + A) * GC / 4.0f;
  C[23] = (XJ + 1.0f - A) * GC / 4.0f;
  C[24] = -(XJ + 1.0f - A) * GC / (4.0f * (XJ + 1.0f));
  if (!j0) C[13] = (XJ + A) * GC / (4.0f * XJ);

  // Kink coefficients of the central folds: slots 12 + 23 (FF(1)) add up to
  // C0u, slots 13 + 24 (FF(2)) to C1u for J >= 1. At J = 0 FF(2) enters the
  // amplitudes with the factor A = 0 of the partial waves; it is left uncorrected.
  C0u = X2J1 * GC / 4.0f;
  // Example with J = 1, A = 2: slots 12 and 13 are both 3 GC/4, slots 23 and 24 vanish, and C0u =
  // C1u = 3 GC/4.
  C1u = C0u * A * P;

  if (st.tmax > 4) {
    const cfloat S3 = G[3] - 0.5f * G[5];
    const cfloat T = G[4];
    if (!j0) {
      C[12] += (A2 - 2.0f * L2 - (XJ + 2.0f) * A) / 8.0f * S3;
      C[13] -= ((2.0f * A - A2) / XJ + XJ + 2.0f) / 8.0f * S3;
      C[14] = (A / XJ + 1.0f) / 8.0f * S3;
      C[23] += (2.0f * L2 - A2 - (XJ - 1.0f) * A) / 8.0f * S3;
      C[24] -= ((2.0f * A - A2) / (XJ + 1.0f) + XJ - 1.0f) / 8.0f * S3;
      C[25] = -(1.0f - A / (XJ + 1.0f)) / 8.0f * S3;
      C[57] = X2J1 / 8.0f * S3 * (1.0f + (A - A2) * P);
      C[133] = X2J1 / 8.0f * S3 * A;
      C[134] = X2J1 / 8.0f * S3 * A * P;
      C[135] = -X2J1 / 8.0f * S3 * A * P;
      C[321] = -T * (XJ + A) * (XJ - 1.0f) / (2.0f * XJ - 1.0f);
      C[322] = -T * (XJ + A) * (XJ - 1.0f) / (XJ * (2.0f * XJ - 1.0f));
      C[327] = 2.0f * T * (XJ + A);
      C[328] = -T * (XJ + A) / XJ;
      C[331] = T * (2.0f * XJ - A);
      C[332] = T * (2.0f * XJ - A) / XJ;
    }
    // Stays nonzero for every integer J (-3 at J = 0), so these slots need no J = 0 guard, unlike
    // those above that divide by XJ.
    const float den = (2.0f * XJ - 1.0f) * (2.0f * XJ + 3.0f);
    C[323] = -T * X2J1 * (14.0f * L2 - 10.0f + A) / den;
    C[324] = T * X2J1 * ((10.0f - 9.0f * P) * A - 1.0f) / den;
    C[325] = -T * (XJ + 1.0f - A) * (XJ + 2.0f) / (2.0f * XJ + 3.0f);
    C[326] = T * (XJ + 1.0f - A) * (XJ + 2.0f) / ((2.0f * XJ + 3.0f) * (XJ + 1.0f));
    C[329] = 2.0f * T * (XJ + 1.0f - A);
    C[330] = T * (XJ + 1.0f - A) / (XJ + 1.0f);
    C[333] = T * (2.0f * XJ + 2.0f + A);
    C[334] = -T * (2.0f * XJ + 2.0f + A) / (XJ + 1.0f);
  }

  if (st.tmax > 8) {
    // Must precede Q1 and Q3, which both use the reduced G[7].
    if (lo25) G[7] -= G[5];
    const cfloat Q1 = 0.5f * G[5] + 0.25f * G[6] + 0.75f * G[7];
    const cfloat Q2 = 0.5f * G[5];
    const cfloat Q3 = 0.25f * (G[7] - G[6]);
    for (int s = 1; s <= 320; ++s) C[s] += Q2 * WUNN[1][s] + Q3 * WUNN[2][s];
    // Tests both parts, since a strength may be purely imaginary.
    if ((Q1.real() != 0.0f || Q1.imag() != 0.0f) && !j0) {
      const cfloat R = Q1 * X2J1 * (L2 + A - A2) / 8.0f;
      const cfloat Rp = R * P;
      for (int s : {12, 23}) C[s] += R;
      for (int s : {56, 133}) C[s] -= R;
      for (int s : {13, 24, 58, 135}) C[s] += Rp;
      for (int s : {14, 25, 57, 134}) C[s] -= Rp;
    }
  }
}

bool QUNN(const Job& job, IntView IT, int NFR, float H, WunnTable& WUNN) {
  if (!kernel_fold::has_types(IT, NFR, 9, 14)) return true;
  // add_quadratic_terms accumulates into the rows, so they have to start from zero.
  for (auto& row : WUNN) row.fill(0.0f);

  const KernelScalars& ker = job.ker;
  const int J = ker.JTR;
  const float A = ker.SPAD[1], D = ker.SPAD[4];

  // The generated tables of the exact angular reduction of
  // V (1/2){sigma1.L, sigma2.L} (Q2) and V sigma1.sigma2 L**2 (Q3), one
  // regime per J = 0, 1, 2 (where the orders J - 1 .. J - 3 are missing) and
  // J >= 3.
  auto pick = [J](std::span<const QuadTerm> j0, std::span<const QuadTerm> j1, std::span<const QuadTerm> j2,
                  std::span<const QuadTerm> general) {
    return J == 0 ? j0 : J == 1 ? j1 : J == 2 ? j2 : general;
  };
  kernel_fold::add_quadratic_terms(pick(kWunnQ2J0, kWunnQ2J1, kWunnQ2J2, kWunnQ2General), J, A, D, H, WUNN[1]);
  kernel_fold::add_quadratic_terms(pick(kWunnQ3J0, kWunnQ3J1, kWunnQ3J2, kWunnQ3General), J, A, D, H, WUNN[2]);
  return true;
}

void KUNN(Job& job, IntView IT, RealView RT, RealView RAD, RealView YMUL, RealView grid,
          RealView FF, RealView dens, int INM, int IB, float Z) {
  const Options& opt = job.opt;
  const bool lo7 = opt.lo(7), lo22 = opt.lo(22);
  const int NFR = job.inter.NFR;
  const float H = job.deck.H;
  const bool identical = IB <= job.deck.NBPROT;

  // Skipped when LO(7) is set, because FF then holds the orbit functions as input.
  if (!lo7 && lo22) kernel_fold::clear_ff(FF, INM);

  WunnTable WUNN{};
  if (NFR > 0) QUNN(job, IT, NFR, H, WUNN);

  // Cancels the factor X2J1 in C0u.
  const float P0 = Z / job.ker.X2J1;
  std::array<cfloat, 335> C{};
  for (int K = 1; K <= job.inter.NRD; ++K) {
    for (int m = 1; m <= NFR; ++m) {
      const kernel_fold::Strengths st =
          kernel_fold::combine_strengths(IT, RT, K, m, P0, identical, lo22);
      if (st.tmax == 0) continue;
      cfloat C0u, C1u;
      CUNN(job.ker, st, opt.lo(25), WUNN, C, C0u, C1u);

      kernel_fold::RangeFold fold;
      fold.groups = TUNN;
      // A view, not a copy: the fold must finish before the next CUNN call overwrites C.
      fold.C = C;
      fold.m = m;
      fold.CMU = RT(kernel_fold::rt_index(1, m));
      if (K >= 2) {
        fold.qcol = K - 1;
        // With K = 3 the real part uses column 2; imag_dep = 1 selects column 1 for the imaginary
        // part, while imag_dep = 2 leaves qicol at 0.
        fold.qicol = st.imag_dep != K - 1 ? st.imag_dep : 0;
        fold.arithmetic = st.arithmetic;
      }
      fold.corrections[0] = {{12, 23}, C0u};
      fold.corrections[1] = {{13, 24}, C1u};
      if (lo7) {
        // Exchange-kernel mode: FF holds the orbit functions, dens the kernel.
        NOLO(fold, kNoloSignsUnnatural, job.ker.SPAD, YMUL, grid, FF, RAD, dens, INM, H, job.ker.nolo_batch);
        continue;
      }
      kernel_fold::fold_range(fold, YMUL, grid, RAD, FF, dens, INM, H);
    }
  }
}

}  // namespace korv
