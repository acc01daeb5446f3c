#include "scattering/pwaves.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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

// Completion of the waves handed to the workers of a pool: a worker is
// busy from the moment a wave is handed to it until that wave has returned
// or has stopped the job (its thread then parks).
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
};

// The private copy of the job one thread computes a wave in, and that
// thread. The thread lives as long as the worker and waits for the next wave
// between waves, so that the storage it keeps for the solution of the
// exchange system (thread-local in ONDE) is set up once. While it has no
// wave of its own, or holds one not yet taken, it computes chunks of the
// waves of the other workers.
struct Worker {
  Worker(int doubles, ChunkHub& hub, Completion& completion)
      : work(doubles), job(work), hub_(hub), completion_(completion), thread([this] { serve(); }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // An idle thread is told to end and joined (after the wave it may still
  // be computing). A thread parked by a stop of the job inside its wave only
  // sleeps from then on and never touches the worker again: it is detached,
  // and ends with the process.
  ~Worker() {
    wait_idle();
    if (parked()) {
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

  // Runs f on the worker's thread; the worker is busy until f calls finish().
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(completion_.mutex);
      busy_ = true;
    }
    {
      std::lock_guard<std::mutex> lock(hub_.mutex());
      task = std::move(f);
    }
    hub_.notify();
  }
  // On the worker's thread: its wave has returned or stopped the job.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(completion_.mutex);
      busy_ = false;
    }
    completion_.done.notify_all();
  }
  // Waits until the wave handed to the worker has finished; everything the
  // worker's thread wrote is then visible here.
  void wait_idle() {
    std::unique_lock<std::mutex> lock(completion_.mutex);
    completion_.done.wait(lock, [this] { return !busy_; });
  }

  WorkArray work;
  Job job;
  Options opt_in;  // the state the wave was started from
  PotentialState pot_in;
  cards::HeldOutput held;            // its listing records (and a stop)
  std::vector<HeldRecord> records;   // its potential-file records
  bool solved = false;               // solved with the exchange kernel: E is its change
  float E = 0.0f;
  // Whether the thread, once idle, stopped the job in its wave and sleeps.
  bool parked() const { return held.stop_status >= 0; }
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
  Completion& completion_;
  bool busy_ = false;          // guarded by the completion's mutex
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
      if (w->work.single_words() != 2 * doubles) w = std::make_unique<Worker>(doubles, hub_, completion_);
    while (static_cast<int>(workers_.size()) < T)
      workers_.push_back(std::make_unique<Worker>(doubles, hub_, completion_));
  }
  Worker& operator[](int t) { return *workers_[static_cast<std::size_t>(t)]; }
  // Worker t stopped the job in a wave that was not taken (its thread is
  // parked): a new worker takes its place.
  void replace_parked(int t, int doubles) {
    workers_[static_cast<std::size_t>(t)] = std::make_unique<Worker>(doubles, hub_, completion_);
  }
  // Waits until no worker computes a wave (one left behind when the
  // exchange ended, or computed on a state that did not hold).
  void wait_all_idle() {
    for (std::unique_ptr<Worker>& w : workers_) w->wait_idle();
  }

 private:
  // First: the workers' threads wait on them until they are joined.
  ChunkHub hub_;
  Completion completion_;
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
  const int unit = job.pot.NRY;
  const bool moves = (job.opt.lox(4) || job.opt.lox(5)) && unit >= 1 && unit <= 99;

  // The workers are kept by the job for its later channels: their arrays
  // and the solver storage of their threads are touched once.
  if (!job.waves) job.waves = std::make_shared<WavePool>();
  WavePool& workers = *job.waves;
  const int doubles = job.work.single_words() / 2;
  workers.provide(T, doubles);

  // The waves run as a pipeline: up to T consecutive waves are being
  // computed at any time, each started on the assumption that the waves
  // before it that are not yet taken leave the state as they found it (and
  // each read or write one kernel record). They are taken strictly in
  // order; as each is taken its worker starts the next wave. A wave whose
  // assumption did not hold is dropped with every wave after it, and the
  // pipeline starts again from the true state.
  std::vector<int> idle;  // workers without a wave to be taken, used last first
  for (int t = T - 1; t >= 0; --t) idle.push_back(t);
  std::deque<int> flight;  // the workers of waves next .. launched - 1, in order
  int next = 0, launched = 0;
  // Drops every wave not yet taken; their workers may still be computing
  // them, and are waited for when they are given a wave again.
  auto drop_flight = [&]() {
    while (!flight.empty()) {
      idle.push_back(flight.back());
      flight.pop_back();
    }
    launched = next;
  };
  // Wave k on worker t, ahead of the waves next .. k - 1. The worker's copy
  // of the placed part of the work array is made here, on the thread that
  // alone writes the job's array.
  auto launch = [&](int k, int t) {
    workers[t].wait_idle();
    if (workers[t].parked()) workers.replace_parked(t, doubles);
    Worker& w = workers[t];
    const int ahead = k - next;
    start_from(w, job, true);
    if (moves) w.job.pot.unit_pos[static_cast<std::size_t>(unit)] += ahead * record_bytes;
    if (job.opt.lox(5)) w.job.pot.kernels_read += ahead;
    w.opt_in = w.job.opt;
    w.pot_in = w.job.pot;
    w.work.copy_words(job.work, 1, placed);
    w.held.on_stop = [](void* worker) { static_cast<Worker*>(worker)->finish(); };
    w.held.on_stop_arg = &w;
    w.post([&w, at, AK, call = calls[static_cast<std::size_t>(k)]] {
      cards::hold_thread_output(&w.held);
      w.job.pot.held_records = &w.records;
      Job& j = w.job;
      w.solved = onde_wave(j, call.F, call.index, j.work.real(at.POT, 4 * j.deck.INM), call.match,
                           j.work.real(call.wave, 2 * j.deck.INM), j.work.dbl(call.ampl, 2), call.TA, AK,
                           kernel_storage(j, at), w.E);
      w.job.pot.held_records = nullptr;
      cards::hold_thread_output(nullptr);
      w.finish();
    });
  };

  // The change of the waves by the exchange for each l decided so far, as
  // the exchange stop compares it with EPSX (both j of the l).
  std::vector<float> decided;
  float partner_change = 0.0f;
  // Waves beyond the predicted end of the exchange are not started; once
  // such a prediction has fallen short, the pipeline is always full.
  bool guessed_short = false;
  int predicted_end = count;
  while (next < count) {
    // Once the exchange has ended and nothing non-local is left to solve, a
    // wave is a local integration: it is computed here, in order; the waves
    // started ahead assumed the exchange and are dropped.
    if (job.opt.lox(6) && job.pot.NOCOR) {
      drop_flight();
      before(next);
      run_one(job, calls[static_cast<std::size_t>(next)], at, AK);
      after(next);
      ++next;
      continue;
    }
    // Start waves while workers are free, but no more than are likely to
    // keep the exchange.
    int ahead = rewrites && next == 0 ? 1 : T;
    if (!guessed_short && !(rewrites && next == 0)) {
      ahead = waves_with_exchange(calls, next, decided, job.pot.EPSX, T);
      if (ahead < T) predicted_end = next + ahead;
    }
    while (!idle.empty() && launched < count && launched - next < ahead) {
      const int t = idle.back();
      idle.pop_back();
      launch(launched, t);
      flight.push_back(t);
      ++launched;
    }

    // Take the next wave if it started from the state the waves before it
    // left; the exchange stop is decided here, in order.
    const int t = flight.front();
    Worker& w = workers[t];
    w.wait_idle();
    if (!same_start(w, job)) {
      drop_flight();
      continue;
    }
    flight.pop_front();
    idle.push_back(t);
    const int k = next;
    const WaveCall& call = calls[static_cast<std::size_t>(k)];
    before(k);
    cards::listing().write_records(w.held.records);
    for (const HeldRecord& r : w.records) potfile_write_held(job.pot, r);
    if (w.held.stop_status >= 0) {
      // No wave may still be running when the job ends.
      workers.wait_all_idle();
      cards::stop_job(w.held.stop_status);
    }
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
    if (next == predicted_end && next < count && !(job.opt.lox(6) && job.pot.NOCOR)) guessed_short = true;
  }
  // Waves started ahead of the end of the exchange may still be running:
  // they touch nothing but their workers, which wait for them before the
  // next wave.
}

}  // namespace korv
