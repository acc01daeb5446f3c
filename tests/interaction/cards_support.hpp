// Card images for section 2 decks in tests.
#pragma once

#include <initializer_list>
#include <string>

namespace korv::testing {

// Integers in I5 fields.
std::string i5(std::initializer_list<int> values);
// Reals with a decimal point in F10 fields.
std::string f10(std::initializer_list<double> values);
// Reals in F20 fields.
std::string f20(std::initializer_list<double> values);
// Fields of the given widths, alternately: f_w(w, x), f_w(w2, x2), ...
std::string fields(std::initializer_list<std::pair<int, double>> values);

}  // namespace korv::testing
