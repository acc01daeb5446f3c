// Sections 1 to 7 as the deck reader processes them: the first cards of each
// section, their echo, the derived values, the placement of the section's
// regions in the work array, and the hand-over to the section's reader.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "cards/marks.hpp"
#include "cards/record.hpp"
#include "interaction/lec2.hpp"
#include "run/lect.hpp"
#include "run/storage.hpp"
#include "scattering/fdis.hpp"
#include "structure/dirz.hpp"
#include "structure/lec1.hpp"
#include "structure/lec6.hpp"

namespace korv {

namespace {

using i64 = std::int64_t;

constexpr float kDegreesToRadians = 0.017453292f;

const cards::Format& f14i5() {
  static const cards::Format f("(14I5)");
  return f;
}
const cards::Format& f72l1() {
  static const cards::Format f("(72L1)");
  return f;
}
const cards::Format& f3f105() {
  static const cards::Format f("(3F10.5)");
  return f;
}

// A count read from the deck that no calculation can use (negative, or too
// small for the numerics) stops the job with its name and value, before any
// region is laid out with it.
void require(bool ok, const char* name, int value) {
  if (!ok) illegal_value(name, static_cast<i64>(value));
}

// The storage check of the deck reader (request 3 or 5): on failure the
// message, the "IN LECT" overprint, and the stop.
void check(Job& job, int request, i64 N) {
  if (!storage_check(job.opt, request, job.reg.NDIM, N)) fail_in("LECT");
}

// A reread section that needs more room than before.
void print_growth(const char* what, i64 N, i64 previous) {
  static const cards::Format f("(' STORAGE FOR THE ',A,I10,' IS GREATER THAN THAT USED PREVIOUSLY',I10)");
  cards::listing().write(f, what, N, previous);
}
void print_reread_next() {
  static const cards::Format f("(' THE INPUT FOR THE NEXT VALUE OF ILECT MUST BE REREAD')");
  cards::listing().write(f);
}

int as_int(i64 v) { return static_cast<int>(v); }

// The excited-state reader (also used for the target description) clears the
// table summed over J when LO(7) and LO(8) are both set, which is meant for
// the first J of a sum. After an antisymmetrised calculation the driver sets
// LO(7) again, so while a sum is under way (the previous calculation was a J
// of the sum but not its last, ISUM = -1) LO(7) is held clear for the call:
// otherwise every J after an antisymmetrised one would start the sum anew.
void read_excited_state(Job& job, int IEX, int IEXC, int MPAR, int& AVAIL) {
  const std::int32_t saved_lo7 = job.opt.LO[7];
  if (job.deck.ISUM == -1) job.opt.set_lo(7, false);
  LEC6(job, IEX, IEXC, MPAR, AVAIL);
  job.opt.LO[7] = saved_lo7;
}

}  // namespace

void read_section1(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  std::int32_t inm = 0, nbfond = 0, nbprot = 0;
  const int before = cards::deck().records();
  cards::deck().read(f14i5(), inm, nbfond, nbprot);
  cards::mark_deck_cards("INM", f14i5(), before);
  require(inm >= 7, "INM", inm);
  require(nbfond >= 1, "NBFOND", nbfond);
  require(nbprot >= 0 && nbprot <= nbfond, "NBPROT", nbprot);
  deck.INM = inm;
  deck.NBFOND = nbfond;
  deck.NBPROT = nbprot;

  const bool first_reading = reg.NSTOR[1] == 0;
  const i64 N1 = (static_cast<i64>(inm) + 5) * nbfond + 1;
  const i64 S1 = std::max<i64>(reg.NFREE, N1);
  const i64 DS1 = (S1 + inm) / 2 + 1;
  check(job, 3, 2 * DS1);
  // Every calculation on this grid ends its input with the form-factor table
  // of 70 words per point above the bound states: a grid that can never have
  // it is refused before its orbits are computed.
  check(job, 3, N1 + 70 * static_cast<i64>(inm));
  reg.ISP = 1;
  reg.IBS = 5 * nbfond + 1;
  reg.S1 = as_int(S1);
  reg.DS1 = as_int(DS1);
  int AVAIL = as_int(reg.NDIM - 2 * DS1);
  LEC1(job, AVAIL);
  require_finite(job.work.real(reg.IBS, inm * nbfond), "BOUND-STATE FUNCTIONS", "LEC1");
  reg.NHIGH = as_int(2 * DS1 + AVAIL);

  if (first_reading) {
    reg.NSTOR[1] = as_int(N1);
    reg.NFREE = as_int(N1);
  } else if (N1 > reg.NSTOR[1]) {
    job.opt.set_lo(2, true);
    print_growth("SINGLE PARTICLE BOUND STATES", N1, reg.NSTOR[1]);
    print_reread_next();
    reg.NSTOR[1] = as_int(N1);
    reg.NFREE = std::max(reg.NFREE, as_int(N1));
  }

  if (!first_reading && (deck.H != deck.HPREV || deck.INM != deck.INMPREV)) {
    job.opt.set_lo(4, true);
    job.opt.set_lo(5, true);
    static const cards::Format l1("(' PREVIOUS NUMBER OF STEPS',I5,'  OR STEP SIZE',E15.6)");
    static const cards::Format l2("(' HAS BEEN CHANGED INTO THE NUMBER',I5,'  OR THE STEP SIZE',E15.6)");
    static const cards::Format l3("(' THE OPTICAL POTENTIALS FOR THE INITIAL AND THE FINAL STATE MUST BE REREAD')");
    cards::listing().write(l1, deck.INMPREV, deck.HPREV);
    cards::listing().write(l2, deck.INM, deck.H);
    cards::listing().write(l3);
    if (job.inter.NRD != 1) {
      job.opt.set_lo(2, true);
      static const cards::Format l4("(' THE INPUT OF THE DESCRIPTION OF THE FORCE MUST BE REREAD')");
      cards::listing().write(l4);
    }
  }
}

void read_section2(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  std::int32_t kv = 0, nbint = 0, ktm = 0;
  cards::deck().read(f14i5(), kv, nbint, ktm);
  require(kv >= 0, "KV", kv);
  require(ktm >= 0, "KTM", ktm);
  if (nbint < kv) nbint = kv;
  deck.KV = kv;
  deck.NBINT = nbint;
  deck.KTM = ktm;
  static const cards::Format head("(/' DESCRIPTION OF THE FORCE'/)");
  static const cards::Format counts("(3X,I3,' RANGES ( MAXIMUM:',I3,' ) AND',I3,' MAXIMUM RADIAL DEPENDENCES')");
  cards::listing().write(head);
  cards::listing().write(counts, kv, nbint, ktm);

  const i64 IFOR = reg.NSTOR[1];
  const i64 N2 = IFOR + 71 * static_cast<i64>(nbint) + static_cast<i64>(deck.INM) * ktm;
  if (reg.NSTOR[2] != 0 && N2 > reg.NSTOR[2]) {
    job.opt.set_lo(3, true);
    print_growth("FORCE", N2, reg.NSTOR[2]);
    print_reread_next();
  }
  // Extents are formed in 64 bits and stored only once they fit in the array.
  const i64 NSTOR2 = std::max<i64>(N2, reg.NSTOR[2]);
  check(job, 3, std::max<i64>(reg.NHIGH, NSTOR2));
  reg.IFOR = as_int(IFOR);
  reg.IFORR = as_int(IFOR + 42 * static_cast<i64>(nbint));
  reg.IRAD = as_int(IFOR + 71 * static_cast<i64>(nbint));
  reg.NSTOR[2] = as_int(NSTOR2);
  reg.NHIGH = std::max(reg.NHIGH, reg.NSTOR[2]);
  reg.NFREE = std::max(reg.NFREE, as_int(N2));
  int AVAIL = reg.NDIM - reg.NFREE;
  LEC2(job, AVAIL);
  reg.NHIGH = std::max(reg.NHIGH, reg.NFREE + AVAIL);
}

void read_section3(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  auto& out = cards::listing();
  static const cards::Format head("(/' MAXIMUM J AND ANGLES'/)");
  out.write(head);
  std::int32_t mteta = 0, jmax = 0, jmx = 0, jmax1 = 0, lmx = 0;
  int before = cards::deck().records();
  cards::deck().read(f14i5(), mteta, jmax, jmx, jmax1, lmx);
  cards::mark_deck_cards("JMAX", f14i5(), before);
  static const cards::Format waves("(5X,I6,' PARTIAL WAVES',8X,I3,' ADDITIONAL FACTORIALS')");
  out.write(waves, jmax, lmx);
  if (!job.opt.lo(10)) {
    jmax1 = jmax;
  } else {
    static const cards::Format coul("(5X,I6,' PARTIAL WAVES FOR THE COULOMB CORRECTIONS')");
    out.write(coul, jmax1);
  }
  require(mteta >= 1, "MTETA", mteta);
  require(jmax >= 1, "JMAX", jmax);
  require(jmx >= 0, "JMX", jmx);
  require(jmax1 >= 0, "JMAX1", jmax1);
  require(lmx >= 0, "LMX", lmx);
  deck.MTETA = mteta;
  deck.JMAX = jmax;
  deck.JMX = jmx;
  deck.JMAX1 = jmax1;
  deck.LMX = lmx;

  float tmin = 0, tmax = 0;
  before = cards::deck().records();
  cards::deck().read(f3f105(), tmin, tmax);
  cards::mark_deck_cards("TMIN", f3f105(), before);
  static const cards::Format angles("(8X,I5,' ANGLES BETWEEN',F8.3,' AND',F8.3,' DEGREES')");
  out.write(angles, mteta, tmin, tmax);
  deck.TMIN = tmin * kDegreesToRadians;
  deck.TMAX = tmax * kDegreesToRadians;

  cards::deck().read(f14i5(), std::span<std::int32_t>(&deck.NG[1], 8));

  job.opt.set_lo(17, false);
  before = cards::deck().records();
  cards::deck().read(f72l1(), job.opt.LO[17]);
  cards::mark_deck_cards("LO(17)", f72l1(), before);
  if (!job.opt.lo(17)) {
    static const cards::Format exch("(/'  ****** CALCULATION WITH EXCHANGE ******',10X,I3,' MULTIPOLES')");
    out.write(exch, jmx);
  }
  static const cards::Format graph("(/'  GRAPHICAL CONTROLS:',5X,8I5)");
  out.write(graph, std::span<const std::int32_t>(&deck.NG[1], 8));

  const i64 NFAC = 2 * static_cast<i64>(jmax1) + lmx + 8;
  const i64 IFACT = reg.NSTOR[2] / 2 + 1;
  const i64 ISUMJ = 2 * (IFACT + NFAC) - 1;
  const i64 N3 = job.opt.lo(8) ? ISUMJ + 10 * static_cast<i64>(mteta) : ISUMJ;
  if (reg.NSTOR[3] != 0 && N3 > reg.NSTOR[3]) {
    print_growth("FACTORIALS", N3, reg.NSTOR[3]);
    print_reread_next();
    job.opt.set_lo(4, true);
  }
  const i64 NSTOR3 = std::max<i64>(N3, reg.NSTOR[3]);
  check(job, 3, std::max<i64>(reg.NHIGH, NSTOR3));
  deck.NFAC = as_int(NFAC);
  reg.IFACT = as_int(IFACT);
  reg.ISUMJ = as_int(ISUMJ);
  reg.NSTOR[3] = as_int(NSTOR3);
  reg.NHIGH = std::max(reg.NHIGH, reg.NSTOR[3]);
  reg.NFREE = std::max(reg.NFREE, reg.NSTOR[3]);
  reg.LO10_S3 = job.opt.lo(10) ? 1 : 0;

  // ln(k!) for k = 0 .. NFAC-1, a running sum in double precision.
  DoubleView FACLOG = job.work.dbl(reg.IFACT, deck.NFAC);
  FACLOG.set(1, 0.0);
  double x = 0;
  for (int k = 2; k <= deck.NFAC; ++k) {
    x += 1.0;
    FACLOG.set(k, FACLOG(k - 1) + std::log(x));
  }
}

namespace {

void print_channel_options(const Options& opt) {
  static const std::array<cards::Format, 5> lines = {
      cards::Format("(' LO(33)=',L2,' - PRINT ELASTIC PHASE-SHIFTS')"),
      cards::Format("(' LO(34)=',L2,' - PRINT POTENTIALS')"),
      cards::Format("(' LO(35)=',L2,' - PRINT RESULTS OF ELASTIC SCATTERING')"),
      cards::Format("(' LO(36)=',L2,' - POTENTIAL GIVEN BY POINTS OR SUM OF FORM-FACTORS')"),
      cards::Format("(' LO(37)=',L2,' - POTENTIAL COMPUTED FROM THE TWO BODY INTERACTION')"),
  };
  for (int k = 33; k <= 37; ++k) cards::listing().write(lines[k - 33], opt.lo(k));
  static const cards::Format empty("()");
  cards::listing().write(empty);
}

void read_folded_options(Job& job) {
  for (int k = 1; k <= 7; ++k) job.opt.LOX[k] = 0;
  const int before = cards::deck().records();
  cards::deck().read(f72l1(), std::span<std::int32_t>(&job.opt.LOX[1], 7));
  cards::mark_deck_cards(job.deck.ILECT == 4 ? "LOX 4" : "LOX 5", f72l1(), before);
  static const cards::Format head("(' **** COMPUTATION OF THE POTENTIAL FROM THE TWO BODY INTERACTION ****')");
  static const std::array<cards::Format, 7> lines = {
      cards::Format("(' LOX(1)=',L2,' - EXCHANGE NOT TAKEN INTO ACCOUNT')"),
      cards::Format("(' LOX(2)=',L2,' - COULOMB POTENTIAL COMPUTED FROM THE TWO BODY INTERACTION')"),
      cards::Format("(' LOX(3)=',L2,' - TWO BODY COULOMB POTENTIAL MODIFIED')"),
      cards::Format("(' LOX(4)=',L2,' - USE OF A FILE FOR POTENTIALS')"),
      cards::Format("(' LOX(5)=',L2,' - READ POTENTIALS FROM A FILE')"),
      cards::Format("(' LOX(6)=',L2,' - EXCHANGE NOT TAKEN INTO ACCOUNT BEYOND SOME L VALUE OR USE OF "
                    "ANOTHER FILE THAN FILE 8')"),
      cards::Format("(' LOX(7)=',L2,' - PRINT PROTON AND NEUTRON DENSITIES')"),
  };
  cards::listing().write(head);
  for (int k = 1; k <= 7; ++k) cards::listing().write(lines[k - 1], job.opt.lox(k));
  static const cards::Format empty("()");
  cards::listing().write(empty);
}

// The target description of the folded potential, read by the excited-state
// reader with the target's configuration count and J = 0, parity +1.
void read_target(Job& job, int ICH) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  std::int32_t nbcon = 0;
  cards::deck().read(f14i5(), nbcon);
  require(nbcon >= 0, "NBCON", nbcon);
  const i64 ITARG = reg.NSTOR[3];
  const i64 ITARGC = ITARG + 4 * static_cast<i64>(nbcon);
  if (ICH == 2) {
    // Stored again in the room that section 4 reserved.
    if (ITARGC > ITARG + reg.NTARG) {
      storage_check(job.opt, 3, ITARG + reg.NTARG, ITARGC);
      fail_in("LECT");
    }
  }
  check(job, 3, ITARGC);
  deck.NBCON = nbcon;
  reg.ITARG = as_int(ITARG);
  reg.ITARGC = as_int(ITARGC);
  // The ground state is a J = 0, natural-parity description.
  // The options the reader sets describe the target; the excited state's
  // (read with section 6, used at the end of input) are kept.
  Options& opt = job.opt;
  const int saved_nbconf = deck.NBCONF, saved_j = deck.J;
  const std::array<std::int32_t, 5> saved = {opt.LO[20], opt.LO[26], opt.LO[27], opt.LO[28], opt.LO[30]};
  deck.NBCONF = nbcon;
  deck.J = 0;
  opt.set_lo(20, true);
  int AVAIL = as_int(reg.NDIM - ITARGC);
  read_excited_state(job, reg.ITARG, reg.ITARGC, 1, AVAIL);
  opt.TARGET_LO26 = opt.LO[26];
  opt.TARGET_LO28 = opt.LO[28];
  deck.NBCONF = saved_nbconf;
  deck.J = saved_j;
  opt.LO[20] = saved[0];
  opt.LO[26] = saved[1];
  opt.LO[27] = saved[2];
  opt.LO[28] = saved[3];
  opt.LO[30] = saved[4];
  const int used = 4 * nbcon + AVAIL;
  reg.TARGET_SECTION = ICH + 3;
  if (ICH == 1) {
    reg.NTARG = used;
  } else if (used > reg.NTARG) {
    storage_check(job.opt, 3, ITARG + reg.NTARG, ITARG + used);
    fail_in("LECT");
  }
}

}  // namespace

