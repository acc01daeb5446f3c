#pragma once

#include "run/state.hpp"

namespace korv {

// Section 6 (and the target description of sections 4-5): reads the cards
// from the phase-convention card on. Configuration table at IEX (4 words per
// configuration, deck.NBCONF of them), macroscopic description at IEXC.
// MPAR: the parity sign to use. AVAIL: in, free single words from IEXC; out,
// the words used from IEXC.
void LEC6(Job& job, int IEX, int IEXC, int MPAR, int& AVAIL);

}  // namespace korv
