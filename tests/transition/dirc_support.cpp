/*
 * Builds a complete in-memory job for the direct-transition routines and runs them on oscillator
 * wave functions. The constructor carves one work array into regions of integers, floats and
 * doubles, all addressed by offsets that start at 1, and the small setters and getters turn
 * physical indices into positions in those regions. The oscillator driver fills shape, orbits,
 * configurations, force tables and waves in turn, calls DIRC, then separates the TAMP table into
 * single partial-wave amplitudes. Sizes must be final before the job is built, because every
 * offset follows from them.
 */
#include "tests/transition/dirc_support.hpp"

#include <cmath>
#include <random>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "scattering/fdis.hpp"

namespace korv::test {

// The header declares work before job, so the array already exists when Job is constructed from
// it.
TransitionJob::TransitionJob(const TransitionShape& s) : job(std::make_unique<Job>(work)), shape(s) {
  Job& jb = *job;
  Deck& d = jb.deck;
  Regions& r = jb.reg;
  d.INM = s.INM;
  d.H = s.H;
  d.NBFOND = s.NBFOND;
  d.NBPROT = s.NBPROT;
  d.NBINT = s.NBINT;
  d.KV = s.NBINT;
  d.KTM = s.KTM;
  d.JMAX = s.JMAX;
  d.JMAX1 = s.JMAX1;
  d.LMX = s.LMX;
  d.JMX = s.JMAX;
  d.NFAC = 2 * s.JMAX1 + s.LMX + 8;
  d.MTETA = s.MTETA;
  constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  d.TMIN = static_cast<float>(s.TMIN_deg * kRadiansPerDegree);
  d.TMAX = static_cast<float>(s.TMAX_deg * kRadiansPerDegree);
  d.NBCONF = s.NBCONF;
  jb.inter.NFR = s.NFR;
  r.NDIM = work.single_words();

  // Permanent regions, section by section.
  const int N1 = (s.INM + 5) * s.NBFOND + 1;
  r.ISP = 1;
  // Five integer words per orbit come first, then INM floats per orbit, which is why N1 is (INM +
  // 5) * NBFOND + 1.
  r.IBS = 5 * s.NBFOND + 1;
  r.NSTOR[1] = N1;
  r.IFOR = N1;
  // Each interaction takes 71 words: 42 flags starting at IFOR and 29 floats starting at IFORR.
  r.IFORR = r.IFOR + 42 * s.NBINT;
  r.IRAD = r.IFOR + 71 * s.NBINT;
  r.NSTOR[2] = r.IRAD + s.INM * s.KTM;
  // Converts a float offset to a double offset, where double k covers float words 2k-1 and 2k. A
  // first free word 7 gives double 4, which starts at word 7; a first free word 8 gives double 5
  // at word 9, so one word is skipped and nothing overlaps.
  r.IFACT = r.NSTOR[2] / 2 + 1;
  // The reverse conversion: the first float word after the last double of the factorial table.
  r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
  r.NSTOR[3] = r.ISUMJ + (s.sum_over_j ? 10 * s.MTETA : 0);
  r.IV = r.NSTOR[3];
  // Room for 2 channels, 2 * JMAX waves each, with a real and an imaginary column of INM points,
  // plus four more columns.
  const int P = r.IV + 8 * s.INM * s.JMAX + 4 * s.INM;
  r.IDW = P / 2 + 1;
  r.IDC = r.IDW + 8 * s.JMAX;
  r.IDC1 = r.IDC + 12 * (s.JMAX + 4);
  const int E = r.IDC1 + 3 * (s.JMAX1 + 4);
  r.NSTOR[4] = 2 * E + 1;
  r.IEX = r.NSTOR[4];
  r.IEXC = r.IEX + 4 * s.NBCONF;
  r.NFREE = r.IEXC;
  r.NHIGH = r.NFREE;

  // FACLOG(k) holds ln((k-1)!), shifted by one so that 0! has a slot: FACLOG(1) = FACLOG(2) = 0,
  // FACLOG(4) = ln 6.
  const DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
  FACLOG.set(1, 0.0);
  for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(static_cast<double>(k - 1)));

