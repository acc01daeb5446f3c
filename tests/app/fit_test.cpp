// The fit: messages for bad fit files, pseudo-data fitted back (pulls of unit
// width), a parameter the data cannot fix, and results independent of the
// number of simultaneous runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/deckedit.hpp"
#include "app/fit.hpp"

namespace korv::app {
namespace {

namespace fs = std::filesystem;

std::string example_deck() {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/examples/p40ca_elastic.deck");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example deck on a smaller job for the many fits of the pull test: 17
// angles from 10 to 170 degrees and 18 partial waves (truth and fit use the
// same deck, so its convergence does not matter here).
std::string small_deck() {
  const std::string deck = example_deck();
  const RunOutcome base = evaluate_deck(deck);
  auto cards = split_deck(deck);
  double stored = 0;
  std::string error;
  const auto* m = base.marks.find(1, "JMAX");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 0, 17, stored, error) && rewrite_marked(cards, *m, 1, 18, stored, error));
  m = base.marks.find(1, "TMIN");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 0, 10, stored, error) && rewrite_marked(cards, *m, 1, 170, stored, error));
  return join_deck(cards);
}

class FitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korv91-fit-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  // A data file of `step`-degree angles from `from` to `to` with one
  // uncertainty (values to be replaced by pseudo-data).
  void grid(const std::string& name, int from, int to, int step, double error) {
    std::ostringstream s;
    s << "angle,value,uncertainty\n";
    for (int a = from; a <= to; a += step) s << a << ",1," << error << "\n";
    write(name, s.str());
  }
  bool setup(const std::string& fit, FitModel& model, std::string& error, const std::string& deck = example_deck()) {
    write("t.fit", fit);
    model.setup = FitSetup();
    if (!read_fit_file((dir_ / "t.fit").string(), model.setup, error)) return false;
    model.deck = deck;
    model.base = evaluate_deck(model.deck);
    model.jobs = 4;
    return model.prepare(error);
  }
  fs::path dir_;
};

TEST_F(FitFiles, BadFilesNameTheLine) {
  grid("r.csv", 10, 170, 10, 0.05);
  write("missing.csv", "angle,value,uncertainty\n10,1.0,0.1\n20,1.0\n");
  write("negative.csv", "# comment\n10,1.0,0.1\n20,1.0,-0.1\n");
  write("outside.csv", "2.5,1.0,0.1\n");
  struct Case {
    std::string fit, expect;
  };
  const Case cases[] = {
      {"data ratio file r.csv\n\ndata elastic-Q file r.csv\nparam V section 4\n", "t.fit:3: unknown observable elastic-Q"},
      {"data ratio file missing.csv\nparam V section 4\n", "t.fit:1: missing.csv:3: missing column"},
      {"data ratio file negative.csv\nparam V section 4\n", "t.fit:1: negative.csv:3: negative uncertainty"},
      {"data ratio file r.csv\nparam Vx section 4\n", "t.fit:2: no parameter Vx in section 4"},
      {"data ratio file r.csv\nparam FF1.9 section 6\n", "t.fit:2: no parameter FF1.9 in section 6"},
      // Names that exist but stand on no card of the deck: section 5 takes the
      // potential of section 4; the elastic deck has no form-factor card.
      {"data ratio file r.csv\n# final channel\nparam V section 5\n", "t.fit:3: parameter V: calculation 1 of the deck reads no such card in section 5"},
      {"data ratio file r.csv\nparam FF1.2 section 6\n", "t.fit:2: parameter FF1.2"},
      {"data ratio file r.csv\nparam V section 4 start 80 bounds 20 70\n", "t.fit:2: start value not strictly inside the bounds"},
      {"data ratio file nofile.csv\nparam V section 4\n", "t.fit:1: cannot read the data file"},
      {"data ratio calc 2 file r.csv\nparam V section 4\n", "t.fit:1: calculation 2 has no elastic page"},
      {"data ratio file outside.csv\nparam V section 4\n", "outside.csv:1: angle 2.5"},
      {"param V section 4\n", "no data line"},
  };
  for (const auto& c : cases) {
    FitModel model;
    std::string error;
    EXPECT_FALSE(setup(c.fit, model, error)) << c.fit;
    EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error << "\nwanted: " << c.expect;
  }
}

