#include "scattering/pwaves.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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

// What a wave computed ahead hands to the main thread: the state it
// started from and the state it left, its listing records (and a stop of
// the job), its potential-file records and the words of the work array it
// wrote (the wave, its amplitude and the form-factor table).
struct WaveResult {
  Options opt_in, opt;
  PotentialState pot_in, pot;
  KernelScalars ker;
  cards::HeldOutput held;
  std::vector<HeldRecord> records;
  bool solved = false;  // solved with the exchange kernel: E is its change
  float E = 0.0f;
  std::vector<std::uint32_t> wave, ampl, table;
  std::atomic<bool> cancel{false};  // the main thread will not use it
  bool ready = false;  // guarded by the completion's mutex
  struct Worker* owner = nullptr;
};

// The words first..first+count-1 of a work array, and back.
std::vector<std::uint32_t> save_words(WorkArray& work, int first, int count) {
  const std::uint32_t* w = work.real(first, count).words();
  return std::vector<std::uint32_t>(w, w + count);
}
void restore_words(WorkArray& work, int first, const std::vector<std::uint32_t>& words) {
  const int count = static_cast<int>(words.size());
  if (count > 0) std::memcpy(work.real(first, count).words(), words.data(), sizeof(std::uint32_t) * words.size());
}

// The waves handed to the workers of a pool end here: a worker is busy from
// the moment a wave is handed to it until that wave has returned, or has
// stopped the job (its thread then parks for good).
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
};

// The private copy of the job one thread computes a wave in, and that
// thread. The thread lives as long as the worker and waits for the next wave
// between waves, so that the storage it keeps for the solution of the
// exchange system (thread-local in ONDE) is set up once. While it has no
// wave, it computes chunks of the waves of the other workers.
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
    if (parked_) {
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
  // On the worker's thread: the wave of r has returned (parks: or stopped
  // the job, and the thread sleeps from now on).
  void finish(WaveResult& r, bool parks) {
    {
      std::lock_guard<std::mutex> lock(completion_.mutex);
      r.ready = true;
      busy_ = false;
      parked_ = parks;
    }
    completion_.done.notify_all();
  }
  // On the worker's thread: work other than a wave has been done.
  void finish_touch() {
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
  // With the pool's mutex held.
  bool busy() const { return busy_; }
  bool parked() const { return parked_; }

  WorkArray work;
  Job job;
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
  bool busy_ = false, parked_ = false;  // guarded by the completion's mutex
  std::function<void()> task;           // guarded by the hub's mutex
  bool quit = false;                    // likewise
  std::thread thread;  // last: starts once everything above is built
};

// The job state a wave starts from, with its work inside shared on the
// pool's hub.
void start_from(Worker& w, const Job& job) {
  w.job.opt = job.opt;
  w.job.deck = job.deck;
  w.job.reg = job.reg;
  w.job.chan = job.chan;
  w.job.inter = job.inter;
  w.job.ker = job.ker;
  w.job.pot = job.pot;
  w.job.timing = job.timing;
  w.job.threads = 1;
  w.job.baseline_lanes = job.baseline_lanes;
  w.job.chunks = &w.hub();
}

// Whether the wave of result w started from the state the job is in now, as
// far as the wave reads it. Left out: LO(31) (natural or unnatural kernel),
// set before every kernel call and read only there, and the change of the
// partner wave kept for the exchange stop, which only the decision reads.
bool same_start(const WaveResult& w, const Job& job) {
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
    // Both waves of the next l beyond the predicted end, against a
    // prediction one l short (waves computed beyond the end are stopped).
    if (c.index == 1 && c.F == l_stop + 1) return std::min(limit, k - next + 3);
  }
  return limit;
}

}  // namespace

// The workers of a job, one per thread beyond the main one.
class WavePool {
 public:
  WavePool() = default;
  WavePool(const WavePool&) = delete;
  WavePool& operator=(const WavePool&) = delete;
  ~WavePool() { settle(); }