  Options& o = jb.opt;
  o.set_lo(7, false);
  o.set_lo(8, s.sum_over_j);
  o.set_lo(14, true);  // no form-factor listing
  o.set_lo(10, false);
  // Comes last because the end-of-input step it runs works on the deck, regions and options filled
  // in above.
  set_transfer(s.J, s.natural);
}

void TransitionJob::set_transfer(int J, bool natural) {
  Job& jb = *job;
  jb.deck.J = J;
  jb.deck.NJ = 2 * J + 1;
  jb.deck.MPAR = natural ? 1 : -1;
  jb.opt.set_lo(20, natural);
  jb.opt.set_lo(21, true);  // no Coulomb tail
  // The listing is captured into a local string and dropped. Capture must be switched off before
  // the function returns, or the listing would keep a pointer to a dead string.
  std::string out;
  cards::listing().capture(&out);
  end_of_input(jb);
  cards::listing().capture(nullptr);
}

// Real and imaginary parts sit in separate columns of INM floats. Two columns precede FF(1), so
// FF(9) fills columns 19 and 20, counted from 1.
void TransitionJob::set_ff(int n, int i, std::complex<float> v) {
  const int INM = job->deck.INM;
  work.real(job->reg.IFF + INM * (2 * n), INM).set(i, v.real());
  work.real(job->reg.IFF + INM * (2 * n + 1), INM).set(i, v.imag());
}

// Channel 2 starts 4 * INM * JMAX words after channel 1. With n = 2L + 1 for j = L + 1/2 and n =
// 2L for j = L - 1/2, the orbital momentum is n / 2 in integer division.
void TransitionJob::set_wave(int c, int n, int i, std::complex<float> v) {
  const int INM = job->deck.INM;
  const int base = job->reg.IV + 4 * INM * job->deck.JMAX * (c - 1);
  work.real(base + INM * (2 * n - 2), INM).set(i, v.real());
  work.real(base + INM * (2 * n - 1), INM).set(i, v.imag());
}

// Four doubles per n, channel 1 then channel 2, each real then imaginary: n = 3, c = 2 goes to
// entries 11 and 12.
void TransitionJob::set_T(int c, int n, std::complex<double> T) {
  const DoubleView AMPL = work.dbl(job->reg.IDW, 8 * job->deck.JMAX);
  AMPL.set(4 * (n - 1) + 2 * (c - 1) + 1, T.real());
  AMPL.set(4 * (n - 1) + 2 * (c - 1) + 2, T.imag());
}

// k runs fastest, then n, then F. The stride uses the current NJ = 2J + 1, so for J = 2 tamp(1, 1,
// 2) is entry 21.
double TransitionJob::tamp(int k, int n, int F) {
  const int NJ = job->deck.NJ;
  return work.dbl(job->reg.IAMP, 4 * NJ * job->deck.JMAX1)(k + 4 * (n - 1) + 4 * NJ * (F - 1));
}

void TransitionJob::set_tamp(int k, int n, int F, double v) {
  const int NJ = job->deck.NJ;
  work.dbl(job->reg.IAMP, 4 * NJ * job->deck.JMAX1).set(k + 4 * (n - 1) + 4 * NJ * (F - 1), v);
}

float TransitionJob::resi(int i, int c) {
  const int M = job->deck.MTETA;
  return work.real(job->reg.IANG, 6 * M)(i + M * (c - 1));
}

// Valid only if the shape had sum_over_j set; otherwise the table has no words and this offset
// equals IV, the start of the waves.
float TransitionJob::sumj(int i, int c) {
  const int M = job->deck.MTETA;
  return work.real(job->reg.ISUMJ, 10 * M)(i + M * (c - 1));
}

// Fills three of the five words of the orbit's record and leaves the other two as they are. The
// last argument is 2j - 2l, so +1 or -1.
void TransitionJob::set_orbit(int o, int nodes_plus_1, int l, int two_j_minus_l) {
  const IntView q = work.ints(job->reg.ISP, 5 * job->deck.NBFOND);
  q.set(5 * (o - 1) + 1, nodes_plus_1);
  q.set(5 * (o - 1) + 2, l);
  q.set(5 * (o - 1) + 3, two_j_minus_l);
}

