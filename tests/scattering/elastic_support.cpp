/*
 * Builds a job whose work array is already divided up, so that tests can call FDIS without a deck,
 * and supplies an independent answer to compare with. The constructor fixes the region offsets,
 * set_channel fills one column of potential parameters, and after FDIS has run T and wave read the
 * results back from those same offsets. riccati_bessel supplies matching functions for an
 * uncharged channel, and reference_S integrates the radial equation itself, returning S = 1 + 2iT
 * in the convention the tests apply to ElasticJob::T.
 */
#include "scattering/elastic_support.hpp"

#include <cmath>

namespace korv::test {

namespace {
constexpr double kTwoAmuOverHbarC2 = 0.04783260077238083;  // 2 u/(hbar c)^2, MeV^-1 fm^-2
constexpr double kE2 = 1.43986;                            // e^2, MeV fm
}  // namespace

ElasticJob::ElasticJob(int INM, float H, int JMAX, int MTETA, float TMIN_deg, float TMAX_deg)
    : job(std::make_unique<Job>(work)) {
  Job& j = *job;
  j.reg.NDIM = work.single_words();
  j.deck.INM = INM;
  j.deck.H = H;
  j.deck.JMAX = JMAX;
  j.deck.JMAX1 = JMAX;
  j.deck.MTETA = MTETA;
  j.deck.TMIN = TMIN_deg * 0.017453292f;
  j.deck.TMAX = TMAX_deg * 0.017453292f;
  j.deck.TITLE = std::string("TEST OF THE ELASTIC CHANNEL") + std::string(45, ' ');
  // Sections 4-5 placed after some earlier regions, without Coulomb corrections.
  j.reg.NSTOR[3] = 1001;
  j.reg.NFREE = 1001;
  j.reg.IV = j.reg.NSTOR[3];
  // The waves take 4 INM JMAX single words per channel, followed by 4 INM more. With INM = 100 and
  // JMAX = 5, P = 1001 + 4000 + 400 = 5401. IDW counts double words, and double d covers singles
  // 2d-1 and 2d, so IDW = 2701 starts exactly at P.
  const int P = j.reg.IV + 8 * INM * JMAX + 4 * INM;
  j.reg.IDW = P / 2 + 1;
  j.reg.IDC = j.reg.IDW + 8 * JMAX;
  j.reg.IDC1 = j.reg.IDC + 12 * (JMAX + 4);
  const int E = j.reg.IDC + 8 * (JMAX + 4);
  j.reg.NSTOR[4] = P;
  j.reg.NFREE = std::max(j.reg.NFREE, P);
  // E lies past eight columns of JMAX + 4 doubles, four for each channel. Without Coulomb
  // corrections the scratch may start there, below IDC1; a test that switches them on must raise
  // SF and NHIGH itself.
  j.reg.SF = std::max(j.reg.NFREE, 2 * E + 1);
  j.reg.NHIGH = j.reg.SF + JMAX + 4;
}

void ElasticJob::set_channel(int c, const OpticalModel& m) {
  auto& d = job->deck;
  const float v[22] = {0,     m.rc, m.V,   m.rV,   m.aV,   m.W,    m.rW,  m.aW,
                       m.WD,  m.rWD, m.aWD, m.VSO, m.rSO, m.aSO, m.WSO, m.rWSO,
                       m.aWSO, m.MT, m.Mp,  m.Z,   m.E,    m.beta};
  // Deck parameters count from 1, so v[0] is only a filler.
  for (int i = 1; i <= 21; ++i) d.val(i, c) = v[i];
}

std::complex<double> ElasticJob::T(int c, int n) {
  const auto a = work.dbl(job->reg.IDW, 8 * job->deck.JMAX);
  return {a(4 * (n - 1) + 2 * (c - 1) + 1), a(4 * (n - 1) + 2 * (c - 1) + 2)};
}

std::complex<double> ElasticJob::wave(int c, int n, int i) {
  const int INM = job->deck.INM, JMAX = job->deck.JMAX;
  const auto w = work.real(job->reg.IV + 4 * INM * JMAX * (c - 1), 4 * INM * JMAX);
  return {w((2 * n - 2) * INM + i), w((2 * n - 1) * INM + i)};
}

CoulombValues riccati_bessel(int LMAX, double rho) {
  // F_L = rho j_L(rho) by downward recursion normalised to sin(rho) (stable
  // for the regular solution); G_L = -rho y_L(rho) by upward recursion.
  CoulombValues v;
  const int n = LMAX + 1;
  v.F.assign(n + 1, 0.0);
  v.G.assign(n + 1, 0.0);
  v.FP.assign(n, 0.0);
  v.GP.assign(n, 0.0);
  // Starting well above both LMAX and rho lets the arbitrary starting value die out before the
  // wanted orders are reached.
  const int top = n + static_cast<int>(rho) + 60;
  std::vector<double> f(top + 2, 0.0);
  f[top + 1] = 0.0;
  f[top] = 1.0e-300;
  for (int L = top; L >= 1; --L) {
    f[L - 1] = (2 * L + 1) / rho * f[L] - f[L + 1];
    if (std::abs(f[L - 1]) > 1e250) {
      // Rescaling every order computed so far keeps their ratios, which is all the normalisation
      // below needs.
      for (int k = L - 1; k <= top + 1; ++k) f[k] *= 1e-250;
    }
  }
  const double scale = std::sin(rho) / f[0];
  for (int L = 0; L <= n; ++L) v.F[L] = f[L] * scale;
  v.G[0] = std::cos(rho);
  v.G[1] = std::cos(rho) / rho + std::sin(rho);
  for (int L = 1; L < n; ++L) v.G[L + 1] = (2 * L + 1) / rho * v.G[L] - v.G[L - 1];
  // u_L' = u_(L-1) - L u_L / rho.
  v.FP[0] = std::cos(rho);
  v.GP[0] = -std::sin(rho);
  for (int L = 1; L < n; ++L) {
    v.FP[L] = v.F[L - 1] - L * v.F[L] / rho;
    v.GP[L] = v.G[L - 1] - L * v.G[L] / rho;
  }
  v.F.resize(n);
  v.G.resize(n);
  return v;
}

std::complex<double> reference_S(const OpticalModel& m, double mu, double k, int l, int twoj,
                                 double Rm, const CoulombValues& cf, int steps) {
  using cd = std::complex<double>;
  const double A13 = std::cbrt(static_cast<double>(m.MT));
  // For l = 1 this gives 1 when 2j = 3 and -2 when 2j = 1, that is l and -(l+1).
  const double ls = 0.5 * (0.25 * twoj * (twoj + 2) - l * (l + 1) - 0.75) * 2.0;  // <l.sigma>
  auto ws = [](double r, double R, double a) { return 1.0 / (1.0 + std::exp((r - R) / a)); };
  auto dws = [](double r, double R, double a) {  // -d/dr of the Woods-Saxon shape times a
    const double e = std::exp((r - R) / a);
    return e / ((1.0 + e) * (1.0 + e));
  };
  // Potential (positive attracts) at r, MeV, complex.
  auto V = [&](double r) {
    cd v(0, 0);
    if (m.V != 0) v += cd(m.V * ws(r, m.rV * A13, m.aV), 0);
    if (m.W != 0) v += cd(0, m.W * ws(r, m.rW * A13, m.aW));
    // dws peaks at 1/4 where r = R, so the factor 4 makes WD the depth at the surface.
    if (m.WD != 0) v += cd(0, 4.0 * m.WD * dws(r, m.rWD * A13, m.aWD));
    if (m.VSO != 0) v += cd(ls * 2.0 * m.VSO * dws(r, m.rSO * A13, m.aSO) / (r * m.aSO), 0);
    if (m.WSO != 0) v += cd(0, ls * 2.0 * m.WSO * dws(r, m.rWSO * A13, m.aWSO) / (r * m.aWSO));
    if (m.Z != 0) {
      const double RC = m.rc * A13;
      // Uniformly charged sphere inside RC; at r = RC the bracket is 1 and both branches agree.
      v -= r > RC ? m.Z * kE2 / r : m.Z * kE2 / RC * (1.5 - 0.5 * r * r / (RC * RC));
    }
    return v;
  };
  auto f = [&](double r) {
    return cd(l * (l + 1) / (r * r) - k * k, 0) - kTwoAmuOverHbarC2 * mu * V(r);
  };
  // u'' = f u from a small r0 with the regular behaviour r^(l+1).
  const double r0 = 1.0e-6 * Rm;
  const double h = (Rm - r0) / steps;
  cd u = std::pow(r0, l + 1), up = (l + 1) * std::pow(r0, l);
  double r = r0;
  for (int s = 0; s < steps; ++s) {
    const cd k1u = up, k1p = f(r) * u;
    const cd k2u = up + 0.5 * h * k1p, k2p = f(r + 0.5 * h) * (u + 0.5 * h * k1u);
    const cd k3u = up + 0.5 * h * k2p, k3p = f(r + 0.5 * h) * (u + 0.5 * h * k2u);
    const cd k4u = up + h * k3p, k4p = f(r + h) * (u + h * k3u);
    u += h / 6.0 * (k1u + 2.0 * k2u + 2.0 * k3u + k4u);
    up += h / 6.0 * (k1p + 2.0 * k2p + 2.0 * k3p + k4p);
    r += h;
    const double big = std::abs(u) + std::abs(up);
    // Only the ratio of u to u' enters T, so dividing both by the same number changes nothing.
    if (big > 1e100) {
      u /= big;
      up /= big;
    }
  }
  // u = a F + b G at rho = k Rm (F G' - F' G = -1 in rho).
  const double F = cf.F[l], FP = cf.FP[l], G = cf.G[l], GP = cf.GP[l];
  const cd urho = up / k;
  const double det = F * GP - FP * G;
  const cd a = (u * GP - G * urho) / det;
  const cd b = (F * urho - FP * u) / det;
  // Comparing a F + b G with F + T (G + iF) gives b/a = T/(1 + iT), which solves to this; any
  // common factor in a and b cancels.
  const cd T = b / (a - cd(0, 1) * b);
  return 1.0 + cd(0, 2) * T;
}

}  // namespace korv::test
