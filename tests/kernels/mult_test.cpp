// The multipole table against modified spherical Bessel functions evaluated
// independently in double precision:
//   i_nu(x) = sqrt(pi/(2x)) I_(nu+1/2)(x),  k_nu(x) = sqrt(2/(pi x)) K_(nu+1/2)(x),
// so that i_0 = sinh(x)/x and k_0 = e^-x/x.
#include "kernels/mult.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "run/chunks.hpp"

namespace korv {
namespace {

double sph_i(int nu, double x) { return std::sqrt(std::numbers::pi / (2 * x)) * std::cyl_bessel_i(nu + 0.5, x); }
double sph_k(int nu, double x) { return std::sqrt(2 / (std::numbers::pi * x)) * std::cyl_bessel_k(nu + 0.5, x); }

struct CapturedListing {
  CapturedListing() { cards::listing().capture(&text); }
  ~CapturedListing() { cards::listing().capture(nullptr); }
  std::string text;
};

// A job with NFR Yukawa ranges (and optionally the Coulomb slot) on a grid of
// INM points of step H, and its multipole table.
struct MultipoleSetup {
  MultipoleSetup(std::vector<float> ranges, float H, int inm, bool coulomb)
      : INM(inm), NFR(static_cast<int>(ranges.size())), array(8), job(array),
        ymul_words(18 * NFR * INM + 2 * INM), rt_words(29 * (NFR + 1)) {
    job.deck.H = H;
    job.deck.INM = INM;
    job.inter.NFR = NFR;
    job.inter.NCOUL = coulomb ? NFR + 1 : 0;
    job.opt.LO[7] = 1;  // renormalisation lines off unless a test asks for them
    YMUL = ymul_words.real();
    RT = rt_words.real();
    for (int m = 1; m <= NFR; ++m) RT.set(1 + 29 * (m - 1), ranges[m - 1]);
  }
  void mult(int J, int JPREV) {
    job.ker.JTR = J;
    MULT(job, YMUL, INM, RT, JPREV);
  }
  float y(int i, int k, int m) const { return YMUL(ymul_index(INM, i, k, m)); }
  double x(int i, int m) const {
    return i * static_cast<double>(job.deck.H) / static_cast<double>(RT(1 + 29 * (m - 1)));
  }

