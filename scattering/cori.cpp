// Coulomb corrections: base integrals of products of Coulomb functions of the
// two channels with weight x^-2.
//
// CORH gives the whole-line integrals of the regular functions in closed form
// (hypergeometric series in the parameter difference, then a three-term
// recurrence in l). CORI gives the integrals from the matching value xM to
// infinity: an asymptotic series of the outgoing functions integrated term by
// term beyond xA (exponential integrals of complex order), Gauss-Legendre
// quadrature of the functions themselves between xM and xA, and recurrences
// in l that carry the four lowest integrals to every orbital momentum.
#include "scattering/cori.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

#include "cards/record.hpp"
#include "run/storage.hpp"
#include "scattering/cori_tables.hpp"
#include "scattering/fcou.hpp"

namespace korv {

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kHalfLnTwoPi = 0.9189385332046728;
constexpr double kEulerGamma = 0.5772156649015329;

// Iteration limit and tolerance of the exponential-integral evaluations.
constexpr int kSeriesLimit = 1000;
constexpr double kSeriesTolerance = 1.0e-12;
// Scale of the Sommerfeld parameters standing in for eta = 0 in the
// recurrences in l (see CORI, neutral projectiles).
constexpr double kVanishingEta = 1.0e-100;

double mag1(cplx z) { return std::abs(z.real()) + std::abs(z.imag()); }

// ln Gamma(i d) for real d > 0: Stirling's series at 11 + i d, ten downward
// steps ln Gamma(z) = ln Gamma(z+1) - ln z, then ln Gamma(i d) =
// ln Gamma(1 + i d) - ln(i d). The branch is the one continuous from large
// real part.
cplx log_gamma_imaginary(double d) {
  static constexpr std::array<double, 7> kStirling{1.0 / 12.0,   -1.0 / 360.0,        1.0 / 1260.0, -1.0 / 1680.0,
                                                   1.0 / 1188.0, -691.0 / 360360.0, 1.0 / 156.0};
  const cplx z(11.0, d);
  const cplx zinv2 = 1.0 / (z * z);
  cplx correction = 0.0;
  cplx power = 1.0 / z;
  for (double c : kStirling) {
    correction += c * power;
    power *= zinv2;
  }
  cplx lg = (z - 0.5) * std::log(z) - z + kHalfLnTwoPi + correction;
  for (int n = 10; n >= 1; --n) lg -= std::log(cplx(static_cast<double>(n), d));
  return lg - std::log(d) - cplx(0.0, kHalfPi);
}

// The scratch of CORH: slot i (1-based) holds the series coefficients a_i and
// b_i, four doubles (8 single words).
struct CorhScratch {
  Job& job;
  int dstart;
  void put(int i, cplx a, cplx b) const {
    const DoubleView v = job.work.dbl(dstart + 4 * (i - 1), 4);
    v.set(1, a.real());
    v.set(2, a.imag());
    v.set(3, b.real());
    v.set(4, b.imag());
  }
  cplx a(int i) const {
    const DoubleView v = job.work.dbl(dstart + 4 * (i - 1), 2);
    return {v(1), v(2)};
  }
  cplx b(int i) const {
    const DoubleView v = job.work.dbl(dstart + 4 * (i - 1) + 2, 2);
    return {v(1), v(2)};
  }
};

// First single word after `words` single words of scratch from double index dstart.
std::int64_t scratch_end(int dstart, std::int64_t words) { return 2LL * dstart - 1 + words; }

// The (0,2;l) series U_l of the whole-line integral, l = 0 or 1.
double series_02(Job& job, int l, double emin, double emax, double de, cplx W, int dstart) {
  static const cards::Format fnoconv(
      "(' NO CONVERGENCE WITH ',i4,' TERM FOR (0,2;',i1,')    WITH EI =',f15.6,5x,'AND EF =',f15.6,5x,"
      "'IN CORH'/5x,'VALUE =',d15.8,5x,'LAST TERM =',2d15.8)");
  const double alpha = de / (2.0 * emax);
  const double beta = -de * de / (4.0 * emin * emax);
  const CorhScratch scratch{job, dstart};
  double U = 0.0;
  cplx a_prev = 1.0, b_prev = 1.0;
  for (int k = 0;; ++k) {
    if (!storage_check(job.opt, 4, job.work.single_words(), scratch_end(dstart, 8LL * k))) fail_in("CORH");
    cplx P = 1.0;
    if (k >= 1) {
      const double kk = k;
      const cplx a = a_prev * (alpha * alpha) * cplx(kk - l - 1, emin) * cplx(kk + l, emin) / kk;
      const cplx b = b_prev * beta * cplx(kk - l - 1, -emax) * cplx(kk + l, -emax) / kk;
      scratch.put(k, a, b);
      a_prev = a;
      b_prev = b;
      // Cauchy product of the two series: a_0 = b_0 = 1.
      P = a + b;
      for (int i = 1; i < k; ++i) P += scratch.a(i) * scratch.b(k - i);
      W /= alpha * cplx(kk + 1.0, -de);
    }
    if (mag1(P) > 1.0e30) {
      cards::listing().write(fnoconv, k, l, emin, emax, U, P.real(), P.imag());
      return U;
    }
    const double term = (P * W).real();
    U += term;
    if (k >= 1 && std::abs(term) < 1.0e-16 * std::abs(U)) return U;
  }
}

}  // namespace

