#include "structure/dirz.hpp"

#include <algorithm>
#include <cmath>

#include "cards/record.hpp"
#include "structure/deri.hpp"

namespace korv {

namespace {

constexpr float kE2 = 1.43986f;              // e², MeV fm
constexpr float kE2OverSqrt4Pi = 0.40617728f;  // e²/sqrt(4π), MeV fm
constexpr float kInvSqrt4Pi = 0.282095f;     // 1/sqrt(4π)
constexpr float kLargeExponential = 1e15f;   // exp((r-R)/a) is frozen above this
constexpr float kDeepInside = -50.0f;        // (r-R)/a below which exp((r-R)/a) is taken as 0

// Columns of the form-factor table used here.
constexpr int kKindColumn = 43;      // kinds 5 and above are summed here
constexpr int kComponentColumn = 46; // components after the first of a kind
constexpr int kScratchColumn = 48;   // outer sum of the Coulomb multipole

float ipow(float x, int n) {
  float p = 1.0f;
  for (int k = 0; k < n; ++k) p *= x;
  return p;
}

double ipow(double x, int n) {
  double p = 1.0;
  for (int k = 0; k < n; ++k) p *= x;
  return p;
}

// Signed derivatives D_n = (-1)^n dⁿf/drⁿ, n = 0..nmax (nmax <= 5), of the
// Fermi shape f = 1/(1 + E) with E = exp((r - R)/a), q = f/a.
void fermi_derivatives(float E, float a, int nmax, float* D) {
  const float f = 1.0f / (1.0f + E);
  const float q = f / a;
  D[0] = f;
  if (nmax >= 1) D[1] = E * f * q;
  if (nmax >= 2) D[2] = (E - 1.0f) * D[1] * q;
  if (nmax >= 3) D[3] = (E * E - 4.0f * E + 1.0f) * D[1] * (q * q);
  if (nmax >= 4) D[4] = (E * E - 10.0f * E + 1.0f) * D[2] * (q * q);
  if (nmax >= 5) {
    // (E⁴ - 26E³ + 66E² - 26E + 1)·q⁴ written with Eq = E·f/a, which stays
    // below 1/a: E⁴ itself overflows single precision far outside the surface.
    const float eq = E * q;
    const float eq2 = eq * eq;
    const float q2 = q * q;
    D[5] = (eq2 * eq2 - 26.0f * eq2 * eq * q + 66.0f * eq2 * q2 - 26.0f * eq * q2 * q + q2 * q2) * D[1];
  }
}

// Signed derivatives of u^P (P = 1 + p) from those of u, for orders lo..hi
// (hi <= 4), by the chain rule. The factors u^(p-k) of the chain rule are
// taken as u^P·(D_k/u)-type ratios, which stay finite where u is tiny
// (u^(p-3) overflows single precision far from the surface); where u is 0 the
// limit of every order is 0 since P > 0.
void raise_to_power(float* D, float p, int lo, int hi) {
  const float P = 1.0f + p;
  const float u = D[0];
  float G[5] = {0, 0, 0, 0, 0};
  if (u != 0.0f) {
    const float uP = std::pow(u, P);
    const float t1 = hi >= 1 ? D[1] / u : 0.0f;
    const float t2 = hi >= 2 ? D[2] / u : 0.0f;
    const float t3 = hi >= 3 ? D[3] / u : 0.0f;
    const float t4 = hi >= 4 ? D[4] / u : 0.0f;
    G[0] = uP;
    G[1] = P * uP * t1;
    G[2] = P * uP * (p * t1 * t1 + t2);
    G[3] = P * uP * (p * (p - 1.0f) * t1 * t1 * t1 + 3.0f * p * t1 * t2 + t3);
    G[4] = P * uP *
           (p * (p - 1.0f) * (p - 2.0f) * t1 * t1 * t1 * t1 + 6.0f * p * (p - 1.0f) * t1 * t1 * t2 +
            3.0f * p * t2 * t2 + 4.0f * p * t1 * t3 + t4);
  }
  for (int n = lo; n <= hi; ++n) D[n] = G[n];
}

struct Grid {
  int INM;
  float H;
  int J;
  RealView r, r2;
};

// One Woods–Saxon part (volume or surface) followed along the grid.
struct Part {
  bool on = false;
  float V = 0, R = 0, a = 0, C = 0;
  float E = 0, growth = 1;
  bool started = false;

