// The column additions of the exchange kernel give the same bits whatever the
// width of the vector registers they run on: every element is the same
// sequence of single-precision operations, only more of them at a time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/lanes.hpp"
#include "kernels/nolo.hpp"
#include "run/workarray.hpp"

namespace korv {
namespace {

// A batch of two orders of random multipole kernels and terms on N points:
// factors with and without an imaginary part (the real factors take the
// shorter products), terms on all three layer pairs, kernels shared by
// several terms (updates of rank above one).
NoloBatch random_batch(int N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const std::size_t NS = static_cast<std::size_t>(N);
  auto values = [&](bool zero) {
    std::vector<float> v(NS);
    for (float& x : v) x = zero ? 0.0f : u(gen);
    return v;
  };
  NoloBatch batch;
  for (int order = 0; order < 2; ++order) {
    for (int g = 0; g < 3; ++g) batch.kernels.push_back({values(false), values(false), values(false)});
    for (int f = 0; f < 4; ++f) {
      batch.S.push_back({values(false), values(f % 2 == 0)});
      batch.B.push_back({values(false), values(f < 2)});
    }
    for (int t = 0; t < 9; ++t) {
      const int pair = t % 3 == 0 ? 1 : t % 3 == 1 ? 3 : 5;
      batch.terms.push_back({static_cast<std::size_t>(t % 3), static_cast<std::size_t>(t % 4),
                             static_cast<std::size_t>((t / 2) % 4), pair, {u(gen), t % 2 == 0 ? 0.0f : u(gen)}});
    }
    if (order == 0) batch.close_order();
  }
  return batch;
}

std::vector<std::uint32_t> layer_words(WorkArray& work, int words) {
  const std::uint32_t* w = work.real(1, words).words();
  return std::vector<std::uint32_t>(w, w + words);
}

TEST(NoloLanes, WidestRegistersAddTheSameBitsAsTheBaseline) {
  // Orders that are no multiple of 4 or 16 leave elements to the four-lane
  // and the scalar loops; a layer already holding values is added to.
  if (!lanes::wide_available()) GTEST_SKIP() << "no sixteen-lane registers: both paths are the baseline";
  for (const int N : {5, 37, 300}) {
    for (const bool stores : {false, true}) {
      const int words = 6 * N * N;
      std::array<std::vector<std::uint32_t>, 2> result;
      for (const bool baseline : {false, true}) {
        WorkArray work(words / 2 + 1);
        const RealView XKER = work.real(1, words);
        for (int i = 1; i <= words; ++i) XKER.set(i, 0.001f * static_cast<float>(i % 97) - 0.05f);
        NoloBatch batch = random_batch(N, 7u + static_cast<unsigned>(N));
        batch.flush(XKER, N, nullptr, stores, baseline);
        result[baseline ? 1 : 0] = layer_words(work, words);
      }
      EXPECT_EQ(result[0], result[1]) << "N = " << N << (stores ? ", stored" : ", added");
      // The layers did receive the sums (not both left as they were).
      std::size_t changed = 0;
      for (int i = 0; i < words; ++i) {
        float x;
        std::memcpy(&x, &result[0][static_cast<std::size_t>(i)], sizeof x);
        if (x != 0.001f * static_cast<float>((i + 1) % 97) - 0.05f) ++changed;
      }
      EXPECT_GT(changed, static_cast<std::size_t>(words / 2)) << "N = " << N;
    }
  }
}

}  // namespace
}  // namespace korv
