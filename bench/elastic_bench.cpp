// Time of the elastic channel: optical potential, Coulomb functions, 2*JMAX
// partial waves and the elastic observables, for the initial and the final
// channel of p + 40Ca at 30 MeV with INM = 200 (H = 0.1 fm) and JMAX = 60.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "cards/record.hpp"
#include "run/state.hpp"
#include "scattering/fdis.hpp"

namespace {

struct ElasticSetup {
  korv::WorkArray work{2000000};
  std::unique_ptr<korv::Job> job = std::make_unique<korv::Job>(work);

  ElasticSetup(int INM, float H, int JMAX, int MTETA) {
    auto& d = job->deck;
    d.INM = INM;
    d.H = H;
    d.JMAX = JMAX;
    d.JMAX1 = JMAX;
    d.MTETA = MTETA;
    d.TMIN = 5.0f * 0.017453292f;
    d.TMAX = 175.0f * 0.017453292f;
    // Standard potential of p + 40Ca at 30 MeV in both channels.
    const float val[22] = {0,     1.25f, 47.5f, 1.18f, 0.67f, 2.0f,  1.18f, 0.67f,  6.5f,   1.28f, 0.54f,
                           5.8f,  1.00f, 0.59f, -0.1f, 1.00f, 0.59f, 40.0f, 1.007276f, 20.0f, 30.0f, 0};
    for (int i = 1; i <= 21; ++i) d.val(i, 1) = d.val(i, 2) = val[i];
    d.val(20, 2) = 3.74f;  // excitation energy of the final channel
    auto& r = job->reg;
    r.NDIM = work.single_words();
    r.IV = 1001;
    const int P = r.IV + 8 * INM * JMAX + 4 * INM;
    r.IDW = P / 2 + 1;
    r.IDC = r.IDW + 8 * JMAX;
    r.IDC1 = r.IDC + 12 * (JMAX + 4);
    const int E = r.IDC + 8 * (JMAX + 4);
    r.NFREE = P;
    r.SF = std::max(r.NFREE, 2 * E + 1);
    r.NHIGH = r.SF + JMAX + 4;
    job->opt.set_lo(35, true);
  }
};

void BM_ElasticBothChannels(benchmark::State& state) {
  ElasticSetup setup(200, 0.1f, 60, 35);
  std::string listing;
  korv::cards::listing().capture(&listing);
  for (auto _ : state) {
    listing.clear();
    korv::FDIS(*setup.job, 1);
    korv::FDIS(*setup.job, 2);
    benchmark::DoNotOptimize(setup.job->chan.XNORM);
  }
  korv::cards::listing().capture(nullptr);
}
BENCHMARK(BM_ElasticBothChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
