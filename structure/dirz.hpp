#pragma once

#include "run/state.hpp"

namespace korv {

// Starts the form-factor table at IFF (deck.INM rows, column-major): radius
// and radius squared in columns 1-2, columns 3-42 cleared, then, with LO(26),
// the macroscopic components of the description at IEXC (as LEC6 leaves it;
// a diffuseness or power out of range is corrected there in place). Sets
// ker.CTOT to the Coulomb form factor at the last point (0 without one).
void DIRZ(Job& job, int IEXC, int IFF);

}  // namespace korv
