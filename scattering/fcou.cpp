// Coulomb wave functions: the driver FCOU (recursions in L with decimal
// exponents), the L = 0 dispatcher COU0 with its power series and Chebyshev
// solution, the asymptotic expansion COUA, the irregular function COUG, and the
// large-|eta| routines COUE and COUS. The special functions of eta (CPHA, CPSI)
// live in fcou_phase.cpp.
#include "scattering/fcou.hpp"

#include <cmath>
#include <complex>

#include "cards/record.hpp"
#include "run/storage.hpp"
#include "scattering/fcou_tables.hpp"

namespace korv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kHalfPi = 1.570796326794897;
constexpr double kQuarterPi = 0.785398163397448;
// 15 ln 10: converts a natural-log exponent into units of 15 decades.
constexpr double kExpSplit = 34.538776394910684;
// Values beyond this are rescaled by kRescale in every recursion in L.
constexpr double kOverflowGuard = 1.0e15;
constexpr double kRescale = 1.0e-15;
constexpr int kMaxTerms = 10000;

// Truncation toward zero, as the integer conversion of the formulas. An
// argument beyond the integers (an overflowed or invalid intermediate, which
// the check of the results then reports) saturates instead of converting
// with undefined behaviour; the bound keeps 15 times the result an int.
int trunc_int(double x) {
  constexpr double kLimit = 1.0e8;
  if (std::isnan(x)) return 0;
  if (!(std::fabs(x) < kLimit)) return x > 0.0 ? static_cast<int>(kLimit) : -static_cast<int>(kLimit);
  return static_cast<int>(x);
}

// The stop on arguments outside the range of the routine: |eta| <= 500,
// rho > 0, and results that a double holds at every L.
[[noreturn]] void out_of_range(double ETA, double RHO) {
  static const cards::Format fmt("('  FCOU   ***  ETA =',1p,d13.5,',  RHO =',d13.5,'   ARGUMENT OUT OFF RANGE')");
  cards::listing().write(fmt, ETA, RHO);
  stop_failure();
}

