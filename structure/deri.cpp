/*
 * Differentiates a radial table once or twice with fixed seven-point weights, each output point
 * being one weighted sum of F. Both functions split the range alike: three rows near the origin, a
 * centred loop, and three rows on the last seven points, so each point is written once. Results
 * are per grid step; a caller wanting radial units divides by H, as DIRZ does after DERI.
 */
#include "structure/deri.hpp"

#include "cards/record.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

// Every row below is the derivative of the Lagrange polynomial through seven
// consecutive points (the origin, where F = 0, being one of them near the
// start), so each is exact for polynomials of degree 6 vanishing at k = 0.
constexpr float kSixtieth = 1.0f / 60.0f;
constexpr float kNinetieth = 1.0f / 90.0f;
constexpr float kOneEightieth = 1.0f / 180.0f;

void too_few_points(const cards::Format& message, int N) {
  cards::listing().write(message, N);
  stop_failure();
}

}  // namespace

void DERI(RealView F, RealView D, int N) {
  // With N = 6 the end rows would start at F(N-6) = F(0), outside the table. At N = 7 the centred
  // loop runs once, for k = 4.
  if (N < 7) {
    static const cards::Format f("(5x,i5,' INSUFFICIENT POINTS FOR DERIVATIVE IN DERI'//10x,' ...  STOP  ...')");
    too_few_points(f, N);
  }
  // Start: the origin and the first six points.
  D.set(1, (-77.0f * F(1) + 150.0f * F(2) - 100.0f * F(3) + 50.0f * F(4) - 15.0f * F(5) + 2.0f * F(6)) *
               kSixtieth);
  D.set(2, (-24.0f * F(1) - 35.0f * F(2) + 80.0f * F(3) - 30.0f * F(4) + 8.0f * F(5) - F(6)) * kSixtieth);
  // The centred formula at k = 3, without its F(0) term, which is zero.
  D.set(3, 0.75f * (F(4) - F(2)) - 0.15f * (F(5) - F(1)) + F(6) * kSixtieth);
  // Centred formula.
  for (int k = 4; k <= N - 3; ++k) {
    D.set(k, 0.75f * (F(k + 1) - F(k - 1)) - 0.15f * (F(k + 2) - F(k - 2)) + (F(k + 3) - F(k - 3)) * kSixtieth);
  }
  // End: the last seven points.
  const float f6 = F(N - 6), f5 = F(N - 5), f4 = F(N - 4), f3 = F(N - 3), f2 = F(N - 2), f1 = F(N - 1), f0 = F(N);
  D.set(N - 2, (f6 - 8.0f * f5 + 30.0f * f4 - 80.0f * f3 + 35.0f * f2 + 24.0f * f1 - 2.0f * f0) * kSixtieth);
  D.set(N - 1, (-2.0f * f6 + 15.0f * f5 - 50.0f * f4 + 100.0f * f3 - 150.0f * f2 + 77.0f * f1 + 10.0f * f0) *
                   kSixtieth);
  D.set(N, (10.0f * f6 - 72.0f * f5 + 225.0f * f4 - 400.0f * f3 + 450.0f * f2 - 360.0f * f1 + 147.0f * f0) *
               kSixtieth);
}

void DER2(RealView F, RealView D2, int N) {
  if (N < 7) {
    static const cards::Format f("(5x,i5,' INSUFFICIENT POINTS FOR DERIVATIVE IN DER2'//10x,' ...  STOP  ...')");
    too_few_points(f, N);
  }
  // The origin's weight is omitted because F vanishes there. For F = k² the bracket sums to 360,
  // and 360/180 gives 2.
  D2.set(1, (-147.0f * F(1) - 255.0f * F(2) + 470.0f * F(3) - 285.0f * F(4) + 93.0f * F(5) - 13.0f * F(6)) *
                kOneEightieth);
  D2.set(2, (228.0f * F(1) - 420.0f * F(2) + 200.0f * F(3) + 15.0f * F(4) - 12.0f * F(5) + 2.0f * F(6)) *
                kOneEightieth);
  D2.set(3, 1.5f * (F(4) + F(2)) - 0.15f * (F(5) + F(1)) + (F(6) - 245.0f * F(3)) * kNinetieth);
  for (int k = 4; k <= N - 3; ++k) {
    D2.set(k, 1.5f * (F(k + 1) + F(k - 1)) - 0.15f * (F(k + 2) + F(k - 2)) +
                  (F(k + 3) + F(k - 3) - 245.0f * F(k)) * kNinetieth);
  }
  const float f6 = F(N - 6), f5 = F(N - 5), f4 = F(N - 4), f3 = F(N - 3), f2 = F(N - 2), f1 = F(N - 1), f0 = F(N);
  D2.set(N - 2, (2.0f * f6 - 12.0f * f5 + 15.0f * f4 + 200.0f * f3 - 420.0f * f2 + 228.0f * f1 - 13.0f * f0) *
                    kOneEightieth);
  // Mirror image of row 1 with the signs kept, where DERI's end rows flip them; 137 is the weight
  // the origin would carry there.
  D2.set(N - 1,
         (-13.0f * f6 + 93.0f * f5 - 285.0f * f4 + 470.0f * f3 - 255.0f * f2 - 147.0f * f1 + 137.0f * f0) *
             kOneEightieth);
  D2.set(N, (137.0f * f6 - 972.0f * f5 + 2970.0f * f4 - 5080.0f * f3 + 5265.0f * f2 - 3132.0f * f1 +
             812.0f * f0) *
                kOneEightieth);
}

}  // namespace korv
