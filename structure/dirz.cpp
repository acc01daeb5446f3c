#include "structure/dirz.hpp"

#include "run/notyet.hpp"

namespace korv {

void DIRZ(Job&, int, int) { not_yet("THE MACROSCOPIC FORM FACTORS"); }

}  // namespace korv
