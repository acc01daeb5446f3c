#include "cards/convert.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace korv::cards::convert {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string right(std::string_view s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

// Infinity and NaN in a field of width w.
std::string non_finite(double value, int w) {
  if (std::isnan(value)) return w >= 3 ? right("NaN", w) : stars(w);
  std::string sign = value < 0 ? "-" : "";
  if (w >= static_cast<int>(sign.size()) + 8) return right(sign + "Infinity", w);
  if (w >= static_cast<int>(sign.size()) + 3) return right(sign + "Inf", w);
  return stars(w);
}

// Mantissa digits, implied/punched decimals and exponent of a real field, as
// the decimal string "digits e exponent" that from_chars rounds correctly to
// the precision of the receiving variable.
bool decimal_string(std::string_view field, int d, int scale, std::string& out) {
  std::string s;
  for (char c : field)
    if (c != ' ') s.push_back(c);
  out.clear();
  if (s.empty()) {
    out = "0";
    return true;
  }
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string digits;
  int decimals = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) {
      digits.push_back(c);
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  bool has_exponent = false;
  long exponent = 0;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    if (digits.empty()) return false;
    // an optionally signed integer
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (eneg) exponent = -exponent;
    has_exponent = true;
  }
  if (digits.empty()) digits = "0";  // a sign or a point alone reads as zero
  if (!point) decimals = d;
  long e10 = exponent - decimals;
  if (!has_exponent) e10 -= scale;
  out = (negative ? "-" : "") + digits + "e" + std::to_string(e10);
  return true;
}

template <class T>
bool read_real_impl(std::string_view field, int d, int scale, T& value) {
  std::string s;
  if (!decimal_string(field, d, scale, s)) return false;
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ptr != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow cannot be held by the variable.
    bool huge = false;
    std::size_t epos = s.find('e');
    if (epos != std::string::npos && std::strtol(s.c_str() + epos + 1, nullptr, 10) > 0) huge = true;
    if (huge) return false;
    v = s[0] == '-' ? -T(0) : T(0);
  } else if (ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}

}  // namespace

bool read_integer(std::string_view field, std::int32_t& value) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t v = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c == ' ') continue;
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool read_real(std::string_view field, int d, int scale, float& value) {
  return read_real_impl(field, d, scale, value);
}
bool read_real(std::string_view field, int d, int scale, double& value) {
  return read_real_impl(field, d, scale, value);
}

bool read_logical(std::string_view field, int& value) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && field[i] == '.') ++i;
  if (i >= field.size()) {
    value = 0;
    return true;
  }
  char c = field[i];
  if (c == 'T' || c == 't') value = 1;
  else if (c == 'F' || c == 'f') value = 0;
  else if (c == ' ' && field.find_first_not_of(' ', i) == std::string_view::npos) value = 0;
  else return false;
  return true;
}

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
  int n = std::snprintf(buf, sizeof buf, "%#.*f", d, std::fabs(x));
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return stars(w);
  std::string digits(buf, static_cast<std::size_t>(n));
  bool all_zero = digits.find_first_of("123456789") == std::string::npos;
  if (all_zero) negative = false;  // never "-0.000"
  std::string s = (negative ? "-" : "") + digits;
  if (static_cast<int>(s.size()) > w && digits.size() >= 2 && digits[0] == '0' && digits[1] == '.')
    s = (negative ? "-" : "") + digits.substr(1);  // drop the zero before the point
  return right(s, w);
}

std::string write_exponent(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return non_finite(value, w);
  const int k = scale;
  // significant digits shown
  const int ndig = k > 0 ? d + 1 : d + k;
  if (ndig <= 0 || (k > 0 && k > d + 1)) return stars(w);
  bool negative = value < 0;
  std::string mant;
  int e10 = 0;  // value = m.mmm * 10^e10
  if (value == 0) {
    mant = std::string(static_cast<std::size_t>(ndig), '0');
    e10 = -1;
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", ndig - 1, std::fabs(value));
    std::string t(buf);
    std::size_t epos = t.find('e');
    for (std::size_t i = 0; i < epos; ++i)
      if (t[i] != '.') mant.push_back(t[i]);
    e10 = std::atoi(t.c_str() + epos + 1);
  }
  // Fortran form 0.d1d2... x 10^E with E = e10 + 1, printed with exponent E - k.
  int exponent = value == 0 ? 0 : e10 + 1 - k;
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
  if (ae <= 99) std::snprintf(ebuf, sizeof ebuf, "E%c%02d", sign, ae);
  else if (ae <= 999) std::snprintf(ebuf, sizeof ebuf, "%c%03d", sign, ae);
  else return stars(w);
  expo = ebuf;
  std::string s = (negative ? "-" : "") + body + expo;
  if (leading_zero && static_cast<int>(s.size()) + 1 <= w) s = (negative ? "-0" : "0") + body + expo;
  return right(s, w);
}

}  // namespace korv::cards::convert
