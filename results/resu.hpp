#pragma once

#include "run/state.hpp"

namespace korv {

// Inelastic results page: pass 1 direct term, pass 2 antisymmetrised.
void RESU(Job& job, int pass);

}  // namespace korv
