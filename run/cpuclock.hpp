// User processor time of this process, from the operating system's process
// times (clock ticks of user time divided by the ticks per second).
#pragma once

namespace korv {

float user_cpu_seconds();

}  // namespace korv
