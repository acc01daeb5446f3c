// The field conversions of the listing writer against the reference
// implementation they replaced (format_reference.hpp): byte-identical fields
// for millions of values, for the descriptors the programs print with and for
// unusual widths, digit counts and scale factors.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cards/convert.hpp"
#include "cards/format_reference.hpp"
#include "cards/record.hpp"

namespace korv::cards {
namespace {

// Under the sanitizers the random part is a quarter as long and each hard
// value meets a third of the descriptors of the programs (in turn).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomScale = 4;
constexpr std::size_t kThin = 3;
#else
constexpr int kRandomScale = 1;
constexpr std::size_t kThin = 1;
#endif

struct Desc {
  char op;  // 'E' (also D) or 'F'
  int w, d, k;
};

// The real descriptors of the listings and card files (with their kP), then
// unusual ones: no decimals, fields too narrow for the exponent or the
// leading zero, k = d + 1 and beyond, k <= -d, many digits, scale factors
// that carry a double out of range.
const std::vector<Desc>& program_descs() {
  static const std::vector<Desc> v = {
      {'E', 15, 6, 0}, {'E', 16, 7, 0}, {'E', 16, 8, 0}, {'E', 15, 8, 0}, {'E', 15, 7, 0}, {'E', 14, 6, 0},
      {'E', 20, 6, 0}, {'E', 20, 7, 0}, {'E', 18, 6, 0}, {'E', 16, 6, 0}, {'E', 11, 4, 0}, {'E', 10, 3, 0},
      {'E', 20, 10, 0}, {'E', 13, 5, 0}, {'E', 12, 4, 0}, {'E', 15, 7, 1}, {'E', 11, 3, 1}, {'E', 20, 6, 1},
      {'E', 14, 6, 1}, {'E', 13, 5, 1}, {'E', 15, 6, 1}, {'E', 16, 8, 1},
      {'F', 10, 5, 0}, {'F', 10, 4, 0}, {'F', 15, 6, 0}, {'F', 12, 6, 0}, {'F', 6, 2, 0}, {'F', 20, 10, 0},
      {'F', 7, 2, 0}, {'F', 7, 1, 0}, {'F', 8, 3, 0}, {'F', 4, 2, 0}, {'F', 20, 8, 0}, {'F', 20, 5, 0},
      {'F', 18, 6, 0}, {'F', 15, 8, 0}, {'F', 13, 6, 0}, {'F', 10, 6, 0}, {'F', 10, 5, 1},
  };
  return v;
}
const std::vector<Desc>& unusual_descs() {
  static const std::vector<Desc> v = {
      {'E', 6, 0, 0},   {'E', 7, 0, 0},   {'E', 8, 1, 0},   {'E', 9, 2, 0},   {'E', 10, 6, 0},  {'E', 11, 6, 0},
      {'E', 12, 6, 0},  {'E', 0, 0, 0},   {'E', 1, 0, 0},   {'E', 3, 1, 0},   {'E', 5, 1, 0},   {'E', 9, 2, -2},
      {'E', 12, 4, 2},  {'E', 10, 3, 3},  {'E', 12, 3, 4},  {'E', 12, 6, 7},  {'E', 12, 6, 8},  {'E', 15, 6, -5},
      {'E', 15, 6, -6}, {'E', 15, 6, -7}, {'E', 8, 0, 1},   {'E', 9, 0, -1},  {'E', 24, 17, 0}, {'E', 26, 18, 1},
      {'E', 30, 20, -3}, {'E', 40, 30, 0}, {'E', 60, 50, 0}, {'E', 70, 55, 1}, {'E', 30, 6, 0}, {'E', 14, 6, 2},
      {'F', 5, 0, 0},   {'F', 3, 0, 0},   {'F', 1, 0, 0},   {'F', 0, 0, 0},   {'F', 2, 1, 0},   {'F', 3, 2, 0},
      {'F', 40, 20, 0}, {'F', 30, 25, 0}, {'F', 330, 3, 0}, {'F', 20, 3, 0},  {'F', 10, 5, 2},  {'F', 10, 5, -1},
      {'F', 12, 4, -3}, {'F', 12, 4, 5},  {'F', 12, 2, 310}, {'F', 12, 2, -330}, {'F', 600, 2, 0}, {'F', 520, 1, 0},
      {'F', 14, 0, 0},  {'F', 9, 9, 0},   {'F', 11, 9, 0},
  };
  return v;
}

std::string show(const Desc& f) {
  return std::to_string(f.k) + "P" + f.op + std::to_string(f.w) + "." + std::to_string(f.d);
}

struct Checker {
  long compared = 0, mismatches = 0;
  void real(double x, const Desc& f) {
    const std::string got = f.op == 'E' ? convert::write_exponent(x, f.w, f.d, f.k)
                                        : convert::write_fixed(x, f.w, f.d, f.k);
    const std::string want = f.op == 'E' ? reference::write_exponent(x, f.w, f.d, f.k)
                                         : reference::write_fixed(x, f.w, f.d, f.k);
    ++compared;
    if (got != want && ++mismatches <= 20)
      ADD_FAILURE() << show(f) << " of " << std::hexfloat << x << std::defaultfloat << " (" << x << "): '" << got
                    << "' instead of '" << want << "'";
  }
  // Every descriptor of the programs and a quarter of the unusual ones (in
  // turn, so that each meets every kind of value).
  void all(double x) {
    const auto& prog = program_descs();
    for (std::size_t i = turn_ % kThin; i < prog.size(); i += kThin) real(x, prog[i]);
    const auto& odd = unusual_descs();
    for (std::size_t i = turn_ % 4; i < odd.size(); i += 4) real(x, odd[i]);
    ++turn_;
  }
  std::size_t turn_ = 0;
  void integer(std::int64_t i, int w) {
    const std::string got = convert::write_integer(i, w), want = reference::write_integer(i, w);
    ++compared;
    if (got != want && ++mismatches <= 20) ADD_FAILURE() << "I" << w << " of " << i << ": '" << got << "' instead of '" << want << "'";
  }
};

double widened(float f) { return static_cast<double>(f); }

// Values chosen where the conversions are hardest: every power of ten of
// the double range and its neighbours, decimal halfway points of 1 to 17
// significant digits (the nearest double, which lies on either side, and its
// neighbours), exact binary halfway points n/2^j, the last values below a
// decade that round up into the next one, and the special values.
std::vector<double> structured_values() {
  std::vector<double> v;
  auto around = [&v](double x, int ulps) {
    double lo = x, hi = x;
    v.push_back(x);
    for (int i = 0; i < ulps; ++i) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
      v.push_back(lo);
      v.push_back(hi);
    }
  };
  char text[64];
  for (int e = -324; e <= 308; ++e) {
    std::snprintf(text, sizeof text, "1e%d", e);
    around(std::strtod(text, nullptr), 2);
    if (e >= -45 && e <= 38) {
      const float f = std::strtof(text, nullptr);
      v.push_back(widened(f));
      v.push_back(widened(std::nextafter(f, 0.0f)));
      v.push_back(widened(std::nextafter(f, INFINITY)));
    }
  }
  std::mt19937_64 rng(20261225);
  for (int p = 1; p <= 17; ++p) {
    for (int rep = 0; rep < 120; ++rep) {
      // p digits, then the 5 of the halfway point
      std::string digits = std::to_string(1 + rng() % 9);
      for (int i = 1; i < p; ++i) digits += static_cast<char>('0' + rng() % 10);
      const int e = static_cast<int>(rng() % 80) - 40 + (rep % 6 == 0 ? static_cast<int>(rng() % 500) - 250 : 0);
      std::snprintf(text, sizeof text, "%c.%s5e%d", digits[0], digits.c_str() + 1, e);
      around(std::strtod(text, nullptr), 1);
      const float f = std::strtof(text, nullptr);
      v.push_back(widened(f));
      v.push_back(widened(std::nextafter(f, 0.0f)));
      v.push_back(widened(std::nextafter(f, INFINITY)));
      // multiples of 0.5e-7 and of 0.5 x 10^-(p+1)
      const double m = static_cast<double>(rng() % 2000000 + 1);
      v.push_back(m * 0.5e-7);
      v.push_back(m * 0.5 * std::pow(10.0, -(p + 1)));
    }
    // 9.99...9 with p nines and a digit after: rounds up to the next decade at p digits or not
    for (int d = 0; d <= 9; ++d) {
      for (int e = -12; e <= 12; ++e) {
        std::snprintf(text, sizeof text, "9.%s%de%d", std::string(static_cast<std::size_t>(p - 1), '9').c_str(), d, e);
        around(std::strtod(text, nullptr), 1);
        v.push_back(widened(std::strtof(text, nullptr)));
      }
    }
  }
  for (int j = 1; j <= 60; ++j)
    for (int rep = 0; rep < 60; ++rep) {
      const double n = static_cast<double>(rng() % (std::uint64_t{1} << (rep % 2 ? 24 : 40)) | 1);
      v.push_back(std::ldexp(n, -j));
      v.push_back(std::ldexp(n, j));
    }
  const double specials[] = {0.0,
                             1.0,
                             0.5,
                             0.05,
                             0.005,
                             0.0005,
                             0.00005,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::nextafter(std::numeric_limits<double>::min(), 0.0),
                             std::numeric_limits<double>::max(),
                             widened(std::numeric_limits<float>::denorm_min()),
                             widened(std::numeric_limits<float>::min()),
                             widened(std::numeric_limits<float>::max()),
                             widened(0.1f),
                             0.1,
                             1e-5,
                             0.99999949999,
                             0.9999995,
                             0.99999995,
                             9.9999999e5,
                             9.9999995e5,
                             9.9999994999e5,
                             999999.5,
                             99999.5,
                             0.000049999,
                             1e100,
                             1e99,
                             9.9999999e99,
                             1e-99,
                             1e-100,
                             1e300,
                             1e308,
                             INFINITY,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::signaling_NaN()};
  for (double x : specials) {
    v.push_back(x);
    v.push_back(-x);
  }
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

TEST(FieldConversions, EqualTheReferenceAtTheHardValues) {
  Checker c;
  const std::vector<double> values = structured_values();
  for (double x : values) c.all(x);
  EXPECT_EQ(c.mismatches, 0);
  EXPECT_GT(values.size(), 50000u);
}

// Random values: every bit pattern of doubles and of floats widened (so
// subnormals, huge values, NaN and infinities among them), and values of the
// magnitudes a calculation prints (a random mantissa times 10^-15..10^15);
// each in two descriptors of the programs and one unusual descriptor.
TEST(FieldConversions, EqualTheReferenceAtRandomValues) {
  Checker c;
  std::mt19937_64 rng(914);
  const auto& prog = program_descs();
  const auto& odd = unusual_descs();
  const long count = 1200000 / kRandomScale;
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  for (long i = 0; i < count; ++i) {
    const std::uint64_t bits = rng();
    double x = 0;
    switch (i % 4) {
      case 0: x = std::bit_cast<double>(bits); break;
      case 1: x = widened(std::bit_cast<float>(static_cast<std::uint32_t>(bits))); break;
      case 2: x = unit(rng) * std::pow(10.0, static_cast<int>(bits % 31) - 15) * ((bits >> 40) & 1 ? -1 : 1); break;
      default:
        x = widened(static_cast<float>(unit(rng) * std::pow(10.0, static_cast<int>(bits % 31) - 15))) *
            ((bits >> 40) & 1 ? -1 : 1);
        break;
    }
    const std::uint64_t pick = rng();
    c.real(x, prog[pick % prog.size()]);
    c.real(x, prog[(pick >> 16) % prog.size()]);
    c.real(x, odd[(pick >> 32) % odd.size()]);
  }
  EXPECT_EQ(c.mismatches, 0);
  EXPECT_EQ(c.compared, 3 * count);
}

TEST(FieldConversions, IntegerAndLogicalFieldsEqualTheReference) {
  Checker c;
  std::mt19937_64 rng(5);
  const int widths[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 19, 20, 21, 90};
  std::vector<std::int64_t> values = {0, 1, -1, 9, 10, -9, -10, 99999, 100000, -9999, -10000,
                                      std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
  for (std::int64_t p = 1; p < 1000000000000000000; p *= 10) {
    for (std::int64_t x : {p - 1, p, p + 1}) {
      values.push_back(x);
      values.push_back(-x);
    }
  }
  for (int i = 0; i < 20000 / kRandomScale; ++i) {
    const std::uint64_t r = rng();
    values.push_back(static_cast<std::int64_t>(r) >> (r % 64));
  }
  for (std::int64_t x : values)
    for (int w : widths) c.integer(x, w);
  EXPECT_EQ(c.mismatches, 0);
  for (int w : widths)
    for (bool b : {false, true}) EXPECT_EQ(convert::write_logical(b, w), reference::write_logical(b, w));
}

// Whole records: the fields are placed where the format says, the same as
// the reference fields put end to end.
TEST(FieldConversions, RecordsAreTheReferenceFieldsEndToEnd) {
  static const Format f("(2X,I3,1P,E11.3,4E14.6,0P,F10.5,L2)");
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int rep = 0; rep < 2000; ++rep) {
    const int i = static_cast<int>(rng() % 2000) - 500;
    const float r = static_cast<float>(std::pow(10.0, u(rng)));
    double x[4];
    for (double& e : x) e = std::pow(10.0, 20 * u(rng)) * (rng() & 1 ? -1 : 1);
    const double y = u(rng) * 1e3;
    std::string want = "  " + reference::write_integer(i, 3) + reference::write_exponent(r, 11, 3, 1);
    for (double e : x) want += reference::write_exponent(e, 14, 6, 1);
    want += reference::write_fixed(y, 10, 5, 0) + reference::write_logical(rep % 3 == 0, 2) + "\n";
    Output out(6, nullptr);
    std::string got;
    out.capture(&got);
    out.write(f, i, r, x[0], x[1], x[2], x[3], y, rep % 3 == 0);
    ASSERT_EQ(got, want);
  }
}

}  // namespace
}  // namespace korv::cards
