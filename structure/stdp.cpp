#include "structure/stdp.hpp"

#include <climits>
#include <cmath>
#include <cstdint>

#include "cards/record.hpp"
#include "results/recorder.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

constexpr double kFourOverSqrtPi = 2.256758334191;  // 4/sqrt(π), oscillator normalisation
constexpr double kTwoAmuOverHbarC2 = 0.0478326;     // 2·u/(ħc)², MeV⁻¹ fm⁻²
constexpr double kEtaPerCharge = 0.0344361325;      // e²·u/(ħc)² (η = RMU·ZZ·this/κ), fm⁻¹
constexpr double kThirdPower = 0.3333333333;        // A^(1/3) for the radii
constexpr float kZeroBinding = 0.01f;               // binding energy used for E <= 0, MeV
constexpr double kStartDepth = 35.0;                // first depth of the search, MeV
constexpr double kMismatchTolerance = 1e-10;

// List of the function as pairs (point index, value), six pairs per line; the
// item list is built at run time because indices and values alternate.
void print_function(RealView U, int INM) {
  static const cards::Format f("(6(i6,e15.6))");
  cards::detail::OutList list;
  for (int k = 1; k <= INM; ++k) {
    list.add(k);
    list.add(U(k));
  }
  cards::listing().write_list(f, list.values);
}

// Normalised oscillator function with n nodes and orbital L, evaluated at
// r = k·HEFF: C·X^(L+1)·exp(−X²/2)·Σ_u t_u with X = a·r, the sum being the
// Laguerre polynomial L_n^(L+1/2)(X²) scaled so that its constant term is 1.
void oscillator(RealView U, int n, int L, double a, int INM, float HEFF, float H) {
  double C = kFourOverSqrtPi * a;
  for (int o = 1; o <= L; ++o) C = C / (o + 0.5);
  for (int u = 1; u <= n; ++u) C = C * (u + L + 0.5) / u;
  // C^2 ~ a n^(L+1/2) / Gamma(L + 3/2): beyond the range of a double the
  // orbit has no representable function (L of a few hundred, or many nodes
  // with a large L); it is refused before the points are computed.
  if (!std::isnormal(C)) {
    if (C == 0.0) illegal_value("L", static_cast<std::int64_t>(L));
    illegal_value("N", static_cast<std::int64_t>(n + 1));
  }
  C = std::sqrt(C * HEFF / H);
  double r = 0.0;
  for (int k = 1; k <= INM; ++k) {
    r = r + HEFF;
    const double X = a * r;
    const double X2 = X * X;
    double t = C * std::exp(0.5 * ((L + 1) * std::log(X2) - X2));
    double S = t;
    for (int u = 1; u <= n; ++u) {
      t = t * 2.0 * (u - n - 1) * X2 / (u * (2.0 * L + 2.0 * u + 1.0));
      S = S + t;
    }
    // With very many nodes the terms of the sum leave the range of a double
    // (or the value that of a float) within the first points: the orbit is
    // refused there instead of after its INM points.
    if (!std::isfinite(static_cast<float>(S))) illegal_value("N", static_cast<std::int64_t>(n + 1));
    U.set(k, static_cast<float>(S));
  }
}

// Woods–Saxon shape f = 1/(1 + E) and E/(1 + E)², E = exp((r − R)/a). Both are
// formed from exp(−|r − R|/a) so that nothing overflows far from the surface;
// a zero diffuseness gives the sharp-edged (square-well) limit.
struct Shape {
  double f, bell;
};
Shape woods_saxon(double r, double R, double a) {
  if (a == 0.0) return {r < R ? 1.0 : (r > R ? 0.0 : 0.5), 0.0};
  const double x = (r - R) / a;
  const double t = std::exp(-std::fabs(x));
  const double f = x > 0.0 ? t / (1.0 + t) : 1.0 / (1.0 + t);
  return {f, t / ((1.0 + t) * (1.0 + t))};
}

// The Numerov table: column 1 the Numerov function y = (1 − Q/12)·u at
// r = (m − 1)·HS (row 1 the origin), columns 2 and 3 the depth-independent
// part c2 and the shape c3 = −f of Q = V·FAC·c3 + c2 at r = m·HS.
struct NumerovTable {
  DoubleView Y, C2, C3;
  double q(double VF, int m) const { return VF * C3(m) + C2(m); }
};