RealView TransitionJob::orbit_function(int o) {
  return work.real(job->reg.IBS + job->deck.INM * (o - 1), job->deck.INM);
}

// Integer and float views cover the same words: each record is two 1-based orbit numbers followed
// by two floats.
void TransitionJob::set_configuration(int c, int particle, int hole, float X, float Y) {
  const IntView ci = work.ints(job->reg.IEX, 4 * job->deck.NBCONF);
  const RealView cr = work.real(job->reg.IEX, 4 * job->deck.NBCONF);
  ci.set(4 * (c - 1) + 1, particle);
  ci.set(4 * (c - 1) + 2, hole);
  cr.set(4 * (c - 1) + 3, X);
  cr.set(4 * (c - 1) + 4, Y);
}

IntView TransitionJob::IT() { return work.ints(job->reg.IFOR, 42 * job->deck.NBINT); }
RealView TransitionJob::RT() { return work.real(job->reg.IFORR, 29 * job->deck.NBINT); }
RealView TransitionJob::RAD() { return work.real(job->reg.IRAD, job->deck.INM * job->deck.KTM); }

void TransitionJob::set_counts(int nmul_nat, int nder1_nat, int nder2_nat, int nmul_unn, int nder1_unn,
                               int nder2_unn) {
  Interaction& in = job->inter;
  in.nkt(1, 1) = nmul_nat;
  in.nkt(2, 1) = nder1_nat;
  in.nkt(3, 1) = nder2_nat;
  in.nkt(1, 2) = nmul_unn;
  in.nkt(2, 2) = nder1_unn;
  in.nkt(3, 2) = nder2_unn;
}

// Both channels share one reduced mass and differ only by Q. For masses 40 and 1.008665, Elab = 30
// and Q = 2, the energies are about 29.26 and 27.26. Q must stay below ECM[1], or the square root
// for channel 2 gives NaN.
void TransitionJob::set_kinematics(double MT, double Mp, double Elab, double Q) {
  constexpr double kWaveNumberFactor = 0.04783260077238083;  // k^2 = this * mu * E
  Channels& ch = job->chan;
  const double mu = MT * Mp / (MT + Mp);
  ch.ECM[1] = Elab * MT / (MT + Mp);
  ch.ECM[2] = ch.ECM[1] - Q;
  for (int c = 1; c <= 2; ++c) {
    ch.AMU[c] = mu;
    ch.AK[c] = std::sqrt(kWaveNumberFactor * mu * ch.ECM[c]);
    ch.ETA[c] = 0;
    ch.SIG0[c] = 0;
  }
  ch.XNORM = cross_section_factor(ch);  // as the distorted-wave routine sets it
  job->deck.val(20, 2) = static_cast<float>(Q);
}

}  // namespace korv::test

#include "transition/dirc.hpp"