bool finite_values(std::span<const double> v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Matching radius of the expansions: above it the asymptotic series is used,
// below it the Chebyshev interval and the Taylor start of G.
double matching_radius(double eta) { return 1.666666666666667 * std::fabs(eta) + 7.5; }

// D(eta) = 1/C0(eta), the reciprocal of the Gamow factor, in the stated form.
double gamow_reciprocal(double eta) {
  const double v = kPi * eta;
  return std::exp(v / 2.0) * std::sqrt((std::exp(v) - std::exp(-v)) / (2.0 * v));
}

// Recursion coefficients between L-1 and L: S_L = sqrt(L^2 + eta^2)/L and
// T_L = eta/L + L/rho.
struct LadderCoefficients {
  double S;
  double T;
};
LadderCoefficients ladder(int L, double eta, double rho) {
  const double dL = L;
  return {std::sqrt(dL * dL + eta * eta) / dL, eta / dL + dL / rho};
}

// One upward step L-1 -> L of a Coulomb function and its derivative.
void step_up(const LadderCoefficients& c, double u, double up, double& uL, double& upL) {
  uL = (c.T * u - up) / c.S;
  upL = c.S * u - c.T * uL;
}

// Power series of the regular and the logarithmic parts at L = 0:
// A_k for rho*phi(rho) and B_k for the irregular remainder, tolerance 1e-14.
struct SeriesSums {
  double SA, SAp, SB, SBp;
};
SeriesSums irregular_series(double eta, double rho) {
  const double W0 = 2.0 * eta * (CPSI(eta) + kLn2);
  double A2 = 0.0, A1 = rho;
  double B2 = 1.0, B1 = W0 * rho;
  SeriesSums s{rho, 1.0, 1.0 + W0 * rho, W0};
  const double two_eta_rho = 2.0 * eta * rho;
  const double rho2 = rho * rho;
  for (int k = 2; k <= kMaxTerms; ++k) {
    const double dk = k;
    const double kk1 = dk * (dk - 1.0);
    const double Ak = (two_eta_rho * A1 - rho2 * A2) / kk1;
    const double Bk = (two_eta_rho * B1 - rho2 * B2 - 2.0 * eta * (2.0 * dk - 1.0) * Ak) / kk1;
    s.SA += Ak;
    s.SB += Bk;
    s.SAp += dk * Ak / rho;
    s.SBp += dk * Bk / rho;
    if (1.0e-14 * std::fabs(s.SA) >= std::fabs(Ak) && 1.0e-14 * std::fabs(s.SB) >= std::fabs(Bk)) break;
    A2 = A1;
    A1 = Ak;
    B2 = B1;
    B1 = Bk;
  }
  return s;
}

// Taylor series of a solution of u'' = -(1 - 2 eta/rho) u from the point d
// (value u, derivative up) to rho, summed until the terms fall below tol.
void taylor_transport(double eta, double d, double u, double up, double rho, double tol, double& u_rho,
                      double& up_rho) {
  const double h = d - rho;
  const double Q = 1.0 - 2.0 * eta / d;
  double c0 = u;
  double c1 = -h * up;
  double c2 = -Q * h * h * u / 2.0;
  double S = c0 + c1 + c2;
  double Sp = (c1 + 2.0 * c2) / h;
  const double h2 = h * h, h3 = h2 * h;
  for (int k = 3; k <= kMaxTerms; ++k) {
    const double dk = k;
    const double kk1 = dk * (dk - 1.0);
    const double ck = (1.0 - 2.0 / dk) * (h / d) * c2 - Q * h2 * c1 / kk1 + h3 * c0 / (d * kk1);
    S += ck;
    const double dterm = dk * ck / h;
    Sp += dterm;
    if (tol * std::fabs(S) >= std::fabs(ck) && tol * std::fabs(Sp) >= std::fabs(dterm)) break;
    c0 = c1;
    c1 = c2;
    c2 = ck;
  }
  u_rho = S;
  up_rho = -Sp;
}

// Regular function at L = 0 by its power series in rho (small rho).
void power_series_f0(double eta, double rho, double& F0, double& FP0) {
  double A2 = 0.0, A1 = rho;
  double S = rho, Sp = 1.0;
  const double two_eta_rho = 2.0 * eta * rho;
  const double rho2 = rho * rho;
  for (int k = 2; k <= kMaxTerms; ++k) {
    const double dk = k;
    const double Ak = (two_eta_rho * A1 - rho2 * A2) / (dk * (dk - 1.0));
    S += Ak;
    Sp += dk * Ak / rho;
    if (1.0e-10 * std::fabs(S) > std::fabs(A1) + std::fabs(Ak)) break;
    A2 = A1;
    A1 = Ak;
  }
  const double D = gamow_reciprocal(eta);
  F0 = S / D;
  FP0 = Sp / D;
}

// Regular function at L = 0 by a Chebyshev expansion of phi = F0/rho on
// [0, R0]. Two independent solutions of the coefficient recurrence are run
// backward and combined so that the expansion is even in the extension to
// negative index; the scale comes from the asymptotic value at R0 (eta >= 2.5)
// or from phi(0) = C0(eta).
void chebyshev_f0(double eta, double rho, double sig0, double& F0, double& FP0) {
  const double R0 = matching_radius(eta);
  const double s = eta >= 2.5 ? 1.0 : -1.0;
  double f_r0 = 0.0, fp_r0 = 0.0, g_r0 = 0.0, gp_r0 = 0.0;
  if (s > 0.0) COUA(eta, R0, f_r0, fp_r0, g_r0, gp_r0, sig0);

  const int N0 = eta >= 0.0 ? trunc_int(5.0 + 0.2 * eta) : trunc_int(5.0 - 0.5 * eta);
  const int N = 10 * (N0 / 2 + 1);
  const double x = 2.0 * rho / R0 - 1.0;

  // T_N and T_{N+1} by the upward recurrence.
  double t_lo = 1.0, t_hi = x;  // T_{n}, T_{n+1} with n = 0
  for (int n = 1; n <= N; ++n) {
    const double t_next = 2.0 * x * t_hi - t_lo;
    t_lo = t_hi;
    t_hi = t_next;
  }
  double tn = t_lo, tn1 = t_hi;  // T_N, T_{N+1}

  const double B = 8.0 * eta / R0 - 1.0;
  const double C = 4.0 / (R0 * R0);

  // Sequence state: a_n, a_{n+1}, a_{n+2}, b_n, b_{n+1}.
  struct Sequence {
    double a0, a1, a2, b0, b1;
  };
  Sequence p{1.0e-30, 0.0, 0.0, 0.0, 0.0};
  Sequence q{0.0, 0.0, 0.0, 1.0e-30, 0.0};
  double h = 0.0, g = 0.0, m = 0.0;  // first solution: sum T a, sum T b, endpoint sum
  double f = 0.0, e = 0.0, l = 0.0;  // second solution
  double spow = 1.0;                 // s^(N-n)
  double p_a1 = 0.0, q_a1 = 0.0;     // a_1 of each solution
  double p_a0 = 0.0, q_a0 = 0.0, p_b0 = 0.0, q_b0 = 0.0;
  double p_am1 = 0.0, q_am1 = 0.0;   // a_{-1}
  double t0 = 1.0;                   // T_0 as regenerated

  auto advance = [&](Sequence& z, int n) {
    const double dn = n;
    const double a_new = B * (z.a0 - z.a1) + z.a2 - C * (dn + 2.0) * z.b0 - C * (dn - 1.0) * z.b1;
    const double b_new = n >= 1 ? z.b1 + 4.0 * dn * z.a0 : 0.0;
    z.a2 = z.a1;
    z.a1 = z.a0;
    z.a0 = a_new;
    z.b1 = z.b0;
    z.b0 = b_new;
  };

  for (int n = N; n >= 0; --n) {
    h += tn * p.a0;
    g += tn * p.b0;
    m += spow * p.a0;
    f += tn * q.a0;
    e += tn * q.b0;
    l += spow * q.a0;
    if (n == 1) {
      p_a1 = p.a0;
      q_a1 = q.a0;
    }
    if (n == 0) {
      p_a0 = p.a0;
      q_a0 = q.a0;
      p_b0 = p.b0;
      q_b0 = q.b0;
      t0 = tn;
    }
    advance(p, n);
    advance(q, n);
    if (n == 0) {
      p_am1 = p.a0;
      q_am1 = q.a0;
    }
    const double t_prev = 2.0 * x * tn - tn1;
    tn1 = tn;
    tn = t_prev;
    spow *= s;
  }

  const double alpha = q_a1 - q_am1;
  const double beta = p_am1 - p_a1;
  const double c0 = alpha * p_a0 + beta * q_a0;
  const double d0 = alpha * p_b0 + beta * q_b0;
  const double Ub = (alpha * m + beta * l - c0 / 2.0) / t0;
  const double Hx = alpha * h + beta * f - c0 / 2.0;
  const double Dx = alpha * g + beta * e - d0 / 2.0;

  double Y = 0.0;
  if (s > 0.0) {
    Y = f_r0 / (Ub * R0);
  } else {
    const double v = kPi * eta;
    const double C0 = std::exp(-v / 2.0) * std::sqrt(2.0 * v / (std::exp(v) - std::exp(-v)));
    Y = C0 / Ub;
  }
  F0 = Y * rho * Hx;
  FP0 = Y * (rho * Dx / R0 + Hx);
}

// Turning-point expansions of F, F', G, G' at rho = 2 eta.
void turning_point_values(double eta, double& F0, double& FP0, double& G0, double& GP0) {
  using fcou_tables::kTurnA;
  using fcou_tables::kTurnB;
  const double e16 = std::pow(eta, 1.0 / 6.0);
  const double e23 = std::pow(eta, -2.0 / 3.0);  // eta^(-2/3)
  const double e43 = e23 * e23;                  // eta^(-4/3)
  const double em2 = 1.0 / (eta * eta);          // eta^-2
  const double e103 = em2 * e43;                 // eta^(-10/3)
  const double em4 = em2 * em2;                  // eta^-4
  const double e163 = em4 * e43;                 // eta^(-16/3)
  const double e83 = em2 * e23;                  // eta^(-8/3)
  const double e143 = em4 * e23;                 // eta^(-14/3)
  F0 = 0.7063326373 * e16 *
       (1.0 - kTurnA[0] * e43 - kTurnA[1] * em2 - kTurnA[2] * e103 - kTurnA[3] * em4 - kTurnA[4] * e163);
  G0 = 1.223404016 * e16 *
       (1.0 + kTurnA[0] * e43 - kTurnA[1] * em2 + kTurnA[2] * e103 - kTurnA[3] * em4 + kTurnA[4] * e163);
  FP0 = 0.4086957323 / e16 *
        (1.0 + kTurnB[0] * e23 + kTurnB[1] * em2 + kTurnB[2] * e83 + kTurnB[3] * em4 + kTurnB[4] * e143);
  GP0 = -0.7078817734 / e16 *
        (1.0 - kTurnB[0] * e23 + kTurnB[1] * em2 - kTurnB[2] * e83 + kTurnB[3] * em4 - kTurnB[4] * e143);
}

// Polynomial sum_{k} coef[k] * z^(n-k) by Horner's rule (coef[0] leads).
template <std::size_t N>
double horner_descending(const std::array<double, N>& coef, double z) {
  double sum = coef[0];
  for (std::size_t k = 1; k < N; ++k) sum = sum * z + coef[k];
  return sum;
}

// WKB form under the barrier (eta > 28, rho < 2 eta): F decays inward, G grows.
// The decimal exponent of G is split off into IEXP0 in steps of 15.
void wkb_decaying(double eta, double rho, double& F0, double& FP0, double& G0, double& GP0, int& IEXP0) {
  using fcou_tables::kD;
  using fcou_tables::kE;
  const double two_eta = 2.0 * eta;
  const double x = rho / two_eta;
  const double y = (1.0 - x) / x;
  const double m = 1.0 / (two_eta * std::pow(y, 1.5));
  const double r = m * m;
  const double y2 = y * y, y3 = y2 * y, y4 = y3 * y, y5 = y4 * y, y6 = y5 * y, y7 = y6 * y, y8 = y7 * y;
  const double y9 = y8 * y, y10 = y9 * y, y11 = y10 * y, y12 = y11 * y;

  const double B1 = -(9.0 * y2 + 6.0 * y + 5.0) / 48.0;
  const double B2 = -(945.0 * y6 + 1890.0 * y5 + 1395.0 * y4 + 12300.0 * y3 + 25191.0 * y2 + 19890.0 * y + 5525.0) /
                    46080.0;
  const double PQ = horner_descending(fcou_tables::kP, y);
  const double PX = horner_descending(fcou_tables::kX, y);
  // The corrections m*B1, m*r*B2, -m*r^2*PQ, -m*r^3*PX are the phase integrals
  // of the WKB orders 1/eta, 1/eta^3, 1/eta^5, 1/eta^7. The last enters with a
  // minus sign: its derivative is the PE term of E below, and under y = -t,
  // r = -u it continues into the +PX(-t) u^3 term of the oscillatory phase.
  // With a plus sign it doubles the error instead of removing it (6e-7 in
  // place of 1.5e-7 at eta rho = 12, the small-rho end of this form).
  const double T = two_eta * (std::asin(std::sqrt(x)) + std::sqrt(x * (1.0 - x)) - kHalfPi) +
                   m * (B1 + r * (B2 + r * (-PQ - PX * r)));

  const double M4 = (-3.0 * y4 - 4.0 * y3 + 6.0 * y2 + 12.0 * y + 5.0) / 64.0;
  const double M8 = (-27.0 * y8 - 72.0 * y7 - 68.0 * y6 + 360.0 * y5 + 2190.0 * y4 + 4808.0 * y3 + 5148.0 * y2 +
                     2712.0 * y + 565.0) /
                    2048.0;
  const double M12 = (-81.0 * y12 - 324.0 * y11 - 486.0 * y10 - 404.0 * y9 + 4509.0 * y8 + 52344.0 * y7 +
                      233436.0 * y6 + 567864.0 * y5 + 838521.0 * y4 + 775884.0 * y3 + 441450.0 * y2 +
                      141660.0 * y + 19675.0) /
                     6144.0;
  const double Lambda = -0.25 * std::log(y) + r * (M4 + r * (M8 + M12 * r));

  const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x, x6 = x5 * x, x7 = x6 * x;
  const double D = r / x4;
  const double AL = (3.0 - 8.0 * x) / 32.0;
  const double AM = (24.0 * x2 - 12.0 * x + 3.0) / 64.0;
  const double AN = (-1536.0 * x3 + 704.0 * x2 - 336.0 * x + 63.0) / 2048.0;
  const double AO = (1920.0 * x4 - 576.0 * x3 + 504.0 * x2 - 180.0 * x + 27.0) / 1024.0;
  const double AY = (40320.0 * x6 + 10560.0 * x5 + 13248.0 * x4 - 7560.0 * x3 + 3132.0 * x2 - 756.0 * x + 81.0) /
                    2048.0;
  const double PD = -kD[5] * x5 + kD[4] * x4 - kD[3] * x3 + kD[2] * x2 - kD[1] * x + kD[0];
  const double PE = kE[0] - kE[1] * x + kE[2] * x2 - kE[3] * x3 + kE[4] * x4 - kE[5] * x5 - kE[6] * x6 - kE[7] * x7;
  const double E = two_eta * std::sqrt(y) + (m / (y * x4)) * (AL + AN * D + PD * D * D + PE * D * D * D);
  const double Fq = (1.0 / (x2 * y)) * (0.25 + AM * D + AO * D * D + AY * D * D * D);

  const int w = trunc_int((Lambda - T) / kExpSplit);
  IEXP0 = 15 * w;
  const double shift = w * kExpSplit;
  F0 = 0.5 * std::exp(T + Lambda + shift);
  G0 = std::exp(Lambda - T - shift);
  FP0 = F0 * (E + Fq) / two_eta;
  GP0 = G0 * (Fq - E) / two_eta;
}

// WKB form in the classically allowed region (rho beyond 2 eta for eta > 28,
// every rho with |eta| rho >= 14.0625 for eta < -8).
void wkb_oscillatory(double eta, double rho, double& F0, double& FP0, double& G0, double& GP0) {
  using fcou_tables::kD;
  using fcou_tables::kE;
  const double two_eta = 2.0 * eta;
  const double s = two_eta / rho;
  const double t = 1.0 - s;
  const double u = 1.0 / (two_eta * two_eta * t * t * t);
  const double v = s * s * u;
  const double q = 1.0 / (two_eta * std::pow(t, 1.5));
  const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t, t6 = t5 * t, t7 = t6 * t, t8 = t7 * t;
  const double t9 = t8 * t, t10 = t9 * t, t11 = t10 * t, t12 = t11 * t;

  const double S4 = 3.0 * t4 - 4.0 * t3 - 6.0 * t2 + 12.0 * t - 5.0;
  const double S8 = (-27.0 * t8 + 72.0 * t7 - 68.0 * t6 - 360.0 * t5 + 2190.0 * t4 - 4808.0 * t3 + 5148.0 * t2 -
                     2712.0 * t + 565.0) /
                    32.0;
  const double S12 = (81.0 * t12 - 324.0 * t11 + 486.0 * t10 - 404.0 * t9 - 4509.0 * t8 + 52344.0 * t7 -
                      233436.0 * t6 + 567864.0 * t5 - 838521.0 * t4 + 775884.0 * t3 - 441450.0 * t2 +
                      141660.0 * t - 19675.0) /
                     96.0;
  const double Lambda = -0.25 * std::log(t) + (u / 64.0) * (S4 + S8 * u + S12 * u * u);
  const double A = std::exp(Lambda);

  const double A1 = -(9.0 * t2 - 6.0 * t + 5.0) / 48.0;
  const double A2 = (945.0 * t6 - 1890.0 * t5 + 1395.0 * t4 - 12300.0 * t3 + 25191.0 * t2 - 19890.0 * t + 5525.0) /
                    46080.0;
  const double A4 = -horner_descending(fcou_tables::kP, -t);
  const double A7 = horner_descending(fcou_tables::kX, -t);
  const double st = std::sqrt(t);
  const double Phi = two_eta * (0.5 * std::log(std::fabs((st - 1.0) / (st + 1.0))) + st / s) + kQuarterPi +
                     q * (A1 + A2 * u + A4 * u * u + A7 * u * u * u);
  const double Fw = A * std::sin(Phi);
  const double Gw = A * std::cos(Phi);

  const double s2 = s * s, s3 = s2 * s, s4 = s3 * s, s5 = s4 * s, s6 = s5 * s, s7 = s6 * s;
  const double AB = -s2 + 4.0 * s - 8.0;
  const double AC = (9.0 * s4 - 60.0 * s3 + 168.0 * s2 - 192.0 * s + 640.0) / 16.0;
  const double AR = (-27.0 * s6 + 252.0 * s5 - 1044.0 * s4 + 2520.0 * s3 - 4416.0 * s2 - 3520.0 * s - 13440.0) / 32.0;
  const double BB = (3.0 * s - 8.0) / 32.0;
  const double BC = (-63.0 * s3 + 336.0 * s2 - 704.0 * s + 1536.0) / 2048.0;
  const double PDs = kD[0] * s5 - kD[1] * s4 + kD[2] * s3 - kD[3] * s2 + kD[4] * s - kD[5];
  const double PEs = -kE[0] * s7 + kE[1] * s6 - kE[2] * s5 + kE[3] * s4 - kE[4] * s3 + kE[5] * s2 + kE[6] * s + kE[7];
  // P = d(Lambda)/ds and Q = d(Phi)/ds; d/drho = -(2 eta/rho^2) d/ds.
  const double P = 1.0 / (4.0 * t) + (3.0 * v / (64.0 * t)) * (AB + AC * v + AR * v * v);
  const double Q = -two_eta * st / s2 + (q * s / t) * (BB + BC * v + PDs * v * v + PEs * v * v * v);

  // Without a turning point (attraction) the WKB phase runs a quarter period
  // ahead of the Coulomb phase: F = -G_w, G = F_w.
  if (eta > 0.0) {
    F0 = Fw;
    G0 = Gw;
  } else {
    F0 = -Gw;
    G0 = Fw;
  }
  const double k = -two_eta / (rho * rho);
  FP0 = k * (P * F0 + Q * G0);
  GP0 = k * (P * G0 - Q * F0);
}

}  // namespace

