// Results routine: projection amplitudes, observables per angle, the
// integrated cross section and the summation over J, from synthetic TAMP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cards/record.hpp"
#include "results/recorder.hpp"
#include "results/resu.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace korv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A Job with the factorial table, the summation table and the end-of-input
// regions placed as the deck reader places them.
struct ResultsJob {
  ResultsJob(int JMAX1, int MTETA, double tmin_deg, double tmax_deg, bool sum = false)
      : job(std::make_unique<Job>(work)) {
    Deck& d = job->deck;
    Regions& r = job->reg;
    d.INM = 50;
    d.H = 0.1f;
    d.JMAX = d.JMAX1 = JMAX1;
    d.LMX = 10;
    d.NFAC = 2 * JMAX1 + d.LMX + 8;
    d.MTETA = MTETA;
    d.TMIN = static_cast<float>(tmin_deg * kPi / 180);
    d.TMAX = static_cast<float>(tmax_deg * kPi / 180);
    d.TITLE = "RESULTS TEST" + std::string(60, ' ');
    r.NDIM = work.single_words();
    r.NSTOR[1] = r.NSTOR[2] = 101;
    r.IFACT = 101 / 2 + 1;
    r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
    r.NSTOR[3] = r.NSTOR[4] = r.ISUMJ + (sum ? 10 * MTETA : 0);
    r.NFREE = r.NSTOR[4];
    const DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
    for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(k - 1.0));
    job->opt.set_lo(8, sum);
    job->chan.XNORM = 0.05f;
  }
  // A new calculation with transfer J (ISUM as the driver sets it: -1, or 0
  // for the last J of a sum).
  void transfer(int J, int MPAR, bool last = false) {
    job->deck.J = J;
    job->deck.NJ = 2 * J + 1;
    job->deck.MPAR = MPAR;
    job->opt.set_lo(18, last);
    std::string out;
    cards::listing().capture(&out);
    end_of_input(*job);
    cards::listing().capture(nullptr);
  }
  DoubleView TAMP() { return work.dbl(job->reg.IAMP, 4 * job->deck.NJ * job->deck.JMAX1); }
  void random_tamp(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const DoubleView T = TAMP();
    const int J = job->deck.J, N = job->deck.JMAX1;
    for (int jj = 1; jj <= N; ++jj) {
      const int lo = std::max(jj - J, J + 1 - jj), hi = std::min(jj + J, N);
      for (int jp = lo; jp <= hi; ++jp)
        for (int k = 1; k <= 4; ++k)  // amplitudes that fall off with jj like a converged sum
          T.set(k + 4 * (jp - lo) + 4 * job->deck.NJ * (jj - 1), u(gen) * std::exp(-0.3 * jj));
    }
  }
  std::string run(int KIND) {
    std::string out;
    cards::listing().capture(&out);
    RESU(*job, KIND);
    cards::listing().capture(nullptr);
    return out;
  }
  float resi(int i, int c) { return work.real(job->reg.IANG, 6 * job->deck.MTETA)(i + job->deck.MTETA * (c - 1)); }
  float sumj(int i, int c) { return work.real(job->reg.ISUMJ, 10 * job->deck.MTETA)(i + job->deck.MTETA * (c - 1)); }
  WorkArray work{200000};
  std::unique_ptr<Job> job;
};

