#include "kernels/onde.hpp"

#include <cmath>
#include <complex>

#include "run/notyet.hpp"

namespace korv {

void ONDE(Job& job, int F, int index, const RealView& POT, const Matching& match,
          const RealView& WAVE, const DoubleView& AMPL, const std::array<double, 6>& TA, double AK) {
  // TA and k serve the second matching of the non-local equation, which
  // only the folded potential needs.
  (void)TA;
  (void)AK;
  if (job.opt.lo(37)) not_yet("THE PARTIAL WAVES OF THE POTENTIAL FROM THE TWO BODY INTERACTION");
  const int INM = job.deck.INM;
  const int l = F + index - 2;
  const float ls = index == 1 ? static_cast<float>(F - 1) : static_cast<float>(-F - 1);  // <l.sigma>
  const float HC1 = job.chan.HC1;
  const float HC2 = job.chan.HC2;
  const float ll1 = static_cast<float>(l * (l + 1));
  auto re = [&](int i) { return i; };
  auto im = [&](int i) { return INM + i; };

  // Local term U = H^2 (l(l+1)/r^2 - k^2 - 2mu V/hbar^2) and the Numerov
  // coefficient Q = 12 U / (12 - U), kept in the wave columns.
  for (int i = 1; i <= INM; ++i) {
    const float fi = static_cast<float>(i);
    const std::complex<float> U(HC2 * (POT(i) + ls * POT(2 * INM + i)) + ll1 / (fi * fi) - HC1,
                                HC2 * (POT(INM + i) + ls * POT(3 * INM + i)));
    const std::complex<float> Q = 12.0f * U / (12.0f - U);
    WAVE.set(re(i), Q.real());
    WAVE.set(im(i), Q.imag());
  }

  // Outward Numerov integration of w = (1 - U/12) u from the origin, in double
  // precision; u_i = (w_(i-1) + 10 w_i + w_(i+1))/12 replaces Q_i. In a
  // classically forbidden region w grows fast: everything computed so far is
  // rescaled by 10^-40 whenever it reaches 10^20.
  // Start: w_1 = 10^-20 and w_0 = 0, except for l = 1: there u ~ r^2 keeps
  // the centrifugal term H^2 l(l+1) u/r^2 finite at the origin, so that
  // w_0 = -(H^2/12) l(l+1) u/r^2 = -u_1/6. With w_0 = 0 the p waves would
  // converge as H^3 instead of H^4.
  std::complex<double> wm(0.0, 0.0), w(1.0e-20, 0.0), wp(0.0, 0.0);
  if (l == 1) {
    const std::complex<double> Q1(WAVE(re(1)), WAVE(im(1)));
    wm = -w * (1.0 + Q1 / 12.0) / 6.0;
  }
  for (int i = 1; i <= INM; ++i) {
    if (i > 1) {
      wm = w;
      w = wp;
    }
    const std::complex<double> Q(WAVE(re(i)), WAVE(im(i)));
    wp = (2.0 + Q) * w - wm;
    const std::complex<double> u = (wm + 10.0 * w + wp) / 12.0;
    WAVE.set(re(i), static_cast<float>(u.real()));
    WAVE.set(im(i), static_cast<float>(u.imag()));
    if (std::abs(wm.real()) + std::abs(wm.imag()) >= 1.0e20) {
      wm *= 1.0e-40;
      w *= 1.0e-40;
      wp *= 1.0e-40;
      for (int k = 1; k <= i; ++k) {
        WAVE.set(re(k), static_cast<float>(static_cast<double>(WAVE(re(k))) * 1.0e-40));
        WAVE.set(im(k), static_cast<float>(static_cast<double>(WAVE(im(k))) * 1.0e-40));
      }
    }
  }

  // Matching at the points INM-1 (wm) and INM+1 (wp) to
  // exp(i phi) (F + T (G + i F)), then normalisation of the whole wave.
  const std::complex<double> I(0.0, 1.0);
  const std::complex<double> N = wm * match.MF1 - wp * match.MF2;
  const std::complex<double> D = (wp * match.MG2 - wm * match.MG1) - I * N;
  const std::complex<double> T = N / D;
  AMPL.set(1, T.real());
  AMPL.set(2, T.imag());
  const double W = match.MF1 * match.MG2 - match.MG1 * match.MF2;
  const std::complex<double> Cd = W * std::complex<double>(match.CS, match.SN) / D;
  const std::complex<float> C(static_cast<float>(Cd.real()), static_cast<float>(Cd.imag()));
  for (int i = 1; i <= INM; ++i) {
    const std::complex<float> u = C * std::complex<float>(WAVE(re(i)), WAVE(im(i)));
    WAVE.set(re(i), u.real());
    WAVE.set(im(i), u.imag());
  }
}

}  // namespace korv