void COUA(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, double SIG0) {
  double f = 1.0, g = 0.0, fh = 0.0, gh = 1.0 - ETA / RHO;
  double Sf = f, Sg = g, Sfh = fh, Sgh = gh;
  double M = 0.0;
  for (int k = 0; k <= kMaxTerms; ++k) {
    const double dk = k;
    const double ak = (2.0 * dk + 1.0) * ETA / ((2.0 * dk + 2.0) * RHO);
    const double bk = (ETA * ETA - dk * (dk + 1.0)) / ((2.0 * dk + 2.0) * RHO);
    const double f1 = ak * f - bk * g;
    const double g1 = ak * g + bk * f;
    const double fh1 = ak * fh - bk * gh - f1 / RHO;
    const double gh1 = ak * gh + bk * fh - g1 / RHO;
    f = f1;
    g = g1;
    fh = fh1;
    gh = gh1;
    Sf += f;
    Sg += g;
    Sfh += fh;
    Sgh += gh;
    if (std::fabs(f) > M) M = std::fabs(f);
    // Stop at convergence, or where the semiconvergent terms start to grow.
    if (std::fabs(f) < 1.0e-10 * M || bk < -1.0) break;
  }
  const double theta = RHO - ETA * std::log(2.0 * RHO) + SIG0;
  const double c = std::cos(theta), s = std::sin(theta);
  F0 = Sg * c + Sf * s;
  FP0 = Sgh * c + Sfh * s;
  G0 = Sf * c - Sg * s;
  GP0 = Sfh * c - Sgh * s;
}

