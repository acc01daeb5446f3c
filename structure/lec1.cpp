/*
 * Reads the bound-state cards in deck order and turns them into an orbit table and one radial
 * function per orbit. The step, recoil and option cards come first and govern how each orbit's
 * cards are read. For each orbit, STDP fills the function from the quantum numbers and ALP,
 * further oscillator functions may be mixed in, and BCS amplitudes may be added to the table. The
 * double scratch is reused from its start by each orbit, while table records and functions stay
 * for later sections such as LEC6.
 */
#include "structure/lec1.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "cards/record.hpp"
#include "results/recorder.hpp"
#include "run/storage.hpp"
#include "structure/stdp.hpp"

namespace korv {

namespace {

// Words of one record of the orbit table: NQUA(1..3) (integers), V, U (reals).
constexpr int kOrbitWords = 5;

}  // namespace

void LEC1(Job& job, int& AVAIL) {
  Options& opt = job.opt;
  Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int INM = deck.INM, NBFOND = deck.NBFOND;
  const int NDIM = reg.NDIM;
  const int available = AVAIL;

  static const cards::Format ftitle("(//' SINGLE PARTICLE STATES'/)");
  static const cards::Format f7f10("(7F10.5)");
  static const cards::Format fsteps("(10x,i5,' INTEGRATION STEPS OF',e15.6/)");
  static const cards::Format fcounts("(5x,i5,'  SINGLE PARTICLE FUNCTIONS'/5x,i5,'  PROTON FUNCTIONS'/)");
  static const cards::Format frecoil(
      "(' RECOIL CORRECTIONS FOR A MASS',e15.6,5x,'MATCHING',e15.6,5x,'EFFECTIVE STEP',e15.6/)");
  static const cards::Format foptions("(72L1)");
  static const cards::Format f14i5("(14I5)");
  static const cards::Format forbit("(5x,i5,5x,'N =',i3,5x,'L =',i3,5x,'J =',i3)");
  static const cards::Format falpha("(30x,'ALPHA =',f10.4,10x,'HARMONIC OSCILLATOR')");
  static const cards::Format fsum(
      "(' RENORMALISATION FACTOR:',e15.6,10x,i3,' DIFFERENT RADIAL QUANTUM NUMBERS WITH THE AMPLITUDES'/"
      "(8e15.6))");
  static const cards::Format fbcs("(20x,'*** BCS ***   V =',e18.6,10x,'U =',e18.6)");

  cards::listing().write(ftitle);
  float H = 0.0f, CM = 0.0f;
  cards::deck().read(f7f10, H, CM);
  deck.H = H;
  cards::listing().write(fsteps, INM, H);
  if (!(H > 0.0f)) {
    static const cards::Format f("(' THE INTEGRATION STEP',e15.6,' MUST BE POSITIVE')");
    cards::listing().write(f, H);
    fail_in("LEC1");
  }
  cards::listing().write(fcounts, NBFOND, deck.NBPROT);

  // Recoil: the functions are evaluated at r' = k·HEFF and stored at r = k·H.
  float HEFF = H;
  if (opt.lo(12)) {
    // For H = 0.1 and CM = 4, HEFF is 0.125 and the printed matching ratio 1.25. CM = 0 keeps HEFF
    // = H and avoids the division by zero.
    if (CM != 0.0f) HEFF = H * (CM + 1.0f) / CM;
    const float matching = HEFF / H;
    cards::listing().write(frecoil, CM, matching, HEFF);
  }

  opt.set_lo(15, false);
  cards::deck().read(foptions, opt.LO[15], opt.LOO[1], opt.LOO[2], opt.LOO[3]);
  // Sums over N are honoured only for oscillator functions; choosing Woods–Saxon switches them
  // off, so NVAL is then 1 for each orbit.
  const bool saxon = opt.loo(1), print = opt.loo(2), sums = opt.loo(3) && !opt.loo(1);
  ResultRecorder* recorder = result_recorder();
  // The columns must stay in the order in which the orbit loop pushes values into row: four
  // labels, ALP (as binding energy or alpha), depth and tail for Woods–Saxon, then V and U with
  // LO(15).
  if (recorder != nullptr) {
    std::vector<ResultColumn> cols = {{"orbit", ""}, {"N", ""}, {"L", ""}, {"2(j-L)", ""}};
    if (saxon) {
      cols.push_back({"binding energy", "MeV"});
      cols.push_back({"depth", "MeV"});
      cols.push_back({"tail", "%"});
    } else {
      cols.push_back({"alpha", "fm^-1"});
    }
    if (opt.lo(15)) {
      cols.push_back({"V_BCS", ""});
      cols.push_back({"U_BCS", ""});
    }
    recorder->open_page(PageKind::BoundStates, std::move(cols));
    recorder->add_scalar("H", "fm", H);
    recorder->add_scalar("INM", "", INM);
  }

  // Two views of the same words: the first three of each record are used as integers, the last two
  // as reals. Orbit 3 has rec = 10, so its L is word 12.
  const IntView orbit_int = job.work.ints(reg.ISP, kOrbitWords * NBFOND);
  const RealView orbit_real = job.work.real(reg.ISP, kOrbitWords * NBFOND);
  const RealView extra = job.work.real(reg.S1, INM);

  int most_used = 0;
  for (int i = 1; i <= NBFOND; ++i) {
    const int rec = kOrbitWords * (i - 1);
    std::int32_t NQ1 = 0, NQ2 = 0, NQ3 = 0, NVAL = 0;
    cards::deck().read(f14i5, NQ1, NQ2, NQ3, NVAL);
    orbit_int.set(rec + 1, NQ1);
    orbit_int.set(rec + 2, NQ2);
    orbit_int.set(rec + 3, NQ3);
    if (!sums || NVAL < 1) NVAL = 1;
    cards::listing().write(forbit, i, NQ1, NQ2, NQ3);

    // The weights go to the start of the double scratch.
    const std::int64_t weight_words = 2 * static_cast<std::int64_t>(NVAL);
    // The request exceeds NDIM exactly when the weights need more words than are free: with NDIM =
    // 1000, 200 free and NVAL = 120, it is 1000 - 200 + 240 = 1040.
    if (!storage_check(opt, 3, NDIM, static_cast<std::int64_t>(NDIM) - available + weight_words)) fail_in("LEC1");
    const DoubleView XX = job.work.dbl(reg.DS1, NVAL);
    double ALP = 0.0;
    // ALP and the weights share one read. With NVAL = 1 the single weight is read but never
    // applied.
    cards::deck().read(f7f10, ALP, XX.items());

    if (!saxon) {
      cards::listing().write(falpha, ALP);
      if (!(ALP > 0.0)) {
        static const cards::Format f("(' THE OSCILLATOR PARAMETER OF ORBIT',i4,' MUST BE POSITIVE')");
        cards::listing().write(f, i);
        fail_in("LEC1");
      }
    }

    // STDP's scratch starts just behind the weights, which must survive until the sum is finished.
    // Sizes are in single words, hence left / 2 doubles.
    const int left = available - static_cast<int>(weight_words);
    const DoubleView DS = job.work.dbl(reg.DS1 + NVAL, left / 2);
    const RealView U = job.work.real(reg.IBS + (i - 1) * INM, INM);
    int used = 0;
    STDP(U, NQ1, NQ2, NQ3, ALP, DS, INM, HEFF, H, opt, saxon, print, NDIM, left, used);
    std::vector<double> row = {static_cast<double>(i), static_cast<double>(NQ1), static_cast<double>(NQ2),
                               static_cast<double>(NQ3), ALP};
    if (recorder != nullptr && saxon) {
      double depth = 0, tail = 0;
      recorder->take_note("depth", depth);
      recorder->take_note("tail", tail);
      row.push_back(depth);
      row.push_back(tail);
    }
    most_used = std::max(most_used, static_cast<int>(weight_words) + used);

    // Oscillator sum over NVAL consecutive N: the functions of one L and one
    // ALP are orthonormal, so the weights alone fix the norm.
    if (NVAL > 1) {
      for (int k = 1; k <= INM; ++k) U.set(k, static_cast<float>(U(k) * XX(1)));
      double SUM = XX(1) * XX(1);
      for (int n = 2; n <= NVAL; ++n) {
        // The table's N follows the function being computed and is put back to NQ1 after the loop,
        // so the record ends with the first N of the sum.
        orbit_int.set(rec + 1, NQ1 + n - 1);
        STDP(extra, NQ1 + n - 1, NQ2, NQ3, ALP, DS, INM, HEFF, H, opt, saxon, print, NDIM, left, used);
        most_used = std::max(most_used, static_cast<int>(weight_words) + used);
        for (int k = 1; k <= INM; ++k) U.set(k, static_cast<float>(U(k) + XX(n) * extra(k)));
        SUM = SUM + XX(n) * XX(n);
      }
      orbit_int.set(rec + 1, NQ1);
      // Weights 3 and 4 give SUM = 25 and FAC = 0.2, so the effective amplitudes are 0.6 and 0.8.
      const double FAC = 1.0 / std::sqrt(SUM);
      for (int k = 1; k <= INM; ++k) U.set(k, static_cast<float>(U(k) * FAC));
      cards::listing().write(fsum, FAC, NVAL, XX.items());
    }

    if (opt.lo(15)) {
      float V = 0.0f;
      cards::deck().read(f7f10, V);
      // Written as a negated comparison so that a NaN is refused too; the bound keeps the square
      // root below real. V = 0.6 gives U = 0.8.
      if (!(std::fabs(V) <= 1.0f)) {
        static const cards::Format f("(' BCS AMPLITUDE V =',e15.6,' OF ORBIT',i4,' IS LARGER THAN 1 IN MODULUS')");
        cards::listing().write(f, V, i);
        fail_in("LEC1");
      }
      const float Ub = std::sqrt(1.0f - V * V);
      orbit_real.set(rec + 4, V);
      orbit_real.set(rec + 5, Ub);
      cards::listing().write(fbcs, V, Ub);
      row.push_back(V);
      row.push_back(Ub);
    }
    if (recorder != nullptr) recorder->add_row(std::move(row));
  }
  // A maximum over orbits, not a sum, because they share the same scratch; it is 0 when there are
  // no orbits.
  AVAIL = most_used;
}

}  // namespace korv
