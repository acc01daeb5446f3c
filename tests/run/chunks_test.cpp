// Work of one computation shared in fixed chunks by the threads of a hub:
// every chunk is computed exactly once whoever computes it, calls opened at
// once by several threads all complete, with or without helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "run/chunks.hpp"

namespace korv {
namespace {

TEST(ChunkHub, EveryChunkOnceWithAnyNumberOfHelpers) {
  for (const int helpers : {0, 1, 3, 7}) {
    ChunkHub hub;
    ChunkHelpers threads(hub, helpers);
    for (const int chunks : {1, 2, 5, 64, 1000}) {
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(chunks));
      for (auto& s : seen) s = 0;
      hub.run(chunks, [&](int c) { seen[static_cast<std::size_t>(c)].fetch_add(1); });
      int wrong = 0;
      for (auto& s : seen) wrong += s.load() != 1;
      EXPECT_EQ(wrong, 0) << helpers << " helpers, " << chunks << " chunks";
    }
  }
}

TEST(ChunkHub, CallsOfSeveralThreadsAtOnceAllComplete) {
  // As the waves of a round do: each of four threads opens its own calls,
  // one after the other, while three helpers take chunks of any of them.
  ChunkHub hub;
  ChunkHelpers threads(hub, 3);
  std::vector<std::vector<int>> sums(4, std::vector<int>(200, 0));
  std::vector<std::thread> owners;
  for (int t = 0; t < 4; ++t)
    owners.emplace_back([&, t] {
      for (int call = 0; call < 200; ++call) {
        std::vector<int> part(16, 0);
        hub.run(16, [&](int c) { part[static_cast<std::size_t>(c)] = c + call; });
        int s = 0;
        for (const int v : part) s += v;
        sums[static_cast<std::size_t>(t)][static_cast<std::size_t>(call)] = s;
      }
    });
  for (std::thread& o : owners) o.join();
  for (int t = 0; t < 4; ++t)
    for (int call = 0; call < 200; ++call)
      ASSERT_EQ(sums[static_cast<std::size_t>(t)][static_cast<std::size_t>(call)], 120 + 16 * call) << t << " " << call;
}

TEST(ChunkHub, BlocksCoverTheItemsOnceWithOrWithoutAHub) {
  ChunkHub hub;
  ChunkHelpers threads(hub, 2);
  for (ChunkHub* h : {static_cast<ChunkHub*>(nullptr), &hub})
    for (const int n : {0, 1, 7, 8, 9, 300}) {
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(n));
      for (auto& s : seen) s = 0;
      std::atomic<int> calls{0};
      for_blocks(h, n, 8, [&](int lo, int hi) {
        ++calls;
        // A fixed split: blocks start at multiples of 8 (one block for all
        // the items without a hub).
        EXPECT_EQ(lo % 8, 0);
        EXPECT_TRUE(h == nullptr || hi - lo <= 8);
        for (int i = lo; i < hi; ++i) seen[static_cast<std::size_t>(i)].fetch_add(1);
      });
      int wrong = 0;
      for (auto& s : seen) wrong += s.load() != 1;
      EXPECT_EQ(wrong, 0) << n;
      EXPECT_EQ(calls.load(), h == nullptr ? (n > 0 ? 1 : 0) : chunk_count(n, 8)) << n;
    }
}

}  // namespace
}  // namespace korv
