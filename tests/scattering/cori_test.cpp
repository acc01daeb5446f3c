// Coulomb corrections against independent high-precision integrals (mpmath:
// Gauss-Legendre on the real axis, then rays into the complex plane where the
// outgoing functions decay), plus the stops and the check printout.
#include "scattering/cori.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "cards/record.hpp"
#include "cori_support.hpp"
#include "scattering/fcou.hpp"
#include "transition/ctail.hpp"

namespace korv {
namespace {

constexpr int kRows = 12;

double relative(double value, double reference) { return std::abs(value - reference) / std::abs(reference); }

std::string scientific(double x) {
  std::ostringstream s;
  s << std::scientific;
  s.precision(2);
  s << x;
  return s.str();
}

struct Tolerances {
  double beyond_xM, whole_line;
};

// Largest relative deviation per column (9..12, then CPH column 3) of one run.
std::array<double, 5> deviations(const test::CoriJob& r, const test::CoulombIntegralCase& c) {
  std::array<double, 5> worst{};
  for (int L = 0; L < kRows; ++L) {
    for (int col = 0; col < 4; ++col) worst[col] = std::max(worst[col], relative(r.couf(9 + col, L + 1), c.rows[L][col]));
    worst[4] = std::max(worst[4], relative(r.CPH3(L + 1), c.rows[L][4]));
  }
  return worst;
}

void expect_within(const std::array<double, 5>& worst, const Tolerances& tol, const std::string& name) {
  for (int col = 0; col < 4; ++col) EXPECT_LT(worst[col], tol.beyond_xM) << name << " column " << 9 + col;
  EXPECT_LT(worst[4], tol.whole_line) << name << " whole line";
}

std::string report(const std::array<double, 5>& w) {
  std::string s;
  for (double x : w) s += scientific(x) + " ";
  return s;
}

// With exact Coulomb functions at the matching radius every integral is
// limited only by the asymptotic series, the quadrature (whose Coulomb
// functions come from FCOU) and the recurrences in l.
TEST(Cori, BaseIntegralsAgreeWithIndependentIntegration) {
  const auto cases = test::base_integral_cases();
  ASSERT_EQ(cases.size(), 7u);
  for (const auto& c : cases) {
    test::CoriJob r(c, kRows, kRows);
    r.use_exact_matching_values(c.name);
    r.run();
    const auto worst = deviations(r, c);
    RecordProperty(c.name, report(worst));
    // Between xM and xA (the one case with a quadrature) the functions come
    // from FCOU, whose last digits the upward recurrences in l magnify.
    const bool quadrature = c.name == "proton_inelastic_quadrature";
    expect_within(worst, {quadrature ? 2.0e-6 : 2.0e-8, 1.0e-12}, c.name);
  }
}

// The same with the matching-radius values from FCOU, as the distorted-wave
// routine supplies them: the regular integrals are then differences R - cb I
// that magnify the last digits of F_0 at the matching radius.
TEST(Cori, BaseIntegralsFromCoulombFunctionsOfTheProgram) {
  for (const auto& c : test::base_integral_cases()) {
    test::CoriJob r(c, kRows, kRows);
    r.run();
    const auto worst = deviations(r, c);
    RecordProperty(c.name, report(worst));
    expect_within(worst, {2.0e-6, 1.0e-12}, c.name);
  }
}

// With many rows (parameter difference times NJC beyond three times their
// sum) the whole-line integrals come from the downward continued-fraction
// scheme instead of the upward recurrence.
TEST(Cori, WholeLineIntegralsFromTheDownwardScheme) {
  for (const auto& c : test::base_integral_cases()) {
    const double de = std::abs(c.eta1 - c.eta2), sum = c.eta1 + c.eta2;
    if (de == 0.0) continue;
    const int NJC = static_cast<int>(3.0 * sum / de) + 2;
    ASSERT_GT(NJC, kRows);
    test::CoriJob r(c, kRows, NJC);
    double REG = 0, IMG = 0;
    CORH(*r.job, c.eta1, c.eta2, NJC, r.job->chan.SIG0[1], r.job->chan.SIG0[2], REG, IMG, r.CPH3, r.scratch_dstart);
    for (int l = 0; l < kRows; ++l) EXPECT_LT(relative(r.CPH3(l + 1), c.rows[l][4]), 1.0e-12) << c.name << " l=" << l;
    for (int l = kRows; l < NJC; ++l) EXPECT_GT(r.CPH3(l + 1), 0.0) << c.name << " l=" << l;
  }
}

// The upward recurrence (Delta eta NJC <= 3 (eta1 + eta2)) and the downward
// continued-fraction scheme (one row more) are two independent routes to the
// same whole-line integrals: they agree on every common row, the last one
// included, where the upward recurrence has lost the most.
TEST(Cori, UpwardAndDownwardWholeLineSchemesAgreeAtTheirBorder) {
  constexpr std::array<std::array<double, 2>, 7> kEtas{
      {{0.6, 0.75}, {0.8, 0.85}, {3.0, 3.6}, {0.2, 0.4}, {1.0, 2.1}, {10.0, 12.0}, {0.3, 0.31}}};
  for (const auto& e : kEtas) {
    const double de = e[1] - e[0], sum = e[0] + e[1];
    const int upward_rows = static_cast<int>(3.0 * sum / de), downward_rows = upward_rows + 1;
    test::CoulombIntegralCase c{"border", e[0], e[1], 1.0, e[0] / e[1], 10.0, {}, {}};
    test::CoriJob r(c, 4, downward_rows);
    double REG = 0, IMG = 0;
    CORH(*r.job, e[0], e[1], upward_rows, r.job->chan.SIG0[1], r.job->chan.SIG0[2], REG, IMG, r.CPH3,
         r.scratch_dstart);
    std::vector<double> upward(upward_rows);
    for (int row = 1; row <= upward_rows; ++row) upward[row - 1] = r.CPH3(row);
    CORH(*r.job, e[0], e[1], downward_rows, r.job->chan.SIG0[1], r.job->chan.SIG0[2], REG, IMG, r.CPH3,
         r.scratch_dstart);
    for (int row = 1; row <= upward_rows; ++row)
      EXPECT_LT(relative(upward[row - 1], r.CPH3(row)), 2.0e-8) << e[0] << " " << e[1] << " row " << row;
  }
}

TEST(Cori, EqualParametersTendToTheNeutralLimit) {
  test::CoulombIntegralCase c{"tiny", 1.0e-7, 1.0e-7, 1.0, 1.0, 9.0, {}, {}};
  test::CoriJob r(c, 6, 8);
  double REG = 0, IMG = 0;
  CORH(*r.job, c.eta1, c.eta2, 8, 0.0, 0.0, REG, IMG, r.CPH3, r.scratch_dstart);
  for (int l = 0; l < 8; ++l) EXPECT_NEAR(r.CPH3(l + 1), 1.5707963267948966 / (2 * l + 1), 1.0e-6) << "l=" << l;
}

TEST(Cori, CheckPrintoutComparesTheDirectAndRecursiveRegularIntegrals) {
  const auto cases = test::base_integral_cases();
  test::CoriJob r(cases[0], kRows, kRows);
  const std::string out = r.run();
  std::istringstream lines(out);
  std::string header, one, two;
  std::getline(lines, header);
  std::getline(lines, one);
  std::getline(lines, two);
  EXPECT_EQ(header, " INTEGRALS WITH THE REGULAR FUNCTIONS:     (L+1)       DIRECT      DESCENDING RECURSION");
  ASSERT_EQ(one.size(), 87u);
  EXPECT_EQ(one.substr(0, 47), std::string(46, ' ') + "1");
  EXPECT_EQ(two.substr(0, 47), std::string(46, ' ') + "2");
  const double direct = std::stod(one.substr(47, 20)), recursion = std::stod(one.substr(67, 20));
  EXPECT_NEAR(direct, cases[0].rows[0][0], 1.0e-10);
  EXPECT_NEAR(recursion, r.couf(9, 1), 1.0e-10);
}

// Rows beyond JLIM (lowered by Coulomb-function exponents) stay untouched;
// with JLIM = 2 the irregular columns hold only the two direct rows.
TEST(Cori, TablesStopAtJlim) {
  const auto cases = test::base_integral_cases();
  for (int jlim : {2, 5}) {
    test::CoriJob r(cases[1], kRows, kRows);
    r.job->chan.JLIM = jlim;
    for (int col = 9; col <= 12; ++col)
      for (int row = 1; row <= kRows; ++row) r.COUF.set((col - 1) * kRows + row, -7.0);
    r.use_exact_matching_values(cases[1].name);
    r.run();
    for (int col = 9; col <= 12; ++col) {
      for (int row = 1; row <= kRows; ++row) {
        const bool written = row <= std::max(jlim, 2);
        if (written) {
          EXPECT_LT(relative(r.couf(col, row), cases[1].rows[row - 1][col - 9]), 3.0e-6) << jlim << " " << col << " " << row;
        } else {
          EXPECT_EQ(r.couf(col, row), -7.0) << "JLIM=" << jlim << " column " << col << " row " << row;
        }
      }
    }
  }
}

// The difference frequency crosses |omega2| = 2 where the continued fraction
// takes over from the confluent series: the integrals stay continuous in xM.
TEST(Cori, BothExponentialIntegralBranchesAgreeAtTheirBorder) {
  const double eta1 = 0.8, eta2 = 0.85, E = std::sqrt(eta1 / eta2);
  const double x_border = 2.0 / (1.0 / E - E);
  std::array<std::array<double, 4>, 2> values{};
  for (int side = 0; side < 2; ++side) {
    const double xM = x_border * (side == 0 ? 1.0 - 1.0e-12 : 1.0 + 1.0e-12);
    test::CoulombIntegralCase c{"border", eta1, eta2, 1.0625, 1.0, xM, {}, {}};
    test::CoriJob r(c, 6, 6);
    r.run();
    for (int col = 9; col <= 12; ++col) values[side][col - 9] = r.couf(col, 1);
  }
  double scale = 0;
  for (double v : values[0]) scale = std::max(scale, std::abs(v));
  for (int col = 0; col < 4; ++col)
    EXPECT_LT(std::abs(values[0][col] - values[1][col]), 5.0e-11 * scale) << "column " << 9 + col;
}

// The integrals of x^-(J+1) X_L1 Y_L2 from xM to infinity (and of F F from
// 0) as the direct radial integrals build them from the base family and the
// tail coefficients, against direct reference integrals. Without the
// end correction of the grid sum (W12 = 0).
TEST(CoulombTail, IntegralsFollowFromTheBaseFamily) {
  const auto base = test::base_integral_cases();
  double worst = 0, worst_whole = 0;
  for (const auto& c : test::tail_integral_cases()) {
    const auto it = std::find_if(base.begin(), base.end(), [&](const auto& b) { return b.name == c.name; });
    ASSERT_NE(it, base.end());
    test::CoriJob r(*it, kRows, kRows);
    r.use_exact_matching_values(c.name);
    r.run();
    CoulombTailConstants k;
    k.Q = 1.0 / c.xM;
    k.SQE = std::sqrt(c.eta1 * c.eta2);
    for (const auto& t : c.tail) {
      r.job->deck.J = static_cast<int>(t[0]);
      const int L1 = static_cast<int>(t[1]), L2 = static_cast<int>(t[2]);
      const CoulombTailIntegrals tail = coulomb_tail_integrals(*r.job, k, L1, L2, 0, r.COUF, kRows, r.CPH3, kRows);
      for (int kind = 0; kind < 4; ++kind) {
        const double e = relative(tail.R[kind + 1], t[3 + kind]);
        worst = std::max(worst, e);
        EXPECT_LT(e, 1.0e-5) << c.name << " J=" << t[0] << " L1=" << L1 << " L2=" << L2 << " kind " << kind;
      }
      const double e = relative(tail.TC, t[7]);
      worst_whole = std::max(worst_whole, e);
      EXPECT_LT(e, 1.0e-11) << c.name << " J=" << t[0] << " L1=" << L1 << " L2=" << L2 << " whole line";
      // Regular waves over the whole line need only the A coefficients.
      const CoulombTailIntegrals regular = coulomb_tail_integrals(*r.job, k, L1, L2, 1, r.COUF, kRows, r.CPH3, kRows);
      EXPECT_EQ(regular.TC, tail.TC);
    }
  }
  RecordProperty("worst_relative_beyond_xM", scientific(worst));
  RecordProperty("worst_relative_whole_line", scientific(worst_whole));
}

// The end correction subtracted from the tail integrals turns the rectangle
// sum over the grid (last point at full weight H) into the integral: in grid
// units it must be the Euler-Maclaurin term f(R)/2 + (H/12) f'(R) of the
// integrand f(r) = CTOT (R/r)^(J+1) X_L1(k1 r) Y_L2(k2 r) at the grid end R,
// with f' taken here by differences of Coulomb functions at r = R +- d.
// Wave numbers far from 1/fm keep the radial derivative of the multipole,
// -(J+1)/R, apart from its value in the variable x, -(J+1)/xM.
TEST(CoulombTail, EndCorrectionIsTheEulerMaclaurinTermOfTheGridSum) {
  test::CoulombIntegralCase c{"end", 0.6, 0.75, 0.5, 0.4, 0.0, {}, {}};
  const float H = 0.125f;
  const int INM = 80;
  const double R = static_cast<double>(H) * INM;
  c.xM = R * std::sqrt(c.k1 * c.k2);
  test::CoriJob r(c, kRows, kRows);
  r.job->deck.H = H;
  r.job->deck.INM = INM;
  r.job->ker.CTOT = 0.37f;

  // X_L(k1 r) (channel 1) and Y_L(k2 r) (channel 2), F or G.
  auto coulomb = [&](int channel, bool irregular, int L, double radius) {
    std::vector<double> f(L + 1), fp(L + 1), g(L + 1), gp(L + 1);
    std::vector<int> iexp(L + 1);
    double sig = 0;
    const double k = channel == 1 ? c.k1 : c.k2, eta = channel == 1 ? c.eta1 : c.eta2;
    FCOU(L, eta, k * radius, f, fp, g, gp, iexp, sig);
    EXPECT_EQ(iexp[L], 0);
    return irregular ? g[L] : f[L];
  };
  struct Pair {
    int J, L1, L2;
  };
  for (const Pair p : {Pair{1, 2, 3}, Pair{2, 2, 2}, Pair{2, 3, 1}, Pair{3, 1, 4}, Pair{4, 2, 4}}) {
    r.job->deck.J = p.J;
    const CoulombTailConstants k = coulomb_tail_constants(*r.job);
    CoulombTailConstants without = k;
    without.W12 = 0.0f;
    const auto with_end = coulomb_tail_integrals(*r.job, k, p.L1, p.L2, 0, r.COUF, kRows, r.CPH3, kRows);
    const auto plain = coulomb_tail_integrals(*r.job, without, p.L1, p.L2, 0, r.COUF, kRows, r.CPH3, kRows);
    for (int kind = 1; kind <= 4; ++kind) {
      const bool gx = kind == 2 || kind == 4, gy = kind == 3 || kind == 4;
      auto f = [&](double radius) {
        return r.job->ker.CTOT * std::pow(R / radius, p.J + 1) * coulomb(1, gx, p.L1, radius) *
               coulomb(2, gy, p.L2, radius);
      };
      const double d = 1.0e-3;
      const double d1 = (f(R + d) - f(R - d)) / (2 * d), d2 = (f(R + d / 2) - f(R - d / 2)) / d;
      const double expected = f(R) / 2 + static_cast<double>(H) / 12 * (4 * d2 - d1) / 3;
      const double correction = k.CT * (plain.R[kind] - with_end.R[kind]);
      // W12 is single precision.
      EXPECT_NEAR(correction, expected, 2.0e-7 * std::abs(f(R)))
          << "J=" << p.J << " L1=" << p.L1 << " L2=" << p.L2 << " kind " << kind;
    }
  }
}

// Stops: every message goes to the listing, which the death tests send to
// the error stream to match it.
void run_to_stderr(test::CoriJob& r) {
  cards::listing().capture(nullptr);
  cards::listing().use_file(stderr);
  CORI(*r.job, r.xM, r.CPH3, r.COUF, r.NJ4, r.NJC, r.scratch_dstart);
}

TEST(CoriDeathTest, ParametersTooFarApartStopTheRun) {
  test::CoulombIntegralCase c{"ratio", 0.5, 1.2, 2.4, 1.0, 10.0, {}, {}};
  test::CoriJob r(c, 6, 6);
  EXPECT_EXIT(run_to_stderr(r), testing::ExitedWithCode(1),
              "^ EF/EI RATIO TOO GREAT =       1.200000/       0.500000     INCORH     .... STOP\n$");
}

TEST(CoriDeathTest, UnconvergedSeriesIsReportedBeforeTheRatioStop) {
  test::CoulombIntegralCase c{"zero", 0.0, 0.5, 1.0, 1.0, 10.0, {}, {}};
  test::CoriJob r(c, 6, 6);
  EXPECT_EXIT(run_to_stderr(r), testing::ExitedWithCode(1),
              "^ NO CONVERGENCE WITH 500 TERMS FOR \\(0,1;0\\) WITH EI =       0.000000          AND EF =       "
              "0.500000     IN CORH\n     VALUE =   0.00000000[DE]\\+00     LAST TERM =  0.00000000[DE]\\+00  "
              "0.00000000[DE]\\+00\n NO CONVERGENCE WITH 500 TERMS FOR \\(0,1;1\\)[^\n]*\n[^\n]*\n"
              " EF/EI RATIO TOO GREAT =       0.500000/       0.000000     INCORH     .... STOP\n$");
}

// 12 NJ4 + 3 NJC = 180 doubles of tables, scratch from double 181 (single
// word 361) in a work array of 201 doubles (402 single words).
TEST(CoriDeathTest, AsymptoticTermsBeyondTheFreeStorageStopInCori) {
  const auto cases = test::base_integral_cases();
  test::CoriJob r(cases[0], kRows, kRows, 201);  // equal parameters: CORH needs no scratch
  EXPECT_EXIT(run_to_stderr(r), testing::ExitedWithCode(1),
              "^ NOT ENOUGH PLACE \\.\\.\\.\\.\\.   REQUEST 3       402 ALLOWED       409 REQUESTED\n\\+ {80}IN CORI\n$");
}

TEST(CoriDeathTest, SeriesCoefficientsBeyondTheFreeStorageStopInCorh) {
  const auto cases = test::base_integral_cases();
  test::CoriJob r(cases[1], kRows, kRows, 201);
  EXPECT_EXIT(run_to_stderr(r), testing::ExitedWithCode(1),
              "^ NOT ENOUGH PLACE \\.\\.\\.\\.\\.   REQUEST 4       402 ALLOWED       409 REQUESTED\n\\+ {80}IN CORH\n$");
}

// The base integrals available bound the pairs of orbital momenta: rows of
// COUF beyond JLIM (from the matching radius), rows of CPH beyond NJC (from 0).
TEST(CoulombTailDeathTest, BaseIntegralsFromTheMatchingRadiusRunOut) {
  const auto cases = test::base_integral_cases();
  test::CoriJob r(cases[1], kRows, kRows);
  r.job->deck.J = 4;
  r.job->chan.JLIM = 6;  // L1 = 5, L2 = 1 needs rows up to L1 + 2 = 7
  CoulombTailConstants k;
  k.Q = 0.1;
  k.SQE = std::sqrt(cases[1].eta1 * cases[1].eta2);
  EXPECT_EXIT(
      {
        cards::listing().capture(nullptr);
        cards::listing().use_file(stderr);
        coulomb_tail_integrals(*r.job, k, 5, 1, 0, r.COUF, kRows, r.CPH3, kRows);
      },
      testing::ExitedWithCode(1), "^ STOP IN FINITE INTEGRAL\n$");
}

TEST(CoulombTailDeathTest, BaseIntegralsFromTheOriginRunOut) {
  const auto cases = test::base_integral_cases();
  test::CoriJob r(cases[1], kRows, 10);
  r.job->deck.J = 2;
  CoulombTailConstants k;
  k.Q = 0.1;
  k.SQE = std::sqrt(cases[1].eta1 * cases[1].eta2);
  // L1 = L2 = 8 with J = 2 needs rows 8..11 of CPH; flag 1 skips the finite part.
  EXPECT_EXIT(
      {
        cards::listing().capture(nullptr);
        cards::listing().use_file(stderr);
        coulomb_tail_integrals(*r.job, k, 8, 8, 1, r.COUF, kRows, r.CPH3, 10);
      },
      testing::ExitedWithCode(1), "^ STOP IN INFINITE INTEGRAL\n$");
}

}  // namespace
}  // namespace korv
