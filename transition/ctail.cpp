// Coulomb-tail coefficients for the multipoles J = 1 .. 4 (closed forms
// obtained by eliminating the off-diagonal products with the Coulomb equation
// and the recurrences in L; see the header for the identity they satisfy).
#include "transition/ctail.hpp"

#include <algorithm>
#include <cmath>

#include "cards/record.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

using std::sqrt;

// Shorthand shared by every case: l, a = etaa^2, b = etab^2, s = sqrt(etaa etab),
// r = Q/s, Q2 = Q^2.
struct TailArgs {
  // l is the lower of the two orbital momenta, a and ea belong to its channel, b and eb to the
  // other. s carries the sign of the Sommerfeld parameters, so r is negative for attraction while
  // a and b stay positive. All of s, ea and eb must be nonzero, as the formulas divide by them.
  double l, a, b, s, r, Q, Q2, ea, eb;
};

// Dipole (and any J outside 2..4) with equal parameters.
void dipole_equal(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  // Stands in for dipole_general where a = b, which would divide by zero. Only the two middle
  // products remain: for l = 0 and ea = 1, t4 = 5/(2 sqrt(2)) = 1.768, so A[2] = -5.303 and A[3] =
  // 8.839.
  const double l = g.l, a = g.a, Q = g.Q, r = g.r, ea = g.ea;
  A[1] = 0.0;
  A[4] = 0.0;
  const double t1 = sqrt((l + 1.0) * (l + 1.0) + a);
  const double t2 = l + 2.0;
  const double t3 = t2 * t2;
  const double t4 = (a + t3) / (2.0 * ea * t1);
  A[2] = (-(2.0 * l + 3.0)) * t4;
  A[3] = (2.0 * l + 5.0) * t4;
  // The A coefficients are complete here, and with a nonzero flag nothing else is wanted. B is
  // then left as the caller passed it; the other cases follow the same rule.
  if (flag != 0) return;
  const double t5 = l + 1.0;
  B[1] = Q / (2.0 * t5);
  const double t6 = sqrt(a + t3);
  // B[2] is built from B[1], so the order of these two assignments matters.
  B[2] = (-B[1]) * t2 * t6 / ea;
  const double t7 = t1 * t5 * t2;
  B[3] = 0.5 * ((l * t5 - 1.0) * a + t2 * t3 * t5) * r / t7;
  B[4] = ((l + 1.5) * t6 * Q * (t5 * r * t3 + 1.0)) / t7;
}

// Dipole with different parameters: divides by a - b.
void dipole_general(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 2.0;
  // t2 is in the denominator of all eight coefficients. As a approaches b they grow large with
  // opposite signs and their sum loses digits, so this form suits parameters that are clearly
  // apart.
  const double t2 = t1 * (a - b);
  const double t3 = t1 * t1 + b;
  const double t4 = l + 1.0;
  const double t5 = t1 * t2 + 2.0 * t4 * a * t3;
  const double t6 = 2.0 * l;
  const double t7 = 4.0 * l;
  // For l = 0, a = 1, b = 4: t2 = -6, t3 = 8, t5 = 2 (-6) + 2 * 8 = 4, and A[1] = sqrt(5) * 4/72 =
  // 0.1242. Exchanging a and b gives different values, so the channel order has to be kept.
  A[1] = sqrt(t4 * t4 + b) * (-(t6 + 1.0)) * t5 / ((t7 + 6.0) * t2 * eb);
  const double t8 = t6 + 5.0;
  const double t9 = t6 + 3.0;
  const double t10 = t4 * t4 + a;
  A[2] = (b * b * (l + 3.0) * (l + 3.0) * (2.0 * t4 * t1 * t1 + (t7 + 5.0) * a - a * a * t9 / b) +
          ((((t7 + 19.0) * l + 23.0) * b + t4 * t8 * a) * t4 + (6.0 * l + 13.0) * b * a) * t5) /
         (sqrt(t10) * 2.0 * t2 * ea * b * t8);
  A[3] = sqrt((t1 * t1 + a) * t3 / t10) *
         (((9.0 * l + 36.0) * l + 35.0) * b + (b - a) * ((l + 2.5) * l + 0.5) * t9 + 5.0 * a * b + 3.0 * t5) *
         (-t4) / (t2 * eb * t9);
  const double t11 = (l + 3.0) * (l + 3.0);
  A[4] = sqrt((a + t11) * (b + t11) * (t1 * t1 + a) * t3 / t10) * (t6 + 7.0) * t4 * ea / (t2 * t8);
  if (flag != 0) return;
  // Common factor of the four B values. It contains t2, s and Q^2, so a change here rescales the
  // whole boundary part while the A part keeps its size.
  const double t12 = Q2 * a / (t2 * s);
  B[1] = (0.5 * t1 * t4 * t2 / a + ((t6 + 8.0) * l + 10.0) * t3) * t12;
  B[2] = sqrt(t3) * (-t12) * eb * (l + 4.0 + r * t1 * t11) * t8;
  const double t13 = t4 * t11 * r;
  B[3] = (-t12) * ea * t3 * t9 * (l + 5.0 + t13) / sqrt(t10);
  const double t14 = sqrt(t3 / t10) * t12 *
                     (4.0 * (l + 1.5) * r * a * b * (t13 * t1 + (t6 + 11.0) * l + 13.0) * (l + 2.5) +
                      ((t6 + 18.0) * l + 25.0) * b * a - ((3.0 * l + 7.0) * b + (a + b) * t4 * (l + 1.5)) * t4 * t1);
  B[4] = t14 / (ea * eb);
}

