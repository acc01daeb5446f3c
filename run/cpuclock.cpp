/*
 * Divides the process's user-mode clock ticks by the tick rate, which is looked up once.
 */
#include "run/cpuclock.hpp"

#include <sys/times.h>
#include <unistd.h>

namespace korv {

float user_cpu_seconds() {
  struct tms t {};
  times(&t);
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  return static_cast<float>(static_cast<double>(t.tms_utime) / static_cast<double>(ticks_per_second));
}

}  // namespace korv
