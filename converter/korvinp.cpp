#include "converter/korvinp.hpp"

#include <array>

namespace korv {

namespace {

using cards::Format;

constexpr int kTypes = 14;
constexpr int kMaxRanges = 3 * kRangesPerKind;
constexpr int kRadialColumns = 64;  // KTM written on card 1

// Components written: central (types 1-4), spin-orbit (5, 6), tensor (7, 8);
// no quadratic spin-orbit or L**2 terms.
constexpr bool kCentral = true, kSpinOrbitOn = true, kTensorOn = true;

// Options written: no Coulomb interaction, no Coulomb card, no detailed
// printout, the quadratic spin-orbit as such, and the strengths divided by the
// range so that a strength 1 on the card stands for mu.
constexpr bool lo16 = false, loo1 = false, loo2 = false, lo25 = false, loo3 = true;

struct RangeList {
  int NR = 0;
  std::array<double, kMaxRanges + 1> MU{};                        // MU(1..NR)
  std::array<std::array<int, kMaxRanges + 1>, kTypes + 1> ITAB{};  // ITAB(t, n)
  // Record k of quadruple q that range n stands for (0: none).
  std::array<std::array<int, kMaxRanges + 1>, 5> record_of{};

  int find_or_append(double mu) {
    for (int n = 1; n <= NR; ++n) {
      if (MU[n] == mu) return n;
    }
    MU[++NR] = mu;
    return NR;
  }
  void add(const InteractionTable& table, int q, int first_type, int last_type) {
    for (int k = 1; k <= kRangesPerKind; ++k) {
      const int n = find_or_append(table.mu[kDensityGroups][q][k]);
      for (int t = first_type; t <= last_type; ++t) ITAB[t][n] = n;
      record_of[q][n] = k;
    }
  }
};

}  // namespace

void korvinp(const InteractionTable& table, const DensityParameters& density, cards::Output& out) {
  // The inverse ranges in order of first appearance: central (the second
  // quadruple repeats the first), spin-orbit, then tensor.
  RangeList ranges;
  if (kCentral) {
    ranges.add(table, kCentral12, 1, 2);
    ranges.add(table, kCentral34, 3, 4);
  }
  if (kSpinOrbitOn) ranges.add(table, kSpinOrbit, 5, 6);
  if (kTensorOn) ranges.add(table, kTensor, 7, 8);
  const int NR = ranges.NR;

  static const Format fcard1("(3I5)");
  out.write(fcard1, NR, 0, kRadialColumns);
  static const Format foptions("(T1,6L1)");
  out.write(foptions, lo16, loo1, loo2, lo25, loo3);

  static const Format frange("(T1,F10.5)");
  static const Format fkeys("(T1,14I5)");
  for (int n = 1; n <= NR; ++n) {
    out.write(frange, 1.0 / ranges.MU[n]);
    std::array<std::int32_t, kTypes> keys{};
    for (int t = 1; t <= kTypes; ++t) keys[t - 1] = ranges.ITAB[t][n] != 0 ? 5 : 0;
    out.write(fkeys, std::span<const std::int32_t>(keys));
  }

  static const Format fdescription("(T1,2I5,'    5','    0','    6')");
  static const Format fstrength("(6F10.5)");
  static const Format fpoint("(T1,F10.4,2F20.8)");
  for (int t = 1; t <= kTypes; ++t) {
    for (int n = 1; n <= NR; ++n) {
      if (ranges.ITAB[t][n] == 0) continue;
      out.write(fdescription, t, n);
      out.write(fstrength, 1.0f, 0.0f, density.xv, density.xr, density.xm, density.xa);
      const int k = ranges.record_of[(t + 1) / 2][n];
      // Densities relative to the highest one, decreasing from 1.
      for (int j = kDensityGroups; j >= 1; --j) {
        const double ratio = table.R[j] / table.R[kDensityGroups];
        const std::array<double, 2> v = table_strength(table, t, k, j);
        out.write(fpoint, ratio * ratio * ratio, v[0], v[1]);
      }
    }
  }
}

}  // namespace korv
