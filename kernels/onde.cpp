#include "kernels/onde.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cards/record.hpp"
#include "kernels/angmom.hpp"
#include "kernels/nolo.hpp"
#include "kernels/knat.hpp"
#include "kernels/lanes.hpp"
#include "kernels/kunn.hpp"
#include "kernels/mult.hpp"
#include "kernels/nlsolve.hpp"
#include "kernels/potfile.hpp"
#include "run/chunks.hpp"
#include "structure/deri.hpp"

namespace korv {

namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

// Complex product written out: the library operator takes a slow path to
// recover infinities, which the loops here never need.
inline cfloat mul(cfloat a, cfloat b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The potential's form-factor table at IPW: 68 columns of INM values.
struct FormTable {
  RealView all;
  int INM = 0;
  RealView col(int k) const { return all.sub((k - 1) * INM + 1, INM); }
  cfloat ff(int n, int i) const { return {col(2 * n + 1)(i), col(2 * n + 2)(i)}; }
  void set_ff(int n, int i, cfloat v) const {
    col(2 * n + 1).set(i, v.real());
    col(2 * n + 2).set(i, v.imag());
  }
};

// Everything one partial wave of the folded potential needs beyond the local
// solution.
struct Wave {
  int F = 0, l = 0, INM = 0;
  std::vector<cfloat> U;  // U(1..INM), the local term of the radial equation
  RealView WAVE;          // Re u in 1..INM, Im u in INM+1..2 INM
  DoubleView AMPL;
  const Matching* match = nullptr;
  const std::array<double, 6>* TA = nullptr;
  RealView XKER;
  // Which layer pairs of the kernel (u, H u', H^2 u'') hold the kernel of
  // this wave; the others are not read and may hold anything.
  std::array<bool, 3> pairs{};
};

// Matching of the Numerov values wm (point INM-1) and wp (INM+1) to
// exp(i phi) (F + T (G + i F)): returns T and the normalisation factor.
void match_wave(const Matching& m, cdouble wm, cdouble wp, cdouble& T, cfloat& C) {
  const cdouble I(0.0, 1.0);
  const cdouble N = wm * m.MF1 - wp * m.MF2;
  const cdouble D = (wp * m.MG2 - wm * m.MG1) - I * N;
  T = N / D;
  const double W = m.MF1 * m.MG2 - m.MG1 * m.MF2;
  const cdouble Cd = W * cdouble(m.CS, m.SN) / D;
  C = cfloat(static_cast<float>(Cd.real()), static_cast<float>(Cd.imag()));
}

// The exchange kernel of the partial wave in layers 1..6 of XKER,
// from the potential file or built multipole by multipole. Returns false
// when there is nothing to solve (the local solution stands).
bool exchange_kernel(Job& job, Wave& w) {
  Options& opt = job.opt;
  PotentialState& ps = job.pot;
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  const int N = w.INM;
  const int NN = N * N;
  const RealView layers = w.XKER.sub(1, 6 * NN);

  if (opt.lox(5)) {
    if (!potfile_read_kernel(job, w.F, w.l - w.F + 2, layers)) {
      // The file holds no kernel for this wave: the exchange ends here, and a
      // wave that still needs its derivative couplings is solved without one.
      opt.LOX[6] = 1;
      layers.fill(0.0f);
    }
    w.pairs = {true, true, true};
    return !(opt.lox(6) && ps.NOCOR);
  }

  // The layers are not cleared: the builder writes every element of the
  // pairs it adds to (the first addition to each stores its sum), and the
  // others are not read.
  w.pairs = {false, false, false};
  if (job.inter.NFR == 0 || opt.lox(6)) return !(opt.lox(6) && ps.NOCOR);
  if (w.l > ps.LMY) {
    opt.LOX[6] = 1;
    return !ps.NOCOR;
  }

  // Exchange multipoles J = JX - 1 that couple j_w to some occupied j_b,
  // JX = lo..hi. The set must be complete for both waves of the orbital
  // momentum l: the wave j = l + 1/2 needs JX up to (MAX2J + 2l + 1)/2 + 1.
  // From the first l for which JMY is fewer, the exchange is left out for
  // both j alike (a truncated set would give the two spin-orbit partners
  // different kernels).
  const int needed = (ps.MAX2J + 2 * w.l + 1) / 2 + 1;
  if (needed > ps.JMY) {
    static const cards::Format fcut(
        "(' EXCHANGE LEFT OUT FROM L =',i4,' ON: THE PARTIAL WAVES WOULD NEED',i4,' MULTIPOLES,',i4,' ALLOWED')");
    cards::listing().write(fcut, w.l, needed, ps.JMY);
    opt.LOX[6] = 1;
    return !ps.NOCOR;
  }
  const int two_jw = 2 * w.F - 1;
  int lo = (two_jw - ps.MAX2J) / 2;
  lo = lo < 0 ? 1 : lo + 1;
  const int hi = std::min((ps.MAX2J + two_jw) / 2 + 1, ps.JMY);
  if (hi < lo) {
    opt.LOX[6] = 1;
    return !ps.NOCOR;
  }

  const IntView IT = job.work.ints(reg.IFOR, 42 * deck.NBINT);
  const RealView RT = job.work.real(reg.IFORR, 29 * deck.NBINT);
  const RealView RAD = job.work.real(reg.IRAD, N * std::max(deck.KTM, 1));
  const RealView YMUL = job.work.real(reg.IPW2, 18 * job.inter.NFR * N + 2 * N);
  const DoubleView FACLOG = job.work.dbl(reg.IFACT, deck.NFAC);
  const IntView orbits = job.work.ints(reg.ISP, 5 * deck.NBFOND);
  const IntView conf_i = job.work.ints(reg.ITARG, 4 * deck.NBCON);
  const RealView conf_r = job.work.real(reg.ITARG, 4 * deck.NBCON);
  const FormTable form{job.work.real(reg.IPW, 68 * N), N};
  auto bound_state = [&](int o) { return job.work.real(reg.IBS + N * (o - 1), N); };

  // The kernels build non-local kernels when LO(7) and LO(22) are both set.
  const std::int32_t saved_lo7 = opt.LO[7], saved_lo22 = opt.LO[22];
  opt.set_lo(7, true);
  opt.set_lo(22, true);
  int triples = 0;
  // The terms of each multipole order are merged before the multipole table
  // moves on to the next order, and the orders are added to the layers
  // together once all are built.
  NoloBatch batch;
  job.ker.nolo_batch = &batch;
  for (int JX = lo; JX <= hi && !job.cancelled_now(); ++JX) {
    const int J = JX - 1;
    job.ker.JTR = J;
    MULT(job, YMUL, N, RT, JX == lo ? -1 : J - 1);
    for (int c = 1; c <= deck.NBCON; ++c) {
      for (int k = 0; k < 2; ++k) {
        const float x = conf_r(4 * (c - 1) + 3 + k);
        const int n1 = conf_i(4 * (c - 1) + 1), n2 = conf_i(4 * (c - 1) + 2);
        const int b = k == 0 ? n1 : n2, a = k == 0 ? n2 : n1;
        const int lb = orbits(5 * (b - 1) + 2);
        const int two_jb = 2 * lb + orbits(5 * (b - 1) + 3);
        if (std::abs(two_jb - two_jw) > 2 * J || 2 * J > two_jb + two_jw) continue;
        ++triples;
        // The target amplitude enters as a J = 0 transition amplitude does
        // (the nucleons of the orbit pair, as in the direct fold).
        const float d3 = DJ3J(2 * J, two_jw, two_jb, FACLOG, deck.NFAC);
        const float Z = -(monopole_factor(two_jb) * x) * static_cast<float>(2 * J + 1) * d3 * d3 /
                        static_cast<float>((static_cast<std::int64_t>(two_jb) + 1) * (two_jw + 1));
        if (Z == 0.0f) continue;

        const bool natural = (w.l + lb + J) % 2 == 0;
        opt.set_lo(31, natural);
        const int sigma = (w.F + lb + J) % 2 == 0 ? 1 : -1;
        const int s = ((two_jb + two_jw) / 2 + J) % 2 == 0 ? 1 : -1;
        const int jb_half = (two_jb + 1) / 2;
        job.ker.A = static_cast<float>(sigma * (w.F + jb_half * s));
        job.ker.D = static_cast<float>(sigma * (jb_half * s - w.F));
        SPAD(job.ker);

        const RealView ua = bound_state(a), ub = bound_state(b);
        for (int i = 1; i <= N; ++i) {
          form.col(5).set(i, ua(i));
          form.col(6).set(i, ub(i));
        }
        DERI(ub, form.col(7), N);
        DER2(ub, form.col(8), N);
        const RealView grid = form.all.sub(1, 2 * N), orbit_block = form.all.sub(4 * N + 1, 4 * N);
        if (natural) {
          KNAT(job, IT, RT, RAD, YMUL, grid, orbit_block, w.XKER, N, b, Z);
        } else {
          KUNN(job, IT, RT, RAD, YMUL, grid, orbit_block, w.XKER, N, b, Z);
        }
      }
    }
    batch.close_order();
  }
  w.pairs = batch.flush(w.XKER, N, job.chunks, true, job.baseline_lanes);
  job.ker.nolo_batch = nullptr;
  opt.LO[7] = saved_lo7;
  opt.LO[22] = saved_lo22;

  if (job.cancelled_now()) return false;
  if (triples == 0) {
    opt.LOX[6] = 1;
  } else if (opt.lox(4)) {
    // The file holds zeros for the pairs without a kernel.
    for (int p = 0; p < 3; ++p)
      if (!w.pairs[static_cast<std::size_t>(p)]) std::fill_n(w.XKER.sub(2 * p * NN + 1, 2 * NN).words(), 2 * NN, 0u);
    potfile_write_kernel(job, w.F, w.l - w.F + 2, layers);
  }
  return !(opt.lox(6) && ps.NOCOR);
}

// Seven-point derivatives H u' and H^2 u'' of u(1..N) in double precision
// (u(0) = 0 at the origin is one of the points near the start), the same
// Lagrange formulas as DERI and DER2.
void derivatives7(const std::vector<cdouble>& u, int N, std::vector<cdouble>& d1, std::vector<cdouble>& d2) {
  auto f = [&](int k) { return u[static_cast<std::size_t>(k)]; };
  auto s1 = [&](int k, cdouble v) { d1[static_cast<std::size_t>(k)] = v; };
  auto s2 = [&](int k, cdouble v) { d2[static_cast<std::size_t>(k)] = v; };
  s1(1, (-77.0 * f(1) + 150.0 * f(2) - 100.0 * f(3) + 50.0 * f(4) - 15.0 * f(5) + 2.0 * f(6)) / 60.0);
  s1(2, (-24.0 * f(1) - 35.0 * f(2) + 80.0 * f(3) - 30.0 * f(4) + 8.0 * f(5) - f(6)) / 60.0);
  s1(3, 0.75 * (f(4) - f(2)) - 0.15 * (f(5) - f(1)) + f(6) / 60.0);
  s2(1, (-147.0 * f(1) - 255.0 * f(2) + 470.0 * f(3) - 285.0 * f(4) + 93.0 * f(5) - 13.0 * f(6)) / 180.0);
  s2(2, (228.0 * f(1) - 420.0 * f(2) + 200.0 * f(3) + 15.0 * f(4) - 12.0 * f(5) + 2.0 * f(6)) / 180.0);
  s2(3, 1.5 * (f(4) + f(2)) - 0.15 * (f(5) + f(1)) + (f(6) - 245.0 * f(3)) / 90.0);
  for (int k = 4; k <= N - 3; ++k) {
    s1(k, 0.75 * (f(k + 1) - f(k - 1)) - 0.15 * (f(k + 2) - f(k - 2)) + (f(k + 3) - f(k - 3)) / 60.0);
    s2(k, 1.5 * (f(k + 1) + f(k - 1)) - 0.15 * (f(k + 2) + f(k - 2)) + (f(k + 3) + f(k - 3) - 245.0 * f(k)) / 90.0);
  }
  const cdouble f6 = f(N - 6), f5 = f(N - 5), f4 = f(N - 4), f3 = f(N - 3), f2 = f(N - 2), f1 = f(N - 1), f0 = f(N);
  s1(N - 2, (f6 - 8.0 * f5 + 30.0 * f4 - 80.0 * f3 + 35.0 * f2 + 24.0 * f1 - 2.0 * f0) / 60.0);
  s1(N - 1, (-2.0 * f6 + 15.0 * f5 - 50.0 * f4 + 100.0 * f3 - 150.0 * f2 + 77.0 * f1 + 10.0 * f0) / 60.0);
  s1(N, (10.0 * f6 - 72.0 * f5 + 225.0 * f4 - 400.0 * f3 + 450.0 * f2 - 360.0 * f1 + 147.0 * f0) / 60.0);
  s2(N - 2, (2.0 * f6 - 12.0 * f5 + 15.0 * f4 + 200.0 * f3 - 420.0 * f2 + 228.0 * f1 - 13.0 * f0) / 180.0);
  s2(N - 1, (-13.0 * f6 + 93.0 * f5 - 285.0 * f4 + 470.0 * f3 - 255.0 * f2 - 147.0 * f1 + 137.0 * f0) / 180.0);
  s2(N, (137.0 * f6 - 972.0 * f5 + 2970.0 * f4 - 5080.0 * f3 + 5265.0 * f2 - 3132.0 * f1 + 812.0 * f0) / 180.0);
}

// The factorisation of the non-local system, kept by the thread from one
// partial wave to the next (each thread solving waves has its own).
ComplexLU& solver_lu() {
  thread_local ComplexLU lu;
  return lu;
}

// The equation's coefficients are read from the kernel layers (column-major)
// in strips of kStrip consecutive rows: down each column a strip takes
// kStrip consecutive values, whole cache lines.
constexpr int kStrip = 16;

// Values first .. first+count-1 of a view, copied to plain floats and back;
// a whole strip of Rows values is copied in one piece of fixed size, which
// the compiler turns into a few vector moves rather than a call of the
// library copy.
template <int Rows>
void read_floats(const RealView& v, int first, int count, float* out) {
  const std::uint32_t* words = v.sub(first, count).words();
  if (count == Rows) {
    std::memcpy(out, words, Rows * sizeof(float));
    return;
  }
  std::memcpy(out, words, static_cast<std::size_t>(count) * sizeof(float));
}
template <int Rows>
void write_floats(const RealView& v, int first, int count, const float* in) {
  std::uint32_t* words = v.sub(first, count).words();
  if (count == Rows) {
    std::memcpy(words, in, Rows * sizeof(float));
    return;
  }
  std::memcpy(words, in, static_cast<std::size_t>(count) * sizeof(float));
}

// Layer k (1..6) of the kernel: the real and imaginary coefficients of u
// (1, 2), of H u' (3, 4) and of H^2 u'' (5, 6), element (r, c) at
// (c - 1) N + r.
RealView kernel_layer(const Wave& w, int k) {
  const int NN = w.INM * w.INM;
  return w.XKER.sub((k - 1) * NN + 1, NN);
}

// Layers 7-8, free once the kernel is built, hold the coefficients L12 of
// u row by row, real and imaginary parts interleaved: element (r, c) at
// 2 ((r - 1) N + c) - 1 and 2 ((r - 1) N + c). The residuals take their
// largest sum, sum_c L12(r,c) u_c, along these rows.
RealView L12_rows(const Wave& w) {
  const int NN = w.INM * w.INM;
  return w.XKER.sub(6 * NN + 1, 2 * NN);
}

// What the rows of the non-local system are assembled from and into.
struct Assembly {
  int N;
  float HC2;
  bool quadratic;
  float l;
  bool p_wave;
  const FormTable& form;
  const Wave& w;
  ComplexLU& lu;
  std::vector<cdouble>&beyond_lo, &beyond_hi;
  std::vector<cfloat>& L56_diagonal;  // L56(r, r), r = 1..N
};

// The equation's coefficients of the rows of a strip, row-major: L12, L34
// and L56 of u, H u' and H^2 u'' (pair p) in [p], row r0 + k at k N,
// column c at c - 1.
using CoefficientStrip = std::array<std::vector<cfloat>, 3>;

// Values of the rows of a strip, real and imaginary parts apart, so that
// the rows are computed together in vector instructions.
struct StripValues {
  std::array<float, kStrip> re{}, im{};
};

// FF(19) of the rows r0..r0+rows-1 of a strip (1 beyond the rows, and
// everywhere without derivative couplings).
StripValues strip_f19(const Assembly& in, int r0, int rows) {
  StripValues f19;
  for (int k = 0; k < kStrip; ++k) {
    const cfloat f = in.quadratic && k < rows ? in.form.ff(19, r0 + k) : cfloat(1.0f, 0.0f);
    f19.re[static_cast<std::size_t>(k)] = f.real();
    f19.im[static_cast<std::size_t>(k)] = f.imag();
  }
  return f19;
}

// The kernel values v of layer pair p (0: u, 1: H u', 2: H^2 u'') in column
// c, rows r0..r0+rows-1, turned in place into the equation's coefficients:
// times -HC2, times FF(19) of the row with derivative couplings, and the
// local term on the diagonal, U in L12, -FF(13) in L34, -1 in L56.
inline void make_coefficients(const Assembly& in, int p, int c, int r0, int rows, StripValues& v,
                              const StripValues& f19) {
  const float HC2 = in.HC2;
  for (std::size_t k = 0; k < kStrip; ++k) {
    v.re[k] = -HC2 * v.re[k];
    v.im[k] = -HC2 * v.im[k];
  }
  if (in.quadratic) {
    for (std::size_t k = 0; k < kStrip; ++k) {
      const float a = v.re[k], b = v.im[k];
      v.re[k] = a * f19.re[k] - b * f19.im[k];
      v.im[k] = a * f19.im[k] + b * f19.re[k];
    }
  }
  // The row reads U u - H^2 u'' - FF(13) H u' (+ exchange) = 0 after the
  // division by the coefficient of u'': the first-derivative coupling
  // enters the potential, counted repulsive, as FF(13) H u' does in the
  // direct amplitudes, so that it takes the sign opposite to H^2 u''.
  if (c >= r0 && c < r0 + rows) {
    const std::size_t k = static_cast<std::size_t>(c - r0);
    cfloat d(v.re[k], v.im[k]);
    if (p == 0) d += in.w.U[static_cast<std::size_t>(c)];
    if (p == 1) d -= in.form.ff(13, c);
    if (p == 2) d -= 1.0f;
    v.re[k] = d.real();
    v.im[k] = d.imag();
  }
}

// The kernel of layer pair p (0: u, 1: H u', 2: H^2 u'') in rows r0 ..
// r0 + rows - 1 of column c: read from the layers, or zero for a pair
// without a kernel in this wave (its layers are not read).
StripValues kernel_strip(const Assembly& in, int p, int c, int r0, int rows) {
  StripValues v;
  if (in.w.pairs[static_cast<std::size_t>(p)]) {
    const int first = (c - 1) * in.N + r0;
    read_floats<kStrip>(kernel_layer(in.w, 2 * p + 1), first, rows, v.re.data());
    read_floats<kStrip>(kernel_layer(in.w, 2 * p + 2), first, rows, v.im.data());
  }
  return v;
}

// Rows r0..r1 (at most kStrip) of the equation's coefficients L12, L34, L56
// of u, H u' and H^2 u'', copied row-major into
// strip[p][(r - r0) N + c - 1] for the assembly. L12 is also written to
// L12_rows and the diagonal of L56 kept, for the residuals of the defect
// corrections; the kernel layers are only read.
void coefficient_rows(const Assembly& in, int r0, int r1, CoefficientStrip& strip) {
  const int N = in.N, rows = r1 - r0 + 1;
  const StripValues f19 = strip_f19(in, r0, rows);
  for (int p = 0; p < 3; ++p) {
    std::vector<cfloat>& L = strip[static_cast<std::size_t>(p)];
    for (int c = 1; c <= N; ++c) {
      StripValues v = kernel_strip(in, p, c, r0, rows);
      make_coefficients(in, p, c, r0, rows, v, f19);
      for (int k = 0; k < rows; ++k) {
        const std::size_t s = static_cast<std::size_t>(k);
        L[s * static_cast<std::size_t>(N) + static_cast<std::size_t>(c - 1)] = cfloat(v.re[s], v.im[s]);
      }
      if (p == 2 && c >= r0 && c <= r1) {
        const std::size_t s = static_cast<std::size_t>(c - r0);
        in.L56_diagonal[static_cast<std::size_t>(c)] = cfloat(v.re[s], v.im[s]);
      }
    }
  }
  const RealView rows_out = L12_rows(in.w);
  for (int k = 0; k < rows; ++k)
    std::memcpy(rows_out.sub(2 * (r0 + k - 1) * N + 1, 2 * N).words(),
                strip[0].data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(N),
                static_cast<std::size_t>(N) * sizeof(cfloat));
}

// With derivative couplings, layers 3-6 turned in place into the
// coefficients L34 and L56 (as coefficient_rows makes them), for the
// derivative sums of the residuals, strip by strip.
void derivative_coefficients(const Assembly& in) {
  const int N = in.N;
  for (int r0 = 1; r0 <= N; r0 += kStrip) {
    const int rows = std::min(kStrip, N - r0 + 1);
    const StripValues f19 = strip_f19(in, r0, rows);
    for (int p = 1; p < 3; ++p) {
      const RealView layer_re = kernel_layer(in.w, 2 * p + 1), layer_im = kernel_layer(in.w, 2 * p + 2);
      for (int c = 1; c <= N; ++c) {
        const int first = (c - 1) * N + r0;
        StripValues v = kernel_strip(in, p, c, r0, rows);
        make_coefficients(in, p, c, r0, rows, v, f19);
        write_floats<kStrip>(layer_re, first, rows, v.re.data());
        write_floats<kStrip>(layer_im, first, rows, v.im.data());
      }
    }
  }
}

// Whether any of the four arrays is non-zero in [from, to) (0-based); a NaN
// counts as non-zero, as in the comparison of a complex number with zero.
bool any_nonzero(const std::array<const float*, 4>& a, int from, int to) {
  bool any = false;
  const int i = lanes::steps<lanes::Lanes4>(from, to, [&any, a]<class V>(int x) {
    V v0, v1, v2, v3;
    lanes::load(v0, a[0] + x);
    lanes::load(v1, a[1] + x);
    lanes::load(v2, a[2] + x);
    lanes::load(v3, a[3] + x);
    const V zero{};
    const auto m = (v0 != zero) | (v1 != zero) | (v2 != zero) | (v3 != zero);
    const decltype(m) none{};
    if (std::memcmp(&m, &none, sizeof m) != 0) any = true;
  });
  for (int x = i; x < to && !any; ++x)
    any = a[0][x] != 0.0f || a[1][x] != 0.0f || a[2][x] != 0.0f || a[3][x] != 0.0f;
  return any;
}

// Rows r0..r1 of the system for the Numerov variable and of its
// coefficients beyond the grid, from the same rows of the equation's
// coefficients in strip (as coefficient_rows leaves them). Returns whether a
// row holds a derivative coupling. The columns away from the diagonal and
// from the ends of the grid, where every stencil term is present, are done
// four at a time in vector registers, each component with the operations of
// the complex expression of the other columns, in the same order (registers
// of eight or sixteen lanes measured no faster here).
bool assemble_rows(const Assembly& in, const CoefficientStrip& strip, int r0, int r1) {
  using lanes::load;
  using lanes::store;
  bool coupled = false;
  const int N = in.N;
  const std::size_t NS = static_cast<std::size_t>(N);
  const float l = in.l;
  ComplexLU& lu = in.lu;
  // The row's coefficients of pair p (0-based columns) and M0(c), c = 1..N,
  // real and imaginary parts apart. The strip keeps them interleaved: written
  // apart by coefficient_rows, whose stores go down the columns, they took
  // longer than this copy along the row.
  std::array<std::vector<float>, 6> split;
  for (std::vector<float>& a : split) a.resize(NS);
  std::vector<float> M0r(NS + 2), M0i(NS + 2);
  float* const m0r = M0r.data();
  float* const m0i = M0i.data();
  const float* const a0r = split[0].data();
  const float* const a0i = split[1].data();
  const float* const a1r = split[2].data();
  const float* const a1i = split[3].data();
  const float* const a2r = split[4].data();
  const float* const a2i = split[5].data();
  for (int r = r0; r <= r1; ++r) {
    const std::size_t row = static_cast<std::size_t>(r - r0) * NS;
    for (std::size_t p = 0; p < 3; ++p) {
      const cfloat* const L = strip[p].data() + row;
      float* const re = split[2 * p].data();
      float* const im = split[2 * p + 1].data();
      for (std::size_t x = 0; x < NS; ++x) {
        re[x] = L[x].real();
        im[x] = L[x].imag();
      }
    }
    auto at = [&](int p, int c) {
      const std::size_t x = static_cast<std::size_t>(c - 1), q = static_cast<std::size_t>(2 * p);
      return cfloat(split[q][x], split[q + 1][x]);
    };
    // Derivative couplings: anything in L34, or in L56 beyond the -1 of the
    // local second derivative.
    if (!coupled) {
      const std::array<const float*, 4> pairs = {a1r, a1i, a2r, a2i};
      const cfloat d2 = at(2, r) + 1.0f;
      coupled = any_nonzero(pairs, 0, r - 1) || at(1, r) != cfloat(0.0f, 0.0f) || d2 != cfloat(0.0f, 0.0f) ||
                any_nonzero(pairs, r, N);
    }

    // Row r of the operator on u with the derivatives as central
    // differences. Near the origin u ~ r^(l+1): H u'(r_1) = (l+1) u_1,
    // H^2 u''(r_1) = l(l+1) u_1. Each element gathers its stencil terms in
    // the order in which scattering them from the columns c = 2..N-1 would
    // add them: from c - 1 the +d1 and +d2, from c the -2 d2, from c + 1
    // the -d1 and +d2 (d1 = L34/2, d2 = L56, no d2 on the diagonal).
    auto inner = [N](int c) { return c >= 2 && c <= N - 1; };
    auto general_m0 = [&](int c) {
      cfloat v = at(0, c);
      if (c == 1) {
        v += (l + 1.0f) * at(1, 1);
        if (r != 1) v += l * (l + 1.0f) * at(2, 1);
      }
      if (inner(c - 1)) {
        v += 0.5f * at(1, c - 1);
        if (c - 1 != r) v += at(2, c - 1);
      }
      if (inner(c) && c != r) v -= 2.0f * at(2, c);
      if (inner(c + 1)) {
        v -= 0.5f * at(1, c + 1);
        if (c + 1 != r) v += at(2, c + 1);
      }
      M0r[static_cast<std::size_t>(c)] = v.real();
      M0i[static_cast<std::size_t>(c)] = v.imag();
    };
    // Columns 3..N-2 at least two from the diagonal: all six terms.
    auto plain_m0 = [&](int first, int last) {
      const int i = lanes::steps<lanes::Lanes4>(first, last + 1, [=]<class V>(int c) {
        const std::size_t x = static_cast<std::size_t>(c - 1);
        V half, two;
        lanes::broadcast(half, 0.5f);
        lanes::broadcast(two, 2.0f);
        for (int part = 0; part < 2; ++part) {
          const float* const a0 = part == 0 ? a0r : a0i;
          const float* const a1 = part == 0 ? a1r : a1i;
          const float* const a2 = part == 0 ? a2r : a2i;
          V v, t;
          load(v, a0 + x);
          load(t, a1 + x - 1);
          v += half * t;
          load(t, a2 + x - 1);
          v += t;
          load(t, a2 + x);
          v -= two * t;
          load(t, a1 + x + 1);
          v -= half * t;
          load(t, a2 + x + 1);
          v += t;
          store((part == 0 ? m0r : m0i) + c, v);
        }
      });
      for (int c = i; c <= last; ++c) general_m0(c);
    };
    // Row r of the system for x_1..x_N: the operator applied to the
    // Numerov average, the diagonal second derivative as the second
    // difference of x. x_(INM+1) = 1 gives the right-hand side; x_0 is 0,
    // except for l = 1, where u ~ r^2 keeps the centrifugal term finite at
    // the origin and the Numerov variable there is
    // x_0 = -u_1/6 = -(x_0 + 10 x_1 + x_2)/72 (the start of the local
    // integration), folded into the first two columns.
    const cfloat d2 = at(2, r);
    float* const Mr = &lu.re(r - 1, 0);
    float* const Mi = &lu.im(r - 1, 0);
    auto general_row = [&](int c) {
      auto m0 = [&](int k) { return cfloat(M0r[static_cast<std::size_t>(k)], M0i[static_cast<std::size_t>(k)]); };
      cfloat v = 10.0f * m0(c);
      if (c > 1) v += m0(c - 1);
      if (c < N) v += m0(c + 1);
      v /= 12.0f;
      if (c == r) v -= 2.0f * d2;
      if (c == r - 1 || c == r + 1) v += d2;
      Mr[c - 1] = v.real();
      Mi[c - 1] = v.imag();
    };
    // Columns 2..N-1 at least two from the diagonal: the plain average.
    auto plain_row = [&](int first, int last) {
      const int i = lanes::steps<lanes::Lanes4>(first, last + 1, [=]<class V>(int c) {
        const std::size_t x = static_cast<std::size_t>(c);
        V ten, twelve;
        lanes::broadcast(ten, 10.0f);
        lanes::broadcast(twelve, 12.0f);
        for (int part = 0; part < 2; ++part) {
          const float* const m = part == 0 ? m0r : m0i;
          V v, t;
          load(v, m + x);
          v = ten * v;
          load(t, m + x - 1);
          v += t;
          load(t, m + x + 1);
          v += t;
          v /= twelve;
          store((part == 0 ? Mr : Mi) + c - 1, v);
        }
      });
      for (int c = i; c <= last; ++c) general_row(c);
    };
    // The columns in order of c: the general expression where a term is
    // missing (the ends of the grid, the diagonal and its neighbours).
    auto columns = [&](int plain_first, int plain_last, auto&& general, auto&& plain) {
      const int lo_last = std::min(r - 2, plain_last), hi_first = std::max(r + 2, plain_first);
      int c = 1;
      for (; c < plain_first && c <= N; ++c) general(c);
      if (lo_last >= c) {
        plain(c, lo_last);
        c = lo_last + 1;
      }
      for (; c < hi_first && c <= N; ++c) general(c);
      if (plain_last >= c) {
        plain(c, plain_last);
        c = plain_last + 1;
      }
      for (; c <= N; ++c) general(c);
    };
    columns(3, N - 2, general_m0, plain_m0);
    columns(2, N - 1, general_row, plain_row);

    cfloat lo = cfloat(M0r[1], M0i[1]) / 12.0f, hi = cfloat(M0r[NS], M0i[NS]) / 12.0f;
    if (r == 1) lo += d2;
    if (r == N) hi += d2;
    in.beyond_lo[static_cast<std::size_t>(r)] = cdouble(lo);
    in.beyond_hi[static_cast<std::size_t>(r)] = cdouble(hi);
    if (in.p_wave) {
      const cfloat b = cfloat(in.beyond_lo[static_cast<std::size_t>(r)]);
      lu.re(r - 1, 0) -= (10.0f / 73.0f) * b.real();
      lu.im(r - 1, 0) -= (10.0f / 73.0f) * b.imag();
      lu.re(r - 1, 1) -= (1.0f / 73.0f) * b.real();
      lu.im(r - 1, 1) -= (1.0f / 73.0f) * b.imag();
    }
  }
  return coupled;
}

// sum over c in [0, n) of row[c] v[c] in double precision, row in single
// precision (real and imaginary parts interleaved): four interleaved partial
// sums, column c in partial sum c mod 4 and the columns beyond the last
// whole group of four in partial sum 0, so that the additions do not wait
// on each other, added pairwise at the end.
cdouble row_dot(const std::uint32_t* row, const std::vector<double>& vr, const std::vector<double>& vi, int n) {
  auto value = [row](std::size_t k) {
    float v;
    std::memcpy(&v, row + k, sizeof v);
    return static_cast<double>(v);
  };
  double sr[4] = {0.0, 0.0, 0.0, 0.0}, si[4] = {0.0, 0.0, 0.0, 0.0};
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    for (int k = 0; k < 4; ++k) {
      const std::size_t x = static_cast<std::size_t>(c + k);
      const double ar = value(2 * x), ai = value(2 * x + 1);
      sr[k] += ar * vr[x] - ai * vi[x];
      si[k] += ar * vi[x] + ai * vr[x];
    }
  }
  for (; c < n; ++c) {
    const std::size_t x = static_cast<std::size_t>(c);
    const double ar = value(2 * x), ai = value(2 * x + 1);
    sr[0] += ar * vr[x] - ai * vi[x];
    si[0] += ar * vi[x] + ai * vr[x];
  }
  return cdouble((sr[0] + sr[1]) + (sr[2] + sr[3]), (si[0] + si[1]) + (si[2] + si[3]));
}

// The derivative sums of the residuals are computed for kResidualRows rows
// at a time: down each column of a layer the strip reads a piece of several
// cache lines, and the partial sums of its rows stay in the first-level cache.
constexpr int kResidualRows = 64;

// Sums over the columns of the rows of a strip, in double precision, each
// in four interleaved partial sums (slots 0..3), so that the additions do
// not wait on each other.
struct StripSums {
  std::array<std::array<double, kResidualRows>, 4> re{}, im{};

