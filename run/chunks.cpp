#include "run/chunks.hpp"

#include <algorithm>

namespace korv {

void ChunkHub::take_chunks(Call& call) {
  for (;;) {
    const int c = call.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= call.chunks) return;
    (*call.f)(c);
  }
}

void ChunkHub::close(Call& call) {
  if (!call.open) return;
  call.open = false;
  open_.erase(std::find(open_.begin(), open_.end(), &call));
}

void ChunkHub::run(int chunks, const std::function<void(int)>& f) {
  Call call;
  call.f = &f;
  call.chunks = chunks;
  std::unique_lock<std::mutex> lock(mutex_);
  open_.push_back(&call);
  const bool idle = waiting_ > 0;
  lock.unlock();
  if (idle) wake_.notify_all();
  take_chunks(call);
  lock.lock();
  close(call);
  // Every chunk is taken: wait for the helpers still computing theirs (the
  // call ends with this function).
  call.done.wait(lock, [&] { return call.helpers == 0; });
}

void ChunkHub::help(std::unique_lock<std::mutex>& lock) {
  if (open_.empty()) return;
  Call& call = *open_.front();
  ++call.helpers;
  lock.unlock();
  take_chunks(call);
  lock.lock();
  close(call);
  if (--call.helpers == 0) call.done.notify_one();
}

}  // namespace korv
