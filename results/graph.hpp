// Line-printer graphs of angular distributions: a logarithmic plot of a cross
// section over a chosen number of decades and a linear plot of up to four
// spin observables on the scale -1 .. 1, one printed line per angle.
#pragma once

#include "run/workarray.hpp"

namespace korv {

// X(1..N): angles in degrees. Y: the first curve Y1(1..N) followed by the
// further columns Y2, Y3, ... (N values each; 2*MODE of them). NC1: number of
// decades of the logarithmic plot of Y1 (none when 100 div NC1 < 1). NC2: sum
// of curve flags (bit k-1 for column Y(k+1)), plotted when 1 <= NC2 <= 15.
// MODE 1: elastic (polarisation '+', Q '*'); MODE 2: inelastic (asymmetry
// '+', polarisation '*', spin-flip '.', Q ','). A value with no place on its
// scale (not positive or not finite on the logarithmic plot, outside the
// 113 print positions or not finite on the linear one) is left out of its line.
void GRAF(const RealView& X, const RealView& Y, int N, int NC1, int NC2, int MODE);

}  // namespace korv
