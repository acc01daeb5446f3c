// Single-precision lanes of vector registers for the hot loops of the
// exchange kernel and of the non-local system. Each lane is computed as the
// scalar expression (no contraction into fused multiply-adds), so that a
// wider register gives every element the same value: four lanes are the
// baseline instruction set; sixteen are used where the processor has them,
// in functions built for that instruction set and chosen at run time.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

namespace korv::lanes {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes16 __attribute__((vector_size(64)));

template <class V>
constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(float));

// Loaded, stored and broadcast through references, not returned: a wide
// register passed by value would take another calling convention in the
// code built for the baseline instruction set.
template <class V>
[[gnu::always_inline]] inline void load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
template <class V, std::size_t... I>
[[gnu::always_inline]] inline void broadcast_lanes(V& v, float x, std::index_sequence<I...>) {
  v = V{((void)I, x)...};
}
template <class V>
[[gnu::always_inline]] inline void broadcast(V& v, float x) {
  broadcast_lanes(v, x, std::make_index_sequence<static_cast<std::size_t>(kLanes<V>)>{});
}

// body.template operator()<V>(i) for i = first, first + lanes, ... while a
// whole register fits below n: registers of Wide lanes, then of four; returns
// the first element left for the scalar expression, the same as with four
// lanes alone.
template <class Wide, class Body>
[[gnu::always_inline]] inline int steps(int first, int n, Body&& body) {
  int i = first;
  if constexpr (kLanes<Wide> > 4)
    for (; i + kLanes<Wide> <= n; i += kLanes<Wide>) body.template operator()<Wide>(i);
  for (; i + 4 <= n; i += 4) body.template operator()<Lanes4>(i);
  return i;
}

// Whether the processor has the sixteen-lane registers.
inline bool wide_available() {
  static const bool wide = __builtin_cpu_supports("avx512f");
  return wide;
}

}  // namespace korv::lanes
