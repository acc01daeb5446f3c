// Cost of the knock-on exchange amplitudes of one transition: 2+ of two
// particle-hole configurations (X and Y), oscillator orbits, free waves in
// place of the distorted waves, INM = 200 points of 0.1 fm, JMAX = 30
// partial waves, JMX exchange multipoles (the argument). An orbit j_a couples
// to at most 2 j_a + 1 incoming waves per multipole, so the cost grows with
// JMX, not with JMAX: here about 28 kernel calls (two per incoming wave and
// orbit pair) per multipole.
// Interactions: one central Yukawa, or three M3Y-like ranges with central,
// spin-orbit and tensor components of both isospins.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "cards/record.hpp"
#include "kernels/exca.hpp"
#include "kernels/knat.hpp"
#include "run/hora.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace {

constexpr int kInm = 200;
constexpr float kH = 0.1f;
constexpr int kOrbits = 4;  // 1 s1/2, 2 p3/2, 3 d5/2, 4 d3/2
constexpr double kOscillatorLength = 1.8;  // fm

double oscillator_u(int l, double r) {
  const double norm2 = 2.0 / (std::tgamma(l + 1.5) * std::pow(kOscillatorLength, 2 * l + 3));
  return std::sqrt(norm2) * std::pow(r, l + 1) * std::exp(-r * r / (2 * kOscillatorLength * kOscillatorLength));
}

struct Setup {
  korv::WorkArray work{2000000};
  korv::Job job{work};
  std::string listing;

  Setup(int JMAX, int JMX, bool m3y) {
    using korv::kernel_fold::it_index;
    using korv::kernel_fold::rt_index;
    korv::Deck& d = job.deck;
    korv::Regions& r = job.reg;
    const int ranges = m3y ? 3 : 1;
    d.INM = kInm;
    d.H = kH;
    d.NBFOND = kOrbits;
    d.NBPROT = 2;
    d.NBINT = d.KV = ranges;
    d.KTM = 1;
    d.JMAX = d.JMAX1 = JMAX;
    d.JMX = JMX;
    d.LMX = 20;
    d.NFAC = 2 * JMAX + d.LMX + 8;
    d.MTETA = 10;
    d.NBCONF = 2;
    d.J = 2;
    d.NJ = 5;
    d.MPAR = 1;
    r.NDIM = work.single_words();
    // Regions as the deck reader places them (no Coulomb corrections).
    r.ISP = 1;
    r.IBS = 5 * kOrbits + 1;
    r.NSTOR[1] = (kInm + 5) * kOrbits + 1;
    r.IFOR = r.NSTOR[1];
    r.IFORR = r.IFOR + 42 * ranges;
    r.IRAD = r.IFOR + 71 * ranges;
    r.NSTOR[2] = r.IRAD + kInm;
    r.IFACT = r.NSTOR[2] / 2 + 1;
    r.NSTOR[3] = r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
    r.IV = r.NSTOR[3];
    r.NSTOR[4] = r.IV + 8 * kInm * JMAX + 4 * kInm;
    r.IEX = r.NSTOR[4];
    r.IEXC = r.IEX + 4 * d.NBCONF;
    r.NFREE = r.NHIGH = r.IEXC;
    const korv::DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
    FACLOG.set(1, 0.0);
    for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(static_cast<double>(k - 1)));
    job.opt.set_lo(20, true);
    job.opt.set_lo(21, true);
    korv::cards::listing().capture(&listing);
    korv::end_of_input(job);
    korv::HORA(job.timing);

    const int l[kOrbits] = {0, 1, 2, 2}, s[kOrbits] = {1, 1, 1, -1};
    const korv::IntView q = work.ints(r.ISP, 5 * kOrbits);
    for (int o = 1; o <= kOrbits; ++o) {
      q.set(5 * (o - 1) + 1, 1);
      q.set(5 * (o - 1) + 2, l[o - 1]);
      q.set(5 * (o - 1) + 3, s[o - 1]);
      const korv::RealView u = work.real(r.IBS + kInm * (o - 1), kInm);
      for (int i = 1; i <= kInm; ++i) u.set(i, static_cast<float>(oscillator_u(l[o - 1], i * static_cast<double>(kH))));
    }
    const korv::IntView ci = work.ints(r.IEX, 8);
    const korv::RealView cr = work.real(r.IEX, 8);
    ci.set(1, 3), ci.set(2, 1), cr.set(3, 0.9f), cr.set(4, 0.2f);  // d5/2 s1/2^-1
    ci.set(5, 4), ci.set(6, 1), cr.set(7, 0.4f), cr.set(8, -0.1f);  // d3/2 s1/2^-1

    for (int c = 1; c <= 2; ++c) {
      const double k = c == 1 ? 1.2 : 1.1;
      for (int n = 1; n <= 2 * JMAX; ++n) {
        const unsigned L = static_cast<unsigned>(n / 2);
        const int base = r.IV + 4 * kInm * JMAX * (c - 1) + kInm * (2 * n - 2);
        const korv::RealView re = work.real(base, kInm), im = work.real(base + kInm, kInm);
        for (int i = 1; i <= kInm; ++i) {
          const double x = k * i * static_cast<double>(kH);
          const double u = x * std::sph_bessel(L, x);
          re.set(i, static_cast<float>(u * std::cos(0.3 * n)));
          im.set(i, static_cast<float>(u * std::sin(0.3 * n)));
        }
      }
    }

    const korv::IntView IT = work.ints(r.IFOR, 42 * ranges);
    const korv::RealView RT = work.real(r.IFORR, 29 * ranges);
    const float cmu[3] = {m3y ? 0.25f : 1.0f, 0.40f, 1.414f};
    const int last_type = m3y ? 8 : 4;
    for (int m = 1; m <= ranges; ++m) {
      RT.set(rt_index(1, m), cmu[m - 1]);
      for (int t = 1; t <= last_type; ++t) {
        IT.set(it_index(t, 1, m), 1);
        IT.set(it_index(t, 2, m), 1);
        RT.set(rt_index(t + 1, m), 100.0f / static_cast<float>(t * m));
      }
    }
    job.inter.NFR = ranges;
    job.inter.NRD = 1;
    const int natural[3] = {m3y ? 5 : 2, m3y ? 2 : 0, 0}, unnatural[3] = {m3y ? 3 : 2, 0, 0};
    for (int k = 1; k <= 4; ++k)
      for (int i = 1; i <= 3; ++i) job.inter.nkt(i, k) = k % 2 == 1 ? natural[i - 1] : unnatural[i - 1];
    job.opt.set_lo(22, true);
  }
  ~Setup() { korv::cards::listing().capture(nullptr); }
};

void run(benchmark::State& state, bool m3y) {
  Setup s(30, static_cast<int>(state.range(0)), m3y);
  for (auto _ : state) {
    s.listing.clear();
    korv::EXCA(s.job);
    benchmark::ClobberMemory();
  }
}

void BM_ExcaCentral(benchmark::State& state) { run(state, false); }
void BM_ExcaM3YCentralSpinOrbitTensor(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ExcaCentral)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcaM3YCentralSpinOrbitTensor)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
