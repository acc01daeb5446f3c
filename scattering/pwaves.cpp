#include "scattering/pwaves.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "kernels/potfile.hpp"
#include "run/chunks.hpp"

namespace korv {

namespace {

RealView kernel_storage(Job& job, const WaveRegions& at) {
  return at.XKER > 0 ? job.work.real(at.XKER, at.xker_words) : RealView();
}

void run_one(Job& job, const WaveCall& w, const WaveRegions& at, double AK) {
  const int INM = job.deck.INM;
  ONDE(job, w.F, w.index, job.work.real(at.POT, 4 * INM), w.match, job.work.real(w.wave, 2 * INM),
       job.work.dbl(w.ampl, 2), w.TA, AK, kernel_storage(job, at));
}

// The private copy of the job one thread computes a wave in, and that
// thread. The thread lives as long as the worker and waits for the next wave
// between groups, so that the storage it keeps for the solution of the
// exchange system (thread-local in ONDE) is set up once. While it has no
// wave of its own it computes chunks of the waves of the other workers.
struct Worker {
  Worker(int doubles, ChunkHub& hub) : work(doubles), job(work), hub_(hub), thread([this] { serve(); }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // An idle thread is told to end and joined. A thread parked by a stop of
  // the job inside its wave only sleeps from then on and never touches the
  // worker again: it is detached, and ends with the process.
  ~Worker() {
    if (parked) {
      thread.detach();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(hub_.mutex());
      quit = true;
    }
    hub_.notify();
    thread.join();
  }

  // Runs f on the worker's thread.
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(hub_.mutex());
      task = std::move(f);
    }
    hub_.notify();
  }

  WorkArray work;
  Job job;
  Options opt_in;  // the state the wave was started from
  PotentialState pot_in;
  cards::HeldOutput held;            // its listing records (and a stop)
  std::vector<HeldRecord> records;   // its potential-file records
  bool solved = false;               // solved with the exchange kernel: E is its change
  float E = 0.0f;
  bool parked = false;               // its thread stopped the job and sleeps
  ChunkHub& hub() { return hub_; }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(hub_.mutex());
    for (;;) {
      hub_.wait(lock, [this] { return quit || static_cast<bool>(task); });
      if (quit) return;
      if (task) {
        std::function<void()> f = std::move(task);
        task = nullptr;
        lock.unlock();
        f();
        lock.lock();
        continue;
      }
      hub_.help(lock);
    }
  }
  ChunkHub& hub_;
  std::function<void()> task;  // guarded by the hub's mutex
  bool quit = false;           // likewise
  std::thread thread;  // last: starts once everything above is built
};

// The job state a wave starts from; the placed part of the work
// array is copied by the worker's own thread when the wave starts (the
// main thread leaves the array alone until the group is done).
void start_from(Worker& w, const Job& job, bool shared) {
  w.job.opt = job.opt;
  w.job.deck = job.deck;
  w.job.reg = job.reg;
  w.job.chan = job.chan;
  w.job.inter = job.inter;
  w.job.ker = job.ker;
  w.job.pot = job.pot;
  w.job.timing = job.timing;
  w.job.threads = 1;
  w.job.chunks = shared ? &w.hub() : nullptr;
  w.held = cards::HeldOutput{};
  w.records.clear();
  w.solved = false;
}

// Whether the wave of worker w started from the state the job is in now, as
// far as the wave reads it. Left out: LO(31) (natural or unnatural kernel),
// set before every kernel call and read only there, and the change of the
// partner wave kept for the exchange stop, which only the decision reads.
bool same_start(const Worker& w, const Job& job) {
  Options a = w.opt_in, b = job.opt;
  a.LO[31] = b.LO[31] = 0;
  PotentialState p = w.pot_in, q = job.pot;
  p.EPSX_PARTNER = q.EPSX_PARTNER = 0.0f;
  // The index of a file being written grows with the waves taken; a wave
  // computed ahead neither reads nor changes it.
  if (job.opt.lox(4) && !job.opt.lox(5)) {
    p.file_index = q.file_index;
    p.kernels_in_file = q.kernels_in_file;
  }
  q.held_records = nullptr;
  return a == b && p == q;
}