void COUG(double ETA, double RHO, double& G0, double& GP0, double SIG0) {
  bool taylor = false;
  if (ETA <= 0.0) {
    taylor = RHO > 9.0 + ETA / 2.0;
  } else {
    // Single-precision constants of the region boundaries.
    constexpr double c075 = 0.07500000298023224;
    constexpr double c15 = 0.15000000596046448;
    constexpr double c735 = 7.349999904632568;
    taylor = RHO > (54.0 - ETA) * 0.0125 && (ETA > 22.0 || RHO > (30.0 - ETA) * 0.05) &&
             (ETA > 18.0 || RHO > (26.0 - ETA) * c075) && (ETA > 10.0 || RHO > (18.0 - ETA) * c15) &&
             (ETA > 3.0 || RHO > (3.0 - ETA) * c735 + 2.25);
  }
  if (taylor) {
    // Asymptotic G at R0, carried inward by its Taylor series.
    const double R0 = matching_radius(ETA);
    double f = 0.0, fp = 0.0, g = 0.0, gp = 0.0;
    COUA(ETA, R0, f, fp, g, gp, SIG0);
    taylor_transport(ETA, R0, g, gp, RHO, 1.0e-11, G0, GP0);
    return;
  }
  const SeriesSums s = irregular_series(ETA, RHO);
  const double D = gamow_reciprocal(ETA);
  const double lr = std::log(RHO);
  G0 = D * (2.0 * ETA * lr * s.SA + s.SB);
  GP0 = D * (2.0 * ETA * (lr * s.SAp + s.SA / RHO) + s.SBp);
}

