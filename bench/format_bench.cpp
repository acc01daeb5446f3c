// Speed of the listing writer's field conversions: E15.6, E16.7, 1PE14.6 and
// F10.5 fields of numbers of the magnitudes a calculation prints (single
// precision values widened, both signs, 1e-8 to 1e4), by the present
// conversions and by the former ones (printf digits and string temporaries,
// tests/cards/format_reference_support.cpp). Items per second = fields.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cards/convert.hpp"
#include "cards/format_reference.hpp"

namespace {

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> u(-8.0, 4.0);
    std::vector<double> x(4096);
    for (double& e : x) e = static_cast<double>(static_cast<float>(std::pow(10.0, u(rng)) * (rng() & 1 ? -1 : 1)));
    return x;
  }();
  return v;
}

struct Desc {
  char op;
  int w, d, k;
};
constexpr Desc kDescs[] = {{'E', 15, 6, 0}, {'E', 16, 7, 0}, {'E', 14, 6, 1}, {'F', 10, 5, 0}};

void BM_FieldNew(benchmark::State& state) {
  const Desc f = kDescs[state.range(0)];
  const auto& v = values();
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    const double x = v[i++ & 4095];
    if (f.op == 'E') korv::cards::convert::put_exponent(out, x, f.w, f.d, f.k);
    else korv::cards::convert::put_fixed(out, x, f.w, f.d, f.k);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(f.k) + "P" + f.op + std::to_string(f.w) + "." + std::to_string(f.d));
}
BENCHMARK(BM_FieldNew)->DenseRange(0, 3);

void BM_FieldOld(benchmark::State& state) {
  const Desc f = kDescs[state.range(0)];
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    const double x = v[i++ & 4095];
    std::string s = f.op == 'E' ? korv::cards::reference::write_exponent(x, f.w, f.d, f.k)
                                : korv::cards::reference::write_fixed(x, f.w, f.d, f.k);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(f.k) + "P" + f.op + std::to_string(f.w) + "." + std::to_string(f.d));
}
BENCHMARK(BM_FieldOld)->DenseRange(0, 3);

}  // namespace