// Rows "(3x,f7.2,5e20.7)" printed after the line holding `marker`.
std::vector<std::vector<double>> rows_after(const std::string& listing, const std::string& marker, int count) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(listing.substr(listing.find(marker)));
  std::string line;
  while (static_cast<int>(rows.size()) < count && std::getline(in, line)) {
    std::vector<double> v(6);
    if (std::sscanf(line.c_str() + 1, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
      rows.push_back(v);
  }
  return rows;
}

double integrated_from_listing(const std::string& listing) {
  const auto p = listing.find("TOTAL REACTION CROSS SECTION");
  return std::stod(listing.substr(p + 28, 15));
}

// The integrated cross section from the reduced amplitudes equals the
// angular integral of the differential cross section (Simpson over 0..180
// degrees), and every observable stays inside its physical bounds.
TEST(RESU, IntegratedCrossSectionIsTheAngularIntegralAndObservablesAreBounded) {
  for (int J : {0, 1, 2, 3}) {
    for (int MPAR : {1, -1}) {
      ResultsJob r(12, 181, 0, 180);
      r.transfer(J, MPAR);
      r.random_tamp(7u + static_cast<unsigned>(J));
      const std::string out = r.run(1);
      double integral = 0;
      const double h = kPi / 180;
      for (int i = 1; i <= 181; ++i) {
        const double w = (i == 1 || i == 181) ? 1 : (i % 2 == 0 ? 4 : 2);
        integral += w * h / 3 * 2 * kPi * std::sin((i - 1) * h) * r.resi(i, 2);
        EXPECT_LE(std::abs(r.resi(i, 3)), 1.0f + 1e-5f);
        EXPECT_LE(std::abs(r.resi(i, 4)), 1.0f + 1e-5f);
        EXPECT_GE(r.resi(i, 5), -1e-5f);
        EXPECT_LE(r.resi(i, 5), 1.0f + 1e-5f);
        EXPECT_LE(std::abs(r.resi(i, 6)), 1.0f + 1e-5f);
      }
      EXPECT_NEAR(integrated_from_listing(out), integral, 2e-5 * integral) << "J=" << J << " MPAR=" << MPAR;
      const std::string parity = (J % 2 == 0) == (MPAR > 0) ? "+" : "-";
      EXPECT_NE(out.find("****** LEVEL " + std::to_string(J) + parity + "  ******"), std::string::npos);
    }
  }
}

// Three J of a sum: the summed page holds the sum of the cross sections and
// the cross-section-weighted averages of the observables; the block is then
// cleared, so that the next sum starts from zero.
TEST(RESU, SummationOverThreeJGivesWeightedAveragesAndTheNextSumStartsFromZero) {
  const int M = 7;
  ResultsJob r(10, M, 10, 130, true);
  std::vector<std::vector<double>> expected(M + 1, std::vector<double>(6, 0.0));
  std::string last;
  for (int J = 1; J <= 3; ++J) {
    r.transfer(J, J % 2 == 0 ? 1 : -1, J == 3);
    r.random_tamp(100u + static_cast<unsigned>(J));
    const std::string out = r.run(1);
    EXPECT_EQ(out.find("SUMMATION OVER"), J == 3 ? out.find("SUMMATION OVER") : std::string::npos);
    for (int i = 1; i <= M; ++i) {
      expected[i][1] += r.resi(i, 2);
      for (int c = 2; c <= 5; ++c) expected[i][c] += r.resi(i, 2) * r.resi(i, c + 1);
    }
    last = out;
  }
  ASSERT_NE(last.find("SUMMATION OVER  J  TRANSFER"), std::string::npos);
  const auto rows = rows_after(last, "SUMMATION OVER  J  TRANSFER", M);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(M));
  for (int i = 1; i <= M; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i - 1)];
    EXPECT_NEAR(row[0], r.resi(i, 1), 0.005);
    EXPECT_NEAR(row[1], expected[i][1], 1e-6 * expected[i][1]);
    for (int c = 2; c <= 5; ++c) EXPECT_NEAR(row[static_cast<std::size_t>(c)], expected[i][c] / expected[i][1], 2e-6);
  }
  for (int i = 1; i <= M; ++i)
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(r.sumj(i, c), 0.0f);

  // A second sum of one J alone reproduces that J's own page.
  r.transfer(2, 1, true);
  r.random_tamp(5u);
  const std::string again = r.run(1);
  const auto single = rows_after(again, "SUMMATION OVER  J  TRANSFER", M);
  ASSERT_EQ(single.size(), static_cast<std::size_t>(M));
  for (int i = 1; i <= M; ++i) {
    EXPECT_NEAR(single[static_cast<std::size_t>(i - 1)][1], r.resi(i, 2), 1e-6 * r.resi(i, 2));
    EXPECT_NEAR(single[static_cast<std::size_t>(i - 1)][2], r.resi(i, 3), 1e-6);
  }
}

