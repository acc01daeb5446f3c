#include "scattering/fdis.hpp"

#include "run/notyet.hpp"

namespace korv {

void FDIS(Job&, int) { not_yet("THE DISTORTED WAVES"); }

}  // namespace korv