// Quadrupole, l' = l.
void quadrupole_diagonal(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = 2.0 * l;
  const double t2 = l + 1.0;
  // Divides by l, so l must be at least 1. Angular momentum coupling ensures this: two equal
  // momenta reach J = 2 only for l >= 1. For l = 1 and a = b = s = 1 the three values are -0.6667,
  // 2.75 and -2.0833.
  A[1] = sqrt((l * l + a) * (b + l * l)) * t2 * (-0.5) * (t1 - 1.0) / (l * s * (t1 + 1.0));
  A[2] = 0.5 * ((eb / ea + ea / eb) * l * t2 + ea * eb * (2.0 * t2 * l - 1.0) / (l * t2)) / s;
  const double t3 = a + t2 * t2;
  const double t4 = t2 * t2 + b;
  A[3] = sqrt(t4 * t3) * l * (-0.5) * (t1 + 3.0) / ((t1 + 1.0) * s * t2);
  A[4] = 0.0;
  if (flag != 0) return;
  B[1] = (l - 0.5 + r * l * t2 * (l + 0.5)) * Q2;
  // B[2] and B[3] change into each other when a and b are exchanged, as they must when both
  // channels have the same l.
  B[2] = sqrt(t4) * (-Q2) * l / (2.0 * eb);
  B[3] = sqrt(t3) * (-Q2) * l / (2.0 * ea);
  B[4] = 0.0;
}

// Quadrupole, l' = l + 2.
void quadrupole_shifted(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 1.0;
  const double t2 = 2.0 * l;
  // No denominator contains l alone, so l = 0 is allowed here, unlike in the diagonal case. For l
  // = 0 and a = b = s = 1 the value is -sqrt(10)/6 = -0.527.
  A[1] = sqrt((t1 * t1 + b) * ((l + 2.0) * (l + 2.0) + b)) * (-(t2 + 1.0)) * s / (6.0 * b);
  const double t3 = 4.0 * l;
  const double t4 = ((t3 + 19.0) * l + 23.0) * t1;
  const double t5 = l + 2.0;
  const double t6 = t2 + 3.0;
  A[2] = sqrt((b + t5 * t5) / (t1 * t1 + a)) * t6 * ((t2 + 5.0) * t1 * t1 * a / b + 6.0 * a * t5 + t4) /
         ((12.0 * l + 30.0) * s);
  A[3] = sqrt((t5 * t5 + a) / (t1 * t1 + a)) *
         (-((l + 3.0) * (l + 3.0) * 2.0 * t1 * eb / ea + 3.0 * ea * t6 * eb + t4 * ea / eb)) / (6.0 * s);
  const double t7 = l + 3.0;
  const double t8 = b + t7 * t7;
  const double t9 = t1 * t1 + a;
  A[4] = sqrt((t7 * t7 + a) * (t5 * t5 + a) * t8 / t9) * (t2 + 7.0) * t1 / ((6.0 * l + 15.0) * s);
  if (flag != 0) return;
  const double t10 = (t3 + 17.0) * l + 3.0;
  // t11 already holds 1/eb; B[1] multiplies by eb to take it out again, while B[2] and B[3] keep
  // it.
  const double t11 = Q2 / (6.0 * t7 * eb);
  B[1] = (r * t1 * t5 * t7 * t6 * (t2 + 5.0) + ((l + 4.0) * t3 + 7.0) * l - 21.0) * t11 * eb;
  B[2] = sqrt(t8) * (t10 + 18.0) * (-t11) * t5;
  const double t12 = t7 * t7;
  B[3] = (-t11) * t5 * ((2.0 * t12 * eb / ea + t1 * t6 * ea / eb) * t1 * t7 + ea * eb * t10) / sqrt(t9);
  B[4] = sqrt((t12 + b) / t9) * (r * t1 * t12 + l + 5.0) * 2.0 * t11 * t6 * t5 * ea;
}

// Octupole, l' = l + 1.
void octupole_near(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 2.0;
  const double t2 = 2.0 * t1 * l + 1.0;
  const double t3 = l + 1.0;
  const double t4 = 2.0 * l;
  const double t5 = t3 * t3 + b;
  const double t6 = t4 + 1.0;
  // Needs l >= 1 because of the division by l. The momenta l and l + 1 couple to J = 3 only from l
  // = 1 on, so l = 0 does not arise.
  A[1] = sqrt(t5 * (l * l + a) * (b + l * l)) * (-(t4 - 1.0)) / (6.0 * t6 * l * eb);
  const double t7 = t4 + 3.0;
  A[2] = sqrt(t5) * (l * t3 * (b * 2.0 * t2 + l * t7 * a) + 3.0 * b * (t2 - l - 2.0) * a) /
         (6.0 * b * ea * l * t3 * t7);
  A[3] = sqrt(t3 * t3 + a) * (-(((t2 + l + 1.0) * b + 2.0 * t2 * a) * t3 * t1 + 3.0 * a * (t2 + l) * b)) /
         (6.0 * a * eb * t3 * t1 * t6);
  const double t8 = b + t1 * t1;
  A[4] = sqrt((t1 * t1 + a) * t8 * (t3 * t3 + a)) * (t4 + 5.0) / (6.0 * ea * t1 * t7);
  if (flag != 0) return;
  // Common factor of B[1] to B[4]. The terms with r in the brackets come on top of the Q^2 in it
  // and so are of higher order in Q.
  const double t9 = Q2 / (6.0 * s * t1);
  const double t10 = l * t1 * t7;
  const double t11 = t10 * r;
  B[1] = ((4.0 * t10 - (8.0 * l + 10.0 - t6 * t11) * t3) * r + (2.0 * (l - 1.0) * l - 7.0) / t3 -
          (t1 / a + l / b) * t3 * t1) *
         t9 * ea * eb;
  B[2] = sqrt(t8) * (l * (t2 - l) * r + t4 - 1.0) * (-ea) * t9;
  const double t12 = t3 * t3 + a;
  B[3] = sqrt(t12) * (-eb) * t9 * ((t6 * l - 4.0) / t3 + t11);
  B[4] = sqrt(t12 * t8) * (2.0 * t9 * t3);
}

