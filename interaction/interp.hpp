// Interpolation of a tabulated strength profile onto the radial grid: the
// four-point cubic Lagrange interpolation against radius or density, the
// Woods-Saxon density that serves as abscissa, and the two ways a profile is
// shared between the two interacting nucleons (geometric mean: the square
// root of the profile, a continuous complex root for complex profiles;
// arithmetic mean: half of it). All arithmetic in single precision.
#pragma once

#include <array>

#include "run/workarray.hpp"

namespace korv {

// Woods-Saxon density d(r) = XV / (1 + exp((r - R0)/XA)).
float woods_saxon_density(float XV, float R0, float XA, float r);

// Half-density radius R0 = XR * XM**(1/3) of a nucleus of mass XM.
float density_radius(float XR, float XM);

// Forward walk of the interval pointer over a point table (three words per
// point: abscissa, real value, imaginary value; npoints >= 4). Abscissae
// increase when s = +1 and decrease when s = -1. Returns the first of the four
// points used at abscissa X, never smaller than j: the pointer moves on while
// s*x(j+2) <= s*X and j < npoints - 3.
int cubic_interval(const RealView& points, int npoints, float s, float X, int j);

// First pair of points (a < b, indices into the table) among j..j+3 with the
// same abscissa, whose Lagrange weights would divide by zero; {0, 0} when the
// four abscissae are distinct.
std::array<int, 2> repeated_abscissa(const RealView& points, int j);

// Lagrange weights of the cubic through the abscissae x at the abscissa X.
std::array<float, 4> cubic_weights(const std::array<float, 4>& x, float X);

// Real and imaginary value of the cubic through points j..j+3 at X.
struct CubicValue {
  float U = 0, V = 0;
};
CubicValue cubic_value(const RealView& points, int j, float X);

// Square root of a complex profile U + iV, followed along the grid so that it
// stays continuous where the profile crosses the negative real axis (where the
// principal root jumps from +i to -i). One object per profile.
class ContinuousRoot {
 public:
  std::array<float, 2> operator()(float U, float V);

 private:
  float w_ = 1.0f;  // last non-zero imaginary value
  float q_ = 1.0f;  // sign of the branch in use
};

}  // namespace korv
