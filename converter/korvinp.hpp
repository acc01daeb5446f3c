// The card writer of korvinp: the body of deck section 2 for one energy block
// of the interaction table.
#pragma once

#include "cards/record.hpp"
#include "converter/table.hpp"

namespace korv {

// Density profile of the target written on every strength card: strength
// xv, reduced radius xr (fm), mass xm, surface diffuseness xa (fm).
struct DensityParameters {
  double xm = 12.0, xv = 0.98, xr = 1.09, xa = 0.55;
};

// Writes the cards on `out`: card 1 (KV, NBINT, KTM), the option card, a range
// and a code card per distinct inverse range, then one complex
// density-dependent component (code 5, geometric mean, six points against
// density) for each central, spin-orbit and tensor type and range.
void korvinp(const InteractionTable& table, const DensityParameters& density, cards::Output& out);

}  // namespace korv
