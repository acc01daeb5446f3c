// The partial waves of a channel with exchange kernels on several threads,
// in the process: the listing is that of one thread, and the job's workers
// end with the job (a job destroyed after such a channel returns at once).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace korv {
namespace {

std::string line(const char* fmt, double a = 0, double b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return std::string(buf) + "\n";
}

// Sections 1 to 4 of a folded p + 16O deck with exchange kernels, INM points
// over 15 fm and JMAX values of j + 1/2.
std::string deck(int INM, int JMAX) {
  std::string s = "    1\n" + line("%5.0f    6    3", INM) + line("%10.5f", 15.0 / INM) + "\n";
  for (int k = 0; k < 2; ++k)
    for (const char* o : {"    1    0    1    1\n", "    1    1    1    1\n", "    1    1   -1    1\n"})
      s += std::string(o) + "   0.55000   1.00000\n";
  s += "    2\n    2    2    1\n\n";
  const double strength[2][4] = {{-1418.0, 11466.0, 13967.0, 11345.0}, {950.0, -3556.0, -4594.0, -3000.0}};
  s += "      0.25\n    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  s += "       0.4\n    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  for (int m = 0; m < 2; ++m)
    for (int t = 0; t < 4; ++t)
      s += line("%5.0f%5.0f    1", t + 1, m + 1) + line("%20.10f%20.10f", strength[m][t], 0.0);
  s += "    3\n    7" + line("%5.0f   20    0    0", JMAX);
  s += "      20.0     140.0\n    0    0    0    0    2    3    2    1\nT\n";
  s += "    4\nTTT T\n      16.0   1.00728       8.0      30.0       0.0\n      1.25\n     TT\n    6\n\n";
  s += "       1.0       1.0       0.0\n";
  const char* amp[3] = {"-1.4142136", "-2.0000000", "-1.4142136"};
  for (int o = 1; o <= 6; ++o) s += line("%5.0f%5.0f", o, o) + std::string(amp[(o - 1) % 3]) + "   0.00000\n";
  s += "    0    0    0    0\n";
  return s;
}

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
    cards::deck().use_text(deck(60, 8));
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
