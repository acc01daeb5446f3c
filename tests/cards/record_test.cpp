#include "cards/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "cards/convert.hpp"

namespace korv::cards {
namespace {

std::string written(const char* fmt, auto... values) {
  Format f(fmt);
  Output out(6, nullptr);
  std::string s;
  out.capture(&s);
  out.write(f, values...);
  return s;
}

// The gfortran runtime implements the same edit descriptors; the fixture holds
// its output for a table of values and formats (tests/tools/edit_descriptors.f90).
// Two rules differ on purpose: a negative value whose printed digits are all
// zero prints without the minus sign ("-0.000" is never printed), and a value
// below 1 drops the "0" before the point only when the field has no room for it
// (gfortran does the same, so only the first rule shows up here).
TEST(EditDescriptors, MatchTheFortranRuntimeExceptForNegativeZero) {
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/tests/fixtures/cards/edit_descriptors.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string fmt, kind, value, expect;
    std::getline(ss, fmt, '|');
    std::getline(ss, kind, '|');
    std::getline(ss, value, '|');
    std::getline(ss, expect);
    std::string got;
    if (kind == "I") {
      got = written(fmt.c_str(), std::stol(value));
    } else {
      // three-digit exponents are punched without the letter
      auto p = value.find_last_of("+-");
      if (p != std::string::npos && p > 0 && value[p - 1] != 'E') value.insert(p, "E");
      got = written(fmt.c_str(), std::strtod(value.c_str(), nullptr));
    }
    got.pop_back();  // newline
    const double x = std::strtod(value.c_str(), nullptr);
    if (kind == "R" && fmt[1] == 'F' && x < 0) {
      std::string positive = written(fmt.c_str(), -x);
      positive.pop_back();
      if (positive.find_first_of("123456789*") != std::string::npos) {
        EXPECT_EQ(got, expect) << fmt << " " << value;
        ++checked;
        continue;
      }
      // all printed digits zero: printed as the positive value is
      EXPECT_EQ(got, positive) << fmt << " " << value;
      EXPECT_EQ(got.find('-'), std::string::npos);
      ++checked;
      continue;
    }
    EXPECT_EQ(got, expect) << fmt << " " << value;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(EditDescriptors, OutputRulesOfTheListing) {
  struct Case {
    std::string got, expect;
  };
  const Case cases[] = {
      {written("(I5)", 123456), "*****"},
      {written("(F8.3)", -0.0004), "   0.000"},
      {written("(E15.6)", 12.5), "   0.125000E+02"},
      {written("(1PE13.6)", 12.5), " 1.250000E+01"},
      {written("(E15.6)", 1e100), "   0.100000+101"},
      {written("(E15.6)", 0.0), "   0.000000E+00"},
      {written("(D15.6)", 12.5), "   0.125000E+02"},
      {written("(E11.6)", 12.5), ".125000E+02"},
      {written("(E10.6)", 12.5), "**********"},
      {written("(L2,L4)", true, false), " T   F"},
      {written("(A4,A,A6)", "ABCDEF", "XY", "Z"), "ABCDXY     Z"},
      {written("(5X,'*',T10,'X',TR2,I1)", 7), "     *   X  7"},
      {written("(' A',I3,' B',I3,' C')", 1), " A  1 B"},
      {written("(' NONE',I3)"), " NONE"},
      {written("(3I3)", std::vector<int>{1, 2, 3, 4, 5, 6, 7}.size()), "  7"},
      {written("('1')"), "1"},
      {written("('+',80X,'IN LECT')"), "+" + std::string(80, ' ') + "IN LECT"},
      {written("(/' X'/)"), "\n X\n"},
      {written("(F6.1)", std::nan("")), "   NaN"},
      {written("(F10.2)", -INFINITY), " -Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect + "\n");
}

TEST(EditDescriptors, ReversionStartsNewRecordsAtTheLastGroup) {
  std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(written("(1P,3E10.2)", std::span<const double>(v)),
            "  1.00E+00  2.00E+00  3.00E+00\n  4.00E+00  5.00E+00  6.00E+00\n  7.00E+00  8.00E+00\n");
  std::vector<int> k{1, 2, 3, 4, 5};
  EXPECT_EQ(written("(' H',I2,(' R',2I2))", std::span<const int>(k)), " H 1 R 2 3\n R 4 5\n");
  EXPECT_EQ(written("(2('|',I1))", std::span<const int>(k)), "|1|2\n|3|4\n|5|\n");
}

struct Reader {
  Input in{5, nullptr};
  explicit Reader(std::string text) { in.use_text(std::move(text)); }
};

TEST(CardReader, FieldsOfTheEdgeCaseList) {
  {
    Reader r("    3\n");
    std::array<std::int32_t, 14> v{};
    v.fill(-9);
    r.in.read(Format("(14I5)"), std::span<std::int32_t>(v));
    EXPECT_EQ(v[0], 3);
    for (int i = 1; i < 14; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], 0);
  }
  {
    Reader r("       1.5       150\n");
    std::array<float, 7> v{};
    r.in.read(Format("(7F10.5)"), std::span<float>(v));
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    EXPECT_FLOAT_EQ(v[1], 0.0015f);
    EXPECT_EQ(v[2], 0.0f);
  }
  {
    Reader r("T T\n");
    std::array<std::int32_t, 7> v{};
    r.in.read(Format("(72L1)"), std::span<std::int32_t>(v));
    EXPECT_EQ(v, (std::array<std::int32_t, 7>{1, 0, 1, 0, 0, 0, 0}));
  }
  for (const char* text : {"   1.0D-02", "   1.0E-02", "    1.0d-2", "    1.0-2", "  1.0E-2  "}) {
    Reader r(std::string(text) + "\n");
    float x = 0;
    double y = 0;
    r.in.read(Format("(F10.5)"), x);
    EXPECT_EQ(x, 0.01f) << text;
    Reader r2(std::string(text) + "\n");
    r2.in.read(Format("(F10.5)"), y);
    EXPECT_EQ(y, 0.01) << text;
  }
  {
    Reader r(" 1 2 \n");
    std::int32_t i = 0;
    r.in.read(Format("(I5)"), i);
    EXPECT_EQ(i, 12);
  }
  {
    Reader r(".TRUE. F\n");
    std::int32_t a = 0, b = 1;
    r.in.read(Format("(L7,L2)"), a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
  }
}

TEST(CardReader, ReversionReadsFurtherCards) {
  Reader r("1 2 3\n4 5 6\n7 8 9\n10 11 12\n13 14 15\n");
  std::array<float, 15> v{};
  r.in.read(Format("(3F10.5)"), std::span<float>(v));
  // no decimal point: five implied decimals, fields of ten columns
  EXPECT_FLOAT_EQ(v[0], 0.00123f);  // blanks ignored: digits 123
  Reader r2("    1.    2.    3.\n    4.    5.    6.\n");
  std::array<float, 5> w{};
  r2.in.read(Format("(3F6.0)"), std::span<float>(w));
  EXPECT_EQ(w, (std::array<float, 5>{1, 2, 3, 4, 5}));
}

TEST(CardReader, ShortLinesCrLfAndTextFields) {
  Reader r("FIN\r\nDESCRIPTION X\n");
  std::array<std::string, 18> words;
  r.in.read(Format("(18A4)"), std::span<std::string>(words));
  EXPECT_EQ(words[0], "FIN ");
  EXPECT_EQ(words[1], "    ");
  r.in.read(Format("(18A4)"), std::span<std::string>(words));
  EXPECT_EQ(words[0] + words[1] + words[2], "DESCRIPTION ");
  EXPECT_EQ(words[3], "X   ");
}

TEST(CardReader, ImpliedDecimalsScaleAndPrecisionOfTheTarget) {
  using convert::read_real;
  double d = 0;
  float f = 0;
  EXPECT_TRUE(read_real("125", 5, 0, d));
  EXPECT_EQ(d, 0.00125);
  EXPECT_TRUE(read_real("1.25", 5, 0, d));
  EXPECT_EQ(d, 1.25);
  EXPECT_TRUE(read_real("  125", 0, 2, d));  // 2P divides by 100
  EXPECT_EQ(d, 1.25);
  EXPECT_TRUE(read_real("1.25E1", 0, 2, d));  // no scaling with an exponent
  EXPECT_EQ(d, 12.5);
  EXPECT_TRUE(read_real("0.1", 0, 0, f));
  EXPECT_EQ(f, 0.1f);  // rounded once, to single precision
  EXPECT_TRUE(read_real("0.1", 0, 0, d));
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(read_real("1.E-60", 0, 0, f));
  EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(read_real("1.E+60", 0, 0, f));
  // the exponent letter is E, e, D or d, or a sign directly after the mantissa
  for (const char* bad : {"1.2.3", "1E", "1E+", "abc", "1,5", "--1", "1E5.0", "1.5Q2", "1.5q-2"})
    EXPECT_FALSE(read_real(bad, 0, 0, d)) << bad;
  std::int32_t i = 0;
  for (const char* bad : {"1.5", "x", "99999999999", "1-"}) EXPECT_FALSE(convert::read_integer(bad, i)) << bad;
  int l = 0;
  EXPECT_FALSE(convert::read_logical("X", l));
}

void read_ints(const char* text) {
  Reader r(text);
  std::int32_t i = 0;
  r.in.read(Format("(14I5)"), i);
}
void read_title(const char* text) {
  Reader r(text);
  std::array<std::string, 18> w;
  r.in.read(Format("(18A4)"), std::span<std::string>(w));
}
void read_six(const char* text) {
  Reader r(text);
  std::array<float, 6> v{};
  r.in.read(Format("(3F10.5)"), std::span<float>(v));
}

TEST(CardReaderDeathTest, UnreadableFieldAndEndOfDeckFail) {
  EXPECT_EXIT(read_ints("   1X\n"), ::testing::ExitedWithCode(2),
              "unreadable integer field '   1X'.*unit 5.*\\(14I5\\)");
  EXPECT_EXIT(read_title(""), ::testing::ExitedWithCode(2), "end of file on unit 5.*\\(18A4\\)");
  EXPECT_EXIT(read_six("1 2 3\n"), ::testing::ExitedWithCode(2), "end of file");
}

// Reversion resumes at the last top-level group; a format whose group holds no
// data descriptor would start new records for ever once items are left over,
// so it is refused where it is declared.
TEST(FormatDeathTest, ReversionGroupWithoutDataIsRefused) {
  EXPECT_DEATH(Format("(I5,('*'))"), "no data descriptor after the reversion point");
  EXPECT_EQ(written("(I2,(' R',I2))", 1, 2, 3), " 1 R 2\n R 3\n");
}

}  // namespace
}  // namespace korv::cards