void COUS(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, double SIG0, int& IEXP0,
          int MODE) {
  if (MODE == 1) {
    // Power series; the Gamow factor carries the large exponent of G.
    const double v = kPi * ETA;
    double D = 0.0;
    if (std::fabs(v) > 36.0) {
      if (v > 0.0) {
        const int w = trunc_int(v / kExpSplit);
        IEXP0 = 15 * w;
        D = std::exp(v - w * kExpSplit) / std::sqrt(2.0 * v);
      } else {
        D = 1.0 / std::sqrt(-2.0 * v);
      }
    } else {
      D = std::sqrt((std::exp(2.0 * v) - 1.0) / (2.0 * v));
    }
    const SeriesSums s = irregular_series(ETA, RHO);
    const double lr = std::log(RHO);
    F0 = s.SA / D;
    FP0 = s.SAp / D;
    G0 = D * (2.0 * ETA * lr * s.SA + s.SB);
    GP0 = D * (2.0 * ETA * (lr * s.SAp + s.SA / RHO) + s.SBp);
    return;
  }

  // Chebyshev expansion in x = 4 eta/rho - 1 of the complex amplitude A(rho)
  // of G + iF = A e^{i theta}, normalised to 1 at rho -> infinity (x = -1).
  using cplx = std::complex<double>;
  const int N = 2 * (trunc_int(0.25 * ETA + 40.0) / 2);
  const double x = 4.0 * ETA / RHO - 1.0;
  double t_lo = 1.0, t_hi = x;
  for (int n = 1; n <= N; ++n) {
    const double t_next = 2.0 * x * t_hi - t_lo;
    t_lo = t_hi;
    t_hi = t_next;
  }
  double tn = t_lo, tn1 = t_hi;
  const cplx ieta(0.0, ETA);
  cplx a0(1.0e-25, 0.0), a1(0.0, 0.0), b0(0.0, 0.0), b1(0.0, 0.0);
  cplx S(0.0, 0.0), Sp(0.0, 0.0), Sinf(0.0, 0.0);
  cplx c_first(0.0, 0.0), a_first(0.0, 0.0);
  double sign = 1.0;  // (-1)^n, N even
  for (int n = N; n >= 0; --n) {
    const double dn = n;
    const cplx c = (0.5 * (b0 + b1) + (0.5 + ieta) * a1 + (dn + 1.0 - 3.0 * ieta) * a0) /
                   (-(dn + ieta) * (dn + 1.0 + ieta));
    S += c * tn;
    Sp += a0 * tn;
    Sinf += sign * c;
    if (n == 0) {
      c_first = c;
      a_first = a0;
    } else {
      const cplx a_new = a1 + 4.0 * dn * c;
      const cplx b_new = b1 + 4.0 * dn * a0;
      a1 = a0;
      a0 = a_new;
      b1 = b0;
      b0 = b_new;
    }
    const double t_prev = 2.0 * x * tn - tn1;
    tn1 = tn;
    tn = t_prev;
    sign = -sign;
  }
  S -= c_first / 2.0;
  Sp -= a_first / 2.0;
  Sinf -= c_first / 2.0;
  const double theta = RHO - ETA * std::log(2.0 * RHO) + SIG0;
  const cplx Nf = std::exp(cplx(0.0, theta)) / Sinf;
  const cplx GF = Nf * S;
  const cplx GFp = Nf * (cplx(0.0, 1.0 - ETA / RHO) * S - (2.0 * ETA / (RHO * RHO)) * Sp);
  G0 = GF.real();
  F0 = GF.imag();
  GP0 = GFp.real();
  FP0 = GFp.imag();
}