void CORH(Job& job, double ETA1, double ETA2, int NJC, double SIG01, double SIG02, double& REG, double& IMG,
          DoubleView CPH3, int scratch_dstart) {
  // Equal parameters: closed form C_(l+1)/(2l+1).
  if (ETA1 == ETA2) {
    const double eta = ETA1;
    double C = (eta == 0.0) ? kHalfPi : kHalfPi - kHalfPi / std::tanh(kPi * eta) + 1.0 / (2.0 * eta);
    for (int l = 0; l < NJC; ++l) {
      if (l > 0) C += eta / (eta * eta + static_cast<double>(l) * l);
      CPH3.set(l + 1, C / (2.0 * l + 1.0));
    }
    return;
  }

  static const cards::Format fnoconv(
      "(' NO CONVERGENCE WITH 500 TERMS FOR (0,1;',i1,') WITH EI =',f15.6,10x,'AND EF =',f15.6,5x,"
      "'IN CORH'/5x,'VALUE =',d17.8,5x,'LAST TERM =',2d16.8)");
  static const cards::Format fratio("(' EF/EI RATIO TOO GREAT =',f15.6,'/',f15.6,5x,'INCORH     .... STOP')");

  const double emin = std::min(ETA1, ETA2), emax = std::max(ETA1, ETA2);
  const double sig_min = ETA1 < ETA2 ? SIG01 : SIG02;
  const double sig_max = ETA1 < ETA2 ? SIG02 : SIG01;
  const double de = emax - emin, sum = emin + emax;
  const double w = (de / sum) * (de / sum);

  // ln Gamma(i d).
  const cplx lg = log_gamma_imaginary(de);
  REG = lg.real();
  IMG = -lg.imag();

  // The (0,1;n) series, n = 0, 1.
  const cplx Z0 = (2.0 * emin * emax / (sum * sum)) * std::exp(REG - kPi * de / 2.0) *
                  std::exp(cplx(0.0, de * std::log(de / sum) + IMG + sig_max - sig_min));
  std::array<double, 2> S{};
  for (int n = 0; n <= 1; ++n) {
    cplx T = Z0;
    if (n == 1) {
      const double c = emin * emax + 1.0;
      T = Z0 * (1.0 - w) * cplx(c, de) / std::sqrt(de * de + c * c);
    }
    bool converged = false;
    for (int k = 1; k <= 500; ++k) {
      T *= w * cplx(n + k, emax) * cplx(n + k, -emin) / (static_cast<double>(k) * cplx(k, de));
      S[n] += T.real();
      if (mag1(T) < 1.0e-16 * std::abs(S[n])) {
        converged = true;
        break;
      }
    }
    if (!converged) cards::listing().write(fnoconv, n, emin, emax, S[n], T.real(), T.imag());
  }

  // The expansions hold only for parameters within a factor 2.2.
  if (emax >= static_cast<double>(2.2f) * emin) {
    cards::listing().write(fratio, emax, emin);
    stop_failure();
  }

  // Auxiliary values of the recurrence in l, from Z0, S_0 and S_1.
  auto xi = [&](double l) { return std::sqrt(l * l + emax * emax); };
  auto nu = [&](double l) { return std::sqrt(l * l + emin * emin); };
  const double Zr = Z0.real(), Zi = Z0.imag();
  const double sum2 = sum * sum, root = std::sqrt(emin * emax);
  const double emin2 = emin * emin, emax2 = emax * emax;
  const double Aaux = emax * de * (4.0 * emin2 * Zi + (de * emin2 + 3.0 * emin + emax) * Zr) / (nu(1) * sum2);
  const double Baux = emin * de *
                      ((6.0 * emin2 + 4.0 * emin2 * emax2 - 2.0 * emax2) * Zi +
                       (de * emin2 * emax2 + 3.0 * emin2 * emax + 5.0 * emin * emax2 + emax2 * emax + 3.0 * emax +
                        5.0 * emin - emin2 * emin) *
                           Zr) /
                      (xi(1) * nu(1) * sum2);
  double M0 = (emax * nu(1) * S[0] - emin * xi(1) * S[1] + Aaux) / root;
  double M1 =
      (Baux + emin * xi(1) * nu(1) * S[0] - (emin2 * emax2 + 1.5 * emin2 - 0.5 * emax2) * S[1] / emax) / (root * nu(2));
  const double Xi =
      (emin * de * (4.0 * emax2 * Zi + (de * emax2 - emin - 3.0 * emax) * Zr) / (xi(1) * sum2) + emin * xi(1) * S[0] -
       emax * nu(1) * S[1]) /
      root;

  // Rows 1 and 2 from the (0,2;l) series.
  const double N = kPi * std::exp(-kPi * de) * root / (1.0 - std::exp(-2.0 * kPi * de));
  const double kappa = std::exp(-kPi * de / 2.0) * de / (emin * emax);
  const double Lambda0 = std::sqrt((std::exp(-2.0 * kPi * emin) - 1.0) * (emax / emin) / (std::exp(-2.0 * kPi * emax) - 1.0));
  const double Lambda1 = Lambda0 * (emin / emax) * std::sqrt(emax2 + 1.0) / std::sqrt(emin2 + 1.0);
  const double phi = sig_min - sig_max - IMG + std::atan(de) + kHalfPi + emax * std::log(emin) -
                     emin * std::log(emax) - de * std::log(de / 2.0);
  const cplx W0 = (std::exp(-REG) / (de * std::sqrt(1.0 + de * de))) * std::exp(cplx(0.0, phi));
  const bool downward_only = de * NJC > 3.0 * sum;
  {
    const double U0 = series_02(job, 0, emin, emax, de, W0, scratch_dstart);
    CPH3.set(1, N * ((Lambda0 / emax - 1.0 / (Lambda0 * emin)) + kappa * U0));
  }
  bool downward = downward_only;
  if (!downward_only && NJC >= 2) {
    const cplx W1 = W0 * cplx(emin * emax + 1.0, -de) / (std::sqrt(emax2 + 1.0) * std::sqrt(emin2 + 1.0));
    const double U1 = series_02(job, 1, emin, emax, de, W1, scratch_dstart);
    CPH3.set(2, N * ((Lambda1 / emax - 1.0 / (Lambda1 * emin)) / 3.0 + kappa * U1));

    // Upward recurrence in l while the values stay positive.
    const double p1 = emax / emin + emin / emax;
    const double p2 = (emax2 - emin2) / (2.0 * emin * emax);
    for (int l = 2; l <= NJC - 1; ++l) {
      const double x = l, xm = l - 1.0;
      const double R = ((x * x * xm * xm * p1 + (x * x + xm * xm) * emin * emax) * (2.0 * x - 1.0) * CPH3(l) -
                        (2.0 * x - 3.0) * x * x * xi(xm) * nu(xm) * CPH3(l - 1) +
                        2.0 * (2.0 * x - 1.0) * (xm * emax * nu(x) * M1 - x * emin * xi(xm) * M0)) /
                       ((2.0 * x + 1.0) * xm * xm * xi(x) * nu(x));
      const double M2 = ((x * x * p1 + 2.0 * emin * emax - x * p2) * M1 - xi(xm) * nu(x) * M0) / (xi(x) * nu(x + 1.0));
      M0 = M1;
      M1 = M2;
      if (R < 0.0) {
        downward = true;
        break;
      }
      CPH3.set(l + 1, R);
    }
  }
  if (!downward) return;

  // Downward scheme: continued-fraction ratios q(l+1) of the part of R_l that
  // the upward recurrence loses, kept in CPH3 rows 2..NJC until replaced.
  const double p1 = emax / emin + emin / emax;
  const double p2 = (emax2 - emin2) / (2.0 * emin * emax);
  const int lambda_top = static_cast<int>(5.0 * sum / de) + NJC;
  double g = 1.0, num = 0.0, den = 0.0;
  for (int lambda = lambda_top - 1; lambda >= 1; --lambda) {
    const double la = lambda, mu = lambda + 1.0;
    g = emax2 * (emax2 + mu * mu) /
        ((mu * p2 + mu * mu * p1 + 2.0 * emin * emax) * emin * emax - emin2 * (emin2 + mu * mu) * g);
    const double eps = -emin2 * la * la * (emin2 + mu * mu) * num;
    num = den * g;
    den = (2.0 * (2.0 * la + 1.0) * (la * emin2 * g / emax - emax * mu) + eps * g / emax2 +
           (mu * mu * la * la * (emin2 / emax2 + 1.0) + (mu * mu + la * la) * emin2) * num) /
          ((la * la + emax2) * mu * mu);
    if (lambda + 1 <= NJC) CPH3.set(lambda + 1, num / den);
  }
  double X = den * Xi * xi(1);
  double Y = CPH3(1) - X;
  for (int l = 1; l <= NJC - 1; ++l) {
    Y *= (emin / emax) * xi(l) / nu(l);
    X *= (emin / emax) * CPH3(l + 1) * nu(l) / xi(l);
    CPH3.set(l + 1, (X + Y) / (2.0 * l + 1.0));
  }
}

