#include "interaction/interp.hpp"

#include <cmath>

namespace korv {

float woods_saxon_density(float XV, float R0, float XA, float r) {
  return XV / (1.0f + std::exp((r - R0) / XA));
}

float density_radius(float XR, float XM) {
  // The cube root is taken in double precision and the radius rounded once.
  return static_cast<float>(static_cast<double>(XR) * std::pow(static_cast<double>(XM), 0.333333333));
}

int cubic_interval(const RealView& points, int npoints, float s, float X, int j) {
  while (j < npoints - 3 && s * points(3 * (j + 2) - 2) <= s * X) ++j;
  return j;
}

std::array<int, 2> repeated_abscissa(const RealView& points, int j) {
  for (int a = j; a < j + 3; ++a) {
    for (int b = a + 1; b <= j + 3; ++b) {
      if (points(3 * a - 2) == points(3 * b - 2)) return {a, b};
    }
  }
  return {0, 0};
}

std::array<float, 4> cubic_weights(const std::array<float, 4>& x, float X) {
  std::array<float, 4> w{};
  for (int a = 0; a < 4; ++a) {
    float weight = 1.0f;
    for (int b = 0; b < 4; ++b) {
      if (b != a) weight *= (X - x[b]) / (x[a] - x[b]);
    }
    w[a] = weight;
  }
  return w;
}

CubicValue cubic_value(const RealView& points, int j, float X) {
  std::array<float, 4> x{};
  for (int a = 0; a < 4; ++a) x[a] = points(3 * (j + a) - 2);
  const std::array<float, 4> w = cubic_weights(x, X);
  CubicValue v;
  for (int a = 0; a < 4; ++a) {
    v.U += w[a] * points(3 * (j + a) - 1);
    v.V += w[a] * points(3 * (j + a));
  }
  return v;
}

std::array<float, 2> ContinuousRoot::operator()(float U, float V) {
  // Crossing the negative real axis between two grid points: the principal
  // root changes branch there, so the branch sign is flipped to compensate.
  // The imaginary parts are compared by sign: their product can underflow
  // to zero when both are tiny.
  if (U < 0.0f && V != 0.0f && (V < 0.0f) != (w_ < 0.0f)) q_ = -q_;
  const float modulus = q_ * std::pow(U * U + V * V, 0.25f);
  // On the negative real axis itself the phase is taken from the side the
  // profile comes from (the sign of the last non-zero imaginary part), so that
  // the root does not jump at that one point.
  const float Vside = (V == 0.0f) ? std::copysign(0.0f, w_) : V;
  const float phi = 0.5f * std::atan2(Vside, U);
  if (V != 0.0f) w_ = V;
  return {modulus * std::cos(phi), modulus * std::sin(phi)};
}

}  // namespace korv
