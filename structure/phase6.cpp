#include "structure/phase6.hpp"

#include <cmath>

#include "cards/record.hpp"

namespace korv {

namespace {

// (-1)^n for any integer n, as a single-precision factor.
float sign_power(int n) { return (n % 2 == 0) ? 1.0f : -1.0f; }

// Words of the records, counted from 1 within each record.
struct Orbit {
  int L;       // orbital angular momentum NQUA(2)
  int jhalf;   // j + 1/2, formed as (2L + NQUA(3) + 1)/2
  float V, U;  // BCS amplitudes
};

Orbit orbit(IntView oi, RealView orr, int k) {
  const int w = 5 * (k - 1);
  const int L = oi(w + 2);
  return {L, (2 * L + oi(w + 3) + 1) / 2, orr(w + 4), orr(w + 5)};
}

}  // namespace

void PHASE6(IntView orbit_ints, RealView orbit_reals, IntView conf_ints, RealView conf_reals,
            int NBCONF, int MPAR, int K) {
  static const cards::Format fiso("(' NUCLEUS DESCRIBED BY ISOSPIN')");
  static const cards::Format fg1("(' PHASE 1 OF GILLET')");
  static const cards::Format fg2("(' PHASE 2 OF GILLET')");
  static const cards::Format fbcs("(' SIMPLE BCS')");

  auto X = [&](int i) { return conf_reals(4 * (i - 1) + 3); };
  auto Y = [&](int i) { return conf_reals(4 * (i - 1) + 4); };
  auto setX = [&](int i, float v) { conf_reals.set(4 * (i - 1) + 3, v); };
  auto setY = [&](int i, float v) { conf_reals.set(4 * (i - 1) + 4, v); };
  auto particle = [&](int i) { return orbit(orbit_ints, orbit_reals, conf_ints(4 * (i - 1) + 1)); };
  auto hole = [&](int i) { return orbit(orbit_ints, orbit_reals, conf_ints(4 * (i - 1) + 2)); };

  switch (K) {
    case 1: {
      // T = 1 amplitudes in the first half, T = 0 of the same pairs in the
      // second half: rotate to proton (first half) and neutron (second half).
      cards::listing().write(fiso);
      const float s = std::sqrt(2.0f);
      const int NH = NBCONF / 2;
      for (int i = 1; i <= NH; ++i) {
        const int k = i + NH;
        const float xi = X(i), yi = Y(i), xk = X(k), yk = Y(k);
        setX(i, (xi + xk) / s);
        setY(i, (yi + yk) / s);
        setX(k, (xk - xi) / s);
        setY(k, (yk - yi) / s);
      }
      break;
    }
    case 2:
      cards::listing().write(fg1);
      for (int i = 1; i <= NBCONF; ++i) {
        setX(i, X(i) * sign_power(hole(i).jhalf));
        setY(i, Y(i) * sign_power(particle(i).jhalf));
      }
      break;
    case 3:
      cards::listing().write(fg2);
      for (int i = 1; i <= NBCONF; ++i) {
        const Orbit p = particle(i), h = hole(i);
        setY(i, Y(i) * sign_power(p.jhalf) * sign_power(h.jhalf) * static_cast<float>(MPAR));
        // Parity of the integer part of (Lp - Lh)/2; the offset keeps the
        // truncated division on the non-negative side for usual L values.
        const float f = sign_power((p.L - h.L + 40) / 2);
        setX(i, X(i) * f);
        setY(i, Y(i) * f);
      }
      break;
    case 4:
      cards::listing().write(fbcs);
      for (int i = 1; i <= NBCONF; ++i) {
        const Orbit p = particle(i), h = hole(i);
        const float A = p.U * h.V;
        const float B = h.U * p.V;
        const float x = X(i), y = Y(i);
        float xn = A * x + B * y;
        float yn = B * x + A * y;
        if (conf_ints(4 * (i - 1) + 1) == conf_ints(4 * (i - 1) + 2)) {
          // Particle and hole in the same orbit: quasi-particle pair.
          xn *= 1.4142f;
          yn = 0.0f;
        }
        setX(i, xn);
        setY(i, yn);
      }
      break;
    default:
      break;
  }
}

}  // namespace korv
