#include "tests/transition/dirc_support.hpp"

#include <cmath>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"

namespace korv::test {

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
  r.IBS = 5 * s.NBFOND + 1;
  r.NSTOR[1] = N1;
  r.IFOR = N1;
  r.IFORR = r.IFOR + 42 * s.NBINT;
  r.IRAD = r.IFOR + 71 * s.NBINT;
  r.NSTOR[2] = r.IRAD + s.INM * s.KTM;
  r.IFACT = r.NSTOR[2] / 2 + 1;
  r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
  r.NSTOR[3] = r.ISUMJ + (s.sum_over_j ? 10 * s.MTETA : 0);
  r.IV = r.NSTOR[3];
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

  const DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
  FACLOG.set(1, 0.0);
  for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(static_cast<double>(k - 1)));

  Options& o = jb.opt;
  o.set_lo(7, false);
  o.set_lo(8, s.sum_over_j);
  o.set_lo(14, true);  // no form-factor listing
  o.set_lo(10, false);
  set_transfer(s.J, s.natural);
}

void TransitionJob::set_transfer(int J, bool natural) {
  Job& jb = *job;
  jb.deck.J = J;
  jb.deck.NJ = 2 * J + 1;
  jb.deck.MPAR = natural ? 1 : -1;
  jb.opt.set_lo(20, natural);
  jb.opt.set_lo(21, true);  // no Coulomb tail
  std::string out;
  cards::listing().capture(&out);
  end_of_input(jb);
  cards::listing().capture(nullptr);
}

void TransitionJob::set_ff(int n, int i, std::complex<float> v) {
  const int INM = job->deck.INM;
  work.real(job->reg.IFF + INM * (2 * n), INM).set(i, v.real());
  work.real(job->reg.IFF + INM * (2 * n + 1), INM).set(i, v.imag());
}

void TransitionJob::set_wave(int c, int n, int i, std::complex<float> v) {
  const int INM = job->deck.INM;
  const int base = job->reg.IV + 4 * INM * job->deck.JMAX * (c - 1);
  work.real(base + INM * (2 * n - 2), INM).set(i, v.real());
  work.real(base + INM * (2 * n - 1), INM).set(i, v.imag());
}

void TransitionJob::set_T(int c, int n, std::complex<double> T) {
  const DoubleView AMPL = work.dbl(job->reg.IDW, 8 * job->deck.JMAX);
  AMPL.set(4 * (n - 1) + 2 * (c - 1) + 1, T.real());
  AMPL.set(4 * (n - 1) + 2 * (c - 1) + 2, T.imag());
}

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

float TransitionJob::sumj(int i, int c) {
  const int M = job->deck.MTETA;
  return work.real(job->reg.ISUMJ, 10 * M)(i + M * (c - 1));
}

void TransitionJob::set_orbit(int o, int nodes_plus_1, int l, int two_j_minus_l) {
  const IntView q = work.ints(job->reg.ISP, 5 * job->deck.NBFOND);
  q.set(5 * (o - 1) + 1, nodes_plus_1);
  q.set(5 * (o - 1) + 2, l);
  q.set(5 * (o - 1) + 3, two_j_minus_l);
}

RealView TransitionJob::orbit_function(int o) {
  return work.real(job->reg.IBS + job->deck.INM * (o - 1), job->deck.INM);
}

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

void TransitionJob::set_kinematics(double MT, double Mp, double Elab, double Q) {
  constexpr double kWaveNumberFactor = 0.04783260077238083;  // k^2 = this * mu * E
  constexpr double kCrossSectionFactor = 0.048196759074926376;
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
  ch.XNORM = static_cast<float>(kCrossSectionFactor *
                                std::sqrt(ch.AMU[1] * ch.AMU[2] / (4 * std::pow(ch.AK[1], 3) * ch.AK[2])));
  job->deck.val(20, 2) = static_cast<float>(Q);
}

}  // namespace korv::test
