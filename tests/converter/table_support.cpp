/*
 * Builds the text of a synthetic table and supplies the values and positions a test can compare a
 * reader against. make_table appends records in file order and prints strengths taken from
 * table_strength_at, so the text and the expected values share one formula. table_record gets a
 * record's position by arithmetic instead of counting, so a changed skip count in make_table needs
 * the same change there.
 */
#include "converter/table_support.hpp"

#include <cstdio>
#include <vector>

namespace korv::testing {

std::complex<double> table_strength_at(int b, int t, int k, double rho) {
  const double re = (b + 0.1 * t + 0.01 * k) + (-2.0 + 0.3 * t) * rho + (1.5 - 0.1 * k) * rho * rho +
                    0.25 * b * rho * rho * rho;
  const double im = -(0.5 + 0.05 * t) + 0.2 * k * rho - 0.3 * rho * rho + 0.1 * b * rho * rho * rho;
  return {re, im};
}

// The first strength record is 8 headers + energy + R(j) + 12 fillers + 1 = 23. A quadruple
// advances 12 (4 records, 8 fillers), a group 60 (1 + 12 + 4*4 + 3*8 + 7). The last group has no 7
// trailing fillers, but the block ends with 6, so a block is 1 + 5*60 + 53 + 6 = 360.
int table_record(int b, int j, int q, int k) {
  return 8 + 360 * (b - 1) + 1 + 1 + 60 * (j - 1) + 13 + 12 * (q - 1) + (k - 1);
}

namespace {

std::string filler(int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " NOT READ %5d xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", n);
  return buf;
}

}  // namespace

std::string make_table(const TableRecipe& recipe) {
  std::vector<std::string> rec;
  auto skip = [&](int n) {
    for (int i = 0; i < n; ++i) rec.push_back(filler(static_cast<int>(rec.size()) + 1));
  };
  char buf[160];
  skip(8);
  for (int b = 1; b <= 9; ++b) {
    // The energy in columns 24-26.
    std::string energy = " LAB ENERGY (MEV)";
    energy.resize(23, ' ');
    std::snprintf(buf, sizeof buf, "%3d  BLOCK %d", recipe.energies[b - 1], b);
    rec.push_back(energy + buf);
    for (int j = 1; j <= 6; ++j) {
      // R(j) in columns 44-47.
      std::string group = " DENSITY GROUP " + std::to_string(j) + "   FERMI MOMENTUM";
      group.resize(43, ' ');
      std::snprintf(buf, sizeof buf, "%4.2f", recipe.R[j - 1]);
      rec.push_back(group + buf);
      skip(12);
      // The density is relative to the sixth group: with the default R, group 1 gives 0.5**3 =
      // 0.125 and group 6 gives 1.
      const double rho = recipe.R[j - 1] * recipe.R[j - 1] * recipe.R[j - 1] / (recipe.R[5] * recipe.R[5] * recipe.R[5]);
      for (int q = 1; q <= 4; ++q) {
        if (q > 1) skip(8);
        for (int k = 1; k <= 4; ++k) {
          double mu = recipe.mu[q - 1][k - 1];
          if (j == recipe.odd_group && q == recipe.odd_quadruple && k == recipe.odd_record) mu = recipe.odd_mu;
          const auto s1 = table_strength_at(b, 2 * q - 1, k, rho);
          const auto s2 = table_strength_at(b, 2 * q, k, rho);
          std::snprintf(buf, sizeof buf, " %4.2f %16.8E%16.8E %16.8E%16.8E", mu, s1.real(), s1.imag(), s2.real(),
                        s2.imag());
          rec.push_back(buf);
        }
      }
      if (j < 6) skip(7);
    }
    skip(6);
  }
  std::string text;
  // A negative count keeps the whole table, and a count beyond the end does the same through the
  // second loop bound.
  const std::size_t kept = recipe.records_kept < 0 ? rec.size() : static_cast<std::size_t>(recipe.records_kept);
  for (std::size_t i = 0; i < kept && i < rec.size(); ++i) text += rec[i] + "\n";
  return text;
}

}  // namespace korv::testing
