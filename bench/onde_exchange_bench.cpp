// Time of the initial channel with the optical potential folded from a
// two-range central force of M3Y type, exchange kernels included: p + 40Ca at
// 30 MeV, twelve oscillator orbits, JMAX = 14 (18 exchange multipoles: the
// set is complete up to l = 14), on grids of 12 fm with
// INM = 80, 120 and 200 points. The O(INM^3) solution of each exchange wave
// dominates; the fold and the kernel construction are O(INM^2) per term.
// A second benchmark times the channel without exchange for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "tests/support/folded_p16o_deck.hpp"
#include "run/state.hpp"

namespace {

std::string line(const char* fmt, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e);
  return std::string(buf) + "\n";
}

std::string deck(int INM, bool exchange) {
  const int orbits[6][3] = {{1, 0, 1}, {1, 1, 1}, {1, 1, -1}, {1, 2, 1}, {2, 0, 1}, {1, 2, -1}};
  std::string s = "    1\n" + line("%5.0f%5.0f%5.0f", INM, 12, 6) + line("%10.5f", 12.0 / INM) + "\n";
  for (int k = 0; k < 2; ++k)
    for (const auto& o : orbits) s += line("%5.0f%5.0f%5.0f%5.0f", o[0], o[1], o[2], 1) + line("%10.5f%10.5f", 0.5, 1.0);
  s += "    2\n    2    2    1\n\n";
  const double strength[2][4] = {{-1418.0, 11466.0, 13967.0, 11345.0}, {950.0, -3556.0, -4594.0, -3000.0}};
  s += line("%10.5f", 0.25) + "    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  s += line("%10.5f", 0.4) + "    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  for (int m = 0; m < 2; ++m)
    for (int t = 0; t < 4; ++t) s += line("%5.0f%5.0f%5.0f", t + 1, m + 1, 1) + line("%20.10f%20.10f", strength[m][t], 0.0);
  s += "    3\n    7   14   18    0    0\n      20.0     140.0\n    0    0    0    0    0    0    0    0\nT\n";
  s += "    4\n    T\n      40.0   1.00728      20.0      30.0       0.0\n      1.25\n";
  s += exchange ? "\n" : "T\n";
  s += "   12\n\n       1.0       1.0       0.0\n";
  for (int o = 1; o <= 12; ++o) {
    const auto& q = orbits[(o - 1) % 6];
    // A full orbit: occupation 1 times -sqrt(2j+1).
    s += line("%5.0f%5.0f", o, o) + line("%10.7f%10.5f", -std::sqrt(2.0 * q[1] + q[2] + 1.0), 0.0);
  }
  return s;
}

void run_channel(benchmark::State& state, bool exchange) {
  const int INM = static_cast<int>(state.range(0));
  const std::string text = deck(INM, exchange);
  std::string sink;
  for (auto _ : state) {
    korv::WorkArray work(2000000);
    auto job = std::make_unique<korv::Job>(work);
    job->reg.NDIM = work.single_words();
    for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
    sink.clear();
    korv::cards::listing().capture(&sink);
    korv::test::read_elastic_sections(*job, text);
    korv::cards::listing().capture(nullptr);
    benchmark::DoNotOptimize(work.real()(job->reg.IV));
  }
}

void BM_ChannelWithExchange(benchmark::State& state) { run_channel(state, true); }
void BM_ChannelDirectOnly(benchmark::State& state) { run_channel(state, false); }

BENCHMARK(BM_ChannelWithExchange)->Arg(80)->Arg(120)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelDirectOnly)->Arg(80)->Arg(120)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
