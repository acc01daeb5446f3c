// The Coulomb corrections complete the radial integrals of a natural-parity
// transition beyond the grid with the Coulomb multipole and Coulomb waves.
// With them the cross section must not depend on where the grid ends, once
// the nuclear potentials have died out; without them a Coulomb excitation
// depends strongly on the grid end. Pure Coulomb excitation of 40Ca by 10 MeV
// protons (a uniformly charged sphere as the transition charge), grids ending
// at 15 and at 22.5 fm.
#include <gtest/gtest.h>

#include <sstream>

#include "run/listing_support.hpp"

namespace korv {
namespace {

std::string coulomb_excitation_deck(int inm, bool coulomb_corrections, int J) {
  std::ostringstream d;
  d << "P + 40CA COULOMB EXCITATION ONLY, 10 MEV\n"
    << (coulomb_corrections ? "  T\n" : "\n")
    << "    1\n" << std::string(5 - std::to_string(inm).size(), ' ') << inm << "    1    1\n"
    << "      0.15\n\n    1    3    1    1\n       0.5       1.0\n"
    << "    2\n    0    0    0\n\n"
    << "    3\n   10   20    0   60   10\n       5.0      50.0\n"
    << "    0    0    0    0    0    0    0    0\nT\n"
    << "    4\n\n      40.0    1.0078      20.0      10.0\n"
    << "      49.0      1.17      0.75\n       2.0      1.32       0.6\n       6.0      1.32       0.6\n"
    << "       6.2      1.01      0.75\n       0.0       1.0       0.5\n       1.3\n"
    << "    5\nT\n     1.0\n"
    << "    6\n    " << J << "   " << (J % 2 == 0 ? " 1" : "-1") << "    0\n    T\n"
    << "       1.0       1.0       0.0\n    0    0    0    0    0    0    1    0    0\n"
    << "    2\n     1.000    4.4459       0.0       0.0       0.0       0.0       0.0\n"
    << "    7\nFIN\n";
  return d.str();
}

// The ten cross sections of the inelastic page.
std::vector<double> cross_sections(const std::string& listing) {
  std::vector<double> sigma;
  std::istringstream in(listing.substr(listing.find("ANGLE  DIF. CROSS SECTION")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && sigma.size() < 10) {
    std::istringstream row(line);
    double angle = 0, s = 0;
    if (row >> angle >> s) sigma.push_back(s);
  }
  return sigma;
}

TEST(CoulombTail, CrossSectionDoesNotDependOnTheGridEnd) {
  for (int J : {1, 2, 3}) {
    const DeckRun short_grid = run_korv91_text(coulomb_excitation_deck(100, true, J));
    const DeckRun long_grid = run_korv91_text(coulomb_excitation_deck(150, true, J));
    ASSERT_EQ(short_grid.status, 0) << short_grid.listing.substr(short_grid.listing.size() - 500);
    ASSERT_EQ(long_grid.status, 0);
    const auto a = cross_sections(short_grid.listing), b = cross_sections(long_grid.listing);
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), 10u);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4 * b[i]) << "J " << J << " angle " << i;
  }
}

TEST(CoulombTail, WithoutTheTailTheGridEndMatters) {
  const auto a = cross_sections(run_korv91_text(coulomb_excitation_deck(100, false, 2)).listing);
  const auto b = cross_sections(run_korv91_text(coulomb_excitation_deck(150, false, 2)).listing);
  const auto full = cross_sections(run_korv91_text(coulomb_excitation_deck(150, true, 2)).listing);
  ASSERT_EQ(a.size(), 10u);
  // forward angles: the grid alone misses most of the Coulomb excitation
  EXPECT_LT(a[0], 0.1 * full[0]);
  EXPECT_LT(b[0], 0.2 * full[0]);
  EXPECT_GT(std::abs(a[0] - b[0]), 0.5 * a[0]);
}

}  // namespace
}  // namespace korv