  // Slot k of every row of the strip += a v, a the rows' coefficients in
  // single precision.
  void add(int k, const float* ar, const float* ai, double vr, double vi) {
    std::array<double, kResidualRows>& sr = re[static_cast<std::size_t>(k)];
    std::array<double, kResidualRows>& si = im[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < kResidualRows; ++i) {
      const double a = ar[i], b = ai[i];
      sr[i] += a * vr - b * vi;
      si[i] += a * vi + b * vr;
    }
  }
  // The same for row i of the strip alone.
  void add_one(int k, std::size_t i, float ar, float ai, double vr, double vi) {
    const double a = ar, b = ai;
    re[static_cast<std::size_t>(k)][i] += a * vr - b * vi;
    im[static_cast<std::size_t>(k)][i] += a * vi + b * vr;
  }
  // The sum of row i, the partial sums added pairwise; partial sum k is held
  // in slot (k + shift) mod 4.
  cdouble total(std::size_t i, int shift = 0) const {
    auto s = [&](const std::array<std::array<double, kResidualRows>, 4>& v, int k) {
      return v[static_cast<std::size_t>((k + shift) % 4)][i];
    };
    return cdouble((s(re, 0) + s(re, 1)) + (s(re, 2) + s(re, 3)), (s(im, 0) + s(im, 1)) + (s(im, 2) + s(im, 3)));
  }
};

// What the residual rows of a defect correction are computed from: the
// equation's coefficients (in the kernel layers), the vectors they multiply
// (0-based, real and imaginary parts apart) and x(0..INM+1).
struct ResidualInput {
  int N;
  bool derivative_couplings;
  const Wave& w;
  const std::vector<double>&ur, &ui, &d1r, &d1i, &d2r, &d2i;
  const std::vector<cdouble>& x;
  const std::vector<cfloat>& L56_diagonal;
};

// The residual R(r) of the rows r = r0..r1 of the equation:
//   -[sum_c L12(r,c) u_c + sum_c L34(r,c) H u'_c + sum_(c != r) L56(r,c) H^2 u''_c
//     + L56(r,r) (x_(r+1) - 2 x_r + x_(r-1))],
// the derivative sums only with derivative couplings. Each sum over a
// column range [c0, c1) (0-based) keeps four partial sums: column c goes to
// partial sum (c - c0) mod 4, the columns beyond the last whole group of
// four to partial sum 0; the L56 sum runs over [0, r-1) and [r, N) apart.
// The sum of u runs along the rows of L12_rows; the derivative sums walk
// the columns of layers 3-6 in order for a strip of rows at a time, every
// partial sum of a row receiving its terms in the order of its columns.
void residual_rows(const ResidualInput& in, int r0, int r1, std::vector<cdouble>& R) {
  const int N = in.N;
  const bool coupled = in.derivative_couplings;
  const int whole = N - N % 4;  // columns in whole groups of the sums over [0, N)
  std::array<RealView, 6> layer;
  for (int k = 0; k < 6; ++k) layer[static_cast<std::size_t>(k)] = kernel_layer(in.w, k + 1);
  const RealView L12 = L12_rows(in.w);
  for (int i0 = r0 - 1; i0 < r1; i0 += kResidualRows) {
    const int i1 = std::min(i0 + kResidualRows, r1);  // rows i0..i1-1, 0-based
    const int rows = i1 - i0;
    // The derivative sums, down the columns of layers 3-6. Left of left
    // every row of the strip is in a whole group of its sum over [0, i);
    // from right on, the last columns of the sums over [i+1, N) that may lie
    // beyond their whole groups.
    const int left = i0 - i0 % 4, right = N - 3;
    std::array<std::array<float, kResidualRows>, 6> a{};
    StripSums s34, below, above;  // the L56 sum: below is [0, i), above [i+1, N)
    for (int c = 0; c < N && coupled; ++c) {
      const int first = c * N + i0 + 1;
      for (int k = 2; k < 6; ++k)
        read_floats<kResidualRows>(layer[static_cast<std::size_t>(k)], first, rows, a[static_cast<std::size_t>(k)].data());
      const std::size_t x = static_cast<std::size_t>(c);
      s34.add(c < whole ? c % 4 : 0, a[2].data(), a[3].data(), in.d1r[x], in.d1i[x]);
      if (c < left) {
        below.add(c % 4, a[4].data(), a[5].data(), in.d2r[x], in.d2i[x]);
      } else if (c >= i1 && c < right) {
        above.add(c % 4, a[4].data(), a[5].data(), in.d2r[x], in.d2i[x]);
      } else {
        // Near the diagonal of the strip and in the last columns, row by
        // row. In the sum above the diagonal of row i, partial sum k is held
        // in slot (k + i + 1) mod 4, so that column c, in a whole group,
        // goes to slot c mod 4 for every row.
        for (int k = 0; k < rows; ++k) {
          const int i = i0 + k;
          const std::size_t s = static_cast<std::size_t>(k);
          if (c < i) {
            below.add_one(c < i - i % 4 ? c % 4 : 0, s, a[4][s], a[5][s], in.d2r[x], in.d2i[x]);
          } else if (c > i) {
            const int above_whole = N - (N - i - 1) % 4;
            above.add_one(c < above_whole ? c % 4 : (i + 1) % 4, s, a[4][s], a[5][s], in.d2r[x], in.d2i[x]);
          }
        }
      }
    }
    for (int k = 0; k < rows; ++k) {
      const int r = i0 + k + 1;
      const std::size_t s = static_cast<std::size_t>(k);
      cdouble sum = row_dot(L12.sub(2 * (r - 1) * N + 1, 2 * N).words(), in.ur, in.ui, N);
      if (coupled) {
        sum += s34.total(s);
        sum += below.total(s);
        sum += above.total(s, r % 4);
      }
      const std::size_t y = static_cast<std::size_t>(r);
      const cdouble d2(in.L56_diagonal[y]);
      sum += d2 * (in.x[y + 1] - 2.0 * in.x[y] + in.x[y - 1]);
      R[y] = -sum;
    }
  }
}

// The integro-differential equation
//   sum_c [L12(r,c) u_c + L34(r,c) H u'_c + L56(r,c) H^2 u''_c] = 0
// discretised for the Numerov variable x, whose average
// u_c = (x_(c-1) + 10 x_c + x_(c+1))/12 is the wave: the local part is
// Numerov's scheme itself (U_r u_r = x_(r+1) - 2 x_r + x_(r-1) without a
// kernel), the non-local part acts on u, its derivatives taken as central
// differences. The system is factored once (LU) and solved for the value
// x_(INM+1) = 1 beyond the grid, which enters every equation through the
// Numerov average of the last column, refined in double precision by defect
// corrections (with seven-point derivatives where first- or second-
// derivative couplings are present), and matched to the
// Coulomb functions with the Numerov variables at INM-1 and INM+1, as the
// local solution is. Returns the sum of |change|^2 of the stored wave
// against the local wave it replaces. Layers 7-8 of XKER are left holding
// the equation's coefficients L12 row by row and, with derivative
// couplings, layers 3-6 those of L34 and L56 in place of their kernel.
float solve_nonlocal(Job& job, const Wave& w) {
  if (job.cancelled_now()) return 0.0f;
  const int N = w.INM;
  const float HC2 = job.chan.HC2;
  const bool quadratic = job.inter.nkt(3, 1) != 0;
  const FormTable form{job.work.real(job.reg.IPW, 68 * N), N};
  const float l = static_cast<float>(w.l);

  // The system x_1..x_N goes straight into the factorisation storage; the
  // coefficients of the values beyond the grid, x_0 and x_(INM+1), are kept
  // apart.
  std::vector<cdouble> beyond_lo(static_cast<std::size_t>(N) + 1), beyond_hi(beyond_lo.size());
  ComplexLU& lu = solver_lu();
  lu.resize(N);
  const bool p_wave = w.l == 1;
  // Every row of the coefficients, of the system and of its derivative
  // couplings depends only on the same rows of the kernel layers: blocks of
  // rows, made strip by strip, may be computed on several threads.
  const int blocks = chunk_count(N, kStrip);
  std::vector<char> coupled(static_cast<std::size_t>(blocks), 0);
  std::vector<cfloat> L56_diagonal(static_cast<std::size_t>(N) + 1);
  const Assembly in{N, HC2, quadratic, l, p_wave, form, w, lu, beyond_lo, beyond_hi, L56_diagonal};
  for_blocks(job.chunks, N, kStrip, [&](int r0, int r1) {
    thread_local CoefficientStrip strip;
    for (std::vector<cfloat>& L : strip) L.resize(static_cast<std::size_t>(kStrip) * static_cast<std::size_t>(N));
    for (int s0 = r0; s0 < r1; s0 += kStrip) {
      const int s1 = std::min(s0 + kStrip, r1);
      coefficient_rows(in, s0 + 1, s1, strip);
      if (assemble_rows(in, strip, s0 + 1, s1)) coupled[static_cast<std::size_t>(r0 / kStrip)] = 1;
    }
  });
  const bool derivative_couplings = std::find(coupled.begin(), coupled.end(), 1) != coupled.end();
  if (job.cancelled_now()) return 0.0f;
  if (derivative_couplings) derivative_coefficients(in);

  // The system factored once, M = L U, in single precision (the elimination
  // order of a Gauss-Jordan inversion on the diagonal, without pivoting);
  // every solve below runs the two triangular substitutions in double. A
  // small system is factored on this thread alone: its rows sit in this
  // core's cache, and threads sharing its row updates after each block of
  // pivots would first have to fetch them (a wave with seven helpers factors
  // at INM = 300 in about twice the time it takes alone); from INM = 450 on
  // the updates are long enough for sharing to gain.
  constexpr int kSharedFactorisation = 450;
  // A wave computed ahead and no longer wanted leaves the elimination at
  // its next block of pivots, so that its thread is free sooner.
  lu.factor(16, N >= kSharedFactorisation ? job.chunks : nullptr, job.cancelled);
  if (job.cancelled_now()) return 0.0f;
  std::vector<double> sre(static_cast<std::size_t>(N)), sim(sre.size());
  auto apply_inverse = [&](const std::vector<cdouble>& v, std::vector<cdouble>& out) {
    for (int r = 1; r <= N; ++r) {
      sre[static_cast<std::size_t>(r - 1)] = v[static_cast<std::size_t>(r)].real();
      sim[static_cast<std::size_t>(r - 1)] = v[static_cast<std::size_t>(r)].imag();
    }
    lu.solve(sre.data(), sim.data());
    for (int r = 1; r <= N; ++r)
      out[static_cast<std::size_t>(r)] = cdouble(sre[static_cast<std::size_t>(r - 1)], sim[static_cast<std::size_t>(r - 1)]);
  };

  // x(0..INM+1) in double precision, x_(INM+1) = 1.
  std::vector<cdouble> x(static_cast<std::size_t>(N) + 2, cdouble(0.0, 0.0));
  auto X = [&](int k) -> cdouble& { return x[static_cast<std::size_t>(k)]; };
  auto set_origin = [&]() { X(0) = p_wave ? -(10.0 * X(1) + X(2)) / 73.0 : cdouble(0.0, 0.0); };
  {
    std::vector<cdouble> rhs(static_cast<std::size_t>(N) + 1), sol(rhs.size());
    for (int r = 1; r <= N; ++r) rhs[static_cast<std::size_t>(r)] = -beyond_hi[static_cast<std::size_t>(r)];
    apply_inverse(rhs, sol);
    for (int r = 1; r <= N; ++r) X(r) = sol[static_cast<std::size_t>(r)];
    X(N + 1) = 1.0;
    set_origin();
  }
  std::vector<cdouble> u(static_cast<std::size_t>(N) + 1, cdouble(0.0, 0.0));
  auto average = [&]() {
    for (int c = 1; c <= N; ++c) u[static_cast<std::size_t>(c)] = (X(c - 1) + 10.0 * X(c) + X(c + 1)) / 12.0;
  };

  // Defect corrections in double precision, on x itself: the residual of the
  // equation with the local part as in the system and, where derivatives are
  // coupled, with the derivative couplings taken as seven-point derivatives
  // of u instead of central differences; the correction of x through the
  // factors. Without derivative couplings the residual is that of the system
  // itself, and the passes only remove the rounding of the single-precision
  // factorisation.
  {
    std::vector<cdouble> d1(u.size()), d2(u.size()), R(u.size()), delta(u.size());
    // Real and imaginary parts of the vectors the rows multiply, 0-based.
    std::vector<double> ur(static_cast<std::size_t>(N)), ui(ur.size()), d1r(ur.size()), d1i(ur.size()),
        d2r(ur.size()), d2i(ur.size());
    auto split = [N](const std::vector<cdouble>& v, std::vector<double>& re, std::vector<double>& im) {
      for (int c = 1; c <= N; ++c) {
        re[static_cast<std::size_t>(c - 1)] = v[static_cast<std::size_t>(c)].real();
        im[static_cast<std::size_t>(c - 1)] = v[static_cast<std::size_t>(c)].imag();
      }
    };
    const ResidualInput residual{N, derivative_couplings, w, ur, ui, d1r, d1i, d2r, d2i, x, L56_diagonal};
    for (int pass = 1; pass <= 4 && !job.cancelled_now(); ++pass) {
      average();
      if (derivative_couplings) derivatives7(u, N, d1, d2);
      split(u, ur, ui);
      if (derivative_couplings) {
        split(d1, d1r, d1i);
        split(d2, d2r, d2i);
      }
      // The rows of the residual, on this thread: handed out to helpers,
      // rows that take a tenth of a millisecond in all (INM = 300) came out
      // slower.
      residual_rows(residual, 1, N, R);
      apply_inverse(R, delta);
      double change = 0.0;
      for (int r = 1; r <= N; ++r) {
        X(r) += delta[static_cast<std::size_t>(r)];
        change += std::norm(delta[static_cast<std::size_t>(r)]);
      }
      set_origin();
      if (change < static_cast<double>(job.pot.EPSX)) break;
    }
  }

  // Second matching, with the Numerov variables at INM-1 and INM+1; the
  // stored wave is the Numerov average, normalised.
  cdouble T;
  cfloat C;
  match_wave(*w.match, X(N - 1), X(N + 1), T, C);
  w.AMPL.set(1, T.real());
  w.AMPL.set(2, T.imag());
  average();
  const cdouble Cd(C);
  float E = 0.0f;
  for (int r = 1; r <= N; ++r) {
    const cdouble vd = Cd * u[static_cast<std::size_t>(r)];
    const cfloat v(static_cast<float>(vd.real()), static_cast<float>(vd.imag()));
    const cfloat old(w.WAVE(r), w.WAVE(N + r));
    E += std::norm(old - v);
    w.WAVE.set(r, v.real());
    w.WAVE.set(N + r, v.imag());
  }
  return E;
}

}  // namespace