void COUE(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, int& IEXP0, double SIG0) {
  IEXP0 = 0;
  if (ETA < -8.0) {
    if (std::fabs(ETA) * RHO >= 14.0625) {
      wkb_oscillatory(ETA, RHO, F0, FP0, G0, GP0);
    } else {
      COUS(ETA, RHO, F0, FP0, G0, GP0, SIG0, IEXP0, 1);
    }
    return;
  }
  const double two_eta = 2.0 * ETA;
  if (std::fabs(RHO - two_eta) <= 1.0e-9) {
    turning_point_values(ETA, F0, FP0, G0, GP0);
    return;
  }
  if (RHO < two_eta && ETA * RHO <= 12.0) {
    COUS(ETA, RHO, F0, FP0, G0, GP0, SIG0, IEXP0, 1);
    return;
  }
  const double X = two_eta - 6.75 * std::pow(ETA, 0.4);
  if (RHO <= X) {
    wkb_decaying(ETA, RHO, F0, FP0, G0, GP0, IEXP0);
    return;
  }
  if (RHO < two_eta) {
    // Close below the turning point the WKB form is poor: F is carried from
    // X outward and G from the turning point inward by Taylor series. The
    // exponent of G stays below 15 decades here for |eta| <= 500.
    double f = 0.0, fp = 0.0, g = 0.0, gp = 0.0;
    int iexp_x = 0;
    wkb_decaying(ETA, X, f, fp, g, gp, iexp_x);
    taylor_transport(ETA, X, f, fp, RHO, 1.0e-10, F0, FP0);
    turning_point_values(ETA, f, fp, g, gp);
    taylor_transport(ETA, two_eta, g, gp, RHO, 1.0e-10, G0, GP0);
    IEXP0 = 0;
    return;
  }
  if (RHO - two_eta >= 20.0 * std::pow(ETA, 0.25)) {
    wkb_oscillatory(ETA, RHO, F0, FP0, G0, GP0);
  } else {
    COUS(ETA, RHO, F0, FP0, G0, GP0, SIG0, IEXP0, 0);
  }
}

