// Cost of the direct transition of one calculation: microscopic form factors
// of 8 particle-hole configurations (X and Y amplitudes) folded with three
// Yukawa ranges (central, spin-orbit and tensor of both isospins), then the
// radial integrals of every incoming and outgoing partial wave into TAMP;
// INM = 200, JMAX = JMAX1 = 40, J = 3 (natural parity).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "cards/record.hpp"
#include "kernels/knat.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"
#include "transition/dirc.hpp"

namespace {

constexpr int kInm = 200;
constexpr float kH = 0.1f;
constexpr int kJmax = 40;
constexpr int kRanges = 3;
constexpr int kOrbits = 8;  // per charge; orbits 1-8 like the projectile, 9-16 not

// n counts radial nodes from 0 and twoj is twice the total angular momentum, so {0, 1, 3} is l =
// 1, j = 3/2.
struct Orbit {
  int n, l, twoj;
};
constexpr Orbit kShell[kOrbits] = {{0, 0, 1}, {0, 1, 3}, {0, 1, 1}, {0, 2, 5}, {1, 0, 1}, {0, 2, 3}, {0, 3, 7}, {1, 1, 3}};

// Normalised radial function r R(r) of the harmonic oscillator with length b. The Laguerre
// polynomial in x^2 comes from the upward recurrence in k; n = 0 and n = 1 take their start values
// and skip the loop. The lgamma difference forms the ratio of factorials without overflow.
double oscillator_u(int n, int l, double b, double r) {
  const double x = r / b, alpha = l + 0.5;
  double L0 = 1, L1 = 1 + alpha - x * x, Ln = n == 0 ? L0 : L1;
  for (int k = 2; k <= n; ++k) {
    Ln = ((2 * k - 1 + alpha - x * x) * L1 - (k - 1 + alpha) * L0) / k;
    L0 = L1;
    L1 = Ln;
  }
  return std::sqrt(2.0 * std::exp(std::lgamma(n + 1.0) - std::lgamma(n + l + 1.5)) / b) * std::pow(x, l + 1) * Ln *
         std::exp(-0.5 * x * x);
}

// Fills a job by hand with the deck values, work-array regions and waves for DIRC, in place of
// reading a deck. work must be declared before job, which is constructed from it.
struct Setup {
  korv::WorkArray work{2000000};
  korv::Job job{work};

  explicit Setup(int nconf) {
    using korv::kernel_fold::it_index;
    using korv::kernel_fold::rt_index;
    korv::Deck& d = job.deck;
    korv::Regions& r = job.reg;
    d.INM = kInm;
    d.H = kH;
    d.NBFOND = 2 * kOrbits;
    d.NBPROT = kOrbits;
    d.NBINT = d.KV = kRanges;
    d.KTM = 1;
    d.JMAX = d.JMAX1 = d.JMX = kJmax;
    d.LMX = 10;
    d.NFAC = 2 * kJmax + d.LMX + 8;
    d.MTETA = 2;
    d.NBCONF = nconf;
    d.J = 3;
    d.NJ = 7;
    d.MPAR = 1;
    r.NDIM = work.single_words();
    // Regions are laid end to end with positions counted from 1. Here N1 = 205 * 16 + 1 = 3281.
    const int N1 = (kInm + 5) * d.NBFOND + 1;
    r.ISP = 1;
    r.IBS = 5 * d.NBFOND + 1;
    r.NSTOR[1] = r.IFOR = N1;
    r.IFORR = r.IFOR + 42 * kRanges;
    r.IRAD = r.IFOR + 71 * kRanges;
    r.NSTOR[2] = r.IRAD + kInm;
    // IFACT counts in double words, hence the halving: NSTOR[2] = 3694 gives 1848, whose first
    // single word is 3695. The next line converts back: 2 * (1848 + 98) - 1 = 3891, the first
    // single word after the table.
    r.IFACT = r.NSTOR[2] / 2 + 1;
    r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
    r.NSTOR[3] = r.IV = r.ISUMJ;
    r.IDW = (r.IV + 8 * kInm * kJmax + 4 * kInm) / 2 + 1;
    r.IDC = r.IDW + 8 * kJmax;
    r.IDC1 = r.IDC + 12 * (kJmax + 4);
    r.NSTOR[4] = r.IEX = 2 * (r.IDC1 + 3 * (kJmax + 4)) + 1;
    r.IEXC = r.IEX + 4 * nconf;
    r.NFREE = r.NHIGH = r.IEXC;
    const korv::DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
    // FACLOG(k) holds ln((k-1)!), built up from FACLOG(1) = 0; FACLOG(4) is ln 6.
    for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(k - 1.0));

