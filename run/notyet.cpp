/*
 * Writes the message to the listing before stopping the job, because stop_job does not return.
 */
#include "run/notyet.hpp"

#include "cards/record.hpp"
#include "cards/stop.hpp"

namespace korv {

void not_yet(std::string_view what) {
  static const cards::Format f("(' *** ',A,' CANNOT BE COMPUTED YET ***')");
  cards::listing().write(f, what);
  cards::stop_job(cards::kDetectedFailure);
}

}  // namespace korv
