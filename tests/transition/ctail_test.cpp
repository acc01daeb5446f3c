// The Coulomb-tail coefficients against the pointwise identity they encode:
//   x^-(J+1) U_l V_l' = sum_m A(m) x^-2 U_(k+m-1) V_(k+m-1) + d/dx [sum_i B(i) P_i]
// with U, V any solutions of the Coulomb equation (built here from arbitrary
// start values by the recurrences in L) and P_i the four boundary products.
#include "transition/ctail.hpp"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cmath>
#include <sstream>
#include <vector>

namespace korv {
namespace {

// u_L and du_L/drho for L = 0 .. Lmax of the solution with u_0 = u0,
// u_0' = up0 at rho, by the raising relation
// (L+1) u_L' = ((L+1)^2/rho + eta) u_L - sqrt((L+1)^2 + eta^2) u_(L+1)
// and the lowering relation L u_L' = sqrt(L^2 + eta^2) u_(L-1) - (L^2/rho + eta) u_L.
struct Family {
  std::vector<double> u, up;
};

Family family(double eta, double rho, double u0, double up0, int Lmax) {
  Family f;
  f.u.assign(Lmax + 1, 0.0);
  f.up.assign(Lmax + 1, 0.0);
  f.u[0] = u0;
  f.up[0] = up0;
  for (int L = 0; L < Lmax; ++L) {
    const double n = L + 1.0;
    const double s = std::sqrt(n * n + eta * eta);
    const double c = n * n / rho + eta;
    f.u[L + 1] = (c * f.u[L] - n * f.up[L]) / s;
    f.up[L + 1] = (s * f.u[L] - c * f.u[L + 1]) / n;
  }
  return f;
}

struct Residual {
  double difference, scale;
};

// Both sides of the identity at x; scale is the sum of the magnitudes of the
// terms, against which rounding is measured.
Residual identity_residual(int J, int l, int delta, double ea, double eb, double x) {
  const int lp = l + delta;
  const int k = (2 * l + delta - J) / 2;
  const double ca = std::sqrt(eb / ea), cb = std::sqrt(ea / eb);
  const Family U = family(ea, x * ca, 0.37, -1.21, lp + 6);
  const Family V = family(eb, x * cb, -0.83, 0.54, lp + 6);
  // s carries the sign of the parameters (negative for attraction).
  const double sqe = std::copysign(std::sqrt(ea * eb), ea);

  std::array<double, 5> A{}, B{};
  CTAIL(l, A, B, sqe, ea, eb, 1.0 / x, J, delta, 0);
  // dB/dx = -Q^2 dB/dQ, by a Richardson-extrapolated central difference.
  auto bq = [&](double Q) {
    std::array<double, 5> a{}, b{};
    CTAIL(l, a, b, sqe, ea, eb, Q, J, delta, 0);
    return b;
  };
  const double Q = 1.0 / x, h = 1.0e-3 * Q;
  const auto bp1 = bq(Q + h), bm1 = bq(Q - h), bp2 = bq(Q + h / 2), bm2 = bq(Q - h / 2);
  std::array<double, 5> dB{};
  for (int i = 1; i <= 4; ++i) {
    const double d1 = (bp1[i] - bm1[i]) / (2 * h), d2 = (bp2[i] - bm2[i]) / h;
    dB[i] = -Q * Q * (4 * d2 - d1) / 3;
  }
  auto product = [&](int La, int Lb) { return U.u[La] * V.u[Lb]; };
  auto product_dx = [&](int La, int Lb) { return ca * U.up[La] * V.u[Lb] + cb * U.u[La] * V.up[Lb]; };
  const std::array<std::array<int, 2>, 5> P{{{0, 0}, {l, lp}, {l, lp + 1}, {l + 1, lp}, {l + 1, lp + 1}}};

  const double lhs = std::pow(x, -(J + 1)) * product(l, lp);
  double rhs = 0, scale = std::abs(lhs);
  for (int m = 1; m <= 4; ++m) {
    if (A[m] == 0.0) continue;
    const double t = A[m] * product(k + m - 1, k + m - 1) / (x * x);
    rhs += t;
    scale += std::abs(t);
  }
  for (int i = 1; i <= 4; ++i) {
    const double t1 = dB[i] * product(P[i][0], P[i][1]);
    const double t2 = B[i] * product_dx(P[i][0], P[i][1]);
    rhs += t1 + t2;
    scale += std::abs(t1) + std::abs(t2);
  }
  return {lhs - rhs, scale};
}

struct MultipoleCase {
  int J, delta, lmin;
};

// Every (J, delta) that natural parity and the triangle rule allow, from the
// lowest l for which the four base integrals exist.
constexpr MultipoleCase kCases[] = {{1, 1, 0}, {2, 0, 1}, {2, 2, 0}, {3, 1, 1}, {3, 3, 0},
                                    {4, 0, 2}, {4, 2, 1}, {4, 4, 0}};
constexpr std::array<std::array<double, 2>, 8> kEtas{
    {{0.6, 0.75}, {0.75, 0.6}, {3.0, 3.6}, {0.8, 0.8}, {12.0, 14.5}, {1.9, 0.9}, {-0.8, -0.8}, {-0.6, -0.75}}};
constexpr double kX[] = {4.0, 11.5, 30.0};

TEST(Ctail, IdentityHoldsForEveryMultipoleOrderAndArgument) {
  double worst = 0;
  for (const auto& c : kCases) {
    for (const auto& e : kEtas) {
      for (int l = c.lmin; l <= c.lmin + 8; ++l) {
        for (double x : kX) {
          const Residual r = identity_residual(c.J, l, c.delta, e[0], e[1], x);
          const double rel = std::abs(r.difference) / r.scale;
          worst = std::max(worst, rel);
          EXPECT_LT(rel, 1.0e-9) << "J=" << c.J << " delta=" << c.delta << " l=" << l << " etaa=" << e[0]
                                 << " etab=" << e[1] << " x=" << x;
        }
      }
    }
  }
  std::ostringstream w;
  w << std::scientific << worst;
  RecordProperty("worst_relative_residual", w.str());
}

TEST(Ctail, QuadrupoleDiagonalAndEqualDipoleLeaveTheirZeroEntries) {
  std::array<double, 5> A{}, B{};
  CTAIL(3, A, B, std::sqrt(0.6 * 0.75), 0.6, 0.75, 0.1, 2, 0, 0);
  EXPECT_EQ(A[4], 0.0);
  EXPECT_EQ(B[4], 0.0);
  CTAIL(3, A, B, 0.8, 0.8, 0.8, 0.1, 1, 1, 0);
  EXPECT_EQ(A[1], 0.0);
  EXPECT_EQ(A[4], 0.0);
}

TEST(Ctail, OnlyATouchedWhenBothWavesAreRegularOverTheWholeLine) {
  for (const auto& c : kCases) {
    std::array<double, 5> A{}, B{0, 11, 12, 13, 14}, Afull{}, Bfull{};
    CTAIL(c.lmin + 1, A, B, std::sqrt(0.6 * 0.75), 0.6, 0.75, 0.1, c.J, c.delta, 1);
    CTAIL(c.lmin + 1, Afull, Bfull, std::sqrt(0.6 * 0.75), 0.6, 0.75, 0.1, c.J, c.delta, 0);
    EXPECT_EQ(B, (std::array<double, 5>{0, 11, 12, 13, 14})) << "J=" << c.J;
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(A[m], Afull[m]) << "J=" << c.J << " m=" << m;
  }
}

TEST(Ctail, DipoleParametersOneUlpApartTakeTheGeneralForm) {
  const double ea = 0.7, eb = std::nextafter(0.7, 1.0);
  std::array<double, 5> A{}, B{};
  CTAIL(2, A, B, std::sqrt(ea * eb), ea, eb, 0.1, 1, 1, 1);
  // The equal-parameter form has A(1) = 0 exactly; the general form divides by
  // etaa^2 - etab^2 and is huge.
  EXPECT_GT(std::abs(A[1]), 1.0e10);
}

// A wave e^(i phi) (F + T (G + i F)) with S = -1 (T = i) is i e^(i phi) G:
// the tail start must then pick the irregular products alone.
TEST(CoulombTail, StartCombinesTheFourProductsAsTheWavesDo) {
  CoulombTailConstants k;
  k.CT = 2.0;
  CoulombTailIntegrals t;
  t.R = {0, 0.11, 0.23, 0.37, 0.41};
  t.TC = 0.53;
  const std::complex<double> i(0, 1), zero(0, 0);
  const double phi = 0.3;
  const std::complex<double> phase = 2.0 * std::polar(1.0, phi);
  EXPECT_NEAR(std::abs(coulomb_tail_start(k, t, 0, zero, zero, phi) - phase * 0.11), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(coulomb_tail_start(k, t, 0, i, zero, phi) - phase * i * 0.23), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(coulomb_tail_start(k, t, 0, zero, i, phi) - phase * i * 0.37), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(coulomb_tail_start(k, t, 0, i, i, phi) + phase * 0.41), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(coulomb_tail_start(k, t, 1, i, i, phi) - phase * 0.53), 0.0, 1e-15);
}

// Successive j' of one (L1, L2) reuse the tail; a flag-1 entry (TC alone)
// is not enough for a flag-0 request.
TEST(CoulombTail, CacheReusesOnlyWhatWasFormed) {
  WorkArray work(1000);
  Job job(work);
  job.deck.J = 1;
  job.chan.ETA = {0, 0.6, 0.75};
  job.chan.AK = {0, 1.25, 1.0};
  job.chan.JLIM = 10;
  const int NJ4 = 10, NJC = 10;
  const DoubleView COUF = work.dbl(1, 12 * NJ4), CPH3 = work.dbl(12 * NJ4 + 1, NJC);
  for (int r = 1; r <= 12 * NJ4; ++r) COUF.set(r, 0.01 * r);
  for (int r = 1; r <= NJC; ++r) CPH3.set(r, 1.0 / r);
  CoulombTailConstants k;
  k.Q = 0.1;
  k.SQE = std::sqrt(0.6 * 0.75);
  CoulombTailCache cache;
  EXPECT_EQ(cached_coulomb_tail_integrals(cache, job, k, 2, 3, 1, COUF, NJ4, CPH3, NJC).R[1], 0.0);
  const double R1 = cached_coulomb_tail_integrals(cache, job, k, 2, 3, 0, COUF, NJ4, CPH3, NJC).R[1];
  EXPECT_NE(R1, 0.0);
  EXPECT_EQ(cached_coulomb_tail_integrals(cache, job, k, 2, 3, 1, COUF, NJ4, CPH3, NJC).R[1], R1);
  EXPECT_EQ(cache.flag, 0);
  EXPECT_EQ(cached_coulomb_tail_integrals(cache, job, k, 3, 2, 1, COUF, NJ4, CPH3, NJC).R[1], 0.0);

  // Neutral projectiles: nothing beyond the grid, and no division by eta = 0.
  job.chan.ETA = {0, 0.0, 0.0};
  k.SQE = 0.0;
  const CoulombTailIntegrals neutral = coulomb_tail_integrals(job, k, 2, 3, 0, COUF, NJ4, CPH3, NJC);
  EXPECT_EQ(neutral.R, (std::array<double, 5>{}));
  EXPECT_EQ(neutral.TC, 0.0);
}

}  // namespace
}  // namespace korv
