#include "scattering/fdis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cards/record.hpp"
#include "results/recorder.hpp"
#include "kernels/onde.hpp"
#include "kernels/potfile.hpp"
#include "kernels/pote.hpp"
#include "scattering/pwaves.hpp"
#include "scattering/cori.hpp"
#include "run/storage.hpp"
#include "scattering/fcou.hpp"
#include "scattering/scel.hpp"

namespace korv {

namespace {

constexpr double kMassUnit = 931.1890258789062;              // MeV per atomic mass unit
constexpr double kInvMassUnitSingle = 0.0010738958371803164;  // 1/931.189 rounded to single
constexpr double kInvMassUnit = 0.0010738958172924625;        // 1/931.189 in double
constexpr double kTwoAmuOverHbarC2 = kTwoMassUnitOverHbarC2;  // 2 u/(hbar c)^2, MeV^-1 fm^-2
constexpr double kAmuOverFourHbarC2 = 0.005979075096547604;   // u/(4 (hbar c)^2), MeV^-1 fm^-2
constexpr double kEtaFactor = 0.0344361325;                   // e^2 u/(hbar c)^2, fm^-1
constexpr float kFortyPi = 125.6636962890625f;                // 40 pi: partial reaction cross section in mb
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963268;

// Matching numbers of orbital momentum L from the Coulomb functions at the
// last grid point: the Numerov variables (1 - T) f of the regular and the
// irregular function one step beyond (MF1, MG1) and one step before (MF2, MG2)
// the matching radius, extrapolated from f and f' through the half-step
// Numerov relations of the Coulomb equation at the five points TA(1..5).
void matching_numbers(const std::array<double, 6>& TA, double KH, double F, double FP, double G,
                      double GP, Matching& m) {
  const double T1 = TA[1], T2 = TA[2], T3 = TA[3], T4 = TA[4], T5 = TA[5];
  const double W1 = (1.0 - T2) / (10.0 * T2 + 2.0), W2 = (1.0 - T4) / (10.0 * T4 + 2.0);
  const double V1 = W1 * (1.0 - T1) / (1.0 - 4.0 * T1), V2 = W2 * (1.0 - T5) / (1.0 - 4.0 * T5);
  const double Tt = 10.0 * T3 + 2.0 - (1.0 - T3) * (W1 + W2);
  const double P1 = (16.0 - 144.0 * T2) / (10.0 * T2 + 2.0), P2 = (16.0 - 144.0 * T4) / (10.0 * T4 + 2.0);
  const double R1 = ((1.0 - T1) * P1 + 7.0) / (1.0 - 4.0 * T1);
  const double R2 = ((1.0 - T5) * P2 + 7.0) / (1.0 - 4.0 * T5);
  const double U = (1.0 - T3) * (P2 - P1);
  const double X = R2 * V1 + R1 * V2;
  const double Y = (R2 * Tt + U * V2) / X;
  const double Z = 30.0 * V2 * KH / X;
  const double AA = (R1 * Tt - U * V1) / X;
  const double AB = -30.0 * V1 * KH / X;
  m.MF1 = AA * F - AB * FP;
  m.MG1 = AA * G - AB * GP;
  m.MF2 = Y * F - Z * FP;
  m.MG2 = Y * G - Z * GP;
}

// Centre-of-mass energy of the channel; false when it is not positive.
bool centre_of_mass_energy(Job& job, int c) {
  static const cards::Format finc("(' INCIDENT ENERGY',11x,e20.6/)");
  static const cards::Format fq("(/' **** Q =',e20.6,' ***'/)");
  static const cards::Format fneg("(//' ENERGY NEGATIVE')");
  auto& deck = job.deck;
  auto& ch = job.chan;
  const double MT = deck.val(17, c), Mp = deck.val(18, c);
  if (c == 1) {
    const double elab = deck.val(20, 1);
    cards::listing().write(finc, deck.val(20, 1));
    if (job.opt.lo(9)) {
      ch.ECM[1] = kMassUnit * (std::sqrt((MT + Mp) * (MT + Mp) + 2.0 * MT * elab * kInvMassUnitSingle) - MT - Mp);
    } else {
      ch.ECM[1] = elab * MT / (MT + Mp);
    }
  } else {
    ch.ECM[2] = ch.ECM[1] - static_cast<double>(deck.val(20, 2));
    cards::listing().write(fq, deck.val(20, 2));
  }
  // Zero counts as negative. The initial channel is refused the same way: its
  // section must then be read again.
  if (ch.ECM[c] <= 0.0 || !std::isfinite(ch.ECM[c])) {
    cards::listing().write(fneg);
    job.opt.set_lo(c == 1 ? 4 : 5, true);
    return false;
  }
  return true;
}

// Reduced mass (relativistic reduced energy with LO(9)), wave number and
// Sommerfeld parameter of the channel, and the Numerov scalars.
void wave_number(Job& job, int c, bool print = true) {
  static const cards::Format fk("(/' ECM =',e15.6,5x,'K =',e15.6,5x,'ETA =',e15.6,5x,'G =',e15.6/)");
  auto& deck = job.deck;
  auto& ch = job.chan;
  const double MT = deck.val(17, c), Mp = deck.val(18, c);
  double k2;
  if (job.opt.lo(9)) {
    const double D = MT + (ch.ECM[1] - ch.ECM[c]) * kInvMassUnit;  // target raised by the excitation
    const double Ec = ch.ECM[c] * kInvMassUnit;
    const double W = Ec + static_cast<double>(deck.val(17, 1)) + static_cast<double>(deck.val(18, 1));
    const double W2 = W * W;
    const double dm = Mp * Mp - D * D;
    ch.AMU[c] = (W2 * W2 - dm * dm) / (4.0 * W2 * W);
    k2 = kAmuOverFourHbarC2 * ch.ECM[c] * (2.0 * Mp + Ec + 2.0 * D) * (2.0 * Mp + Ec) * (Ec + 2.0 * D) / W2;
  } else {
    ch.AMU[c] = MT * Mp / (MT + Mp);
    k2 = kTwoAmuOverHbarC2 * ch.AMU[c] * ch.ECM[c];
  }
  ch.AK[c] = std::sqrt(std::abs(k2));
  const float H = deck.H;
  ch.HC1 = static_cast<float>((H * ch.AK[c]) * (H * ch.AK[c]));
  ch.HC2 = static_cast<float>(-static_cast<double>(H) * H * kTwoAmuOverHbarC2 * ch.AMU[c]);
  ch.ETA[c] = kEtaFactor * deck.val(19, c) * ch.AMU[c] / ch.AK[c];
  if (!print) return;
  const double G = ch.AMU[c] * (MT + Mp) / (MT * Mp);
  cards::listing().write(fk, ch.ECM[c], ch.AK[c], ch.ETA[c], G);
  if (c == 2) {
    ch.XNORM = cross_section_factor(ch);
  }
}

// The kinematics of the channel must be numbers of the radial equation: the
// Numerov scalars (H k)^2 and H^2 2mu/hbar^2 normal single-precision numbers,
// the wave number positive and finite. A mass far below any nucleon's (the
// reduced mass underflows) or an energy beyond every scale is refused at its
// card value; the lighter mass fixes the reduced mass.
void check_kinematics(Job& job, int c) {
  wave_number(job, c, false);
  const auto& ch = job.chan;
  const auto& deck = job.deck;
  const float MT = deck.val(17, c), Mp = deck.val(18, c);
  const bool mass_ok = std::isfinite(ch.AMU[c]) && ch.AMU[c] > 0.0 && std::isnormal(ch.HC2);
  if (!mass_ok) {
    if (MT <= Mp) illegal_value("VAL(17)", static_cast<double>(MT));
    illegal_value("VAL(18)", static_cast<double>(Mp));
  }
  if (!(std::isfinite(ch.AK[c]) && ch.AK[c] > 0.0 && std::isnormal(ch.HC1)))
    illegal_value("VAL(20)", static_cast<double>(deck.val(20, c)));
}

// Partial reaction cross section 10 pi (J+1/2)(1 - |S|^2)/k^2 in mb.
float absorption(int F, double ReT, double ImT, double AK) {
  const float bracket = static_cast<float>(ImT - (ReT * ReT + ImT * ImT));
  const float k = static_cast<float>(AK);
  return kFortyPi * static_cast<float>(F) * bracket / (k * k);
}

// Perey factor of the real central Woods-Saxon potential applied to every
// stored wave of the channel.
void nonlocality_correction(Job& job, int c, float A13, const RealView& wave) {
  static const cards::Format fno("(' NO NON-LOCALITY CORRECTION WITHOUT STANDARD POTENTIALS')");
  if (job.opt.lo(36) || job.opt.lo(37)) {
    cards::listing().write(fno);
    return;
  }
  const auto& deck = job.deck;
  const int INM = deck.INM, JMAX = deck.JMAX;
  const float beta = deck.val(21, c);
  const float PC = static_cast<float>(kTwoAmuOverHbarC2 * deck.val(2, c) * job.chan.AMU[c] * beta * beta);
  const float R = A13 * deck.val(3, c), a = deck.val(4, c);
  for (int i = 1; i <= INM; ++i) {
    const float r = static_cast<float>(i) * deck.H;
    // A square well (zero diffuseness) has the sharp edge, half on it.
    const float shape = a > 0.0f ? 1.0f / (1.0f + std::exp((r - R) / a)) : (r < R ? 1.0f : (r > R ? 0.0f : 0.5f));
    const float f = 1.0f / std::sqrt(1.0f + PC * shape);
    for (int m = 1; m <= 4 * JMAX; ++m) {
      const int w = (m - 1) * INM + i;
      wave.set(w, wave(w) * f);
    }
  }
}

}  // namespace

float cross_section_factor(const Channels& ch) {
  return static_cast<float>(kTwoMassUnitOverHbarC2 *
                            std::sqrt(ch.AMU[1] * ch.AMU[2] / (4.0 * ch.AK[1] * ch.AK[1] * ch.AK[1] * ch.AK[2])));
}

void FDIS(Job& job, int ICH) {
  static const cards::Format fhead(
      "(' MASS OF THE TARGET',13x,e15.6/' MASS OF THE INCIDENT PARTICLE  ',e15.6/' CHARGE PRODUCT',12x,e20.6)");
  static const cards::Format fnonloc("(/90x,' NON-LOCALITY PARAMETER   ',e15.6/)");
  static const cards::Format fmass("(' MASSES OF THE TARGET AND OF THE PROJECTILE MUST BE POSITIVE')");
  static const cards::Format fphase(
      "(' J+1/2',2x,'L=J-1/2 REAL',6x,'IMAGINARY',6x,'ABSORPTION',11x,'L=J+1/2 REAL',6x,'IMAGINARY',6x,"
      "'ABSORPTION')");
  static const cards::Format freduced("(' NUMBER OF COULOMB INTEGRALS REDUCED FROM',i6,' TO',i6)");
  static const cards::Format frow("(2x,i4,3e16.7,6x,3e16.7)");

  const int c = ICH;
  auto& deck = job.deck;
  auto& opt = job.opt;
  auto& ch = job.chan;
  const auto& reg = job.reg;
  const int INM = deck.INM, JMAX = deck.JMAX;
  const int NJ4 = JMAX + 4;
  const int NJC = deck.JMAX1 + 4;
  // First double word at or after the single-word scratch start SF (words
  // 2d-1 and 2d). (SF+1)/2 would be the same for an odd SF, but for an even SF
  // it begins one word below the scratch, on the last word of the excited
  // state's region when that region ends at SF (LO(10) with section 6 kept).
  const int scratch_dstart = reg.SF / 2 + 1;

  // 1. Header.
  const float MT = deck.val(17, c), Mp = deck.val(18, c);
  cards::listing().write(fhead, MT, Mp, deck.val(19, c));
  if (opt.lo(11)) cards::listing().write(fnonloc, deck.val(21, c));
  if (!(MT > 0.0f) || !(Mp > 0.0f)) {
    cards::listing().write(fmass);
    fail_in("FDIS");
  }
  if (!std::isfinite(MT)) illegal_value("VAL(17)", static_cast<double>(MT));
  if (!std::isfinite(Mp)) illegal_value("VAL(18)", static_cast<double>(Mp));

  // 2. Centre-of-mass energy.
  if (!centre_of_mass_energy(job, c)) return;
  check_kinematics(job, c);

  // 3. Potential.
  const float A13 = std::pow(MT, 0.3333333333f);
  const RealView POT = job.work.real(reg.IV + 8 * INM * JMAX, 4 * INM);
  // The threads of partial waves with an exchange kernel (step 5) set up
  // their storage meanwhile: everything placed so far, and the layers of the
  // kernel of u (1-2) and of the coefficients of u (7-8) of the kernel
  // storage; those of the derivative couplings (3-6) are used only by some
  // forces. Whether the channel has a kernel is told again after POTE: a
  // potential file read there sets LOX(1) from its header.
  if (opt.lo(37) && (!opt.lox(1) || job.inter.nkt(3, 1) != 0)) {
    const std::int64_t NN = static_cast<std::int64_t>(INM) * INM;
    prepare_partial_waves(job, 2 * JMAX, INM, {{1, reg.NHIGH - 1 + 2 * NN}, {reg.NHIGH + 6 * NN, 2 * NN}});
  }
  POTE(job, A13, c, POT);
  require_finite(POT, "OPTICAL POTENTIAL", "POTE");
  if (opt.lo(37)) {
    // The form factors of the folded potential that the radial equation reads.
    for (int col : {3, 4, 11, 12, 15, 16, 27, 28, 39, 40})
      require_finite(job.work.real(reg.IPW + (col - 1) * INM, INM), "FOLDED FORM FACTORS", "POTE");
  }

  // 4. Wave number and Sommerfeld parameter.
  wave_number(job, c);
  require_finite(ch.ETA[c], "SOMMERFELD PARAMETER", "FDIS");
  const double AK = ch.AK[c], eta = ch.ETA[c];

  // 5. Storage of the non-local exchange kernel, 8 INM^2 words.
  // It lies above everything placed so far.
  RealView XKER;
  if (opt.lo(37) && (!opt.lox(1) || job.inter.nkt(3, 1) != 0)) {
    opt.set_lo(22, true);
    const std::int64_t need = 8LL * INM * INM + reg.NHIGH;
    if (!storage_check(opt, 3, job.work.single_words(), need)) fail_in("FDIS");
    XKER = job.work.real(reg.NHIGH, 8 * INM * INM);
  }

  // 6. Coulomb functions at the last grid point and the five-point table.
  const double KH = AK * static_cast<double>(deck.H);
  const double rho_m = KH * INM;
  const DoubleView COUF = job.work.dbl(reg.IDC, 8 * NJ4);
  const IntView IEXP = job.work.ints(reg.SF, NJ4);
  auto couf = [&](int col, int row) { return (col - 1) * NJ4 + row; };
  {
    std::vector<double> f(NJ4), fp(NJ4), g(NJ4), gp(NJ4);
    std::vector<int> iexp(NJ4);
    FCOU(JMAX + 3, eta, rho_m, f, fp, g, gp, iexp, ch.SIG0[c]);
    for (int row = 1; row <= NJ4; ++row) {
      COUF.set(couf(4 * c - 3, row), f[row - 1]);
      COUF.set(couf(4 * c - 2, row), fp[row - 1]);
      COUF.set(couf(4 * c - 1, row), g[row - 1]);
      COUF.set(couf(4 * c, row), gp[row - 1]);
      IEXP.set(row, iexp[row - 1]);
    }
  }
  std::array<double, 6> TA{}, TB{};
  const double Q = KH * KH / 48.0;
  for (int j = 1; j <= 5; ++j) {
    const double rho = rho_m + (j - 3) * KH / 2.0;
    TA[j] = Q * (2.0 * eta / rho - 1.0);
    TB[j] = 2.0 * Q / (rho * rho);
  }
  const double PH = (c % 2 - 0.5) * kPi;
  if (c == 1) ch.JLIM = JMAX + 4;
  double PHASE = ch.SIG0[c];
  int LCUR = 0;
  double XLL = 0.0;
  ResultRecorder* rec = opt.lo(33) ? result_recorder() : nullptr;
  if (opt.lo(33)) cards::listing().write(fphase);
  if (rec != nullptr) {
    ResultPage& page = rec->open_page(PageKind::PhaseShifts, {{"J+1/2", ""},
                                                              {"Re T (L=J-1/2)", ""},
                                                              {"Im T (L=J-1/2)", ""},
                                                              {"absorption (L=J-1/2)", "mb"},
                                                              {"Re T (L=J+1/2)", ""},
                                                              {"Im T (L=J+1/2)", ""},
                                                              {"absorption (L=J+1/2)", "mb"}});
    page.channel = c;
    rec->add_scalar("ECM", "MeV", ch.ECM[c]);
    rec->add_scalar("k", "fm^-1", AK);
    rec->add_scalar("eta", "", eta);
  }

  // 7. Partial waves J + 1/2 = F, L = F - 1 (n = 2F - 1) then L = F (n = 2F).
  // The matching numbers of every L are prepared first (they do not depend
  // on the waves); the line on the Coulomb integrals that the preparation of
  // an L prints comes, as in the listing, just before the wave that first
  // uses it.
  const int wave_start = reg.IV + 4 * INM * JMAX * (c - 1);
  const DoubleView AMPL = job.work.dbl(reg.IDW + 2 * (c - 1), 8 * JMAX - 2 * (c - 1));
  std::vector<WaveCall> calls;
  std::vector<int> reduced_line;  // JLIM to print before the wave (0: no line)
  calls.reserve(static_cast<std::size_t>(2 * JMAX));
  Matching match;
  for (int F = 1; F <= JMAX; ++F) {
    for (int index = 1; index <= 2; ++index) {
      const int L = F + index - 2;
      const int n = 2 * F - 2 + index;
      int reduced = 0;
      if (L + 1 > LCUR) {
        for (int j = 1; j <= 5; ++j) TA[j] += XLL * TB[j];
        ++LCUR;
        if (IEXP(L + 1) != 0) {
          // One exponent step of 15 decades is absorbed into the stored values.
          ch.JLIM = std::min(ch.JLIM, L + 1);
          COUF.set(couf(4 * c - 3, L + 1), COUF(couf(4 * c - 3, L + 1)) * 1.0e-15);
          COUF.set(couf(4 * c - 2, L + 1), COUF(couf(4 * c - 2, L + 1)) * 1.0e-15);
          COUF.set(couf(4 * c - 1, L + 1), COUF(couf(4 * c - 1, L + 1)) * 1.0e15);
          COUF.set(couf(4 * c, L + 1), COUF(couf(4 * c, L + 1)) * 1.0e15);
        }
        matching_numbers(TA, KH, COUF(couf(4 * c - 3, L + 1)), COUF(couf(4 * c - 2, L + 1)),
                         COUF(couf(4 * c - 1, L + 1)), COUF(couf(4 * c, L + 1)), match);
        match.CS = std::cos(PHASE);
        match.SN = std::sin(PHASE);
        XLL = static_cast<double>(LCUR);
        PHASE += std::atan2(eta, XLL) + PH;
        if (ch.JLIM != JMAX + 4) reduced = ch.JLIM;
      }
      WaveCall call;
      call.F = F;
      call.index = index;
      call.match = match;
      call.TA = TA;
      call.wave = wave_start + (2 * n - 2) * INM;
      call.ampl = reg.IDW + 2 * (c - 1) + 4 * (n - 1);
      calls.push_back(call);
      reduced_line.push_back(reduced);
    }
  }
  WaveRegions at;
  if (XKER.size() > 0) {
    at.XKER = reg.NHIGH;
    at.xker_words = XKER.size();
  }
  at.POT = reg.IV + 8 * INM * JMAX;
  auto before = [&](int k) {
    const int jlim = reduced_line[static_cast<std::size_t>(k)];
    if (jlim != 0) cards::listing().write(freduced, JMAX + 4, jlim);
  };
  auto after = [&](int k) {
    const int F = k / 2 + 1;
    if (k % 2 == 1 && opt.lo(33)) {
      const int n1 = 2 * F - 1, n2 = 2 * F;
      const double re1 = AMPL(4 * (n1 - 1) + 1), im1 = AMPL(4 * (n1 - 1) + 2);
      const double re2 = AMPL(4 * (n2 - 1) + 1), im2 = AMPL(4 * (n2 - 1) + 2);
      cards::listing().write(frow, F, re1, im1, absorption(F, re1, im1, AK), re2, im2,
                             absorption(F, re2, im2, AK));
      if (rec != nullptr)
        rec->add_row({static_cast<double>(F), re1, im1, absorption(F, re1, im1, AK), re2, im2,
                      absorption(F, re2, im2, AK)});
    }
  };
  run_partial_waves(job, calls, at, AK, job.threads, before, after);
  const RealView WAVE = job.work.real(wave_start, 4 * INM * JMAX);

  for (int n = 1; n <= 2 * JMAX; ++n) require_finite(AMPL.sub(4 * (n - 1) + 1, 2), "PARTIAL-WAVE AMPLITUDES", "ONDE");

  // 8. Interaction settings changed while the folded potential was built.
  if (opt.lo(37)) {
    if (opt.lox(4) && !opt.lox(5)) potfile_write_index(job);
    opt.LO[16] = opt.LOX[3];
    // A potential file written here is read by a final channel that takes
    // this potential again (LO(32)); so is one read here.
    opt.LOX[5] = opt.LOX[4] != 0 || opt.LOX[5] != 0 ? 1 : 0;
    job.inter.COUL[1] = job.pot.COULSV[1];
    job.inter.COUL[2] = job.pot.COULSV[2];
  }

  // 9. Non-locality correction.
  if (opt.lo(11)) nonlocality_correction(job, c, A13, WAVE);
  require_finite(WAVE, "DISTORTED WAVES", opt.lo(11) ? "FDIS" : "ONDE");

  // 10. Coulomb phases sigma_L(eta1) + L pi/2 and sigma_L(eta2) - L pi/2 for
  // the Coulomb corrections (their integrals fill the third column).
  if (opt.lo(10) && c == 2) {
    const DoubleView CPH = job.work.dbl(reg.IDC1, 3 * NJC);
    CPH.set(1, ch.SIG0[1]);
    CPH.set(NJC + 1, ch.SIG0[2]);
    for (int L = 1; L <= NJC - 1; ++L) {
      CPH.set(L + 1, CPH(L) + std::atan2(ch.ETA[1], static_cast<double>(L)) + kHalfPi);
      CPH.set(NJC + L + 1, CPH(NJC + L) + std::atan2(ch.ETA[2], static_cast<double>(L)) - kHalfPi);
    }
    // Base integrals of products of Coulomb functions beyond the matching
    // radius x_M = H INM sqrt(k1 k2) and over the whole line.
    const double RMK = static_cast<double>(deck.H) * deck.INM * std::sqrt(ch.AK[1] * ch.AK[2]);
    CORI(job, RMK, CPH.sub(2 * NJC + 1, NJC), job.work.dbl(reg.IDC, 12 * NJ4), NJ4, NJC, scratch_dstart);
  }

  // 11. Elastic observables.
  if (opt.lo(35)) SCEL(job, AMPL, c, scratch_dstart);

  // 12. The final channel must follow.
  if (c == 1) opt.set_lo(5, true);
}

}  // namespace korv
