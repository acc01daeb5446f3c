#include "tests/transition/talmi_support.hpp"

#include "support/quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace korv::test::talmi {

// Racah sums behind the memoised six_j and nine_j.
double six_j_uncached(int a, int b, int c, int d, int e, int f);
double nine_j_uncached(int a, int b, int c, int d, int e, int f, int g, int h, int i);

namespace {

constexpr double kPi = 3.14159265358979323846;

double log_factorial(int n) { return std::lgamma(n + 1.0); }
bool even(int doubled) { return doubled % 2 == 0; }
double phase(int k) { return (k % 2 == 0) ? 1.0 : -1.0; }  // (-1)^k, k >= 0 or < 0

// sqrt of the triangle coefficient, doubled arguments (sum even).
double delta(int a, int b, int c) {
  return std::exp(0.5 * (log_factorial((a + b - c) / 2) + log_factorial((a - b + c) / 2) +
                         log_factorial((-a + b + c) / 2) - log_factorial((a + b + c) / 2 + 1)));
}
bool triangle(int a, int b, int c) { return c >= std::abs(a - b) && c <= a + b && even(a + b + c); }


// Y_lm(theta, phi) with the Condon-Shortley phase.
std::complex<double> Ylm(int l, int m, double theta, double ph) {
  const int am = std::abs(m);
  const double v = std::sph_legendre(static_cast<unsigned>(l), static_cast<unsigned>(am), theta);
  const std::complex<double> y = v * std::polar(1.0, am * ph);
  return m >= 0 ? y : phase(am) * std::conj(y);
}

struct Direction {
  double r = 0, theta = 0, phi = 0;
};
Direction polar_of(double x, double y, double z) {
  Direction d;
  d.r = std::sqrt(x * x + y * y + z * z);
  d.theta = d.r > 0 ? std::acos(std::max(-1.0, std::min(1.0, z / d.r))) : 0.0;
  d.phi = std::atan2(y, x);
  return d;
}

// Matrix element <(l' 1) j | S12 | (l 1) j> of the tensor operator, by
// integrating the spin-space matrix of S12 over the directions.
double tensor_angular_uncached(int lp, int l, int twoj) {
  // Two-spin basis |m1 m2>, m = +1/2 (index 0), -1/2 (index 1); Pauli matrices.
  using c = std::complex<double>;
  const std::array<std::array<std::array<c, 2>, 2>, 3> sigma = {{
      {{{0, 1}, {1, 0}}},
      {{{0, c(0, -1)}, {c(0, 1), 0}}},
      {{{1, 0}, {0, -1}}},
  }};
  auto spin_state = [](int MS, int i1, int i2) {  // <1/2 m1 1/2 m2 | 1 MS>
    const int m1 = i1 == 0 ? 1 : -1, m2 = i2 == 0 ? 1 : -1;
    return clebsch(1, m1, 1, m2, 2, 2 * MS);
  };
  std::vector<double> x, w;
  gauss_legendre(24, -1.0, 1.0, x, w);
  const int nphi = 32;
  const int M = twoj / 2;  // any projection: take M = j
  const int j = twoj / 2;
  double sum = 0;
  for (std::size_t it = 0; it < x.size(); ++it) {
    const double th = std::acos(x[it]);
    for (int ip = 0; ip < nphi; ++ip) {
      const double ph = 2 * kPi * ip / nphi;
      const double n[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
      // S12 in the two-spin basis at this direction.
      c s12[2][2][2][2];
      for (int a1 = 0; a1 < 2; ++a1)
        for (int a2 = 0; a2 < 2; ++a2)
          for (int b1 = 0; b1 < 2; ++b1)
            for (int b2 = 0; b2 < 2; ++b2) {
              c sn1 = 0, sn2 = 0, ss = 0;
              for (int k = 0; k < 3; ++k) {
                sn1 += n[k] * sigma[static_cast<std::size_t>(k)][static_cast<std::size_t>(a1)][static_cast<std::size_t>(b1)];
                sn2 += n[k] * sigma[static_cast<std::size_t>(k)][static_cast<std::size_t>(a2)][static_cast<std::size_t>(b2)];
                ss += sigma[static_cast<std::size_t>(k)][static_cast<std::size_t>(a1)][static_cast<std::size_t>(b1)] *
                      sigma[static_cast<std::size_t>(k)][static_cast<std::size_t>(a2)][static_cast<std::size_t>(b2)];
              }
              s12[a1][a2][b1][b2] = 3.0 * sn1 * sn2 - ss;
            }
      // psi_{l S=1 j M}(n) as a two-spin spinor.
      auto spinor = [&](int ll, c out[2][2]) {
        for (int i1 = 0; i1 < 2; ++i1)
          for (int i2 = 0; i2 < 2; ++i2) {
            out[i1][i2] = 0;
            for (int MS = -1; MS <= 1; ++MS) {
              const int ml = M - MS;
              if (std::abs(ml) > ll) continue;
              out[i1][i2] += clebsch(2 * ll, 2 * ml, 2, 2 * MS, 2 * j, 2 * M) * Ylm(ll, ml, th, ph) *
                             spin_state(MS, i1, i2);
            }
          }
      };
      c bra[2][2], ket[2][2];
      spinor(lp, bra);
      spinor(l, ket);
      c v = 0;
      for (int a1 = 0; a1 < 2; ++a1)
        for (int a2 = 0; a2 < 2; ++a2)
          for (int b1 = 0; b1 < 2; ++b1)
            for (int b2 = 0; b2 < 2; ++b2) v += std::conj(bra[a1][a2]) * s12[a1][a2][b1][b2] * ket[b1][b2];
      sum += w[it] * (2 * kPi / nphi) * v.real();
    }
  }
  return sum;
}

constexpr int kBracketLmax = 8, kBracketNmax = 6;

// Quadrature points of the bracket integral (oscillator length 1): |r|, |R|
// and cos of their angle, with the real spherical-harmonic values (azimuth 0
// or pi) of the directions of R, r1 = (R + r)/sqrt(2) and r2 = (R - r)/sqrt(2).
struct BracketPoint {
  double weight = 0, r = 0, R = 0, r1 = 0, r2 = 0;
  std::vector<double> yR, y1, y2;  // index l*l + l + m
  std::vector<double> hr, hR, h1, h2;  // oscillator functions at r, R, r1, r2: index n*(lmax+1) + l
  static double h(const std::vector<double>& t, int n, int l) { return t[static_cast<std::size_t>(n * (kBracketLmax + 1) + l)]; }
  static double y(const std::vector<double>& t, int l, int m) { return t[static_cast<std::size_t>(l * l + l + m)]; }
};
struct BracketGrid {
  std::vector<BracketPoint> points;
};
const BracketGrid& bracket_grid() {
  static const BracketGrid grid = [] {
    BracketGrid g;
    std::vector<double> xr, wr, xc, wc;
    gauss_legendre(24, 0.0, 6.5, xr, wr);  // exp(-6.5^2) is below rounding
    gauss_legendre(11, -1.0, 1.0, xc, wc);  // exact for polynomials of cos up to degree 21
    const double inv = 1.0 / std::sqrt(2.0);
    auto table = [](const Direction& d) {
      std::vector<double> t(static_cast<std::size_t>((kBracketLmax + 1) * (kBracketLmax + 1)));
      for (int l = 0; l <= kBracketLmax; ++l)
        for (int m = -l; m <= l; ++m) t[static_cast<std::size_t>(l * l + l + m)] = Ylm(l, m, d.theta, d.phi).real();
      return t;
    };
    for (std::size_t i = 0; i < xr.size(); ++i)
      for (std::size_t k = 0; k < xr.size(); ++k)
        for (std::size_t c = 0; c < xc.size(); ++c) {
          const double r = xr[i], R = xr[k], cg = xc[c], sg = std::sqrt(1 - cg * cg);
          const Direction dR = polar_of(R * sg, 0, R * cg);
          const Direction d1 = polar_of(inv * R * sg, 0, inv * (R * cg + r));
          const Direction d2 = polar_of(inv * R * sg, 0, inv * (R * cg - r));
          BracketPoint q;
          q.weight = wr[i] * wr[k] * wc[c] * r * r * R * R;
          q.r = r;
          q.R = R;
          q.r1 = d1.r;
          q.r2 = d2.r;
          auto radial_table = [](double x) {
            std::vector<double> t(static_cast<std::size_t>((kBracketNmax + 1) * (kBracketLmax + 1)));
            for (int nn = 0; nn <= kBracketNmax; ++nn)
              for (int ll = 0; ll <= kBracketLmax; ++ll)
                t[static_cast<std::size_t>(nn * (kBracketLmax + 1) + ll)] = ho_radial(nn, ll, 1.0, x);
            return t;
          };
          q.hr = radial_table(r);
          q.hR = radial_table(R);
          q.h1 = radial_table(d1.r);
          q.h2 = radial_table(d2.r);
          q.yR = table(dR);
          q.y1 = table(d1);
          q.y2 = table(d2);
          g.points.push_back(std::move(q));
        }
    return g;
  }();
  return grid;
}

double tensor_angular(int lp, int l, int twoj) {
  static std::map<std::array<int, 3>, double> cache;  // test-local memo of pure values
  const std::array<int, 3> key{lp, l, twoj};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return cache[key] = tensor_angular_uncached(lp, l, twoj);
}

using BracketKey = std::array<int, 9>;
std::map<BracketKey, double>& bracket_cache() {
  static std::map<BracketKey, double> cache;  // test-local memo of pure values
  return cache;
}

}  // namespace

double clebsch(int j1, int m1, int j2, int m2, int j, int m) {
  if (m1 + m2 != m || !triangle(j1, j2, j) || std::abs(m1) > j1 || std::abs(m2) > j2 || std::abs(m) > j) return 0;
  if (!even(j1 + m1) || !even(j2 + m2) || !even(j + m)) return 0;
  const double pre = 0.5 * (std::log(j + 1.0) + log_factorial((j1 + j2 - j) / 2) + log_factorial((j1 - j2 + j) / 2) +
                            log_factorial((-j1 + j2 + j) / 2) - log_factorial((j1 + j2 + j) / 2 + 1) +
                            log_factorial((j1 + m1) / 2) + log_factorial((j1 - m1) / 2) + log_factorial((j2 + m2) / 2) +
                            log_factorial((j2 - m2) / 2) + log_factorial((j + m) / 2) + log_factorial((j - m) / 2));
  double s = 0;
  for (int k = 0; k <= 100; ++k) {
    const int d[5] = {(j1 + j2 - j) / 2 - k, (j1 - m1) / 2 - k, (j2 + m2) / 2 - k, (j - j2 + m1) / 2 + k,
                      (j - j1 - m2) / 2 + k};
    if (d[0] < 0 || d[1] < 0 || d[2] < 0) break;
    if (d[3] < 0 || d[4] < 0) continue;
    double lg = pre - log_factorial(k);
    for (int q : d) lg -= log_factorial(q);
    s += phase(k) * std::exp(lg);
  }
  return s;
}

double six_j(int a, int b, int c, int d, int e, int f) {
  static std::map<std::array<int, 6>, double> cache;  // test-local memo of pure values
  const std::array<int, 6> key{a, b, c, d, e, f};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return cache[key] = six_j_uncached(a, b, c, d, e, f);
}

double six_j_uncached(int a, int b, int c, int d, int e, int f) {
  if (!triangle(a, b, c) || !triangle(a, e, f) || !triangle(d, b, f) || !triangle(d, e, c)) return 0;
  const double pre = delta(a, b, c) * delta(a, e, f) * delta(d, b, f) * delta(d, e, c);
  const int t1 = (a + b + c) / 2, t2 = (a + e + f) / 2, t3 = (d + b + f) / 2, t4 = (d + e + c) / 2;
  const int u1 = (a + b + d + e) / 2, u2 = (b + c + e + f) / 2, u3 = (a + c + d + f) / 2;
  double s = 0;
  for (int t = std::max({t1, t2, t3, t4}); t <= std::min({u1, u2, u3}); ++t)
    s += phase(t) * std::exp(log_factorial(t + 1) - log_factorial(t - t1) - log_factorial(t - t2) -
                             log_factorial(t - t3) - log_factorial(t - t4) - log_factorial(u1 - t) -
                             log_factorial(u2 - t) - log_factorial(u3 - t));
  return pre * s;
}

double nine_j(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
  static std::map<std::array<int, 9>, double> cache;  // test-local memo of pure values
  const std::array<int, 9> key{a, b, c, d, e, f, g, h, i};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return cache[key] = nine_j_uncached(a, b, c, d, e, f, g, h, i);
}

double nine_j_uncached(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
  // {a b c; d e f; g h i} = sum_x (-1)^2x (2x+1) {a d g; h i x} {b e h; d x f} {c f i; x a b}
  double s = 0;
  for (int x = 0; x <= 60; ++x) {
    if (!triangle(a, i, x) || !triangle(d, h, x) || !triangle(b, f, x)) continue;
    s += phase(x) * (x + 1) * six_j(a, d, g, h, i, x) * six_j(b, e, h, d, x, f) * six_j(c, f, i, x, a, b);
  }
  return s;
}

double ho_radial(int n, int l, double b, double r) {
  const double x = r / b;
  const double alpha = l + 0.5;
  // Generalised Laguerre polynomial L_n^alpha(x^2) by recurrence.
  double L0 = 1, L1 = 1 + alpha - x * x;
  double Ln = n == 0 ? L0 : L1;
  for (int k = 2; k <= n; ++k) {
    Ln = ((2 * k - 1 + alpha - x * x) * L1 - (k - 1 + alpha) * L0) / k;
    L0 = L1;
    L1 = Ln;
  }
  const double norm = std::sqrt(2.0 * std::exp(log_factorial(n) - std::lgamma(n + l + 1.5)) / (b * b * b));
  return norm * std::pow(x, l) * Ln * std::exp(-0.5 * x * x);
}

double bracket(int n, int l, int N, int Lam, int n1, int l1, int n2, int l2, int L) {
  if (2 * n + l + 2 * N + Lam != 2 * n1 + l1 + 2 * n2 + l2) return 0;
  if (!triangle(2 * l, 2 * Lam, 2 * L) || !triangle(2 * l1, 2 * l2, 2 * L)) return 0;
  if ((l + Lam + l1 + l2) % 2 != 0) return 0;
  if (std::max({l, Lam, l1, l2}) > kBracketLmax || std::max({n, N, n1, n2}) > kBracketNmax) std::abort();
  const BracketKey key{n, l, N, Lam, n1, l1, n2, l2, L};
  auto& cache = bracket_cache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  // Overlap of the relative/centre-of-mass state with the product state,
  // both of angular momentum L M, summed over M: the sum depends on |r|, |R|
  // and the angle between them only, so r is put along z and R in the x-z
  // plane, and the remaining orientation integral gives 8 pi^2.
  const BracketGrid& g = bracket_grid();
  auto cgc = [](int j1, int m1, int j2, int m2, int j) { return clebsch(2 * j1, 2 * m1, 2 * j2, 2 * m2, 2 * j, 2 * (m1 + m2)); };
  // Coupling coefficients of both sides, per M.
  std::vector<double> cphi(static_cast<std::size_t>(2 * L + 1));
  for (int M = -L; M <= L; ++M) cphi[static_cast<std::size_t>(M + L)] = std::abs(M) <= Lam ? cgc(l, 0, Lam, M, L) : 0.0;
  std::vector<double> cpsi(static_cast<std::size_t>((2 * L + 1) * (2 * l1 + 1)), 0.0);
  for (int M = -L; M <= L; ++M)
    for (int m1 = -l1; m1 <= l1; ++m1)
      if (std::abs(M - m1) <= l2) cpsi[static_cast<std::size_t>((M + L) * (2 * l1 + 1) + m1 + l1)] = cgc(l1, m1, l2, M - m1, L);
  const double yz = std::sqrt((2 * l + 1) / (4 * kPi));
  double sum = 0;
  for (const BracketPoint& q : g.points) {
    const double radial = q.weight * BracketPoint::h(q.hr, n, l) * BracketPoint::h(q.hR, N, Lam) *
                          BracketPoint::h(q.h1, n1, l1) * BracketPoint::h(q.h2, n2, l2);
    if (radial == 0) continue;
    double s = 0;
    for (int M = -L; M <= L; ++M) {
      const double c = cphi[static_cast<std::size_t>(M + L)];
      if (c == 0) continue;
      const double phi = c * yz * q.y(q.yR, Lam, M);
      double psi = 0;
      for (int m1 = -l1; m1 <= l1; ++m1) {
        const double cc = cpsi[static_cast<std::size_t>((M + L) * (2 * l1 + 1) + m1 + l1)];
        if (cc != 0) psi += cc * q.y(q.y1, l1, m1) * q.y(q.y2, l2, M - m1);
      }
      s += phi * psi;
    }
    sum += radial * s;
  }
  const double value = 8 * kPi * kPi / (2 * L + 1) * sum;
  cache[key] = value;
  return value;
}

double TwoBody::radial(int np, int lp, int n, int l, int power) {
  const auto key = std::make_tuple(np, lp, n, l, power);
  if (auto it = radial_cache_.find(key); it != radial_cache_.end()) return it->second;
  // Relative motion r = r12/sqrt(2): Yukawa of r12 = sqrt(2) r, times r12^power.
  if (rx_.empty()) gauss_legendre(160, 0.0, 10.0 * b_, rx_, rw_);
  const std::vector<double>& x = rx_;
  const std::vector<double>& w = rw_;
  double s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double r12 = std::sqrt(2.0) * x[i];
    const double y = power < 0 ? 1.0 / r12 : std::exp(-r12 / force_.mu) / (r12 / force_.mu) * std::pow(r12, power);
    s += w[i] * ho_radial(np, lp, b_, x[i]) * y * ho_radial(n, l, b_, x[i]) * x[i] * x[i];
  }
  radial_cache_[key] = s;
  return s;
}

