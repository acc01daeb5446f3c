#include "structure/lec6.hpp"

#include "run/notyet.hpp"

namespace korv {

void LEC6(Job&, int, int, int, int&) { not_yet("THE DESCRIPTION OF THE EXCITED STATE"); }

}  // namespace korv
