// Values far below anything a single-precision result can see, taken as
// exactly zero in the elimination of the non-local systems.
//
// The exchange kernels are built from bound orbits and from the radial functions of
// a short-range force, i(r<) k(r>), whose tails fall far below the smallest
// normal float (1.2e-38); their products in the kernel and in the updates of
// the elimination go lower still. Arithmetic on subnormal floats runs many
// times slower on common processors. Setting every operand below 2^-60 to
// zero keeps every product of two operands normal (at least 2^-120). Against
// the Numerov band of every row (of order 1) and the rounding of single
// precision (6e-8), 2^-60 (8.7e-19) is nothing.
#pragma once

#include <cmath>

namespace korv {

constexpr float kTiny = 0x1p-60f;

inline float flush_tiny(float x) { return std::fabs(x) < kTiny ? 0.0f : x; }

// Four single-precision lanes of the baseline vector registers.
typedef float TinyLanes __attribute__((vector_size(16)));
inline TinyLanes flush_tiny(TinyLanes x) {
  const TinyLanes t = {kTiny, kTiny, kTiny, kTiny}, z = {0.0f, 0.0f, 0.0f, 0.0f};
  return (x < t && x > -t) ? z : x;
}

}  // namespace korv
