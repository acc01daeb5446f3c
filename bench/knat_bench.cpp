// Cost of one call of the interaction kernels for one particle-hole pair:
// three Yukawa ranges (M3Y-like 0.25, 0.40, 1.414 fm), each with central,
// spin-orbit and tensor components of both isospins, on INM = 200 points.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kernels/angmom.hpp"
#include "kernels/knat.hpp"
#include "kernels/kunn.hpp"
#include "kernels/mult.hpp"
#include "run/state.hpp"

namespace {

// Times one kernel call each of KNAT and KUNN on identical hand-built input. Setup carves its
// views out of one work array, fills the interaction tables and the densities, then runs MULT and
// SPAD, all before the timed loop starts. Both benchmarks use J = 2 and differ in option 31 and
// the kernel called.
constexpr int kInm = 200;
constexpr float kH = 0.1f;
constexpr int kRanges = 3;

struct Setup {
  korv::WorkArray work{(42 + 29) * kRanges + (68 + 18 * kRanges + 2) * kInm};
  // Must stay declared after work, since members are constructed in declaration order and job is
  // built on work.
  korv::Job job{work};
  korv::IntView IT;
  korv::RealView RT, RAD, grid, FF, dens, YMUL;

  Setup(int J, bool natural) {
    // Views count from 1: IT takes words 1 to 126, RT 127 to 213, RAD 214 to 413.
    int next = 1;
    IT = work.ints(next, 42 * kRanges);
    next += 42 * kRanges;
    RT = work.real(next, 29 * kRanges);
    next += 29 * kRanges;
    RAD = work.real(next, kInm);
    next += kInm;
    grid = work.real(next, 2 * kInm);
    FF = work.real(next + 2 * kInm, 40 * kInm);
    dens = work.real(next + 42 * kInm, 18 * kInm);
    YMUL = work.real(next + 68 * kInm, (18 * kRanges + 2) * kInm);

    job.deck.INM = kInm;
    job.deck.H = kH;
    job.deck.NBPROT = 1;
    job.inter.NFR = kRanges;
    job.inter.NRD = 1;
    job.opt.set_lo(31, natural);
    const float ranges[kRanges] = {0.25f, 0.40f, 1.414f};
    for (int m = 1; m <= kRanges; ++m) {
      RT.set(korv::kernel_fold::rt_index(1, m), ranges[m - 1]);
      for (int t = 1; t <= 8; ++t) {
        IT.set(korv::kernel_fold::it_index(t, 1, m), 1);
        IT.set(korv::kernel_fold::it_index(t, 2, m), 1);
        // Slot 1 of a range holds its length, so strength t goes to slot t + 1; t = 2, m = 3 gives
        // 100/6 = 16.7.
        RT.set(korv::kernel_fold::rt_index(t + 1, m), 100.0f / static_cast<float>(t * m));
      }
    }
    // Starting at i = 1 keeps r above zero, so 3/r below stays finite.
    for (int i = 1; i <= kInm; ++i) {
      const float r = static_cast<float>(i) * kH;
      grid.set(i, r);
      grid.set(kInm + i, r * r);
      // 0p x 0d oscillator pair (b = 1.8 fm) and its derivative pieces.
      const float g = std::exp(-r * r / (1.8f * 1.8f));
      dens.set(i, r * r * r * r * r * g);
      // H times the p orbit times the derivative of the d orbit: r^3 exp(-r^2/2b^2) has
      // logarithmic derivative 3/r - r/b^2, with b^2 = 3.24.
      dens.set(2 * kInm + i, kH * (3.0f / r - r / 3.24f) * r * r * r * r * r * g);
    }
    job.ker.JTR = J;
    korv::MULT(job, YMUL, kInm, RT, -1);
    job.ker.A = 1.0f;
    job.ker.D = 5.0f;
    // SPAD is handed only job.ker, so A and D are stored there first.
    korv::SPAD(job.ker);
  }
};

void BM_KnatThreeRangesCentralSpinOrbitTensor(benchmark::State& state) {
  Setup s(2, true);
  for (auto _ : state) {
    korv::KNAT(s.job, s.IT, s.RT, s.RAD, s.YMUL, s.grid, s.FF, s.dens, kInm, 2, 0.7f);
    // Makes the compiler treat the kernel's writes to memory as observed, so they cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KnatThreeRangesCentralSpinOrbitTensor);

void BM_KunnThreeRangesCentralSpinOrbitTensor(benchmark::State& state) {
  Setup s(2, false);
  for (auto _ : state) {
    korv::KUNN(s.job, s.IT, s.RT, s.RAD, s.YMUL, s.grid, s.FF, s.dens, kInm, 2, 0.7f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KunnThreeRangesCentralSpinOrbitTensor);

}  // namespace
