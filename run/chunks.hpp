// Work inside one computation shared by several threads: the work is cut
// into a fixed number of chunks (a fixed size of rows or columns, whatever
// the number of threads), each chunk writes only its own part of the result
// and computes it with the same arithmetic in the same order as a single
// thread would, so the result does not depend on which thread computes which
// chunk, nor on how many threads there are.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korv {

// Threads that are idle take chunks of the calls open on a hub. The thread
// calling run() computes chunks of its own call too, so that a call always
// completes, helped or not. Chunks are taken by an atomic counter; the mutex
// only guards the list of open calls and the helpers registered on each.
class ChunkHub {
 public:
  // Calls f(c) once for each c in [0, chunks) and returns when all have
  // returned. f must not write the listing nor stop the job.
  void run(int chunks, const std::function<void(int)>& f);

  // For the helper threads, with `lock` held on mutex(): waiting until
  // `ready` holds or a call is open (ready is checked first), and computing
  // chunks of the oldest open call (the lock is released meanwhile).
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    // The calls of a wave follow each other closely: a helper first watches
    // for the next one for a while without sleeping, so that taking it costs
    // no wake-up.
    if (open_.empty()) {
      const int opened = opened_.load(std::memory_order_relaxed), posted = posted_.load(std::memory_order_relaxed);
      lock.unlock();
      spin_for_call(opened, posted);
      lock.lock();
    }
    ++waiting_;
    wake_.wait(lock, [&] { return ready() || !open_.empty(); });
    --waiting_;
  }
  void help(std::unique_lock<std::mutex>& lock);

  std::mutex& mutex() { return mutex_; }
  // Wakes the waiting helpers, for work posted to them otherwise.
  void notify() {
    posted_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
  }

 private:
  struct Call {
    const std::function<void(int)>* f = nullptr;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> helpers{0};  // changed with the mutex held
    bool open = true;
    std::condition_variable done;
  };
  // Computes chunks of call while any is left.
  static void take_chunks(Call& call);
  void close(Call& call);  // with the lock held
  // Returns when a call opens or work is posted after the counts given, or
  // after a tenth of a millisecond.
  void spin_for_call(int opened, int posted) const;
  std::mutex mutex_;
  std::condition_variable wake_;
  int waiting_ = 0;                 // helpers asleep on wake_
  std::atomic<int> opened_{0};      // calls opened so far, watched without the lock
  std::atomic<int> posted_{0};      // other work posted so far, likewise
  std::vector<Call*> open_;  // calls that may have chunks left, oldest first
};

// Threads that do nothing but compute chunks of the calls opened on a hub,
// until they are destroyed (for a computation outside the partial-wave
// pool, whose workers help in the same way between their waves).
class ChunkHelpers {
 public:
  ChunkHelpers(ChunkHub& hub, int n);
  ChunkHelpers(const ChunkHelpers&) = delete;
  ChunkHelpers& operator=(const ChunkHelpers&) = delete;
  ~ChunkHelpers();

 private:
  ChunkHub& hub_;
  bool quit_ = false;  // guarded by the hub's mutex
  std::vector<std::thread> threads_;
};

// f(c) for c in [0, chunks): shared on the hub when there is one, otherwise
// in order on this thread.
inline void for_chunks(ChunkHub* hub, int chunks, const std::function<void(int)>& f) {
  if (hub != nullptr && chunks > 1) {
    hub->run(chunks, f);
    return;
  }
  for (int c = 0; c < chunks; ++c) f(c);
}

// f(lo, hi) for the items [lo, hi) of [0, n), in blocks of `size` items
// (the last one shorter) shared on the hub; without a hub, one call for all
// the items, which gives the same result when the items are independent.
template <class F>
void for_blocks(ChunkHub* hub, int n, int size, F&& f) {
  if (hub == nullptr || n <= size) {
    if (n > 0) f(0, n);
    return;
  }
  const int chunks = (n + size - 1) / size;
  hub->run(chunks, [&](int c) { f(c * size, c == chunks - 1 ? n : (c + 1) * size); });
}

// The number of chunks of `size` items that cover n items.
inline int chunk_count(int n, int size) { return n <= 0 ? 0 : (n + size - 1) / size; }

}  // namespace korv
