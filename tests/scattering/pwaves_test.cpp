// The partial waves of a channel with exchange kernels on several threads,
// in the process: the listing is that of one thread, and the job's workers
// end with the job (a job destroyed after such a channel returns at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "kernels/onde.hpp"
#include "run/chunks.hpp"
#include "tests/support/folded_p16o_deck.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace korv {
namespace {

// The listing of sections 1 to 4 (the elastic channel, its partial waves
// with their exchange kernels) on `threads` threads; the job is destroyed
// before the listing is returned.
std::string listing_of(int threads) {
  std::string sink;
  {
    WorkArray work(1000000);
    auto job = std::make_unique<Job>(work);
    job->threads = threads;
    job->reg.NDIM = work.single_words();
    for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
    cards::listing().capture(&sink);
    test::read_elastic_sections(*job, test::folded_p16o_deck(60, 8));
    cards::listing().capture(nullptr);
  }
  return sink;
}

TEST(PartialWaves, ThreadsOfTheJobGiveTheListingOfOneThreadAndEndWithIt) {
  const std::string one = listing_of(1);
  ASSERT_NE(one.find("EXCHANGE"), std::string::npos);
  for (const int threads : {2, 5}) EXPECT_EQ(listing_of(threads), one) << threads;
}

TEST(PartialWaves, ExchangeWaveSharedByThreadsIsTheWaveOfOneThread) {
  // One exchange wave solved again after the channel, its work (kernel
  // columns, rows of the system, of the elimination and of the residuals)
  // shared by 1, 3 or 6 threads of a hub, or computed over a kernel storage
  // full of NaN: the wave and its amplitude agree to the last bit with those
  // of one thread.
  const int INM = 100;
  WorkArray work(1000000);
  auto job = std::make_unique<Job>(work);
  job->reg.NDIM = work.single_words();
  for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
  std::string sink;
  cards::listing().capture(&sink);
  test::read_elastic_sections(*job, test::folded_p16o_deck(INM, 4));
  const Options opt = job->opt;
  const PotentialState pot = job->pot;
  const RealView POT = work.real(job->reg.IV + 8 * INM * job->deck.JMAX, 4 * INM);
  const RealView WAVE = work.real(job->reg.IV, 2 * INM);
  const DoubleView AMPL = work.dbl(job->reg.IDW, 2);
  const RealView XKER = work.real(job->reg.NHIGH, 8 * INM * INM);
  Matching match;
  match.MF1 = 1.0;
  match.MG2 = 1.0;
  const std::array<double, 6> TA = {0.0, 0.01, 0.01, 0.01, 0.01, 0.01};
  // The words of the wave and of its amplitude after ONDE for wave (F, index).
  auto solve = [&](int F, int index, ChunkHub* hub) {
    job->opt = opt;
    job->pot = pot;
    job->opt.LOX[6] = 0;
    job->chunks = hub;
    ONDE(*job, F, index, POT, match, WAVE, AMPL, TA, job->chan.AK[1], XKER);
    job->chunks = nullptr;
    // The exchange kernel was built and solved with.
    int kernel = 0;
    for (int i = 1; i <= INM * INM; ++i) kernel += XKER(i) != 0.0f;
    EXPECT_GT(kernel, INM * INM / 4);
    std::vector<std::uint32_t> words(WAVE.words(), WAVE.words() + 2 * INM);
    words.insert(words.end(), AMPL.words(), AMPL.words() + 4);
    return words;
  };
  for (const auto& [F, index] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) {
    const std::vector<std::uint32_t> one = solve(F, index, nullptr);
    // The kernel storage is not cleared for a wave: whatever it holds before
    // (here a NaN in every word), the wave is the same.
    std::fill_n(XKER.words(), XKER.size(), 0x7fc00000u);
    EXPECT_TRUE(solve(F, index, nullptr) == one) << F << " " << index << " after NaN in the kernel storage";
    for (const int helpers : {0, 2, 5}) {
      ChunkHub hub;
      ChunkHelpers threads(hub, helpers);
      EXPECT_TRUE(solve(F, index, &hub) == one) << F << " " << index << " " << helpers + 1 << " threads";
    }
  }
  cards::listing().capture(nullptr);
  EXPECT_EQ(sink.find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace korv
