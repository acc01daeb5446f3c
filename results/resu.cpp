/*
 * Turns the reduced amplitudes of one transferred J into the inelastic results page. They are
 * first recoupled to projections for each incoming j, which already gives the integrated cross
 * section; then, angle by angle, they are summed with the functions from EMRO, and bilinear sums
 * of the results give the cross section and four spin observables. Each row is printed, recorded
 * if a recorder is installed, and added to the running sums over J, which the last J of a sum
 * normalises, prints and clears.
 */
#include "results/resu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cards/record.hpp"
#include "kernels/angmom.hpp"
#include "results/graph.hpp"
#include "results/recorder.hpp"
#include "scattering/emro.hpp"

namespace korv {

namespace {

constexpr double kFourPiTimesTen = 125.66400146484375;  // 4*pi*10 in single precision: fm^2 -> mb, integrated
constexpr double kFmSquaredToMb = 10.0;
constexpr double kDegreesPerRadian = 57.29579096338471;

// The reduced amplitudes and the tables of the results page, 1-based as laid
// out in the work array.
struct Tables {
  DoubleView TAMP, AMJ, CJS;
  RealView RESI, SUMJ;
  int NJ = 1, JMAX1 = 1, MTETA = 1;

  double tamp(int k, int i, int jj) const { return TAMP(k + 4 * (i - 1) + 4 * NJ * (jj - 1)); }
  // Each jj block has NJ + 1 projection slots although the recoupling fills only NJ. The last one
  // stays zero, because the angle loop reads one slot beyond the projections. With NJ = 3, (k,
  // idx, jj) = (2, 1, 2) is element 18.
  int amj_index(int k, int idx, int jj) const { return k + 4 * (idx - 1) + 4 * (NJ + 1) * (jj - 1); }
  double amj(int k, int idx, int jj) const { return AMJ(amj_index(k, idx, jj)); }
  void amj_add(int k, int idx, int jj, double v) const { AMJ.add(amj_index(k, idx, jj), v); }
  // FA(k, S): the angle-dependent amplitudes, block jj = JMAX1 + 1 of AMJ.
  double fa(int k, int s) const { return amj(k, s, JMAX1 + 1); }
  // The angle runs fastest, so each column is contiguous and can be handed to GRAF as a curve.
  int resi_index(int i, int c) const { return i + MTETA * (c - 1); }
};

void print_header(const Job& job) {
  static const cards::Format f(
      "('1'/'  ENERGY=',f10.4,5x,12a4///' ****** LEVEL',i2,a1,'  ******'//5x,'ANGLE  DIF. CROSS SECTION',"
      "11x,'ASYMMETRY',8x,'POLARISATION',11x,'SPIN-FLIP',8x,'OBSERVABLE Q'/)");
  const int J = job.deck.J;
  const int PAR = (J % 2 == 0 ? 1 : -1) * job.deck.MPAR;
  std::string title = job.deck.TITLE;
  // Padding to 48 characters also keeps substr within the string when the title is short.
  title.resize(48, ' ');  // the first 12 words of the title card
  std::array<std::string, 12> words;
  for (std::size_t w = 0; w < words.size(); ++w) words[w] = title.substr(4 * w, 4);
  cards::listing().write(f, job.deck.val(20, 2), std::span<const std::string>(words), J, PAR < 0 ? "-" : "+");
}

}  // namespace

// KIND (1 or 2) selects the term recorded, the pair of plot controls in NG and the block of five
// columns in SUMJ.
void RESU(Job& job, int KIND) {
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int J = deck.J, NJ = deck.NJ, JMAX1 = deck.JMAX1, MTETA = deck.MTETA, NFAC = deck.NFAC;
  const int NSQ = 2 * NFAC + NJ - JMAX1 - 1;
  Tables t;
  t.NJ = NJ;
  t.JMAX1 = JMAX1;
  t.MTETA = MTETA;
  t.TAMP = job.work.dbl(reg.IAMP, 4 * NJ * JMAX1);
  t.AMJ = job.work.dbl(reg.IRES1, 4 * (NJ + 1) * (JMAX1 + 1));
  t.CJS = job.work.dbl(reg.IRES2, 2 * NFAC + NJ + 1);
  t.RESI = job.work.real(reg.IANG, 6 * MTETA);
  const DoubleView FACLOG = job.work.dbl(reg.IFACT, NFAC);
  const double XNORM = job.chan.XNORM;
  const int PAR = (J % 2 == 0 ? 1 : -1) * deck.MPAR;

  print_header(job);
  const std::vector<ResultColumn> columns = {{"angle", "deg"}, {"sigma", "mb/sr"}, {"asymmetry", ""},
                                             {"polarisation", ""}, {"spin-flip", ""}, {"Q", ""}};
  ResultRecorder* rec = result_recorder();
  const auto open_page = [&](bool summed) {
    ResultPage& page = rec->open_page(PageKind::Inelastic, columns);
    page.term = KIND;
    page.summed = summed;
    page.J = J;
    page.parity = PAR < 0 ? '-' : '+';
    // Outside a sum the page keeps group 0.
    if (deck.ISUM != 1) page.sum_group = rec->sum_group();
    rec->add_scalar("excitation energy", "MeV", deck.val(20, 2));
    for (int c = 1; c <= 2; ++c) {
      const std::string ch = c == 1 ? " (initial)" : " (final)";
      rec->add_scalar("ECM" + ch, "MeV", job.chan.ECM[c]);
      rec->add_scalar("k" + ch, "fm^-1", job.chan.AK[c]);
      rec->add_scalar("eta" + ch, "", job.chan.ETA[c]);
    }
  };
  if (rec != nullptr) open_page(false);

  // Projection amplitudes: the reduced amplitudes recoupled to the projection
  // mu of the transferred angular momentum, for each incoming j.
  t.AMJ.fill(0.0);
  const DoubleView X = t.CJS.sub(1, NJ + 1);
  // Cleared once only. For jj < J the recurrence stops at v = jj, and since jj rises, no earlier
  // pass has written beyond that, so the outer projections are still zero.
  X.fill(0.0);
  double sigma_int = 0;
  for (int jj = 1; jj <= JMAX1; ++jj) {
    // jj and jjp stand for j + 1/2, and these are the triangle limits. With J = 2 and jj = 1 (j =
    // 1/2), jjp runs from 2 to 3, that is j' = 3/2 and 5/2, unless JMAX1 cuts it off.
    const int jjmin = std::max(jj - J, J + 1 - jj);
    const int jjmax = std::min(jj + J, JMAX1);
    for (int jjp = jjmin; jjp <= jjmax; ++jjp) {
      // Only the middle projection needs a 3j symbol; the recurrence below works outwards from it
      // in pairs +v, -v.
      X.set(J + 1, static_cast<double>(DJ3J(2 * J, 2 * jj - 1, 2 * jjp - 1, FACLOG, NFAC)) *
                       std::sqrt(static_cast<double>(NJ)) * static_cast<double>(XNORM));
      double U = jj;
      const double a = jjp * (2 * ((jj + J + jjp) % 2) - 1);
      for (int v = 1; v <= std::min(J, jj); ++v) {
        const double Y = std::sqrt(static_cast<double>((J + v) * (J + 1 - v)));
        const double B = std::sqrt(std::max(1.0, static_cast<double>(jj * jj - v * v)));
        // The +v value must come first, as the -v line uses it. With J = 2, jj = 1, jjp = 2: a = 2
        // and Y = sqrt(6), so X(4) = -3 X(3) / sqrt(6), and X(2) then cancels to zero apart from
        // rounding. B would be zero at v = jj; the floor of 1 prevents that division.
        X.set(J + 1 + v, -(U * X(J + v) + a * X(J + 2 - v)) / Y);
        X.set(J + 1 - v, -(Y * X(J + 2 - v) + a * X(J + 1 + v)) / B);
        U = B;
      }
      // TAMP counts jjp from its lower limit, not from 1.
      const int i = jjp - jjmin + 1;
      for (int idx = 1; idx <= NJ; ++idx) {
        const double s = (J + idx) % 2 == 0 ? 1.0 : -1.0;
        const double x = X(idx);
        t.amj_add(1, idx, jj, s * x * t.tamp(1, i, jj));
        t.amj_add(2, idx, jj, s * x * t.tamp(2, i, jj));
        t.amj_add(3, idx, jj, x * t.tamp(3, i, jj));
        t.amj_add(4, idx, jj, x * t.tamp(4, i, jj));
      }
    }
    // Squared only after the jjp loop, because the contributions of different jjp add as
    // amplitudes. The result does not depend on the angles chosen.
    for (int idx = 1; idx <= NJ; ++idx)
      for (int k = 1; k <= 4; ++k) sigma_int += t.amj(k, idx, jj) * t.amj(k, idx, jj) / (2.0 * jj);
  }
  sigma_int *= kFourPiTimesTen;
  // SQ and D reuse the storage of X, so the recoupling must be finished by now. D takes the first
  // JMAX1 elements and SQ starts after them.
  const DoubleView SQ = t.CJS.sub(JMAX1 + 2, NSQ);
  for (int i = 1; i <= NSQ; ++i) SQ.set(i, std::sqrt(static_cast<double>(i)));
  const DoubleView D = t.CJS.sub(1, JMAX1);

  // Angles. A single angle has no step.
  const double step = MTETA > 1 ? (static_cast<double>(deck.TMAX) - deck.TMIN) / (MTETA - 1) : 0.0;
  const bool summing = deck.ISUM != 1;
  // KIND 1 uses columns 1 to 5 of SUMJ, KIND 2 columns 6 to 10.
  const int block = 5 * (KIND - 1);
  t.SUMJ = summing ? job.work.real(reg.ISUMJ, 10 * MTETA) : RealView();
  static const cards::Format row("(3x,f7.2,5e20.7)");
  for (int ia = 1; ia <= MTETA; ++ia) {
    const double theta = deck.TMIN + (ia - 1) * step;
    // The angle block is accumulated with amj_add, so it has to start from zero at each angle.
    for (int s = 1; s <= NJ + 1; ++s)
      for (int k = 1; k <= 4; ++k) t.AMJ.set(t.amj_index(k, s, JMAX1 + 1), 0.0);
    const double C = std::cos(theta / 2), Sh = std::sin(theta / 2);
    for (int s = 1; s <= NJ + 1; ++s) {
      // M1 falls from J + 1/2 in unit steps while P runs the opposite way. With J = 2 and NJ = 5,
      // s = 1 gives M1 = 2.5 and P = 6, and s = 6 gives M1 = -2.5 and P = 1. Components 1 and 2
      // are taken at P, 3 and 4 at s.
      const float M1 = static_cast<float>(J) + 1.5f - static_cast<float>(s);
      const int P = NJ + 2 - s;
      int ND = JMAX1;
      EMRO(0.5f, M1, 0.5f, C, Sh, SQ, NSQ, D, ND);
      double f1 = 0, f2 = 0, f3 = 0, f4 = 0;
      for (int jj = 1; jj <= ND; ++jj) {
        f1 += D(jj) * t.amj(1, P, jj);
        f2 += D(jj) * t.amj(2, P, jj);
        f3 += D(jj) * t.amj(3, s, jj);
        f4 += D(jj) * t.amj(4, s, jj);
      }
      t.amj_add(1, P, JMAX1 + 1, f1);
      t.amj_add(2, P, JMAX1 + 1, f2);
      t.amj_add(3, s, JMAX1 + 1, f3);
      t.amj_add(4, s, JMAX1 + 1, f4);
    }
    t.RESI.set(t.resi_index(ia, 1), static_cast<float>(kDegreesPerRadian * theta));
    for (int c = 2; c <= 6; ++c) t.RESI.set(t.resi_index(ia, c), 0.0f);

    double R2 = 0, R3 = 0, R4 = 0, R5 = 0, R6 = 0;
    for (int s = 1; s <= NJ; ++s) {
      // A is the slot of opposite projection: with NJ = 5, slot 1 pairs with 5 and slot 3 with
      // itself.
      const int A = NJ + 1 - s;
      const double SG = PAR * ((s - 1) % 2 == 0 ? 1.0 : -1.0);
      const double a1 = t.fa(1, s), a2 = t.fa(2, s), a3 = t.fa(3, s), a4 = t.fa(4, s);
      const double b1 = t.fa(1, A), b2 = t.fa(2, A), b3 = t.fa(3, A), b4 = t.fa(4, A);
      R2 += a1 * a1 + a2 * a2 + a3 * a3 + a4 * a4;
      R3 += a1 * a4 - a3 * a2;
      R4 += SG * (a1 * b4 - b3 * a2);
      R5 += SG * (a1 * b1 + a2 * b2 + a3 * b3 + a4 * b4);
      // C and Sh belong to the half angle, so Sh*Sh - C*C is -cos(theta) and C*Sh is sin(theta)/2.
      R6 += (Sh * Sh - C * C) * (a1 * a3 + a2 * a4) + SG * C * Sh * (a3 * b3 + a4 * b4 - a1 * b1 - a2 * b2);
    }
    // With no cross section the ratios are undefined, and the zeros set above stand.
    if (R2 != 0) {
      t.RESI.set(t.resi_index(ia, 3), static_cast<float>(2 * R3 / R2));
      t.RESI.set(t.resi_index(ia, 4), static_cast<float>(2 * R4 / R2));
      // R5 lies between -R2 and R2, which puts the spin-flip between 0 and 1.
      t.RESI.set(t.resi_index(ia, 5), static_cast<float>((1 - R5 / R2) / 2));
      t.RESI.set(t.resi_index(ia, 6), static_cast<float>(2 * R6 / R2));
    }
    t.RESI.set(t.resi_index(ia, 2), static_cast<float>(kFmSquaredToMb * R2));

    if (summing) {
      const float sigma = t.RESI(t.resi_index(ia, 2));
      t.SUMJ.add(t.resi_index(ia, block + 1), sigma);
      // Observables are summed weighted by sigma and divided by the total only at the last J (ISUM
      // = 0). Cross sections 3 and 1 with values 0.5 and -0.5 give 1.0 / 4 = 0.25.
      for (int c = 2; c <= 5; ++c) t.SUMJ.add(t.resi_index(ia, block + c), sigma * t.RESI(t.resi_index(ia, c + 1)));
      const float total = t.SUMJ(t.resi_index(ia, block + 1));
      if (deck.ISUM == 0 && total != 0)
        for (int c = 2; c <= 5; ++c) t.SUMJ.set(t.resi_index(ia, block + c), t.SUMJ(t.resi_index(ia, block + c)) / total);
    }
    cards::listing().write(row, t.RESI(t.resi_index(ia, 1)), t.RESI(t.resi_index(ia, 2)), t.RESI(t.resi_index(ia, 3)),
                           t.RESI(t.resi_index(ia, 4)), t.RESI(t.resi_index(ia, 5)), t.RESI(t.resi_index(ia, 6)));
    if (rec != nullptr) {
      // Formed again from the double-precision sums, as RESI holds only single precision.
      std::vector<double> values = {kDegreesPerRadian * theta, kFmSquaredToMb * R2, 0.0, 0.0, 0.0, 0.0};
      if (R2 != 0) {
        values[2] = 2 * R3 / R2;
        values[3] = 2 * R4 / R2;
        values[4] = (1 - R5 / R2) / 2;
        values[5] = 2 * R6 / R2;
      }
      rec->add_row(std::move(values));
    }
  }

  static const cards::Format total("(//' TOTAL REACTION CROSS SECTION',e15.7,' MILLIBARNS'/)");
  cards::listing().write(total, sigma_int);
  if (rec != nullptr) {
    // The pages of a sum are recorded in turn; this page is the last one opened.
    rec->current()->scalars.insert(rec->current()->scalars.begin(), ResultScalar{"integrated sigma", "mb", sigma_int});
  }
  const RealView angles = t.RESI.sub(1, MTETA);
  GRAF(angles, t.RESI.sub(MTETA + 1, 5 * MTETA), MTETA, deck.NG[2 * KIND - 1], deck.NG[2 * KIND], 2);

  if (deck.ISUM == 0) {
    print_header(job);
    static const cards::Format head("(//' SUMMATION OVER  J  TRANSFER'//)");
    cards::listing().write(head);
    // Opened before end_sum, so the summed page carries the same group number as the pages it adds
    // up.
    if (rec != nullptr) open_page(true);
    for (int ia = 1; ia <= MTETA; ++ia) {
      cards::listing().write(row, t.RESI(t.resi_index(ia, 1)), t.SUMJ(t.resi_index(ia, block + 1)),
                             t.SUMJ(t.resi_index(ia, block + 2)), t.SUMJ(t.resi_index(ia, block + 3)),
                             t.SUMJ(t.resi_index(ia, block + 4)), t.SUMJ(t.resi_index(ia, block + 5)));
      // The sums are accumulated in single precision: their values are the recorded ones.
      if (rec != nullptr)
        rec->add_row({kDegreesPerRadian * (deck.TMIN + (ia - 1) * step),
                      t.SUMJ(t.resi_index(ia, block + 1)), t.SUMJ(t.resi_index(ia, block + 2)),
                      t.SUMJ(t.resi_index(ia, block + 3)), t.SUMJ(t.resi_index(ia, block + 4)),
                      t.SUMJ(t.resi_index(ia, block + 5))});
    }
    if (rec != nullptr && (KIND == 2 || job.opt.lo(17))) rec->end_sum();
    GRAF(angles, t.SUMJ.sub(block * MTETA + 1, 5 * MTETA), MTETA, deck.NG[2 * KIND - 1], deck.NG[2 * KIND], 2);
    // Cleared after the plot has read them, and only for this KIND, so that the next sum starts
    // from zero without touching the other block.
    for (int c = 1; c <= 5; ++c)
      for (int ia = 1; ia <= MTETA; ++ia) t.SUMJ.set(t.resi_index(ia, block + c), 0.0f);
  }
}

}  // namespace korv