// Octupole, l' = l + 3.
void octupole_far(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 2.0;
  const double t2 = l + 3.0;
  const double t3 = t1 * t2;
  const double t4 = l + 1.0;
  const double t5 = 2.0 * t4 * t3;
  // Combination shared by A[1] and the B coefficients. For l = 0 and a = b = 1: t3 = 6, t5 = 12
  // and t6 = 18 + 3 - 12 = 9.
  const double t6 = (t5 + t3) * a + 3.0 * a * b - t5 * b;
  const double t7 = 2.0 * l;
  const double t8 = t7 + 3.0;
  const double t9 = t7 + 5.0;
  const double t10 = t8 * t9;
  const double t11 = t4 * t1;
  const double t12 = t2 * t2 + b;
  // Continuing with l = 0 and a = b = 1, the root is sqrt(5 * 2/10) = 1 and A[1] = -9/(30 * 3 * 2)
  // = -0.05.
  A[1] = sqrt((t1 * t1 + b) * (t4 * t4 + b) / t12) * (-(t7 + 1.0)) * t6 / (30.0 * t8 * t1 * ea * b);
  const double t13 = 6.0 * l;
  const double t14 = 18.0 * l;
  const double t15 = l + 4.0;
  A[2] = sqrt((t1 * t1 + b) / ((t4 * t4 + a) * t12)) *
         ((t15 * t10 - 1.0 + t4 * t10 * a / b - (2.0 * t10 * t1 - t4 * t9) * b / a) * t5 +
          ((t13 + 48.0) * l + 12.0 * t2 * t5 + 75.0) * a + (36.0 * l + 78.0) * b * a -
          ((t14 + 42.0) * l + 12.0 * t4 * t5 + 9.0) * b) /
         (60.0 * t1 * eb * t9);
  const double t16 = t4 * t4 + a;
  const double t17 = b + t2 * t2;
  A[3] = sqrt((t1 * t1 + a) / (t16 * t17)) *
         (-(((t9 * t10 - t1 * t8) * a / b - (l * t10 + 1.0) - t10 * t2 * b / a) * t5 +
            ((t14 + 102.0) * l + 12.0 * t2 * t5 + 129.0) * a + (36.0 * l + 66.0) * b * a -
            (6.0 * l * l + 12.0 * t4 * t5 - 21.0) * b)) /
         (60.0 * t1 * ea * t8);
  A[4] = sqrt((t2 * t2 + a) * (t1 * t1 + a) / t16) * (3.0 * b + t5 - (t5 - t11) * b / a) * (t7 + 7.0) /
         (30.0 * t1 * eb * t9);
  if (flag != 0) return;
  // Common factor of the four B values; its denominator also has t17 = b + (l+3)^2, which the A
  // values carry under a square root.
  const double t18 = Q2 / (30.0 * t4 * s * t15 * t17);
  const double t19 = t4 * t2;
  const double t20 = 4.0 * t19;
  const double t21 = 4.0 * l;
  // The bracket is grouped by powers of r: the part multiplied by r * b first, then the part free
  // of r, multiplied by t2.
  B[1] = ((r * t19 * t6 * t9 * (t7 + 7.0) * t4 * t15 + 5.0 * (2.0 * t11 * b - (2.0 * t1 * l - 3.0) * a) * t15 * t2 +
           ((t21 + 10.0) * (t5 - 2.5) - 30.0 * t3) * t6) *
              r * b +
          (((b - a) * (t20 + 7.0) - (a + b) * t1) * (0.5 * l + 2.0) * t5 + 2.0 * (l - 4.0) * t6 * b -
           b * b * ((t3 + 2.0) * l + 4.0) - ((5.0 * l + 16.0) * t3 - t13 - 3.0) * b * a) *
              t2) *
         t18 / (ea * eb);
  B[2] = sqrt(t15 * t15 + b) *
         ((((t20 - 5.0) * l - 21.0) * a - ((l - 1.0) * 2.0 * b * t1 - t4 * r * t6) * t9) * t19 +
          ((t13 + 9.0) * l - 12.0) * b * a) *
         (-t18) / ea;
  const double t22 = 7.0 * l;
  // The same grouping in reverse: terms without r come first, those with r * t15 last. The factor
  // (3 b l t1 + t6) multiplies a bracket that mixes both.
  B[3] = (-t18) *
         ((((l + 10.0) * 2.0 * t2 + 1.5 - (t9 * b / a + 13.0 * a / b) * (l + 3.5)) * t5 + (t21 + 42.0) * l + 74.0 -
           (t14 + 66.0) * t1 * a / b) *
              t19 +
          ((t14 + 4.5) * l + 16.0 * t5 - 73.5) * b +
          (3.0 * b * l * t1 + t6) * (((t22 + 18.0) * l + t5 - 14.0) * r * t15 + t8 * l - 19.0) -
          (40.0 * t3 + 16.0 * t5 - 22.5 * l - 52.5) * a +
          r * t15 *
              (((t5 + (10.0 * l + 53.5) * l + 66.5 - (l + 3.5) * t2 * t9 * b / a - (l * (3.0 * l + 15.5) + 16.5) * a / b) *
                    t19 +
                (t22 + 57.0) * b - (t22 + 17.0) * a) *
                   t5 +
               (32.5 * l + 57.5) * t2 * a - (49.5 * l + 10.5 * t3 + 103.5) * b)) *
         eb / sqrt(t16);
  // Bracket of B[4], kept apart from its square root; t18 is already included and must not be
  // applied again.
  const double t23 = t5 - t22 - 14.0;
  const double t24 = (t19 * (((l + 1.5) * t4 * a / b + t21 + 8.0 - (l + 2.5) * t2 * b / a) * t5 +
                             (b + a) * (t20 + 5.5) + (a - b) * 2.0 * t23) +
                      (6.0 * t19 - 15.0) * b * a) *
                     t18;
  B[4] = sqrt((t15 * t15 + b) / t16) * t24;
}

