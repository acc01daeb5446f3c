#pragma once

#include "run/state.hpp"

namespace korv {

// Direct transition: form factors and radial integrals into TAMP.
void DIRC(Job& job);

}  // namespace korv
