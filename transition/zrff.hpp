// Zero-range part of the effective interaction folded with the radial density
// of one pair of nucleon states: central, Skyrme momentum-dependent central,
// spin-orbit, tensor and quadratic spin-orbit terms, added to the 20 complex
// form factors FF. A zero range needs no multipole integral, only local
// products, radial derivatives and powers of r.
#pragma once

#include <array>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// The J- and pair-dependent coefficient tables, 1-based (element 0 unused).
struct ZeroRangeCoefficients {
  std::array<float, 13> ZCO1{};  // ZCO1(1..12)
  std::array<float, 37> ZCO2{};  // ZCO2(1..36)
  std::array<float, 21> ZCO3{};  // ZCO3(1..20)
};

// A complex single-precision value of the kernel's working state.
struct ZeroRangeComplex {
  float re = 0.0f, im = 0.0f;
};

// Coefficient slots CZER(1..25) of one radial-dependence group, 1-based.
using ZeroRangeSlots = std::array<ZeroRangeComplex, 26>;

// Builds the coefficient tables for the order job.ker.JTR (with XJJ1, XJJINV
// set by MULT), the pair products job.ker.SPAD and the parity LO(31).
// IT: the 42 integer words of the zero-range slot, IT(t,k) = word t + 14 (k-1).
void ZRCO(const Job& job, IntView IT, ZeroRangeCoefficients& zco);

// The coefficient slots of one group from its strengths G(1..9) (amplitude
// factor included, element 0 unused), the tables and the grid step H: the
// divisions by H and H^2 turn per-step derivatives into derivatives in r.
ZeroRangeSlots zero_range_slots(const ZeroRangeCoefficients& zco, const std::array<ZeroRangeComplex, 10>& G, float H);

// Adds the zero-range form factors of one pair to FF.
//   IT, RT  the zero-range slot of the interaction tables (42 and 29 words)
//   RAD     radial dependences, column m = words INM (m-1) + 1 .. INM m
//   GRID    form-factor work area from its column 1 (r, then r^2)
//   FF      the FF block (40 columns: FF(n) in columns 2n-1, 2n)
//   DEN     density area (columns 1, 2: u_a u_b, filled by the caller;
//           columns 7..16 are overwritten as working space)
//   UA, UB  radial functions u_a, u_b;  b the orbit of state b;  Z the amplitude factor
// Uses job.ker (J scalars, SPAD), LO(31), LO(25), NBPROT, H and NRD.
void ZRFF(Job& job, IntView IT, RealView RT, RealView RAD, RealView GRID, RealView FF, RealView DEN,
          RealView UA, RealView UB, int INM, int b, float Z);

}  // namespace korv
