/*
 * Reports fatal conditions on the listing and ends the job with one shared failure code. The
 * storage test instead returns its verdict, leaving the caller to act. The finiteness checks print
 * the quantity first, then go through fail_in, which adds the routine and stops.
 */
#include "run/storage.hpp"

#include <cmath>

#include "cards/record.hpp"
#include "cards/stop.hpp"

namespace korv {

// A request equal to NDIM fits: with NDIM 1000, N = 1000 passes and 1001 fails. Both paths rewrite
// LO(19), so it reflects only the latest check.
bool storage_check(Options& opt, int request, std::int64_t NDIM, std::int64_t N) {
  if (N <= NDIM) {
    opt.set_lo(19, false);
    return true;
  }
  opt.set_lo(19, true);
  static const cards::Format f("(' NOT ENOUGH PLACE .....   REQUEST',I2,I10,' ALLOWED',I10,' REQUESTED')");
  cards::listing().write(f, request, NDIM, N);
  return false;
}

void fail_in(std::string_view routine) {
  // Carriage control '+' overprints the previous line, so the message it completes must be written
  // first.
  static const cards::Format f("('+',80X,'IN ',A)");
  cards::listing().write(f, routine);
  cards::stop_job(cards::kDetectedFailure);
}

void stop_failure() { cards::stop_job(cards::kDetectedFailure); }

void illegal_value(std::string_view name, std::int64_t value) {
  static const cards::Format f("(' ILLEGAL VALUE OF ',A,' :',I12)");
  cards::listing().write(f, name, value);
  stop_failure();
}

void illegal_value(std::string_view name, double value) {
  static const cards::Format f("(' ILLEGAL VALUE OF ',A,' :',E15.6)");
  // Infinity and NaN have no digits for E15.6.
  if (std::isfinite(value)) {
    cards::listing().write(f, name, value);
  } else {
    // A value punched beyond the range of the receiving variable.
    static const cards::Format g("(' ILLEGAL VALUE OF ',A,' : BEYOND THE RANGE OF THE MACHINE')");
    cards::listing().write(g, name);
  }
  stop_failure();
}

namespace {
[[noreturn]] void not_finite(std::string_view quantity, std::string_view routine) {
  static const cards::Format f("(' NOT A FINITE NUMBER IN THE ',A)");
  cards::listing().write(f, quantity);
  fail_in(routine);
}
}  // namespace

// An empty view passes; the first non-finite element ends the scan.
void require_finite(const RealView& values, std::string_view quantity, std::string_view routine) {
  for (int i = 1; i <= values.size(); ++i)
    if (!std::isfinite(values(i))) not_finite(quantity, routine);
}

void require_finite(const DoubleView& values, std::string_view quantity, std::string_view routine) {
  for (int i = 1; i <= values.size(); ++i)
    if (!std::isfinite(values(i))) not_finite(quantity, routine);
}

void require_finite(double value, std::string_view quantity, std::string_view routine) {
  if (!std::isfinite(value)) not_finite(quantity, routine);
}

}  // namespace korv
