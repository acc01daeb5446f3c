// Term groups of the natural-parity interaction kernel (KNAT).
//
// Each group is one radial structure of the folded form factor:
//   A1..A2  coefficient slots CNAT(s) that multiply the structure
//   A3      density piece folded: 1 = ua*ub, 3 = ua*ub', 5 = ua*ub''
//   A4      power of r applied to the source before the fold (-2..2)
//   A5      YMUL slot k of the multipole, order J + A5 - 4
//   A6      power of r applied to the fold result (-2..2)
//   A7      output column of slot A1; slot s writes column A7 + 2(s - A1)
//           (real) and the next one (imaginary)
//   A8      multiplier of every term of the group
// A group sharing A3, A4, A5 with the last group folded (the last one with a
// non-zero slot) reuses its fold.
#pragma once

#include <array>

namespace korv {

struct TermGroup {
  int A1, A2, A3, A4, A5, A6, A7, A8;
};

inline constexpr std::array<TermGroup, 42> TNAT = {{
    {1, 12, 1, 0, 2, 0, 1, 1},  // 1
    {223, 228, 1, 0, 2, 1, 25, 1},  // 2
    {13, 24, 1, 0, 4, 0, 1, 1},  // 3
    {229, 234, 1, 0, 4, 1, 25, 1},  // 4
    {249, 249, 1, 0, 4, 2, 3, 1},  // 5
    {25, 36, 1, 0, 6, 0, 1, 1},  // 6
    {235, 240, 1, 0, 6, 1, 25, 1},  // 7
    {193, 198, 1, 1, 3, 0, 25, 1},  // 8
    {97, 108, 1, 1, 3, -1, 1, 1},  // 9
    {247, 247, 1, 1, 3, 1, 3, 1},  // 10
    {199, 204, 1, 1, 5, 0, 25, 1},  // 11
    {109, 120, 1, 1, 5, -1, 1, 1},  // 12
    {248, 248, 1, 1, 5, 1, 3, 1},  // 13
    {241, 242, 1, 2, 2, 0, 37, 1},  // 14
    {205, 210, 1, 2, 2, -1, 25, 1},  // 15
    {121, 132, 1, 2, 2, -2, 1, 1},  // 16
    {243, 244, 1, 2, 4, 0, 37, 1},  // 17
    {250, 250, 1, 2, 4, 0, 3, 1},  // 18
    {211, 216, 1, 2, 4, -1, 25, 1},  // 19
    {133, 144, 1, 2, 4, -2, 1, 1},  // 20
    {245, 246, 1, 2, 6, 0, 37, 1},  // 21
    {217, 222, 1, 2, 6, -1, 25, 1},  // 22
    {145, 156, 1, 2, 6, -2, 1, 1},  // 23
    {37, 48, 1, -1, 3, 1, 1, 1},  // 24
    {49, 60, 1, -1, 5, 1, 1, 1},  // 25
    {61, 72, 1, -2, 2, 2, 1, 1},  // 26
    {73, 84, 1, -2, 4, 2, 1, 1},  // 27
    {85, 96, 1, -2, 6, 2, 1, 1},  // 28
    {193, 198, 3, 0, 3, 1, 1, -1},  // 29
    {199, 204, 3, 0, 5, 1, 1, -1},  // 30
    {157, 162, 3, 1, 2, 0, 1, 1},  // 31
    {241, 242, 3, 1, 2, 1, 25, -2},  // 32
    {163, 168, 3, 1, 4, 0, 1, 1},  // 33
    {243, 244, 3, 1, 4, 1, 25, -2},  // 34
    {169, 174, 3, 1, 6, 0, 1, 1},  // 35
    {245, 246, 3, 1, 6, 1, 25, -2},  // 36
    {175, 180, 3, -1, 2, 2, 1, 1},  // 37
    {181, 186, 3, -1, 4, 2, 1, 1},  // 38
    {187, 192, 3, -1, 6, 2, 1, 1},  // 39
    {241, 242, 5, 0, 2, 2, 1, 1},  // 40
    {243, 244, 5, 0, 4, 2, 1, 1},  // 41
    {245, 246, 5, 0, 6, 2, 1, 1},  // 42
}};

// Every group writes inside the 40 output columns; slot s of group p goes to
// column A7 + 2 (s - A1) and the next one.
constexpr bool term_groups_fit(const auto& groups, int slots) {
  for (const TermGroup& g : groups) {
    if (g.A1 < 1 || g.A2 < g.A1 || g.A2 > slots) return false;
    if (g.A7 < 1 || g.A7 + 2 * (g.A2 - g.A1) + 1 > 40) return false;
    if (g.A3 != 1 && g.A3 != 3 && g.A3 != 5) return false;
    if (g.A5 < 1 || g.A5 > 7 || g.A4 < -2 || g.A4 > 2 || g.A6 < -2 || g.A6 > 2) return false;
  }
  return true;
}
static_assert(term_groups_fit(TNAT, 250));

}  // namespace korv
