// Test helpers shared by the bound-state tests (LEC1, STDP).
#pragma once

#include <string>
#include <vector>

namespace korv::testing_bound {

// Normalised harmonic-oscillator radial function u(r) = r·R(r) with n nodes,
// orbital L and oscillator parameter a (fm⁻¹), from its closed form
//   u = N·X^(L+1)·exp(−X²/2)·L_n^(L+1/2)(X²),  X = a·r,  N² = 2·a·n!/Γ(n + L + 3/2),
// the generalised Laguerre polynomial from its three-term recurrence.
double oscillator_closed_form(int n, int L, double a, double r);

// The lines of a listing (records without their newline).
std::vector<std::string> lines_of(const std::string& listing);

// Contents of a file ("" when it does not exist).
std::string read_file(const std::string& path);

}  // namespace korv::testing_bound
