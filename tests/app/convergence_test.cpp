// The convergence study on small elastic decks: a converged deck, a coarse
// step, too few partial waves, a work array too small for the refinement, and
// the H^4 behaviour of the integrator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/convergence.hpp"
#include "app/deckedit.hpp"

namespace korv::app {
namespace {

std::string example_deck() {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/examples/p40ca_elastic.deck");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example deck with another grid, energy or number of partial waves
// (cards found by the deck reader's marks).
std::string variant(int inm, double h, double energy = 30.0, int jmax = 25) {
  std::string deck = example_deck();
  const RunOutcome base = evaluate_deck(deck);
  EXPECT_EQ(base.status, 0);
  auto cards = split_deck(deck);
  double stored = 0;
  std::string error;
  const auto* m = base.marks.find(1, "INM");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 0, inm, stored, error)) << error;
  m = base.marks.find(1, "H");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 0, h, stored, error)) << error;
  m = base.marks.find(1, "VAL(17) 4");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 3, energy, stored, error)) << error;
  m = base.marks.find(1, "JMAX");
  EXPECT_TRUE(m && rewrite_marked(cards, *m, 1, jmax, stored, error)) << error;
  return join_deck(cards);
}

ConvergenceReport study(const std::string& deck) {
  ConvergenceReport rep;
  std::string error;
  EXPECT_TRUE(convergence_study(deck, 4, rep, error)) << error;
  return rep;
}

const ObservableReport& find(const ConvergenceReport& rep, const std::string& page, const std::string& obs) {
  for (const auto& o : rep.observables)
    if (o.page == page && o.observable == obs) return o;
  ADD_FAILURE() << "no " << obs << " on " << page;
  static ObservableReport none;
  return none;
}

constexpr int kH = 0, kRadius = 1, kWaves = 2, kMultipoles = 3;

TEST(Convergence, ExampleDeckIsConverged) {
  const ConvergenceReport rep = study(example_deck());
  EXPECT_TRUE(rep.converged) << report_text(rep);
  ASSERT_EQ(rep.refinements.size(), 4u);
  EXPECT_FALSE(rep.refinements[kMultipoles].applicable);  // no exchange in an elastic deck
  const auto& sigma = find(rep, "elastic, initial channel", "sigma");
  EXPECT_TRUE(sigma.relative);
  EXPECT_FALSE(find(rep, "elastic, initial channel", "P").relative);
  ASSERT_TRUE(sigma.changes[kH].available);
  EXPECT_GT(sigma.changes[kH].value, 0.0);
  EXPECT_LT(sigma.changes[kH].value, 1e-4);
  EXPECT_NE(report_text(rep).find("all observables converged"), std::string::npos);
  const std::string json = report_json(rep, "deck");
  EXPECT_NE(json.find("\"converged\":true"), std::string::npos);
}

TEST(Convergence, CoarseStepNamesTheStep) {
  // H = 0.4 fm (38 points to 15.2 fm) for the 30 MeV proton.
  const ConvergenceReport rep = study(variant(38, 0.4));
  EXPECT_FALSE(rep.converged);
  const auto& sigma = find(rep, "elastic, initial channel", "sigma");
  EXPECT_GT(sigma.changes[kH].value, 1e-3);
  EXPECT_LT(sigma.changes[kWaves].value, 1e-6);
  ASSERT_FALSE(sigma.settings.empty());
  EXPECT_NE(sigma.settings.front().find("decrease H"), std::string::npos);
}

TEST(Convergence, TooFewPartialWavesNamesJMAX) {
  const ConvergenceReport rep = study(variant(150, 0.1, 30.0, 8));
  EXPECT_FALSE(rep.converged);
  const auto& sigma = find(rep, "elastic, initial channel", "sigma");
  EXPECT_GT(sigma.changes[kWaves].value, 1e-2);
  EXPECT_LT(sigma.changes[kH].value, 1e-3);
  ASSERT_EQ(sigma.settings.size(), 1u);
  EXPECT_NE(sigma.settings.front().find("JMAX"), std::string::npos);
  EXPECT_GT(sigma.changes[kWaves].angle, 5.0);
}

TEST(Convergence, RefinementTheWorkArrayCannotHoldIsReportedAsSuch) {
  // 12000 points: the deck runs, its refinements need more than the work array.
  const ConvergenceReport rep = study(variant(12000, 0.00125));
  EXPECT_FALSE(rep.converged);
  const auto& sigma = find(rep, "elastic, initial channel", "sigma");
  EXPECT_FALSE(sigma.changes[kH].available);
  EXPECT_EQ(sigma.changes[kH].status, "work array too small");
  ASSERT_FALSE(rep.notes.empty());
  EXPECT_NE(rep.notes.front().find("NOT ENOUGH PLACE"), std::string::npos);
}

TEST(Convergence, StepChangesShrinkAsHToTheFourth) {
  // The change caused by halving H falls by 2^4 when H is halved, until the
  // single-precision waves set a floor near 2e-5: at 30 MeV from 0.2 to 0.1 fm,
  // at 200 MeV (larger k H) from 0.1 to 0.05 fm.
  struct Case {
    double energy, h;
    int inm;
  };
  for (const Case c : {Case{30.0, 0.2, 75}, Case{200.0, 0.1, 150}}) {
    const ConvergenceReport coarse = study(variant(c.inm, c.h, c.energy, 45));
    const ConvergenceReport fine = study(variant(2 * c.inm, c.h / 2, c.energy, 45));
    for (const char* obs : {"sigma", "sigma_R"}) {
      const double a = find(coarse, "elastic, initial channel", obs).changes[kH].value;
      const double b = find(fine, "elastic, initial channel", obs).changes[kH].value;
      EXPECT_GT(a / b, 11.0) << obs << " at " << c.energy << " MeV: " << a << " " << b;
      EXPECT_LT(a / b, 22.0) << obs << " at " << c.energy << " MeV: " << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace korv::app
