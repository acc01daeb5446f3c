#include "cards/convert.hpp"

#include <bit>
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

// Exact decimal digits of the usual fields in 128-bit integer arithmetic
// (to_chars, exact everywhere, serves the rest).
__extension__ typedef unsigned __int128 u128;

constexpr int kMaxPow = 27;
constexpr std::uint64_t kPow5[kMaxPow + 1] = {
    1ULL, 5ULL, 25ULL, 125ULL, 625ULL, 3125ULL, 15625ULL, 78125ULL, 390625ULL, 1953125ULL, 9765625ULL,
    48828125ULL, 244140625ULL, 1220703125ULL, 6103515625ULL, 30517578125ULL, 152587890625ULL,
    762939453125ULL, 3814697265625ULL, 19073486328125ULL, 95367431640625ULL, 476837158203125ULL,
    2384185791015625ULL, 11920928955078125ULL, 59604644775390625ULL, 298023223876953125ULL,
    1490116119384765625ULL, 7450580596923828125ULL};
constexpr std::uint64_t kPow10[19] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL};
std::uint64_t pow5(int n) { return kPow5[n]; }
std::uint64_t pow10(int n) { return kPow10[n]; }

struct Scaled {
  std::uint64_t floor = 0;  // integer part of |x| * 10^s
  std::uint64_t rounded = 0;
};

int bit_length(std::uint64_t m) { return 64 - std::countl_zero(m); }

// x = m 2^e2 with an integer m below 2^53.
struct Binary {
  std::uint64_t m = 0;
  int e2 = 0;
};
Binary binary(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
  const int biased = static_cast<int>(bits >> 52);
  Binary b{bits & ((std::uint64_t{1} << 52) - 1), -1074};
  if (biased != 0) {
    b.m |= std::uint64_t{1} << 52;
    b.e2 = biased - 1075;
  }
  return b;
}

// |x| = m 2^e2 times 10^s, its integer part and its value rounded to the
// nearest integer, ties to even (as printf and to_chars round), for
// |s| <= 27, where 5^|s| fits 64 bits: m 5^s 2^(e2+s), or m 2^(e2+s) / 5^-s,
// formed exactly. False when that would need more than 128 bits or the
// integer part does not fit 63 bits.
bool scale_exactly(Binary x, int s, Scaled& out) {
  if (s > kMaxPow || s < -kMaxPow) return false;
  const std::uint64_t m = x.m;
  const int e2 = x.e2;
  if (m == 0) {
    out = {};
    return true;
  }
  u128 q = 0;
  bool up = false;
  if (s >= 0) {
    const u128 p = static_cast<u128>(m) * pow5(s);  // below 2^116
    const int t = e2 + s;
    if (t >= 0) {
      if (t > 63 || (p >> (63 - t)) != 0) return false;
      q = p << t;
    } else if (-t >= 120) {
      q = 0;  // below 2^-4
    } else {
      const int sh = -t;
      q = p >> sh;
      const u128 r = p & ((static_cast<u128>(1) << sh) - 1);
      const u128 half = static_cast<u128>(1) << (sh - 1);
      up = r > half || (r == half && (q & 1) != 0);
    }
  } else {
    const u128 p5 = pow5(-s);
    const int t = e2 + s;  // |x| / 10^-s = m 2^t / 5^-s
    u128 num = m, den = p5;
    if (t >= 0) {
      if (t > 127 - bit_length(m)) return false;
      num <<= t;
    } else {
      if (-t > 127 - 64) return false;
      den <<= -t;
    }
    q = num / den;
    const u128 r = num % den;
    up = r > den - r || (r == den - r && (q & 1) != 0);
  }
  if ((q >> 63) != 0) return false;
  out.floor = static_cast<std::uint64_t>(q);
  out.rounded = out.floor + (up ? 1 : 0);
  return true;
}

int decimal_length(std::uint64_t v) {
  int n = 1;
  while (n < 19 && v >= pow10(n)) ++n;
  return n;
}

// The ndig (1 to 17) significant digits of x > 0, correctly rounded, at out,
// and the exponent e10 of x = d1.d2... x 10^e10; false outside the range of
// scale_exactly.
bool exponent_digits(double x, int ndig, char* out, int& e10) {
  const Binary b = binary(x);
  // floor(log10 x) or one less: floor(floor(log2 x) log10 2), with
  // 78913 / 2^18 a little below log10 2
  const int log2 = b.e2 + bit_length(b.m) - 1;
  int e = (log2 * 78913) >> 18;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Scaled v;
    if (!scale_exactly(b, ndig - 1 - e, v)) return false;
    if (v.floor >= pow10(ndig)) {
      ++e;  // x >= 10^(e+1)
      continue;
    }
    if (v.floor < pow10(ndig - 1)) {
      --e;
      continue;
    }
    std::uint64_t n = v.rounded;
    if (n == pow10(ndig)) {  // rounds up into the next decade
      n = pow10(ndig - 1);
      ++e;
    }
    std::to_chars(out, out + ndig, n);  // exactly ndig digits
    e10 = e;
    return true;
  }
  return false;
}

// "%.*f" of x >= 0 with d <= 27 decimals at out (room for 48 characters);
// the length, or 0 outside the range of scale_exactly.
std::size_t fixed_digits(double x, int d, char* out) {
  Scaled v;
  if (d > kMaxPow || !scale_exactly(binary(x), d, v)) return 0;
  const int len = decimal_length(v.rounded);
  char* p = out;
  if (len <= d) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(d - len));
    p += d - len;
    return static_cast<std::size_t>(std::to_chars(p, p + len, v.rounded).ptr - out);
  }
  std::to_chars(p, p + len, v.rounded);
  if (d == 0) return static_cast<std::size_t>(len);
  // the point before the last d digits
  std::memmove(p + len - d + 1, p + len - d, static_cast<std::size_t>(d));
  p[len - d] = '.';
  return static_cast<std::size_t>(len + 1);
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
  std::size_t n = fixed_digits(std::fabs(x), d, buf);
  if (n == 0) {
    const std::size_t room = d == 0 ? sizeof buf - 2 : sizeof buf - 1;
    const auto r = std::to_chars(buf, buf + room, std::fabs(x), std::chars_format::fixed, d);
    if (r.ec != std::errc()) {
      put_stars(out, w);
      return;
    }
    n = static_cast<std::size_t>(r.ptr - buf);
  }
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
  } else if (int e10 = 0; ndig <= 17 && exponent_digits(std::fabs(value), ndig, small, e10)) {
    mant = small;
    exponent = e10 + 1 - k;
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
    int e10_chars = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, e10_chars);
    exponent = e10_chars + 1 - k;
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
