// The storage check shared by every routine that places data in the work
// array, and the overprint line that names the routine before the job stops.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Request numbers: 3 section readers and what they call, 4 Coulomb-correction
// series, 5 end-of-input total. N is the first single word after the request.
// Returns true when N <= NDIM (LO(19) cleared, nothing printed); otherwise sets
// LO(19), prints " NOT ENOUGH PLACE .....   REQUEST" with the request number and
// both extents, and returns false: the caller then calls fail_in.
bool storage_check(Options& opt, int request, std::int64_t NDIM, std::int64_t N);

// Prints the record "+", 80 blanks, "IN " and the routine name (over the
// previous line, the name in print column 81) and stops the job with the
// detected-failure status.
[[noreturn]] void fail_in(std::string_view routine);

// Stops the job with the detected-failure status after a message the caller
// has printed, without an overprint line.
[[noreturn]] void stop_failure();

// A value read from the deck that no calculation can use: the line
// " ILLEGAL VALUE OF <name> :" with the value, then the stop.
[[noreturn]] void illegal_value(std::string_view name, std::int64_t value);
[[noreturn]] void illegal_value(std::string_view name, double value);

// The guard after a stage of the calculation: when a value of the table is
// not a finite number (an overflow or an invalid operation upstream), the
// line " NOT A FINITE NUMBER IN THE <quantity>", the overprint naming the
// routine that computed it, and the stop. Nothing the stage computed is then
// printed with NaN or Infinity.
void require_finite(const RealView& values, std::string_view quantity, std::string_view routine);
void require_finite(const DoubleView& values, std::string_view quantity, std::string_view routine);
void require_finite(double value, std::string_view quantity, std::string_view routine);

}  // namespace korv