// Hexadecapole, l' = l.
void hexadecapole_diagonal(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l - 1.0;
  const double t2 = 2.0 * l;
  const double t3 = l + 2.0;
  const double t4 = t2 - 1.0;
  // Divides by l and by l - 1, so it needs l >= 2, which coupling two equal momenta to J = 4
  // guarantees. For l = 2 and a = b = s = 1: A[1] = -10/144 = -0.0694.
  A[1] = sqrt((t1 * t1 + a) * (b + t1 * t1) * (b + l * l) * (a + l * l)) * (-(t2 - 3.0)) /
         (6.0 * t4 * t3 * t1 * s * l);
  const double t5 = (4.0 * l - 6.0) * b * a;
  const double t6 = (6.0 * l - 1.0) * l - 3.0;
  const double t7 = a + b;
  const double t8 = t2 + 1.0;
  A[2] = sqrt((a + l * l) * (b + l * l)) * (t7 * t1 * t6 + 3.0 * t5) / (12.0 * t8 * ea * s * eb * t3 * l * t1);
  const double t9 = l + 1.0;
  A[3] = (-((4.0 * (2.0 * l * l - 1.0) + (a / b + b / a) * (t8 * l - 1.0)) * t9 * l * l +
            (((12.0 * l - 2.0) * l - 14.0) * l + 3.0) * t7 + 3.0 * t5)) /
         (12.0 * l * s * t9 * t3 * t4);
  const double t10 = t9 * t9;
  A[4] = sqrt((t10 + a) * (t10 + b)) * ((t2 + 3.0) * l * l * t7 + t5) / (12.0 * ea * s * eb * l * t9 * t3 * t8);
  if (flag != 0) return;
  const double t11 = Q2 / (6.0 * t10 * t3);
  // t12 serves B[4] directly and B[1] to B[3] through t13, so a change in it reaches all four.
  const double t12 = r * l * t1 * t4 + t2 - 3.0;
  const double t13 = (4.0 * t1 * l - 2.0) * l + t9 * t8 * t12;
  const double t14 = 3.0 * l - 1.0;
  B[1] = (((t8 * t13 + (((8.0 * l - 4.0) * l - 8.0) * l - 5.0) * l - 3.0) * 2.0 * r * b * a * t9 +
           (((36.0 * l - 6.0) * l - 54.0) * l - 24.0) * a * b - l * t10 * t8 * t14 * t7) *
              r +
          t5 - t9 * t6 * t7) *
         t11 / (2.0 * ea * eb);
  const double t15 = 2.0 * a * b;
  // Mirror image of B[3] below under exchange of a with b and ea with eb. An edit to one must be
  // repeated in the other, or the result depends on which channel is called first.
  B[2] = sqrt(t10 + b) * (-((t5 - (b * t14 + t9 * a) * l * t9) / t15 + t13 * r)) * ea * t11;
  B[3] = sqrt(t10 + a) * (-(t13 * r + (t5 - (t9 * b + t14 * a) * l * t9) / t15)) * eb * t11;
  B[4] = sqrt((t9 * t9 + b) * (a + t9 * t9)) * (t11 * t12);
}

