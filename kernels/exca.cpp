#include "kernels/exca.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdlib>

#include "cards/record.hpp"
#include "kernels/angmom.hpp"
#include "kernels/knat.hpp"
#include "kernels/kunn.hpp"
#include "kernels/mult.hpp"
#include "run/hora.hpp"
#include "structure/deri.hpp"

namespace korv {

namespace {

using cfloat = std::complex<float>;

// (-1)^n for any integer n.
int phase(int n) { return (n % 2 == 0) ? 1 : -1; }

// Numbers of form factors of one exchange kernel: N non-derivative ones,
// N1 multiplying the first and N2 the second derivative of the outgoing
// bound state.
struct KernelCounts {
  int N = 0, N1 = 0, N2 = 0;
};

// The columns of the form-factor work area as the exchange term uses them
// (INM rows each): 1-2 r and r^2; 3-42 the 20 complex form factors FF(n)
// (real part in column 2n+1, imaginary part in 2n+2); 43-48 the complex
// density pieces 1, 3, 5 of the pair (orbit a, incoming wave), 49-60 the
// kernels' working columns; 61-64 first and second derivative of the
// incoming wave (real, imaginary); 65, 66 first and second derivative of
// the bound state of orbit b.
struct ExchangeArea {
  ExchangeArea(WorkArray& w, int IFF, int INM) {
    for (int c = 1; c <= 68; ++c) column[static_cast<std::size_t>(c)] = w.real(IFF + INM * (c - 1), INM);
    grid = w.real(IFF, 2 * INM);
    FF = w.real(IFF + 2 * INM, 40 * INM);
    dens = w.real(IFF + 42 * INM, 18 * INM);
  }
  std::array<RealView, 69> column{};
  RealView grid, FF, dens;
  const RealView& col(int c) const { return column[static_cast<std::size_t>(c)]; }
  const RealView& ff_re(int n) const { return col(2 * n + 1); }
  const RealView& ff_im(int n) const { return col(2 * n + 2); }
};

// Read-only tables of one call.
struct Tables {
  IntView IT;
  RealView RT, RAD, YMUL;
  DoubleView FACLOG, TAMP;
  IntView orbits;  // 5 words per orbit: word 2 is l, word 3 is 2(j-l)
  IntView conf_i;  // 4 words per configuration: particle, hole, X, Y
  RealView conf_r;
  int NFAC = 0;
  int l(int orbit) const { return orbits(5 * (orbit - 1) + 2); }
  int two_j_minus_l(int orbit) const { return orbits(5 * (orbit - 1) + 3); }
  int two_j(int orbit) const { return 2 * l(orbit) + two_j_minus_l(orbit); }
};

// Everything about one (configuration amplitude, orbit pair) that stays
// fixed over the incoming waves.
struct Pair {
  int a = 0, b = 0;  // orbit of the captured projectile, orbit of the emitted nucleon
  float amp = 0;     // amplitude times (2J+1)(-1)^(J+JTR+1)
  RealView ua, ub;   // bound states
};

class Exchange {
 public:
  Exchange(Job& job, const ExchangeArea& area, const Tables& tab)
      : job_(job), area_(area), tab_(tab), INM_(job.deck.INM), JMAX_(job.deck.JMAX),
        JTR_(job.deck.J), NJ_(job.deck.NJ), NL_(std::min(job.deck.JMAX, job.deck.JMAX1)),
        H_(job.deck.H), natural_(job.opt.lo(20)) {
    counts_[1] = {job.inter.nkt(1, 3), job.inter.nkt(2, 3), job.inter.nkt(3, 3)};
    counts_[2] = {job.inter.nkt(1, 4), job.inter.nkt(2, 4), job.inter.nkt(3, 4)};
  }

  // Adds the exchange contributions of one orbit pair at the current
  // interaction order J; returns the number of (incoming, outgoing) partial
  // wave pairs with a non-zero recoupling coefficient.
  int add_pair(int J, const Pair& pair);

