// The factored non-local solver against the Gauss-Jordan inversion it
// replaces, and against the residual of the system itself in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <vector>

#include "kernels/nlsolve.hpp"
#include "run/chunks.hpp"
#include "support/gauss_jordan.hpp"

namespace korv {
namespace {

using cd = std::complex<double>;

void load(ComplexLU& lu, int N, const std::vector<float>& re, const std::vector<float>& im) {
  lu.resize(N);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      lu.re(r, c) = re[static_cast<std::size_t>(r * N + c)];
      lu.im(r, c) = im[static_cast<std::size_t>(r * N + c)];
    }
}

// The entries of the first N rows and columns in which two factorisations
// differ in any bit of the value.
int differing_entries(const ComplexLU& a, const ComplexLU& b, int N) {
  int differ = 0;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) differ += a.re(r, c) != b.re(r, c) || a.im(r, c) != b.im(r, c);
  return differ;
}

// Backward error of x in double: max_r |M x - b|_r / (|M| |x| + |b|), with
// the row-sum norm of the single-precision matrix as given. A stable
// single-precision elimination leaves a few units of 6e-8 times a modest
// factor, whatever the condition of the system.
double backward_error(int N, const std::vector<float>& re, const std::vector<float>& im, const std::vector<cd>& x,
                      const std::vector<cd>& b) {
  double worst = 0.0, bmax = 0.0, xmax = 0.0, mnorm = 0.0;
  for (const cd& v : b) bmax = std::max(bmax, std::abs(v));
  for (const cd& v : x) xmax = std::max(xmax, std::abs(v));
  for (int r = 0; r < N; ++r) {
    cd s = -b[static_cast<std::size_t>(r)];
    double row = 0.0;
    for (int c = 0; c < N; ++c) {
      const cd m(re[static_cast<std::size_t>(r * N + c)], im[static_cast<std::size_t>(r * N + c)]);
      s += m * x[static_cast<std::size_t>(c)];
      row += std::abs(m);
    }
    worst = std::max(worst, std::abs(s));
    mnorm = std::max(mnorm, row);
  }
  return worst / (mnorm * xmax + bmax);
}

TEST(ComplexLU, LastUnitVectorGivesTheLastColumnOfTheGaussJordanInverse) {
  // Orders around the padding of the rows and the block size, and the grid
  // sizes of the folded decks.
  for (const int N : {1, 2, 7, 8, 9, 33, 120, 300}) {
    for (const float strength : {0.0f, 0.3f, 2.0f}) {
      std::vector<float> re, im;
      testing::numerov_like_system(N, strength, 17u + static_cast<unsigned>(N), re, im);
      ComplexLU lu;
      load(lu, N, re, im);
      ASSERT_TRUE(lu.factor()) << N;
      std::vector<double> xr(static_cast<std::size_t>(N), 0.0), xi(xr.size(), 0.0);
      xr.back() = 1.0;
      lu.solve(xr.data(), xi.data());

      std::vector<float> gr = re, gi = im;
      testing::gauss_jordan_invert(N, gr, gi);
      double xmax = 0.0, diff = 0.0;
      std::vector<cd> x(static_cast<std::size_t>(N)), g(x.size()), b(x.size(), cd(0.0, 0.0));
      b.back() = 1.0;
      for (int r = 0; r < N; ++r) {
        x[static_cast<std::size_t>(r)] = cd(xr[static_cast<std::size_t>(r)], xi[static_cast<std::size_t>(r)]);
        g[static_cast<std::size_t>(r)] =
            cd(gr[static_cast<std::size_t>(r * N + N - 1)], gi[static_cast<std::size_t>(r * N + N - 1)]);
        xmax = std::max(xmax, std::abs(g[static_cast<std::size_t>(r)]));
        diff = std::max(diff, std::abs(x[static_cast<std::size_t>(r)] - g[static_cast<std::size_t>(r)]));
      }
      // Two single-precision eliminations of the same system: they agree to
      // its condition times the rounding, and both are backward stable.
      EXPECT_LT(diff / xmax, 2e-5) << N << " " << strength;
      EXPECT_LT(backward_error(N, re, im, x, b), 1e-6) << N << " " << strength;
      EXPECT_LT(backward_error(N, re, im, g, b), 1e-6) << N << " " << strength;
    }
  }
}