double TwoBody::origin_slope(int n, int l) const {
  const double r = 1e-5 * b_;  // R_nl(r) / r^l at r -> 0; the r^2 corrections are 1e-10
  return ho_radial(n, l, b_, r) / std::pow(r, l);
}

double TwoBody::relative(int np, int lp, int n, int l, int S, int twojr, const double wT[2], bool like) {
  double v = 0;
  if (lp == l) {
    const double c = like ? force_.coulomb_like : force_.coulomb_unlike;
    if (c != 0) v += c * radial(np, lp, n, l, -1);
    // delta(r12) = delta(r)/2^(3/2) acts on relative s waves only:
    // <n'0| 4 pi delta(r12) |n0> = R_n'0(0) R_n0(0) / 2^(3/2).
    if (l == 0)
      for (int T = 0; T <= 1; ++T)
        v += wT[T] * force_.delta[S][T] * ho_radial(np, 0, b_, 0.0) * ho_radial(n, 0, b_, 0.0) / std::pow(2.0, 1.5);
    // k^2 = -(1/2) nabla^2 in the relative coordinate r, and at the origin the
    // oscillator equation gives -nabla^2 R_n0(0) = (4n + 3) R_n0(0) / b^2.
    if (l == 0)
      for (int T = 0; T <= 1; ++T)
        v += wT[T] * force_.delta_k_squared[S][T] * ho_radial(np, 0, b_, 0.0) * ho_radial(n, 0, b_, 0.0) /
             std::pow(2.0, 1.5) * 0.25 * ((4 * n + 3) + (4 * np + 3)) / (b_ * b_);
    for (int T = 0; T <= 1; ++T) v += wT[T] * force_.central[S][T] * radial(np, lp, n, l, 0);
    // L^2 and L.S commute with a function of r: their eigenvalues in the
    // relative state multiply the radial integral.
    const double l2 = l * (l + 1.0);
    for (int T = 0; T <= 1; ++T) v += wT[T] * force_.l_squared[S][T] * l2 * radial(np, lp, n, l, 0);
    // Zero-range limit of L^2 on p waves (as for L.S below).
    if (l == 1)
      for (int T = 0; T <= 1; ++T)
        v += wT[T] * force_.delta_l_squared[S][T] * l2 * origin_slope(np, 1) * origin_slope(n, 1) * 3.0 /
             (2 * std::sqrt(2.0));
    if (S == 1) {
      const double jr = twojr / 2.0;
      const double ls = 0.5 * (jr * (jr + 1) - l2 - 2.0);
      // Zero-range limit on p waves: int R R (V/mu^5) Y r^2 dr -> V c c' 3/(2 sqrt 2),
      // with c = lim R_n1(r)/r.
      if (l == 1)
        for (int T = 0; T <= 1; ++T)
          v += wT[T] * (force_.delta_spin_orbit[T] * ls + force_.delta_spin_orbit_squared[T] * ls * ls) *
               origin_slope(np, 1) * origin_slope(n, 1) * 3.0 / (2 * std::sqrt(2.0));
      for (int T = 0; T <= 1; ++T)
        v += wT[T] * (force_.spin_orbit[T] * ls + force_.spin_orbit_squared[T] * ls * ls) * radial(np, lp, n, l, 0);
    }
  }
  if (S == 1 && (force_.tensor[0] != 0 || force_.tensor[1] != 0) && std::abs(lp - l) <= 2) {
    const double ang = tensor_angular(lp, l, twojr);
    if (ang != 0)
      for (int T = 0; T <= 1; ++T) v += wT[T] * force_.tensor[T] * ang * radial(np, lp, n, l, 2);
  }
  // Zero-range tensor limit: only l + l' = 2 survives,
  // int R R 2 r^2 (V/mu^7) Y r^2 dr -> V c_l c_l' 15 sqrt 2; each isospin in
  // the relative waves that antisymmetry allows ((-1)^(l+S+T) = -1: T = 1 in
  // p waves, T = 0 between s and d waves), as for every zero-range term.
  if (S == 1 && (force_.delta_tensor[0] != 0 || force_.delta_tensor[1] != 0) && l + lp == 2) {
    const double ang = tensor_angular(lp, l, twojr);
    const int T = l % 2;
    v += wT[T] * force_.delta_tensor[T] * ang * origin_slope(np, lp) * origin_slope(n, l) * 15 * std::sqrt(2.0);
  }
  return v;
}

