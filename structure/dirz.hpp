#pragma once

#include "run/state.hpp"

namespace korv {

// Starts the form-factor table at IFF (INM rows) from the macroscopic
// description at IEXC: grid columns, cleared form factors, macroscopic
// components.
void DIRZ(Job& job, int IEXC, int IFF);

}  // namespace korv