// The two work regions of the folded potential (the target's form-factor
// table and its multipoles), above everything used so far. Their contents are
// rebuilt by every channel that uses them. When the regions of an earlier
// reading are still the highest request (nothing has raised NHIGH since) and
// what is in use now (the permanent regions up to NFREE and the scratch of the
// distorted-wave routine) stays below their start, they are taken again in
// place: a job that reads the channels again and again does not creep up the
// array until it runs out of room.
void place_folded_work(Job& job) {
  Regions& reg = job.reg;
  const i64 inm = job.deck.INM;
  const i64 in_use = std::max<i64>(reg.NFREE, static_cast<i64>(reg.SF) + job.deck.JMAX + 4);
  i64 IPW = reg.NHIGH;
  if (reg.IPWEND != 0 && reg.NHIGH == reg.IPWEND && reg.IPW >= in_use) IPW = reg.IPW;
  const i64 IPW2 = IPW + 68 * inm;
  const i64 end = IPW2 + 18 * static_cast<i64>(job.inter.NFR) * inm + 2 * inm;
  const i64 NHIGH = std::max<i64>(reg.NHIGH, end);
  check(job, 3, NHIGH);
  reg.IPW = as_int(IPW);
  reg.IPW2 = as_int(IPW2);
  reg.NHIGH = as_int(NHIGH);
  reg.IPWEND = reg.NHIGH;
}

