#include "results/resu.hpp"

#include "run/notyet.hpp"

namespace korv {

void RESU(Job&, int) { not_yet("THE INELASTIC RESULTS"); }

}  // namespace korv
