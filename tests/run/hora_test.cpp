/*
 * Checks the timing lines HORA writes to the listing, with the user time passed in as seconds so
 * that the expected text does not depend on a real clock.
 */
#include "run/hora.hpp"

#include <gtest/gtest.h>

#include "cards/record.hpp"

namespace korv {
namespace {

struct Capture {
  std::string out;
  Capture() { cards::listing().capture(&out); }
  // The listing outlives this object, so it must let go of out before the string is destroyed.
  ~Capture() { cards::listing().capture(nullptr); }
};

TEST(Hora, FirstCallPrintsTheRemainingTimerValue) {
  Capture c;
  Timing t;
  HORA(t, 0.0f);
  EXPECT_EQ(c.out, " FIRST CALL TO HORA" + std::string(10, ' ') + "     21788HUND OF S\n");
}

TEST(Hora, TotalsTruncateAndRunTheTickClockSlightlySlow) {
  Capture c;
  Timing t;
  HORA(t, 0.0f);
  HORA(t, 3725.5f);
  // 3725.5 s of user time are 143288464 ticks (single-precision product),
  // 372177 printed hundredths: 1 h 2 min 1 s 77.
  EXPECT_NE(c.out.find(" *** TOTAL TIME ***  1H  2MN  1S 77HUND OF S          DIFFERENCE SINCE LAST CALL   "
                       "372177HUND OF S\n"),
            std::string::npos)
      << c.out;
}

TEST(Hora, QuickCallsAndNegativeTimerValues) {
  Capture c;
  Timing t;
  HORA(t, 100.0f);
  HORA(t, 300.0f);  // the timer is negative from about 218 s on
  HORA(t, 300.0f);
  // The total counts from the first call at 100 s: 200 s later it reads 199.80 s, or 19980
  // hundredths. Calling again at 300 s adds 0 and leaves the total alone.
  const std::string second = " *** TOTAL TIME ***  0H  3MN 19S 80HUND OF S          DIFFERENCE SINCE LAST CALL    19980HUND OF S\n";
  const std::string third = " *** TOTAL TIME ***  0H  3MN 19S 80HUND OF S          DIFFERENCE SINCE LAST CALL        0HUND OF S\n";
  EXPECT_NE(c.out.find(second + third), std::string::npos) << c.out;
  EXPECT_LT(t.LAST, 0);
}

}  // namespace
}  // namespace korv
