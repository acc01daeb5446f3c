// The one way the job ends: the listing (and every other output unit) is
// flushed, then the process exits with the given status. Status 0 for every
// stop the program decides on, normal or on an error it detected itself;
// kInputFailure when the card reader gives up.
#pragma once

namespace korv::cards {

inline constexpr int kInputFailure = 2;

[[noreturn]] void stop_job(int status);

}  // namespace korv::cards
