// The partial waves of a channel with exchange kernels on several threads,
// in the process: the listing is that of one thread, and the job's workers
// end with the job (a job destroyed after such a channel returns at once).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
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
    cards::deck().use_text(test::folded_p16o_deck(60, 8));
    static const cards::Format f("(14I5)");
    for (int section = 1; section <= 4; ++section) {
      std::int32_t ilect = 0;
      cards::deck().read(f, ilect);
      job->opt.set_lo(ilect, false);
      switch (ilect) {
        case 1: read_section1(*job); break;
        case 2: read_section2(*job); break;
        case 3: read_section3(*job); break;
        default: read_section45(*job, 1); break;
      }
    }
    cards::listing().capture(nullptr);
  }
  return sink;
}

TEST(PartialWaves, ThreadsOfTheJobGiveTheListingOfOneThreadAndEndWithIt) {
  const std::string one = listing_of(1);
  ASSERT_NE(one.find("EXCHANGE"), std::string::npos);
  for (const int threads : {2, 5}) EXPECT_EQ(listing_of(threads), one) << threads;
}

}  // namespace
}  // namespace korv
