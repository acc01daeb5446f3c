/*
 * Turns the partial-wave amplitudes of one channel into its elastic observables. A first pass over
 * j combines the two waves of each j into sum and difference amplitudes, stored in the work array,
 * and accumulates the reaction cross section. A second pass over the angles weights those
 * amplitudes with the rotation functions from EMRO, adds the Coulomb amplitude and forms the cross
 * section, its ratio to Rutherford and two spin observables. Rows go to the listing and, when a
 * recorder exists, to a result page; the stored table is then handed to GRAF.
 */
#include "scattering/scel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <string_view>

#include "cards/record.hpp"
#include "results/graph.hpp"
#include "results/recorder.hpp"
#include "run/storage.hpp"
#include "scattering/emro.hpp"

namespace korv {

namespace {

constexpr float kFortyPi = 125.6636962890625f;          // 40 pi: 10 pi (2J+1)/k^2 in mb
constexpr double kDegreesPerRadian = 57.29579096338471;
constexpr double kMbPerFm2 = 10.0;

}  // namespace

// ELJ is a double index into the work array: 6 JMAX doubles from there, and the 5 MTETA single
// words after them, are scratch that this call overwrites. AMPL holds four doubles per wave, of
// which the first two (Re T, Im T) are read.
void SCEL(Job& job, const DoubleView& AMPL, int c, int ELJ) {
  static const cards::Format foverprint("('+',80x,'IN SCEL')");
  static const cards::Format fhead(
      "('1',18a4//' ******',2a4,' STATE ******'///3x,' ANGLE',3x,"
      "' DIF. CROSS SECTION  CR.SEC./RUTHERFORD',8x,'POLARISATION',8x,'OBSERVABLE Q'//)");
  static const cards::Format fnone("(' NO ANGLE FOR THE ELASTIC ANGULAR DISTRIBUTION')");
  static const cards::Format fone("(' ONE ANGLE ONLY: THE ANGULAR DISTRIBUTION IS GIVEN AT THE FIRST ANGLE')");
  static const cards::Format frow("(3x,f7.2,4e20.7)");
  static const cards::Format freac("(///' TOTAL REACTION CROSS SECTION',e15.7,' MILLIBARNS'//)");
  static const cards::Format fpage("('1')");

  const int JMAX = job.deck.JMAX;
  const int MTETA = std::max(job.deck.MTETA, 0);
  // Double n covers single words 2n-1 and 2n, so the angle table starts right behind the doubles:
  // ELJ = 1 and JMAX = 10 use words 1 to 120 and give ELR = 121.
  const int ELR = 2 * (ELJ + 6 * JMAX) - 1;  // single index of the angle table
  if (!storage_check(job.opt, 3, job.work.single_words(), static_cast<std::int64_t>(ELR) + 5 * MTETA)) {
    cards::listing().write(foverprint);
    return;
  }
  const DoubleView elj = job.work.dbl(ELJ, 6 * JMAX);
  const RealView elr = job.work.real(ELR, 5 * MTETA);
  // Both tables are stored by column, counted from 1. In elj: d values for the current angle,
  // sqrt(j), Re and Im of the sum, Re and Im of the difference.
  auto elj_at = [&](int j, int col) { return (col - 1) * JMAX + j; };
  auto elr_at = [&](int i, int col) { return (col - 1) * MTETA + i; };

  {
    cards::detail::OutList items;
    std::string title = job.deck.TITLE;
    // Padded or cut to exactly 72 characters, since the 18 substrings of four would otherwise run
    // past a short title.
    title.resize(72, ' ');
    for (int w = 0; w < 18; ++w) items.add(std::string_view(title).substr(4 * w, 4));
    const std::string_view state = c == 1 ? " INITIAL" : "** FINAL";
    items.add(state.substr(0, 4));
    items.add(state.substr(4, 4));
    cards::listing().write_list(fhead, items.values);
  }

  // Sum and difference amplitudes per J + 1/2 = j, and the reaction cross
  // section sigma_R = 10 pi/k^2 sum (2J+1)(1 - |S|^2)/4 = 40 pi/k^2 sum j (Im T - |T|^2).
  const double k = job.chan.AK[c];
  const double eta = job.chan.ETA[c];
  const double sig0 = job.chan.SIG0[c];
  // P is twice the Coulomb phase of the current l. The step 2 atan(eta/j) between A1 and A2 takes
  // it from l = j-1 to l = j, which is also where the next j starts, so the order of these lines
  // matters.
  double P = 2.0 * sig0;
  float sigma_r = 0.0f;
  for (int j = 1; j <= JMAX; ++j) {
    elj.set(elj_at(j, 2), std::sqrt(static_cast<double>(j)));
    const std::complex<double> T1(AMPL(4 * (2 * j - 2) + 1), AMPL(4 * (2 * j - 2) + 2));
    const std::complex<double> T2(AMPL(4 * (2 * j - 1) + 1), AMPL(4 * (2 * j - 1) + 2));
    const std::complex<double> A1 = T1 * std::polar(1.0, P);
    P += 2.0 * std::atan2(eta, static_cast<double>(j));
    const std::complex<double> A2 = T2 * std::polar(1.0, P);
    const std::complex<double> sum = static_cast<double>(j) * (A1 + A2) / k;
    const std::complex<double> dif = static_cast<double>(j) * (A1 - A2) / k;
    elj.set(elj_at(j, 3), sum.real());
    elj.set(elj_at(j, 4), sum.imag());
    elj.set(elj_at(j, 5), dif.real());
    elj.set(elj_at(j, 6), dif.imag());
    // The sum is held in single precision; each term is formed from the
    // double amplitudes and rounded once as it is added.
    const double absorption = (T1.imag() - std::norm(T1)) + (T2.imag() - std::norm(T2));
    sigma_r = static_cast<float>(sigma_r + j * absorption);
  }
  // The single-precision 40 pi and the sum scaled by the double wave number.
  sigma_r = static_cast<float>(static_cast<double>(kFortyPi) * sigma_r / (k * k));

  ResultRecorder* rec = result_recorder();
  if (rec != nullptr) {
    // Without a Coulomb amplitude the ratio column holds the cross section in fm^2/sr.
    ResultPage& page = rec->open_page(
        PageKind::Elastic, {{"angle", "deg"},
                            {"sigma", "mb/sr"},
                            eta != 0.0 ? ResultColumn{"sigma/sigma_Rutherford", ""} : ResultColumn{"sigma", "fm^2/sr"},
                            {"P", ""},
                            {"Q", ""}});
    page.channel = c;
    rec->add_scalar("sigma_R", "mb", sigma_r);
    rec->add_scalar("ECM", "MeV", job.chan.ECM[c]);
    rec->add_scalar("k", "fm^-1", k);
    rec->add_scalar("eta", "", eta);
  }
  if (MTETA == 0) cards::listing().write(fnone);
  if (MTETA == 1) cards::listing().write(fone);
  const double tmin = job.deck.TMIN, tmax = job.deck.TMAX;
  // A single angle gets step 0, which avoids dividing by MTETA - 1 = 0.
  const double step = MTETA > 1 ? (tmax - tmin) / (MTETA - 1) : 0.0;
  const DoubleView sq = elj.sub(elj_at(1, 2), JMAX);
  const DoubleView d = elj.sub(elj_at(1, 1), JMAX);
  for (int i = 1; i <= MTETA; ++i) {
    const double theta = tmin + (i - 1) * step;
    elr.set(elr_at(i, 1), static_cast<float>(kDegreesPerRadian * theta));
    const double C = std::cos(0.5 * theta), S = std::sin(0.5 * theta);

    // Rutherford amplitude f_C = -eta/(2k sin^2) exp(2i(sigma_0 - eta ln sin)).
    std::complex<double> fc(0.0, 0.0);
    double FR = 0.0;
    // At theta = 0 the sine vanishes and the Coulomb term would diverge, so it is left out; the
    // ratio column then holds the plain cross section in fm^2/sr, even for charged particles.
    const bool coulomb = S * eta != 0.0;
    if (coulomb) {
      FR = -eta / (2.0 * k * S * S);
      fc = FR * std::polar(1.0, 2.0 * (sig0 - eta * std::log(std::abs(S))));
    }

    // Helicity non-flip and flip amplitudes.
    std::complex<double> F1, F2;
    for (int flip = 0; flip < 2; ++flip) {
      // Set again for each pass because EMRO receives it and it afterwards bounds the sum. Both
      // passes share the column d, so each sum must be finished before the next call.
      int nd = JMAX;
      EMRO(0.5f, 0.5f, flip == 0 ? 0.5f : -0.5f, C, S, sq, JMAX, d, nd);
      // d^(1/2)_(1/2, +-1/2) = cos(theta/2), -sin(theta/2) carries the Coulomb amplitude.
      const double d1 = nd >= 1 ? d(1) : (flip == 0 ? C : -S);
      std::complex<double> f = fc * d1;
      for (int j = 1; j <= nd; ++j) {
        const int col = flip == 0 ? 3 : 5;
        f += std::complex<double>(elj(elj_at(j, col)), elj(elj_at(j, col + 1))) * d(j);
      }
      (flip == 0 ? F1 : F2) = f;
    }

    // Pure Coulomb scattering is a handy check: F1 = fc C and F2 = -fc S give sigma = FR^2, hence
    // ratio 1, and P = Q = 0.
    const double sigma = std::norm(F1) + std::norm(F2);
    // Without any scattering the spin observables are undefined: 0.
    const double pol = sigma > 0.0 ? 2.0 * (F1.real() * F2.imag() - F1.imag() * F2.real()) / sigma : 0.0;
    // 2CS is sin(theta) and C^2 - S^2 is cos(theta), written in half angles.
    const double q = sigma > 0.0 ? 2.0 *
                                       (C * S * (std::norm(F1) - std::norm(F2)) +
                                        (C * C - S * S) * (F1.real() * F2.real() + F1.imag() * F2.imag())) /
                                       sigma
                                 : 0.0;
    const double ratio = coulomb ? sigma / (FR * FR) : sigma;
    elr.set(elr_at(i, 2), static_cast<float>(kMbPerFm2 * sigma));
    elr.set(elr_at(i, 3), static_cast<float>(ratio));
    elr.set(elr_at(i, 4), static_cast<float>(pol));
    elr.set(elr_at(i, 5), static_cast<float>(q));
    // Printed from the stored single-precision values, the same ones the graph uses; the recorder
    // gets the unrounded doubles.
    cards::listing().write(frow, elr(elr_at(i, 1)), elr(elr_at(i, 2)), elr(elr_at(i, 3)),
                           elr(elr_at(i, 4)), elr(elr_at(i, 5)));
    if (rec != nullptr) rec->add_row({kDegreesPerRadian * theta, kMbPerFm2 * sigma, ratio, pol, q});
  }

  cards::listing().write(freac, sigma_r);
  if (MTETA > 0) {
    const int NC1 = job.deck.NG[c == 1 ? 5 : 7];
    const int NC2 = job.deck.NG[c == 1 ? 6 : 8];
    // The 3 MTETA words from column 3 on are the ratio, P and Q; the cross section in mb/sr is not
    // passed.
    GRAF(elr.sub(1, MTETA), elr.sub(elr_at(1, 3), 3 * MTETA), MTETA, NC1, NC2, 1);
  }
  cards::listing().write(fpage);
}

}  // namespace korv
