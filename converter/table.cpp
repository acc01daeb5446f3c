/*
 * Finds the block of one energy in a sequential table, loads its inverse ranges and strengths, and
 * decides whether the ranges can be used. read_table moves forward through the unit with reads and
 * counted skips, so the order of those calls must match the record layout exactly. It fills the
 * InteractionTable and hands it to ranges_acceptable, whose messages name file records through
 * InteractionTable::record. That function recomputes positions from the block number and the same
 * layout constants, so a layout change has to suit both the skips and the arithmetic.
 */
#include "converter/table.hpp"

#include "converter/skip.hpp"

namespace korv {

namespace {

using cards::Format;

// Layout of a density group, counted from its R record (offset 0): 12 records
// not read, then each quadruple of type records followed by 8 records not
// read; 7 more records separate one group from the next.
constexpr int kGroupRecords = 60;
constexpr int kFirstQuadrupleOffset = 13;
// Four type records and eight unread ones make the stride, so the quadruples start at offsets 13,
// 25, 37 and 49.
constexpr int kQuadrupleStride = 12;

const char* kind_name(int q) {
  switch (q) {
    case kCentral12:
    case kCentral34: return "CENTRAL";
    case kSpinOrbit: return "SPIN-ORBIT";
    default: return "TENSOR";
  }
}

void report_differs(cards::Output& out, const InteractionTable& t, int j, int q, int k, int jr, int qr, int kr) {
  static const Format f("('TABLE RECORD',I6,': ',A,' INVERSE RANGE',F6.2,' DIFFERS FROM',F6.2,' OF RECORD',I6)");
  out.write(f, t.record(j, q, k), kind_name(q), t.mu[j][q][k], t.mu[jr][qr][kr], t.record(jr, qr, kr));
}

// Both records are taken from group 1, the group in which repeats are looked for.
void report_repeats(cards::Output& out, const InteractionTable& t, int q, int k, int qr, int kr) {
  static const Format f("('TABLE RECORD',I6,': ',A,' INVERSE RANGE',F6.2,' REPEATS THAT OF RECORD',I6)");
  out.write(f, t.record(1, q, k), kind_name(q), t.mu[1][q][k], t.record(1, qr, kr));
}

// The requirements on the inverse ranges; the first violation is reported.
bool ranges_acceptable(const InteractionTable& t, cards::Output& out) {
  // The test is written as a negation so that a NaN is refused along with zero and negative
  // values.
  for (int j = 1; j <= kDensityGroups; ++j) {
    for (int q = kCentral12; q <= kTensor; ++q) {
      for (int k = 1; k <= kRangesPerKind; ++k) {
        if (!(t.mu[j][q][k] > 0.0)) {
          static const Format f("('TABLE RECORD',I6,': ',A,' INVERSE RANGE',F6.2,' IS NOT POSITIVE')");
          out.write(f, t.record(j, q, k), kind_name(q), t.mu[j][q][k]);
          return false;
        }
      }
    }
  }
  // From here the rules are tested on group 1 alone; the last loop extends them to groups 2 to 6
  // by demanding equality with group 1.
  for (int k = 1; k <= kRangesPerKind; ++k) {
    for (int kr = 1; kr < k; ++kr) {
      if (t.mu[1][kCentral12][k] == t.mu[1][kCentral12][kr]) {
        report_repeats(out, t, kCentral12, k, kCentral12, kr);
        return false;
      }
    }
  }
  for (int k = 1; k <= kRangesPerKind; ++k) {
    if (t.mu[1][kCentral34][k] != t.mu[1][kCentral12][k]) {
      report_differs(out, t, 1, kCentral34, k, 1, kCentral12, k);
      return false;
    }
  }
  for (int k = 1; k <= kRangesPerKind; ++k) {
    for (int kr = 1; kr < k; ++kr) {
      if (t.mu[1][kSpinOrbit][k] == t.mu[1][kSpinOrbit][kr]) {
        report_repeats(out, t, kSpinOrbit, k, kSpinOrbit, kr);
        return false;
      }
    }
    // This loop runs over the full set of central ranges, not just kr < k, because the two
    // quadruples are different lists.
    for (int kr = 1; kr <= kRangesPerKind; ++kr) {
      if (t.mu[1][kSpinOrbit][k] == t.mu[1][kCentral12][kr]) {
        static const Format f(
            "('TABLE RECORD',I6,': SPIN-ORBIT INVERSE RANGE',F6.2,' EQUALS THE CENTRAL ONE OF RECORD',I6)");
        out.write(f, t.record(1, kSpinOrbit, k), t.mu[1][kSpinOrbit][k], t.record(1, kCentral12, kr));
        return false;
      }
    }
  }
  for (int k = 1; k <= kRangesPerKind; ++k) {
    if (t.mu[1][kTensor][k] != t.mu[1][kSpinOrbit][k]) {
      report_differs(out, t, 1, kTensor, k, 1, kSpinOrbit, k);
      return false;
    }
  }
  // The strengths of all six groups are attributed to the same four ranges.
  for (int j = 2; j <= kDensityGroups; ++j) {
    for (int q = kCentral12; q <= kTensor; ++q) {
      for (int k = 1; k <= kRangesPerKind; ++k) {
        if (t.mu[j][q][k] != t.mu[1][q][k]) {
          report_differs(out, t, j, q, k, 1, q, k);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Needs block to be set already. In block 1 the energy record is 9 and group 1 starts at 10, so
// record(1, 1, 1) is 23 and record(2, 3, 4) is 70 + 13 + 24 + 3 = 110.
int InteractionTable::record(int j, int q, int k) const {
  const int energy_record = kTableHeaderRecords + kTableBlockRecords * (block - 1) + 1;
  const int group_first = energy_record + 1 + kGroupRecords * (j - 1);
  return group_first + kFirstQuadrupleOffset + kQuadrupleStride * (q - 1) + (k - 1);
}

// Types pair up in quadruples, the odd one first: t = 5 gives q = 3 and elements 0 and 1, t = 6
// gives q = 3 and elements 2 and 3.
std::array<double, 2> table_strength(const InteractionTable& table, int t, int k, int j) {
  const int q = (t + 1) / 2;
  const int first = (t % 2 == 1) ? 0 : 2;
  return {table.value[j][q][k][first], table.value[j][q][k][first + 1]};
}

TableStatus read_table(cards::Input& unit, int ELAB, InteractionTable& table, cards::Output& messages) {
  static const Format fenergy("(T24,I3)");
  static const Format fradius("(T44,F4.2)");
  static const Format ftype("(T2,F4.2,TR1,2E16.8,TR1,2E16.8)");

  skip(unit, kTableHeaderRecords);
  // Zero marks the energy as not found, even if the caller passes a table used before.
  table.block = 0;
  for (int i = 1; i <= kTableBlocks; ++i) {
    std::int32_t energy = 0;
    unit.read(fenergy, energy);
    if (energy == ELAB) {
      table.block = i;
      break;
    }
    // The energy record is already consumed, hence 359 records; nothing is skipped after the last
    // block, where no further energy is read.
    if (i < kTableBlocks) skip(unit, kTableBlockRecords - 1);
  }
  if (table.block == 0) return TableStatus::EnergyNotInList;

  for (int j = 1; j <= kDensityGroups; ++j) {
    unit.read(fradius, table.R[j]);
    skip(unit, kFirstQuadrupleOffset - 1);
    for (int q = kCentral12; q <= kTensor; ++q) {
      if (q > kCentral12) skip(unit, kQuadrupleStride - kRangesPerKind);
      for (int k = 1; k <= kRangesPerKind; ++k) {
        auto& v = table.value[j][q][k];
        unit.read(ftype, table.mu[j][q][k], v[0], v[1], v[2], v[3]);
      }
    }
    // 60 - 13 - 36 - 4 leaves the 7 records before the next R record; the last group needs no such
    // step.
    if (j < kDensityGroups) skip(unit, kGroupRecords - kFirstQuadrupleOffset - 3 * kQuadrupleStride - kRangesPerKind);
  }
  return ranges_acceptable(table, messages) ? TableStatus::Found : TableStatus::Refused;
}

}  // namespace korv
