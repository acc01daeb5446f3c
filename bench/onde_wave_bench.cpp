// One partial wave of the folded p + 16O potential with its exchange kernel
// (the deck of bench/decks/p16o_folded.sh, 15 fm): ONDE builds the kernel of
// the wave l = 0 and solves its non-local system, at INM = 150, 300 and 600.
// The second argument is the number of threads sharing the work of the wave
// (the calling one and idle helpers). The counter "GFLOPs" is the rate in units of 8/3 INM^3 real multiply-adds
// (one complex factorisation of order INM) per wave.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "tests/support/folded_p16o_deck.hpp"
#include "kernels/onde.hpp"
#include "run/chunks.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace {

void BM_ExchangeWave(benchmark::State& state) {
  const int INM = static_cast<int>(state.range(0));
  // range(1) threads in all: this one and range(1) - 1 helpers.
  korv::ChunkHub hub;
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : 1;
  korv::ChunkHelpers helpers(hub, threads - 1);
  korv::WorkArray work(2000000);
  auto job = std::make_unique<korv::Job>(work);
  job->reg.NDIM = work.single_words();
  for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
  std::string sink;
  korv::cards::listing().capture(&sink);
  korv::test::read_elastic_sections(*job, korv::test::folded_p16o_deck(INM, 15));
  // The channel is done; its s wave is solved again with the exchange on.
  const korv::Options opt = job->opt;
  const korv::PotentialState pot = job->pot;
  const korv::RealView POT = work.real(job->reg.IV + 8 * INM * job->deck.JMAX, 4 * INM);
  const korv::RealView WAVE = work.real(job->reg.IV, 2 * INM);
  const korv::DoubleView AMPL = work.dbl(job->reg.IDW, 2);
  const korv::RealView XKER = work.real(job->reg.NHIGH, 8 * INM * INM);
  if (threads > 1) job->chunks = &hub;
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

BENCHMARK(BM_ExchangeWave)
    ->Args({150, 1})
    ->Args({300, 1})
    ->Args({600, 1})
    ->Args({300, 2})
    ->Args({300, 4})
    ->Args({300, 8})
    ->Args({600, 2})
    ->Args({600, 4})
    ->Args({600, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