// Hexadecapole, l' = l + 2.
void hexadecapole_near(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 1.0;
  const double t2 = l + 2.0;
  const double t3 = 2.0 * t1 * t2;
  const double t4 = l + 3.0;
  // Enters every coefficient, directly or through t7. For l = 1 and a = b = 1: t3 = 12 and t5 = (4
  // - 1) * 12 + 3 = 39.
  const double t5 = (t4 * a - l * b) * t3 + 3.0 * b * a;
  const double t6 = 2.0 * l;
  const double t7 = (t6 - 1.0) * t5;
  const double t8 = l * t1 * t4;
  const double t9 = t3 * t4;
  const double t10 = b + t2 * t2;
  const double t11 = t6 + 1.0;
  // t8 contains l, so l >= 1 is required; l and l + 2 couple to J = 4 only from there on. With the
  // numbers above and s = 1, A[1] = -sqrt(2) * 39/1440 = -0.0383.
  A[1] = sqrt((t1 * t1 + b) * (l * l + b) * (a + l * l) / t10) * (-t7) * s / (60.0 * t11 * a * b * t8);
  // t12 and t15 are the same difference with opposite signs. They occur in numerators only, so
  // equal parameters need no special form here.
  const double t12 = b - a;
  const double t13 = 6.0 * t7 * b * a;
  const double t14 = 4.0 * l;
  const double t15 = a - b;
  const double t16 = t6 + 3.0;
  A[2] = sqrt((t1 * t1 + b) / t10) *
         (((((16.0 * l + 62.0) * l + 65.0) * a - ((t14 + 28.0) * l + 25.0) * b) * t5 -
           (36.0 * b * a + t15 * (42.0 * l + 63.0) * a + t12 * t12 * ((12.0 * l + 14.0) * l + 2.0)) * t9) *
              l +
          t13) /
         (120.0 * t16 * b * s * a * t8);
  const double t17 = t6 + 5.0;
  const double t18 = 6.0 * l;
  const double t19 = t1 * t1 + a;
  A[3] = sqrt(t19 / t10) *
         (-(((((32.0 * l + 82.0) * l + 31.0) * a - ((20.0 * l + 32.0) * l + 11.0) * b) * t5 -
             (t18 + 3.0) * t3 * (12.0 * b * b + (14.0 * l + 35.0) * b * t15 + t17 * t12 * t17 * t12)) *
                t2 +
            t13)) *
         s / (60.0 * a * a * b * t9 * t11);
  A[4] = sqrt((t2 * t2 + a) * t19) * (1.5 * (12.0 * b + (t18 + 17.0) * t15) * t3 + t7) / (30.0 * a * s * t9 * t16);
  if (flag != 0) return;
  const double t20 = Q2 / (60.0 * t10 * t4 * t4 * a * t1);
  const double t21 = 2.0 * t1 * b - t17 * a;
  const double t22 = t16 * t17;
  const double t23 = t1 * (3.0 * l + 1.0);
  const double t24 = 10.5 * l + 16.5;
  // Sum of a part free of r, a part linear in r and one quadratic in r, the last two nested
  // Horner-like in the bracket that ends with the factor r.
  B[1] = t20 *
         ((9.0 * b * a + t24 * a * t15 + t12 * t12 * t23) * t9 * t17 +
          (t1 * t17 * (t6 + 6.5) * b - (9.5 * l + 5.0 * t9 + 21.5) * a) * t5 + t7 * b * a +
          ((r * t11 * t2 * t22 * t5 * t8 + 5.0 * t4 * t9 * t21 + (27.0 * l + 4.0 * t3 + 6.0 * t9 + 66.0) * t1 * t7 +
            (49.0 * l + 43.0) * t5) *
               r * b * a +
           (0.5 * ((84.0 * l + 120.0) * b * a + (a - 4.0 * b) * (t18 + 20.0) * t16 * a + (2.0 * a + b) * t2 * t22 * t12) *
                t1 * t9 +
            ((((12.0 * l - 35.5) * l - 107.5) * a + (15.0 * l + 35.5) * t1 * b + (6.0 * b - 15.0 * a) * t9) * t4 +
             (9.0 * l + 18.0) * t7 + t5 + t5) *
                b * a) *
               t2) *
              r) /
         (ea * eb);
  const double t25 = (t14 + 3.0) * t5;
  const double t26 = r * l;
  B[2] = sqrt(t4 * t4 + b) * (-t20) * ea *
         ((((l + 0.5) * t26 * t16 * t5 + t4 * t21 + t7 + t7) * t3 + t25) * r +
          (t9 * (t24 * (a / b - 1.0) + (b / a + a / b - 2.0) * t23 + 9.0) +
           ((t6 + 6.5) * t1 / a - ((t14 + 15.5) * l + 17.5) / b) * t5) *
              t2 +
          t7);
  B[3] = sqrt(t19) *
         (((t5 * t26 * t22 + 10.0 * t21 * t4 + 4.0 * t7) * t2 * t4 + t25) * r * b + t7 * b +
          ((((t6 + 3.5) * l + 3.0) * t12 - 6.0 * a * t1) * t9 +
           ((9.0 * l + 39.0) * t1 * b - (15.0 * l + 51.0) * t2 * a) * b) *
              t2) *
         (-t20) / eb;
  B[4] = sqrt((t4 * t4 + b) * t19) * (t20 * ((t26 * t2 * t16 + t6 - 1.0) * t5 + 6.0 * t21 * t2));
}

