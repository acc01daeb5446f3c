#include "kernels/pote.hpp"

#include <cmath>
#include <cstdint>

#include "cards/record.hpp"
#include "run/notyet.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

constexpr float kE2 = 1.43986f;  // e^2, MeV fm (Coulomb potential of unit charges)

// Woods-Saxon exponential exp((r - R)/a), clamped far outside (10^15) and far
// inside (0) so that the shapes built from it never overflow. A vanishing or
// negative diffuseness gives the sharp edge (1/2 exactly on it).
float ws_exp(float r, float R, float a) {
  if (!(a > 0.0f)) return r > R ? 1.0e15f : (r < R ? 0.0f : 1.0f);
  if (r > R + 34.5f * a) return 1.0e15f;
  if (r < R - 34.5f * a) return 0.0f;
  return std::exp((r - R) / a);
}

// POT(i, k), column-major INM x 4.
struct PotTable {
  const RealView& v;
  int INM;
  float get(int i, int k) const { return v((k - 1) * INM + i); }
  void add(int i, int k, float x) const { v.add((k - 1) * INM + i, x); }
  void set(int i, int k, float x) const { v.set((k - 1) * INM + i, x); }
};

// Uniform-sphere Coulomb potential of the charge product VAL(19), radius
// VAL(1)*A^(1/3), subtracted from the real central column. A radius that is
// zero or negative leaves the point charge.
void subtract_coulomb(const Job& job, float A13, int c, const PotTable& pot) {
  const int INM = job.deck.INM;
  const float H = job.deck.H;
  const float charge = job.deck.val(19, c);
  if (charge == 0.0f) return;
  const float RC = job.deck.val(1, c) * A13;
  if (!(RC > 0.0f)) {
    for (int i = 1; i <= INM; ++i) pot.add(i, 1, -charge * kE2 / (static_cast<float>(i) * H));
    return;
  }
  const float V0 = charge * kE2 / RC;
  const float dx = H / RC;
  float x = 0.0f;
  for (int i = 1; i <= INM; ++i) {
    x += dx;
    const float vc = x > 1.0f ? V0 / x : V0 * (1.5f - x * x * 0.5f);
    pot.add(i, 1, -vc);
  }
}

void print_table(const Job& job, const PotTable& pot) {
  static const cards::Format f(
      "(/' POINT',8x,'V-REAL',9x,'V-IMAGINARY',10x,'VLS-REAL VLS-IMAGINARY'//(2x,i5,2x,4f15.8))");
  cards::detail::OutList items;
  for (int i = 1; i <= job.deck.INM; ++i) {
    items.add(i);
    for (int k = 1; k <= 4; ++k) items.add(pot.get(i, k));
  }
  cards::listing().write_list(f, items.values);
}

// Sum of the five Woods-Saxon terms of VAL(2..16, c).
void standard_potential(Job& job, float A13, int c, const PotTable& pot) {
  static const cards::Format fval("(/' OPTICAL POTENTIAL'/15x,e15.6/(3e15.6))");
  static const cards::Format fwell(
      "(5x,i1,' TH FORM-FACTOR ,SURFACE DIFFUSENESS',e11.4,' CHANGE IN SQUARE WELL')");
  auto& deck = job.deck;
  const int INM = deck.INM;
  const float H = deck.H;
  {
    cards::detail::OutList items;
    for (int i = 1; i <= 16; ++i) items.add(deck.val(i, c));
    cards::listing().write_list(fval, items.values);
  }
  for (int t = 1; t <= 5; ++t) {
    const float V = deck.val(3 * t - 1, c);
    if (V == 0.0f) continue;
    const float R = deck.val(3 * t, c) * A13;
    const float a = deck.val(3 * t + 1, c);
    if (a < 0.025f * H) {
      cards::listing().write(fwell, t, a);
      if (t > 2) continue;
      deck.val(3 * t + 1, c) = 0.0f;
      for (int i = 1; i <= INM; ++i) {
        if (static_cast<float>(i) * H >= R) break;
        pot.add(i, t, V);
      }
      continue;
    }
    for (int i = 1; i <= INM; ++i) {
      const float r = static_cast<float>(i) * H;
      const float E = ws_exp(r, R, a);
      const float onepe = 1.0f + E;
      switch (t) {
        case 1: pot.add(i, 1, V / onepe); break;
        case 2: pot.add(i, 2, V / onepe); break;
        case 3: pot.add(i, 2, 4.0f * V * E / (onepe * onepe)); break;
        case 4: pot.add(i, 3, 2.0f * V * E / (r * a * onepe * onepe)); break;
        default: pot.add(i, 4, 2.0f * V * E / (r * a * onepe * onepe)); break;
      }
    }
  }
}

