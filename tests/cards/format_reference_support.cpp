// The reference field conversions (format_reference.hpp), unchanged.
#include "cards/format_reference.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korv::cards::reference {

namespace {

// A width of zero or less gives an empty string, because a negative w cast to size_t would ask for
// an enormous one.
std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// The length test must come before the subtraction: w - s.size() is unsigned and would wrap for
// text longer than the field. Such text is replaced by asterisks, not cut.
std::string right(std::string_view s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

// Infinity and NaN in a field of width w.
std::string non_finite(double value, int w) {
  if (std::isnan(value)) return w >= 3 ? right("NaN", w) : stars(w);
  std::string sign = value < 0 ? "-" : "";
  // The sign needs its own column: -Infinity takes nine, so with w = 8 it falls through to "-Inf"
  // after four blanks.
  if (w >= static_cast<int>(sign.size()) + 8) return right(sign + "Infinity", w);
  if (w >= static_cast<int>(sign.size()) + 3) return right(sign + "Inf", w);
  return stars(w);
}

}  // namespace

std::string write_integer(std::int64_t value, int w) { return right(std::to_string(value), w); }

std::string write_logical(bool value, int w) {
  if (w < 1) return "";
  return std::string(static_cast<std::size_t>(w - 1), ' ') + (value ? "T" : "F");
}

std::string write_fixed(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return non_finite(value, w);
  double x = value * std::pow(10.0, scale);
  bool negative = std::signbit(x);
  char buf[512];
  // The '#' keeps the decimal point when d is 0, so 3.0 prints as "3." and not "3".
  int n = std::snprintf(buf, sizeof buf, "%#.*f", d, std::fabs(x));
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return stars(w);
  std::string digits(buf, static_cast<std::size_t>(n));
  bool all_zero = digits.find_first_of("123456789") == std::string::npos;
  if (all_zero) negative = false;  // never "-0.000"
  std::string s = (negative ? "-" : "") + digits;
  // Only a field that is too short loses the zero: 0.5 in F3.2 is "0.50", four characters, and
  // becomes ".50".
  if (static_cast<int>(s.size()) > w && digits.size() >= 2 && digits[0] == '0' && digits[1] == '.')
    s = (negative ? "-" : "") + digits.substr(1);  // drop the zero before the point
  return right(s, w);
}

std::string write_exponent(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return non_finite(value, w);
  const int k = scale;
  // significant digits shown
  const int ndig = k > 0 ? d + 1 : d + k;
  // With k > 0 the point stands after k of the d + 1 digits, so k may not exceed d + 1. With k <=
  // 0, -k zeros take the place of digits: d = 2, k = -2 leaves none.
  if (ndig <= 0 || (k > 0 && k > d + 1)) return stars(w);
  bool negative = value < 0;
  std::string mant;
  int e10 = 0;  // value = m.mmm * 10^e10
  if (value == 0) {
    mant = std::string(static_cast<std::size_t>(ndig), '0');
    e10 = -1;
  } else {
    char buf[64];
    // printf rounds before the exponent is read back, so a carry is already in e10: 9.996 at three
    // digits gives "1.00e+01", hence mant "100" and e10 = 1.
    std::snprintf(buf, sizeof buf, "%.*e", ndig - 1, std::fabs(value));
    std::string t(buf);
    std::size_t epos = t.find('e');
    for (std::size_t i = 0; i < epos; ++i)
      if (t[i] != '.') mant.push_back(t[i]);
    e10 = std::atoi(t.c_str() + epos + 1);
  }
  // Fortran form 0.d1d2... x 10^E with E = e10 + 1, printed with exponent E - k.
  int exponent = value == 0 ? 0 : e10 + 1 - k;
  // For 12.5 with d = 6, k = 0 gives ".125000" and exponent 2, while k = 1 gives "1.250000" and
  // exponent 1.
  std::string body;
  bool leading_zero = false;
  if (k <= 0) {
    body = "." + std::string(static_cast<std::size_t>(-k), '0') + mant;
    leading_zero = true;
  } else {
    body = mant.substr(0, static_cast<std::size_t>(k)) + "." + mant.substr(static_cast<std::size_t>(k));
  }
  std::string expo;
  int ae = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  char ebuf[16];
  // Beyond 99 the letter gives way to the third digit, so the exponent part stays four columns
  // wide: 1e100 with k = 0 ends in "+101".
  if (ae <= 99) std::snprintf(ebuf, sizeof ebuf, "E%c%02d", sign, ae);
  else if (ae <= 999) std::snprintf(ebuf, sizeof ebuf, "%c%03d", sign, ae);
  else return stars(w);
  expo = ebuf;
  std::string s = (negative ? "-" : "") + body + expo;
  if (leading_zero && static_cast<int>(s.size()) + 1 <= w) s = (negative ? "-0" : "0") + body + expo;
  return right(s, w);
}

}  // namespace korv::cards::reference