namespace {

// The target's macroscopic form factors at IPW: a J = 0, natural-parity
// description with its own LO(26), LO(28); the excited state's values are
// kept for the end of input.
void target_form_factors(Job& job) {
  Deck& deck = job.deck;
  Options& opt = job.opt;
  const int saved_j = deck.J;
  const std::int32_t saved_20 = opt.LO[20], saved_26 = opt.LO[26], saved_28 = opt.LO[28];
  deck.J = 0;
  opt.set_lo(20, true);
  opt.LO[26] = opt.TARGET_LO26;
  opt.LO[28] = opt.TARGET_LO28;
  DIRZ(job, job.reg.ITARGC, job.reg.IPW);
  deck.J = saved_j;
  opt.LO[20] = saved_20;
  opt.LO[26] = saved_26;
  opt.LO[28] = saved_28;
}

void place_waves(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  const i64 inm = deck.INM, jmax = deck.JMAX;
  const i64 IV = static_cast<i64>(reg.NSTOR[3]) + reg.NTARG;
  i64 P = IV + 8 * inm * jmax + 4 * inm;
  if (!job.opt.lo(10)) P = std::max<i64>(P, reg.NFREE);
  const i64 IDW = P / 2 + 1;
  const i64 IDC = IDW + 8 * jmax;
  const i64 IDC1 = IDC + 12 * (jmax + 4);
  i64 E = 0, N4 = 0;
  if (job.opt.lo(10)) {
    E = IDC1 + 3 * (static_cast<i64>(deck.JMAX1) + 4);
    N4 = 2 * E + 1;
  } else {
    E = IDC + 8 * (jmax + 4);
    N4 = IV + 8 * inm * jmax + 4 * inm;
  }
  if (reg.NSTOR[4] != 0 && N4 > reg.NSTOR[4]) {
    print_growth("WAVE FUNCTIONS", N4, reg.NSTOR[4]);
    job.opt.set_lo(6, true);
    static const cards::Format f("(' THE INPUT FOR THE OF ILECT = 6 MUST BE REREAD')");
    cards::listing().write(f);
  }
  const i64 NSTOR4 = std::max<i64>(N4, reg.NSTOR[4]);
  const i64 NFREE = std::max<i64>(reg.NFREE, NSTOR4);
  const i64 SF = std::max(NFREE, 2 * E + 1);
  const i64 NHIGH = std::max<i64>(reg.NHIGH, SF + jmax + 4);
  check(job, 3, NHIGH);
  reg.IV = as_int(IV);
  reg.IDW = as_int(IDW);
  reg.IDC = as_int(IDC);
  reg.IDC1 = as_int(IDC1);
  reg.NSTOR[4] = as_int(NSTOR4);
  reg.NFREE = as_int(NFREE);
  reg.SF = as_int(SF);
  reg.NHIGH = as_int(NHIGH);
  reg.LO10_S45 = job.opt.lo(10) ? 1 : 0;
}

}  // namespace

