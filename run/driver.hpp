// The run driver: one calculation after another until the deck says "FIN ".
#pragma once

#include "run/workarray.hpp"

namespace korv {

// threads: see Job::threads.
[[noreturn]] void run_driver(WorkArray& work, int size_in_doubles, int threads = 1);

}  // namespace korv
