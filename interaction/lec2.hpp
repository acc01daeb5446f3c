// Section 2 of the deck: the effective two-body interaction.
#pragma once

#include "run/state.hpp"

namespace korv {

// Reads the interaction cards after card 1 (KV, NBINT, KTM are in job.deck)
// and fills, for slots 1..KV, the integer table IT (42 words per slot at
// reg.IFOR), the real table RT (29 words per slot at reg.IFORR) and the radial
// table RAD (KTM columns of INM points at reg.IRAD). Sets LO(16), LO(23),
// LO(25), LO(29) and job.inter (NFR, NCOUL, NKT, COUL, NRD), and prints the
// interaction. The point tables are read into scratch at reg.NFREE.
// AVAIL: in, free single words from the scratch start; out, the words used.
// Stops the job on an input error.
void LEC2(Job& job, int& AVAIL);

}  // namespace korv
