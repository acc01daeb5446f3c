// Term table of the zero-range kernel: nine groups of coefficient slots, each
// folded with one radial function built from the pair density.
//
// Row p (1-based through kTZER[p-1]):
//   first, last  coefficient slots CZER(first..last) of the group
//   source       1: density piece u_a u_b;  7: u_a alone, times u_b after the derivative
//   derivative   1: none, 2: first, 3: second (per grid step)
//   power_before power of r divided out before the derivative (0, 1, 2)
//   power_after  power of r divided out after it
//   ff_column    FF-block column of the first slot (1: FF(1), 25: FF(13), 37: FF(19));
//                slot s goes to columns ff_column + 2 (s - first) and the next one
//   factor       overall factor of the group
#pragma once

namespace korv {

struct ZeroRangeTerm {
  int first, last, source, derivative, power_before, power_after, ff_column, factor;
};

inline constexpr ZeroRangeTerm kTZER[9] = {
    {1, 2, 1, 1, 2, 0, 1, 1},     {14, 15, 1, 1, 2, 0, 37, 1}, {21, 25, 1, 1, 2, 1, 25, 1},
    {3, 11, 1, 1, 2, 2, 1, 1},    {12, 13, 1, 3, 1, 1, 1, 1},  {16, 20, 1, 2, 1, 2, 1, 1},
    {14, 15, 7, 3, 1, 1, 1, 1},   {14, 15, 7, 2, 1, 1, 25, 2}, {21, 25, 7, 2, 1, 2, 1, 1},
};

}  // namespace korv
