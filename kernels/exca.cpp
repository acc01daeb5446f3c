#include "kernels/exca.hpp"

#include "run/notyet.hpp"

namespace korv {

void EXCA(Job&) { not_yet("THE EXCHANGE AMPLITUDES"); }

}  // namespace korv
