// Coulomb functions for one channel at the matching radius, as the
// distorted-wave routine asks for them (LMAX = JMAX + 3), and the other regimes
// FCOU switches between.
#include <benchmark/benchmark.h>

#include <vector>

#include "scattering/fcou.hpp"

namespace {

void run(benchmark::State& state, int lmax, double eta, double rho) {
  const auto n = static_cast<std::size_t>(lmax + 1);
  std::vector<double> F(n), FP(n), G(n), GP(n);
  std::vector<int> IEXP(n);
  double sig0 = 0.0;
  for (auto _ : state) {
    korv::FCOU(lmax, eta, rho, F, FP, G, GP, IEXP, sig0);
    benchmark::DoNotOptimize(F.data());
    benchmark::DoNotOptimize(G.data());
    benchmark::ClobberMemory();
  }
}

// A proton at the matching radius of a medium nucleus: eta ~ 0.5-1, rho ~ 15.
void BM_FcouProtonMatching(benchmark::State& state) {
  run(state, 63, static_cast<double>(state.range(0)) / 100.0, 15.0);
}
BENCHMARK(BM_FcouProtonMatching)->Arg(50)->Arg(100);

// Neutron (eta = 0) with the same LMAX.
void BM_FcouNeutron(benchmark::State& state) { run(state, 63, 0.0, 15.0); }
BENCHMARK(BM_FcouNeutron);

// Large eta under the barrier (WKB) and just outside the turning point
// (Chebyshev amplitude), and small rho with exponents at large L.
void BM_FcouLargeEtaInside(benchmark::State& state) { run(state, 63, 100.0, 150.0); }
BENCHMARK(BM_FcouLargeEtaInside);
void BM_FcouLargeEtaOutside(benchmark::State& state) { run(state, 63, 100.0, 220.0); }
BENCHMARK(BM_FcouLargeEtaOutside);
void BM_FcouSmallRhoLargeL(benchmark::State& state) { run(state, 200, 0.5, 0.01); }
BENCHMARK(BM_FcouSmallRhoLargeL);

}  // namespace
