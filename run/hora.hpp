// Timing report: processor time of the job and time since the previous call,
// in hours, minutes, seconds and hundredths.
#pragma once

#include "run/state.hpp"

namespace korv {

// Reads the process clock and prints the report line.
void HORA(Timing& timing);
// The same with the user time given (seconds), for tests.
void HORA(Timing& timing, float user_seconds);

}  // namespace korv