void read_section45(Job& job, int ICH) {
  Deck& deck = job.deck;
  Options& opt = job.opt;
  auto& out = cards::listing();
  bool same_as_initial = false;
  if (ICH == 1) {
    static const cards::Format head("(/' OPTICAL POTENTIAL FOR THE INITIAL STATE'/)");
    out.write(head);
    for (int k = 33; k <= 37; ++k) opt.set_lo(k, false);
    cards::deck().read(f72l1(), std::span<std::int32_t>(&opt.LO[33], 5));
    opt.LO[38] = opt.LO[36];
    opt.LO[39] = opt.LO[37];
  } else {
    static const cards::Format head("(/' OPTICAL POTENTIAL FOR THE FINAL STATE')");
    out.write(head);
    for (int k = 32; k <= 37; ++k) opt.set_lo(k, false);
    cards::deck().read(f72l1(), std::span<std::int32_t>(&opt.LO[32], 6));
    if (opt.lo(32)) {
      const int before = cards::deck().records();
      cards::deck().read(f3f105(), deck.VAL[20][2]);
      cards::mark_deck_cards("VAL(20) 5", f3f105(), before);
      for (int i = 1; i <= 21; ++i)
        if (i != 20) deck.VAL[i][2] = deck.VAL[i][1];
      opt.LO[36] = opt.LO[38];
      opt.LO[37] = opt.LO[39];
      opt.LOX = opt.LOX4;
      static const cards::Format same("(' **** SAME POTENTIAL AS FOR THE INITIAL STATE ****')");
      out.write(same);
      same_as_initial = true;
    }
  }
  print_channel_options(opt);
  // The potential of section 4 folds section 4's target description; a
  // section 5 read since with a description of its own has stored it in the
  // same place.
  if (same_as_initial && opt.lo(37) && !opt.lox(5) && job.reg.TARGET_SECTION != 4) {
    static const cards::Format replaced(
        "(' THE TARGET DESCRIPTION OF ILECT = 4 HAS BEEN REPLACED BY THAT OF ILECT = 5: ILECT = 4 MUST BE REREAD'/"
        "' INPUT INCOMPLETE')");
    out.write(replaced);
    stop_failure();
  }
  if (!same_as_initial) {
    static const cards::Format f5("(5F10.5)");
    const std::string section = ICH == 1 ? " 4" : " 5";
    int before = cards::deck().records();
    cards::deck().read(f5, deck.VAL[17][ICH], deck.VAL[18][ICH], deck.VAL[19][ICH], deck.VAL[20][ICH],
                       deck.VAL[21][ICH]);
    cards::mark_deck_cards("VAL(17)" + section, f5, before);
    if (!opt.lo(36) && !opt.lo(37)) {
      std::array<float, 15> v{};
      before = cards::deck().records();
      cards::deck().read(f3f105(), std::span<float>(v));
      cards::mark_deck_cards("VAL(2)" + section, f3f105(), before);
      for (int i = 2; i <= 16; ++i) deck.VAL[i][ICH] = v[static_cast<std::size_t>(i - 2)];
    }
    before = cards::deck().records();
    cards::deck().read(f3f105(), deck.VAL[1][ICH]);
    cards::mark_deck_cards("VAL(1)" + section, f3f105(), before);
    if (ICH == 1) job.reg.NTARG = 0;
    if (opt.lo(37)) {
      read_folded_options(job);
      if (!opt.lox(5)) read_target(job, ICH);
    }
  }

  place_waves(job);
  // Section 5 with the potential of section 4 places the work regions again
  // too: since section 4, section 6 may have moved NFREE above them, or a
  // reread section 1 lowered NHIGH under them; in the usual case they are
  // taken again in place.
  if (opt.lo(37)) place_folded_work(job);
  if (opt.lo(37) && !opt.lox(5)) target_form_factors(job);
  FDIS(job, ICH);
  // The options of the initial channel's potential as its computation leaves
  // them (a potential file written there is read again, LOX(5) = LOX(4)), for
  // a final channel read with LO(32).
  if (ICH == 1) opt.LOX4 = opt.LOX;
  if (ICH == 1) opt.set_lo(5, true);
}

