// The dense complex solve of one exchange partial wave: factorisation of the
// Numerov system against the Gauss-Jordan inversion it replaced, at the grid
// sizes INM = 150, 300, 600. The counter "GFLOPs" is the rate in units of
// 8/3 N^3 real multiply-adds per solve (the work of one complex
// factorisation), the same yardstick for both.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernels/nlsolve.hpp"
#include "tests/support/gauss_jordan.hpp"

namespace {

void set_rate(benchmark::State& state, int N) {
  const double work = 8.0 / 3.0 * N * static_cast<double>(N) * N;
  state.counters["GFLOPs"] = benchmark::Counter(work * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Factorisation and the solve for the last unit vector plus four residuals.
void BM_FactorAndSolve(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  std::vector<float> re, im;
  korv::testing::numerov_like_system(N, 1.0f, 7u, re, im);
  korv::ComplexLU lu;
  std::vector<double> br(static_cast<std::size_t>(N)), bi(br.size());
  for (auto _ : state) {
    lu.resize(N);
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < N; ++c) {
        lu.re(r, c) = re[static_cast<std::size_t>(r * N + c)];
        lu.im(r, c) = im[static_cast<std::size_t>(r * N + c)];
      }
    lu.factor();
    for (int k = 0; k < 5; ++k) {
      std::fill(br.begin(), br.end(), 0.0);
      std::fill(bi.begin(), bi.end(), 0.0);
      br.back() = 1.0;
      lu.solve(br.data(), bi.data());
    }
    benchmark::DoNotOptimize(br.data());
  }
  set_rate(state, N);
}

// The factorisation alone, with the number of pivot rows per block.
void BM_Factor(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const int nb = static_cast<int>(state.range(1));
  std::vector<float> re, im;
  korv::testing::numerov_like_system(N, 1.0f, 7u, re, im);
  korv::ComplexLU lu;
  for (auto _ : state) {
    lu.resize(N);
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < N; ++c) {
        lu.re(r, c) = re[static_cast<std::size_t>(r * N + c)];
        lu.im(r, c) = im[static_cast<std::size_t>(r * N + c)];
      }
    lu.factor(nb);
    benchmark::DoNotOptimize(lu.re(N - 1, N - 1));
  }
  set_rate(state, N);
}

void BM_GaussJordanInverse(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  std::vector<float> re, im;
  korv::testing::numerov_like_system(N, 1.0f, 7u, re, im);
  for (auto _ : state) {
    std::vector<float> gr = re, gi = im;
    korv::testing::gauss_jordan_invert(N, gr, gi);
    benchmark::DoNotOptimize(gr.data());
  }
  set_rate(state, N);
}

BENCHMARK(BM_FactorAndSolve)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Factor)->ArgsProduct({{300}, {8, 16, 32, 64}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussJordanInverse)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