// How many waves from `next` on are likely to keep the exchange, from the
// changes of the waves decided so far: the exchange ends after the
// j = l + 1/2 wave of the first l whose two waves change by at most EPSX,
// and the change falls about geometrically with l. decided[l] is that
// change for each l decided (negative: not yet). Returns `limit` when
// nothing can be told.
int waves_with_exchange(std::span<const WaveCall> calls, int next, const std::vector<float>& decided, float EPSX,
                        int limit) {
  int l2 = -1;
  for (int l = static_cast<int>(decided.size()) - 1; l >= 1; --l)
    if (decided[static_cast<std::size_t>(l)] >= 0.0f && decided[static_cast<std::size_t>(l - 1)] >= 0.0f) {
      l2 = l;
      break;
    }
  if (l2 < 0) return limit;
  const double d1 = decided[static_cast<std::size_t>(l2 - 1)], d2 = decided[static_cast<std::size_t>(l2)];
  if (!(d2 > EPSX) || !(d2 < d1) || !(d1 > 0.0)) return limit;
  const double steps = std::ceil(std::log(EPSX / d2) / std::log(d2 / d1));
  if (!(steps >= 1.0) || steps > 1000.0) return limit;
  const int l_stop = l2 + static_cast<int>(steps);
  for (int k = next; k < static_cast<int>(calls.size()); ++k) {
    const WaveCall& c = calls[static_cast<std::size_t>(k)];
    // One wave beyond the predicted end, against a prediction one short.
    if (c.index == 1 && c.F == l_stop + 1) return std::min(limit, k - next + 2);
  }
  return limit;
}

}  // namespace

// The workers of a job, one per thread beyond the main one.
class WavePool {
 public:
  // Workers 0..T-1, with arrays of `doubles` doubles.
  void provide(int T, int doubles) {
    for (std::unique_ptr<Worker>& w : workers_)
      if (w->work.single_words() != 2 * doubles) w = std::make_unique<Worker>(doubles, hub_);
    while (static_cast<int>(workers_.size()) < T) workers_.push_back(std::make_unique<Worker>(doubles, hub_));
  }
  Worker& operator[](int t) { return *workers_[static_cast<std::size_t>(t)]; }
  // Worker t (parked) stopped the job in a wave that was not taken: that
  // wave must be computed again, by a new worker.
  void replace_parked(int t, int doubles) {
    workers_[static_cast<std::size_t>(t)] = std::make_unique<Worker>(doubles, hub_);
  }

