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

// Output: exactly w characters (none when w <= 0), stored at out[0..w-1].
// No allocation for any field a listing can hold; the digits are the
// correctly rounded decimal expansion of the double.
void put_integer(char* out, std::int64_t value, int w);
// Fw.d; scale: k of a kP in force (the value is printed times 10**k).
void put_fixed(char* out, double value, int w, int d, int scale);
// Ew.d and Dw.d: 0.d1d2...E+nn, with kP k digits before the point.
void put_exponent(char* out, double value, int w, int d, int scale);
void put_logical(char* out, bool value, int w);

// The same fields as strings of w characters.
std::string write_integer(std::int64_t value, int w);
std::string write_fixed(double value, int w, int d, int scale);
std::string write_exponent(double value, int w, int d, int scale);
std::string write_logical(bool value, int w);

}  // namespace korv::cards::convert
