// Zero-range interaction kernel: coefficient tables (ZRCO) and the fold of the
// zero-range slot with the density of one pair (ZRFF).
#include "transition/zrff.hpp"

#include "structure/deri.hpp"
#include "transition/tzer.hpp"

namespace korv {
namespace {

// Zero-range types of isospin T = 1: central S=0 (1), Skyrme S=0 T=1 (4) and
// S=1 T=1 (6), spin-orbit (7), tensor T=1 (9), quadratic spin-orbit (10).
bool zero_range_isospin_one(int t) { return t == 1 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10; }

// Zero-range types of the slot.
constexpr int kTypes = 10;

int it_word(int type, int field) { return type + 14 * (field - 1); }

using Complex = ZeroRangeComplex;

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(float c, Complex a) { return {c * a.re, c * a.im}; }

// Working columns of the density area (pairs real, imaginary).
constexpr int kColUa = 7;        // u_a
constexpr int kColSource = 9;    // source times the density dependence
constexpr int kColPowered = 11;  // after the first division by a power of r
constexpr int kColDerived = 13;  // after the derivative
constexpr int kColFinal = 15;    // after the second density factor and the last division

// One complex column pair of a table of INM rows.
struct ColumnPair {
  RealView re, im;
};

ColumnPair columns(RealView area, int first_column, int INM) {
  return {area.sub(INM * (first_column - 1) + 1, INM), area.sub(INM * first_column + 1, INM)};
}

void copy(ColumnPair from, ColumnPair to, int INM) {
  for (int i = 1; i <= INM; ++i) {
    to.re.set(i, from.re(i));
    to.im.set(i, from.im(i));
  }
}

// to = from * Q, Q = q + i q_im (q_im absent for a real dependence).
void multiply_by_dependence(ColumnPair from, ColumnPair to, RealView q, const RealView* q_im, int INM) {
  for (int i = 1; i <= INM; ++i) {
    const float a = from.re(i), b = from.im(i);
    if (q_im == nullptr) {
      to.re.set(i, a * q(i));
      to.im.set(i, b * q(i));
    } else {
      const float qr = q(i), qi = (*q_im)(i);
      to.re.set(i, a * qr - b * qi);
      to.im.set(i, a * qi + b * qr);
    }
  }
}

// to = from / r^power (power 0: copy; 1: divide by r; 2: divide by r^2).
void divide_by_power(ColumnPair from, ColumnPair to, RealView r, RealView r2, int power, int INM) {
  for (int i = 1; i <= INM; ++i) {
    float a = from.re(i), b = from.im(i);
    if (power == 1) {
      a /= r(i);
      b /= r(i);
    } else if (power == 2) {
      a /= r2(i);
      b /= r2(i);
    }
    to.re.set(i, a);
    to.im.set(i, b);
  }
}

}  // namespace

void ZRCO(const Job& job, IntView IT, ZeroRangeCoefficients& zco) {
  zco = ZeroRangeCoefficients{};
  auto& Z1 = zco.ZCO1;
  auto& Z2 = zco.ZCO2;
  auto& Z3 = zco.ZCO3;
  const KernelScalars& k = job.ker;
  const int J = k.JTR;
  const bool natural = job.opt.lo(31);
  const float P = k.XJJINV, L2 = k.XJJ1;
  const float A = k.SPAD[1], A2 = k.SPAD[2], AD = k.SPAD[3], D = k.SPAD[4];
  const float A2m1D = k.SPAD[5], D2 = k.SPAD[6], A3 = k.SPAD[7], AD2 = k.SPAD[8];

  // Central part: spin weights of S = 0 and S = 1.
  const float s0 = natural ? 0.25f : -0.25f;
  Z1[1] = natural ? 0.25f : -0.25f;
  Z1[2] = natural ? 0.75f : 0.25f;
  if (J != 0) Z1[4] = s0 * P * A;
  Z1[5] = -Z1[4];

  bool skyrme_or_tensor = false;
  for (int t : {3, 4, 5, 6, 8, 9, 10}) skyrme_or_tensor = skyrme_or_tensor || IT(it_word(t, 1)) != 0;
  if (skyrme_or_tensor) {
    const float DpA2m1D = D + A2m1D;  // D + (A^2 - 1) D
    if (natural) {
      Z2[1] = A2 / 16.0f - 0.25f + D / 4.0f - D2 / 16.0f;
      Z2[25] = -0.0625f;
      Z2[2] = -L2 / 2.0f - 0.25f + 0.3125f * A2 - D / 4.0f + 0.1875f * D2;
      Z2[26] = 0.1875f;
      Z2[3] = 4.0f * L2 + 20.0f + 6.0f * A - 4.0f * A2 - 10.0f * D;
      if (J != 0) {
        Z1[7] = -L2 / 4.0f;
        Z1[8] = -0.75f * L2;
        Z1[10] = -A / 4.0f;
        Z1[11] = A / 4.0f;
        Z1[6] = 8.0f * P * A;
        Z1[12] = -8.0f * A;
        Z2[5] = (2.0f * (L2 - 1.0f) * A + 4.0f * AD - A3 - AD2) * P / 16.0f;
        Z2[6] = ((2.0f * L2 + 6.0f) * A - 4.0f * AD - A3 - AD2) * P / 16.0f;
        Z2[7] = 8.0f * A - 6.0f + 2.0f * (9.0f * A + 3.0f * A2 - 5.0f * AD - 2.0f * A3 + AD2) * P;
        Z2[9] = 1.0f / 16.0f - P * A2 / 8.0f;
        Z2[10] = 0.3125f - P * A2 / 8.0f;
        Z2[11] = -4.0f - (6.0f * A - 4.0f * A2) * P;
        Z2[13] = (2.0f * A - AD) * P / 8.0f;
        Z2[14] = -(2.0f * A - 3.0f * AD) * P / 8.0f;
        Z2[15] = -10.0f * P * A;
        Z2[17] = 0.25f - (D - DpA2m1D * P) / 8.0f;
        Z2[18] = -0.25f - (D - DpA2m1D * P) / 8.0f;
        Z2[19] = 4.0f * D - 10.0f + 2.0f * DpA2m1D * P;
        Z2[29] = Z2[30] = Z2[33] = Z2[34] = -P * A / 16.0f;
        Z2[31] = -4.0f * P * A;
        Z2[35] = 2.0f * P * A;
        Z3[11] = -12.0f * A;
        Z3[13] = 12.0f - 12.0f * P * A2;
        Z3[15] = 12.0f * P * A;
        if (J >= 2) {
          Z2[21] = Z2[22] = (D - 2.0f * A2m1D / (L2 - 2.0f)) * P / 8.0f;
          Z2[23] = (2.0f * D - 4.0f * A2m1D / (L2 - 2.0f)) * P;
        }
      } else {
        Z2[17] = 0.25f - D / 16.0f;
        Z2[18] = -0.25f - D / 16.0f;
        Z2[19] = 5.0f * D - 10.0f;
      }
    } else {
      Z1[7] = (L2 + 2.0f - 2.0f * A) / 4.0f;
      Z1[8] = -(L2 + 2.0f - 2.0f * A) / 4.0f;
      Z1[3] = 16.0f;
      Z1[9] = 8.0f * L2 - 32.0f + 32.0f * A;
      Z2[1] = A / 4.0f - 0.25f - (A2 - D2) / 16.0f;
      Z2[25] = 0.0625f;
      Z2[2] = -L2 / 2.0f - 0.25f - A / 4.0f + 0.4375f * A2 + D2 / 16.0f;
      Z2[26] = 0.0625f;
      Z2[3] = 4.0f * L2 + 20.0f - 10.0f * A - 2.0f * A2 + 6.0f * D - 2.0f * D2;
      Z2[27] = -2.0f;
      Z3[11] = -12.0f * D;
      Z3[19] = 12.0f;
      if (J != 0) {
        Z1[10] = A / 4.0f - 0.5f;
        Z1[11] = 0.5f - A / 4.0f;
        Z1[6] = -8.0f * P * A;
        Z1[12] = 8.0f - 16.0f * A;
        Z2[5] = (4.0f - (2.0f * (L2 - 1.0f) * A + 4.0f * A2 - A3 - AD2) * P) / 16.0f;
        Z2[6] = -0.25f - ((2.0f * L2 + 6.0f) * A - 4.0f * A2 - A3 - AD2) * P / 16.0f;
        Z2[7] = 4.0f * A - 10.0f - 2.0f * (9.0f * A - 5.0f * A2 + 3.0f * AD + A3 - 2.0f * AD2) * P;
        Z2[9] = -((4.0f * A - 2.0f * A2) * P + 1.0f) / 16.0f;
        Z2[10] = (2.0f * A - 3.0f * A2) * P / 8.0f + 0.4375f;
        Z2[11] = 10.0f * P * A - 2.0f;
        Z2[13] = Z2[14] = P * AD / 8.0f;
        Z2[15] = (6.0f * A - 4.0f * AD) * P;
        Z2[17] = Z2[18] = (D - DpA2m1D * P) / 8.0f;
        Z2[19] = 8.0f * D - 6.0f - 2.0f * DpA2m1D * P;
        Z2[29] = Z2[30] = Z2[33] = Z2[34] = P * A / 16.0f;
        Z2[31] = -2.0f * P * A;
        Z2[35] = 4.0f * P * A;
        Z3[1] = -24.0f * A;
        Z3[3] = 24.0f;
        Z3[13] = 12.0f * P * AD;
        Z3[17] = -12.0f * P * A;
        if (J >= 2) {
          Z2[21] = Z2[22] = (2.0f * A2m1D / (L2 - 2.0f) - D) * P / 8.0f;
          Z2[23] = -(2.0f * D - 4.0f * A2m1D / (L2 - 2.0f)) * P;
        }
      } else {
        Z2[17] = Z2[18] = D / 16.0f;
        Z2[19] = 7.0f * D - 6.0f;
      }
    }
  }

  // The quadratic spin-orbit term acts partly through the spin-orbit form
  // (its G(7) share), so it needs these entries even without a type-7 component.
  if (IT(it_word(7, 1)) != 0 || IT(it_word(10, 1)) != 0) {
    if (natural) {
      Z2[4] = -L2 / 2.0f - 0.5f - (A - A2) / 4.0f;
      Z2[20] = 0.25f;
      Z3[2] = D / 4.0f;
      Z3[10] = -0.25f;
      if (J != 0) {
        Z2[8] = 0.25f - (A - AD) * P / 4.0f;
        Z2[12] = 0.25f;
        Z3[12] = A / 2.0f;
        Z3[14] = -0.5f;
        Z3[4] = -P * AD / 4.0f;
        Z3[8] = P * A / 4.0f;
      }
    } else if (J != 0) {
      Z2[4] = -L2 / 2.0f - (A - A2) / 4.0f;
      Z2[8] = (A - A2) * P / 4.0f;
      Z2[12] = 0.25f;
      Z3[2] = A / 4.0f;
      Z3[4] = P * A2 / 4.0f - 0.25f;
      Z3[6] = -P * A / 4.0f;
    }
  }
}

ZeroRangeSlots zero_range_slots(const ZeroRangeCoefficients& zco, const std::array<ZeroRangeComplex, 10>& G, float H) {
  const auto& Z1 = zco.ZCO1;
  const auto& Z2 = zco.ZCO2;
  const auto& Z3 = zco.ZCO3;
  const float H2 = H * H;
  ZeroRangeSlots CZER{};
  const Complex g43p = G[4] + G[3], g43m = G[4] - G[3];
  const Complex g65p = G[6] + G[5], g65m = G[6] - G[5];
  const Complex g98p = G[9] + G[8], g98m = G[9] - G[8];
  CZER[1] = Z1[1] * G[1] + Z1[2] * G[2];
  CZER[2] = Z1[4] * G[1] + Z1[5] * G[2];
  for (int m = 1; m <= 9; ++m) {
    CZER[m + 2] = Z2[4 * m - 3] * g43m + Z2[4 * m - 2] * g65m + Z2[4 * m - 1] * g98m + Z2[4 * m] * G[7];
  }
  for (int m = 1; m <= 2; ++m) {
    CZER[m + 2] = CZER[m + 2] + Z1[3 * m + 4] * g43p + Z1[3 * m + 5] * g65p + Z1[3 * m + 6] * g98p;
  }
  // Per-step derivatives of the radial functions become derivatives in r.
  for (int m = 1; m <= 2; ++m) {
    const Complex sum = Z1[3 * m - 2] * g43p + Z1[3 * m - 1] * g65p + Z1[3 * m] * g98p;
    const Complex diff = Z1[3 * m - 2] * g43m - Z1[3 * m - 1] * g65m - Z1[3 * m] * g98m;
    CZER[11 + m] = {sum.re / H2, sum.im / H2};
    CZER[13 + m] = {diff.re / H2, diff.im / H2};
  }
  for (int m = 1; m <= 5; ++m) {
    const Complex a = Z3[2 * m - 1] * g98p + Z3[2 * m] * G[7];
    const Complex c = Z3[2 * m + 9] * g98m + Z3[2 * m + 10] * G[7];
    CZER[15 + m] = {a.re / H, a.im / H};
    CZER[20 + m] = {c.re / H, c.im / H};
  }
  return CZER;
}

void ZRFF(Job& job, IntView IT, RealView RT, RealView RAD, RealView GRID, RealView FF, RealView DEN,
          RealView UA, RealView UB, int INM, int b, float Z) {
  ZeroRangeCoefficients zco;
  ZRCO(job, IT, zco);

  const float H = job.deck.H;
  const bool other_isospin = b > job.deck.NBPROT;
  const RealView r = GRID.sub(1, INM);
  const RealView r2 = GRID.sub(INM + 1, INM);
  const ColumnPair density = columns(DEN, 1, INM);
  const ColumnPair ua = columns(DEN, kColUa, INM);
  const ColumnPair source = columns(DEN, kColSource, INM);
  const ColumnPair powered = columns(DEN, kColPowered, INM);
  const ColumnPair derived = columns(DEN, kColDerived, INM);
  const ColumnPair final_f = columns(DEN, kColFinal, INM);

  for (int K = 1; K <= job.inter.NRD; ++K) {
    // 1. Strengths of the types whose real part has dependence K, times the
    // amplitude factor. Two nucleons of the same kind are in isospin T = 1:
    // the T = 0 types (central S=1, the Skyrme forms S=0 T=0 and S=1 T=0, the
    // tensor T=0) only act on orbits of the other kind.
    std::array<Complex, 10> G{};  // G(1..9)
    int tmax = 0;
    const float w = other_isospin ? 0.5f * Z : Z;
    for (int t = 1; t <= kTypes; ++t) {
      if (IT(it_word(t, 1)) != K) continue;
      if (!(zero_range_isospin_one(t) || other_isospin) || w == 0.0f) continue;
      tmax = t;
      const Complex strength{w * RT(t + 1), w * RT(t + 15)};
      if (t <= 9) {
        G[t] = strength;
      } else {
        // Quadratic spin-orbit through the Skyrme S=1 T=1, spin-orbit and tensor T=1 forms.
        if (job.opt.lo(25)) G[6] = G[6] - strength;
        G[6] = G[6] + (2.0f * 0.33333334f) * strength;
        G[7] = G[7] - 0.5f * strength;
        G[9] = G[9] - 0.010416667f * strength;
      }
    }
    if (tmax == 0) continue;

    // 2. Density factor Q of this group.
    const int R = IT(it_word(tmax, 2)) - 1;
    const bool arithmetic = IT(it_word(tmax, 3)) != 0;
    RealView q, q_im;
    const RealView* q_im_ptr = nullptr;
    if (K >= 2) {
      q = RAD.sub(INM * (K - 2) + 1, INM);
      if (R != K - 1) {
        q_im = RAD.sub(INM * (R - 1) + 1, INM);
        q_im_ptr = &q_im;
      }
    }

    // 3. Coefficient slots.
    const ZeroRangeSlots CZER = zero_range_slots(zco, G, H);

    // 4. Radial folding, group by group; an arithmetic mean of the density
    // dependence at the two nucleons takes the factor once before and once
    // after the derivative.
    const int passes = (K >= 2 && arithmetic) ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
      const bool factor_before = K >= 2 && pass == 1;
      const bool factor_after = K >= 2 && (!arithmetic || pass == 2);
      const ZeroRangeTerm* last = nullptr;  // the last group built in this pass
      for (const ZeroRangeTerm& g : kTZER) {
        bool used = false;
        for (int s = g.first; s <= g.last; ++s) used = used || CZER[s].re != 0.0f || CZER[s].im != 0.0f;
        if (!used) continue;

        const bool same_source = last != nullptr && last->source == g.source;
        const bool same_before = same_source && last->power_before == g.power_before;
        const bool same_derivative = same_before && last->derivative == g.derivative;

        // a-b. Source, times the density factor in the first pass.
        if (!same_source) {
          ColumnPair sigma = density;
          if (g.source == 7) {
            for (int i = 1; i <= INM; ++i) {
              ua.re.set(i, UA(i));
              ua.im.set(i, 0.0f);
            }
            sigma = ua;
          }
          if (factor_before) {
            multiply_by_dependence(sigma, source, q, q_im_ptr, INM);
          } else {
            copy(sigma, source, INM);
          }
        }
        // c. First power of r.
        if (!same_before) divide_by_power(source, powered, r, r2, g.power_before, INM);
        // d-e. Derivative (per step), u_b for the u_a source, second density factor.
        if (!same_derivative) {
          if (g.derivative == 1) {
            copy(powered, derived, INM);
          } else {
            auto differentiate = g.derivative == 2 ? DERI : DER2;
            differentiate(powered.re, derived.re, INM);
            differentiate(powered.im, derived.im, INM);
            if (g.source == 7) {
              for (int i = 1; i <= INM; ++i) {
                derived.re.set(i, derived.re(i) * UB(i));
                derived.im.set(i, derived.im(i) * UB(i));
              }
            }
          }
          if (factor_after) {
            multiply_by_dependence(derived, final_f, q, q_im_ptr, INM);
          } else {
            copy(derived, final_f, INM);
          }
          divide_by_power(final_f, final_f, r, r2, g.power_after, INM);
        } else {
          // The kept function is already divided by r^(last power after).
          divide_by_power(final_f, final_f, r, r2, g.power_after - last->power_after, INM);
        }
        last = &g;

        for (int s = g.first; s <= g.last; ++s) {
          const Complex c = static_cast<float>(g.factor) * CZER[s];
          if (c.re == 0.0f && c.im == 0.0f) continue;
          const int v = g.ff_column + 2 * (s - g.first);
          const RealView ff_re = FF.sub(INM * (v - 1) + 1, INM);
          const RealView ff_im = FF.sub(INM * v + 1, INM);
          for (int i = 1; i <= INM; ++i) {
            const float fr = final_f.re(i), fi = final_f.im(i);
            ff_re.add(i, c.re * fr - c.im * fi);
            ff_im.add(i, c.re * fi + c.im * fr);
          }
        }
      }
    }
  }
}

}  // namespace korv