    // Orbits and configurations (particle-hole pairs of odd l_p + l_h).
    const korv::IntView q = work.ints(r.ISP, 5 * d.NBFOND);
    for (int o = 1; o <= d.NBFOND; ++o) {
      const Orbit& s = kShell[(o - 1) % kOrbits];
      q.set(5 * (o - 1) + 1, s.n + 1);
      q.set(5 * (o - 1) + 2, s.l);
      // Gives +1 for j = l + 1/2 and -1 for j = l - 1/2: orbit 2 has 3 - 2 = 1, orbit 3 has 1 - 2
      // = -1.
      q.set(5 * (o - 1) + 3, s.twoj - 2 * s.l);
      const korv::RealView u = work.real(r.IBS + kInm * (o - 1), kInm);
      for (int i = 1; i <= kInm; ++i) u.set(i, static_cast<float>(oscillator_u(s.n, s.l, 1.8, i * 0.1)));
    }
    // Orbit numbers count from 1, and those above 8 belong to the second charge. There are eight
    // pairs, so nconf must not exceed 8.
    const int pairs[8][2] = {{7, 1}, {4, 2}, {4, 3}, {6, 2}, {8, 4}, {15, 9}, {12, 10}, {14, 10}};
    // Two views of the same words: the first two of each group of four hold integers, the last two
    // reals.
    const korv::IntView ci = work.ints(r.IEX, 4 * nconf);
    const korv::RealView cr = work.real(r.IEX, 4 * nconf);
    for (int c = 1; c <= nconf; ++c) {
      ci.set(4 * (c - 1) + 1, pairs[c - 1][0]);
      ci.set(4 * (c - 1) + 2, pairs[c - 1][1]);
      cr.set(4 * (c - 1) + 3, 0.5f / c);
      cr.set(4 * (c - 1) + 4, 0.1f / c);
    }

    // Three ranges, central, spin-orbit and tensor of both isospins.
    const korv::IntView IT = work.ints(r.IFOR, 42 * kRanges);
    const korv::RealView RT = work.real(r.IFORR, 29 * kRanges);
    const float ranges[kRanges] = {0.25f, 0.40f, 1.414f};
    for (int m = 1; m <= kRanges; ++m) {
      RT.set(rt_index(1, m), ranges[m - 1]);
      for (int t = 1; t <= 8; ++t) {
        IT.set(it_index(t, 1, m), 1);
        IT.set(it_index(t, 2, m), 1);
        // Slot 1 holds the range, so strength t goes to slot t + 1; for t = 4, m = 2 it is 12.5.
        RT.set(rt_index(t + 1, m), 100.0f / static_cast<float>(t * m));
      }
    }
    job.inter.NFR = kRanges;
    job.inter.NRD = 1;
    job.inter.nkt(1, 1) = 5;
    job.inter.nkt(2, 1) = 2;
    job.inter.nkt(1, 2) = 3;
    job.opt.set_lo(14, true);
    job.opt.set_lo(20, true);
    job.opt.set_lo(21, true);

    // Free waves of k = 1.2 and 1.1 fm^-1 in both channels.
    for (int c = 1; c <= 2; ++c)
      for (int n = 1; n <= 2 * kJmax; ++n) {
        // n = 1 gives L = 0, while n = 2 and 3 both give L = 1.
        const int L = n / 2;
        // Each wave takes 2 * kInm words, real part then imaginary part, and each channel 32000.
        // Channel 2, n = 3 starts 32000 + 800 words after IV.
        const int base = r.IV + 4 * kInm * kJmax * (c - 1) + kInm * (2 * n - 2);
        const korv::RealView re = work.real(base, kInm), im = work.real(base + kInm, kInm);
        for (int i = 1; i <= kInm; ++i) {
          const double rho = (c == 1 ? 1.2 : 1.1) * i * 0.1;
          const double f = rho * std::sph_bessel(static_cast<unsigned>(L), rho);
          // The cosine here and the sine below multiply the wave by i^L; for L = 1 it is purely
          // imaginary up to rounding.
          re.set(i, static_cast<float>(f * std::cos(L * 1.5707963267948966)));
          im.set(i, static_cast<float>(f * std::sin(L * 1.5707963267948966)));
        }
      }
    std::string out;
    // The listing is captured to keep it off standard output. The capture must end before out goes
    // out of scope.
    korv::cards::listing().capture(&out);
    korv::end_of_input(job);
    korv::cards::listing().capture(nullptr);
  }
};

void run(benchmark::State& state, int nconf) {
  // Built outside the timed loop, so the preparation does not count towards the result.
  Setup s(nconf);
  std::string out;
  korv::cards::listing().capture(&out);
  for (auto _ : state) {
    korv::DIRC(s.job);
    // Clearing the text after each pass keeps the captured listing from growing with the number of
    // iterations.
    out.clear();
    // Reading an amplitude from the work array gives the result a use, so that the calculation is
    // not optimised away.
    benchmark::DoNotOptimize(s.work.dbl(s.job.reg.IAMP, 1)(1));
  }
  korv::cards::listing().capture(nullptr);
}

// Both halves: 16 folds (X and Y of 8 configurations), then the amplitudes.
void BM_DircEightConfigurations(benchmark::State& state) { run(state, 8); }
// The radial integrals alone (no configuration to fold).
void BM_DircAmplitudesOnly(benchmark::State& state) { run(state, 0); }

BENCHMARK(BM_DircEightConfigurations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DircAmplitudesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
