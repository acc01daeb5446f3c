// Field conversions of the card reader and the listing writer, one field at a
// time. Used only through record.hpp; exposed for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korv::cards::convert {

// Input. Each returns false when the field cannot be read in its descriptor.
bool read_integer(std::string_view field, std::int32_t& value);
// d: implied decimals when no point is punched; scale: k of a kP in force.
bool read_real(std::string_view field, int d, int scale, float& value);
bool read_real(std::string_view field, int d, int scale, double& value);
bool read_logical(std::string_view field, int& value);

// Output: exactly w characters.
std::string write_integer(std::int64_t value, int w);
std::string write_fixed(double value, int w, int d, int scale);
std::string write_exponent(double value, int w, int d, int scale);
std::string write_logical(bool value, int w);

}  // namespace korv::cards::convert
