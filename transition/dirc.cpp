/*
 * Builds the form factors of a transition on the radial grid, then integrates them between
 * incoming and outgoing waves into the reduced amplitudes TAMP. The first half loops over
 * configurations and passes products of bound-state waves to the folding kernels, which work on
 * columns 3 to 42 of a shared area. The second half only reads those columns, combines them with
 * the incoming wave and its derivatives, sums against the outgoing wave and adds the Coulomb tail.
 * Both halves use columns 43 to 68 as scratch, so the first must finish before the second starts.
 */
#include "transition/dirc.hpp"

#include <algorithm>
#include <array>
#include <complex>

#include "cards/record.hpp"
#include "kernels/angmom.hpp"
#include "kernels/knat.hpp"
#include "kernels/kunn.hpp"
#include "kernels/mult.hpp"
#include "run/hora.hpp"
#include "structure/deri.hpp"
#include "transition/ctail.hpp"
#include "transition/zrff.hpp"

namespace korv {

namespace {

// The form-factor work area: INM rows, 68 columns (1 r, 2 r^2, 3..42 the 20
// complex form factors, 43..68 density pieces and integrand scratch).
struct FormFactorArea {
  // The initialiser list sets work, IFF and INM before the body runs, so col(c, 1) can already be
  // used here. Entry 0 of columns stays a default view.
  FormFactorArea(WorkArray& w, int iff, int inm) : work(&w), IFF(iff), INM(inm) {
    for (int c = 1; c <= 68; ++c) columns[static_cast<std::size_t>(c)] = col(c, 1);
  }
  WorkArray* work = nullptr;
  int IFF = 0, INM = 0;
  std::array<RealView, 69> columns{};  // columns[c], c = 1..68
  // Columns lie end to end, so one view can span several: with INM = 100, col(3, 40) starts at IFF
  // + 200 and covers columns 3 to 42.
  RealView col(int c, int ncols) const { return work->real(IFF + INM * (c - 1), INM * ncols); }
  const RealView& col(int c) const { return columns[static_cast<std::size_t>(c)]; }
  // FF(n): real part in column 2n+1, imaginary part in column 2n+2.
  RealView ff_re(int n) const { return col(2 * n + 1); }
  // The layout fixes the groups: FF(1) starts at column 3, FF(13) at 27 and FF(19) at 39. Hence
  // there is room for 12 plain, 6 first-derivative and 2 second-derivative form factors before
  // column 43.
  RealView ff_im(int n) const { return col(2 * n + 2); }
};

struct Counts {
  int NMUL = 0, NDER1 = 0, NDER2 = 0;
};

// The counts serve as loop limits in both halves. The second index of nkt is 1 for natural parity
// (option 20) and 2 otherwise.
Counts form_factor_counts(const Job& job) {
  const int k = job.opt.lo(20) ? 1 : 2;
  return {job.inter.nkt(1, k), job.inter.nkt(2, k), job.inter.nkt(3, k)};
}

// Non-derivative, first-derivative and second-derivative form factors, eight
// columns to a group.
void print_form_factors(const FormFactorArea& area, const Counts& n, float H) {
  static const cards::Format row("(2x,i3,1p,e11.3,8e14.6)");
  auto print_block = [&](const cards::Format& header, int first, int last) {
    int group = 0;
    // For NMUL = 5 the columns 3 to 12 give two groups, 3..10 and 11..12; the span passed to the
    // row format is cut to the two values of the last group.
    for (int c0 = first; c0 <= last; c0 += 8) {
      ++group;
      const int c1 = std::min(last, c0 + 7);
      cards::listing().write(header, group);
      std::array<float, 8> values{};
      for (int i = 1; i <= area.INM; ++i) {
        for (int c = c0; c <= c1; ++c) values[static_cast<std::size_t>(c - c0)] = area.col(c)(i);
        cards::listing().write(row, i, static_cast<float>(i) * H,
                               std::span<const float>(values.data(), static_cast<std::size_t>(c1 - c0 + 1)));
      }
    }
  };
  static const cards::Format non_derivative("(' NON DERIVATIVE FORM-FACTORS',i10)");
  static const cards::Format first_derivative("(' FIRST DERIVATIVE FORM-FACTORS',i10)");
  static const cards::Format second_derivative("(' SECOND DERIVATIVE FORM-FACTORS')");
  print_block(non_derivative, 3, 2 * n.NMUL + 2);
  if (n.NDER1 != 0) print_block(first_derivative, 27, 26 + 2 * n.NDER1);
  if (n.NDER1 != 0 && n.NDER2 != 0) {
    cards::listing().write(second_derivative);
    std::array<float, 4> values{};
    for (int i = 1; i <= area.INM; ++i) {
      for (int c = 39; c <= 42; ++c) values[static_cast<std::size_t>(c - 39)] = area.col(c)(i);
      cards::listing().write(row, i, static_cast<float>(i) * H, std::span<const float>(values));
    }
  }
}

// First half: the microscopic form factors of every configuration, folded on
// top of the macroscopic ones already in FF.
void direct_form_factors(Job& job, const FormFactorArea& area, const Counts& n) {
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int INM = deck.INM, J = deck.J;
  const bool natural = job.opt.lo(20);
  job.opt.set_lo(31, natural);
  job.ker.JTR = J;

  const IntView IT = job.work.ints(reg.IFOR, 42 * deck.NBINT);
  const RealView RT = job.work.real(reg.IFORR, 29 * deck.NBINT);
  const RealView RAD = job.work.real(reg.IRAD, INM * deck.KTM);
  const RealView YMUL = job.work.real(reg.IFF2, 18 * job.inter.NFR * INM + 2 * INM);
  MULT(job, YMUL, INM, RT, -1);

  const DoubleView FACLOG = job.work.dbl(reg.IFACT, deck.NFAC);
  const IntView orbits = job.work.ints(reg.ISP, 5 * deck.NBFOND);
  const IntView conf_i = job.work.ints(reg.IEX, 4 * deck.NBCONF);
  // conf_i and conf_r view the same four-word records: words 1 and 2 are read as integers (the
  // orbits p and h), words 3 and 4 as floats (the two amplitudes).
  const RealView conf_r = job.work.real(reg.IEX, 4 * deck.NBCONF);
  auto nqua = [&](int orbit, int k) { return orbits(5 * (orbit - 1) + k); };
  auto wave = [&](int orbit) { return job.work.real(reg.IBS + INM * (orbit - 1), INM); };

  const RealView grid = area.col(1, 2);
  const RealView FF = area.col(3, 40);
  const RealView dens = area.col(43, 18);
  const RealView rho = area.col(43), rho_d1 = area.col(45), rho_d2 = area.col(47);
  const RealView deriv = area.col(61);  // scratch for u_b' and u_b''
  // The loop below fills only the odd columns 43, 45 and 47 with densities, so their even partners
  // are cleared once here.
  area.col(44).fill(0.0f);
  area.col(46).fill(0.0f);
  area.col(48).fill(0.0f);

  const bool zero_range = job.opt.lo(23);
  const int nfr = job.inter.NFR;
  // The zero-range term has its own record, the one straight after the first NFR records of both
  // tables.
  const IntView IT_zr = zero_range ? job.work.ints(reg.IFOR + 42 * nfr, 42) : IntView();
  const RealView RT_zr = zero_range ? job.work.real(reg.IFORR + 29 * nfr, 29) : RealView();

  for (int c = 1; c <= deck.NBCONF; ++c) {
    for (int which = 0; which < 2; ++which) {
      const float amplitude = conf_r(4 * (c - 1) + 3 + which);
      if (amplitude == 0.0f) continue;
      const int p = conf_i(4 * (c - 1) + 1), h = conf_i(4 * (c - 1) + 2);
      // The second amplitude belongs to the same pair with the roles of p and h exchanged. The
      // order matters because the derivatives below act on orbit b only.
      const int a = which == 0 ? p : h;
      const int b = which == 0 ? h : p;
      // Angular momenta are kept doubled to stay integer: quantum numbers 2 and -1 give two_ja =
      // 3, that is j = 3/2, and ja = j + 1/2 = 2.
      const int two_ja = 2 * nqua(a, 2) + nqua(a, 3);
      const int two_jb = 2 * nqua(b, 2) + nqua(b, 3);
      const float Z = DJ3J(2 * J, two_jb, two_ja, FACLOG, deck.NFAC) * amplitude;
      if (Z == 0.0f) continue;

      // Reversing s swaps A and D. With ja = 3, jb = 2 and both third quantum numbers 1, natural
      // parity gives s = -1, A = -1, D = 5; the other parity gives A = 5, D = -1.
      int s = nqua(a, 3) * nqua(b, 3);
      if (natural) s = -s;
      const int sigma = nqua(b, 3);
      const int ja = (two_ja + 1) / 2, jb = (two_jb + 1) / 2;
      job.ker.A = static_cast<float>(sigma * (s * ja + jb));
      job.ker.D = static_cast<float>(sigma * (jb - s * ja));
      SPAD(job.ker);

      const RealView ua = wave(a), ub = wave(b);
      for (int i = 1; i <= INM; ++i) rho.set(i, ua(i) * ub(i));
      if (n.NDER1 != 0) {
        // deriv is reused for the second derivative, so rho_d1 has to be formed before DER2
        // overwrites it. Column 61 lies just outside dens, which ends at column 60.
        DERI(ub, deriv, INM);
        for (int i = 1; i <= INM; ++i) rho_d1.set(i, ua(i) * deriv(i));
      }
      if (n.NDER2 != 0) {
        DER2(ub, deriv, INM);
        for (int i = 1; i <= INM; ++i) rho_d2.set(i, ua(i) * deriv(i));
      }
      if (natural)
        KNAT(job, IT, RT, RAD, YMUL, grid, FF, dens, INM, b, Z);
      else
        KUNN(job, IT, RT, RAD, YMUL, grid, FF, dens, INM, b, Z);
      if (zero_range) ZRFF(job, IT_zr, RT_zr, RAD, grid, FF, dens, ua, ub, INM, b, Z);
    }
  }
}

// Second half: the radial integrals of incoming wave, form factors and
// outgoing wave, into the reduced amplitudes TAMP.
void direct_amplitudes(Job& job, const FormFactorArea& area, const Counts& n) {
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int INM = deck.INM, J = deck.J, NJ = deck.NJ, JMAX = deck.JMAX, NL = deck.JMAX1;
  const float H = deck.H;
  const bool natural = job.opt.lo(20);
  const bool real_ff = job.opt.lo(24);
  const int LMIN = natural ? J + 1 : J;
  const DoubleView FACLOG = job.work.dbl(reg.IFACT, deck.NFAC);
  const DoubleView TAMP = job.work.dbl(reg.IAMP, 4 * NJ * NL);
  TAMP.fill(0.0);
  // nn counts outgoing j values from jjmin, not from 1. There can be 2J + 1 of them, so NJ must be
  // at least that large; slots cut off by the limit NL keep the zero from the fill.
  auto tamp_index = [&](int k, int nn, int F) { return k + 4 * (nn - 1) + 4 * NJ * (F - 1); };
  auto wave_col = [&](int channel, int column) {
    return job.work.real(reg.IV + 4 * INM * JMAX * (channel - 1) + INM * (column - 1), INM);
  };

  // The derivatives share columns 63 to 66 with Q_11 and Q_12, so they are recomputed for each
  // incoming wave. NMUL must not exceed 12, as Q_13 would fall on Tre and Tim.
  const RealView d2re = area.col(63), d2im = area.col(64), d1re = area.col(65), d1im = area.col(66);
  const RealView Tre = area.col(67), Tim = area.col(68);
  using cf = std::complex<float>;

  // Coulomb tail beyond the grid (Coulomb corrections, natural parity,
  // J <= 4): the integral from the last point to infinity with the Coulomb
  // multipole and Coulomb waves, and for partial waves beyond the distorted
  // waves the closed-form Coulomb-excitation integral over the whole line.
  const bool tail = !job.opt.lo(21);
  const int NJ4 = JMAX + 4, NJC = NL + 4;
  const CoulombTailConstants tail_k = tail ? coulomb_tail_constants(job) : CoulombTailConstants{};
  CoulombTailCache tail_cache;
  const DoubleView COUF = tail ? job.work.dbl(reg.IDC, 12 * NJ4) : DoubleView();
  const DoubleView CPH = tail ? job.work.dbl(reg.IDC1, 3 * NJC) : DoubleView();
  const DoubleView AMPL = tail ? job.work.dbl(reg.IDW, 8 * JMAX) : DoubleView();

  for (int F = 1; F <= NL; ++F) {
    for (int idx = 1; idx <= 2; ++idx) {
      const int n_in = idx == 1 ? 2 * F - 1 : 2 * F;
      const bool incoming = F <= JMAX;
      if (incoming) {
        const RealView wre = wave_col(1, 2 * n_in - 1), wim = wave_col(1, 2 * n_in);
        if (n.NDER1 > 0) {
          DERI(wre, d1re, INM);
          DERI(wim, d1im, INM);
        }
        if (n.NDER2 > 0) {
          DER2(wre, d2re, INM);
          DER2(wim, d2im, INM);
        }
        // Q_n = FF(n) w + FF(n+12) w' + FF(n+18) w'' at every point; all
        // values of a point are read before Q_11, Q_12 overwrite columns 63-66.
        for (int i = 1; i <= INM; ++i) {
          const cf w(wre(i), wim(i));
          const cf w1 = n.NDER1 > 0 ? cf(d1re(i), d1im(i)) : cf();
          const cf w2 = n.NDER2 > 0 ? cf(d2re(i), d2im(i)) : cf();
          for (int m = 1; m <= n.NMUL; ++m) {
            auto ff = [&](int k) { return cf(area.ff_re(k)(i), real_ff ? 0.0f : area.ff_im(k)(i)); };
            cf q = ff(m) * w;
            if (m <= n.NDER1) q += ff(m + 12) * w1;
            if (m <= n.NDER2) q += ff(m + 18) * w2;
            area.col(2 * m + 41).set(i, q.real());
            area.col(2 * m + 42).set(i, q.imag());
          }
        }
      }
      // Triangle rule for j, J and j': for J = 4 and F = 2 (j = 3/2) the smallest jjp is 3 (j' =
      // 5/2).
      const int jjmin = std::max(F - J, J - F + 1), jjmax = std::min(J + F, NL);
      int nn = 0;
      for (int jjp = jjmin; jjp <= jjmax; ++jjp) {
        ++nn;
        // The step H is applied here once, to grid sum and tail together, so the tail start must
        // be in units of the unweighted sum.
        double CH = static_cast<double>(H) * static_cast<double>(DJ3J(2 * J, 2 * jjp - 1, 2 * F - 1, FACLOG, deck.NFAC));
        const int sp = (J + F + jjp) % 2 == 0 ? -jjp : jjp;
        const float sg = idx == 1 ? 1.0f : -1.0f;
        job.ker.A = sg * (static_cast<float>(F) + static_cast<float>(sp));
        job.ker.D = sg * (static_cast<float>(F) - static_cast<float>(sp));
        SPAD(job.ker);
        // p selects the outgoing L allowed by parity. For natural parity with J = 2, F = 3, idx =
        // 1, jjp = 3 gives p = 1 and n_out = 5, jjp = 2 gives p = 0 and n_out = 4; both mean L2 =
        // 2, so L1 + L2 + J = 6 is even.
        const int p = (F + jjp + LMIN) % 2;
        const int n_out = idx == 1 ? 2 * jjp - p : 2 * jjp - 1 + p;
        if (p == 0) CH = -CH;

        std::complex<double> I(0.0, 0.0);
        // Without this test, partial waves with F > JMAX would be integrated with Q columns left
        // over from an earlier wave.
        const bool both_waves = incoming && jjp <= JMAX;
        if (tail) {
          const int flag = both_waves ? 0 : 1;
          const int L1 = n_in / 2, L2 = n_out / 2;
          const CoulombTailIntegrals& t = cached_coulomb_tail_integrals(
              tail_cache, job, tail_k, L1, L2, flag, COUF, NJ4, CPH.sub(2 * NJC + 1, NJC), NJC);
          std::complex<double> tau1, tau2;
          if (flag == 0) {
            // Each wave number owns four doubles in AMPL: the complex amplitude of channel 1, then
            // that of channel 2.
            tau1 = {AMPL(4 * n_in - 3), AMPL(4 * n_in - 2)};
            tau2 = {AMPL(4 * n_out - 1), AMPL(4 * n_out)};
          }
          I = coulomb_tail_start(tail_k, t, flag, tau1, tau2, CPH(L1 + 1) + CPH(NJC + L2 + 1));
        }
        if (both_waves) {
          // Spin-weighted integrand T = Q_1 + sum P_m Q_{m+1}.
          for (int i = 1; i <= INM; ++i) {
            cf t(area.col(43)(i), area.col(44)(i));
            for (int m = 1; m <= n.NMUL - 1; ++m)
              t += job.ker.SPAD[static_cast<std::size_t>(m)] *
                   cf(area.col(2 * (m + 1) + 41)(i), area.col(2 * (m + 1) + 42)(i));
            Tre.set(i, t.real());
            Tim.set(i, t.imag());
          }
          const RealView vre = wave_col(2, 2 * n_out - 1), vim = wave_col(2, 2 * n_out);
          double sre = 0, sim = 0;
          for (int i = 1; i <= INM; ++i) {
            const double tr = Tre(i), ti = Tim(i), wr = vre(i), wi = vim(i);
            // Complex product written out in double; the outgoing wave enters without conjugation.
            sre += tr * wr - ti * wi;
            sim += tr * wi + ti * wr;
          }
          I += std::complex<double>(sre, sim);
        }
        const double re = CH * I.real(), im = CH * I.imag();
        // With a the result for idx = 1 and b that for idx = 2, slots 1 and 2 end as a - b and
        // slots 3 and 4 as -(a + b). idx = 1 must come first because it overwrites, and nn matches
        // because the jjp range depends on F alone.
        if (idx == 1) {
          TAMP.set(tamp_index(1, nn, F), re);
          TAMP.set(tamp_index(2, nn, F), im);
          TAMP.set(tamp_index(3, nn, F), -re);
          TAMP.set(tamp_index(4, nn, F), -im);
        } else {
          TAMP.add(tamp_index(1, nn, F), -re);
          TAMP.add(tamp_index(2, nn, F), -im);
          TAMP.add(tamp_index(3, nn, F), -re);
          TAMP.add(tamp_index(4, nn, F), -im);
        }
      }
    }
  }
}

}  // namespace

// Columns 1 and 2 (r and r^2) must be filled before the call, since neither half sets them. Option
// 14 suppresses the printout of the finished form factors.
void DIRC(Job& job) {
  const FormFactorArea area(job.work, job.reg.IFF, job.deck.INM);
  const Counts n = form_factor_counts(job);
  direct_form_factors(job, area, n);
  if (!job.opt.lo(14)) print_form_factors(area, n, job.deck.H);
  HORA(job.timing);
  direct_amplitudes(job, area, n);
}

}  // namespace korv
