#include "kernels/pote.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "kernels/angmom.hpp"
#include "kernels/knat.hpp"
#include "kernels/mult.hpp"
#include "kernels/potfile.hpp"
#include "run/storage.hpp"
#include "structure/deri.hpp"
#include "transition/zrff.hpp"

namespace korv {

namespace {

constexpr float kE2 = 1.43986f;  // e^2, MeV fm (Coulomb potential of unit charges)

// Woods-Saxon exponential exp((r - R)/a), clamped far outside (10^15) and far
// inside (0) so that the shapes built from it never overflow. A vanishing or
// negative diffuseness gives the sharp edge (1/2 exactly on it).
float ws_exp(float r, float R, float a) {
  if (!(a > 0.0f)) return r > R ? 1.0e15f : (r < R ? 0.0f : 1.0f);
  if (r > R + 34.5f * a) return 1.0e15f;
  if (r < R - 34.5f * a) return 0.0f;
  return std::exp((r - R) / a);
}

// POT(i, k), column-major INM x 4.
struct PotTable {
  const RealView& v;
  int INM;
  float get(int i, int k) const { return v((k - 1) * INM + i); }
  void add(int i, int k, float x) const { v.add((k - 1) * INM + i, x); }
  void set(int i, int k, float x) const { v.set((k - 1) * INM + i, x); }
};

// Uniform-sphere Coulomb potential of the charge product VAL(19), radius
// VAL(1)*A^(1/3), added with the factor `sign` to column v (INM values). A
// radius that is zero or negative leaves the point charge.
void add_sphere_coulomb(const Job& job, float A13, int c, const RealView& v, float sign) {
  const int INM = job.deck.INM;
  const float H = job.deck.H;
  const float charge = job.deck.val(19, c);
  if (charge == 0.0f) return;
  const float RC = job.deck.val(1, c) * A13;
  if (!(RC > 0.0f)) {
    for (int i = 1; i <= INM; ++i) v.add(i, sign * charge * kE2 / (static_cast<float>(i) * H));
    return;
  }
  const float V0 = charge * kE2 / RC;
  const float dx = H / RC;
  float x = 0.0f;
  for (int i = 1; i <= INM; ++i) {
    x += dx;
    const float vc = x > 1.0f ? V0 / x : V0 * (1.5f - x * x * 0.5f);
    v.add(i, sign * vc);
  }
}

// The Coulomb potential, counted repulsive, subtracted from the real central
// column of POT.
void subtract_coulomb(const Job& job, float A13, int c, const PotTable& pot) {
  add_sphere_coulomb(job, A13, c, pot.v.sub(1, job.deck.INM), -1.0f);
}

void print_table(const Job& job, const PotTable& pot) {
  static const cards::Format f(
      "(/' POINT',8x,'V-REAL',9x,'V-IMAGINARY',10x,'VLS-REAL VLS-IMAGINARY'//(2x,i5,2x,4f15.8))");
  cards::detail::OutList items;
  for (int i = 1; i <= job.deck.INM; ++i) {
    items.add(i);
    for (int k = 1; k <= 4; ++k) items.add(pot.get(i, k));
  }
  cards::listing().write_list(f, items.values);
}

// Sum of the five Woods-Saxon terms of VAL(2..16, c).
void standard_potential(Job& job, float A13, int c, const PotTable& pot) {
  static const cards::Format fval("(/' OPTICAL POTENTIAL'/15x,e15.6/(3e15.6))");
  static const cards::Format fwell(
      "(5x,i1,' TH FORM-FACTOR ,SURFACE DIFFUSENESS',e11.4,' CHANGE IN SQUARE WELL')");
  auto& deck = job.deck;
  const int INM = deck.INM;
  const float H = deck.H;
  {
    cards::detail::OutList items;
    for (int i = 1; i <= 16; ++i) items.add(deck.val(i, c));
    cards::listing().write_list(fval, items.values);
  }
  for (int t = 1; t <= 5; ++t) {
    const float V = deck.val(3 * t - 1, c);
    if (V == 0.0f) continue;
    const float R = deck.val(3 * t, c) * A13;
    const float a = deck.val(3 * t + 1, c);
    if (a < 0.025f * H) {
      cards::listing().write(fwell, t, a);
      if (t > 2) continue;
      deck.val(3 * t + 1, c) = 0.0f;
      for (int i = 1; i <= INM; ++i) {
        if (static_cast<float>(i) * H >= R) break;
        pot.add(i, t, V);
      }
      continue;
    }
    for (int i = 1; i <= INM; ++i) {
      const float r = static_cast<float>(i) * H;
      const float E = ws_exp(r, R, a);
      const float onepe = 1.0f + E;
      switch (t) {
        case 1: pot.add(i, 1, V / onepe); break;
        case 2: pot.add(i, 2, V / onepe); break;
        case 3: pot.add(i, 2, 4.0f * V * E / (onepe * onepe)); break;
        case 4: pot.add(i, 3, 2.0f * V * E / (r * a * onepe * onepe)); break;
        default: pot.add(i, 4, 2.0f * V * E / (r * a * onepe * onepe)); break;
      }
    }
  }
}

// External potential: INM cards of four values, or IEXT cards of Woods-Saxon
// form factors with a power of the volume shape.
void external_potential(Job& job, const PotTable& pot) {
  static const cards::Format ftitle("(/10x,'EXTERNAL POTENTIAL')");
  static const cards::Format f14i5("(14I5)");
  static const cards::Format fpoint("(4F15.6)");
  static const cards::Format fhead(
      "(' POTENTIAL',4x,'VOLUME',12x,'SURFACE',10x,'RADIUS',6x,'DIFFUSE. POWER'/)");
  static const cards::Format fterm("(5F10.5,I5)");
  static const cards::Format fbig("(' TOO LARGE VALUE K=',i4,'   LIMITED TO 4')");
  static const cards::Format fsmall("(' TOO SMALL VALUE K=',i4,'   MUST BE AT LEAST 1')");
  static const cards::Format fecho("(5x,i5,f15.6,f18.6,f13.6,f12.6,f10.6)");
  const int INM = job.deck.INM;
  const float H = job.deck.H;
  const bool print = job.opt.lo(34);
  cards::listing().write(ftitle);
  std::int32_t IEXT = 0;
  cards::deck().read(f14i5, IEXT);
  if (IEXT <= 0) {
    for (int i = 1; i <= INM; ++i) {
      float p[4] = {0, 0, 0, 0};
      cards::deck().read(fpoint, p[0], p[1], p[2], p[3]);
      for (int k = 1; k <= 4; ++k) pot.set(i, k, p[k - 1]);
    }
    return;
  }
  if (print) cards::listing().write(fhead);
  for (int n = 1; n <= IEXT; ++n) {
    float VX = 0, VY = 0, RX = 0, AX = 0, ANX = 0;
    std::int32_t K = 0;
    cards::deck().read(fterm, VX, VY, RX, AX, ANX, K);
    if (K > 4) {
      cards::listing().write(fbig, K);
      stop_failure();
    }
    if (K < 1) {
      cards::listing().write(fsmall, K);
      stop_failure();
    }
    for (int i = 1; i <= INM; ++i) {
      const float r = static_cast<float>(i) * H;
      const float E = ws_exp(r, RX, AX);
      const float onepe = 1.0f + E;
      if (K <= 2) {
        const double volume = std::pow(1.0 / static_cast<double>(onepe), static_cast<double>(ANX) + 1.0);
        pot.add(i, K, static_cast<float>(VX * volume) + 4.0f * VY * E / (onepe * onepe));
      } else if (AX > 0.0f) {
        // The derivative shape of a sharp edge has no finite value: no term.
        pot.add(i, K, 2.0f * VX * E / (r * AX * onepe * onepe));
      }
    }
    if (print) cards::listing().write(fecho, K, VX, VY, RX, AX, ANX);
  }
}

// ---------------------------------------------------------------------------
// Potential folded from the two-body interaction.

constexpr float kFourPi = 12.566370010375977f;      // 4 pi in single precision
constexpr float kInvE2 = 0.6945119500160217f;       // 1/1.43986, (MeV fm)^-1
constexpr float kDefaultEPSX = 1.0e-6f;
constexpr int kDefaultNRY = 8, kDefaultKMY = 6;

// Form-factor columns of the potential file, in record order: FF(1), FF(5),
// FF(7), FF(13), FF(19), real and imaginary part each.
constexpr std::array<int, 10> kFileColumns = {3, 4, 11, 12, 15, 16, 27, 28, 39, 40};

// The potential's form-factor table at IPW: 68 columns of INM values.
struct FormTable {
  RealView all;
  int INM = 0;
  RealView col(int k) const { return all.sub((k - 1) * INM + 1, INM); }
};

FormTable form_table(Job& job) {
  return {job.work.real(job.reg.IPW, 68 * job.deck.INM), job.deck.INM};
}

// 0.1^k in single precision, k an integer.
float tenth_power(int k) {
  float p = 1.0f;
  for (int n = 0; n < (k < 0 ? -k : k); ++n) p *= 0.1f;
  return k < 0 ? 1.0f / p : p;
}

// The two-body Coulomb card and the file and convergence card.
void read_folded_cards(Job& job) {
  static const cards::Format fcard("(5F10.5,I5)");
  static const cards::Format f14i5("(14I5)");
  static const cards::Format fcoul("(' NEW COULOMB TWO-BODY INTERACTIONS:',2f10.5)");
  static const cards::Format ffile(
      "(10x,'USE OF FILE',i4/8x,i4,' MULTIPOLES FOR THE EXCHANGE'/8x,i4,' VALUES OF ANGULAR MOMENTUM'/8x,e10.3,"
      "' MINIMUM EFFECT ON ELASTIC PHASE SHIFTS'/)");
  PotentialState& ps = job.pot;
  for (int k = 1; k <= 2; ++k) ps.COULSV[k] = ps.COULNW[k] = job.inter.COUL[k];
  if (job.opt.lox(3)) {
    float unused[3] = {0, 0, 0};
    std::int32_t unused_i = 0;
    cards::deck().read(fcard, ps.COULNW[1], ps.COULNW[2], unused[0], unused[1], unused[2], unused_i);
    cards::listing().write(fcoul, ps.COULNW[1], ps.COULNW[2]);
  }
  const int default_JMY = job.deck.JMX, default_LMY = job.deck.JMAX + 10;
  ps.JMY = default_JMY;
  ps.LMY = default_LMY;
  ps.KMY = kDefaultKMY;
  ps.EPSX = kDefaultEPSX;
  ps.NRY = kDefaultNRY;
  if (job.opt.lox(6)) {
    std::int32_t NRY = 0, JMY = 0, LMY = 0, KMY = 0;
    cards::deck().read(f14i5, NRY, JMY, LMY, KMY);
    if (NRY < 0 || NRY > 99) illegal_value("NRY", static_cast<std::int64_t>(NRY));
    ps.NRY = NRY != 0 ? NRY : kDefaultNRY;
    ps.JMY = JMY != 0 ? JMY : default_JMY;
    ps.LMY = LMY != 0 ? LMY : default_LMY;
    ps.KMY = KMY != 0 ? KMY : kDefaultKMY;
    ps.EPSX = tenth_power(ps.KMY);
    cards::listing().write(ffile, ps.NRY, ps.JMY, ps.LMY, ps.EPSX);
  }
}

// Records 1-3 of the potential file: header, form factors, potential.
void write_potential_records(Job& job, int c, const FormTable& form, const PotTable& pot) {
  const int INM = job.deck.INM;
  std::vector<std::uint32_t> ff, pp;
  for (int col : kFileColumns)
    for (int i = 1; i <= INM; ++i) ff.push_back(word_of(form.col(col)(i)));
  for (int k = 1; k <= 4; ++k)
    for (int i = 1; i <= INM; ++i) pp.push_back(word_of(pot.get(i, k)));
  potfile_write_potential(job, c, ff, pp);
}

// Reads records 1-3 after the whole file has been checked against the deck.
void read_potential_records(Job& job, int c, const FormTable& form, const PotTable& pot) {
  const int INM = job.deck.INM;
  const std::size_t n = static_cast<std::size_t>(INM);
  std::vector<std::uint32_t> ff, pp;
  potfile_read_potential(job, c, ff, pp);
  for (std::size_t k = 0; k < kFileColumns.size(); ++k)
    for (int i = 1; i <= INM; ++i) form.col(kFileColumns[k]).set(i, real_of(ff[k * n + static_cast<std::size_t>(i - 1)]));
  for (int k = 1; k <= 4; ++k)
    for (int i = 1; i <= INM; ++i) pot.set(i, k, real_of(pp[static_cast<std::size_t>(k - 1) * n + static_cast<std::size_t>(i - 1)]));
}

// The direct fold of the interaction with the ground-state density,
// one occupied orbit pair (p, h) per non-zero amplitude of the target. The
// amplitudes are given as transition amplitudes of J = 0 (the occupation
// times -sqrt(2j+1)); each enters with the factor such an amplitude gets,
// DJ3J(0, 2j, 2j) = -sqrt(2j+1), so that a full orbit holds its 2j+1
// nucleons with a positive density. Returns the numbers of nucleons the
// description holds, identical with the projectile (protons) and others,
// integrated on the grid.
std::array<double, 2> fold_target(Job& job, const FormTable& form) {
  static const cards::Format fcheck(
      "(' QUANTUM NUMBERS',2i4,' OF THE PARTICLE',i4,' NOT EQUAL TO THE QUANTUM NUMBERS',2i4,' OF THE HOLE',i4/"
      "' OR PARTICLE',i4,' AND HOLE',i4,' NOT BOTH PROTONS OR NEUTRONS (',i4,' PROTONS )')");
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int INM = deck.INM;
  const IntView orbits = job.work.ints(reg.ISP, 5 * deck.NBFOND);
  const IntView conf_i = job.work.ints(reg.ITARG, 4 * deck.NBCON);
  const RealView conf_r = job.work.real(reg.ITARG, 4 * deck.NBCON);
  const IntView IT = job.work.ints(reg.IFOR, 42 * deck.NBINT);
  const RealView RT = job.work.real(reg.IFORR, 29 * deck.NBINT);
  const RealView RAD = job.work.real(reg.IRAD, INM * std::max(deck.KTM, 1));
  const RealView YMUL = job.work.real(reg.IPW2, 18 * job.inter.NFR * INM + 2 * INM);
  auto l_of = [&](int o) { return orbits(5 * (o - 1) + 2); };
  auto sigma_of = [&](int o) { return orbits(5 * (o - 1) + 3); };
  auto bound_state = [&](int o) { return job.work.real(reg.IBS + INM * (o - 1), INM); };

  job.ker.JTR = 0;
  job.ker.A = 0.0f;
  MULT(job, YMUL, INM, RT, -1);
  job.opt.set_lo(22, false);
  job.pot.MAX2J = 0;

  LocalWords scratch(2 * INM);
  const RealView d1 = scratch.real().sub(1, INM), d2 = scratch.real().sub(INM + 1, INM);
  const RealView r2 = form.col(2);
  std::array<double, 2> count = {0.0, 0.0};
  for (int c = 1; c <= deck.NBCON; ++c) {
    for (int k = 0; k < 2; ++k) {
      const float amplitude = conf_r(4 * (c - 1) + 3 + k);
      if (amplitude == 0.0f) continue;
      const int n1 = conf_i(4 * (c - 1) + 1), n2 = conf_i(4 * (c - 1) + 2);
      const int p = k == 0 ? n1 : n2, h = k == 0 ? n2 : n1;
      const bool p_proton = p <= deck.NBPROT, h_proton = h <= deck.NBPROT;
      if (l_of(p) != l_of(h) || sigma_of(p) != sigma_of(h) || p_proton != h_proton) {
        cards::listing().write(fcheck, l_of(p), sigma_of(p), p, l_of(h), sigma_of(h), h, p, h, deck.NBPROT);
        stop_failure();
      }
      const int two_j = 2 * l_of(p) + sigma_of(p);
      job.pot.MAX2J = std::max(job.pot.MAX2J, two_j);
      const float X = monopole_factor(two_j) * amplitude;
      job.ker.D = static_cast<float>((static_cast<std::int64_t>(two_j) + 1) * sigma_of(p));
      SPAD(job.ker);

      const RealView up = bound_state(p), uh = bound_state(h);
      DERI(uh, d1, INM);
      DER2(uh, d2, INM);
      double overlap = 0.0;
      for (int i = 1; i <= INM; ++i) {
        overlap += static_cast<double>(up(i)) * uh(i);
        form.col(43).set(i, up(i) * uh(i));
        form.col(45).set(i, up(i) * d1(i));
        form.col(47).set(i, up(i) * d2(i));
        for (int im : {44, 46, 48}) form.col(im).set(i, 0.0f);
        const float rho = X * up(i) * uh(i) / (kFourPi * r2(i));
        form.col(p_proton ? 30 : 31).add(i, rho);
        form.col(32).add(i, rho);
      }
      count[p_proton ? 0 : 1] += static_cast<double>(X) * overlap * deck.H;
      job.opt.set_lo(31, true);
      KNAT(job, IT, RT, RAD, YMUL, form.all.sub(1, 2 * INM), form.all.sub(2 * INM + 1, 40 * INM),
           form.all.sub(42 * INM + 1, 18 * INM), INM, p, X);
      // The zero-range slot, folded locally with the same orbit pair.
      if (job.opt.lo(23)) {
        const int z = job.inter.NFR;
        ZRFF(job, job.work.ints(reg.IFOR + 42 * z, 42), job.work.real(reg.IFORR + 29 * z, 29), RAD,
             form.all.sub(1, 2 * INM), form.all.sub(2 * INM + 1, 40 * INM), form.all.sub(42 * INM + 1, 18 * INM), up,
             uh, INM, p, X);
      }
    }
  }
  return count;
}

// The nucleons of the target description against the target of the
// channel: its mass VAL(17) and, for a charged projectile (a proton, unit
// charge), its charge VAL(19). A difference of more than 1 % is reported;
// the calculation goes on with the description as given.
void print_target_count(const Job& job, int c, const std::array<double, 2>& count) {
  static const cards::Format fcount(
      "(' TARGET DESCRIPTION:',f12.6,' PROTONS',f12.6,' NEUTRONS',f12.6,' NUCLEONS'/)");
  static const cards::Format fwarn(
      "(' WARNING: THE TARGET DESCRIPTION DOES NOT MATCH THE TARGET OF MASS',f12.6,' AND CHARGE',f12.6,"
      "' WITHIN 1 PER CENT'/)");
  const float total = static_cast<float>(count[0] + count[1]);
  const float protons = static_cast<float>(count[0]);
  cards::listing().write(fcount, protons, static_cast<float>(count[1]), total);
  const float mass = job.deck.val(17, c), charge = job.deck.val(19, c);
  const bool mass_off = std::abs(total - mass) > 0.01f * std::abs(mass);
  const bool charge_off = charge != 0.0f && std::abs(protons - charge) > 0.01f * std::abs(charge);
  if (mass_off || charge_off) cards::listing().write(fwarn, mass, charge);
}

void print_folded(Job& job, const FormTable& form, const PotTable& pot) {
  static const cards::Format fdens(
      "(11x,'R',6x,'PROTON DENSITY',5x,'NEUTRON DENSITY',7x,'TOTAL DENSITY'/(2x,i3,1p,e11.3,3e20.6))");
  static const cards::Format findep("(11x,'R',13x,'INDEPENDENT',20x,'ALPHA'/(2x,i3,1p,e11.3,4e14.6))");
  static const cards::Format fderiv(
      "(11x,'R',14x,'ALPHA**2',16x,'FIRST DERIVATIVE',11x,'SECOND DERIVATIVE'/(2x,i3,1p,e11.3,6e14.6))");
  const int INM = job.deck.INM;
  if (job.opt.lox(7)) {
    cards::detail::OutList items;
    for (int i = 1; i <= INM; ++i) {
      items.add(i);
      for (int col : {1, 30, 31, 32}) items.add(form.col(col)(i));
    }
    cards::listing().write_list(fdens, items.values);
  }
  if (!job.opt.lo(34)) return;
  if (job.inter.nkt(3, 1) == 0) {
    print_table(job, pot);
    return;
  }
  cards::detail::OutList a, b;
  for (int i = 1; i <= INM; ++i) {
    a.add(i);
    for (int col : {1, 3, 4, 11, 12}) a.add(form.col(col)(i));
    b.add(i);
    for (int col : {1, 15, 16, 27, 28, 39, 40}) b.add(form.col(col)(i));
  }
  cards::listing().write_list(findep, a.values);
  cards::listing().write_list(fderiv, b.values);
}

// The potential folded from the two-body interaction (LO(37)), or read back
// from the potential file.
void folded_potential(Job& job, float A13, int c, const PotTable& pot) {
  Options& opt = job.opt;
  const int INM = job.deck.INM;
  const FormTable form = form_table(job);
  if (!(c == 2 && opt.lo(32))) read_folded_cards(job);
  // A file holds one potential: writing and reading start at its first record.
  if (opt.lox(4) || opt.lox(5)) potfile_rewind(job.pot, job.pot.NRY);
  if (opt.lox(5)) {
    // The grid columns r and r^2, as the macroscopic routine sets them when
    // the target is read: the file does not carry them.
    for (int i = 1; i <= INM; ++i) {
      const double x = static_cast<double>(i) * static_cast<double>(job.deck.H);
      form.col(1).set(i, static_cast<float>(x));
      form.col(2).set(i, static_cast<float>(x * x));
    }
    read_potential_records(job, c, form, pot);
    opt.LOX[3] = opt.LO[16];
    opt.LOX[6] = opt.LOX[1];
    job.pot.NOCOR = job.inter.nkt(3, 1) == 0;
    print_folded(job, form, pot);
    return;
  }

  opt.LOX[3] = opt.LO[16];
  opt.LOX[6] = opt.LOX[1];
  opt.LO[16] = opt.LOX[2];
  job.inter.COUL[1] = job.pot.COULNW[1];
  job.inter.COUL[2] = job.pot.COULNW[2];
  opt.set_lo(20, true);
  // The kernels fold without their Coulomb part in the potential mode, which
  // LO(7) selects; it is true while sections 4 and 5 are read.
  const std::int32_t saved_lo7 = opt.LO[7];
  opt.set_lo(7, true);
  const std::array<double, 2> count = fold_target(job, form);
  opt.LO[7] = saved_lo7;
  print_target_count(job, c, count);

  const RealView ff1re = form.col(3), ff1im = form.col(4), ff5re = form.col(11), ff5im = form.col(12);
  if (opt.lox(2)) {
    // The Coulomb potential of the target's charge distribution is already in
    // FF(1); the charge product is the one of a point charge with its tail.
    job.deck.val(19, c) = job.deck.H * static_cast<float>(INM) * job.ker.CTOT * kInvE2;
  } else {
    add_sphere_coulomb(job, A13, c, ff1re, 1.0f);
  }
  for (int i = 1; i <= INM; ++i) {
    pot.set(i, 1, -(ff1re(i) + 2.0f * ff5re(i)));
    pot.set(i, 2, -(ff1im(i) + 2.0f * ff5im(i)));
    pot.set(i, 3, -2.0f * ff5re(i));
    pot.set(i, 4, -2.0f * ff5im(i));
  }
  job.pot.NOCOR = job.inter.nkt(3, 1) == 0;
  if (opt.lox(4)) write_potential_records(job, c, form, pot);
  print_folded(job, form, pot);
}

}  // namespace

void POTE(Job& job, float A13, int c, const RealView& POT) {
  const PotTable pot{POT, job.deck.INM};
  const bool same_as_initial = c == 2 && job.opt.lo(32);
  if (job.opt.lo(37)) {
    folded_potential(job, A13, c, pot);
    return;
  }
  if (same_as_initial) return;
  POT.fill(0.0f);
  if (job.opt.lo(36)) {
    external_potential(job, pot);
  } else {
    standard_potential(job, A13, c, pot);
  }
  subtract_coulomb(job, A13, c, pot);
  if (job.opt.lo(34)) print_table(job, pot);
}

}  // namespace korv
