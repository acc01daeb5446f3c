// The one way the job ends: the listing (and every other output unit) is
// flushed, then the process exits with the given status:
//   kNormalEnd      the deck ran to FIN (or korvinp wrote its cards), --help;
//   kDetectedFailure the program found an error itself (an illegal card value,
//                   INPUT INCOMPLETE, NOT ENOUGH PLACE, a numerical failure, an
//                   energy not in the table); the message is in the listing;
//   kInputFailure   the card reader gave up on an unreadable field or an early
//                   end of input, or a file could not be opened or written; the
//                   diagnostic is on standard error.
#pragma once

namespace korv::cards {

inline constexpr int kNormalEnd = 0;
inline constexpr int kDetectedFailure = 1;
inline constexpr int kInputFailure = 2;

[[noreturn]] void stop_job(int status);

#if defined(KORV_FUZZ)
// In the fuzzing build the job does not end the process: stop_job flushes the
// units as usual and throws this, which only the fuzzing entry points catch.
// Everything a job owns (the work array, the job state, the scratch tables)
// is released by the unwinding; the next run starts from fresh state.
struct JobStopped {
  int status;
};
#endif

}  // namespace korv::cards
