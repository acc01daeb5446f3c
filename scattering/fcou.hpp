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

// The L = 0 pieces, callable on their own (the driver above uses them).

// L = 0 values with the method chosen by (eta, rho); sets SIG0 = CPHA(eta).
void COU0(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, int& IEXP0,
          double& SIG0);
// Asymptotic expansion in 1/rho (rho large against eta and 1); SIG0 is input.
void COUA(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, double SIG0);
// Irregular function G_0 and G_0' alone (Taylor transport from R0, or power series).
void COUG(double ETA, double RHO, double& G0, double& GP0, double SIG0);
// Large |eta| (eta > 28 or eta < -8): WKB forms, turning-point values, transport.
void COUE(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, int& IEXP0,
          double SIG0);
// Large-|eta| power series with a split-off exponent (MODE 1) or Chebyshev
// expansion of the outgoing amplitude just outside rho = 2 eta (MODE 0).
void COUS(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, double SIG0,
          int& IEXP0, int MODE);
// sigma_0(eta) = arg Gamma(1 + i eta), radians.
double CPHA(double ETA);
// Re psi(1 + i eta) + 2 gamma - 1, psi the digamma function.
double CPSI(double ETA);

}  // namespace korv