void read_section6(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  Options& opt = job.opt;
  auto& out = cards::listing();
  static const cards::Format head("(/' DESCRIPTION OF THE FINAL STATE OF THE TARGET')");
  out.write(head);
  reg.IEX = reg.NSTOR[4];
  if (opt.lo(8)) {
    opt.set_lo(18, false);
    cards::deck().read(f72l1(), opt.LO[18]);
    static const cards::Format last("(/' SUMMATION OVER J ...  LAST VALUE:',L4)");
    out.write(last, opt.lo(18));
  }
  std::int32_t j = 0, mpar = 0, nbconf = 0;
  cards::deck().read(f14i5(), j, mpar, nbconf);
  require(j >= 0, "J", j);
  require(nbconf >= 0, "NBCONF", nbconf);
  const i64 IEXC = static_cast<i64>(reg.IEX) + 4 * static_cast<i64>(nbconf);
  check(job, 3, IEXC);
  deck.J = j;
  deck.NBCONF = nbconf;
  reg.IEXC = as_int(IEXC);
  deck.NJ = 2 * j + 1;
  deck.MPAR = (j % 2 == 0) ? mpar : -mpar;
  opt.set_lo(20, deck.MPAR > 0);
  opt.set_lo(21, !(opt.lo(10) && j <= 4 && opt.lo(20)));
  reg.LO10_S6 = opt.lo(10) ? 1 : 0;
  int AVAIL = reg.NDIM - reg.IEXC;
  read_excited_state(job, reg.IEX, reg.IEXC, deck.MPAR, AVAIL);
  reg.NFREE = reg.IEXC + AVAIL;
}