  // Workers 0..T-1, with arrays of `doubles` doubles; those prepare() is
  // still making come into use as they are made.
  void provide(int T, int doubles) {
    if (setup_.joinable() && T <= static_cast<int>(workers_.size())) return;
    settle();
    make(T, doubles);
  }
  // The first workers of the job made, and the given words of each array
  // touched, on a thread of its own: starting a thread takes long enough to
  // matter, and the first touch of fresh memory longer still.
  void prepare(int T, int doubles, int INM, std::vector<WordRange> touched) {
    if (!workers_.empty() || setup_.joinable()) return;
    workers_.resize(static_cast<std::size_t>(T));
    setup_ = std::thread([this, T, doubles, INM, touched = std::move(touched)] {
      for (int t = 0; t < T; ++t) {
        auto w = std::make_unique<Worker>(doubles, hub_, completion_);
        touch(*w, INM, touched);
        {
          std::lock_guard<std::mutex> lock(completion_.mutex);
          workers_[static_cast<std::size_t>(t)] = std::move(w);
          made_ = t + 1;
        }
        completion_.done.notify_all();
      }
    });
  }
  Worker& operator[](int t) { return *workers_[static_cast<std::size_t>(t)]; }
  Completion& completion() { return completion_; }
  // With the completion's mutex held: whether one of workers 0..T-1 is made
  // and has no wave.
  bool any_idle(int T) {
    for (int k = 0; k < std::min(T, made_); ++k)
      if (!(*this)[k].busy()) return true;
    return false;
  }
  // A worker among 0..T-1 made and without a wave, or -1; one whose thread
  // stopped the job in a wave that was not taken (and is parked) is
  // replaced first.
  int idle_worker(int T, int doubles) {
    int t = -1;
    bool parked = false;
    {
      std::lock_guard<std::mutex> lock(completion_.mutex);
      for (int k = 0; k < std::min(T, made_) && t < 0; ++k)
        if (!(*this)[k].busy()) {
          t = k;
          parked = (*this)[k].parked();
        }
    }
    if (parked) workers_[static_cast<std::size_t>(t)] = std::make_unique<Worker>(doubles, hub_, completion_);
    return t;
  }
  // Waits until the workers are made and none computes a wave.
  void wait_all_idle() {
    settle();
    for (std::unique_ptr<Worker>& w : workers_) w->wait_idle();
  }

 private:
  // Waits for the making started by prepare().
  void settle() {
    if (setup_.joinable()) setup_.join();
  }
  void make(int T, int doubles) {
    for (std::unique_ptr<Worker>& w : workers_)
      if (w->work.single_words() != 2 * doubles) w = std::make_unique<Worker>(doubles, hub_, completion_);
    while (static_cast<int>(workers_.size()) < T)
      workers_.push_back(std::make_unique<Worker>(doubles, hub_, completion_));
    std::lock_guard<std::mutex> lock(completion_.mutex);
    made_ = static_cast<int>(workers_.size());
  }
  // Has worker w set up its solver storage and write zeros (the value its
  // array holds) to the given words of its array, on its own thread.
  static void touch(Worker& w, int INM, const std::vector<WordRange>& touched) {
    w.post([&w, INM, touched] {
      onde_prepare_thread(INM);
      const std::int64_t size = w.work.single_words();
      for (const WordRange& r : touched) {
        const std::int64_t first = std::max<std::int64_t>(r.first, 1);
        const std::int64_t last = std::min(r.first + r.count - 1, size);
        if (last >= first) w.work.real(static_cast<int>(first), static_cast<int>(last - first + 1)).fill(0.0f);
      }
      w.finish_touch();
    });
  }

  // First: the workers' threads wait on them until they are joined.
  ChunkHub hub_;
  Completion completion_;
  std::vector<std::unique_ptr<Worker>> workers_;
  int made_ = 0;  // workers_[0 .. made_-1] are made; guarded by the completion's mutex
  std::thread setup_;
};

