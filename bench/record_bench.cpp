// Speed of whole printed records through the formatted-record writer: the
// folded-potential table of a p + 16O listing, 300 lines of
// (2X,I3,1P,E11.3,4E14.6) from an item list, and 300 single-line writes of
// (' ',I5,3E15.6) with scalar items. Only the public interface of cards/ is
// used, so the same file measures an older version of the writer.
// Items per second = records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "cards/format.hpp"
#include "cards/record.hpp"

namespace {

constexpr int kInm = 300;

std::vector<float> column(int c) {
  std::vector<float> v(kInm);
  for (int i = 0; i < kInm; ++i)
    v[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(-0.05 * (i + 1) / (c + 1)) * (c % 2 ? -1 : 1) * 1e-2 * (c + 1));
  return v;
}

void BM_FoldedTable(benchmark::State& state) {
  static const korv::cards::Format f("(11x,'R',13x,'INDEPENDENT',20x,'ALPHA'/(2x,i3,1p,e11.3,4e14.6))");
  std::vector<std::vector<float>> cols;
  for (int c = 0; c < 5; ++c) cols.push_back(column(c));
  korv::cards::Output out(6, nullptr);
  std::string sink;
  out.capture(&sink);
  for (auto _ : state) {
    sink.clear();
    korv::cards::detail::OutList items;
    for (int i = 0; i < kInm; ++i) {
      items.add(i + 1);
      for (const auto& c : cols) items.add(c[static_cast<std::size_t>(i)]);
    }
    out.write_list(f, items.values);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetItemsProcessed(state.iterations() * kInm);
}
BENCHMARK(BM_FoldedTable);

void BM_ScalarLines(benchmark::State& state) {
  static const korv::cards::Format f("(' ',I5,3E15.6)");
  const std::vector<float> a = column(1), b = column(2), c = column(3);
  korv::cards::Output out(6, nullptr);
  std::string sink;
  out.capture(&sink);
  for (auto _ : state) {
    sink.clear();
    for (std::size_t i = 0; i < kInm; ++i) out.write(f, static_cast<int>(i), a[i], b[i], c[i]);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetItemsProcessed(state.iterations() * kInm);
}
BENCHMARK(BM_ScalarLines);

}  // namespace
