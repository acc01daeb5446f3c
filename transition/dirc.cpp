#include "transition/dirc.hpp"

#include "run/notyet.hpp"

namespace korv {

void DIRC(Job&) { not_yet("THE DIRECT TRANSITION"); }

}  // namespace korv