namespace {

// Y(p, z) = int_1^inf t^-p exp(-z (t-1)) dt = e^z E_p(z) by its continued
// fraction, evaluated backward over the number of levels a forward pass finds.
cplx y_continued_fraction(cplx p, cplx z) {
  const cplx X0 = 1.0 / (p + z);
  cplx S = X0, d = z * X0, h = X0 - 1.0 / z;
  int levels = kSeriesLimit;
  for (int j = 1; j <= kSeriesLimit; ++j) {
    const double jj = j;
    d += z / jj;
    const cplx q = 1.0 / (jj * d);
    const cplx t = (z * q - 1.0) * h;
    d = 1.0 / (1.0 + (p + jj) * q);
    h = t * (d - 1.0);
    if (mag1(h) + mag1(t) < kSeriesTolerance * mag1(S)) {
      levels = j;
      break;
    }
    S += h + t;
  }
  cplx Y = 0.0;
  for (int j = levels; j >= 0; --j) Y = 1.0 / (z + (p + static_cast<double>(j)) / (1.0 + (j + 1.0) * Y));
  return Y;
}

// Y(p, z) for z = i omega, |omega| <= 2, through the confluent series
// Y = M(1, 2-p, z)/(p-1) + e^z z^(p-1) Gamma(1-p). The second term is carried
// from order to order (p -> p+1 multiplies it by z/(1-p)), starting from
// e^z z^(i beta) Gamma(-i beta).
class SmallFrequencyY {
 public:
  SmallFrequencyY(double omega, double beta, double REG, double IMG) : omega_(omega), z_(0.0, omega) {
    if (omega != 0.0) {
      const double sg = omega > 0.0 ? 1.0 : -1.0;
      const double modulus = std::exp(REG - sg * beta * kHalfPi);
      const double phase = sg * std::abs(IMG) + omega + beta * std::log(std::abs(omega));
      A_ = std::polar(modulus, phase);
    }
  }
  // Orders p = m + i beta are taken in sequence m = 2, 3, ...
  cplx next(cplx p) {
    cplx S = 1.0;
    if (omega_ != 0.0) {
      cplx T = 1.0;
      for (int j = 2; j <= kSeriesLimit; ++j) {
        T *= z_ / (static_cast<double>(j) - p);
        S += T;
        if (mag1(T) < kSeriesTolerance * mag1(S)) break;
      }
      A_ = z_ * A_ / (1.0 - p);
    }
    return S / (p - 1.0) + A_;
  }