// Fits of pseudo-data with Gaussian noise of known size: the pulls
// (fitted - true)/uncertainty of a few dozen noise seeds have unit width.
TEST_F(FitFiles, PseudoDataFittedBackWithUnitPulls) {
  grid("r.csv", 10, 170, 10, 0.05);
  grid("p.csv", 20, 160, 10, 0.05);
  const std::string fit =
      "data ratio calc 1 channel 1 file r.csv\n"
      "data P calc 1 channel 1 file p.csv\n"
      "param V  section 4 start 45.5 bounds 20 70\n"
      "param a  section 4 start 0.73 bounds 0.4 1.0\n"
      "param WD section 4 start 4.6  bounds 0 20\n";
  const std::vector<double> truth = {46.74, 0.75, 4.30};
  const std::string deck = small_deck();
  constexpr int kSeeds = 40;
  std::vector<FitResult> results(kSeeds);
  std::vector<std::string> errors(kSeeds);
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const auto k = static_cast<std::size_t>(seed - 1);
    FitModel model;
    ASSERT_TRUE(setup(fit, model, errors[k], deck)) << errors[k];
    if (simulate(model, truth, static_cast<unsigned>(seed), errors[k])) run_fit(model, results[k], errors[k], false);
  }
  int within = 0, count = 0;
  double sum2 = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const FitResult& r = results[static_cast<std::size_t>(seed - 1)];
    ASSERT_TRUE(errors[static_cast<std::size_t>(seed - 1)].empty()) << errors[static_cast<std::size_t>(seed - 1)];
    EXPECT_TRUE(r.converged) << r.status;
    EXPECT_EQ(r.dof, 17 + 15 - 3);
    for (std::size_t k = 0; k < truth.size(); ++k) {
      EXPECT_FALSE(r.poorly_determined[k]);
      const double pull = (r.values[k] - truth[k]) / r.errors[k];
      sum2 += pull * pull;
      ++count;
      if (std::fabs(pull) < 1) ++within;
    }
  }
  const double width = std::sqrt(sum2 / count);
  // 120 pulls (three correlated ones per seed): the width is known to about
  // 1/sqrt(2*120) = 0.065 or somewhat worse, the fraction within one standard
  // deviation (0.68) to about 0.05. (Measured: 0.89 and 0.72; over 100 seeds
  // the widths of V, a and WD are 0.97, 0.91 and 0.95.)
  EXPECT_GT(width, 0.75);
  EXPECT_LT(width, 1.25);
  EXPECT_GT(within, count / 2);
  EXPECT_LT(within, count * 85 / 100);
}

TEST_F(FitFiles, ParameterTheDataCannotFixIsPoorlyDetermined) {
  // Forward cross sections to 10 % say little about the imaginary spin-orbit
  // depth; nothing at all about the radius of a spin-orbit term of zero depth.
  grid("r.csv", 10, 60, 5, 0.10);
  FitModel model;
  std::string error;
  ASSERT_TRUE(setup("data ratio file r.csv\n"
                    "param V section 4 start 45 bounds 20 70\n"
                    "param WD section 4 start 5 bounds 0 20\n"
                    "param Wso section 4 start 0.5 bounds -5 5\n",
                    model, error))
      << error;
  ASSERT_TRUE(simulate(model, {46.74, 4.30, 0.0}, 3, error)) << error;
  FitResult r;
  ASSERT_TRUE(run_fit(model, r, error, false)) << error;
  EXPECT_FALSE(r.poorly_determined[0]);
  EXPECT_TRUE(r.poorly_determined[2]) << r.errors[2];
  EXPECT_NE(fit_report_text(model, r).find("POORLY DETERMINED"), std::string::npos);

  FitModel zero;
  ASSERT_TRUE(setup("data ratio file r.csv\n"
                    "param V section 4 start 45 bounds 20 70\n"
                    "param rwso section 4 start 1.1 bounds 0.8 1.4\n",
                    zero, error))
      << error;
  ASSERT_TRUE(simulate(zero, {46.74, 1.0}, 3, error)) << error;
  FitResult z;
  ASSERT_TRUE(run_fit(zero, z, error, false)) << error;
  EXPECT_TRUE(std::isinf(z.errors[1]));
  EXPECT_TRUE(z.poorly_determined[1]);
  EXPECT_FALSE(z.poorly_determined[0]);
}

TEST_F(FitFiles, ResultIndependentOfTheNumberOfRuns) {
  grid("r.csv", 10, 170, 10, 0.05);
  const std::string fit = "data ratio file r.csv\nparam V section 4 start 44 bounds 20 70\nparam rd section 4 start 1.25\n";
  FitResult results[2];
  const int jobs[2] = {1, 5};
  for (int k = 0; k < 2; ++k) {
    FitModel model;
    std::string error;
    ASSERT_TRUE(setup(fit, model, error)) << error;
    model.jobs = jobs[k];
    ASSERT_TRUE(simulate(model, {46.74, 1.32}, 7, error)) << error;
    ASSERT_TRUE(run_fit(model, results[k], error, false)) << error;
  }
  EXPECT_EQ(results[0].values, results[1].values);
  EXPECT_EQ(results[0].errors, results[1].errors);
  EXPECT_EQ(results[0].chi2, results[1].chi2);
  EXPECT_EQ(results[0].evaluations, results[1].evaluations);
}

}  // namespace
}  // namespace korv::app
