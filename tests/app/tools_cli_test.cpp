// korv91 --convergence and --fit through the program: statuses, files
// written, JSON and SVG that parse, a fitted deck that runs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/app_support.hpp"

namespace korv::test {
namespace {

const std::string kSource = KORV_SOURCE_DIR;

TEST(ToolsCli, ConvergenceWritesTableAndJson) {
  const fs::path dir = fresh_dir("conv");
  const RunResult r = run(dir, "--convergence " + kSource + "/examples/p40ca_elastic.deck --tables t --jobs 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("all observables converged"), std::string::npos);
  Json j;
  std::string error;
  ASSERT_TRUE(parse_json(slurp(dir / "t" / "convergence.json"), j, error)) << error;
  EXPECT_TRUE(j["converged"].b);
  EXPECT_EQ(j["refinements"].items.size(), 4u);
  EXPECT_FALSE(j["observables"].items.empty());
  // Beside the tables of the deck as given.
  EXPECT_TRUE(fs::exists(dir / "t" / "results.json"));
  EXPECT_TRUE(fs::exists(dir / "t" / "c01-elastic-initial.csv"));
}

TEST(ToolsCli, ConvergenceStatusesAndUsage) {
  const fs::path dir = fresh_dir("conv-usage");
  EXPECT_EQ(run(dir, "--convergence").status, 64);
  EXPECT_EQ(run(dir, "--convergence deck --bogus").status, 64);
  EXPECT_EQ(run(dir, "--convergence nonexistent.deck").status, 2);
  // A deck that stops on an error of its own is not studied.
  std::ofstream(dir / "bad.deck") << "TITLE\n\n    3\n";
  const RunResult bad = run(dir, "--convergence bad.deck");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("INPUT INCOMPLETE"), std::string::npos) << bad.err;
  EXPECT_EQ(run(dir, "--convergence " + kSource + "/examples/p40ca_3minus_macro.deck").status, 3);
}

TEST(ToolsCli, FitOfTheExample) {
  const fs::path dir = fresh_dir("fit");
  const RunResult r = run(dir, "--fit " + kSource + "/examples/fit/p40ca_elastic.fit " + kSource +
                                   "/examples/p40ca_elastic.deck --out f --jobs 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("iteration   1"), std::string::npos);  // progress on standard error
  EXPECT_NE(r.out.find("chi2/dof"), std::string::npos);
  Json j;
  std::string error;
  ASSERT_TRUE(parse_json(slurp(dir / "f" / "fit.json"), j, error)) << error;
  EXPECT_TRUE(j["converged"].b);
  ASSERT_EQ(j["parameters"].items.size(), 6u);
  EXPECT_EQ(j["correlation"].items.size(), 6u);
  EXPECT_EQ(j["dof"].num, 33 + 30 - 6);
  // Within four uncertainties of the values the pseudo-data were made from.
  const double truth[6] = {46.74, 1.17, 0.75, 4.30, 1.32, 0.51};
  for (int k = 0; k < 6; ++k) {
    const Json& p = j["parameters"].items[static_cast<std::size_t>(k)];
    EXPECT_LT(std::fabs(p["value"].num - truth[k]), 4 * p["uncertainty"].num) << p["name"].str;
    EXPECT_FALSE(p["poorly_determined"].b);
  }
  for (const char* svg : {"data1-ratio.svg", "data2-P.svg"}) {
    std::vector<XmlElement> elements;
    EXPECT_TRUE(parse_xml(slurp(dir / "f" / svg), elements, error)) << svg << ": " << error;
  }
  EXPECT_TRUE(fs::exists(dir / "f" / "index.html"));
  EXPECT_TRUE(fs::exists(dir / "f" / "tables" / "results.json"));
  // The fitted deck runs as it stands and carries the fitted depth.
  const RunResult again = run(dir, "f/fitted.deck");
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(slurp(dir / "f" / "fitted.deck").find("  46.9"), std::string::npos);
}

TEST(ToolsCli, FitUsageAndBadFiles) {
  const fs::path dir = fresh_dir("fit-usage");
  EXPECT_EQ(run(dir, "--fit onlyone").status, 64);
  std::ofstream(dir / "x.fit") << "data ratio file none.csv\nparam V section 4\n";
  const RunResult r = run(dir, "--fit x.fit " + kSource + "/examples/p40ca_elastic.deck");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("x.fit:1: cannot read the data file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korv::test
