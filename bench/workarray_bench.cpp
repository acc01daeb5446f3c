// Cost of the work-array views in a radial loop: the complex overlap sum of
// an integrand with a distorted wave (the inner loop of the direct radial
// integrals), through RealView accessors against plain float arrays.
#include <benchmark/benchmark.h>

#include <vector>

#include "run/workarray.hpp"

namespace {

constexpr int kInm = 200;

void BM_OverlapThroughViews(benchmark::State& state) {
  korv::WorkArray work(4 * kInm);
  const korv::RealView tre = work.real(1, kInm), tim = work.real(kInm + 1, kInm);
  const korv::RealView vre = work.real(2 * kInm + 1, kInm), vim = work.real(3 * kInm + 1, kInm);
  for (int i = 1; i <= kInm; ++i) {
    tre.set(i, 1.0f / static_cast<float>(i));
    tim.set(i, 0.5f);
    vre.set(i, static_cast<float>(i));
    vim.set(i, -0.25f);
  }
  for (auto _ : state) {
    double sre = 0, sim = 0;
    for (int i = 1; i <= kInm; ++i) {
      const double tr = tre(i), ti = tim(i), wr = vre(i), wi = vim(i);
      sre += tr * wr - ti * wi;
      sim += tr * wi + ti * wr;
    }
    benchmark::DoNotOptimize(sre);
    benchmark::DoNotOptimize(sim);
  }
}
BENCHMARK(BM_OverlapThroughViews);

void BM_OverlapPlainArrays(benchmark::State& state) {
  std::vector<float> tre(kInm), tim(kInm), vre(kInm), vim(kInm);
  for (int i = 0; i < kInm; ++i) {
    tre[static_cast<std::size_t>(i)] = 1.0f / static_cast<float>(i + 1);
    tim[static_cast<std::size_t>(i)] = 0.5f;
    vre[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    vim[static_cast<std::size_t>(i)] = -0.25f;
  }
  for (auto _ : state) {
    double sre = 0, sim = 0;
    for (std::size_t i = 0; i < kInm; ++i) {
      const double tr = tre[i], ti = tim[i], wr = vre[i], wi = vim[i];
      sre += tr * wr - ti * wi;
      sim += tr * wi + ti * wr;
    }
    benchmark::DoNotOptimize(sre);
    benchmark::DoNotOptimize(sim);
  }
}
BENCHMARK(BM_OverlapPlainArrays);

// A scaled update of one column by another (vectorisable), through views and
// through plain arrays.
void BM_AxpyThroughViews(benchmark::State& state) {
  korv::WorkArray work(2 * kInm);
  const korv::RealView x = work.real(1, kInm), y = work.real(kInm + 1, kInm);
  for (int i = 1; i <= kInm; ++i) x.set(i, static_cast<float>(i));
  for (auto _ : state) {
    for (int i = 1; i <= kInm; ++i) y.set(i, y(i) + 0.5f * x(i));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AxpyThroughViews);

void BM_AxpyPlainArrays(benchmark::State& state) {
  std::vector<float> x(kInm), y(kInm);
  for (int i = 0; i < kInm; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInm; ++i) y[i] = y[i] + 0.5f * x[i];
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AxpyPlainArrays);

}  // namespace
