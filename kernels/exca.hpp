#pragma once

#include "run/state.hpp"

namespace korv {

// Exchange amplitudes added to TAMP.
void EXCA(Job& job);

}  // namespace korv
