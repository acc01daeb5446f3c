// Radial factors of the multipole expansions
//   e^(-|r1-r2|/a) / (|r1-r2|/a) = sum_nu (2nu+1) i_nu(r</a) k_nu(r>/a) P_nu(cos theta12),
//   1/|r1-r2|                   = sum_nu r<^nu / r>^(nu+1) P_nu(cos theta12),
// with i_0(x) = sinh(x)/x and k_0(x) = e^-x/x, tabulated on the bound-state grid.
//
// The Yukawa functions are scaled by e^(+-XM), XM = x_max - 70, so that both
// halves stay inside the single-precision range over the whole grid; the
// scales cancel in every product i_nu(x_i) k_nu(x_j).
#include "kernels/mult.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cards/record.hpp"
#include "run/chunks.hpp"

namespace korv {
namespace {

constexpr int kEntries = 18;         // entries per point and slot
constexpr float kMaxExponent = 85.0f;  // e^85 ~ 8e36 is still a float
constexpr float kMaxK = 1.0e35f;       // k-entries beyond this are not trusted
constexpr float kMinIEnd = 1.0e25f;    // smallest order-L i-entry kept at the grid end
constexpr float kCoulombFloor = 1.0e-20f;
constexpr int kPointBlock = 32;        // points per block shared between threads
constexpr float kRenormDown = 1.0e-5f, kRenormUp = 1.0e5f;
// Largest abscissa x = r/CMU tabulated (2^24, as the interaction reader
// accepts): beyond it the scaled exponentials and the start order of the
// continued fraction leave the single-precision and integer ranges.
constexpr double kMaxAbscissa = 16777216.0;

// x^n for n >= 0 by repeated squaring, in single precision.
float ipow(float x, int n) {
  float result = 1.0f;
  float base = x;
  while (n > 0) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n > 0) base *= base;
  }
  return result;
}

void report_impossible(int point, int order_step, int range, float CMU) {
  static const cards::Format f(
      "(' IMPOSSIBLE TO CALCULATE THE ',I5,'TH POINT OF THE MULTIPOLE ',I3,' OF THE ',I3,"
      "'TH RANGE WHICH IS',F10.5)");
  cards::listing().write(f, point, order_step, range, CMU);
}

// Regular functions by the backward continued fraction
//   t_o = i_o / i_(o-1) = x / (2o + 1 + x t_(o+1)),
// started well above the orders needed: upward recurrence would lose them.
// e[11] holds order n-1; e[12..18] receive orders n..n+6 with the alternating sign.
void refresh_regular(std::array<float, kEntries + 1>& e, int n, float x) {
  const float l = std::max(static_cast<float>(n + 7), std::sqrt(10.5f * x) - 0.5f);
  const int start_order = static_cast<int>(l + 3.0f + 21.0f * x / (2.0f * l + 1.0f));
  float t = 0.0f;
  for (int o = start_order; o >= n; --o) {
    t = x / (static_cast<float>(2 * o + 1) + x * t);
    if (o <= n + 6) e[12 + o - n] = t;
  }
  for (int k = 12; k <= 18; ++k) e[k] = -e[k - 1] * e[k];
}

}  // namespace