// Hexadecapole, l' = l + 4.
void hexadecapole_far(const TailArgs& g, std::array<double, 5>& A, std::array<double, 5>& B, int flag) {
  const double l = g.l, a = g.a, b = g.b, s = g.s, r = g.r, Q2 = g.Q2, ea = g.ea, eb = g.eb;
  const double t1 = l + 2.0;
  const double t2 = l + 3.0;
  const double t3 = 4.0 * t2 * t1;
  const double t4 = l + 1.0;
  const double t5 = l + 4.0;
  const double t6 = t4 * b - t5 * a;
  const double t7 = 2.0 * t4 * t1;
  const double t8 = 2.0 * l;
  const double t9 = t8 + 3.0;
  const double t10 = t1 * t9;
  // Equal to (l + 2)(2l + 5), because t10 is (l + 2)(2l + 3).
  const double t11 = 2.0 * t1 + t10;
  const double t12 = t4 * t4 + a;
  const double t13 = (t5 * t5 + b) * (t2 * t2 + b);
  const double t14 = t8 + 7.0;
  // Main polynomial of this case. For l = 0 and a = b = 1: t3 = 24, the first bracket is 12 - 9 =
  // 3, and t15 = 3 * 24 + 36 = 108.
  const double t15 = (t5 * t9 * a * a + (t14 * b - 4.0 * a * t5) * t4 * b) * t3 +
                     3.0 * (6.0 * (a + b) + (a - b) * (14.0 * l + 35.0)) * b * a;
  const double t16 = 4.0 * l;
  // t15 with its a^2 term removed and a term in t7 added; used in A[3] and A[4] where A[1] and
  // A[2] use t15. In the same example it is 48 + 108 - 96 = 60.
  const double t17 = ((t16 + 19.0) * a - t14 * b) * t7 * b + t15 - t3 * t5 * a * a;
  const double t18 = t4 * t4;
  A[1] = sqrt((t1 * t1 + b) * (b + t18) / t13) * (-(t8 + 1.0)) * t15 / (840.0 * a * s * b * t10);
  const double t19 = b - a;
  const double t20 = t8 + 5.0;
  const double t21 = 11.0 * l;
  A[2] = sqrt((b + t1 * t1) / (t12 * t13)) *
         ((3.0 * t2 * t3 * t6 - 4.0 * t19 * t19 * t1 * t7 - t19 * (t21 + 61.0) * t20 * a - 12.0 * b * (l - 1.0) * a) *
              t9 +
          (12.0 * l + 26.0 + t20 * (2.0 * t18 / b + ((t16 + 13.0) * l + 11.0) / a)) * t15) *
         s / (1680.0 * b * a * t11);
  const double t22 = t2 * t2;
  const double t23 = a - b;
  A[3] = sqrt((t1 * t1 + a) / (t12 * t13)) *
         (-(((21.0 * a + 17.0 * t6 + 18.0 * b) * b * (t8 + 1.0) + 2.0 * t3 * t5 * t19 * t19 +
             6.0 * (5.0 * t23 - 2.0 * t6) * t1 * t12) *
                t20 +
            (t9 * (2.0 * t22 / a + ((t16 + 19.0) * l + 23.0) / b) + 12.0 * l + 22.0) * t17)) /
         (1680.0 * a * s * t10);
  A[4] = sqrt((t1 * t1 + a) * (t22 + a) / ((t5 * t5 + b) * t12)) * t14 * t17 / (840.0 * ea * s * eb * a * t11);
  if (flag != 0) return;
  const double t24 = l + 5.0;
  const double t25 = Q2 / (840.0 * t24 * a * a * b * t4 * t13);
  const double t26 = t4 * t2;
  const double t27 = t2 * t5;
  const double t28 = t20 * t14;
  // t29, t30, t31 and t33 are partial sums that B[1] to B[4] draw on: t29 in B[1] to B[3], t30
  // also inside t31 and t33. Changing one of them alters several coefficients at once.
  const double t29 = (t8 - 1.0) * t2 * t28 * t15 + 60.0 * t13 * a * a;
  const double t30 = (((t21 + 93.0) * l + 172.0) * (l + 3.5) * a * t19 + t19 * t19 * t7 * t1 * t14 +
                      6.0 * t24 * t1 * a * a) *
                         b +
                     t3 * (-1.5) * t6 * t27 * a;
  const double t31 =
      45.0 * t19 * a * b * b - (((t8 + 7.5) * l + 8.5) * t5 - (t8 - 8.0) * b) * t15 + t30;
  const double t32 = 3.0 * l;
  // Reaches B[3] and B[4] only through t37 = r t33, that is, as the part of higher order in r.
  const double t33 =
      ((0.5 * t27 * t28 * b - (t32 + 11.0) * t5 * t4 * a - ((6.0 * l + 17.0) * l - 24.0) * b * a) * t15 +
       45.0 * b * b * t9 * a * a * t19 -
       5.0 * (1.5 * ((4.0 * t27 + t3 + 4.0) * b - t3 * t27) * a * t5 * t23 + t30) * a) *
          t26 +
      t29 * b * a;
  const double t34 = t5 * t24;
  const double t35 = t8 + 9.0;
  const double t36 = b * r;
  B[1] = t25 * ea * eb *
         ((((r * t4 * t34 * t35 + (6.0 * l + 29.0) * l - 1.0) * t26 * t28 * t15 + 7.0 * t29 * t24) * t36 +
           t2 * t24 *
               ((45.0 * a * b * b * t19 + t30) * t35 +
                (((10.0 * l + 13.0) * l - 82.0) * b - ((6.0 * t27 + 24.5) * l + 81.5) * t5) * t15) +
           b * t29) *
              r +
          (6.0 * (l - 3.0) * a * a * b * t24 +
           (((t21 + 90.0) * l + 139.0) * (l + 4.5) * a + t3 * t4 * (l + 3.5) * t19 + 30.0 * a * b) * b * t19 -
           (((t32 + 22.5) * l + 44.0) * l + 18.5 - (l - 7.0) * b) * t15 - 6.0 * (t24 * l + 2.0) * t2 * t2 * t6 * a) *
              t14);
  B[2] = sqrt(t24 * t24 + b) * (-t25) * ea * (t31 * t2 + (t4 * t4 * r * t27 * t28 * t15 + t29) * t36);
  const double t37 = r * t33;
  // This and the next two sums are the bracket of B[3] cut into pieces: inner_b goes into with_r
  // with the factor 3ab, with_r is multiplied by r, and times_t4 is subtracted in the part free of
  // r.
  const double inner_b =
      ((((140.0 * l + 1500.0) * l + 3535.0) * a + 128.0 * t6 * t34 + ((180.0 * l + 1340.0) * l + 2885.0) * b) * b +
       ((((20.0 * l + 288.0) * l + 1867.0) * l + 5940.0) * l + 7245.0) * a + 96.0 * t34 * t27 * t6 +
       ((((140.0 * l + 2792.0) * l + 18257.0) * l + 48440.0) * l + 44595.0) * b) *
          a +
      (t28 * t24 * t23 - ((8.0 * l + 25.0) * l - 10.0) * a) * (8.0 * l + 36.0) * t26 * t2 - 60.0 * t26 * b * b * t14;
  const double with_r =
      (t24 * t24 + t34) * t37 +
      ((((32.0 * l + 184.0) * l + 50.0) * l - 723.0) * b * a +
       (t28 * t2 * (16.0 * l + 37.0) * b - (((16.0 * l + 166.0) * l + 556.0) * l + 598.0) * t35 * a) * t4) *
          t15 +
      b * t12 * t29 + 3.0 * a * b * inner_b;
  const double times_t4 =
      (((((302.0 * l + 2362.0) * l + 5542.0) * l + 3674.0) * b +
        (((15.0 * l - 201.5) * l - 1267.0) * l - 1666.5) * t5 * a) *
           a * t23 +
       (((l + 33.0) * l + 97.5) * a + ((l + 2.5) * t2 + t4 * t4 * a / b) * t34 - (t32 + 7.5) * t5 * b) * t15 +
       1.5 * t3 * t24 * t6 * t27 * a - ((36.0 * l + 588.0) * l + 1320.0) * b * b * a -
       (((58.0 * l + 304.0) * l + 286.0) * b * b - ((95.0 * l + 268.5) * l + 1037.5) * b * a +
        ((37.0 * l - 53.5) * l + 541.5) * a * a) *
           b * a) *
      t4;
  B[3] = (-t25) * eb *
         (r * with_r + (30.0 * (45.0 * a + b * t19 - 13.0 * b) * a * a * b + a * t31 - times_t4) * t2 +
          20.0 * (3.0 * a * a - 39.0 * b * a - t15) * b * a) /
         sqrt(t12);
  // Bracket of B[4] with the common factor t25 included; t37 is added inside, so it is scaled by
  // t25 as well.
  const double t38 =
      t25 * (((0.5 * b * t2 * t28 - (13.0 * (t27 - l) - 43.0) * a) * t4 + (t9 * l - 19.0) * a * b) * t15 -
             a * b *
                 (6.0 * (2.0 * t28 * b - (8.0 * t27 + l + 4.0) * a) * t2 * t26 -
                  t19 * t19 * (7.0 * l + 8.0) * t26 * (t16 + 14.0) -
                  (((131.0 * l + 1348.5) * l + 4375.0) * l + 30.0 * b * t20 + 4417.5) * a * t19 +
                  a * a * (l * (30.0 * l + 384.0) + 954.0)) +
             t37);
  B[4] = sqrt((t24 * t24 + b) / t12) * t38;
}

}  // namespace