void end_of_input(Job& job) {
  Deck& deck = job.deck;
  Regions& reg = job.reg;
  Options& opt = job.opt;
  deck.ISUM = 1;
  if (opt.lo(8)) {
    deck.ISUM = -1;
    if (opt.lo(18)) deck.ISUM = 0;
  }
  opt.set_lo(22, false);
  opt.set_lo(24, opt.lo(29) && opt.lo(30));

  const i64 inm = deck.INM, nj = deck.NJ, jmax1 = deck.JMAX1, nfr = job.inter.NFR, nfac = deck.NFAC;
  const i64 IAMP = reg.NFREE / 2 + 1;
  const i64 IFF = 2 * (IAMP + 4 * nj * jmax1) - 1;
  const i64 IFF2 = IFF + 68 * inm;
  const i64 IANG = IFF + 2 * inm;
  const i64 IRES1 = (IANG + 6 * static_cast<i64>(deck.MTETA)) / 2 + 1;
  const i64 IRES2 = IRES1 + 4 * (nj + 1) * (jmax1 + 1);
  const i64 TOTAL = std::max(IFF + 68 * inm + 18 * nfr * inm + 2 * inm, 2 * (IRES2 + 2 * nfac + nj + 1));
  static const cards::Format summary("(/' TOTAL STORAGE',I10,10X,'PARTIAL STORAGE',5I8)");
  cards::listing().write(summary, TOTAL, reg.NSTOR[1], reg.NSTOR[2], reg.NSTOR[3], reg.NSTOR[4], reg.NFREE);
  check(job, 5, TOTAL);
  reg.IAMP = as_int(IAMP);
  reg.IFF = as_int(IFF);
  reg.IFF2 = as_int(IFF2);
  reg.IANG = as_int(IANG);
  reg.IRES1 = as_int(IRES1);
  reg.IRES2 = as_int(IRES2);
  reg.TOTAL = as_int(TOTAL);

  DIRZ(job, reg.IEXC, reg.IFF);
  deck.HPREV = deck.H;
  deck.INMPREV = deck.INM;
}

}  // namespace korv