TEST(ComplexLU, ResidualsOfGeneralRightHandSidesAreSolvedAsByTheInverse) {
  const int N = 150;
  std::vector<float> re, im;
  testing::numerov_like_system(N, 1.0f, 5u, re, im);
  ComplexLU lu;
  load(lu, N, re, im);
  ASSERT_TRUE(lu.factor());
  std::vector<float> gr = re, gi = im;
  testing::gauss_jordan_invert(N, gr, gi);
  std::vector<double> br(static_cast<std::size_t>(N)), bi(br.size());
  std::vector<cd> b(br.size());
  for (int r = 0; r < N; ++r) {
    b[static_cast<std::size_t>(r)] = cd(std::sin(0.1 * r), std::cos(0.37 * r) * 1e-3);
    br[static_cast<std::size_t>(r)] = b[static_cast<std::size_t>(r)].real();
    bi[static_cast<std::size_t>(r)] = b[static_cast<std::size_t>(r)].imag();
  }
  lu.solve(br.data(), bi.data());
  double diff = 0.0, xmax = 0.0;
  std::vector<cd> x(b.size());
  for (int r = 0; r < N; ++r) {
    cd g(0.0, 0.0);
    for (int c = 0; c < N; ++c)
      g += cd(gr[static_cast<std::size_t>(r * N + c)], gi[static_cast<std::size_t>(r * N + c)]) *
           b[static_cast<std::size_t>(c)];
    x[static_cast<std::size_t>(r)] = cd(br[static_cast<std::size_t>(r)], bi[static_cast<std::size_t>(r)]);
    diff = std::max(diff, std::abs(x[static_cast<std::size_t>(r)] - g));
    xmax = std::max(xmax, std::abs(g));
  }
  EXPECT_LT(diff / xmax, 5e-5);
  EXPECT_LT(backward_error(N, re, im, x, b), 1e-6);
}

TEST(ComplexLU, ValuesFarBelowSinglePrecisionAreZeroInTheFactors) {
  // A kernel whose entries fall off like the product of two bound-orbit
  // tails, down into the subnormal floats: no factor is subnormal, and the
  // solution is that of the Gauss-Jordan inverse of the unaltered system.
  const int N = 120;
  std::vector<float> re, im;
  testing::numerov_like_system(N, 0.3f, 5u, re, im);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      if (r == c || r == c + 1 || c == r + 1) continue;
      const float tail = std::exp(-0.9f * static_cast<float>(r + c));
      re[static_cast<std::size_t>(r * N + c)] *= tail;
      im[static_cast<std::size_t>(r * N + c)] *= tail;
    }
  int subnormal = 0;
  for (const float v : re) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
  ASSERT_GT(subnormal, 0);
  ComplexLU lu;
  load(lu, N, re, im);
  ASSERT_TRUE(lu.factor());
  subnormal = 0;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c)
      subnormal += std::fpclassify(lu.re(r, c)) == FP_SUBNORMAL || std::fpclassify(lu.im(r, c)) == FP_SUBNORMAL;
  EXPECT_EQ(subnormal, 0);
  std::vector<float> gr = re, gi = im;
  testing::gauss_jordan_invert(N, gr, gi);
  std::vector<double> xr(static_cast<std::size_t>(N), 0.0), xi(xr.size(), 0.0);
  xr[static_cast<std::size_t>(N - 1)] = 1.0;
  lu.solve(xr.data(), xi.data());
  double diff = 0.0, xmax = 0.0;
  for (int r = 0; r < N; ++r) {
    const cd g(gr[static_cast<std::size_t>(r * N + N - 1)], gi[static_cast<std::size_t>(r * N + N - 1)]);
    diff = std::max(diff, std::abs(cd(xr[static_cast<std::size_t>(r)], xi[static_cast<std::size_t>(r)]) - g));
    xmax = std::max(xmax, std::abs(g));
  }
  EXPECT_LT(diff / xmax, 1e-5);
}

TEST(ComplexLU, FactorsDoNotDependOnTheBlockSize) {
  // Element by element the blocked elimination is the right-looking one in
  // the same order: the factors agree to the last bit.
  for (const int N : {13, 64, 101}) {
    std::vector<float> re, im;
    testing::numerov_like_system(N, 1.5f, 3u, re, im);
    ComplexLU ref;
    load(ref, N, re, im);
    ASSERT_TRUE(ref.factor(1));
    for (const int nb : {2, 8, 32, 1000}) {
      ComplexLU lu;
      load(lu, N, re, im);
      ASSERT_TRUE(lu.factor(nb));
      EXPECT_EQ(differing_entries(lu, ref, N), 0) << N << " " << nb;
    }
  }
}

TEST(ComplexLU, FactorsDoNotDependOnTheThreadsSharingTheRows) {
  // The rows below each block of pivots, shared in fixed blocks of rows by
  // 1, 2 or 6 threads: the factors agree to the last bit with those of one
  // thread.
  for (const int N : {13, 101, 200}) {
    std::vector<float> re, im;
    testing::numerov_like_system(N, 1.5f, 7u, re, im);
    ComplexLU ref;
    load(ref, N, re, im);
    ASSERT_TRUE(ref.factor());
    for (const int helpers : {0, 1, 5}) {
      ChunkHub hub;
      ChunkHelpers threads(hub, helpers);
      ComplexLU lu;
      load(lu, N, re, im);
      ASSERT_TRUE(lu.factor(16, &hub));
      EXPECT_EQ(differing_entries(lu, ref, N), 0) << N << " " << helpers;
    }
  }
}

