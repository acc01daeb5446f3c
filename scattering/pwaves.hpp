// The partial waves of one channel, computed one after the other or, when
// each solves a non-local exchange system, on several threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kernels/onde.hpp"
#include "run/state.hpp"

namespace korv {

// One call of the partial-wave integrator: F = j + 1/2, the index of l, the
// matching record and five-point table of its l, and where its wave (2 INM
// single words) and its amplitude record (2 doubles) are stored.
struct WaveCall {
  int F = 0, index = 0;
  Matching match;
  std::array<double, 6> TA{};
  int wave = 0;  // single-word start of Re u, Im u
  int ampl = 0;  // double index of Re T, Im T
};

// Work-array places shared by every call of the channel.
struct WaveRegions {
  int POT = 0;          // single-word start of POT (4 INM words)
  int XKER = 0;         // single-word start of the exchange kernel (0: none)
  int xker_words = 0;   // its extent, 8 INM^2
};

// Words first .. first + count - 1 of a work array.
struct WordRange {
  std::int64_t first = 1, count = 0;
};

// Starts the threads that will compute `waves` partial waves with an
// exchange kernel (at most job.threads of them), ahead of those waves: each
// touches the given words of its private work array and sets up its solver
// storage for INM points, so that the memory is set up while the potential
// is still being computed on this thread. Nothing is computed; nothing is
// done on one thread.
void prepare_partial_waves(Job& job, int waves, int INM, std::vector<WordRange> touched);

// Runs ONDE for calls[0..], in order, as the sequential loop does: the
// state each wave leaves (exchange switched off, NOCOR, file position) is
// the state the next wave starts from. With threads > 1 and an exchange
// kernel the waves run as a pipeline on `threads` workers: each wave starts
// as soon as a worker is free, on a private copy of the job and of the
// placed part of the work array, on the assumption that the waves before it
// not yet taken leave the state as they found it (and each read or write one
// kernel record). Its result is kept apart until the waves before it are
// taken; a wave is kept only if its assumption held, otherwise it is
// computed again from the true state, and a wave computed in vain is
// stopped early. Kept waves are taken in order: their listing records and
// potential-file records (with the file's index) are written, their results
// copied back, and the exchange stop decided. The main thread calls
// before(k) and after(k) around wave k in that order, so that the listing
// is that of the sequential program. No more waves are started ahead than
// are likely to keep the exchange; threads without a wave share the work
// inside the others, in blocks fixed whatever the number of threads. Once
// the exchange has ended, the remaining local waves are computed on the
// main thread, and no wave is left running when this returns.
void run_partial_waves(Job& job, std::span<const WaveCall> calls, const WaveRegions& at, double AK, int threads,
                       const std::function<void(int)>& before, const std::function<void(int)>& after);

}  // namespace korv