 private:
  double omega_;
  cplx z_;
  cplx A_ = 0.0;
};

// Y(m, i omega) = e^z E_m(z) for integer order m >= 2 and 0 < |omega| <= 2
// (channels of equal, vanishing Sommerfeld parameter and different wave
// numbers), where the series above has a pole at j = m:
// E_m(z) = (-z)^(m-1)/(m-1)! (psi(m) - ln z) - sum_(k != m-1) (-z)^k/(k! (k-m+1)).
cplx y_integer_order(int m, double omega) {
  const cplx z(0.0, omega);
  double psi = -kEulerGamma;
  for (int j = 1; j < m; ++j) psi += 1.0 / j;
  const cplx lnz(std::log(std::abs(omega)), omega > 0.0 ? kHalfPi : -kHalfPi);
  cplx sum = 0.0, power = 1.0;  // power = (-z)^k / k!
  cplx log_term = 0.0;
  for (int k = 0; k <= kSeriesLimit; ++k) {
    if (k > 0) power *= -z / static_cast<double>(k);
    if (k == m - 1) {
      log_term = power * (psi - lnz);
      continue;
    }
    const cplx t = power / static_cast<double>(k - m + 1);
    sum += t;
    if (k > m && mag1(t) < 1.0e-17 * mag1(sum)) break;
  }
  return std::exp(z) * (log_term - sum);
}

// The direct table: for the pairs (L1, L2) = (0,0), (1,0), (0,1), (1,1), the
// integrals of F F, G F, F G, G G (first letter channel 1) with weight x^-2.
enum Product { kFF = 0, kGF = 1, kFG = 2, kGG = 3 };
constexpr std::array<std::array<int, 2>, 4> kPairs{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
using DirectTable = std::array<std::array<double, 4>, 4>;

// F_L and G_L (true values, L = 0, 1) of one channel at rho.
struct LowFunctions {
  std::array<double, 2> F{}, G{};
};

LowFunctions low_functions(double eta, double rho) {
  std::array<double, 2> f{}, fp{}, g{}, gp{};
  std::array<int, 2> iexp{};
  double sig = 0.0;
  FCOU(1, eta, rho, f, fp, g, gp, iexp, sig);
  LowFunctions out;
  for (int L = 0; L <= 1; ++L) {
    const double scale = iexp[L] == 0 ? 1.0 : std::pow(10.0, iexp[L]);
    out.F[L] = f[L] / scale;
    out.G[L] = g[L] * scale;
  }
  return out;
}

}  // namespace

void CORI(Job& job, double RMK, DoubleView CPH3, DoubleView COUF, int NJ4, int NJC, int scratch_dstart) {
  static const cards::Format fcheck(
      "(' INTEGRALS WITH THE REGULAR FUNCTIONS:     (L+1)       DIRECT      DESCENDING RECURSION'/46x,'1',"
      "2e20.10/46x,'2',2e20.10)");
  const Channels& ch = job.chan;
  const double eta1 = ch.ETA[1], eta2 = ch.ETA[2];
  const double xM = RMK;
  const int JLIM = ch.JLIM;
  auto couf = [&](int col, int row) { return COUF((col - 1) * NJ4 + row); };
  auto set_couf = [&](int col, int row, double v) { COUF.set((col - 1) * NJ4 + row, v); };

  // Neutral projectiles (both parameters zero): the channels may differ in
  // wave number; the Riccati-Bessel integral over the whole line is
  // pi/(2(2l+1)) (k</k>)^(l+1/2), and E comes from the wave numbers.
  const bool neutral = eta1 == 0.0 && eta2 == 0.0;
  double REG = 0.0, IMG = 0.0;
  double E = 1.0;
  if (neutral) {
    E = std::sqrt(ch.AK[2] / ch.AK[1]);
    const double ratio = std::min(E * E, 1.0 / (E * E));
    for (int l = 0; l < NJC; ++l) CPH3.set(l + 1, kHalfPi / (2.0 * l + 1.0) * std::pow(ratio, l + 0.5));
  } else {
    CORH(job, eta1, eta2, NJC, ch.SIG0[1], ch.SIG0[2], REG, IMG, CPH3, scratch_dstart);
    E = std::sqrt(eta1 / eta2);
  }

  // Asymptotic radius and the phases there.
  double xA = std::max({E * (5.0 * eta1 + 22.5), (5.0 * eta2 + 22.5) / E, 0.18 * eta1 * eta2}) * 0.3333333333333333;
  if (xA < xM) xA = xM;
  const std::array<double, 2> eta{eta1, eta2};
  const std::array<double, 2> rhoA{xA / E, xA * E};
  const std::array<double, 2> sig0{ch.SIG0[1], ch.SIG0[2]};
  // Function j = 2c + L of channel c (0 initial, 1 final) and orbital momentum L (0, 1).
  std::array<double, 4> theta{};
  for (int c = 0; c < 2; ++c) {
    theta[2 * c] = rhoA[c] - eta[c] * std::log(2.0 * rhoA[c]) + sig0[c];
    theta[2 * c + 1] = theta[2 * c] + std::atan(eta[c]) - kHalfPi;
  }

  // Beyond xA: G_L + i F_L = e^(i theta) sum_k c_k, term by term against
  // Y of the sum frequency (outgoing x outgoing) and of the difference
  // frequency (outgoing x incoming). The terms P(j, k) are kept in scratch,
  // eight doubles per order.
  const DoubleView terms = job.work.dbl(scratch_dstart, std::max(0, job.work.single_words() / 2 - scratch_dstart + 1));
  auto term = [&](int j, int k) { return cplx(terms(8 * k + 2 * j + 1), terms(8 * k + 2 * j + 2)); };
  auto set_term = [&](int j, int k, cplx v) {
    terms.set(8 * k + 2 * j + 1, v.real());
    terms.set(8 * k + 2 * j + 2, v.imag());
  };
  const double beta1 = eta1 + eta2, omega1 = -(rhoA[0] + rhoA[1]);
  const double beta2 = eta1 - eta2, omega2 = rhoA[1] - rhoA[0];
  SmallFrequencyY small(omega2, beta2, REG, IMG);
  // The asymptotic series is summed to at most rho + sqrt(rho^2 - eta^2) + 2
  // orders, about where its terms stop decreasing (the square root is held at
  // 0 for a strongly attractive field).
  auto orders = [](double rho, double e) {
    return static_cast<int>(rho + std::sqrt(std::max(0.0, rho * rho - e * e)));
  };
  const int nmax = std::min(orders(rhoA[0], eta1), orders(rhoA[1], eta2)) + 2;
  std::array<cplx, 4> RES1{}, RES2{};
  double largest_res = 0.0;
  for (int n = 1; n <= nmax; ++n) {
    if (!storage_check(job.opt, 3, job.work.single_words(), scratch_end(scratch_dstart, 16LL * n))) fail_in("CORI");
    const int k = n - 1;
    const double m = k + 2.0;
    for (int j = 0; j < 4; ++j) {
      if (k == 0) {
        set_term(j, 0, std::exp(cplx(0.0, theta[j])));
        continue;
      }
      const int c = j / 2, L = j % 2;
      const double kk = k, e = eta[c];
      set_term(j, k,
               term(j, k - 1) * cplx(e * (2.0 * kk - 1.0), e * e + L * (L + 1.0) - kk * (kk - 1.0)) /
                   (2.0 * kk * rhoA[c]));
    }
    const cplx Y1 = y_continued_fraction(cplx(m, beta1), cplx(0.0, omega1));
    cplx Y2;
    if (std::abs(omega2) > 2.0) {
      Y2 = y_continued_fraction(cplx(m, beta2), cplx(0.0, omega2));
    } else if (beta2 == 0.0 && omega2 != 0.0) {
      Y2 = y_integer_order(k + 2, omega2);
    } else {
      Y2 = small.next(cplx(m, beta2));
    }
    double largest_term = 0.0;
    for (int q = 0; q < 4; ++q) {
      const int j1 = kPairs[q][0], j2 = 2 + kPairs[q][1];
      cplx sum1 = 0.0, sum2 = 0.0;
      for (int r = 0; r <= k; ++r) {
        const cplx u = term(j1, r), v = term(j2, k - r);
        sum1 += u * v;
        sum2 += u * std::conj(v);
      }
      RES1[q] += sum1 * Y1;
      RES2[q] += sum2 * Y2;
      largest_term = std::max({largest_term, std::norm(sum1 * Y1), std::norm(sum2 * Y2)});
      largest_res = std::max({largest_res, std::norm(RES1[q]), std::norm(RES2[q])});
    }
    if (largest_term < 1.0e-30 * largest_res) break;
  }
  DirectTable direct{};
  for (int q = 0; q < 4; ++q) {
    direct[q][kFF] = (RES2[q] - RES1[q]).real() / (2.0 * xA);
    direct[q][kGF] = (RES1[q] - RES2[q]).imag() / (2.0 * xA);
    direct[q][kFG] = (RES1[q] + RES2[q]).imag() / (2.0 * xA);
    direct[q][kGG] = (RES1[q] + RES2[q]).real() / (2.0 * xA);
  }

  // From xM to xA: 40-point Gauss-Legendre panels, taken from xA downward.
  if (xA != xM) {
    const int panels = static_cast<int>(0.05 * std::abs(xA - xM)) + 1;
    const double width = (xA - xM) / panels;
    for (int i = 1; i <= panels; ++i) {
      const double lower = xA - i * width;
      for (const auto& [node, weight] : cori_tables::kGaussLegendre40) {
        for (double t : {node, 1.0 - node}) {
          const double x = lower + width * t;
          const LowFunctions u = low_functions(eta1, x / E);
          const LowFunctions v = low_functions(eta2, x * E);
          const double gw = width * weight / (x * x);
          for (int q = 0; q < 4; ++q) {
            const int L1 = kPairs[q][0], L2 = kPairs[q][1];
            direct[q][kFF] += gw * u.F[L1] * v.F[L2];
            direct[q][kGF] += gw * u.G[L1] * v.F[L2];
            direct[q][kFG] += gw * u.F[L1] * v.G[L2];
            direct[q][kGG] += gw * u.G[L1] * v.G[L2];
          }
        }
      }
    }
  }

  // Rows 1 and 2 of the irregular columns straight from the direct table.
  for (int kind = kGF; kind <= kGG; ++kind) {
    set_couf(9 + kind, 1, direct[0][kind]);
    set_couf(9 + kind, 2, direct[3][kind]);
  }

  // Recurrences in l. For neutral projectiles they are taken in the limit
  // eta -> 0 at fixed eta1/eta2 = k2/k1: a vanishing common scale keeps the
  // finite ratios (eta/D, eta1/eta2) and drops the terms that vanish with eta.
  const double e1 = neutral ? kVanishingEta * E : eta1;
  const double e2 = neutral ? kVanishingEta / E : eta2;
  // D = s xM^2 with s = sqrt(eta1 eta2) taken with the sign of the charge
  // product, so that the recurrences hold for attraction (eta < 0) as well.
  const double D = std::copysign(std::sqrt(e1 * e2), e1) * xM * xM;
  const double rho1M = xM / E, rho2M = xM * E;
  auto s1 = [&](double L) { return std::sqrt(L * L + e1 * e1); };
  auto s2 = [&](double L) { return std::sqrt(L * L + e2 * e2); };
  const int rows = std::min(JLIM, NJC);

  // Regular integrals from 0 to xM by descending recursion, together with
  // F of both channels at the matching radius, on a common arbitrary scale.
  {
    const int Ltop = std::max(JLIM, static_cast<int>(xM)) + 48;
    double F1 = 1.0e-20, F1p = 0.0, F2 = 1.0e-20, F2p = 0.0;
    double I = 0.0, Ip = 0.0, K = 0.0, Kp = 0.0;
    for (int Li = Ltop; Li >= 1; --Li) {
      const double L = Li;
      const double F1m = ((2.0 * L + 1.0) * (e1 + L * (L + 1.0) / rho1M) * F1 - L * s1(L + 1.0) * F1p) / ((L + 1.0) * s1(L));
      const double F2m = ((2.0 * L + 1.0) * (e2 + L * (L + 1.0) / rho2M) * F2 - L * s2(L + 1.0) * F2p) / ((L + 1.0) * s2(L));
      const double Km = ((e1 * s2(L + 1.0) * (L + 0.5) * F1 * F2 - e2 * s1(L + 1.0) * (L + 1.5) * F1p * F2p) / D +
                         (((L + 1.5) * e2 / e1 + (L + 0.5) * e1 / e2) * (L + 1.0) + 2.0 * e1 * e2) * K -
                         s1(L + 1.0) * s2(L + 2.0) * Kp) /
                        (s1(L) * s2(L + 1.0));
      const double t = L * (L + 1.0) / (2.0 * D);
      const double AL = (e2 / e1 + e1 / e2) * L * L * (L + 1.0) * (L + 1.0) + (L * L + (L + 1.0) * (L + 1.0)) * e1 * e2;
      const double Im = (2.0 * L + 1.0) / ((2.0 * L - 1.0) * (L + 1.0) * (L + 1.0) * s1(L) * s2(L)) *
                        (2.0 * e1 * L * s2(L + 1.0) * (K - t * F1 * F2p) + AL * I -
                         (2.0 * L + 3.0) * L * L * s1(L + 1.0) * s2(L + 1.0) * Ip / (2.0 * L + 1.0) +
                         2.0 * e2 * (L + 1.0) * s1(L) * (t * F1m * F2 - Km));
      F1p = F1;
      F1 = F1m;
      F2p = F2;
      F2 = F2m;
      Ip = I;
      I = Im;
      Kp = K;
      K = Km;
      if (Li <= rows) set_couf(9, Li, I);
      // The integrals are bilinear in the two channels' scales: rescale them
      // with the channel whose function grows too large.
      const bool big1 = std::abs(F1) >= 1.0e15;
      if (big1 || std::abs(F2) >= 1.0e15) {
        if (big1) {
          F1 *= 1.0e-30;
          F1p *= 1.0e-30;
        } else {
          F2 *= 1.0e-30;
          F2p *= 1.0e-30;
        }
        I *= 1.0e-30;
        Ip *= 1.0e-30;
        K *= 1.0e-30;
        Kp *= 1.0e-30;
        for (int row = std::max(Li, 1); row <= rows; ++row) set_couf(9, row, couf(9, row) * 1.0e-30);
      }
    }
    const double cb = couf(1, 1) * couf(5, 1) / (F1 * F2);
    for (int row = 1; row <= rows; ++row) set_couf(9, row, CPH3(row) - cb * couf(9, row));
  }
  cards::listing().write(fcheck, direct[0][kFF], couf(9, 1), direct[3][kFF], couf(9, 2));

  // Integrals with irregular functions by upward recursion in l.
  static constexpr std::array<std::array<int, 2>, 4> kColumns{{{1, 5}, {3, 5}, {1, 7}, {3, 7}}};
  for (int kind = kGF; kind <= kGG; ++kind) {
    const int ucol = kColumns[kind][0], vcol = kColumns[kind][1];
    auto P = [&](int l) { return couf(ucol, l + 1) * couf(vcol, l + 1) / D; };
    auto Qb = [&](int l) { return couf(ucol, l) * couf(vcol, l + 1) / D; };
    double T2 = direct[0][kind], T1 = direct[3][kind];
    double M2 = direct[2][kind];
    const double D10 = direct[1][kind];
    double M1 = (1.5 * e2 * P(1) - 0.5 * s2(1.0) * D10 + 1.5 * s1(1.0) * (e2 / e1) * M2) / s2(2.0);
    for (int l = 2; l <= JLIM - 1; ++l) {
      const double x = l, xm = l - 1.0;
      const double a1 = (2.0 * x - 3.0) * x * x * s1(xm) * s2(xm) / (2.0 * x - 1.0);
      const double a2 = -(xm * xm * x * x * (e1 / e2 + e2 / e1) + (xm * xm + x * x) * e1 * e2);
      const double a3 = (2.0 * x + 1.0) * xm * xm * s1(x) * s2(x) / (2.0 * x - 1.0);
      const double a4 = 2.0 * e2 * x * s1(xm);
      const double a5 = -2.0 * xm * e1 * s2(x);
      const double a6 = -x * xm / 2.0;
      const double T = (a5 * (a6 * Qb(l) - M1) + a4 * (a6 * Qb(l - 1) - M2) - a2 * T1 - a1 * T2) / a3;
      const double b1 = s1(xm) * s2(x);
      const double b2 = -2.0 * e1 * e2 - x * ((x - 0.5) * e1 / e2 + (x + 0.5) * e2 / e1);
      const double b3 = s1(x) * s2(x + 1.0);
      const double b4 = -(x - 0.5) * e1 * s2(x);
      const double b5 = (x + 0.5) * e2 * s1(x);
      const double M = (b5 * P(l) + b4 * P(l - 1) - b2 * M1 - b1 * M2) / b3;
      set_couf(9 + kind, l + 1, T);
      T2 = T1;
      T1 = T;
      M2 = M1;
      M1 = M;
    }
  }
}

}  // namespace korv
