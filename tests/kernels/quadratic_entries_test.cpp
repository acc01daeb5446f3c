// The closed-form entries of the quadratic-term tables WNAT (natural parity)
// and WUNN (unnatural parity) that fix their normalisation and phase: each is
// checked, as a function of J, A and D, against the rational expression
// evaluated in double precision, over pair factors that are not those of any
// real pair (so that the whole polynomial in A and D is tested, not a few of
// its values).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/knat.hpp"
#include "kernels/kunn.hpp"
#include "tests/kernels/kernel_support.hpp"

namespace korv {
namespace {

using test::KernelSetup;

struct Factors {
  double A, D;
};
const std::vector<Factors> kFactors = {{1.0, 1.0}, {-3.0, 2.0}, {2.5, -1.5}, {0.7, 4.2}, {-5.0, -3.0}};

void expect_entry(float value, double expected, const char* name, int J, const Factors& f) {
  EXPECT_NEAR(value, expected, 2e-6 * std::max(1.0, std::abs(expected)))
      << name << " J=" << J << " A=" << f.A << " D=" << f.D;
}

TEST(QuadraticEntries, NaturalParityClosedFormEntries) {
  const float H = 0.1f;
  for (int J : {0, 2, 3, 4, 7})
    for (const Factors& f : kFactors) {
      KernelSetup k(40, H);
      k.range(1, 1.0f);
      k.component(10, 1, 1.0f);
      k.order(J, static_cast<float>(f.A), static_cast<float>(f.D));
      WnatTable W{};
      QNAT(k.job, k.IT, 1, H, W);
      const double j = J, L2 = j * (j + 1), X = 2 * j + 1, A = f.A, D = f.D;
      const double w113 = X / 16 *
                          (A * A + A - A * D - 2 * D + D * D - 3 * L2 +
                           (A * D + 32 - 43 * L2 - A) / ((2 * j - 1) * (2 * j + 3)));
      const double w213 = -X *
                          (4 * L2 * L2 - 36 * L2 + 24 + (7 * L2 - 6) * A - (4 * L2 - 3) * A * A +
                           (18 * L2 - 15) * D - 3 * D * (A * A - 1)) /
                          ((2 * j + 3) * (32 * j - 16));
      const double w313 = X / 8 * (L2 + 2 - A * A - D);
      expect_entry(W[1][13], w113, "WNAT(1,13)", J, f);
      expect_entry(W[2][13], w213, "WNAT(2,13)", J, f);
      expect_entry(W[3][13], w313, "WNAT(3,13)", J, f);
      if (J == 0) {
        expect_entry(W[2][17], -w213 / 2, "WNAT(2,17)", J, f);
        expect_entry(W[3][17], -w313 / 2, "WNAT(3,17)", J, f);
      } else {
        expect_entry(W[1][17], -X / 8, "WNAT(1,17)", J, f);
        expect_entry(W[1][241], (j - 1) * j / ((8 * j - 4) * H * H), "WNAT(1,241)", J, f);
      }
    }
}

TEST(QuadraticEntries, UnnaturalParityClosedFormEntries) {
  const float H = 0.1f;
  for (int J : {0, 1, 2, 3, 4, 6})
    for (const Factors& f : kFactors) {
      KernelSetup k(40, H);
      k.job.opt.set_lo(31, false);
      k.range(1, 1.0f);
      k.component(13, 1, 1.0f);
      k.order(J, static_cast<float>(f.A), static_cast<float>(f.D));
      WunnTable W{};
      QUNN(k.job, k.IT, 1, H, W);
      const double j = J, A = f.A;
      // The same for every J.
      expect_entry(W[1][23], -((4 * j + 4 - (j + 2) * A) * (j + 1) - 3 * A * A + A * A * A) / 16, "WUNN(1,23)",
                   J, f);
      if (J < 3) continue;
      expect_entry(W[1][12], (j * (4 * j - (j - 1) * A) - 3 * A * A + A * A * A) / 16, "WUNN(1,12)", J, f);
      expect_entry(W[1][14], -3 * (j + A) / (16 * j), "WUNN(1,14)", J, f);
      expect_entry(W[2][14], (j - 2) * (j + A) / (16 * j), "WUNN(2,14)", J, f);
      expect_entry(W[2][18], (j + A) / 16, "WUNN(2,18)", J, f);
      const double w313 = (j - 1) * (j - 2) * (j + A) / ((8 * j - 4) * (2 * j - 3) * H * H);
      expect_entry(W[2][313], w313, "WUNN(2,313)", J, f);
      expect_entry(W[2][314], w313 / j, "WUNN(2,314)", J, f);
    }
}

// Without a quadratic component on any finite range the tables are not
// touched (the kernels then never read them).
TEST(QuadraticEntries, TablesUntouchedWithoutQuadraticComponents) {
  KernelSetup k(40, 0.1f);
  k.range(1, 1.0f);
  k.component(4, 1, 1.0f);
  k.order(2, 1.0f, 1.0f);
  WnatTable W{};
  W[1][13] = 7.0f;
  QNAT(k.job, k.IT, 1, 0.1f, W);
  EXPECT_EQ(W[1][13], 7.0f);
  WunnTable U{};
  U[1][23] = 7.0f;
  EXPECT_TRUE(QUNN(k.job, k.IT, 1, 0.1f, U));
  EXPECT_EQ(U[1][23], 7.0f);
}

}  // namespace
}  // namespace korv
