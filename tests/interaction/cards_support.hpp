// Card images for section 2 decks in tests.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korv::testing {

// Integers in I5 fields.
std::string i5(std::initializer_list<int> values);
// Reals with a decimal point in F10 fields.
std::string f10(std::initializer_list<double> values);
// Reals in F20 fields.
std::string f20(std::initializer_list<double> values);
// Fields of the given widths, alternately: f_w(w, x), f_w(w2, x2), ...
std::string fields(std::initializer_list<std::pair<int, double>> values);
// Point cards of a varying strength: codes 2 and 4 (abscissa, value; two
// points per card) and code 5 (abscissa, real, imaginary; one per card).
std::string points2(const std::vector<std::pair<double, double>>& points);
std::string points5(const std::vector<std::array<double, 3>>& points);

}  // namespace korv::testing