void COU0(double ETA, double RHO, double& F0, double& FP0, double& G0, double& GP0, int& IEXP0,
          double& SIG0) {
  SIG0 = CPHA(ETA);
  IEXP0 = 0;
  if (ETA > 28.0 || ETA < -8.0) {
    COUE(ETA, RHO, F0, FP0, G0, GP0, IEXP0, SIG0);
    return;
  }
  if (ETA == 0.0) {
    F0 = std::sin(RHO);
    FP0 = std::cos(RHO);
    G0 = std::cos(RHO);
    GP0 = -std::sin(RHO);
    return;
  }
  if (RHO >= matching_radius(ETA)) {
    COUA(ETA, RHO, F0, FP0, G0, GP0, SIG0);
    return;
  }
  if ((ETA > 0.0 && ETA < 10.0 && RHO < 2.0) || (ETA >= 10.0 && (5.0 * RHO + 60.0) * 0.14285714285714285 < ETA)) {
    power_series_f0(ETA, RHO, F0, FP0);
  } else {
    chebyshev_f0(ETA, RHO, SIG0, F0, FP0);
  }
  COUG(ETA, RHO, G0, GP0, SIG0);
}

namespace {
// Every L from the L = 0 values by the recursions; the arguments are checked.
void FCOU_values(int LMAX, double ETA, double RHO, std::span<double> F, std::span<double> FP, std::span<double> G,
                 std::span<double> GP, std::span<int> IEXP, double& SIG0);
}  // namespace