TEST(ComplexLU, AbandonedEliminationStopsAtABlockOfPivots) {
  // The same system factored without a flag, with one that stays clear (the
  // same bits) and with one that is set: that elimination stops before its
  // first block, reports failure and leaves the rows below the first pivot
  // as they were.
  const int N = 64;
  std::vector<float> re, im;
  testing::numerov_like_system(N, 1.5f, 5u, re, im);
  std::array<ComplexLU, 3> lu;
  for (ComplexLU& f : lu) load(f, N, re, im);
  const std::atomic<bool> clear{false}, set{true};
  EXPECT_TRUE(lu[0].factor());
  EXPECT_TRUE(lu[1].factor(16, nullptr, &clear));
  EXPECT_FALSE(lu[2].factor(16, nullptr, &set));
  EXPECT_EQ(differing_entries(lu[1], lu[0], N), 0);
  EXPECT_EQ(lu[2].re(1, 0), re[static_cast<std::size_t>(N)]);
  EXPECT_EQ(lu[2].im(1, 0), im[static_cast<std::size_t>(N)]);
}

TEST(ComplexLU, KernelConfinedToTheInnerPointsAsADenseSystem) {
  // Beyond the range of the bound orbits only the Numerov band is left:
  // the rows and the groups of columns that hold zeros are skipped, and the
  // solution is that of the inversion of the whole system.
  for (const int N : {40, 150, 301}) {
    std::vector<float> re, im;
    testing::numerov_like_system(N, 1.0f, 11u, re, im);
    const int range = N / 3;
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < N; ++c)
        if ((r >= range || c >= range) && std::abs(r - c) > 1) {
          re[static_cast<std::size_t>(r * N + c)] = 0.0f;
          im[static_cast<std::size_t>(r * N + c)] = 0.0f;
        }
    ComplexLU lu;
    load(lu, N, re, im);
    ASSERT_TRUE(lu.factor());
    std::vector<double> xr(static_cast<std::size_t>(N), 0.0), xi(xr.size(), 0.0);
    xr.back() = 1.0;
    lu.solve(xr.data(), xi.data());
    std::vector<float> gr = re, gi = im;
    testing::gauss_jordan_invert(N, gr, gi);
    std::vector<cd> x(static_cast<std::size_t>(N)), b(x.size(), cd(0.0, 0.0));
    b.back() = 1.0;
    double diff = 0.0, xmax = 0.0;
    for (int r = 0; r < N; ++r) {
      x[static_cast<std::size_t>(r)] = cd(xr[static_cast<std::size_t>(r)], xi[static_cast<std::size_t>(r)]);
      const cd g(gr[static_cast<std::size_t>(r * N + N - 1)], gi[static_cast<std::size_t>(r * N + N - 1)]);
      diff = std::max(diff, std::abs(x[static_cast<std::size_t>(r)] - g));
      xmax = std::max(xmax, std::abs(g));
    }
    EXPECT_LT(diff / xmax, 2e-5) << N;
    EXPECT_LT(backward_error(N, re, im, x, b), 1e-6) << N;
    // The factors of the band rows keep the band.
    EXPECT_EQ(lu.re(N - 1, range / 2), 0.0f);
    EXPECT_EQ(lu.re(range / 2, N - 1), 0.0f);
  }
}

TEST(ComplexLU, SmallerSystemAfterALargerOneAndZeroPivot) {
  ComplexLU lu;
  std::vector<float> re, im;
  testing::numerov_like_system(40, 1.0f, 9u, re, im);
  load(lu, 40, re, im);
  ASSERT_TRUE(lu.factor());
  // 2 x 2 system [[1, 2], [3, 4i]]: x = M^-1 (1, 0).
  lu.resize(2);
  lu.re(0, 0) = 1.0f;
  lu.re(0, 1) = 2.0f;
  lu.re(1, 0) = 3.0f;
  lu.im(1, 1) = 4.0f;
  ASSERT_TRUE(lu.factor());
  double br[2] = {1.0, 0.0}, bi[2] = {0.0, 0.0};
  lu.solve(br, bi);
  const cd det = cd(0.0, 4.0) - 6.0;
  EXPECT_NEAR(br[0], (cd(0.0, 4.0) / det).real(), 1e-7);
  EXPECT_NEAR(bi[0], (cd(0.0, 4.0) / det).imag(), 1e-7);
  EXPECT_NEAR(br[1], (-3.0 / det).real(), 1e-7);
  EXPECT_NEAR(bi[1], (-3.0 / det).imag(), 1e-7);
  // A vanishing pivot is reported.
  lu.resize(2);
  lu.re(0, 1) = 1.0f;
  lu.re(1, 0) = 1.0f;
  EXPECT_FALSE(lu.factor());
}

}  // namespace
}  // namespace korv