// Fills A(1..4), the weights of four neighbouring infinite-range products, and, for flag 0,
// B(1..4), the weights of the boundary terms at the matching radius. Element 0 of both arrays is
// unused. LMIN and ETAA belong to the channel of lower orbital momentum, DELTA is the difference
// of the two momenta, and SQE must not be zero.
void CTAIL(int LMIN, std::array<double, 5>& A, std::array<double, 5>& B, double SQE, double ETAA,
           double ETAB, double Q, int J, int DELTA, int flag) {
  TailArgs g;
  g.l = static_cast<double>(LMIN);
  g.a = ETAA * ETAA;
  g.b = ETAB * ETAB;
  g.s = SQE;
  g.r = Q / SQE;
  g.Q = Q;
  g.Q2 = Q * Q;
  g.ea = ETAA;
  g.eb = ETAB;
  switch (J) {
    case 2:
      if (DELTA == 0) {
        quadrupole_diagonal(g, A, B, flag);
      } else {
        quadrupole_shifted(g, A, B, flag);
      }
      return;
    case 3:
      // With J = 3 the two momenta differ by an odd number, so this test separates 1 from 3. For J
      // = 4 the differences are 0, 2 and 4.
      if (DELTA <= 1) {
        octupole_near(g, A, B, flag);
      } else {
        octupole_far(g, A, B, flag);
      }
      return;
    case 4:
      if (DELTA < 2) {
        hexadecapole_diagonal(g, A, B, flag);
      } else if (DELTA == 2) {
        hexadecapole_near(g, A, B, flag);
      } else {
        hexadecapole_far(g, A, B, flag);
      }
      return;
    default:
      // The test is exact equality: nearly equal parameters take the general
      // form with its cancelling terms.
      if (ETAA == ETAB) {
        dipole_equal(g, A, B, flag);
      } else {
        dipole_general(g, A, B, flag);
      }
      return;
  }
}

CoulombTailConstants coulomb_tail_constants(const Job& job) {
  const Channels& ch = job.chan;
  const int J = job.deck.J;
  const double H = job.deck.H;
  CoulombTailConstants k;
  k.RMAX = H * job.deck.INM;
  // Inverse of x = r sqrt(k1 k2) at the last grid radius: for k1 = k2 = 1 and a radius of 10, Q =
  // 0.1.
  k.Q = 1.0 / (std::sqrt(ch.AK[1] * ch.AK[2]) * H * job.deck.INM);
  const double QJ = std::pow(k.Q, J);
  // Q^J here is cancelled by the 1/Q^J in CT, so the end correction finally has the weight CTOT
  // H/12. With H = 0.1, INM = 100, J = 2 and unit wave numbers, W12 = 8.33e-7 and CT = 1e4 CTOT,
  // whose product is 0.00833 CTOT.
  k.W12 = static_cast<float>(H * H * QJ / (12.0 * k.RMAX));
  // End correction of the grid sum, f(R)/2 + (H/12) f'(R) over (H/12) X Y,
  // with f = CTOT (R/r)^(J+1) X Y: the multipole contributes -(J+1)/R to
  // f'/f, a derivative in r like k1 X' and k2 Y' (not -(J+1)/xM, which is
  // the same derivative in x = r sqrt(k1 k2)).
  k.C6 = 6.0 / H - (J + 1.0) / k.RMAX;
  k.CT = static_cast<double>(job.ker.CTOT) * job.deck.INM / QJ;
  // The root loses the common sign of the two parameters, and copysign restores it: -2 and -2 give
  // -2. If either is zero the result is zero, which coulomb_tail_integrals takes as the sign to
  // skip the tail.
  k.SQE = std::copysign(std::sqrt(ch.ETA[1] * ch.ETA[2]), ch.ETA[1]);
  return k;
}