void FCOU(int LMAX, double ETA, double RHO, std::span<double> F, std::span<double> FP, std::span<double> G,
          std::span<double> GP, std::span<int> IEXP, double& SIG0) {
  // Written so that a NaN argument fails the test too.
  if (!(RHO > 0.0) || !(std::fabs(ETA) <= 500.0) || !std::isfinite(RHO)) out_of_range(ETA, RHO);
  FCOU_values(LMAX, ETA, RHO, F, FP, G, GP, IEXP, SIG0);
  // At a very small rho the functions of the higher L leave the range of a
  // double (F_L ~ rho^(L+1), G_L ~ rho^-L): the arguments are out of range.
  const std::size_t n = static_cast<std::size_t>(LMAX < 1 ? 1 : LMAX + 1);
  if (!finite_values(F.first(n)) || !finite_values(FP.first(n)) || !finite_values(G.first(n)) ||
      !finite_values(GP.first(n)) || !std::isfinite(SIG0))
    out_of_range(ETA, RHO);
}

namespace {

void FCOU_values(int LMAX, double ETA, double RHO, std::span<double> F, std::span<double> FP, std::span<double> G,
                 std::span<double> GP, std::span<int> IEXP, double& SIG0) {
  COU0(ETA, RHO, F[0], FP[0], G[0], GP[0], IEXP[0], SIG0);
  if (LMAX < 1) return;

  // Turning point of angular momentum L and the first L whose turning point
  // lies beyond rho: below it the upward recursion is stable for both F and
  // G, above it F must be recurred downward.
  const double eta2 = ETA * ETA;
  auto turning = [&](int L) { return ETA + std::sqrt(eta2 + static_cast<double>(L) * (L + 1)); };
  int LTP = 0;
  bool inside = true;  // a turning point lies within 0 .. LMAX
  if ((ETA > 0.0 && 2.0 * ETA > RHO) || RHO < ETA + std::sqrt(eta2 + 1.0)) {
    LTP = 0;
  } else if (RHO >= turning(LMAX)) {
    inside = false;
  } else {
    while (LTP < LMAX && !(turning(LTP) > RHO)) ++LTP;
  }
  const int LF = inside ? LTP : LMAX;  // last L done by the upward recursion

  for (int L = 1; L <= LF; ++L) {
    const LadderCoefficients c = ladder(L, ETA, RHO);
    step_up(c, F[L - 1], FP[L - 1], F[L], FP[L]);
    step_up(c, G[L - 1], GP[L - 1], G[L], GP[L]);
    IEXP[L] = IEXP[0];
  }
  if (!inside) return;

  // Downward recursion for F from well above the turning point (Miller):
  // the dominant solution downward is the regular one.
  const double f_saved = F[LTP];
  const double fp_saved = FP[LTP];
  int LB = trunc_int(5.0 * std::fabs(ETA)) + LTP + 25;
  if (LB < LMAX) LB = LMAX;
  double u = 1.0, up = 1.0;
  for (int L = LB + 1; L > LTP; --L) {
    const LadderCoefficients c = ladder(L, ETA, RHO);
    const double u_low = (c.T * u + up) / c.S;
    const double up_low = c.T * u_low - c.S * u;
    u = u_low;
    up = up_low;
    if (std::fabs(u) >= kOverflowGuard || std::fabs(up) >= kOverflowGuard) {
      u *= kRescale;
      up *= kRescale;
    }
    if (L - 1 <= LMAX) {
      F[L - 1] = u;
      FP[L - 1] = up;
    }
  }

  // Normalise to the values at LTP, recur G upward with its exponent, and put
  // F, F' on the decimal scale of G through the Wronskian products F'G and FG'
  // (each of order 1/2 under the barrier).
  const double rF = f_saved / F[LTP];
  const double rFp = fp_saved / FP[LTP];
  int IEG = IEXP[0] / 15;
  for (int L = LTP; L <= LMAX; ++L) {
    F[L] *= rF;
    FP[L] *= rFp;
    if (L == 0) continue;
    step_up(ladder(L, ETA, RHO), G[L - 1], GP[L - 1], G[L], GP[L]);
    if (std::fabs(G[L]) >= kOverflowGuard || std::fabs(GP[L]) >= kOverflowGuard) {
      G[L] *= kRescale;
      GP[L] *= kRescale;
      ++IEG;
    }
    IEXP[L] = 15 * IEG;
    // A zero factor has no decimal exponent to read (and its logarithm would
    // not convert to an integer); such a value needs no rescaling.
    if (F[L] == 0.0 || FP[L] == 0.0 || G[L] == 0.0 || GP[L] == 0.0) continue;
    const double A1 = std::log10(std::fabs(FP[L])) + std::log10(std::fabs(G[L]));
    const double B = A1 >= 0.0 ? 1.0 : 0.0;
    const int IE1 = trunc_int(A1 + B);
    const double A2 = std::log10(std::fabs(GP[L])) + std::log10(std::fabs(F[L])) + B;
    const int IE2 = trunc_int(A2);
    F[L] *= std::pow(10.0, -IE2);
    FP[L] *= std::pow(10.0, -IE1);
  }
}

}  // namespace

}  // namespace korv
