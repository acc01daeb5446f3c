#include "run/hora.hpp"

#include <cmath>
#include <limits>

#include "cards/record.hpp"
#include "run/cpuclock.hpp"

namespace korv {

namespace {

// The timer falls from 2^23 - 1 in ticks of 1/38461.539 s; 385 ticks make one
// printed hundredth.
constexpr std::int32_t kTimerStart = 8388607;
constexpr float kTicksPerSecond = 38461.539f;
constexpr std::int32_t kTicksPerHundredth = 385;

std::int32_t timer_value(float user_seconds) {
  float ticks = kTicksPerSecond * user_seconds;  // single-precision product
  // Nearest integer, halves away from zero; beyond the 32-bit count the
  // report is meaningless, so the count is held at its limit.
  double n = std::round(static_cast<double>(ticks));
  if (n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
  if (n < 0) n = 0;
  return kTimerStart - static_cast<std::int32_t>(n);  // cannot overflow: n < 2^31
}

}  // namespace

void HORA(Timing& timing) { HORA(timing, user_cpu_seconds()); }

void HORA(Timing& timing, float user_seconds) {
  const std::int32_t V = timer_value(user_seconds);
  if (!timing.started) {
    timing.started = true;
    timing.START = V;
    timing.LAST = V;
    static const cards::Format f("(' FIRST CALL TO HORA',10X,I10,'HUND OF S')");
    cards::listing().write(f, V / kTicksPerHundredth);
    return;
  }
  // Differences in 64 bits: the timer goes negative after about 218 s.
  const std::int64_t D = static_cast<std::int64_t>(timing.LAST) - V;
  const std::int64_t TT = static_cast<std::int64_t>(timing.START) - V;
  timing.LAST = V;
  const std::int64_t DH = D / kTicksPerHundredth;
  std::int64_t TH = TT / kTicksPerHundredth;
  std::int64_t SEC = TH / 100;
  TH -= 100 * SEC;
  std::int64_t MIN = SEC / 60;
  SEC -= 60 * MIN;
  const std::int64_t HRS = MIN / 60;
  MIN -= 60 * HRS;
  static const cards::Format f(
      "(' *** TOTAL TIME ***',I3,'H',I3,'MN',I3,'S',I3,'HUND OF S',10X,'DIFFERENCE SINCE LAST CALL',I9,"
      "'HUND OF S')");
  cards::listing().write(f, HRS, MIN, SEC, TH, DH);
}

}  // namespace korv
