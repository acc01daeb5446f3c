/*
 * Builds small interaction problems in the memory layout that KNAT, KUNN and ZRFF read, and
 * computes double-precision reference values to compare with. The constructor cuts one work array
 * into views, so tables, density and form factors share its storage. Ranges, strengths and options
 * go in first, order() then derives the multipole table and pair factors from them, and with the
 * density set a kernel can run. The reference functions rest on quadrature or finite differences
 * and use none of that state.
 */
#include "tests/kernels/kernel_support.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernels/angmom.hpp"
#include "kernels/knat.hpp"
#include "kernels/kunn.hpp"
#include "kernels/mult.hpp"
#include "transition/zrff.hpp"

namespace korv::test {

namespace {

// Upward three-term recurrence. For n = 1 the loop does not run and x is returned; P2(0.5) = (3 *
// 0.5 * 0.5 - 1) / 2 = -0.125.
double legendre(int n, double x) {
  double p0 = 1.0, p1 = x;
  if (n == 0) return p0;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

// Words of the layout: IT, RT, RAD, then the form-factor area (68 columns)
// followed by YMUL (18 columns per Yukawa slot, 2 for the Coulomb slot).
int words_needed(int INM, int slots, int rad_columns) {
  return 42 * slots + 29 * slots + INM * rad_columns + 68 * INM + 18 * INM * slots + 2 * INM + 16;
}

}  // namespace

double HoOrbit::u(double r) const {
  // Inverse of the integral of r^(2l+2) exp(-r^2/b^2) over r from 0 to infinity, so that u^2
  // integrates to 1.
  const double norm2 = 2.0 / (std::tgamma(l + 1.5) * std::pow(b, 2 * l + 3));
  return std::sqrt(norm2) * std::pow(r, l + 1) * std::exp(-r * r / (2.0 * b * b));
}
double HoOrbit::du(double r) const { return ((l + 1) / r - r / (b * b)) * u(r); }
// With g = u'/u, u'' = (g^2 + g') u. Both derivatives divide by r, so r must not be zero.
double HoOrbit::d2u(double r) const {
  const double g = (l + 1) / r - r / (b * b);
  return (g * g - (l + 1) / (r * r) - 1.0 / (b * b)) * u(r);
}

KernelSetup::KernelSetup(int INM_, float H_, int slots, int rad_columns)
    : work(words_needed(INM_, slots, rad_columns) / 2 + 1),
      job(work),
      INM(INM_),
      H(H_),
      orbit_words(2 * INM_),
      UA(orbit_words.real().sub(1, INM_)),
      UB(orbit_words.real().sub(INM_ + 1, INM_)) {
  int next = 1;
  IT = work.ints(next, 42 * slots);
  next += 42 * slots;
  RT = work.real(next, 29 * slots);
  next += 29 * slots;
  RAD = work.real(next, INM * rad_columns);
  next += INM * rad_columns;
  grid = work.real(next, 2 * INM);
  // FF takes 40 columns, a real and an imaginary one for each of 20 form factors; dens follows at
  // column 42 counted from the grid, and YMUL starts at 68. These offsets must agree with
  // words_needed.
  FF = work.real(next + 2 * INM, 40 * INM);
  dens = work.real(next + 42 * INM, 18 * INM);
  YMUL = work.real(next + 68 * INM, 18 * INM * slots + 2 * INM);
  for (int i = 1; i <= INM; ++i) {
    const float x = static_cast<float>(i) * H;
    grid.set(i, x);
    grid.set(INM + i, x * x);
  }
  job.deck.INM = INM;
  job.deck.H = H;
  job.deck.NBPROT = 1;
  job.inter.NRD = 1;
  job.opt.set_lo(31, true);
}

void KernelSetup::range(int m, float CMU) {
  // Call before order(), which passes RT to MULT and places the Coulomb slot after NFR.
  RT.set(kernel_fold::rt_index(1, m), CMU);
  job.inter.NFR = std::max(job.inter.NFR, m);
}

void KernelSetup::component(int t, int m, float re, float im, int dep, int imag_dep, int mean) {
  IT.set(kernel_fold::it_index(t, 1, m), dep);
  IT.set(kernel_fold::it_index(t, 2, m), imag_dep != 0 ? imag_dep : dep);
  IT.set(kernel_fold::it_index(t, 3, m), mean);
  RT.set(kernel_fold::rt_index(t + 1, m), re);
  // Row 1 of RT holds the range, so types 1 to 14 take rows 2 to 15 for the real and 16 to 29 for
  // the imaginary strength.
  RT.set(kernel_fold::rt_index(t + 15, m), im);
}

void KernelSetup::rad_column(int n, const std::function<double(double)>& f) {
  for (int i = 1; i <= INM; ++i) RAD.set((n - 1) * INM + i, static_cast<float>(f(r(i))));
}

void KernelSetup::set_density(const HoOrbit& a, const HoOrbit& b) {
  for (int i = 1; i <= INM; ++i) {
    const double x = static_cast<double>(i) * H;
    const double ua = a.u(x);
    UA.set(i, static_cast<float>(ua));
    UB.set(i, static_cast<float>(b.u(x)));
    dens.set(i, static_cast<float>(ua * b.u(x)));
    // Only b is differentiated. The factors H and H * H turn d/dr into differences per grid step.
    dens.set(2 * INM + i, static_cast<float>(ua * b.du(x) * H));
    dens.set(4 * INM + i, static_cast<float>(ua * b.d2u(x) * H * H));
    // Offsets 1, 3 and 5 are the imaginary columns of the three pieces; the orbits are real.
    for (int c = 1; c <= 5; c += 2) dens.set(c * INM + i, 0.0f);
  }
}

void KernelSetup::order(int J, float A, float D) {
  // Option 16 must be set before this call. With NFR = 2 the Coulomb slot is 3; without the option
  // NCOUL is 0.
  job.inter.NCOUL = job.opt.lo(16) ? job.inter.NFR + 1 : 0;
  job.ker.JTR = J;
  MULT(job, YMUL, INM, RT, -1);
  job.ker.A = A;
  job.ker.D = D;
  // SPAD sees only job.ker, so JTR, A and D must be stored first.
  SPAD(job.ker);
}

void KernelSetup::clear_ff() { FF.fill(0.0f); }

// With INM = 100, ff(2, 5) reads word 205 and ffi(2, 5) word 305.
float KernelSetup::ff(int n, int i) const { return FF((2 * n - 2) * INM + i); }
float KernelSetup::ffi(int n, int i) const { return FF((2 * n - 1) * INM + i); }

void KernelSetup::knat(int IB, float Z) { KNAT(job, IT, RT, RAD, YMUL, grid, FF, dens, INM, IB, Z); }
void KernelSetup::kunn(int IB, float Z) { KUNN(job, IT, RT, RAD, YMUL, grid, FF, dens, INM, IB, Z); }

void KernelSetup::zrff(int z, int IB, float Z) {
  // The subviews make slot z look like slot 1: z = 2 starts at IT word 43 and RT word 30.
  ZRFF(job, IT.sub(42 * (z - 1) + 1, 42), RT.sub(29 * (z - 1) + 1, 29), RAD, grid, FF, dens, UA, UB,
       INM, IB, Z);
}


double yukawa_multipole(int J, double mu, double r, double rp) {
  // With d = |r - r'|: d(cos) = -d dd / (r r'), and d e^(-d/mu)/(d/mu) = mu e^(-d/mu)
  // is smooth, so the projection (1/2) int Y P_J d(cos) is a smooth integral in d.
  const double dmin = std::abs(r - rp);
  // Beyond 80 mu past dmin the exponential has dropped by e^-80, so the tail is cut.
  const double dmax = std::min(r + rp, dmin + 80.0 * mu);
  const int pieces = std::max(1, static_cast<int>(std::ceil((dmax - dmin) / (2.0 * mu))));
  static thread_local std::vector<double> x, w;
  if (x.size() != 16) gauss_legendre(16, -1.0, 1.0, x, w);
  double sum = 0.0;
  const double step = (dmax - dmin) / pieces;
  for (int p = 0; p < pieces; ++p) {
    const double lo = dmin + p * step;
    for (int k = 0; k < 16; ++k) {
      const double d = lo + 0.5 * step * (x[k] + 1.0);
      const double c = (r * r + rp * rp - d * d) / (2.0 * r * rp);
      sum += 0.5 * step * w[k] * mu * std::exp(-d / mu) * legendre(J, c);
    }
  }
  return sum / (2.0 * r * rp);
}

double fold_reference(const std::function<double(double, double)>& kernel,
                      const std::function<double(double)>& f, double r, double rmax) {
  static thread_local std::vector<double> x, w;
  if (x.size() != 12) gauss_legendre(12, -1.0, 1.0, x, w);
  double sum = 0.0;
  // The kernel may have a kink at r' = r, which would spoil Gauss quadrature across it. If r
  // equals rmax, the second interval has zero width and adds nothing.
  for (auto [lo, hi] : {std::pair{0.0, r}, std::pair{r, rmax}}) {
    const int pieces = std::max(1, static_cast<int>(std::ceil((hi - lo) / 0.25)));
    const double step = (hi - lo) / pieces;
    for (int p = 0; p < pieces; ++p)
      for (int k = 0; k < 12; ++k) {
        const double rp = lo + p * step + 0.5 * step * (x[k] + 1.0);
        sum += 0.5 * step * w[k] * kernel(r, rp) * f(rp);
      }
  }
  return sum;
}

double d_nu(const std::function<double(double)>& f, int nu, double r) {
  // The stencil reaches 0.04 to each side of r, and 0.08 when d_nu2 nests it, so r must stay above
  // that for functions singular at 0.
  const double e = 0.02;
  const double f2 =
      (-f(r + 2 * e) + 16 * f(r + e) - 30 * f(r) + 16 * f(r - e) - f(r - 2 * e)) / (12 * e * e);
  return f2 - nu * (nu + 1) * f(r) / (r * r);
}

double d_nu2(const std::function<double(double)>& f, int nu, double r) {
  return d_nu([&](double x) { return d_nu(f, nu, x); }, nu, r);
}

double relative_deviation(const std::function<double(int)>& a, const std::function<double(int)>& b,
                          int first, int last) {
  double worst = 0.0, top = 0.0;
  for (int i = first; i <= last; ++i) {
    worst = std::max(worst, std::abs(a(i) - b(i)));
    top = std::max(top, std::abs(b(i)));
  }
  // If b vanishes over the whole range, the absolute deviation is returned instead of dividing by
  // zero.
  return top > 0.0 ? worst / top : worst;
}

}  // namespace korv::test