void MULT(Job& job, RealView YMUL, int INM, RealView RT, int JPREV) {
  const int J = job.ker.JTR;
  const float H = job.deck.H;
  const int NFR = job.inter.NFR;
  const int NCOUL = job.inter.NCOUL;

  // Coulomb slot: r<^J / r>^(J+1) split as (r_i/R)^J times H / ((2J+1) r_j (r_j/R)^J).
  if (NCOUL != 0) {
    const float R = static_cast<float>(INM) * H;
    const float two_j_plus_1 = static_cast<float>(2 * J + 1);
    for (int i = 1; i <= INM; ++i) {
      // r_i = i H formed in double and rounded once, as the grid column of
      // the form-factor table; a running sum would drift by i rounding errors.
      const float r = static_cast<float>(i * static_cast<double>(H));
      const float f = ipow(r / R, J);
      YMUL.set(ymul_index(INM, i, 2, NCOUL), f);
      YMUL.set(ymul_index(INM, i, 1, NCOUL), f > kCoulombFloor ? H / (f * two_j_plus_1 * r) : 0.0f);
    }
  }

  // Yukawa slots, advanced one order per step n = nu + 1 from JPREV + 1 up to J.
  if (J > JPREV) {
    for (int m = 1; m <= NFR; ++m) {
      const float CMU = RT(1 + 29 * (m - 1));
      const float XM = H / CMU * static_cast<float>(INM) - 70.0f;
      // The points are independent: they may be computed in blocks on
      // several threads. A point that cannot be represented is reported
      // after the loop, in the order of the points.
      std::vector<int> impossible(static_cast<std::size_t>(INM) + 1, 0);  // the order step, 0: none
      auto points = [&](int i0, int i1) {
        std::array<float, kEntries + 1> e{};  // e[1..18], the entries of one point
        for (int i = i0; i <= i1; ++i) {
          // x_i = i H / a in double: the kernels depend on e^(x_i - x_j), so a
          // drifting abscissa (a running float sum) would spoil them at large x.
          const double xd = i * static_cast<double>(H) / static_cast<double>(CMU);
          const float x = static_cast<float>(xd);
          if (!(xd > 0.0 && xd <= kMaxAbscissa)) {
            for (int k = 1; k <= kEntries; ++k) YMUL.set(ymul_index(INM, i, k, m), 0.0f);
            impossible[static_cast<std::size_t>(i)] = J + 1;
            continue;
          }
          for (int k = 1; k <= kEntries; ++k) e[k] = YMUL(ymul_index(INM, i, k, m));
          for (int n = JPREV + 2; n <= J + 1; ++n) {
            if (n == 1) {
              if (XM - x >= kMaxExponent) {
                e.fill(0.0f);
                impossible[static_cast<std::size_t>(i)] = n;
                break;
              }
              for (int k : {1, 2, 3, 8, 9, 10}) e[k] = 0.0f;
              // Orders 0..3 of k (signs alternating), exact start of the upward recurrence.
              // The exponentials in double, rounded once: e^(-x) at x ~ 80 would
              // otherwise carry the rounding of x times 80. The difference in
              // sinh(x) cancels for small x, another reason for double.
              const double XMd = XM;
              e[4] = static_cast<float>(std::exp(XMd - xd) / xd);
              e[5] = -e[4] * (1.0f + 1.0f / x);
              e[6] = e[4] - 3.0f * e[5] / x;
              e[7] = e[5] - 5.0f * e[6] / x;
              e[11] = static_cast<float>(static_cast<double>(H) * (std::exp(xd - XMd) - std::exp(-xd - XMd)) /
                                         (2.0 * xd));
            } else {
              // One order up: k_(nu+1) = k_(nu-1) + (2nu+1)/x k_nu, alternating sign.
              for (int k = 1; k <= kEntries - 1; ++k) e[k] = e[k + 1];
              e[7] = e[5] - e[6] * static_cast<float>(2 * n + 3) / x;
              if (std::fabs(e[7]) > kMaxK) {
                e.fill(0.0f);
                impossible[static_cast<std::size_t>(i)] = n;
                break;
              }
              if (n % 5 != 1) continue;
            }
            refresh_regular(e, n, x);
          }
          for (int k = 1; k <= kEntries; ++k) YMUL.set(ymul_index(INM, i, k, m), e[k]);
        }
      };
      for_blocks(job.chunks, INM, kPointBlock, [&](int i0, int i1) { points(i0 + 1, i1); });
      for (int i = 1; i <= INM; ++i)
        if (impossible[static_cast<std::size_t>(i)] != 0) report_impossible(i, impossible[static_cast<std::size_t>(i)], m, CMU);

      // Keep the order-J regular function at the grid end above 1e25 by moving
      // powers of 1e5 from the k-half to the i-half. A zero end value (a point
      // that could not be represented) cannot be rescaled and is left as it is.
      for (;;) {
        const float end_value = std::fabs(YMUL(ymul_index(INM, INM, 11, m)));
        if (!(end_value <= kMinIEnd) || end_value == 0.0f) break;
        if (!job.opt.lo(7)) {
          static const cards::Format f("(' ****** RENORMALISATION OF MULTIPOLES',I3,' FOR J =',I3)");
          cards::listing().write(f, m, J);
        }
        for (int i = 1; i <= INM; ++i) {
          for (int k = 1; k <= 7; ++k) {
            const int at = ymul_index(INM, i, k, m);
            YMUL.set(at, YMUL(at) * kRenormDown);
          }
          for (int k = 8; k <= kEntries; ++k) {
            const int at = ymul_index(INM, i, k, m);
            YMUL.set(at, YMUL(at) * kRenormUp);
          }
        }
      }
    }
  }

  job.ker.XJ = static_cast<float>(J);
  job.ker.XJJ1 = static_cast<float>(J * (J + 1));
  job.ker.X2J1 = static_cast<float>(2 * J + 1);
  job.ker.XJJINV = J == 0 ? 0.0f : 1.0f / job.ker.XJJ1;
}

}  // namespace korv