// Numerov step: y(next) from y(current) and y(previous) with the coefficient
// Q at the current point.
inline double numerov(double Q, double y_current, double y_previous) {
  return (2.0 + Q / (1.0 - Q / 12.0)) * y_current - y_previous;
}

// Asymptotic solution beyond the last point, in x = κ·r, of
// u'' = (1 + 2η/x + L(L+1)/x²)·u: the ratio of the Numerov functions at the
// last two points, and the tail integral of (u/u(X0))² in x units.
struct Asymptote {
  double RT;  // u(Rmax − HS)/u(Rmax)
  double TN;  // ∫ from X0 to ∞ of (u/u(X0))² dx
  int K, NN;  // enlargements used and points of the last one
  bool converged;
};

Asymptote asymptote(double kappa, double eta, int L, double Rmax, double HS) {
  const double X0 = kappa * Rmax;
  const double X1 = kappa * (Rmax - HS);
  const int NSUB = static_cast<int>(5.0 * (X0 - X1) + 1.0);
  const double DX = (X0 - X1) / NSUB;
  const double inverse_step = 1.0 / DX;
  const int NB = inverse_step >= 100.0 ? 100 : static_cast<int>(inverse_step);
  const double LL1 = static_cast<double>(L) * (L + 1);
  auto qx = [&](double x) { return DX * DX * (1.0 + LL1 / (x * x) + 2.0 * eta / x); };

  // Downward recursion of the ratio T = y(x − DX)/y(x) from a start far out,
  // where the solution is taken as e^(−x); the start is moved outwards until
  // the ratio at X0 no longer depends on it. S sums (u/u(x))² on the way.
  Asymptote a{};
  double T = 1.0, T_prev = 1.0, S = 0.0;
  int K = 1, NN = 0;
  for (K = 1; K <= 20; ++K) {
    NN = 2 * K * NB;
    double x = X0 + NN * DX;
    T = std::exp(DX);
    S = 0.5 / DX + 0.5;
    double q = qx(x);
    for (int s = 1; s <= NN; ++s) {
      const double d1 = 1.0 - q / 12.0;
      T = 2.0 + q / d1 - 1.0 / T;
      x = x - DX;
      q = qx(x);
      const double Z = T * d1 / (1.0 - q / 12.0);
      S = S / (Z * Z) + 1.0;
    }
    if (std::fabs(T - T_prev) < 1e-9 * std::fabs(T - 1.0)) break;
    T_prev = T;
  }
  a.converged = K <= 20;
  a.K = K;
  a.NN = NN;
  a.TN = (S - 0.5) * DX;

  // Inward from X0 to X1 = κ·(Rmax − HS) with the converged ratio.
  double y_previous = 1.0 / T, y_current = 1.0, x = X0;
  for (int s = 1; s <= NSUB; ++s) {
    const double y_next = numerov(qx(x), y_current, y_previous);
    y_previous = y_current;
    y_current = y_next;
    x = x - DX;
  }
  a.RT = (1.0 - qx(X0) / 12.0) * y_current / (1.0 - qx(X1) / 12.0);
  return a;
}

struct SaxonCards {
  double CM = 0, ZZ = 0, RC = 0, RS = 0, AS = 0, CLS = 0, RLS = 0, ALS = 0;
  float ANL = 0;
};

// Truncation of a positive ratio to an index, or −1 when it is not a finite
// value inside the integer range (the caller rejects it).
int truncated_index(double x) {
  if (!(x >= 0.0 && x < static_cast<double>(INT_MAX))) return -1;
  return static_cast<int>(x);
}