double TwoBody::element(const Orbit& ap, const Orbit& bp, const Orbit& a, const Orbit& b, int twoJ, bool like) {
  const double wT[2] = {like ? 0.0 : 0.5, like ? 1.0 : 0.5};
  const int E = 2 * a.n + a.l + 2 * b.n + b.l, Ep = 2 * ap.n + ap.l + 2 * bp.n + bp.l;
  // jj -> LS coefficient of |a b; J> in |(la lb) L, S; J>.
  auto jj_ls = [&](const Orbit& x, const Orbit& y, int L, int S) {
    return std::sqrt((x.twoj + 1.0) * (y.twoj + 1.0) * (2 * L + 1.0) * (2 * S + 1.0)) *
           nine_j(2 * x.l, 1, x.twoj, 2 * y.l, 1, y.twoj, 2 * L, 2 * S, twoJ);
  };
  // <((l S) jr, Lam) J | ((l Lam) L, S) J>.
  auto recouple = [&](int l, int Lam, int L, int S, int twojr) {
    return phase(Lam + S + L + twojr / 2) *  // (-1)^(Lam+S+L+jr), jr integer
           std::sqrt((2 * L + 1.0) * (twojr + 1.0)) * six_j(2 * l, 2 * Lam, 2 * L, twoJ, 2 * S, twojr);
  };
  double total = 0;
  for (int S = 0; S <= 1; ++S) {
    for (int L = std::abs(a.l - b.l); L <= a.l + b.l; ++L) {
      const double cLS = jj_ls(a, b, L, S);
      if (cLS == 0) continue;
      for (int Lp = std::abs(ap.l - bp.l); Lp <= ap.l + bp.l; ++Lp) {
        const double cLSp = jj_ls(ap, bp, Lp, S);
        if (cLSp == 0) continue;
        // Relative and centre-of-mass expansions of ket and bra.
        for (int l = 0; l <= E; ++l)
          for (int Lam = 0; Lam <= E - l; ++Lam) {
            if ((E - l - Lam) % 2 != 0) continue;
            for (int n = 0; 2 * n <= E - l - Lam; ++n) {
              const int N = (E - l - Lam - 2 * n) / 2;
              const double B = bracket(n, l, N, Lam, a.n, a.l, b.n, b.l, L);
              if (B == 0) continue;
              // Bra with the same centre-of-mass state.
              for (int lp = 0; lp + Lam + 2 * N <= Ep; ++lp) {
                if ((Ep - lp - Lam - 2 * N) % 2 != 0) continue;
                const int np = (Ep - lp - Lam - 2 * N) / 2;
                const double Bp = bracket(np, lp, N, Lam, ap.n, ap.l, bp.n, bp.l, Lp);
                if (Bp == 0) continue;
                for (int twojr = std::abs(2 * l - 2 * S); twojr <= 2 * l + 2 * S; twojr += 2) {
                  if (!triangle(2 * lp, 2 * S, twojr) || !triangle(twojr, 2 * Lam, twoJ)) continue;
                  const double R = recouple(l, Lam, L, S, twojr), Rp = recouple(lp, Lam, Lp, S, twojr);
                  if (R == 0 || Rp == 0) continue;
                  total += cLSp * cLS * Bp * B * Rp * R * relative(np, lp, n, l, S, twojr, wT, like);
                }
              }
            }
          }
      }
    }
  }
  return total;
}

double TwoBody::multipole(const Orbit& jp, const Orbit& j, const Orbit& p, const Orbit& h, int J, bool like) {
  double s = 0;
  for (int twoJp = std::abs(jp.twoj - p.twoj); twoJp <= jp.twoj + p.twoj; twoJp += 2) {
    if (!triangle(j.twoj, h.twoj, twoJp)) continue;
    const double w = six_j(jp.twoj, p.twoj, twoJp, h.twoj, j.twoj, 2 * J);
    if (w == 0) continue;
    s += (twoJp + 1) * phase((j.twoj + p.twoj + twoJp) / 2) * w * element(jp, p, j, h, twoJp, like);
  }
  return s;
}

}  // namespace korv::test::talmi