void onde_prepare_thread(int INM) {
  if (INM >= 1) solver_lu().resize(INM);
}

bool onde_wave(Job& job, int F, int index, const RealView& POT, const Matching& match, const RealView& WAVE,
               const DoubleView& AMPL, const std::array<double, 6>& TA, double AK, const RealView& XKER, float& E) {
  const int INM = job.deck.INM;
  const int l = F + index - 2;
  const float ls = index == 1 ? static_cast<float>(F - 1) : static_cast<float>(-F - 1);  // <l.sigma>
  const float alpha = 2.0f + 2.0f * ls;
  const float HC1 = job.chan.HC1;
  const float HC2 = job.chan.HC2;
  const float ll1 = static_cast<float>(l * (l + 1));
  const bool folded = job.opt.lo(37);
  const bool quadratic = folded && job.inter.nkt(3, 1) != 0;
  auto re = [&](int i) { return i; };
  auto im = [&](int i) { return INM + i; };

  // Local term U = H^2 (l(l+1)/r^2 - k^2 + 2mu V/hbar^2), V counted repulsive,
  // and the Numerov coefficient Q = 12 U / (12 - U), kept in the wave columns.
  // With derivative couplings the equation is divided by the coefficient of
  // u'', which the first partial wave of the channel stores in FF(19).
  Wave w;
  w.U.assign(static_cast<std::size_t>(INM) + 1, cfloat(0.0f, 0.0f));
  FormTable form;
  if (folded) form = FormTable{job.work.real(job.reg.IPW, 68 * INM), INM};
  if (quadratic && F == 1 && index == 1) {
    for (int i = 1; i <= INM; ++i) {
      const cfloat f19 = 1.0f / (1.0f + HC2 * form.ff(19, i));
      form.set_ff(19, i, f19);
      form.set_ff(13, i, mul(HC2 * form.ff(13, i), f19));
    }
  }
  for (int i = 1; i <= INM; ++i) {
    const float fi = static_cast<float>(i);
    cfloat U;
    if (quadratic) {
      const cfloat V = form.ff(1, i) + alpha * form.ff(5, i) + alpha * alpha * form.ff(7, i);
      U = mul(cfloat(ll1 / (fi * fi) - HC1, 0.0f) - HC2 * V, form.ff(19, i));
    } else {
      U = cfloat(HC2 * (POT(i) + ls * POT(2 * INM + i)) + ll1 / (fi * fi) - HC1,
                 HC2 * (POT(INM + i) + ls * POT(3 * INM + i)));
    }
    w.U[static_cast<std::size_t>(i)] = U;
    if (folded) {
      form.col(37).set(i, U.real());
      form.col(38).set(i, U.imag());
    }
    const cfloat Q = 12.0f * U / (12.0f - U);
    WAVE.set(re(i), Q.real());
    WAVE.set(im(i), Q.imag());
  }

  // Outward Numerov integration of w = (1 - U/12) u from the origin, in double
  // precision; u_i = (w_(i-1) + 10 w_i + w_(i+1))/12 replaces Q_i. In a
  // classically forbidden region w grows fast: everything computed so far is
  // rescaled by 10^-40 whenever it reaches 10^20.
  // Start: w_1 = 10^-20 and w_0 = 0, except for l = 1: there u ~ r^2 keeps
  // the centrifugal term H^2 l(l+1) u/r^2 finite at the origin, so that
  // w_0 = -(H^2/12) l(l+1) u/r^2 = -u_1/6. With w_0 = 0 the p waves would
  // converge as H^3 instead of H^4.
  cdouble wm(0.0, 0.0), wc(1.0e-20, 0.0), wp(0.0, 0.0);
  if (l == 1) {
    const cdouble Q1(WAVE(re(1)), WAVE(im(1)));
    wm = -wc * (1.0 + Q1 / 12.0) / 6.0;
  }
  for (int i = 1; i <= INM; ++i) {
    if (i > 1) {
      wm = wc;
      wc = wp;
    }
    const cdouble Q(WAVE(re(i)), WAVE(im(i)));
    wp = (2.0 + Q) * wc - wm;
    const cdouble u = (wm + 10.0 * wc + wp) / 12.0;
    WAVE.set(re(i), static_cast<float>(u.real()));
    WAVE.set(im(i), static_cast<float>(u.imag()));
    if (std::abs(wm.real()) + std::abs(wm.imag()) >= 1.0e20) {
      wm *= 1.0e-40;
      wc *= 1.0e-40;
      wp *= 1.0e-40;
      for (int k = 1; k <= i; ++k) {
        WAVE.set(re(k), static_cast<float>(static_cast<double>(WAVE(re(k))) * 1.0e-40));
        WAVE.set(im(k), static_cast<float>(static_cast<double>(WAVE(im(k))) * 1.0e-40));
      }
    }
  }

  // Matching at the points INM-1 (wm) and INM+1 (wp) to
  // exp(i phi) (F + T (G + i F)), then normalisation of the whole wave.
  cdouble T;
  cfloat C;
  match_wave(match, wm, wp, T, C);
  AMPL.set(1, T.real());
  AMPL.set(2, T.imag());
  for (int i = 1; i <= INM; ++i) {
    const cfloat u = mul(C, cfloat(WAVE(re(i)), WAVE(im(i))));
    WAVE.set(re(i), u.real());
    WAVE.set(im(i), u.imag());
  }
  if (!folded) return false;

  // Whether the derivative couplings still matter once the exchange is off:
  // their first-order effect on the phase shift, sum FF(13) u' u.
  Options& opt = job.opt;
  PotentialState& ps = job.pot;
  if (quadratic && opt.lox(6)) {
    LocalWords dv(2 * INM);
    const RealView vre = dv.real().sub(1, INM), vim = dv.real().sub(INM + 1, INM);
    DERI(WAVE.sub(1, INM), vre, INM);
    DERI(WAVE.sub(INM + 1, INM), vim, INM);
    cfloat S(0.0f, 0.0f);
    for (int i = 1; i <= INM; ++i)
      S += mul(mul(form.ff(13, i), cfloat(vre(i), vim(i))), cfloat(WAVE(re(i)), WAVE(im(i))));
    ps.NOCOR = std::abs(S.real()) + std::abs(S.imag()) < ps.EPSX * job.deck.H * static_cast<float>(AK);
  }
  if (opt.lox(6) && ps.NOCOR) return false;

  w.F = F;
  w.l = l;
  w.INM = INM;
  w.WAVE = WAVE;
  w.AMPL = AMPL;
  w.match = &match;
  w.TA = &TA;
  w.XKER = XKER;
  if (!exchange_kernel(job, w)) return false;
  E = solve_nonlocal(job, w);
  return true;
}

void onde_exchange_stop(Job& job, int F, int index, float E) {
  PotentialState& ps = job.pot;
  // The exchange ends once it no longer changes the waves (sum of squared
  // changes at most EPSX): decided after a j = l + 1/2 wave, on the change
  // of both j of that l (the j = l - 1/2 partner came just before), so that
  // the two spin-orbit partners are always treated alike.
  if (index == 2) {
    ps.EPSX_PARTNER = E;
    return;
  }
  const float partner = F > 1 ? ps.EPSX_PARTNER : 0.0f;
  ps.EPSX_PARTNER = std::numeric_limits<float>::max();
  if (std::max(E, partner) <= ps.EPSX) {
    // The exchange no longer changes the waves: the rest of the channel is local.
    job.opt.LOX[6] = 1;
    ps.NOCOR = true;
  }
}

void ONDE(Job& job, int F, int index, const RealView& POT, const Matching& match,
          const RealView& WAVE, const DoubleView& AMPL, const std::array<double, 6>& TA, double AK,
          const RealView& XKER) {
  float E = 0.0f;
  if (onde_wave(job, F, index, POT, match, WAVE, AMPL, TA, AK, XKER, E)) onde_exchange_stop(job, F, index, E);
}

}  // namespace korv