void saxon_woods(RealView U, int NQ1, int L, int NQ3, double& ALP, DoubleView DS, int INM, float HEFF,
                 float H, Options& opt, bool print, int NDIM, int AVAIL, int& USED) {
  SaxonCards c;
  static const cards::Format fcards("(6F10.5)");
  cards::deck().read(fcards, c.CM, c.ZZ, c.RC, c.RS, c.AS, c.CLS, c.RLS, c.ALS, c.ANL);

  if (!(ALP > 0.0)) ALP = kZeroBinding;
  const double HS = 0.25 * HEFF;
  const int NP = 4 * INM + 1;
  const double Rmax = NP * HS;
  const double core = c.CM - 1.0;
  const double A3 = std::pow(core, kThirdPower);
  const double R0 = c.RS * A3, RSO = c.RLS * A3, RCOUL = c.RC * A3;
  const double RMU = core / c.CM;
  const double FAC = kTwoAmuOverHbarC2 * RMU * HS * HS;
  const double kappa = std::sqrt(ALP * FAC) / HS;
  const double eta = RMU * kEtaPerCharge * c.ZZ / kappa;
  const int ls = NQ3 > 0 ? L : -(L + 1);  // <l·σ>
  const int MATCH = truncated_index(R0 / HS);
  const int NODES2 = 2 * (NQ1 - 1);
  const int ISTART = static_cast<int>(2.0 + std::sqrt(static_cast<double>(L) * (L + 1.0) / 12.0));

  static const cards::Format fhead("(5x,'N =',i3,5x,'L =',i3,5x,'J =',i3,5x,'SAXON-WOODS POTENTIAL')");
  static const cards::Format fsteps("(10x,'NUMBER OF STEP MULTIPLIED BY 4',10x,i4,' STEP,AGREEMENT AT',i4,' TH')");
  static const cards::Format fparams(
      "(10x,'TOTAL MASS',f7.1,10x,'PRODUCT OF CHARGES',f7.1,10x,'COULOMB RADIUS',f10.4/10x,"
      "'SEARCH ON THE CENTRAL POTENTIAL STRENGTH     REDUCED RADIUS',f10.4,5x,'DIFFUSENESS',f10.4/10x,"
      "'L.S COUPLING STRENGTH',f10.4,5x,'REDUCED RADIUS',f10.4,5x,'DIFFUSIVITY',f10.4/10x,"
      "'******** BINDING ENERGY',f10.4,' MEV ******')");
  static const cards::Format fnonloc("(/10x,' NON-LOCALITY PARAMETER',d15.6/)");
  cards::listing().write(fhead, NQ1, L, NQ3);
  cards::listing().write(fsteps, 4 * INM, MATCH);
  cards::listing().write(fparams, c.CM, c.ZZ, c.RC, c.RS, c.AS, c.CLS, c.RLS, c.ALS, ALP);
  if (opt.lo(11)) cards::listing().write(fnonloc, c.ANL);

  const int need = 6 * (4 * INM + 2);
  if (!storage_check(opt, 3, NDIM, static_cast<std::int64_t>(NDIM) - AVAIL + need)) fail_in("STDP");

  // The well must hold a core, a spin–orbit term needs a surface of finite
  // thickness, the decay must be resolved by the step, and the matching
  // radius R0 must lie between the start rows and the last point of the grid.
  if (!(core > 0.0)) {
    static const cards::Format f("(' TOTAL MASS',f7.1,' LEAVES NO CORE FOR THE SAXON-WOODS POTENTIAL')");
    cards::listing().write(f, c.CM);
    fail_in("STDP");
  }
  if (c.CLS != 0.0 && c.ALS == 0.0) {
    static const cards::Format f(
        "(' SPIN-ORBIT STRENGTH',f10.4,' WITH A ZERO DIFFUSIVITY: THE SURFACE TERM IS SINGULAR')");
    cards::listing().write(f, c.CLS);
    fail_in("STDP");
  }
  // Beyond (κ·HS)² = 12 the Numerov factor 1 − Q/12 changes sign outside the
  // well and no decaying solution can be followed on this step.
  if (!(ALP * FAC < 12.0)) {
    static const cards::Format f("(' BINDING ENERGY',e15.6,' MEV TOO LARGE FOR THE INTEGRATION STEP',f10.5,' FM')");
    cards::listing().write(f, ALP, HS);
    fail_in("STDP");
  }
  if (MATCH < ISTART || MATCH > NP - 1) {
    static const cards::Format f(
        "(' CENTRAL RADIUS',e15.6,' FM OUTSIDE THE INTEGRATION RANGE',f10.4,' TO',f10.4,' FM:',"
        "' NO MATCHING POINT')");
    cards::listing().write(f, R0, ISTART * HS, Rmax);
    fail_in("STDP");
  }

  const NumerovTable tab{DS.sub(1, NP + 1), DS.sub(NP + 2, NP + 1), DS.sub(2 * NP + 3, NP + 1)};

  // Depth-independent part of Q (centrifugal, spin–orbit, Coulomb, energy)
  // and the central shape, at r = m·HS.
  const double LL1 = static_cast<double>(L) * (L + 1);
  double r = 0.0;
  for (int m = 1; m <= NP; ++m) {
    r = r + HS;
    double c2 = LL1 * HS * HS / (r * r);
    if (c.CLS != 0.0) {
      const Shape so = woods_saxon(r, RSO, c.ALS);
      c2 = c2 - ls * 2.0 * c.CLS * FAC * so.bell / (r * c.ALS);
    }
    c2 = c2 + kappa * kappa * HS * HS;
    const double g = r > RCOUL ? 1.0 / r : (3.0 - r * r / (RCOUL * RCOUL)) / (2.0 * RCOUL);
    c2 = c2 + 2.0 * eta * kappa * HS * HS * g;
    tab.C2.set(m, c2);
    tab.C3.set(m, -woods_saxon(r, R0, c.AS).f);
  }

  const Asymptote asym = asymptote(kappa, eta, L, Rmax, HS);
  if (!asym.converged) {
    static const cards::Format f("(10x,' CONVERGENCE STEP')");
    cards::listing().write(f);
  }
  static const cards::Format fagree("(10x,'AGREEMENT REACHED FOR I=',i3,' WITH',i6,' POINTS')");
  cards::listing().write(fagree, asym.K, asym.NN);

  // Regular solution at the origin: u ~ r^(L+1). For L = 1 the Numerov
  // function at the origin is −Q·u/12 → −0.2 when y = 1 at the first step.
  const DoubleView Y = tab.Y;
  for (int m = 1; m <= ISTART - 1; ++m) Y.set(m, 0.0);
  Y.set(ISTART, 1.0);
  if (L == 1) Y.set(ISTART - 1, -0.2);

  // Depth search: outward and inward Numerov sweeps matched at r = MATCH·HS;
  // the mismatch D of the ratios y(r − HS)/y(r) and the count NCNT (two per
  // sign change, one when D > 0) locate the eigenvalue with NQ1 − 1 nodes.
  static const cards::Format ftrace("(2x,i3,5x,'2*N (+0/1) =',i3,5x,'V =',d20.10,5x,'D =',d20.10)");
  static const cards::Format finterp("(' INTERPOLATION FOR 2*N =',i4,5x,'BETWEEN',i4,' AND',i4)");
  double VLO = 0.0, DLO = -1.0, VHI = 0.0, DHI = 0.0, DV = kStartDepth;
  int NLO = 0, NHI = 0;
  double V = VLO + DV;
  double YM = 0.0, YM1 = 0.0;
  // Next depth inside the bracket: the zero of the straight line through the
  // two ends when they hold one eigenvalue and no pole, else the midpoint.
  auto bisection = [&]() {
    if (NHI == NLO + 1 && DLO != DHI) return (VHI * DLO - VLO * DHI) / (DLO - DHI);
    return VLO + 0.5 * (VHI - VLO);
  };
  for (int ITER = 1;; ++ITER) {
    if (ITER > kMaxDepthIterations) {
      static const cards::Format f(
          "(' NO CONVERGENCE OF THE DEPTH SEARCH AFTER',i4,' ITERATIONS FOR THE ORBIT N =',i3,"
          "'  L =',i3,'  J =',i3,'  WITH THE BINDING ENERGY',e15.6,' MEV')");
      cards::listing().write(f, kMaxDepthIterations, NQ1, L, NQ3, ALP);
      fail_in("STDP");
    }
    int NCNT = 0;
    const double VF = V * FAC;
    for (int k = ISTART; k <= MATCH; ++k) {
      const double y_next = numerov(tab.q(VF, k - 1), Y(k), Y(k - 1));
      Y.set(k + 1, y_next);
      if (y_next * Y(k) < 0.0) NCNT += 2;
    }
    YM = Y(MATCH);
    YM1 = Y(MATCH + 1);
    Y.set(NP + 1, 1.0);
    Y.set(NP, asym.RT * (1.0 - tab.q(VF, NP - 1) / 12.0) / (1.0 - tab.q(VF, NP) / 12.0));
    for (int j = NP - 1; j >= MATCH; --j) {
      if (Y(j + 1) * Y(j + 2) < 0.0) NCNT += 2;
      Y.set(j, numerov(tab.q(VF, j), Y(j + 1), Y(j + 2)));
    }
    const double D = YM / YM1 - Y(MATCH) / Y(MATCH + 1);
    if (D > 0.0) NCNT += 1;
    cards::listing().write(ftrace, ITER, NCNT, V, D);
    if (std::fabs(D) <= kMismatchTolerance) break;

    if (NHI == 0) {
      if (NCNT <= NODES2) {
        VLO = V;
        DLO = D;
        NLO = NCNT;
        DV = V;
        V = VLO + DV;
        continue;
      }
      cards::listing().write(finterp, NODES2, NLO, NCNT);
      VHI = V;
      DHI = D;
      NHI = NCNT;
      V = bisection();
      continue;
    }
    // Zero of the linear-fractional function (a·V + b)/(c·V + 1) through the
    // two ends and the current point; rejected when the bracket holds more
    // than one eigenvalue or pole.
    const double NUM = V * DLO * DHI * (VHI - VLO) + DLO * D * VHI * (VLO - V) + VLO * DHI * D * (V - VHI);
    const double DEN = DLO * DHI * (VHI - VLO) + DLO * D * (VLO - V) + DHI * D * (V - VHI);
    double VNEW = DEN != 0.0 ? NUM / DEN : 1e20;
    if (NHI > NLO + 2) VNEW = 1e20;
    if (NCNT > NODES2) {
      VHI = V;
      DHI = D;
      NHI = NCNT;
    } else {
      VLO = V;
      DLO = D;
      NLO = NCNT;
    }
    V = (VLO - VNEW) * (VNEW - VHI) >= 0.0 ? VNEW : bisection();
  }

  // Join the inward part onto the outward one at r = (MATCH − 1)·HS.
  const double SCALE = YM / Y(MATCH);
  for (int m = MATCH; m <= NP + 1; ++m) Y.set(m, Y(m) * SCALE);

  // u at r = m·HS from the Numerov function, with the Perey factor
  // (1 + CNL·f)^(−1/2) of a non-local well when asked for.
  const double step_ratio = static_cast<double>(c.ANL) / HEFF;
  const double CNL = 16.0 * FAC * V * step_ratio * step_ratio;
  double SUM = 0.0;
  for (int m = 1; m <= NP - 1; ++m) {
    double u = (Y(m) + 10.0 * Y(m + 1) + Y(m + 2)) / 12.0;
    if (opt.lo(11)) u = u / std::sqrt(std::fabs(1.0 - CNL * tab.C3(m)));
    Y.set(m, u);
    SUM = SUM + u * u;
  }
  // Trapezoidal norm on the fine grid plus the asymptotic tail.
  const double UL = Y(NP - 1);
  SUM = SUM - 0.5 * UL * UL;
  const double TAIL = UL * UL * asym.TN / kappa;
  const double NORM = HS * SUM + TAIL;
  const double PCT = 100.0 * TAIL / NORM;
  const double FACN = 1.0 / std::sqrt(NORM * H / HEFF);
  for (int j = 1; j <= INM; ++j) U.set(j, static_cast<float>(FACN * Y(4 * j)));

  static const cards::Format fstrength("(//' STRENGTH OBTAINED',d20.10,' MEV',20x,'PERCENTAGE OF TAIL',f10.5/)");
  cards::listing().write(fstrength, V, PCT);
  if (ResultRecorder* rec = result_recorder()) {
    rec->note("depth", V);
    rec->note("tail", PCT);
  }
  if (print) print_function(U, INM);
  USED = need;
}

}  // namespace

void STDP(RealView U, int NQ1, int NQ2, int NQ3, double& ALP, DoubleView DS, int INM, float HEFF, float H,
          Options& opt, bool saxon, bool print, int NDIM, int AVAIL, int& USED) {
  if (saxon) {
    saxon_woods(U, NQ1, NQ2, NQ3, ALP, DS, INM, HEFF, H, opt, print, NDIM, AVAIL, USED);
    return;
  }
  oscillator(U, NQ1 - 1, NQ2, ALP, INM, HEFF, H);
  if (print) print_function(U, INM);
  USED = 0;
}

}  // namespace korv
