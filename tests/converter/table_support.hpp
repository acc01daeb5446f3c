// Synthetic interaction tables in the layout korvinp reads: 8 header
// records, 9 energy blocks of 360 records, six density groups per block.
// The records korvinp must pass over are filled with letters, so that a
// misplaced read is an unreadable field rather than a silent wrong value.
#pragma once

#include <array>
#include <complex>
#include <string>

namespace korv::testing {

struct TableRecipe {
  std::array<int, 9> energies = {20, 40, 65, 100, 135, 160, 185, 210, 300};
  // R(j): with R(6) = 1 the density abscissae (R(j)/R(6))**3 are exact decimals.
  std::array<double, 6> R = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
  // Inverse ranges of the four quadruples (central 1-2, central 3-4,
  // spin-orbit, tensor), record by record.
  std::array<std::array<double, 4>, 4> mu = {{
      {0.50, 1.25, 2.50, 4.00},
      {0.50, 1.25, 2.50, 4.00},
      {0.80, 2.00, 3.20, 5.00},
      {0.80, 2.00, 3.20, 5.00},
  }};
  // One inverse range replaced in one density group (group 0: none).
  int odd_group = 0, odd_quadruple = 0, odd_record = 0;
  double odd_mu = 0;
  int records_kept = -1;  // truncate the table after this many records (-1: whole)
};

// Strength of type t (1..8), range record k (1..4), energy block b (1..9) at
// density rho (relative): a complex cubic in rho, so that the four-point
// interpolation of the reader reproduces it at every density.
std::complex<double> table_strength_at(int b, int t, int k, double rho);

std::string make_table(const TableRecipe& recipe);

// Record number (1-based) of type record k of quadruple q in group j of block b.
int table_record(int b, int j, int q, int k);

}  // namespace korv::testing
