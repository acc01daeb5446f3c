/*
 * Runs calculations in an endless loop over one Job: LECT reads the input, DIRC computes the
 * direct amplitudes and RESU reports them, then EXCA and a second RESU follow unless LO(17) is
 * set. The loop has no exit of its own; LECT stops the job.
 */
#include "run/driver.hpp"

#include "cards/record.hpp"
#include "kernels/exca.hpp"
#include "results/resu.hpp"
#include "run/hora.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"
#include "run/storage.hpp"
#include "transition/dirc.hpp"

namespace korv {

namespace {

// TAMP: four doubles per final spin projection and partial wave.
DoubleView transition_amplitudes(Job& job) {
  return job.work.dbl(job.reg.IAMP, 4 * job.deck.NJ * job.deck.JMAX1);
}

}  // namespace

void run_driver(WorkArray& work, int size_in_doubles, int threads, bool baseline_lanes) {
  Job job(work);
  job.threads = threads;
  job.baseline_lanes = baseline_lanes;
  cards::listing().refuse_non_finite(true);
  job.reg.NDIM = 2 * size_in_doubles;
  job.reg.NSTOR = {};
  job.reg.NFREE = 0;
  job.reg.NHIGH = 0;
  job.deck.INMPREV = 0;
  job.deck.HPREV = 0;
  // Marks each section as unread, so the first calculation must supply them all.
  for (int k = 1; k <= 7; ++k) job.opt.set_lo(k, true);

  static const cards::Format new_page("('1')");
  while (true) {
    LECT(job);
    HORA(job.timing);
    DIRC(job);
    require_finite(transition_amplitudes(job), "TRANSITION AMPLITUDES", "DIRC");
    HORA(job.timing);
    RESU(job, 1);
    HORA(job.timing);
    if (job.opt.lo(17)) continue;  // direct term only
    cards::listing().write(new_page);
    job.opt.set_lo(22, true);
    EXCA(job);
    require_finite(transition_amplitudes(job), "TRANSITION AMPLITUDES", "EXCA");
    HORA(job.timing);
    RESU(job, 2);
    HORA(job.timing);
    // Makes the next LECT start at a title card; the direct-only path leaves LO(7) clear, so a J
    // sum can continue.
    job.opt.set_lo(7, true);
  }
}

}  // namespace korv
