// The table of effective-interaction strengths read by korvinp: blocks of
// 360 records, one per laboratory energy, after 8 header records. A block
// holds six density groups; each group gives, for four Yukawa ranges, the
// complex strengths of the central (types 1-4), spin-orbit (5, 6) and tensor
// (7, 8) components, every record with its inverse range.
#pragma once

#include <array>
#include <string>

#include "cards/record.hpp"

namespace korv {

inline constexpr int kTableHeaderRecords = 8;
inline constexpr int kTableBlocks = 9;
inline constexpr int kTableBlockRecords = 360;
inline constexpr int kDensityGroups = 6;
inline constexpr int kRangesPerKind = 4;

// The four record quadruples of a density group and the two types each holds.
enum Quadruple : int { kCentral12 = 1, kCentral34 = 2, kSpinOrbit = 3, kTensor = 4 };

struct InteractionTable {
  int block = 0;  // energy block found (1..9)
  // R(j), j = 1..6: fixes the density of group j, (R(j)/R(6))**3.
  std::array<double, kDensityGroups + 1> R{};
  // Inverse range (fm**-1) of record k of quadruple q in group j: mu[j][q][k].
  std::array<std::array<std::array<double, kRangesPerKind + 1>, 5>, kDensityGroups + 1> mu{};
  // Strengths of the two types of quadruple q, record k, group j:
  // value[j][q][k] = {re first, im first, re second, im second}.
  std::array<std::array<std::array<std::array<double, 4>, kRangesPerKind + 1>, 5>, kDensityGroups + 1> value{};

  // Record number in the file (1-based) of record k of quadruple q in group j.
  int record(int j, int q, int k) const;
};

enum class TableStatus { Found, EnergyNotInList, Refused };

// Reads the block whose energy record holds ELAB and checks its inverse
// ranges. Refused: the ranges violate the requirements of the card writer
// (distinct central ranges repeated by the second central quadruple, distinct
// spin-orbit ranges different from the central ones, tensor ranges equal to
// the spin-orbit ones record by record, positive, the same in every density
// group); the offending record is described on `messages`.
TableStatus read_table(cards::Input& unit, int ELAB, InteractionTable& table, cards::Output& messages);

// Strengths of type t (1..8) for record k and density group j: {re, im}.
std::array<double, 2> table_strength(const InteractionTable& table, int t, int k, int j);

}  // namespace korv
