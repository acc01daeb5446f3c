// The run driver: one calculation after another until the deck says "FIN ".
#pragma once

#include "run/workarray.hpp"

namespace korv {

// threads, baseline_lanes: see Job::threads and Job::baseline_lanes.
[[noreturn]] void run_driver(WorkArray& work, int size_in_doubles, int threads = 1, bool baseline_lanes = false);

}  // namespace korv