  int INM, NFR;
  WorkArray array;
  Job job;
  LocalWords ymul_words, rt_words;
  RealView YMUL, RT;
};

// Largest relative deviation of YMUL(i,11+d,m) YMUL(j,4+d,m) from H i_nu(x_i) k_nu(x_j)
// over all grid pairs i <= j with i, j >= first_point, nu = L + d >= 0; checks
// that the entries of negative order are zero.
double worst_product_error(const MultipoleSetup& s, int m, int L, int first_point = 1) {
  double worst = 0;
  const double H = s.job.deck.H;
  for (int d = -3; d <= 3; ++d) {
    const int nu = L + d;
    if (nu < 0) {
      for (int i = 1; i <= s.INM; ++i) {
        EXPECT_EQ(s.y(i, 11 + d, m), 0.0f) << i;
        EXPECT_EQ(s.y(i, 4 + d, m), 0.0f) << i;
      }
      continue;
    }
    std::vector<double> iref(s.INM + 1), kref(s.INM + 1);
    for (int i = first_point; i <= s.INM; ++i) {
      iref[i] = H * sph_i(nu, s.x(i, m));
      kref[i] = sph_k(nu, s.x(i, m));
    }
    for (int i = first_point; i <= s.INM; ++i) {
      for (int j = i; j <= s.INM; ++j) {
        const double got = static_cast<double>(s.y(i, 11 + d, m)) * static_cast<double>(s.y(j, 4 + d, m));
        const double ref = iref[i] * kref[j];
        worst = std::max(worst, std::fabs(got / ref - 1));
      }
    }
  }
  return worst;
}

TEST(Mult, ReferenceFunctionsHaveTheirClosedForms) {
  for (double x : {0.05, 1.0, 7.5, 40.0}) {
    EXPECT_NEAR(sph_i(0, x) / (std::sinh(x) / x), 1, 1e-12);
    EXPECT_NEAR(sph_i(1, x) / ((x * std::cosh(x) - std::sinh(x)) / (x * x)), 1, 1e-9);
    EXPECT_NEAR(sph_k(0, x) / (std::exp(-x) / x), 1, 1e-12);
    EXPECT_NEAR(sph_k(1, x) / (std::exp(-x) * (1 / x + 1 / (x * x))), 1, 1e-12);
  }
}

struct GridCase {
  float range, H;
  int INM;
};
const GridCase kGrids[] = {
    {0.25f, 0.1f, 200},  // x up to 80
    {0.5f, 0.05f, 300},
    {1.0f, 0.1f, 150},
    {1.4142f, 0.08f, 250},
    {2.0f, 0.2f, 60},  // x up to 6: the high orders are renormalised
};

TEST(Mult, ProductsAreBesselKernelsForEveryOrderFromAFreshStart) {
  for (const GridCase& g : kGrids) {
    MultipoleSetup s({g.range}, g.H, g.INM, false);
    double worst = 0;
    for (int L = 0; L <= 12; ++L) {
      s.mult(L, -1);
      const double err = worst_product_error(s, 1, L);
      worst = std::max(worst, err);
      EXPECT_LT(err, 1e-5) << "range " << g.range << " H " << g.H << " L " << L;
    }
    RecordProperty("worst_relative_error_range_" + std::to_string(g.range), std::to_string(worst * 1e6) + "e-6");
  }
}

TEST(Mult, AdvancingOneOrderAtATimeGivesTheSameKernels) {
  // Two ranges in one table: each slot advances on its own.
  MultipoleSetup s({0.7f, 1.8f}, 0.1f, 180, true);
  s.mult(0, -1);
  for (int L = 1; L <= 12; ++L) {
    s.mult(L, L - 1);
    for (int m = 1; m <= 2; ++m) EXPECT_LT(worst_product_error(s, m, L), 1e-5) << "m " << m << " L " << L;
  }
  // Two orders in one call (the exchange sweep may skip none, but the table allows it).
  s.mult(14, 12);
  for (int m = 1; m <= 2; ++m) EXPECT_LT(worst_product_error(s, m, 14), 1e-5) << "m " << m;
}

TEST(Mult, SharedScalarsOfTheOrder) {
  MultipoleSetup s({1.0f}, 0.1f, 50, false);
  s.mult(0, -1);
  EXPECT_EQ(s.job.ker.XJ, 0.0f);
  EXPECT_EQ(s.job.ker.XJJ1, 0.0f);
  EXPECT_EQ(s.job.ker.X2J1, 1.0f);
  EXPECT_EQ(s.job.ker.XJJINV, 0.0f);
  s.mult(3, 0);
  EXPECT_EQ(s.job.ker.XJ, 3.0f);
  EXPECT_EQ(s.job.ker.XJJ1, 12.0f);
  EXPECT_EQ(s.job.ker.X2J1, 7.0f);
  EXPECT_EQ(s.job.ker.XJJINV, 1.0f / 12.0f);
}

TEST(Mult, CoulombSlotSplitsTheMultipoleOfOneOverDistance) {
  const float H = 0.1f;
  const int INM = 120;
  MultipoleSetup s({}, H, INM, true);
  const int c = s.job.inter.NCOUL;
  ASSERT_EQ(c, 1);
  s.mult(0, -1);
  for (int i = 1; i <= INM; ++i) {
    EXPECT_EQ(s.y(i, 2, c), 1.0f);
    EXPECT_NEAR(s.y(i, 1, c) * (i * static_cast<double>(H)) / H, 1.0, 1e-5) << i;
  }
  const double R = INM * static_cast<double>(H);
  for (int J : {1, 4, 9}) {
    s.mult(J, J - 1);
    for (int i = 1; i <= INM; ++i) {
      const double ri = i * static_cast<double>(H);
      const double f = std::pow(ri / R, J);
      EXPECT_NEAR(s.y(i, 2, c) / f, 1.0, 2e-5 * (J + 1)) << J << ' ' << i;
      if (f <= 1e-20 * 0.999) {
        EXPECT_EQ(s.y(i, 1, c), 0.0f);
      }
      for (int j = i; j <= INM; j += 7) {
        if (s.y(j, 1, c) == 0.0f) continue;
        const double rj = j * static_cast<double>(H);
        const double ref = H * std::pow(ri, J) / ((2 * J + 1) * std::pow(rj, J + 1));
        EXPECT_NEAR(double(s.y(i, 2, c)) * s.y(j, 1, c) / ref, 1.0, 2e-5 * (J + 1)) << J << ' ' << i << ' ' << j;
      }
    }
  }
  // Below (r/R)^J = 1e-20 the inverse half is not formed.
  s.mult(30, 9);
  EXPECT_EQ(s.y(1, 1, c), 0.0f);
  EXPECT_GT(s.y(INM, 1, c), 0.0f);
}

TEST(Mult, OrderBelowThePreviousLeavesYukawaSlotsAndRedoesCoulomb) {
  MultipoleSetup s({0.9f}, 0.1f, 100, true);
  s.mult(5, -1);
  std::vector<float> before(18 * 100);
  for (int w = 1; w <= 18 * 100; ++w) before[w - 1] = s.YMUL(w);
  s.mult(2, 5);
  for (int w = 1; w <= 18 * 100; ++w) ASSERT_EQ(s.YMUL(w), before[w - 1]) << w;
  EXPECT_EQ(s.job.ker.XJ, 2.0f);
  EXPECT_EQ(s.job.ker.XJJ1, 6.0f);
  const double r50 = 50 * 0.1, R = 100 * 0.1;
  EXPECT_NEAR(s.y(50, 2, 2), std::pow(r50 / R, 2), 1e-6);
}

TEST(Mult, RenormalisationIsReportedUnlessSuppressedAndCancels) {
  // Range 2 fm on a 12 fm grid (x_max = 6): the order-L regular function at the
  // grid end, H i_L(6) e^(70-6), falls below 1e25 first at the order found here.
  const double XM = 60 * 0.2 / 2.0 - 70;
  int first_renormalised = -1;
  for (int L = 0; L <= 16 && first_renormalised < 0; ++L) {
    if (0.2 * std::exp(-XM) * sph_i(L, 6.0) <= 1e25) first_renormalised = L;
  }
  ASSERT_GT(first_renormalised, 0);
  for (int lo7 : {0, 1}) {
    MultipoleSetup s({2.0f}, 0.2f, 60, false);
    s.job.opt.LO[7] = lo7;
    CapturedListing out;
    for (int L = 0; L <= 16; ++L) {
      s.mult(L, L - 1);
      EXPECT_GT(std::fabs(s.y(60, 11, 1)), 1e25f);
      EXPECT_LT(worst_product_error(s, 1, L), 1e-5) << L;
    }
    if (lo7 == 0) {
      const std::string first = " ****** RENORMALISATION OF MULTIPOLES  1 FOR J =" +
                                std::string(first_renormalised < 10 ? "  " : " ") + std::to_string(first_renormalised) +
                                "\n";
      EXPECT_EQ(out.text.substr(0, first.size()), first) << out.text;
    } else {
      EXPECT_EQ(out.text, "");
    }
  }
}

TEST(Mult, PointsTooFarInsideAreReportedAndZeroed) {
  // Range 0.1 fm on a 20 fm grid: x_max = 200, points with x <= 45 cannot be represented.
  MultipoleSetup s({0.1f}, 0.1f, 200, false);
  CapturedListing out;
  s.mult(2, -1);
  std::string expected;
  for (int i = 1; i <= 45; ++i) {
    const std::string number = std::to_string(i);
    expected += " IMPOSSIBLE TO CALCULATE THE " + std::string(5 - number.size(), ' ') + number +
                "TH POINT OF THE MULTIPOLE   1 OF THE   1TH RANGE WHICH IS   0.10000\n";
  }
  EXPECT_EQ(out.text, expected);
  for (int i = 1; i <= 45; ++i) {
    for (int k = 1; k <= 18; ++k) ASSERT_EQ(s.y(i, k, 1), 0.0f) << i << ' ' << k;
  }
  EXPECT_LT(worst_product_error(s, 1, 2, 46), 2e-5);
  // Advancing does not report the zeroed points again (the next point may now
  // fail through its growing irregular functions).
  out.text.clear();
  s.mult(3, 2);
  for (std::size_t at = 0; (at = out.text.find("TH POINT", at)) != std::string::npos; ++at) {
    EXPECT_GT(std::stoi(out.text.substr(at - 5, 5)), 45) << out.text;
  }
  EXPECT_EQ(s.y(10, 4, 1), 0.0f);
}

TEST(Mult, OverflowingIrregularFunctionsAreReportedAtTheirOrder) {
  // x_1 = 0.2 with XM = 10: e^XM k_nu(0.2) passes 1e35 between orders 16 and 17.
  MultipoleSetup s({0.5f}, 0.1f, 400, false);
  const double XM = 400 * 0.2 - 70;
  int expected_step = 0;
  for (int n = 2; n <= 21 && expected_step == 0; ++n) {
    if (std::exp(XM) * sph_k(n + 2, s.x(1, 1)) > 1e35) expected_step = n;
  }
  ASSERT_GT(expected_step, 0);
  CapturedListing out;
  s.mult(20, -1);
  const std::string step = std::to_string(expected_step);
  const std::string line = " IMPOSSIBLE TO CALCULATE THE     1TH POINT OF THE MULTIPOLE " + std::string(3 - step.size(), ' ') +
                           step + " OF THE   1TH RANGE WHICH IS   0.50000\n";
  EXPECT_EQ(out.text.substr(0, line.size()), line) << out.text;
  for (int k = 1; k <= 18; ++k) EXPECT_EQ(s.y(1, k, 1), 0.0f);
}

TEST(Mult, TableSharedByThreadsIsTheTableOfOneThread) {
  // Points that cannot be represented (range 0.1 fm on a 20 fm grid) and a
  // regular range, stepped order by order: computed in blocks of points on
  // 1 + 0, 3 or 6 threads, the table and the report lines equal those of
  // one thread bit for bit.
  auto table = [](ChunkHub* hub, std::string& text) {
    MultipoleSetup s({0.1f, 1.4f}, 0.1f, 200, false);
    s.job.chunks = hub;
    CapturedListing out;
    std::vector<float> all;
    for (int L = 0; L <= 6; ++L) {
      s.mult(L, L == 0 ? -1 : L - 1);
      for (int m = 1; m <= 2; ++m)
        for (int k = 1; k <= 18; ++k)
          for (int i = 1; i <= 200; ++i) all.push_back(s.y(i, k, m));
    }
    text = out.text;
    return all;
  };
  std::string one_text;
  const std::vector<float> one = table(nullptr, one_text);
  ASSERT_NE(one_text.find("IMPOSSIBLE TO CALCULATE"), std::string::npos);
  for (const int helpers : {0, 3, 6}) {
    ChunkHub hub;
    ChunkHelpers threads(hub, helpers);
    std::string text;
    const std::vector<float> shared = table(&hub, text);
    EXPECT_EQ(text, one_text) << helpers;
    ASSERT_EQ(shared.size(), one.size());
    EXPECT_EQ(std::memcmp(shared.data(), one.data(), one.size() * sizeof(float)), 0) << helpers;
  }
}

}  // namespace
}  // namespace korv
