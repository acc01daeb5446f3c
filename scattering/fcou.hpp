// Coulomb wave functions F_L, G_L and their derivatives for L = 0 .. LMAX at
// one (eta, rho), with the Coulomb phase sigma_0(eta) = arg Gamma(1 + i eta).
#pragma once

#include <span>

namespace korv {

// Arrays hold LMAX+1 values each; element [L] (0-based span index L, that is
// table index L+1) belongs to angular momentum L. True values: F*10^-IEXP,
// FP*10^-IEXP, G*10^+IEXP, GP*10^+IEXP. Stops the job on rho <= 0 or |eta| > 500.
void FCOU(int LMAX, double ETA, double RHO, std::span<double> F, std::span<double> FP,
          std::span<double> G, std::span<double> GP, std::span<int> IEXP, double& SIG0);

}  // namespace korv
