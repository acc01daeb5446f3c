// Wigner 6-j symbols, reduced 3-j coefficients and the pair products of the
// interaction kernels. All coupling coefficients are built from the table of
// ln((k-1)!) so that large angular momenta never overflow; the arithmetic is
// double precision and the results are handed back in single precision.
#include "kernels/angmom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cards/record.hpp"

namespace korv {
namespace {

void say_negative() {
  static const cards::Format f("(' ANGULAR MOMENTUM NEGATIVE IN  DJ6J')");
  cards::listing().write(f);
}

void say_violation() {
  static const cards::Format f(
      "(' VIOLATION OF THE INTEGER/HALF-INTEGER RULE BETWEEN QUANTUM NUMBERS IN DJ6J')");
  cards::listing().write(f);
}

void say_factorial() {
  static const cards::Format f("(' FACTORIAL TOO LARGE FOR DJ6J')");
  cards::listing().write(f);
}

// A 6-j symbol with a zero angular momentum reduces to
//   {0 x x; z y y} = (-1)^(x+y+z) / sqrt((2x+1)(2y+1)),  triangle (x, y, z).
// x, y, z doubled.
float six_j_with_zero(int x, int y, int z, int NFAC) {
  if (std::min({x, y, z}) < 0) {
    say_negative();
    return 0.0f;
  }
  if (z > x + y || z < std::abs(x - y)) return 0.0f;
  if (NFAC < std::max(x, y)) {
    say_factorial();
    return 0.0f;
  }
  if ((x + y + z) % 2 != 0) {
    say_violation();
    return 0.0f;
  }
  const double sign = ((x + y + z) / 2) % 2 == 0 ? 1.0 : -1.0;
  return static_cast<float>(sign / std::sqrt(static_cast<double>(x + 1) * static_cast<double>(y + 1)));
}

}  // namespace

float DJ6J(int J1, int J2, int J3, int J4, int J5, int J6, DoubleView FACLOG, int NFAC) {
  const int j[7] = {0, J1, J2, J3, J4, J5, J6};

  // A zero argument switches to the closed form; the scan stops at the first one.
  for (int k = 1; k <= 6; ++k) {
    if (j[k] < 0) {
      say_negative();
      return 0.0f;
    }
    if (j[k] != 0) continue;
    // The zero forces two pairs of equal arguments; (x, y, z) as in the closed form.
    struct Reduction { int e1, e2, e3, e4, x, y, z; };
    static constexpr Reduction kZero[7] = {
        {0, 0, 0, 0, 0, 0, 0},
        {2, 3, 5, 6, 2, 5, 4},  // j1 = 0
        {1, 3, 4, 6, 1, 4, 5},  // j2 = 0
        {1, 2, 4, 5, 1, 4, 6},  // j3 = 0
        {2, 6, 3, 5, 3, 2, 1},  // j4 = 0
        {1, 6, 3, 4, 1, 4, 2},  // j5 = 0
        {1, 5, 2, 4, 1, 2, 3},  // j6 = 0
    };
    const Reduction& r = kZero[k];
    if (j[r.e1] != j[r.e2] || j[r.e3] != j[r.e4]) return 0.0f;
    return six_j_with_zero(j[r.x], j[r.y], j[r.z], NFAC);
  }

  // Triangle coefficients of the four triads, in logarithms:
  //   ln sqrt(Delta(abc)) = (ln(a+b-c)! + ln(a-b+c)! + ln(-a+b+c)! - ln(a+b+c+1)!) / 2.
  static constexpr int kTriad[4][3] = {{1, 2, 3}, {1, 5, 6}, {4, 2, 6}, {4, 5, 3}};
  double log_sum = 0.0;
  int a[4];
  for (int t = 0; t < 4; ++t) {
    const int d = j[kTriad[t][0]], e = j[kTriad[t][1]], f = j[kTriad[t][2]];
    if ((d + e + f) % 2 != 0) {
      say_violation();
      return 0.0f;
    }
    const int n = (d + e + f) / 2 + 1;
    if (n + 1 > NFAC) {
      say_factorial();
      return 0.0f;
    }
    if (n - f < 1 || n - e < 1 || n - d < 1) return 0.0f;
    log_sum += 0.5 * (FACLOG(n - f) + FACLOG(n - e) + FACLOG(n - d) - FACLOG(n + 1));
    a[t] = n - 1;
  }

  // Racah sum over t from max(a_i) to min(b_k).
  const int b[3] = {(J1 + J2 + J4 + J5) / 2, (J2 + J3 + J5 + J6) / 2, (J1 + J3 + J4 + J6) / 2};
  const int t_min = *std::max_element(a, a + 4);
  const int t_max = *std::min_element(b, b + 3);
  double log_t0 = log_sum + FACLOG(t_min + 2);
  for (int i = 0; i < 4; ++i) log_t0 -= FACLOG(t_min - a[i] + 1);
  for (int k = 0; k < 3; ++k) log_t0 -= FACLOG(b[k] - t_min + 1);
  const double t0 = (t_min % 2 == 0 ? 1.0 : -1.0) * std::exp(log_t0);
  if (t_max <= t_min) return static_cast<float>(t0);

  // Nested multiplication from the top term down: with r_t = -T(t+1)/T(t),
  // sum = T0 (1 - r_0 (1 - r_1 (1 - ... (1 - r_(N-1))))).
  double sum = t0;
  for (int t = t_max - 1; t >= t_min; --t) {
    const std::int64_t num = std::int64_t{b[0] - t} * (b[1] - t) * (b[2] - t) * (t + 2);
    const std::int64_t den = std::int64_t{t + 1 - a[0]} * (t + 1 - a[1]) * (t + 1 - a[2]) * (t + 1 - a[3]);
    sum = t0 - sum * (static_cast<double>(num) / static_cast<double>(den));
  }
  return static_cast<float>(sum);
}

float monopole_factor(int two_j) { return -std::sqrt(static_cast<float>(two_j + 1)); }

float DJ3J(int P, int Q, int R, DoubleView FACLOG, int NFAC) {
  if (P < 0 || Q < 0 || R < 0) return 0.0f;
  const int S = P + Q + R;
  if (S % 2 != 0) return 0.0f;
  const int n = S / 2 + 1;
  if (n >= NFAC) return 0.0f;
  const int d1 = n - Q, d2 = n - R, d3 = n - P;
  if (d1 <= 0 || d2 <= 0 || d3 <= 0) return 0.0f;
  const int i1 = (d1 + 1) / 2, i2 = (d2 + 1) / 2, i3 = (d3 + 1) / 2, i4 = (n + 2) / 2;
  double v = std::exp(FACLOG(i4) - FACLOG(i1) - FACLOG(i2) - FACLOG(i3) -
                      0.5 * (FACLOG(n + 1) - FACLOG(d1) - FACLOG(d2) - FACLOG(d3)));
  if (i1 % 2 != 0) v = -v;
  // The sign of e selects the closed form: the value itself, twice the value,
  // or zero (all arguments even with a+b+c odd).
  const int e = i4 - i1 - i2 - i3 + 1;
  if (e < 0) return static_cast<float>(v);
  if (e == 0) return static_cast<float>(2.0 * v);
  return 0.0f;
}

void SPAD(KernelScalars& ker) {
  const float A = ker.A, D = ker.D;
  const float A2 = A * A, D2 = D * D;
  const float A2m1 = A2 - 1.0f;
  ker.SPAD[1] = A;
  ker.SPAD[2] = A2;
  ker.SPAD[3] = A * D;
  ker.SPAD[4] = D;
  ker.SPAD[5] = D * A2m1;
  ker.SPAD[6] = D2;
  ker.SPAD[7] = A2 * A;
  ker.SPAD[8] = A * D2;
  ker.SPAD[9] = A2m1 * D2;
  ker.SPAD[10] = D2 * A * A2m1;
  ker.SPAD[11] = D * A * A2m1;
}

}  // namespace korv
