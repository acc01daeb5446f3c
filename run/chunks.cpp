/*
 * Shares the chunks of one call between its caller and idle helper threads. run() lists a Call
 * from its own stack, computes chunks itself, closes the call and waits until its helper count is
 * zero. Helpers alternate wait() and help() until quit_ is set.
 */
#include "run/chunks.hpp"

#include <algorithm>
#include <chrono>

namespace korv {

void ChunkHub::take_chunks(Call& call) {
  for (;;) {
    const int c = call.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= call.chunks) return;
    (*call.f)(c);
  }
}

void ChunkHub::close(Call& call) {
  // The owner and each helper come here when the counter runs out; only the first removes the
  // entry.
  if (!call.open) return;
  call.open = false;
  open_.erase(std::find(open_.begin(), open_.end(), &call));
}

void ChunkHub::spin_for_call(int opened, int posted) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  for (int k = 1;; ++k) {
    if (opened_.load(std::memory_order_acquire) != opened || posted_.load(std::memory_order_acquire) != posted) return;
    if (k % 1024 == 0 && std::chrono::steady_clock::now() > until) return;
  }
}

void ChunkHub::run(int chunks, const std::function<void(int)>& f) {
  Call call;
  call.f = &f;
  call.chunks = chunks;
  std::unique_lock<std::mutex> lock(mutex_);
  open_.push_back(&call);
  opened_.fetch_add(1, std::memory_order_release);
  const bool asleep = waiting_ > 0;
  lock.unlock();
  if (asleep) wake_.notify_all();
  take_chunks(call);
  lock.lock();
  // Once off the list, the call can gain no new helpers, so the count can only fall.
  close(call);
  // Every chunk is taken: wait for the helpers still computing theirs (the
  // call ends with this function); they are usually about to finish.
  if (call.helpers.load(std::memory_order_acquire) != 0) {
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int k = 1; call.helpers.load(std::memory_order_acquire) != 0; ++k)
      if (k % 1024 == 0 && std::chrono::steady_clock::now() > until) break;
    // The last helper notifies under the mutex, so retaking it keeps call.done alive until that
    // notify returns.
    lock.lock();
  }
  call.done.wait(lock, [&] { return call.helpers.load(std::memory_order_relaxed) == 0; });
}

void ChunkHub::help(std::unique_lock<std::mutex>& lock) {
  if (open_.empty()) return;
  Call& call = *open_.front();
  // Registered before unlocking, so run() cannot return while this thread still uses call.
  call.helpers.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  take_chunks(call);
  lock.lock();
  close(call);
  if (call.helpers.fetch_sub(1, std::memory_order_release) == 1) call.done.notify_one();
}

ChunkHelpers::ChunkHelpers(ChunkHub& hub, int n) : hub_(hub) {
  for (int k = 0; k < n; ++k)
    threads_.emplace_back([this] {
      std::unique_lock<std::mutex> lock(hub_.mutex());
      for (;;) {
        hub_.wait(lock, [this] { return quit_; });
        if (quit_) return;
        hub_.help(lock);
      }
    });
}

ChunkHelpers::~ChunkHelpers() {
  {
    std::lock_guard<std::mutex> lock(hub_.mutex());
    quit_ = true;
  }
  // The mutex is already released here, since a woken helper must retake it to see quit_.
  hub_.notify();
  for (std::thread& t : threads_) t.join();
}

}  // namespace korv
