#pragma once

#include "run/state.hpp"

namespace korv {

// Section 6 (and the target description of sections 4-5): reads the cards
// from the phase-convention card on. Configuration table at IEX (4 words per
// configuration, deck.NBCONF of them), macroscopic description at IEXC.
// MPAR: the parity sign to use. AVAIL: in, free single words from IEXC; out,
// the words used from IEXC (0 without a macroscopic description).
// Stops the job, with a message on the listing, on a parity mismatch, an
// orbit index outside the orbit table, a misplaced or unknown form-factor
// identification and a description that does not fit in the work array.
void LEC6(Job& job, int IEX, int IEXC, int MPAR, int& AVAIL);

}  // namespace korv
