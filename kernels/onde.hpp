// Radial integration of one partial wave of a scattering channel and its
// matching to the Coulomb functions at the end of the grid.
#pragma once

#include <array>

#include "run/state.hpp"

namespace korv {

// Matching numbers of one orbital momentum, made by the distorted-wave
// routine from the Coulomb functions at the last grid point: MF1, MG1 (point
// INM+1) and MF2, MG2 (point INM-1) are the Numerov variables of the regular
// and irregular functions, CS + i SN the phase exp(i phi_L) of the stored wave.
struct Matching {
  double MF1 = 0, MG1 = 0, MF2 = 0, MG2 = 0, CS = 1, SN = 0;
};

// Partial wave F = j + 1/2 with index 1 (l = F - 1) or 2 (l = F) in the local
// potential POT (INM x 4, column-major). Uses job.chan.HC1 and HC2 of the
// channel. Writes Re T, Im T into AMPL(1), AMPL(2) (T = (S - 1)/(2i)) and the
// wave Re u(r_i), Im u(r_i) into WAVE(i), WAVE(INM + i), normalised to
// exp(i phi_L) (F_L + T (G_L + i F_L)) beyond the potential. TA(1..5) are the
// Numerov coefficients of the Coulomb equation at the five matching points.
//
// With the potential folded from the two-body interaction (LO(37)) the wave
// may also feel the knock-on exchange, a non-local kernel built for this
// partial wave in XKER (8 INM^2 values; only then needed), and the derivative
// couplings FF(13), FF(19) of the potential's form-factor table at IPW. The
// integro-differential equation is then solved as a dense linear system of
// order INM with defect corrections and matched again. The exchange stops for
// the rest of the channel (LOX(6) and NOCOR set) once it changes both waves
// of an l by at most EPSX (decided after the wave j = l + 1/2), beyond
// l = LMY, from the first l whose exchange multipoles JMY cannot complete
// (with a line saying so), or when no exchange multipole couples; kernels
// are written to or read from the potential file with LOX(4), LOX(5). After
// the solution layers 7-8 of XKER hold the coefficients of u of the
// equation solved, row by row (the kernel times -HC2, and FF(19) with
// derivative couplings, the local terms on the diagonal); with derivative
// couplings layers 3-6 hold those of H u' and H^2 u'' in place of their
// kernel, and layers 1-2 keep the kernel.
void ONDE(Job& job, int F, int index, const RealView& POT, const Matching& match,
          const RealView& WAVE, const DoubleView& AMPL, const std::array<double, 6>& TA, double AK,
          const RealView& XKER = RealView());

// Sets up the storage the calling thread keeps for the solution of
// non-local systems of INM points (its pages touched), ahead of the waves.
void onde_prepare_thread(int INM);

// ONDE in two steps, for partial waves computed ahead of their turn: the
// wave itself, which returns true when it was solved with the exchange
// kernel, E then holding the sum of squared changes the exchange made to the
// stored wave; and the decision, made in the order of the waves, whether the
// exchange ends with it (the partner j = l - 1/2 keeps its change for the
// wave j = l + 1/2 of the same l, which decides on both). The wave step reads
// nothing the decision writes except LOX(6) and NOCOR.
bool onde_wave(Job& job, int F, int index, const RealView& POT, const Matching& match, const RealView& WAVE,
               const DoubleView& AMPL, const std::array<double, 6>& TA, double AK, const RealView& XKER, float& E);
void onde_exchange_stop(Job& job, int F, int index, float E);

}  // namespace korv
