// Reading the energy block and checking its inverse ranges, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/record.hpp"
#include "converter/table.hpp"
#include "converter/table_support.hpp"

namespace korv::testing {
namespace {

struct Read {
  TableStatus status;
  InteractionTable table;
  std::string messages;
};

// Runs the reader on a table held in memory and returns status, table and messages together, so
// that a test can check a refusal and its wording from one call.
Read read(const TableRecipe& recipe, int ELAB) {
  cards::Input in(4, nullptr);
  in.use_text(make_table(recipe));
  cards::Output out(0, nullptr);
  Read r;
  out.capture(&r.messages);
  r.status = read_table(in, ELAB, r.table, out);
  // The capture points into r, so it is ended before r is returned.
  out.capture(nullptr);
  return r;
}

// Runs the reader once per listed energy, since one call fills the table for a single block. The
// result arrays are indexed from 1 while the recipe's are indexed from 0, hence the j - 1 and b -
// 1. Energy 21 lies between two listed values and must be reported as absent, not matched to 20.
TEST(InteractionTable, EveryBlockIsFoundWithItsStrengthsAndRanges) {
  const TableRecipe recipe;
  for (int b = 1; b <= 9; ++b) {
    const Read r = read(recipe, recipe.energies[b - 1]);
    ASSERT_EQ(r.status, TableStatus::Found) << r.messages;
    EXPECT_EQ(r.table.block, b);
    for (int j = 1; j <= 6; ++j) {
      EXPECT_DOUBLE_EQ(r.table.R[j], recipe.R[j - 1]);
      // This leaves out the division by R(6)**3 that make_table does, which holds only while the
      // recipe keeps R(6) = 1.
      const double rho = recipe.R[j - 1] * recipe.R[j - 1] * recipe.R[j - 1];
      for (int t = 1; t <= 8; ++t) {
        for (int k = 1; k <= 4; ++k) {
          const auto want = table_strength_at(b, t, k, rho);
          const auto got = table_strength(r.table, t, k, j);
          // The bound is relative to the modulus, not to the component, because a real or
          // imaginary part near zero would make its own relative bound needlessly tight. The table
          // prints nine significant digits, well inside 1e-7.
          EXPECT_NEAR(got[0], want.real(), 1e-7 * std::abs(want));
          EXPECT_NEAR(got[1], want.imag(), 1e-7 * std::abs(want));
        }
      }
    }
    EXPECT_DOUBLE_EQ(r.table.mu[6][kTensor][4], 5.0);
  }
  EXPECT_EQ(read(recipe, 21).status, TableStatus::EnergyNotInList);
}

// Compares two separate computations of the record number. Only the block is set beforehand, so
// record() must work without a table having been read.
TEST(InteractionTable, RecordNumbersFollowTheBlockLayout) {
  InteractionTable t;
  for (int b : {1, 5, 9}) {
    t.block = b;
    for (int j : {1, 6}) {
      for (int q = 1; q <= 4; ++q) EXPECT_EQ(t.record(j, q, 3), table_record(b, j, q, 3));
    }
  }
}

TEST(InteractionTable, RangesViolatingTheRequirementsAreRefusedNamingTheRecord) {
  struct Case {
    const char* name;
    int q, k;  // inverse range changed in every group
    double mu;
    int odd_group;  // or in this group only
    std::string message;
  };
  const int b = 2;  // ELAB 40
  // Record numbers as printed, right-justified in six columns.
  auto rec = [&](int j, int q, int k) {
    // Record numbers reach at most four digits (8 + 9*360 = 3248), so the padding count cannot go
    // negative. Block 2, group 1, quadruple 1, record 1 gives 383, printed after three blanks.
    const std::string n = std::to_string(table_record(b, j, q, k));
    return std::string(6 - n.size(), ' ') + n;
  };
  const std::vector<Case> cases = {
      {"central repeated", 1, 3, 0.50, 0,
       "TABLE RECORD" + rec(1, 1, 3) + ": CENTRAL INVERSE RANGE  0.50 REPEATS THAT OF RECORD" + rec(1, 1, 1)},
      {"second central quadruple differs", 2, 4, 4.5, 0,
       "TABLE RECORD" + rec(1, 2, 4) + ": CENTRAL INVERSE RANGE  4.50 DIFFERS FROM  4.00 OF RECORD" +
           rec(1, 1, 4)},
      {"spin-orbit repeated", 3, 4, 2.0, 0,
       "TABLE RECORD" + rec(1, 3, 4) + ": SPIN-ORBIT INVERSE RANGE  2.00 REPEATS THAT OF RECORD" + rec(1, 3, 2)},
      {"tensor differs from spin-orbit", 4, 1, 0.9, 0,
       "TABLE RECORD" + rec(1, 4, 1) + ": TENSOR INVERSE RANGE  0.90 DIFFERS FROM  0.80 OF RECORD" +
           rec(1, 3, 1)},
      {"zero inverse range", 2, 1, 0.0, 0,
       "TABLE RECORD" + rec(1, 2, 1) + ": CENTRAL INVERSE RANGE  0.00 IS NOT POSITIVE"},
      {"a later group with another range", 3, 2, 2.2, 4,
       "TABLE RECORD" + rec(4, 3, 2) + ": SPIN-ORBIT INVERSE RANGE  2.20 DIFFERS FROM  2.00 OF RECORD" +
           rec(1, 3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableRecipe recipe;
    if (c.odd_group == 0) {
      recipe.mu[c.q - 1][c.k - 1] = c.mu;
      if (c.q == 1) recipe.mu[1][c.k - 1] = c.mu;  // keep the two central quadruples equal
    } else {
      // Only one group is altered here, so its ranges disagree with those of group 1, which the
      // expected message names as the reference.
      recipe.odd_group = c.odd_group;
      recipe.odd_quadruple = c.q;
      recipe.odd_record = c.k;
      recipe.odd_mu = c.mu;
    }
    const Read r = read(recipe, 40);
    EXPECT_EQ(r.status, TableStatus::Refused);
    // Whole-text equality also proves that the reader reports one violation and adds no further
    // messages.
    EXPECT_EQ(r.messages, c.message + "\n");
  }
}

}  // namespace
}  // namespace korv::testing
