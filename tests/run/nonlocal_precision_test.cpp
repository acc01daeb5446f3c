// The factored solution of the non-local exchange systems against the
// Gauss-Jordan inversion it replaced, on the folded decks of the suite: the
// listings the inversion gave are kept as the reference
// (tests/fixtures/gauss_jordan). The new elimination changes roundings only:
// the S-matrix elements agree to single-precision rounding and the printed
// cross sections at most in their last digit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "run/listing_support.hpp"

namespace korv {
namespace {

std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::stringstream in(line);
  std::string w;
  while (in >> w) {
    char* end = nullptr;
    const double x = std::strtod(w.c_str(), &end);
    if (end == w.c_str() || *end != '\0') return {};
    v.push_back(x);
  }
  return v;
}

// S = 1 + 2iT of every partial wave from the phase-shift rows
// (j + 1/2, Re T, Im T, absorption for both l).
std::vector<std::complex<double>> s_matrix(const std::string& listing) {
  std::vector<std::complex<double>> S;
  std::stringstream in(listing);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (line.rfind(" J+1/2", 0) == 0) {
      rows = true;
      continue;
    }
    if (!rows) continue;
    const std::vector<double> v = numbers(line);
    if (v.size() == 7) {
      S.emplace_back(1.0 - 2.0 * v[2], 2.0 * v[1]);
      S.emplace_back(1.0 - 2.0 * v[5], 2.0 * v[4]);
    } else if (line.find("EXCHANGE LEFT OUT") == std::string::npos) {
      rows = false;
    }
  }
  return S;
}

// Angle and differential cross section of every row of the cross-section
// tables, with the significant digits printed.
struct Sigma {
  double angle, value;
  int digits;
};
std::vector<Sigma> cross_sections(const std::string& listing) {
  std::vector<Sigma> out;
  std::stringstream in(listing);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line.find("DIF. CROSS SECTION") != std::string::npos) {
      table = true;
      continue;
    }
    if (!table) continue;
    const std::vector<double> v = numbers(line);
    if (v.size() >= 3) {
      std::stringstream words(line);
      std::string a, s;
      words >> a >> s;
      const auto e = s.find('E');
      const auto dot = s.find('.');
      out.push_back({v[0], v[1], static_cast<int>(e - dot - 1)});
    } else if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
      table = false;
    }
  }
  return out;
}

class NonlocalPrecision : public ::testing::TestWithParam<const char*> {};

TEST_P(NonlocalPrecision, SMatrixAndCrossSectionsAgreeWithTheGaussJordanSolution) {
  const std::string name = GetParam();
  const std::string src = KORV_SOURCE_DIR;
  const DeckRun run = run_korv91_file(src + "/tests/decks/" + name + "/deck");
  ASSERT_EQ(run.status, 0);
  const std::string reference = read_file(src + "/tests/fixtures/gauss_jordan/" + name + ".listing");

  const auto S = s_matrix(run.listing), S0 = s_matrix(reference);
  ASSERT_EQ(S.size(), S0.size());
  ASSERT_GE(S.size(), 28u);
  double worst = 0.0;
  for (std::size_t n = 0; n < S.size(); ++n) worst = std::max(worst, std::abs(S[n] - S0[n]) / std::abs(S0[n]));
  EXPECT_LT(worst, 1e-5);

  const auto X = cross_sections(run.listing), X0 = cross_sections(reference);
  ASSERT_EQ(X.size(), X0.size());
  ASSERT_GE(X.size(), 7u);
  for (std::size_t k = 0; k < X.size(); ++k) {
    EXPECT_EQ(X[k].angle, X0[k].angle);
    // One unit of the last printed digit.
    const double unit = std::pow(10.0, std::floor(std::log10(std::abs(X0[k].value))) - X0[k].digits + 1);
    EXPECT_LE(std::abs(X[k].value - X0[k].value), unit * 1.0001) << X0[k].angle << " " << X0[k].value;
  }
}

INSTANTIATE_TEST_SUITE_P(FoldedDecks, NonlocalPrecision,
                         ::testing::Values("folded_p40ca", "calc_channels_reread_after_direct_only"));

}  // namespace
}  // namespace korv
