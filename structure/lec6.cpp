#include "structure/lec6.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/marks.hpp"
#include "cards/record.hpp"
#include "run/storage.hpp"
#include "structure/phase6.hpp"

namespace korv {

namespace {

// Printed names of the form-factor kinds, 16 characters in four words.
std::array<std::string_view, 4> kind_name(int K) {
  static constexpr std::array<std::array<std::string_view, 4>, 7> names{{
      {"A(R)", " REA", "L   ", "    "},
      {"A(R)", " IMA", "GINA", "RY  "},
      {"B(R)", " REA", "L   ", "    "},
      {"B(R)", " IMA", "GINA", "RY  "},
      {"COUL", "OMB ", "    ", "    "},
      {"S.O.", " REA", "L   ", "    "},
      {"S.O.", " IMA", "GINA", "RY  "},
  }};
  if (K <= 7) return names[K - 1];
  return names[K % 2 == 0 ? 5 : 6];
}

// A kind with an imaginary part: 2, 4, 7 and the odd kinds above 7.
bool imaginary_kind(int K) { return K == 2 || K == 4 || K == 7 || (K > 7 && K % 2 == 1); }

// First word after a request of `need` words at `start`, clamped to the int
// range so that absurd counts from the deck fail the storage check instead of
// overflowing.
int extent(int start, std::int64_t need) {
  const std::int64_t n = static_cast<std::int64_t>(start) + need;
  return static_cast<int>(std::clamp<std::int64_t>(n, INT_MIN, INT_MAX));
}

void check_storage(Job& job, int N) {
  if (!storage_check(job.opt, 3, job.reg.NDIM, N)) fail_in("LEC6");
}

// Reads the macroscopic description into the block at IEXC (AVAIL words
// free) and returns the number of words it takes.
int read_macroscopic(Job& job, int IEXC, int AVAIL) {
  static const cards::Format f14i5("(14I5)");
  static const cards::Format f7f("(7F10.5)");
  static const cards::Format f6f("(6F10.5)");
  static const cards::Format fhead(
      "(/' READ THE MACROSCOPIC FORM-FACTORS'//L5,' FORM-FACTORS FOR INDEPENDENT SPIN-ORBIT'/)");
  static const cards::Format fkind("(' FORM-FACTOR ',4A4,10X,I3,' COMPONENTS')");
  static const cards::Format fnormone(
      "(/' ELEMENT OF THE FORM-FACTOR NORMALISED TO ONE IN THE ZERO INTEGRAL OF THE TOTAL "
      "FORM-FACTOR MULTIPLIED BY R**',I2)");
  static const cards::Format fnotlast("(' THIS TERM IS NOT THE LAST AND ONLY TERM')");
  static const cards::Format fderiv(
      "(' DERIVATIVE OF ORDER',I2/' VOLUME   STRENGTH',E15.6,'  RADIUS',E15.6,"
      "'  SURFACE DIFFUSENESS',E15.6/' SURFACE  STRENGTH',E15.6,'  RADIUS',E15.6,"
      "'  SURFACE DIFFUSENESS',E15.6,' TO THE POWER (1.+',E15.6,' )')");
  static const cards::Format ftab("(5X,I5,'TH FORM-FACTOR READ IN BY POINT  STRENGTH',E15.6)");
  static const cards::Format fnotread(
      "(' THE FORM-FACTOR READ IN BY POINT IDENTIFIED WITH',I4,' WILL NOT BE READ. "
      "NUMBER PROVIDED FOR:',I4,' ... STOP ...')");
  static const cards::Format fnegative(
      "(' NUMBER OF POINTS',I5,' OR NUMBER OF FORM-FACTORS READ IN BY POINT',I5,"
      "' NEGATIVE ... STOP ...')");
  static const cards::Format ffew(
      "(2X,I3,' FORM-FACTORS READ IN WITH',I4,' POINTS AND',I4,' FORM-FACTORS USED')");
  static const cards::Format forder(
      "(' RADII OF THE FORM-FACTORS READ IN BY POINT NOT INCREASING AT POINT',I4,"
      "E15.6,' ... STOP ...')");
  static const cards::Format fpthead("(/' FORM-FACTORS READ IN BY POINT'/5X,'R =')");
  static const cards::Format fpoint("(2X,I3,1P,E11.3,8E14.6/(16X,1P,8E14.6))");

  Options& opt = job.opt;
  const int J = job.deck.J;
  // Single-word index of the first word not yet available: the checks ask for
  // words from IEXC on, as NDIM - AVAIL + words used + words requested.
  const int base = std::max(job.reg.NDIM - AVAIL, IEXC);
  auto word = [&](int pos) { return IEXC + pos - 1; };

  cards::listing().write(fhead, opt.lo(28));
  const int nhead = (opt.lo(28) && opt.lo(20)) ? 19 : 11;
  check_storage(job, extent(base, nhead));

  IntView head = job.work.ints(IEXC, nhead);
  job.work.ints(word(3), nhead - 2).fill(0);
  cards::deck().read(f14i5, job.work.ints(word(3), nhead - 2).items());
  head.set(1, nhead);
  const int NPOI = head(3);
  const int NFC = head(4);
  if (NPOI < 0 || NFC < 0) {
    cards::listing().write(fnegative, NPOI, NFC);
    fail_in("LEC6");
  }

  int used = nhead;
  int tabulated_used = 0;
  // Parameter cards numbered in the order read, for the card marks.
  int parameter_cards = 0;
  int strength_cards = 0;
  // Sections 4 and 5 read the target description here; every other call reads section 6.
  const std::string section = (job.deck.ILECT == 4 || job.deck.ILECT == 5) ? std::to_string(job.deck.ILECT) : "6";
  for (int K = 1; K <= nhead - 4; ++K) {
    const int NC = head(4 + K);
    if (NC <= 0) continue;
    check_storage(job, extent(base, used + std::int64_t{8} * NC));

    IntView ids = job.work.ints(word(used + 1), NC);
    ids.fill(0);
    cards::deck().read(f14i5, ids.items());
    used += NC;
    const auto name = kind_name(K);
    cards::listing().write(fkind, name[0], name[1], name[2], name[3], NC);
    if (imaginary_kind(K)) opt.set_lo(30, false);
    if (K >= 6) opt.set_lo(27, true);

    for (int c = 1; c <= NC; ++c) {
      const int ID = ids(c);
      if (ID < 0) {
        cards::listing().write(fnormone, J);
        if (c != NC || NC == 1) {
          cards::listing().write(fnotlast);
          stop_failure();
        }
      }
      const int m = ID < 0 ? -ID : ID;
      if (m >= 1 && m <= 4) {
        RealView par = job.work.real(word(used + 1), 7);
        par.fill(0.0f);
        const int before = cards::deck().records();
        cards::deck().read(f7f, par.items());
        ++parameter_cards;
        cards::mark_deck_cards("FF " + section + " " + std::to_string(parameter_cards), f7f,
                               before);
        used += 7;
        cards::listing().write(fderiv, m - 1, par(1), par(2), par(3), par(4), par(5), par(6),
                               par(7));
      } else if (m > 100 && m <= 100 + NFC) {
        ++tabulated_used;
        float strength = 0.0f;
        const int before = cards::deck().records();
        cards::deck().read(f7f, strength);
        ++strength_cards;
        cards::mark_deck_cards("STRENGTH " + section + " " + std::to_string(strength_cards),
                               f7f, before);
        job.work.real(word(used + 1), 1).set(1, strength);
        used += 1;
        cards::listing().write(ftab, m - 100, strength);
      } else {
        cards::listing().write(fnotread, m, NFC);
        stop_failure();
      }
    }
  }

  if (NFC != 0 || tabulated_used != 0) {
    if (NPOI <= 3) cards::listing().write(ffew, NFC, NPOI, tabulated_used);
    // The point tables were not checked when the description was first laid
    // out: radii and NFC value tables, NPOI words each.
    check_storage(job, extent(base, used + std::int64_t{NPOI} * (NFC + 1)));
    head.set(2, used);
    // Every table is a read of its own and starts on a new card, so an empty
    // table (NPOI = 0) still takes its card.
    RealView radii = job.work.real(word(used + 1), NPOI);
    radii.fill(0.0f);
    cards::deck().read(f6f, radii.items());
    for (int n = 1; n <= NFC; ++n) {
      RealView values = job.work.real(word(used + 1 + n * NPOI), NPOI);
      values.fill(0.0f);
      cards::deck().read(f6f, values.items());
    }
    // The interpolation of the tabulated form factors walks the radii upwards.
    for (int p = 2; p <= NPOI; ++p) {
      if (!(radii(p) > radii(p - 1))) {
        cards::listing().write(forder, p, radii(p));
        fail_in("LEC6");
      }
    }
    if (opt.loo(4)) {
      cards::listing().write(fpthead);
      std::vector<float> row(static_cast<std::size_t>(NFC));
      for (int p = 1; p <= NPOI; ++p) {
        for (int n = 1; n <= NFC; ++n)
          row[static_cast<std::size_t>(n - 1)] = job.work.real(word(used + n * NPOI + p), 1)(1);
        cards::listing().write(fpoint, p, radii(p), std::span<const float>(row));
      }
    }
    used += NPOI * (NFC + 1);
  }
  return used;
}

}  // namespace

void LEC6(Job& job, int IEX, int IEXC, int MPAR, int& AVAIL) {
  static const cards::Format f72l1("(72L1)");
  static const cards::Format f14i5("(14I5)");
  static const cards::Format f7f("(7F10.5)");
  static const cards::Format fconf("(' PARTICLE',I3,'  HOLE',I3,5X,'X =',E15.6,5X,'Y =',E15.6)");
  static const cards::Format fnegative("(' NUMBER OF CONFIGURATIONS',I5,' NEGATIVE ... STOP ...')");
  static const cards::Format forbit(
      "(' PARTICLE',I4,' OR HOLE',I4,' IS NOT ONE OF THE',I4,' SINGLE PARTICLE STATES. STOP')");
  static const cards::Format fparity(
      "(' ANGULAR MOMENTA OF THE PARTICLE AND HOLE STATES',2I4,"
      "' NOT COMPATIBLE WITHE THE PARITY',I3,' OF THE EXCITATION. STOP')");
  static const cards::Format fnorm("('  ***NORMALISATION***',E16.6)");
  static const cards::Format fsupp("('    X AND Y   SMALLER THAN',E15.6,' SUPPRESSED')");
  static const cards::Format fhead(
      "(//' ********** J =',I2,' **********',10X,'MPAR =',I2///10X,I2,' CONFIGURATIONS'/"
      "' PROTONS  MULTIPLIED BY ',E15.6/' NEUTRONS MULTIPLIED BY ',E15.6/)");

  Options& opt = job.opt;
  const Deck& deck = job.deck;
  const int J = deck.J;
  const int NBCONF = deck.NBCONF;
  const int NBFOND = deck.NBFOND;

  if (NBCONF < 0) {
    cards::listing().write(fnegative, NBCONF);
    fail_in("LEC6");
  }
  // The configuration table ends where the macroscopic description begins.
  check_storage(job, extent(IEX, std::int64_t{4} * NBCONF));

  IntView ci = job.work.ints(IEX, 4 * NBCONF);
  RealView cr = job.work.real(IEX, 4 * NBCONF);
  IntView oi = job.work.ints(job.reg.ISP, 5 * NBFOND);
  RealView orr = job.work.real(job.reg.ISP, 5 * NBFOND);
  auto X = [&](int i) { return cr(4 * (i - 1) + 3); };
  auto Y = [&](int i) { return cr(4 * (i - 1) + 4); };

  // 1. Options of the description and the renormalisation card.
  opt.set_lo(26, false);
  opt.set_lo(28, false);
  cards::deck().read(f72l1, opt.LOO[1], opt.LOO[2], opt.LOO[3], opt.LOO[4], opt.LO[26], opt.LO[28]);
  float CP = 0.0f, CN = 0.0f, AMIN = 0.0f;
  cards::deck().read(f7f, CP, CN, AMIN);
  if (AMIN == 0.0f) AMIN = 0.01f;

  // 2. Configurations, with the parity of each particle-hole pair.
  float S1 = 0.0f;
  for (int i = 1; i <= NBCONF; ++i) {
    std::int32_t particle = 0, hole = 0;
    float x = 0.0f, y = 0.0f;
    cards::deck().read(f14i5, particle, hole);
    cards::deck().read(f7f, x, y);
    const int w = 4 * (i - 1);
    ci.set(w + 1, particle);
    ci.set(w + 2, hole);
    cr.set(w + 3, x);
    cr.set(w + 4, y);
    cards::listing().write(fconf, particle, hole, x, y);
    if (particle < 1 || particle > NBFOND || hole < 1 || hole > NBFOND) {
      cards::listing().write(forbit, particle, hole, NBFOND);
      fail_in("LEC6");
    }
    const int Lp = oi(5 * (particle - 1) + 2);
    const int Lh = oi(5 * (hole - 1) + 2);
    const int parity = ((Lp + Lh + J) % 2 == 0) ? 1 : -1;
    if (MPAR != parity) {
      cards::listing().write(fparity, Lp, Lh, MPAR);
      fail_in("LEC6");
    }
    S1 += x * x - y * y;
  }
  cards::listing().write(fnorm, S1);

  // 4-5. Quasi-particle amplitudes, then the proton and neutron factors.
  if (opt.lo(15)) PHASE6(oi, orr, ci, cr, NBCONF, MPAR, 4);
  float S2 = 0.0f;
  for (int i = 1; i <= NBCONF; ++i) {
    const int w = 4 * (i - 1);
    const float f = ci(w + 1) <= deck.NBPROT ? CP : CN;
    cr.set(w + 3, X(i) * f);
    cr.set(w + 4, Y(i) * f);
    S2 += std::fabs(X(i)) + std::fabs(Y(i));
  }
  cards::listing().write(fnorm, S2);

  // 6. Phase conventions, in this order.
  for (int k = 1; k <= 3; ++k)
    if (opt.loo(k)) PHASE6(oi, orr, ci, cr, NBCONF, MPAR, k);

  // 7. Small amplitudes are dropped; an amplitude equal to AMIN is kept.
  cards::listing().write(fsupp, AMIN);
  float S3 = 0.0f;
  for (int i = 1; i <= NBCONF; ++i) {
    const int w = 4 * (i - 1);
    if (std::fabs(X(i)) < AMIN) cr.set(w + 3, 0.0f);
    if (std::fabs(Y(i)) < AMIN) cr.set(w + 4, 0.0f);
    S3 += X(i) * X(i) - Y(i) * Y(i);
  }
  cards::listing().write(fnorm, S3);

  // 8. The configurations as they will be used.
  cards::listing().write(fhead, J, MPAR, NBCONF, CP, CN);
  for (int i = 1; i <= NBCONF; ++i) {
    const int w = 4 * (i - 1);
    cards::listing().write(fconf, ci(w + 1), ci(w + 2), X(i), Y(i));
  }

  // 9. First calculation of a sum over J: clear the summed cross sections and
  // polarisation products of both passes (columns 1..8 of MTETA rows).
  if (opt.lo(7) && opt.lo(8)) job.work.real(job.reg.ISUMJ, 8 * deck.MTETA).fill(0.0f);

  // 10-11. Macroscopic description.
  opt.set_lo(30, true);
  opt.set_lo(27, false);
  int words = 0;
  if (opt.lo(26)) words = read_macroscopic(job, IEXC, AVAIL);
  if (opt.lo(27) || opt.lo(28)) {
    // Spin-orbit or independent form factors need the derivative terms:
    // natural-parity NMUL >= 5 and NDER1 >= 2, unnatural-parity NMUL >= 3.
    Interaction& in = job.inter;
    in.nkt(1, 1) = std::max(in.nkt(1, 1), 5);
    in.nkt(2, 1) = std::max(in.nkt(2, 1), 2);
    in.nkt(1, 2) = std::max(in.nkt(1, 2), 3);
  }
  AVAIL = words;
}

}  // namespace korv