// KIND = 2 accumulates in the second block of the summation table and draws
// with NG(3), NG(4); KIND = 1 uses the first block and NG(1), NG(2).
TEST(RESU, SecondKindUsesItsOwnGraphOptionsAndSummationBlock) {
  const int M = 5;
  ResultsJob r(8, M, 20, 100, true);
  r.job->deck.NG = {0, 0, 0, 2, 15, 0, 0, 0, 0};
  r.transfer(2, 1);
  r.random_tamp(3u);
  const std::string first = r.run(1);
  const std::string second = r.run(2);
  EXPECT_EQ(first.find("+++"), std::string::npos);  // no graph with NG(1) = NG(2) = 0
  EXPECT_GT(second.size(), first.size() + 10 * 100);  // two plots of M lines each and their frames
  for (int i = 1; i <= M; ++i) {
    EXPECT_EQ(r.sumj(i, 1), r.resi(i, 2));
    EXPECT_EQ(r.sumj(i, 6), r.resi(i, 2));
    EXPECT_FLOAT_EQ(r.sumj(i, 7), r.resi(i, 2) * r.resi(i, 3));
  }
}

// J = 0 (one projection), vanishing amplitudes and a single angle.
TEST(RESU, EdgeCasesZeroTransferVanishingAmplitudesAndOneAngle) {
  {  // J = 0 with only an s wave in and out (j = j' = 1/2, L = 0): the
     // direct amplitude of that pair is (c, -c) in its two complex
     // components, and the cross section is isotropic.
    ResultsJob r(6, 4, 0, 180);
    r.transfer(0, 1);
    r.TAMP().set(1, 0.3);
    r.TAMP().set(2, -0.2);
    r.TAMP().set(3, -0.3);
    r.TAMP().set(4, 0.2);
    r.run(1);
    for (int i = 2; i <= 4; ++i) EXPECT_NEAR(r.resi(i, 2), r.resi(1, 2), 1e-6f * r.resi(1, 2));
    EXPECT_GT(r.resi(1, 2), 0.0f);
  }
  {  // Only the first component of the s-wave amplitude: the amplitudes go
     // as sin(theta/2) and all vanish at 0 degrees, where the observables
     // stay 0 instead of 0/0.
    ResultsJob r(6, 4, 0, 180);
    r.transfer(0, 1);
    r.TAMP().set(1, 0.3);
    r.run(1);
    for (int c = 2; c <= 6; ++c) EXPECT_EQ(r.resi(1, c), 0.0f) << "column " << c;
    for (int i = 2; i <= 4; ++i) EXPECT_GT(r.resi(i, 2), 0.0f);
  }
  {  // All amplitudes zero: cross section and observables 0, no NaN.
    ResultsJob r(6, 5, 0, 180);
    r.transfer(2, 1);
    const std::string out = r.run(1);
    for (int i = 1; i <= 5; ++i)
      for (int c = 2; c <= 6; ++c) EXPECT_EQ(r.resi(i, c), 0.0f);
    EXPECT_EQ(integrated_from_listing(out), 0.0);
    EXPECT_EQ(out.find("NaN"), std::string::npos);
  }
  {  // MTETA = 1: the only angle is TMIN.
    ResultsJob r(6, 1, 30, 30);
    r.transfer(1, -1);
    r.random_tamp(11u);
    const std::string out = r.run(1);
    EXPECT_NEAR(r.resi(1, 1), 30.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(r.resi(1, 2)));
    EXPECT_GT(r.resi(1, 2), 0.0f);
    EXPECT_EQ(out.find("NaN"), std::string::npos);
  }
}