void prepare_partial_waves(Job& job, int waves, int INM, std::vector<WordRange> touched) {
  const int T = std::min(job.threads, waves);
  if (T <= 1) return;
  if (!job.waves) job.waves = std::make_shared<WavePool>();
  const int doubles = job.work.single_words() / 2;
  job.waves->prepare(T, doubles, INM, std::move(touched));
}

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
  // The form-factor table the waves write (the local term of each wave, and
  // the first wave's derivative couplings).
  const int table_first = job.reg.IPW;
  const int table_words = job.opt.lo(37) ? std::max(job.reg.IPWEND - job.reg.IPW, 0) : 0;

  // The workers are kept by the job for its later channels: their arrays
  // and the solver storage of their threads are touched once.
  if (!job.waves) job.waves = std::make_shared<WavePool>();
  WavePool& workers = *job.waves;
  const int doubles = job.work.single_words() / 2;
  workers.provide(T, doubles);
  Completion& completion = workers.completion();

  // The waves run as a pipeline: each is started on the assumption that the
  // waves before it not yet taken leave the state as they found it (and
  // each read or write one kernel record), as soon as a worker is free. Its
  // result is kept until the waves before it are taken, and the worker goes
  // on with another wave. The waves are taken strictly in order; a wave
  // whose assumption did not hold is dropped with every wave after it, and
  // the pipeline starts again from the true state.
  std::deque<std::shared_ptr<WaveResult>> flight;  // waves next .. launched - 1
  int next = 0, launched = 0;
  auto drop_flight = [&]() {
    for (const std::shared_ptr<WaveResult>& r : flight) r->cancel.store(true, std::memory_order_relaxed);
    flight.clear();
    launched = next;
  };
  // Wave k on worker t. The worker's copy of the placed part of the work
  // array is made here, on the thread that alone writes the job's array.
  auto launch = [&](int k, int t) {
    Worker& w = workers[t];
    auto r = std::make_shared<WaveResult>();
    const int ahead = k - next;
    start_from(w, job);
    w.job.cancelled = &r->cancel;
    if (moves) w.job.pot.unit_pos[static_cast<std::size_t>(unit)] += ahead * record_bytes;
    if (job.opt.lox(5)) w.job.pot.kernels_read += ahead;
    r->opt_in = w.job.opt;
    r->pot_in = w.job.pot;
    r->owner = &w;
    w.work.copy_words(job.work, 1, placed);
    r->held.on_stop = [](void* p) {
      WaveResult& res = *static_cast<WaveResult*>(p);
      res.owner->finish(res, true);
    };
    r->held.on_stop_arg = r.get();
    w.post([&w, r, at, AK, table_first, table_words, call = calls[static_cast<std::size_t>(k)]] {
      cards::hold_thread_output(&r->held);
      Job& j = w.job;
      j.pot.held_records = &r->records;
      r->solved = onde_wave(j, call.F, call.index, j.work.real(at.POT, 4 * j.deck.INM), call.match,
                            j.work.real(call.wave, 2 * j.deck.INM), j.work.dbl(call.ampl, 2), call.TA, AK,
                            kernel_storage(j, at), r->E);
      j.pot.held_records = nullptr;
      cards::hold_thread_output(nullptr);
      r->opt = j.opt;
      r->pot = j.pot;
      r->ker = j.ker;
      r->wave = save_words(j.work, call.wave, 2 * j.deck.INM);
      r->ampl = save_words(j.work, 2 * call.ampl - 1, 4);
      if (table_words > 0) r->table = save_words(j.work, table_first, table_words);
      w.finish(*r, false);
    });
    flight.push_back(std::move(r));
  };

  // The change of the waves by the exchange for each l decided so far, as
  // the exchange stop compares it with EPSX (both j of the l).
  std::vector<float> decided;
  float partner_change = 0.0f;
  // Waves beyond the predicted end of the exchange are not started; once
  // such a prediction has fallen short, as many are started as may be.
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
    // Up to 2T waves ahead, but no more than are likely to keep the
    // exchange once that can be told.
    int ahead = 2 * T;
    if (rewrites && next == 0) {
      ahead = 1;
    } else if (guessed_short) {
      ahead = 2 * T;
    } else {
      const int likely = waves_with_exchange(calls, next, decided, job.pot.EPSX, count);
      if (likely < count) {
        ahead = std::min(likely, 2 * T);
        predicted_end = next + likely;
      }
    }
    const bool more = launched < count && launched - next < std::max(ahead, 1);
    if (more) {
      const int t = workers.idle_worker(T, doubles);
      if (t >= 0) {
        launch(launched++, t);
        continue;
      }
    }

    // The next wave, once it is ready, or a worker free to start another
    // (all may still be setting up their storage).
    {
      std::unique_lock<std::mutex> lock(completion.mutex);
      completion.done.wait(lock, [&] {
        if (!flight.empty() && flight.front()->ready) return true;
        return more && workers.any_idle(T);
      });
      if (flight.empty() || !flight.front()->ready) continue;
    }
    WaveResult& r = *flight.front();
    // Taken if it started from the state the waves before it left; the
    // exchange stop is decided here, in order.
    if (!same_start(r, job)) {
      drop_flight();
      continue;
    }
    const std::shared_ptr<WaveResult> kept = std::move(flight.front());
    flight.pop_front();
    const int k = next;
    const WaveCall& call = calls[static_cast<std::size_t>(k)];
    before(k);
    cards::listing().write_records(r.held.records);
    for (const HeldRecord& rec : r.records) potfile_write_held(job.pot, rec);
    if (r.held.stop_status >= 0) {
      // No wave may still be running when the job ends.
      workers.wait_all_idle();
      cards::stop_job(r.held.stop_status);
    }
    // The index of the file written is kept by the main thread: the wave
    // left it as it found it.
    const float partner = job.pot.EPSX_PARTNER;
    std::vector<std::uint32_t> file_index = std::move(job.pot.file_index);
    const int kernels_in_file = job.pot.kernels_in_file;
    job.opt = r.opt;
    job.pot = r.pot;
    job.pot.held_records = nullptr;
    job.pot.EPSX_PARTNER = partner;
    job.pot.file_index = std::move(file_index);
    job.pot.kernels_in_file = kernels_in_file;
    job.ker = r.ker;
    restore_words(job.work, call.wave, r.wave);
    restore_words(job.work, 2 * call.ampl - 1, r.ampl);
    restore_words(job.work, table_first, r.table);
    if (r.solved) {
      onde_exchange_stop(job, call.F, call.index, r.E);
      const int l = call.F + call.index - 2;
      if (call.index == 2) {
        partner_change = r.E;
      } else {
        if (static_cast<int>(decided.size()) <= l) decided.resize(static_cast<std::size_t>(l) + 1, -1.0f);
        decided[static_cast<std::size_t>(l)] = std::max(r.E, l > 0 ? partner_change : 0.0f);
      }
    }
    after(k);
    ++next;
    if (next == predicted_end && next < count && !(job.opt.lox(6) && job.pot.NOCOR)) guessed_short = true;
  }
  // Waves started ahead of the end of the exchange may still be running:
  // they are stopped, since nothing may be left running when the channel
  // (or the job) ends.
  drop_flight();
  workers.wait_all_idle();
}

}  // namespace korv
