// The run driver: one calculation after another until the deck says "FIN ".
#pragma once

#include "run/workarray.hpp"

namespace korv {

[[noreturn]] void run_driver(WorkArray& work, int size_in_doubles);

}  // namespace korv
