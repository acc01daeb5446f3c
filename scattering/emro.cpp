#include "scattering/emro.hpp"

#include <cmath>

#include "cards/record.hpp"

namespace korv {

namespace {

// Twice a half-integer or integer value, as an integer (0.1 guards rounding).
int twice(float x) {
  const float t = 2.0f * x;
  return static_cast<int>(t + (t >= 0.0f ? 0.1f : -0.1f));
}

}  // namespace

void EMRO(float J0, float M1, float M2, double C, double S, const DoubleView& SQ, int NSQ,
          const DoubleView& D, int& ND) {
  static const cards::Format ftoo("(' SQUARE ROOT TOO LARGE FOR EMRO')");
  const int a = std::abs(twice(M1) + twice(M2)) / 2;  // |M1 + M2|
  const int b = std::abs(twice(M1) - twice(M2)) / 2;  // |M1 - M2|
  const int m1x2 = twice(M1), m2x2 = twice(M2);
  const int jmin2 = a + b;  // 2 Jmin = 2 max(|M1|, |M2|)
  const int j0x2 = twice(J0);

  // sqrt(k) from the table, with sqrt(0) = 0.
  auto sq = [&](int k) { return k <= 0 ? 0.0 : SQ(k); };

  // First element at or above Jmin.
  int i0 = 1;
  while (i0 <= ND && j0x2 + 2 * (i0 - 1) < jmin2) {
    D.set(i0, 0.0);
    ++i0;
  }
  if (i0 > ND) return;
  const int j1x2 = j0x2 + 2 * (i0 - 1);
  const int N = NSQ + i0 - (j1x2 + a + b) / 2;
  if (N < ND) {
    cards::listing().write(ftoo);
    for (int i = std::max(N, 1); i <= ND; ++i) D.set(i, 0.0);
    ND = N - 1;
    if (ND < i0) return;
  }

  // Start value at Jmin: C^a S^b sqrt((a+b)!/(a! b!)), negative for M2 < M1
  // with b odd.
  double start = std::pow(C, a) * std::pow(S, b);
  for (int i = 1; i <= b; ++i) start *= sq(a + i) / sq(i);
  if (m2x2 < m1x2 && b % 2 == 1) start = -start;

  const double x = C * C - S * S;  // cos(theta)
  // Recur upward from Jmin; elements below J0 are not stored.
  double dm2 = 0.0, dm1 = start;  // d^(J-2), d^(J-1)
  int jx2 = jmin2;
  auto store = [&](int j2, double v) {
    const int i = (j2 - j0x2) / 2 + 1;
    if (j2 >= j0x2 && i >= i0 && i <= ND) D.set(i, v);
  };
  store(jx2, start);
  const int last2 = j0x2 + 2 * (ND - 1);
  const double mm = 0.25 * m1x2 * m2x2;  // M1 M2
  while (jx2 < last2) {
    jx2 += 2;
    const double J = 0.5 * jx2;
    double d;
    if (a == 0 && b == 0) {
      d = ((2.0 * J - 1.0) * x * dm1 - (J - 1.0) * dm2) / J;
    } else if (a == b) {
      // One projection zero: associated-Legendre form, M the other one.
      const int mx2 = std::abs(m1x2 != 0 ? m1x2 : m2x2);
      const double s_now = sq((jx2 - mx2) / 2) * sq((jx2 + mx2) / 2);
      const double s_prev = sq((jx2 - 2 - mx2) / 2) * sq((jx2 - 2 + mx2) / 2);
      d = ((2.0 * J - 1.0) * x * dm1 - s_prev * dm2) / s_now;
    } else {
      const double s_now = sq((jx2 - m1x2) / 2) * sq((jx2 + m1x2) / 2) * sq((jx2 - m2x2) / 2) *
                           sq((jx2 + m2x2) / 2);
      const double s_prev = sq((jx2 - 2 - m1x2) / 2) * sq((jx2 - 2 + m1x2) / 2) *
                            sq((jx2 - 2 - m2x2) / 2) * sq((jx2 - 2 + m2x2) / 2);
      d = J * (2.0 * J - 1.0) *
          ((x - mm / (J * (J - 1.0))) * dm1 - s_prev * dm2 / ((J - 1.0) * (2.0 * J - 1.0))) / s_now;
    }
    dm2 = dm1;
    dm1 = d;
    store(jx2, d);
  }
}

}  // namespace korv