  // E at the next grid point r.
  void advance(float r) {
    if (!started) {
      if (r - R >= kDeepInside * a) {
        E = std::exp((r - R) / a);
        started = true;
      }
    } else if (E < kLargeExponential) {
      E *= growth;
    }
  }
};

// Woods–Saxon component of derivative order m-1 with parameters par(1..7)
// (V1 R1 a1 V2 R2 a2 ANX), corrected in place where a diffuseness or the
// power is out of range. F receives the component; for spin–orbit kinds G
// receives 4/r³ dF/dr. Returns Q = -Σ r²·(V1 u1 + V2 u2) with the order-0
// values as they are used (the charge of the Coulomb distribution).
double woods_saxon(const Grid& g, RealView par, int K, int m, bool SO, RealView F, RealView G) {
  static const cards::Format fdiff(
      "(' SURFACE DIFFUSENESS =',E15.8,' TOO SMALL CHANGED TO ITS MINIMUM VALUE IN DIRZ FOR THE "
      "FORM-FACTOR',I3,'  AND I =',I2)");
  static const cards::Format fpower("(' POWER 1+',E15.6,'  CHANGED TO .2 FOR THE FORM-FACTOR ',I4)");

  Part part[2];
  const float amin = 0.02f * g.H;
  for (int k = 0; k < 2; ++k) {
    Part& p = part[k];
    p.V = par(3 * k + 1);
    p.R = par(3 * k + 2);
    p.a = par(3 * k + 3);
    p.on = p.V != 0.0f;
    if (p.on && p.a <= amin) {
      cards::listing().write(fdiff, p.a, K, k + 1);
      p.a = std::max(-p.a, amin);
      par.set(3 * k + 3, p.a);
    }
  }
  float ANX = par(7);
  if (ANX <= -1.0f) {
    cards::listing().write(fpower, ANX, K);
    ANX = -0.8f;
    par.set(7, ANX);
  }

  // Strength of the (m-1)-th derivative: R^(m-1)/(m-1)! with the multipole
  // normalisation 1/sqrt(4π(2J+1)).
  const float sqrt2j1 = std::sqrt(static_cast<float>(2 * g.J + 1));
  for (Part& p : part) {
    if (!p.on) continue;
    p.C = p.V;
    if (m >= 2) p.C = p.V * p.R * kInvSqrt4Pi / sqrt2j1;
    if (m >= 3) p.C *= p.R / 2.0f;
    if (m == 4) p.C *= p.R / 3.0f;
    p.growth = std::exp(g.H / p.a);
  }

  const int lo = m - 1;
  const int N = SO ? m : m - 1;
  double Q = 0.0;
  for (int i = 1; i <= g.INM; ++i) {
    const float r = g.r(i);
    float D[2][6] = {};
    for (int k = 0; k < 2; ++k) {
      Part& p = part[k];
      if (!p.on) continue;
      p.advance(r);
      if (k == 0) {
        fermi_derivatives(p.E, p.a, N, D[0]);
      } else {
        // Surface shape -4a df/dr: its n-th signed derivative is 4a D_(n+1).
        float S[6];
        fermi_derivatives(p.E, p.a, N + 1, S);
        for (int n = 0; n <= N; ++n) D[1][n] = 4.0f * p.a * S[n + 1];
      }
      if (ANX != 0.0f) raise_to_power(D[k], ANX, lo, N);
    }
    const float sum = part[0].C * D[0][m - 1] + part[1].C * D[1][m - 1];
    F.set(i, SO ? sum : -sum);
    if (SO) {
      const float V = -(part[0].C * D[0][m] + part[1].C * D[1][m]);
      G.set(i, 4.0f * V / (r * r * r));
    }
    Q -= static_cast<double>(g.r2(i)) *
         static_cast<double>(part[0].V * D[0][0] + part[1].V * D[1][0]);
  }
  return Q;
}

// Coulomb multipole of a uniformly charged sphere of radius R1 (a1 = 0),
// derivative order m-1 of its surface: order 1 is the surface shell, every
// further order a derivative with respect to the radius.
void uniform_sphere(const Grid& g, RealView par, int m, RealView F) {
  const float V1 = par(1), R1 = par(2);
  if (g.J == 0 || !(R1 > 0.0f)) {
    F.fill(0.0f);
    return;
  }
  float C = kE2OverSqrt4Pi * V1 * R1;
  if (m >= 3) C *= R1 / 2.0f;
  if (m == 4) C *= R1 / 3.0f;
  const float amplitude = (3.0f * C / R1) / static_cast<float>(2 * g.J + 1);
  for (int i = 1; i <= g.INM; ++i) {
    const float r = g.r(i);
    const float rl = std::min(r, R1), rg = std::max(r, R1);
    float f = amplitude * ipow(rl / rg, g.J) / rg;
    if (m != 2) {
      const float sigma = r < R1 ? static_cast<float>(1 - g.J) : static_cast<float>(g.J + 2);
      f *= sigma / R1;
      if (m != 3) f *= (sigma - 1.0f) / R1;
    }
    F.set(i, f);
  }
}

// Replaces the charge distribution F (charge Q on the grid, in units of the
// step) by its multipole potential of order J, normalised to the charge V1:
//   V(r) = e²V1/(Q(2J+1)) [ r^-(J+1) Σ_{r'<=r} r'^(J+2) F + r^J Σ_{r'>r} r'^(1-J) F
//                           - (2J+1)(H/12) F(r) ].
// The sums are the trapezoidal rule (the two integrands agree at r' = r, and
// F vanishes at both ends); the last term is its Euler–Maclaurin correction
// for the jump (2J+1)·F(r) of the integrand's slope at r' = r, which brings
// the error from O(H²) down to the single-precision level. Sums in double.
void coulomb_multipole(const Grid& g, float V1, double Q, RealView F, RealView outer) {
  const int J = g.J, INM = g.INM;
  if (Q == 0.0) {
    F.fill(0.0f);
    return;
  }
  const double CN = static_cast<double>(kE2 * V1) / Q / (2 * J + 1);
  const double W = (2 * J + 1) * static_cast<double>(g.H) / 12.0;
  F.set(INM, 0.0f);
  outer.set(INM, 0.0f);
  double s2 = 0.0;
  for (int i = INM - 1; i >= 1; --i) {
    const double r = g.r(i + 1);
    s2 += F(i + 1) * ipow(r, 1) / ipow(r, J);
    outer.set(i, static_cast<float>(s2));
  }
  double s1 = 0.0;
  for (int i = 1; i <= INM; ++i) {
    const double r = g.r(i);
    const double f = F(i);
    s1 += ipow(r, J + 2) * f;
    F.set(i, static_cast<float>(CN * (s1 / ipow(r, J + 1) + ipow(r, J) * outer(i) - W * f)));
  }
}

// Tabulated component: four-point Lagrange interpolation in the radii table
// (extrapolation with the first or last four radii), times the strength.
void tabulated(const Grid& g, RealView radii, RealView values, float strength, RealView F) {
  const int NPOI = radii.size();
  const int npts = std::min(NPOI, 4);
  int j = 1;
  for (int i = 1; i <= g.INM; ++i) {
    const float r = g.r(i);
    if (npts == 0) {
      F.set(i, 0.0f);
      continue;
    }
    while (j < NPOI - 3 && radii(j + 2) <= r) ++j;
    float f = 0.0f;
    for (int a = 0; a < npts; ++a) {
      float w = values(j + a);
      for (int b = 0; b < npts; ++b)
        if (b != a) w *= (r - radii(j + b)) / (radii(j + a) - radii(j + b));
      f += w;
    }
    F.set(i, f * strength);
  }
}

}  // namespace

void DIRZ(Job& job, int IEXC, int IFF) {
  const int INM = job.deck.INM;
  const float H = job.deck.H;
  const int J = job.deck.J;
  const Options& opt = job.opt;
  auto col = [&](int c) { return job.work.real(IFF + (c - 1) * INM, INM); };

  job.ker.CTOT = 0.0f;
  if (INM <= 0) return;
  const RealView r = col(1), r2 = col(2);
  for (int i = 1; i <= INM; ++i) {
    const double x = static_cast<double>(i) * static_cast<double>(H);
    r.set(i, static_cast<float>(x));
    r2.set(i, static_cast<float>(x * x));
  }
  job.work.real(IFF + 2 * INM, 40 * INM).fill(0.0f);
  if (!opt.lo(26)) return;

  const Grid g{INM, H, J, r, r2};
  const int size = job.work.single_words() - IEXC + 1;
  const IntView di = job.work.ints(IEXC, size);
  const RealView dr = job.work.real(IEXC, size);
  const int nhead = di(1);
  if (nhead != 11 && nhead != 19) return;
  const int NPOI = di(3);
  const int point_tables = di(2);

  int pos = nhead + 1;
  for (int K = 1; K <= nhead - 4; ++K) {
    const int NC = di(4 + K);
    if (NC <= 0) continue;
    const bool SO = K >= 6 && !opt.lo(28);
    const int T = K <= 4 ? K + 2 : kKindColumn;
    const int moment = J + (SO ? 4 : 2);
    int q = pos + NC;  // parameters of the next component
    for (int c = 1; c <= NC; ++c) {
      const int ID = di(pos + c - 1);
      const int m = ID < 0 ? -ID : ID;
      const int out = c == 1 ? T : kComponentColumn;
      const RealView F = col(out);
      const RealView G = col(out + 1);
      if (m >= 1 && m <= 4) {
        const RealView par = dr.sub(q, 7);
        q += 7;
        if (K == 5 && par(3) == 0.0f) {
          uniform_sphere(g, par, m, F);
        } else {
          const double Q = woods_saxon(g, par, K, m, SO, F, G);
          if (K == 5) coulomb_multipole(g, par(1), Q, F, col(kScratchColumn));
        }
      } else if (m > 100 && m - 100 <= di(4) && point_tables > 0) {
        const float strength = dr(q);
        q += 1;
        tabulated(g, dr.sub(point_tables + 1, NPOI), dr.sub(point_tables + (m - 100) * NPOI + 1, NPOI),
                  strength, F);
        if (SO) {
          DERI(F, G, INM);
          for (int i = 1; i <= INM; ++i) {
            G.set(i, G(i) / (r(i) * H));
            F.set(i, F(i) / r2(i));
          }
        }
      } else {
        q += 1;
        F.fill(0.0f);
        if (SO) G.fill(0.0f);
      }

      if (c == 1) continue;
      // Later components are added to the kind; a negative identification
      // scales its component so that the moment Σ r^n·(form factor) vanishes.
      const RealView Tc = col(T);
      float factor = 1.0f;
      if (ID < 0) {
        double ST = 0.0, SC = 0.0;
        for (int i = 1; i <= INM; ++i) {
          const double w = ipow(static_cast<double>(r(i)), moment);
          ST += w * Tc(i);
          SC += w * F(i);
        }
        if (SC != 0.0) factor = static_cast<float>(-ST / SC);
      }
      for (int i = 1; i <= INM; ++i) Tc.add(i, factor * F(i));
      if (SO) {
        const RealView Tc1 = col(T + 1);
        for (int i = 1; i <= INM; ++i) Tc1.add(i, factor * G(i));
      }
    }
    pos = q;

    const RealView T0 = col(kKindColumn);
    if (K == 5) {
      job.ker.CTOT = T0(INM);
      const RealView A = col(3);
      for (int i = 1; i <= INM; ++i) A.add(i, T0(i));
    } else if (K >= 6 && opt.lo(28)) {
      const RealView dest = col(K <= 11 ? K + 1 : K + 15);
      for (int i = 1; i <= INM; ++i) dest.set(i, K <= 11 ? T0(i) : T0(i) / H);
    } else if (SO) {
      // Spin–orbit form factor and its derivative term split over the
      // central, spin and derivative columns of the transition.
      const int p = K - 6;
      const RealView T1 = col(kKindColumn + 1);
      const float JJ = static_cast<float>(J * (J + 1) / 2);
      const float s = opt.lo(20) ? -1.0f : 1.0f;
      const RealView A = col(3 + p), B = col(5 + p), A1 = col(7 + p);
      for (int i = 1; i <= INM; ++i) {
        const float t0 = T0(i), t1 = T1(i);
        A.add(i, JJ * t0 - t1);
        B.add(i, 0.5f * (s * t0 + t1));
        if (opt.lo(20)) {
          col(11 + p).set(i, JJ * t0);
          col(15 + p).set(i, r(i) * H * t0);
        }
        A1.add(i, -JJ * t0);
      }
    }
  }
}

}  // namespace korv
