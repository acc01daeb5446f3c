// The listing writer's field conversions as they were before they wrote into
// the record without allocating: printf digits and string temporaries. Kept
// as the reference the present conversions must equal byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace korv::cards::reference {

std::string write_integer(std::int64_t value, int w);
std::string write_fixed(double value, int w, int d, int scale);
// d + k significant digits (d + 1 with k > 0) up to 56.
std::string write_exponent(double value, int w, int d, int scale);
std::string write_logical(bool value, int w);

}  // namespace korv::cards::reference