 private:
  ChunkHub hub_;  // first: the workers' threads wait on it until they are joined
  std::vector<std::unique_ptr<Worker>> workers_;
};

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

  // The workers are kept by the job for its later channels: their arrays
  // and the solver storage of their threads are touched once.
  if (!job.waves) job.waves = std::make_shared<WavePool>();
  WavePool& workers = *job.waves;
  const int doubles = job.work.single_words() / 2;
  workers.provide(T, doubles);

  int next = 0;
  // The change of the waves by the exchange for each l decided so far, as
  // the exchange stop compares it with EPSX (both j of the l).
  std::vector<float> decided;
  float partner_change = 0.0f;
  bool guessed_short = false;
  while (next < count) {
    // Once the exchange has ended and nothing non-local is left to solve, a
    // wave is a local integration: it is computed here, in order.
    if (job.opt.lox(6) && job.pot.NOCOR) {
      before(next);
      run_one(job, calls[static_cast<std::size_t>(next)], at, AK);
      after(next);
      ++next;
      continue;
    }
    // As many waves at once as there are threads, but no more than are
    // likely to keep the exchange: the threads left over share the work
    // inside the waves. Once such a guess has fallen short, every round is
    // full again.
    const int full = std::min(T, count - next);
    const int group = rewrites && next == 0 ? 1
                      : guessed_short       ? full
                                            : waves_with_exchange(calls, next, decided, job.pot.EPSX, full);
    const int unit = job.pot.NRY;
    const bool moves = (job.opt.lox(4) || job.opt.lox(5)) && unit >= 1 && unit <= 99;
    for (int t = 0; t < group; ++t) {
      Worker& w = workers[t];
      start_from(w, job, group < T);
      // Assumed: every wave before it in the group read or wrote its record.
      if (moves) w.job.pot.unit_pos[static_cast<std::size_t>(unit)] += t * record_bytes;
      if (job.opt.lox(5)) w.job.pot.kernels_read += t;
      w.opt_in = w.job.opt;
      w.pot_in = w.job.pot;
    }

    std::latch done(group);
    for (int t = 0; t < group; ++t) {
      Worker& w = workers[t];
      w.held.on_stop = [](void* l) { static_cast<std::latch*>(l)->count_down(); };
      w.held.on_stop_arg = &done;
      w.post([&w, &done, &at, &job, placed, AK, call = calls[static_cast<std::size_t>(next + t)]] {
        w.work.copy_words(job.work, 1, placed);
        cards::hold_thread_output(&w.held);
        w.job.pot.held_records = &w.records;
        Job& j = w.job;
        w.solved = onde_wave(j, call.F, call.index, j.work.real(at.POT, 4 * j.deck.INM), call.match,
                             j.work.real(call.wave, 2 * j.deck.INM), j.work.dbl(call.ampl, 2), call.TA, AK,
                             kernel_storage(j, at), w.E);
        w.job.pot.held_records = nullptr;
        cards::hold_thread_output(nullptr);
        done.count_down();
      });
    }
    done.wait();

    // Take the waves in order while each started from the state the one
    // before it left; the exchange stop is decided here, in that order.
    const int first = next;
    // A worker that stopped the job is parked before anything here can end
    // the job (its thread sleeps: it is detached, not joined).
    std::vector<int> parked;
    for (int t = 0; t < group; ++t)
      if (workers[t].held.stop_status >= 0) {
        workers[t].parked = true;
        parked.push_back(t);
      }
    for (int t = 0; t < group; ++t) {
      Worker& w = workers[t];
      if (t > 0 && !same_start(w, job)) break;
      const int k = first + t;
      const WaveCall& call = calls[static_cast<std::size_t>(k)];
      before(k);
      cards::listing().write_records(w.held.records);
      for (const HeldRecord& r : w.records) potfile_write_held(job.pot, r);
      if (w.held.stop_status >= 0) cards::stop_job(w.held.stop_status);
      // The index of the file written is kept by the main thread: the wave
      // left it as it found it.
      const float partner = job.pot.EPSX_PARTNER;
      std::vector<std::uint32_t> file_index = std::move(job.pot.file_index);
      const int kernels_in_file = job.pot.kernels_in_file;
      job.opt = w.job.opt;
      job.pot = w.job.pot;
      job.pot.held_records = nullptr;
      job.pot.EPSX_PARTNER = partner;
      job.pot.file_index = std::move(file_index);
      job.pot.kernels_in_file = kernels_in_file;
      job.ker = w.job.ker;
      job.work.copy_words(w.work, call.wave, 2 * INM);
      job.work.copy_words(w.work, 2 * call.ampl - 1, 4);
      if (job.opt.lo(37) && job.reg.IPWEND > job.reg.IPW)
        job.work.copy_words(w.work, job.reg.IPW, job.reg.IPWEND - job.reg.IPW);
      if (w.solved) {
        onde_exchange_stop(job, call.F, call.index, w.E);
        const int l = call.F + call.index - 2;
        if (call.index == 2) {
          partner_change = w.E;
        } else {
          if (static_cast<int>(decided.size()) <= l) decided.resize(static_cast<std::size_t>(l) + 1, -1.0f);
          decided[static_cast<std::size_t>(l)] = std::max(w.E, l > 0 ? partner_change : 0.0f);
        }
      }
      after(k);
      ++next;
    }
    // A wave that stopped the job but was not taken must be computed again:
    // its worker is replaced.
    for (const int t : parked) workers.replace_parked(t, doubles);
    if (!(rewrites && first == 0) && group < full && next - first == group && !(job.opt.lox(6) && job.pot.NOCOR))
      guessed_short = true;
  }
}

}  // namespace korv
