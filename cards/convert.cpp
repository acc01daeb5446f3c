#include "cards/convert.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korv::cards::convert {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

namespace {

std::size_t columns(int w) { return w > 0 ? static_cast<std::size_t>(w) : 0; }

void put_stars(char* out, int w) { std::memset(out, '*', columns(w)); }

// s[0..n-1] right-justified in w columns, or stars when it does not fit.
void put_right(char* out, int w, const char* s, std::size_t n) {
  const std::size_t cols = columns(w);
  if (n > cols) {
    put_stars(out, w);
    return;
  }
  std::memset(out, ' ', cols - n);
  std::memcpy(out + (cols - n), s, n);
}

// Infinity and NaN in a field of width w.
void put_non_finite(char* out, double value, int w) {
  if (std::isnan(value)) {
    if (w >= 3) put_right(out, w, "NaN", 3);
    else put_stars(out, w);
    return;
  }
  const bool negative = value < 0;
  const int sign = negative ? 1 : 0;
  if (w >= sign + 8) put_right(out, w, negative ? "-Infinity" : "Infinity", static_cast<std::size_t>(sign + 8));
  else if (w >= sign + 3) put_right(out, w, negative ? "-Inf" : "Inf", static_cast<std::size_t>(sign + 3));
  else put_stars(out, w);
}

}  // namespace

void put_integer(char* out, std::int64_t value, int w) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  put_right(out, w, buf, static_cast<std::size_t>(r.ptr - buf));
}

void put_logical(char* out, bool value, int w) {
  if (w < 1) return;
  std::memset(out, ' ', columns(w) - 1);
  out[w - 1] = value ? 'T' : 'F';
}

void put_fixed(char* out, double value, int w, int d, int scale) {
  if (!std::isfinite(value)) {
    put_non_finite(out, value, w);
    return;
  }
  const double x = scale == 0 ? value : value * std::pow(10.0, scale);
  if (!std::isfinite(x)) {
    // a scale factor that carries the value out of the range of a double
    put_right(out, w, std::isnan(x) ? "nan" : "inf", 3);
    return;
  }
  // The digits of |x| with d decimals, always with the point; a field that
  // would need more than 511 characters is printed as stars.
  char buf[512];
  const std::size_t room = d == 0 ? sizeof buf - 2 : sizeof buf - 1;
  const auto r = std::to_chars(buf, buf + room, std::fabs(x), std::chars_format::fixed, d);
  if (r.ec != std::errc()) {
    put_stars(out, w);
    return;
  }
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  if (d == 0) buf[n++] = '.';
  bool negative = std::signbit(x);
  if (negative) {
    bool all_zero = true;  // never "-0.000"
    for (std::size_t i = 0; i < n && all_zero; ++i) all_zero = buf[i] < '1' || buf[i] > '9';
    negative = !all_zero;
  }
  const std::size_t cols = columns(w);
  const char* digits = buf;
  if (n + negative > cols && n >= 2 && buf[0] == '0' && buf[1] == '.') {
    ++digits;  // drop the zero before the point
    --n;
  }
  const std::size_t len = n + negative;
  if (len > cols) {
    put_stars(out, w);
    return;
  }
  char* p = out;
  std::memset(p, ' ', cols - len);
  p += cols - len;
  if (negative) *p++ = '-';
  std::memcpy(p, digits, n);
}

void put_exponent(char* out, double value, int w, int d, int scale) {
  if (!std::isfinite(value)) {
    put_non_finite(out, value, w);
    return;
  }
  const int k = scale;
  // significant digits shown
  const int ndig = k > 0 ? d + 1 : d + k;
  if (ndig <= 0 || (k > 0 && k > d + 1)) {
    put_stars(out, w);
    return;
  }
  const bool negative = value < 0;
  // Fortran form 0.d1d2... x 10^E printed with exponent E - k: with k <= 0
  // ".", -k zeros and the digits, with k > 0 k digits, "." and the rest; the
  // exponent is "E+nn" or, from 100 on, "+nnn". Every length but that of a
  // leading zero is known before the digits are made.
  const long long body = k <= 0 ? 1LL + d : 2LL + d;
  long long len = (negative ? 1 : 0) + body + 4;
  if (len > w) {
    put_stars(out, w);
    return;
  }
  // The digits d1 d2 ... d_ndig (at mant) and the decimal exponent e10 of
  // value = d1.d2... x 10^e10, correctly rounded.
  char small[160];
  std::string large;
  const char* mant = nullptr;
  int exponent = 0;
  if (value == 0) {
    std::memset(small, '0', static_cast<std::size_t>(ndig));
    mant = small;
  } else {
    const std::size_t need = static_cast<std::size_t>(ndig) + 8;  // d.ddd e-nnn
    char* buf = small;
    if (need > sizeof small) {
      large.resize(need);
      buf = large.data();
    }
    const auto r = std::to_chars(buf, buf + need, std::fabs(value), std::chars_format::scientific, ndig - 1);
    const char* e = buf + (ndig > 1 ? ndig + 1 : 1);  // the 'e'
    if (ndig > 1) buf[1] = buf[0];  // close up the digits over the point
    mant = ndig > 1 ? buf + 1 : buf;
    int e10 = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, e10);
    exponent = e10 + 1 - k;
  }
  const int ae = exponent < 0 ? -exponent : exponent;
  if (ae > 999) {
    put_stars(out, w);
    return;
  }
  const bool leading_zero = k <= 0 && len + 1 <= w;
  if (leading_zero) ++len;
  char* p = out;
  const std::size_t pad = columns(w) - static_cast<std::size_t>(len);
  std::memset(p, ' ', pad);
  p += pad;
  if (negative) *p++ = '-';
  if (k <= 0) {
    if (leading_zero) *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-k));
    p += -k;
    std::memcpy(p, mant, static_cast<std::size_t>(ndig));
    p += ndig;
  } else {
    std::memcpy(p, mant, static_cast<std::size_t>(k));
    p += k;
    *p++ = '.';
    std::memcpy(p, mant + k, static_cast<std::size_t>(ndig - k));
    p += ndig - k;
  }
  const char sign = exponent < 0 ? '-' : '+';
  if (ae <= 99) {
    *p++ = 'E';
    *p++ = sign;
  } else {
    *p++ = sign;
    *p++ = static_cast<char>('0' + ae / 100);
  }
  *p++ = static_cast<char>('0' + ae / 10 % 10);
  *p = static_cast<char>('0' + ae % 10);
}

std::string write_integer(std::int64_t value, int w) {
  std::string s(columns(w), ' ');
  put_integer(s.data(), value, w);
  return s;
}

std::string write_logical(bool value, int w) {
  std::string s(columns(w), ' ');
  put_logical(s.data(), value, w);
  return s;
}

std::string write_fixed(double value, int w, int d, int scale) {
  std::string s(columns(w), ' ');
  put_fixed(s.data(), value, w, d, scale);
  return s;
}

std::string write_exponent(double value, int w, int d, int scale) {
  std::string s(columns(w), ' ');
  put_exponent(s.data(), value, w, d, scale);
  return s;
}

}  // namespace korv::cards::convert
