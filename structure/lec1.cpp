#include "structure/lec1.hpp"

#include "run/notyet.hpp"

namespace korv {

void LEC1(Job&, int&) { not_yet("SECTION 1 (SINGLE PARTICLE BOUND STATES)"); }

}  // namespace korv
