#include "interaction/lec2.hpp"

#include "run/notyet.hpp"

namespace korv {

void LEC2(Job&, int&) { not_yet("SECTION 2 (TWO BODY INTERACTION)"); }

}  // namespace korv