CoulombTailIntegrals coulomb_tail_integrals(const Job& job, const CoulombTailConstants& k, int L1, int L2, int flag,
                                            DoubleView COUF, int NJ4, DoubleView CPH3, int NJC) {
  static const cards::Format ffinite("(' STOP IN FINITE INTEGRAL')");
  static const cards::Format finfinite("(' STOP IN INFINITE INTEGRAL')");
  const Channels& ch = job.chan;
  const int J = job.deck.J;
  // Columns of NJ4 words, counted from 1, with L = 0 in the first word of each.
  auto couf = [&](int col, int L) { return COUF((col - 1) * NJ4 + L + 1); };

  // The channel of the lower orbital momentum goes first.
  const int lmin = std::min(L1, L2), lmax = std::max(L1, L2);
  const bool second_lower = lmin == L2;
  // Offset of the four neighbouring products: L1 = 3, L2 = 5, J = 2 gives 3, so entries 4 to 7 are
  // read. L1 + L2 - J is even for allowed transitions, so the division is exact.
  const int IDX = (L1 + L2 - J) / 2;
  // The finite part reads the products up to IDX + 4 and the functions up to L + 1, which is word
  // lmax + 2. For L1 = 3, L2 = 5, J = 2 both limits are 7. Without flag 0 neither table is read,
  // so the test is skipped.
  if (flag == 0 && ch.JLIM < std::max(IDX + 4, lmax + 2)) {
    cards::listing().write(ffinite);
    stop_failure();
  }
  // CPH3 is read for either flag, hence no condition on it here.
  if (NJC < IDX + 4) {
    cards::listing().write(finfinite);
    stop_failure();
  }
  // A neutral projectile has no Coulomb multipole to carry beyond the grid
  // (and the coefficients divide by the Sommerfeld parameters).
  CoulombTailIntegrals out;
  if (k.SQE == 0.0) return out;

  // CTAIL expects the parameter of the lower-momentum channel first, which may be channel 2.
  const double eta_a = second_lower ? ch.ETA[2] : ch.ETA[1];
  const double eta_b = second_lower ? ch.ETA[1] : ch.ETA[2];
  std::array<double, 5> A{}, B{};
  CTAIL(lmin, A, B, k.SQE, eta_a, eta_b, k.Q, J, lmax - lmin, flag);
  if (flag == 0) {
    // B[2] raises L in the second function and B[3] in the first, counted with the lower momentum
    // first. The loop below counts by channel, so the two change places when channel 2 is the
    // lower one; B[1] and B[4] raise neither or both and stay.
    if (second_lower) std::swap(B[2], B[3]);
    // Products c = 1..4: channel-1 function F (column 1) or G (column 3),
    // channel-2 function F (column 5) or G (column 7); derivatives next to them.
    static constexpr std::array<std::array<int, 2>, 5> kColumns{{{0, 0}, {1, 5}, {3, 5}, {1, 7}, {3, 7}}};
    const double k1 = ch.AK[1], k2 = ch.AK[2];
    for (int c = 1; c <= 4; ++c) {
      const int xc = kColumns[c][0], yc = kColumns[c][1];
      double R = 0.0;
      // Offset 8 NJ4 starts the ninth column: the first eight hold functions and derivatives, the
      // next four the integrals of the products c = 1..4.
      for (int m = 1; m <= 4; ++m) R += A[m] * COUF((8 + c - 1) * NJ4 + IDX + m);
      R -= B[1] * couf(xc, L1) * couf(yc, L2) + B[2] * couf(xc, L1) * couf(yc, L2 + 1) +
           B[3] * couf(xc, L1 + 1) * couf(yc, L2) + B[4] * couf(xc, L1 + 1) * couf(yc, L2 + 1);
      // Removes the end correction that the grid sum applies at its last point, in the form
      // explained at C6. k2 goes with the derivative of channel 2 and k1 with that of channel 1,
      // since the derivatives are in x = kr and are needed in r.
      R -= static_cast<double>(k.W12) * (k2 * couf(xc, L1) * couf(yc + 1, L2) + k1 * couf(xc + 1, L1) * couf(yc, L2) +
                                         k.C6 * couf(xc, L1) * couf(yc, L2));
      out.R[c] = R;
    }
  }
  // Formed for both flags, so a result computed with flag 0 also serves a later request for TC
  // alone.
  for (int m = 1; m <= 4; ++m) out.TC += A[m] * CPH3(IDX + m);
  return out;
}

const CoulombTailIntegrals& cached_coulomb_tail_integrals(CoulombTailCache& cache, const Job& job,
                                                           const CoulombTailConstants& k, int L1, int L2, int flag,
                                                           DoubleView COUF, int NJ4, DoubleView CPH3, int NJC) {
  // Recomputes for new momenta, or when the finite part is wanted and the stored result was made
  // without it. The reverse case keeps the stored result. The key holds only L1, L2 and flag, so
  // one cache must stay with one set of constants and tables. The returned reference changes its
  // contents at the next recomputation.
  if (L1 != cache.L1 || L2 != cache.L2 || (flag == 0 && cache.flag != 0)) {
    cache.L1 = L1;
    cache.L2 = L2;
    cache.flag = flag;
    cache.integrals = coulomb_tail_integrals(job, k, L1, L2, flag, COUF, NJ4, CPH3, NJC);
  }
  return cache.integrals;
}

std::complex<double> coulomb_tail_start(const CoulombTailConstants& k, const CoulombTailIntegrals& t, int flag,
                                        std::complex<double> tau1, std::complex<double> tau2, double phi) {
  const std::complex<double> i(0.0, 1.0);
  // Each channel function outside the grid is F + tau (G + iF) = (1 + i tau) F + tau G.
  // Multiplying the two channels gives the four products in the order of R: FF, GF, FG, GG, with
  // channel 1 first. With tau1 = tau2 = 0 only R[1] remains.
  const std::complex<double> omega =
      flag == 0 ? (1.0 + i * tau1) * (1.0 + i * tau2) * t.R[1] + tau1 * (1.0 + i * tau2) * t.R[2] +
                      (1.0 + i * tau1) * tau2 * t.R[3] + tau1 * tau2 * t.R[4]
                : std::complex<double>(t.TC, 0.0);
  // CT restores the strength and the power of Q taken out of the integrals; phi adds only a phase
  // and leaves the modulus as it is.
  return k.CT * std::polar(1.0, phi) * omega;
}

}  // namespace korv
