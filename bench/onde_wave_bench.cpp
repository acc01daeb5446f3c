// One partial wave of the folded p + 16O potential with its exchange kernel
// (the deck of bench/decks/p16o_folded.sh, 15 fm): ONDE builds the kernel of
// the wave l = 0 and solves its non-local system, at INM = 150, 300 and 600.
// The counter "GFLOPs" is the rate in units of 8/3 INM^3 real multiply-adds
// (one complex factorisation of order INM) per wave.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "kernels/onde.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace {

std::string line(const char* fmt, double a = 0, double b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return std::string(buf) + "\n";
}

// Sections 1 to 4 of the deck (no title or option card).
std::string deck(int INM) {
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
  s += "    3\n    7   15   20    0    0\n      20.0     140.0\n    0    0    0    0    2    3    2    1\nT\n";
  s += "    4\nTTT T\n      16.0   1.00728       8.0      30.0       0.0\n      1.25\n     TT\n    6\n\n";
  s += "       1.0       1.0       0.0\n";
  const char* amp[3] = {"-1.4142136", "-2.0000000", "-1.4142136"};
  for (int o = 1; o <= 6; ++o) s += line("%5.0f%5.0f", o, o) + std::string(amp[(o - 1) % 3]) + "   0.00000\n";
  s += "    0    0    0    0\n";
  return s;
}

void BM_ExchangeWave(benchmark::State& state) {
  const int INM = static_cast<int>(state.range(0));
  korv::WorkArray work(2000000);
  auto job = std::make_unique<korv::Job>(work);
  job->reg.NDIM = work.single_words();
  for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
  std::string sink;
  korv::cards::listing().capture(&sink);
  korv::cards::deck().use_text(deck(INM));
  static const korv::cards::Format f("(14I5)");
  for (int section = 1; section <= 4; ++section) {
    std::int32_t ilect = 0;
    korv::cards::deck().read(f, ilect);
    job->opt.set_lo(ilect, false);
    switch (ilect) {
      case 1: korv::read_section1(*job); break;
      case 2: korv::read_section2(*job); break;
      case 3: korv::read_section3(*job); break;
      default: korv::read_section45(*job, 1); break;
    }
  }
  // The channel is done; its s wave is solved again with the exchange on.
  const korv::Options opt = job->opt;
  const korv::PotentialState pot = job->pot;
  const korv::RealView POT = work.real(job->reg.IV + 8 * INM * job->deck.JMAX, 4 * INM);
  const korv::RealView WAVE = work.real(job->reg.IV, 2 * INM);
  const korv::DoubleView AMPL = work.dbl(job->reg.IDW, 2);
  const korv::RealView XKER = work.real(job->reg.NHIGH, 8 * INM * INM);
  korv::Matching match;
  match.MF1 = 1.0;
  match.MG2 = 1.0;
  const std::array<double, 6> TA = {0.0, 0.01, 0.01, 0.01, 0.01, 0.01};
  for (auto _ : state) {
    job->opt = opt;
    job->pot = pot;
    job->opt.LOX[6] = 0;
    korv::ONDE(*job, 1, 1, POT, match, WAVE, AMPL, TA, job->chan.AK[1], XKER);
    benchmark::DoNotOptimize(AMPL(1));
  }
  korv::cards::listing().capture(nullptr);
  const double work8 = 8.0 / 3.0 * INM * static_cast<double>(INM) * INM;
  state.counters["GFLOPs"] = benchmark::Counter(work8 * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ExchangeWave)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