 private:
  RealView wave(int column) const { return job_.work.real(job_.reg.IV + INM_ * (column - 1), INM_); }
  int tamp_index(int k, int n, int F) const { return k + 4 * (n - 1) + 4 * NJ_ * (F - 1); }

  void density_pieces(const Pair& pair, int c_in, const KernelCounts& n);
  void times_outgoing_bound_state(const Pair& pair, const KernelCounts& n);
  std::complex<double> radial_integral(int N, int c_out) const;

  Job& job_;
  const ExchangeArea& area_;
  const Tables& tab_;
  const int INM_, JMAX_, JTR_, NJ_, NL_;
  const float H_;
  const bool natural_;
  std::array<KernelCounts, 3> counts_{};  // [1] natural-parity kernel, [2] unnatural
};

// Density pieces of the pair (orbit a, incoming wave): u_a chi, u_a chi',
// u_a chi'' (derivatives per grid step), as complex columns.
void Exchange::density_pieces(const Pair& pair, int c_in, const KernelCounts& n) {
  const RealView wre = wave(c_in), wim = wave(c_in + 1);
  const RealView& ua = pair.ua;
  for (int i = 1; i <= INM_; ++i) {
    area_.col(43).set(i, ua(i) * wre(i));
    area_.col(44).set(i, ua(i) * wim(i));
  }
  if (n.N1 > 0) {
    const RealView &d1re = area_.col(61), &d1im = area_.col(62);
    DERI(wre, d1re, INM_);
    DERI(wim, d1im, INM_);
    for (int i = 1; i <= INM_; ++i) {
      area_.col(45).set(i, ua(i) * d1re(i));
      area_.col(46).set(i, ua(i) * d1im(i));
    }
  }
  if (n.N2 > 0) {
    const RealView &d2re = area_.col(63), &d2im = area_.col(64);
    DER2(wre, d2re, INM_);
    DER2(wim, d2im, INM_);
    for (int i = 1; i <= INM_; ++i) {
      area_.col(47).set(i, ua(i) * d2re(i));
      area_.col(48).set(i, ua(i) * d2im(i));
    }
  }
}

// The kernel has folded the interaction with the (a, incoming wave) density;
// the emitted nucleon's bound state completes the exchange radial functions:
// FF(n) <- FF(n) u_b + FF(12+n) u_b' + FF(18+n) u_b''.
void Exchange::times_outgoing_bound_state(const Pair& pair, const KernelCounts& n) {
  const RealView& ub = pair.ub;
  const RealView &ub1 = area_.col(65), &ub2 = area_.col(66);
  if (n.N1 > 0) DERI(ub, ub1, INM_);
  if (n.N2 > 0) DER2(ub, ub2, INM_);
  for (int i = 1; i <= INM_; ++i) {
    for (int m = 1; m <= n.N; ++m) {
      float re = area_.ff_re(m)(i) * ub(i);
      float im = area_.ff_im(m)(i) * ub(i);
      if (m <= n.N1) {
        re += area_.ff_re(12 + m)(i) * ub1(i);
        im += area_.ff_im(12 + m)(i) * ub1(i);
      }
      if (m <= n.N2) {
        re += area_.ff_re(18 + m)(i) * ub2(i);
        im += area_.ff_im(18 + m)(i) * ub2(i);
      }
      area_.ff_re(m).set(i, re);
      area_.ff_im(m).set(i, im);
    }
  }
}

// Sum over the grid of R(r) chi_out(r), with the spin-weighted radial
// function R = FF(1) + sum_k P_k FF(k+1) of the (outgoing wave, b) pair.
// Complex product without conjugation, summed in double precision.
std::complex<double> Exchange::radial_integral(int N, int c_out) const {
  const RealView vre = wave(c_out), vim = wave(c_out + 1);
  const auto& P = job_.ker.SPAD;
  double sre = 0, sim = 0;
  for (int i = 1; i <= INM_; ++i) {
    cfloat R(area_.ff_re(1)(i), area_.ff_im(1)(i));
    for (int k = 1; k <= N - 1; ++k)
      R += P[static_cast<std::size_t>(k)] * cfloat(area_.ff_re(k + 1)(i), area_.ff_im(k + 1)(i));
    const double rr = R.real(), ri = R.imag(), wr = vre(i), wi = vim(i);
    sre += rr * wr - ri * wi;
    sim += rr * wi + ri * wr;
  }
  return {sre, sim};
}

int Exchange::add_pair(int J, const Pair& pair) {
  const int a = pair.a, b = pair.b;
  const int two_ja = tab_.two_j(a), two_jb = tab_.two_j(b), la = tab_.l(a);
  const int ja_half = (two_ja + 1) / 2, jb_half = (two_jb + 1) / 2;  // j + 1/2
  const int sigma_b = tab_.two_j_minus_l(b);
  const int NFAC = tab_.NFAC;
  int contributions = 0;

  for (int F = 1; F <= NL_; ++F) {
    const int G = 2 * F - 1;  // 2 j_w
    // The interaction of order J must couple j_a to j_w.
    if (std::abs(two_ja - G) > 2 * J || 2 * J > two_ja + G) continue;
    const int lo0 = std::max(F - JTR_, JTR_ - F + 1);
    const int lo = std::max(lo0, jb_half - J);
    const int hi = std::min({F + JTR_, NL_, J + jb_half});
    if (lo > hi) continue;
    // pi = 0: the wave with l = F couples to orbit a with natural parity
    // (l_w + l_a + J even); pi = 1: the wave with l = F - 1 does.
    const int pi = (F + la + J) % 2;
    int c_in = pi == 0 ? 2 * G + 1 : 2 * G - 1;
    const float O = DJ3J(2 * J, G, two_ja, tab_.FACLOG, NFAC) * pair.amp;
    if (O == 0.0f) continue;

    for (int pass = 1; pass <= 2; ++pass) {
      const KernelCounts& n = counts_[static_cast<std::size_t>(pass)];
      // Pair factors of (orbit a, incoming wave).
      const int s = phase((G + two_ja) / 2 + J);
      int sigma = pi == 0 ? -1 : 1;
      if (pass == 2) sigma = -sigma;
      job_.ker.A = static_cast<float>(sigma * (F + ja_half * s));
      job_.ker.D = static_cast<float>(sigma * (F - ja_half * s));
      SPAD(job_.ker);
      job_.opt.set_lo(31, pass == 1);

      density_pieces(pair, c_in, n);
      if (pass == 1)
        KNAT(job_, tab_.IT, tab_.RT, tab_.RAD, tab_.YMUL, area_.grid, area_.FF, area_.dens, INM_, a, O);
      else
        KUNN(job_, tab_.IT, tab_.RT, tab_.RAD, tab_.YMUL, area_.grid, area_.FF, area_.dens, INM_, a, O);
      times_outgoing_bound_state(pair, n);

      for (int F2 = lo; F2 <= hi; ++F2) {
        const int G2 = 2 * F2 - 1;  // 2 j_w2
        // Recoupling {j_w j_a J; j_b j_w2 JTR} of the exchanged pair to the
        // transferred angular momentum.
        const float S6 = DJ6J(G, two_ja, 2 * J, two_jb, G2, 2 * JTR_, tab_.FACLOG, NFAC) *
                         static_cast<float>(phase((G + two_jb) / 2));
        if (S6 == 0.0f) continue;
        int t = phase(JTR_ + F + F2);
        if (natural_) t = -t;
        double c6 = static_cast<double>(S6) * static_cast<double>(DJ3J(2 * J, G2, two_jb, tab_.FACLOG, NFAC)) *
                    static_cast<double>(H_);
        if (t > 0) c6 = -c6;
        const float c3 = static_cast<float>(pi == 1 ? -c6 : c6);

        // Pair factors of (outgoing wave, orbit b).
        const int s2 = phase((G2 + two_jb) / 2 + J);
        job_.ker.A = static_cast<float>(sigma_b * (jb_half + F2 * s2));
        job_.ker.D = static_cast<float>(sigma_b * (jb_half - F2 * s2));
        SPAD(job_.ker);

        // Outgoing wave: l = F2 in column 4 JMAX + 4 F2 - 1, l = F2 - 1 in
        // column 4 JMAX + 4 F2 - 3 (channel 2).
        if (pass == 1) t = -t;
        if (pi == 1) t = -t;
        const int c_out = 4 * JMAX_ + 2 * G2 + t;
        const std::complex<double> I = radial_integral(n.N, c_out);

        const int nn = F2 - lo0 + 1;
        const double c3d = static_cast<double>(c3);
        const double sign3 = pass == 1 ? -1.0 : 1.0;
        tab_.TAMP.add(tamp_index(1, nn, F), sign3 * c3d * I.real());
        tab_.TAMP.add(tamp_index(2, nn, F), sign3 * c3d * I.imag());
        tab_.TAMP.add(tamp_index(3, nn, F), -c6 * I.real());
        tab_.TAMP.add(tamp_index(4, nn, F), -c6 * I.imag());
        ++contributions;
      }
      // The unnatural-parity pass couples the other orbital momentum of j_w.
      c_in = 4 * G - c_in;
    }
  }
  return contributions;
}

}  // namespace

void EXCA(Job& job) {
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int INM = deck.INM;

  Tables tab;
  tab.IT = job.work.ints(reg.IFOR, 42 * deck.NBINT);
  tab.RT = job.work.real(reg.IFORR, 29 * deck.NBINT);
  tab.RAD = job.work.real(reg.IRAD, INM * deck.KTM);
  tab.YMUL = job.work.real(reg.IFF2, 18 * job.inter.NFR * INM + 2 * INM);
  tab.FACLOG = job.work.dbl(reg.IFACT, deck.NFAC);
  tab.NFAC = deck.NFAC;
  tab.TAMP = job.work.dbl(reg.IAMP, 4 * deck.NJ * deck.JMAX1);
  tab.orbits = job.work.ints(reg.ISP, 5 * deck.NBFOND);
  tab.conf_i = job.work.ints(reg.IEX, 4 * deck.NBCONF);
  tab.conf_r = job.work.real(reg.IEX, 4 * deck.NBCONF);
  auto bound_state = [&](int orbit) { return job.work.real(reg.IBS + INM * (orbit - 1), INM); };

  const ExchangeArea area(job.work, reg.IFF, INM);
  Exchange exchange(job, area, tab);

  static const cards::Format multipole_line("(6X,'**** JX =',I2,'  ****')");
  // Interaction multipoles J = JX - 1, advanced one order at a time; the sum
  // ends at the first order to which no pair of partial waves couples.
  for (int JX = 1;; ++JX) {
    const int J = JX - 1;
    job.ker.JTR = J;
    MULT(job, tab.YMUL, INM, tab.RT, JX - 2);
    cards::listing().write(multipole_line, J);
    HORA(job.timing);

    const float f = static_cast<float>((2 * J + 1) * phase(J + deck.J + 1));
    int contributions = 0;
    for (int c = 1; c <= deck.NBCONF; ++c) {
      const int particle = tab.conf_i(4 * (c - 1) + 1), hole = tab.conf_i(4 * (c - 1) + 2);
      // X: the projectile is captured into the particle orbit and the hole
      // nucleon emitted; Y: the roles reversed.
      for (int k = 0; k < 2; ++k) {
        Pair pair;
        pair.amp = f * tab.conf_r(4 * (c - 1) + 3 + k);
        if (pair.amp == 0.0f) continue;
        pair.a = k == 0 ? particle : hole;
        pair.b = k == 0 ? hole : particle;
        pair.ua = bound_state(pair.a);
        pair.ub = bound_state(pair.b);
        contributions += exchange.add_pair(J, pair);
      }
    }
    if (contributions == 0 || JX + 1 > deck.JMX) break;
  }
}

}  // namespace korv