// The summed page divides the weighted sums by the summed cross section; at
// an angle where every J of the sum has zero cross section (here the single
// s-wave component that vanishes at 0 degrees) the averages stay 0 instead
// of 0/0, and the other angles are averaged as usual.
TEST(RESU, SummedAveragesStayZeroWhereTheSummedCrossSectionVanishes) {
  const int M = 4;
  ResultsJob r(6, M, 0, 180, true);
  for (int last = 0; last <= 1; ++last) {
    r.transfer(0, 1, last == 1);
    r.TAMP().set(1, 0.3);
    const std::string out = r.run(1);
    if (last == 0) continue;
    EXPECT_EQ(out.find("NaN"), std::string::npos);
    const auto rows = rows_after(out, "SUMMATION OVER  J  TRANSFER", M);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(M));
    for (std::size_t c = 1; c <= 5; ++c) EXPECT_EQ(rows[0][c], 0.0) << "column " << c;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i][1], 2 * r.resi(static_cast<int>(i) + 1, 2), 1e-6 * rows[i][1]);
      for (std::size_t c = 2; c <= 5; ++c)
        EXPECT_NEAR(rows[i][c], r.resi(static_cast<int>(i) + 1, static_cast<int>(c) + 1), 1e-6) << "column " << c;
    }
  }
}

}  // namespace
}  // namespace korv

namespace korv {
namespace {

// The recorder receives the numbers of every inelastic page: the rows agree
// with the printed table to single precision, the integrated cross section is
// the printed one, the pages of a sum share a group and the summed page closes
// it; the listing is the same with and without a recorder.
TEST(RESU, RecorderHoldsEveryPageOfASumAndLeavesTheListingAsItIs) {
  const int M = 5;
  auto run_sum = [&](ResultRecorder* rec, std::vector<std::vector<float>>* resi_of_last) {
    set_result_recorder(rec);
    ResultsJob r(8, M, 10, 120, true);
    std::string listing;
    for (int J = 1; J <= 2; ++J) {
      if (rec != nullptr) rec->begin_calculation(r.job->deck.TITLE);
      r.transfer(J, -1, J == 2);
      r.random_tamp(40u + static_cast<unsigned>(J));
      listing += r.run(1);
      if (J == 2 && resi_of_last != nullptr)
        for (int i = 1; i <= M; ++i) {
          std::vector<float> row;
          for (int c = 1; c <= 6; ++c) row.push_back(r.resi(i, c));
          resi_of_last->push_back(row);
        }
      listing += r.run(2);
    }
    set_result_recorder(nullptr);
    return listing;
  };
  ResultRecorder rec;
  std::vector<std::vector<float>> resi;
  const std::string with = run_sum(&rec, &resi);
  EXPECT_EQ(with, run_sum(nullptr, nullptr));

  // J = 1 direct, antisymmetrised; J = 2 direct, summed direct, antisymmetrised, summed.
  const auto& pages = rec.pages();
  ASSERT_EQ(pages.size(), 6u);
  const bool summed[] = {false, false, false, true, false, true};
  const int term[] = {1, 2, 1, 1, 2, 2};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(pages[p].kind, PageKind::Inelastic);
    EXPECT_EQ(pages[p].summed, summed[p]);
    EXPECT_EQ(pages[p].term, term[p]);
    EXPECT_EQ(pages[p].sum_group, 1);
    EXPECT_EQ(pages[p].title, "RESULTS TEST");
    ASSERT_EQ(pages[p].rows.size(), static_cast<std::size_t>(M));
    EXPECT_EQ(pages[p].columns.size(), 6u);
  }
  EXPECT_EQ(pages[0].calculation, 1);
  EXPECT_EQ(pages[2].calculation, 2);
  EXPECT_EQ(pages[2].J, 2);
  EXPECT_EQ(pages[2].parity, '-');
  for (int i = 0; i < M; ++i)
    for (int c = 0; c < 6; ++c) {
      const double v = pages[2].rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      EXPECT_EQ(static_cast<float>(v), resi[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]) << i << " " << c;
    }
  // The integrated cross section is the one printed on its page.
  const std::string first_page = with.substr(0, with.find("TOTAL REACTION CROSS SECTION") + 60);
  ASSERT_NE(pages[0].scalar("integrated sigma"), nullptr);
  EXPECT_NEAR(pages[0].scalar("integrated sigma")->value, integrated_from_listing(first_page),
              1e-6 * pages[0].scalar("integrated sigma")->value);
  EXPECT_EQ(pages[3].scalar("integrated sigma"), nullptr);

  // A calculation after the closed sum starts no group until it sums again.
  rec.begin_calculation("NEXT");
  EXPECT_EQ(rec.sum_group(), 2);
}

}  // namespace
}  // namespace korv
