#include "run/storage.hpp"

#include "cards/record.hpp"
#include "cards/stop.hpp"

namespace korv {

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
  static const cards::Format f("('+',80X,'IN ',A)");
  cards::listing().write(f, routine);
  cards::stop_job(cards::kDetectedFailure);
}

void stop_failure() { cards::stop_job(cards::kDetectedFailure); }

}  // namespace korv
