// The work array as a deck sees it: every word reads zero through each view
// until it is written, and a value written through one view reads back
// through the others from the same words.
#include <gtest/gtest.h>

#include <cstdint>

#include "run/workarray.hpp"

namespace korv {
namespace {

TEST(WorkArray, EveryWordReadsZeroBeforeItIsWritten) {
  // The size of the program's own array, and a small one.
  for (const int doubles : {2000000, 3}) {
    WorkArray work(doubles);
    ASSERT_EQ(work.single_words(), 2 * doubles);
    const RealView r = work.real();
    const IntView n = work.ints();
    const DoubleView d = work.dbl();
    int nonzero = 0;
    for (int s = 1; s <= work.single_words(); ++s) nonzero += (r(s) != 0.0f) + (n(s) != 0);
    for (int k = 1; k <= doubles; ++k) nonzero += d(k) != 0.0;
    EXPECT_EQ(nonzero, 0) << doubles;
  }
}

TEST(WorkArray, RegionsFarApartAreIndependentAndShareWordsAcrossViews) {
  WorkArray work(2000000);
  const int last = work.single_words();
  work.real(last - 1, 2).set(2, -3.5f);
  work.ints(1, 1).set(1, 7);
  work.dbl(500000, 1).set(1, 0.125);
  EXPECT_EQ(work.real()(last), -3.5f);
  EXPECT_EQ(work.real()(last - 1), 0.0f);
  EXPECT_EQ(work.ints()(1), 7);
  EXPECT_EQ(work.ints()(2), 0);
  EXPECT_EQ(work.dbl()(500000), 0.125);
  // The double at index 500000 occupies single words 999999 and 1000000.
  EXPECT_EQ(work.real()(999998), 0.0f);
  EXPECT_NE(work.ints()(1000000) | work.ints()(999999), 0);
  EXPECT_EQ(work.real()(1000001), 0.0f);
  // A second array starts cleared whatever the first one held.
  WorkArray other(2000000);
  EXPECT_EQ(other.real()(last), 0.0f);
  EXPECT_EQ(other.dbl()(500000), 0.0);
}

}  // namespace
}  // namespace korv