// External potential: INM cards of four values, or IEXT cards of Woods-Saxon
// form factors with a power of the volume shape.
void external_potential(Job& job, const PotTable& pot) {
  static const cards::Format ftitle("(/10x,'EXTERNAL POTENTIAL')");
  static const cards::Format f14i5("(14I5)");
  static const cards::Format fpoint("(4F15.6)");
  static const cards::Format fhead(
      "(' POTENTIAL',4x,'VOLUME',12x,'SURFACE',10x,'RADIUS',6x,'DIFFUSE. POWER'/)");
  static const cards::Format fterm("(5F10.5,I5)");
  static const cards::Format fbig("(' TOO LARGE VALUE K=',i4,'   LIMITED TO 4')");
  static const cards::Format fsmall("(' TOO SMALL VALUE K=',i4,'   MUST BE AT LEAST 1')");
  static const cards::Format fecho("(5x,i5,f15.6,f18.6,f13.6,f12.6,f10.6)");
  const int INM = job.deck.INM;
  const float H = job.deck.H;
  const bool print = job.opt.lo(34);
  cards::listing().write(ftitle);
  std::int32_t IEXT = 0;
  cards::deck().read(f14i5, IEXT);
  if (IEXT <= 0) {
    for (int i = 1; i <= INM; ++i) {
      float p[4] = {0, 0, 0, 0};
      cards::deck().read(fpoint, p[0], p[1], p[2], p[3]);
      for (int k = 1; k <= 4; ++k) pot.set(i, k, p[k - 1]);
    }
    return;
  }
  if (print) cards::listing().write(fhead);
  for (int n = 1; n <= IEXT; ++n) {
    float VX = 0, VY = 0, RX = 0, AX = 0, ANX = 0;
    std::int32_t K = 0;
    cards::deck().read(fterm, VX, VY, RX, AX, ANX, K);
    if (K > 4) {
      cards::listing().write(fbig, K);
      stop_normal();
    }
    if (K < 1) {
      cards::listing().write(fsmall, K);
      stop_normal();
    }
    for (int i = 1; i <= INM; ++i) {
      const float r = static_cast<float>(i) * H;
      const float E = ws_exp(r, RX, AX);
      const float onepe = 1.0f + E;
      if (K <= 2) {
        const double volume = std::pow(1.0 / static_cast<double>(onepe), static_cast<double>(ANX) + 1.0);
        pot.add(i, K, static_cast<float>(VX * volume) + 4.0f * VY * E / (onepe * onepe));
      } else if (AX > 0.0f) {
        // The derivative shape of a sharp edge has no finite value: no term.
        pot.add(i, K, 2.0f * VX * E / (r * AX * onepe * onepe));
      }
    }
    if (print) cards::listing().write(fecho, K, VX, VY, RX, AX, ANX);
  }
}

}  // namespace

void POTE(Job& job, float A13, int c, const RealView& POT) {
  const PotTable pot{POT, job.deck.INM};
  const bool same_as_initial = c == 2 && job.opt.lo(32);
  if (job.opt.lo(37)) not_yet("THE POTENTIAL FROM THE TWO BODY INTERACTION");
  if (same_as_initial) return;
  POT.fill(0.0f);
  if (job.opt.lo(36)) {
    external_potential(job, pot);
  } else {
    standard_potential(job, A13, c, pot);
  }
  subtract_coulomb(job, A13, c, pot);
  if (job.opt.lo(34)) print_table(job, pot);
}

}  // namespace korv
