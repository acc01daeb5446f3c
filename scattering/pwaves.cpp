#include "scattering/pwaves.hpp"

#include <algorithm>
#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "kernels/potfile.hpp"

namespace korv {

namespace {

void run_one(Job& job, const WaveCall& w, const WaveRegions& at, double AK) {
  const int INM = job.deck.INM;
  const RealView XKER = at.XKER > 0 ? job.work.real(at.XKER, at.xker_words) : RealView();
  ONDE(job, w.F, w.index, job.work.real(at.POT, 4 * INM), w.match, job.work.real(w.wave, 2 * INM),
       job.work.dbl(w.ampl, 2), w.TA, AK, XKER);
}

// The private copy of the job one thread computes a wave in.
struct Worker {
  explicit Worker(int doubles) : work(doubles), job(work) {}
  WorkArray work;
  Job job;
  Options opt_in;        // the state the wave was started from
  PotentialState pot_in;
  cards::HeldOutput held;
  std::vector<HeldRecord> records;
  bool parked = false;   // the wave stopped the job: its thread waits for the end
};

void start_from(Worker& w, const Job& job, int placed) {
  w.job.opt = job.opt;
  w.job.deck = job.deck;
  w.job.reg = job.reg;
  w.job.chan = job.chan;
  w.job.inter = job.inter;
  w.job.ker = job.ker;
  w.job.pot = job.pot;
  w.job.timing = job.timing;
  w.job.threads = 1;
  w.work.copy_words(job.work, 1, placed);
  w.held = cards::HeldOutput{};
  w.records.clear();
}

// Whether the wave of worker w started from the state the job is in now.
// LO(31) (natural or unnatural kernel) is set before every kernel call of a
// wave and read only there: the value one wave leaves is never read by the
// next, and it is left out.
bool same_start(const Worker& w, const Job& job) {
  Options a = w.opt_in, b = job.opt;
  a.LO[31] = b.LO[31] = 0;
  PotentialState p = job.pot;
  p.held_records = nullptr;
  return a == b && w.pot_in == p;
}

}  // namespace

void run_partial_waves(Job& job, std::span<const WaveCall> calls, const WaveRegions& at, double AK, int threads,
                       const std::function<void(int)>& before, const std::function<void(int)>& after) {
  const int count = static_cast<int>(calls.size());
  const int T = std::min(threads, count);
  if (T <= 1 || at.XKER <= 0) {
    for (int k = 0; k < count; ++k) {
      before(k);
      run_one(job, calls[static_cast<std::size_t>(k)], at, AK);
      after(k);
    }
    return;
  }

  const int INM = job.deck.INM;
  // Everything placed so far lies below the kernel storage; a worker needs
  // that part of the array and its own kernel storage above it.
  const int placed = at.XKER - 1;
  // The first wave of a channel with derivative couplings rewrites FF(13)
  // and FF(19) for all the others: it runs before them.
  const bool rewrites = job.opt.lo(37) && job.inter.nkt(3, 1) != 0;
  // A wave that reads or writes an exchange kernel moves the file by one
  // record of 6 INM^2 words.
  const std::int64_t record_bytes = 8 + 24 * static_cast<std::int64_t>(INM) * INM;

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < T; ++t) workers.push_back(std::make_unique<Worker>(job.work.single_words() / 2));
  std::vector<std::thread> parked_threads;

  int next = 0;
  while (next < count) {
    const bool first_alone = rewrites && calls[static_cast<std::size_t>(next)].F == 1 &&
                             calls[static_cast<std::size_t>(next)].index == 1;
    const int group = first_alone ? 1 : std::min(T, count - next);
    const int unit = job.pot.NRY;
    const bool moves = (job.opt.lox(4) || job.opt.lox(5)) && unit >= 1 && unit <= 99;
    for (int t = 0; t < group; ++t) {
      Worker& w = *workers[static_cast<std::size_t>(t)];
      start_from(w, job, placed);
      if (moves) w.job.pot.unit_pos[static_cast<std::size_t>(unit)] += t * record_bytes;
      w.opt_in = w.job.opt;
      w.pot_in = w.job.pot;
    }

    std::latch done(group);
    std::vector<std::thread> running;
    for (int t = 0; t < group; ++t) {
      Worker& w = *workers[static_cast<std::size_t>(t)];
      w.held.on_stop = [](void* l) { static_cast<std::latch*>(l)->count_down(); };
      w.held.on_stop_arg = &done;
      running.emplace_back([&w, &done, &at, AK, call = calls[static_cast<std::size_t>(next + t)]] {
        cards::hold_thread_output(&w.held);
        w.job.pot.held_records = &w.records;
        run_one(w.job, call, at, AK);
        w.job.pot.held_records = nullptr;
        cards::hold_thread_output(nullptr);
        done.count_down();
      });
    }
    done.wait();
    for (int t = 0; t < group; ++t) {
      Worker& w = *workers[static_cast<std::size_t>(t)];
      w.parked = w.held.stop_status >= 0;
      if (w.parked) {
        parked_threads.push_back(std::move(running[static_cast<std::size_t>(t)]));
      } else {
        running[static_cast<std::size_t>(t)].join();
      }
    }

    // Take the waves in order while each started from the state the one
    // before it left.
    const int first = next;
    for (int t = 0; t < group; ++t) {
      Worker& w = *workers[static_cast<std::size_t>(t)];
      if (t > 0 && !same_start(w, job)) break;
      const int k = first + t;
      const WaveCall& call = calls[static_cast<std::size_t>(k)];
      before(k);
      cards::listing().write_records(w.held.records);
      for (const HeldRecord& r : w.records) potfile_write(job.pot, r.unit, r.words);
      if (w.parked) cards::stop_job(w.held.stop_status);
      job.opt = w.job.opt;
      job.pot = w.job.pot;
      job.pot.held_records = nullptr;
      job.ker = w.job.ker;
      job.work.copy_words(w.work, call.wave, 2 * INM);
      job.work.copy_words(w.work, 2 * call.ampl - 1, 4);
      if (job.opt.lo(37) && job.reg.IPWEND > job.reg.IPW)
        job.work.copy_words(w.work, job.reg.IPW, job.reg.IPWEND - job.reg.IPW);
      after(k);
      ++next;
    }
    // A parked wave that was not taken must be computed again: its worker
    // is replaced, the parked thread keeps the old one.
    for (int t = 0; t < group; ++t) {
      if (workers[static_cast<std::size_t>(t)]->parked) {
        workers[static_cast<std::size_t>(t)].release();
        workers[static_cast<std::size_t>(t)] = std::make_unique<Worker>(job.work.single_words() / 2);
      }
    }
  }
  for (std::thread& p : parked_threads) p.detach();
}

}  // namespace korv