namespace korv::test {

// Runs the three-term recurrence for the Laguerre polynomial of order l + 1/2 in x squared; n = 0
// and n = 1 skip the loop. For n = 1, l = 0 the polynomial is 1.5 - x*x, so with b = 1.7 the node
// lies near r = 2.08.
double oscillator_u(int n, int l, double b, double r) {
  const double x = r / b, alpha = l + 0.5;
  double L0 = 1, L1 = 1 + alpha - x * x, Ln = n == 0 ? L0 : L1;
  for (int k = 2; k <= n; ++k) {
    Ln = ((2 * k - 1 + alpha - x * x) * L1 - (k - 1 + alpha) * L0) / k;
    L0 = L1;
    L1 = Ln;
  }
  // Taking the difference of log-gammas before the exponential keeps large n and l from
  // overflowing.
  const double norm = std::sqrt(2.0 * std::exp(std::lgamma(n + 1.0) - std::lgamma(n + l + 1.5)) / b);
  return norm * std::pow(x, l + 1) * Ln * std::exp(-0.5 * x * x);
}

std::vector<PairAmplitude> oscillator_amplitudes(const YukawaForce& force, double b,
                                                 const OscillatorOrbit& particle,
                                                 const OscillatorOrbit& hole, bool like, int J,
                                                 int JMAX, int nodes_in, int nodes_out, float X,
                                                 float Y, float H, unsigned dither) {
  // Parity follows from the orbits: l = 2 and l = 1 with J = 1 sum to an even number, hence
  // natural, while J = 2 gives unnatural.
  return oscillator_amplitudes(force, b, {particle, hole}, {{1, 2, X, Y}}, (particle.l + hole.l + J) % 2 == 0, like,
                               J, JMAX, nodes_in, nodes_out, nullptr, H, dither);
}

std::vector<PairAmplitude> oscillator_amplitudes(const YukawaForce& force, double b,
                                                 const std::vector<OscillatorOrbit>& orbits,
                                                 const std::vector<OscillatorConfiguration>& configurations,
                                                 bool natural, bool like, int J, int JMAX, int nodes_in,
                                                 int nodes_out, double (*macroscopic)(double), float H,
                                                 unsigned dither) {
  // Single-precision value of an orbit function or wave, optionally dithered
  // by up to one unit in the last place so that each seed rounds differently.
  std::mt19937 generator(dither);
  std::uniform_real_distribution<double> ulp(-0x1p-23, 0x1p-23);
  // Draws follow the order of the calls, so a seed repeats its data only while the fill loops keep
  // their order. The macroscopic form factor is not dithered.
  auto stored = [&](double v) { return static_cast<float>(dither == 0 ? v : v * (1.0 + ulp(generator))); };
  TransitionShape s;
  s.H = H;
  // Rounding matters: 0.05f is slightly above 0.05, so the quotient falls just under 200 and
  // truncation would lose a grid point.
  s.INM = static_cast<int>(std::lround(10.0 / static_cast<double>(H)));  // the grid ends at 10 fm
  s.JMAX = s.JMAX1 = JMAX;
  s.J = J;
  s.natural = natural;
  s.NBFOND = static_cast<int>(orbits.size());
  s.NBPROT = like ? s.NBFOND : 0;
  s.NBCONF = static_cast<int>(configurations.size());
  s.NFR = 1;
  s.MTETA = 2;
  bool zero_range = false;
  int zero_range_kind = 1;
  for (int k = 1; k <= 10; ++k)
    if (force.zero_range[k] != 0.0f) {
      zero_range = true;
      // The maximum keeps a 3 already set by types 3 to 6, so types 3 and 7 together stay at 3.
      if (k == 7) zero_range_kind = std::max(zero_range_kind, 2);
      if ((k >= 3 && k <= 6) || k >= 8) zero_range_kind = 3;
    }
  // The zero range needs a second 71-word table slot, reserved here before the layout is fixed.
  s.NBINT = zero_range ? 2 : 1;
  TransitionJob t(s);
  Job& job = t();
  const int INM = s.INM;

  // Target orbits.
  for (int o = 1; o <= s.NBFOND; ++o) {
    const OscillatorOrbit& q = orbits[static_cast<std::size_t>(o - 1)];
    t.set_orbit(o, q.n + 1, q.l, q.twoj - 2 * q.l);
    for (int i = 1; i <= INM; ++i) t.orbit_function(o).set(i, stored(oscillator_u(q.n, q.l, b, i * static_cast<double>(s.H))));
  }
  for (int c = 1; c <= s.NBCONF; ++c) {
    const OscillatorConfiguration& k = configurations[static_cast<std::size_t>(c - 1)];
    t.set_configuration(c, k.particle, k.hole, k.X, k.Y);
  }
  if (macroscopic != nullptr)
    for (int i = 1; i <= INM; ++i) t.set_ff(1, i, static_cast<float>(macroscopic(i * static_cast<double>(s.H))));

  // One finite range, constant real strengths.
  const IntView IT = t.IT();
  const RealView RT = t.RT();
  RT.set(1, force.mu);
  // These flags and zero_range_kind choose the multipole counts below, largest set first, so types
  // 5 and 9 together get 12, 6, 2. Finite-range tensor types set neither flag.
  bool spin_orbit = false, quadratic = false;
  for (int k = 1; k <= 14; ++k) {
    const int present = force.strength[k] != 0.0f ? 1 : 0;
    IT.set(k, present);
    IT.set(k + 14, present);
    IT.set(k + 28, 0);
    RT.set(k + 1, force.strength[k]);
    RT.set(k + 15, 0.0f);
    if (present && (k == 5 || k == 6)) spin_orbit = true;
    if (present && k >= 9) quadratic = true;
  }
  job.inter.NFR = 1;
  job.inter.NRD = 1;
  job.inter.NCOUL = force.coulomb ? 2 : 0;
  job.inter.COUL = {0, force.coulomb_like, force.coulomb_unlike, 0, 0};
  job.opt.set_lo(16, force.coulomb);
  // The zero range, slot NFR + 1.
  job.opt.set_lo(23, zero_range);
  if (zero_range) {
    // With one finite range, slot 2 starts at RT(30) and IT(43); these fixed offsets hold only for
    // NFR = 1.
    RT.set(30, 0.0f);
    for (int k = 1; k <= 14; ++k) {
      const int present = k <= 10 && force.zero_range[k] != 0.0f ? 1 : 0;
      IT.set(42 + k, present);
      IT.set(42 + k + 14, present);
      IT.set(42 + k + 28, 0);
      RT.set(30 + k, k <= 10 ? force.zero_range[k] : 0.0f);
      RT.set(30 + k + 14, 0.0f);
    }
  }
  job.opt.set_lo(25, force.lo25);
  // Multipole counts of the kind of the interaction.
  if (quadratic)
    t.set_counts(12, 6, 2, 12, 6, 2);
  else if (zero_range_kind == 3)
    t.set_counts(9, 5, 2, 9, 5, 2);
  else if (spin_orbit || zero_range_kind == 2)
    t.set_counts(5, 2, 0, 3, 0, 0);
  else
    t.set_counts(2, 0, 0, 2, 0, 0);

  // Projectile waves: oscillator functions in place of the distorted waves.
  for (int n = 1; n <= 2 * JMAX; ++n) {
    const int L = n / 2;
    for (int i = 1; i <= INM; ++i) {
      const double r = i * static_cast<double>(s.H);
      t.set_wave(1, n, i, stored(oscillator_u(nodes_in, L, b, r)));
      t.set_wave(2, n, i, stored(oscillator_u(nodes_out, L, b, r)));
    }
  }

  std::string out;
  cards::listing().capture(&out);
  DIRC(job);
  cards::listing().capture(nullptr);

  std::vector<PairAmplitude> result;
  // LMIN makes p select the outgoing wave so that l + l' + J is even for natural parity and odd
  // otherwise. For J = 2 natural, F = 1, jj = 2, p is 0 and the pairs are l = 0 to l' = 2 and l =
  // 1 to l' = 1.
  const int LMIN = s.natural ? J + 1 : J;
  for (int F = 1; F <= JMAX; ++F) {
    // Triangle rule for j = F - 1/2, j' = jj - 1/2 and J. TAMP counts its second index from this
    // lower limit, so lo must match the table's own start.
    const int lo = std::max(F - J, J - F + 1), hi = std::min(J + F, JMAX);
    for (int jj = lo; jj <= hi; ++jj) {
      const int nn = jj - lo + 1;
      const std::complex<double> c1(t.tamp(1, nn, F), t.tamp(2, nn, F)), c2(t.tamp(3, nn, F), t.tamp(4, nn, F));
      const int p = (F + jj + LMIN) % 2;
      for (int idx = 1; idx <= 2; ++idx) {
        const int n_out = idx == 1 ? 2 * jj - p : 2 * jj - 1 + p;
        if (n_out > 2 * JMAX) continue;
        PairAmplitude a;
        a.l = idx == 1 ? F - 1 : F;
        a.twoj = 2 * F - 1;
        a.lp = n_out / 2;
        a.twojp = 2 * jj - 1;
        // TAMP stores c1 = a - b and c2 = -(a + b) for the parts a (l = F - 1) and b (l = F). With
        // a = 3 and b = 1 the table holds 2 and -4, and these formulas return 3 and 1.
        a.value = idx == 1 ? 0.5 * (c1 - c2) : -0.5 * (c1 + c2);
        result.push_back(a);
      }
    }
  }
  return result;
}

}  // namespace korv::test
