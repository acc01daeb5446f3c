// korvinp end to end: the built program on synthetic tables, and the cards it
// writes read back by the section 2 reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/table_support.hpp"
#include "interaction/section2_support.hpp"

namespace korv::testing {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  // Stays -1 when the shell did not exit normally, a value that no exit code can equal.
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a test that must tell a missing file
// from an empty one asks fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before a program
// started afterwards reads it.
void spill(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A fresh working directory per test.
fs::path work_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() /
                 ("korvinp_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left; a stale fort.7 would upset the
  // tests that expect no card file.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs the program inside dir, where the default names fort.4 and fort.7 are looked up, with the
// dialogue as standard input. The arguments go to the shell unquoted, so one string can carry
// several words.
RunResult run_korvinp(const fs::path& dir, const std::string& dialogue, const std::string& args = "") {
  // The program built next to the tests when the environment does not name it.
  const char* env = std::getenv("KORVINP");
  // A relative path in KORVINP is resolved after the cd, that is from dir and not from where the
  // tests were started.
  const std::string exe = env != nullptr ? env : KORV_BINARY_DIR "/korvinp";
  RunResult r;
  spill(dir / "dialogue", dialogue);
  const std::string cmd = "cd '" + dir.string() + "' && '" + exe + "' " + args + " < dialogue > stdout 2> stderr";
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(dir / "stdout");
  r.err = slurp(dir / "stderr");
  return r;
}

// A final newline adds no empty element, so the size of the result is the number of cards.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

// A record number as printed, right-justified in six columns.
std::string i6(int n) {
  // n may have at most six characters, sign included; with more, the unsigned difference wraps.
  std::string s = std::to_string(n);
  return std::string(6 - s.size(), ' ') + s;
}

// Inverse ranges expected from the default table. The cards carry their reciprocals, the four
// central ones first: 1 / 0.50 is the 2.00000 of the first range card and 1 / 0.80 the 1.25000 of
// the fifth.
const double kMuCentral[] = {0.50, 1.25, 2.50, 4.00};
const double kMuSpinOrbit[] = {0.80, 2.00, 3.20, 5.00};

// Reads the cards back with LEC2 and compares every stored strength and
// profile with the table: block b, density parameters as given.
void expect_cards_give_back_block(const std::string& cards, int b, double XM, double XV, double XR, double XA) {
  const auto card = lines(cards);
  // 274 cards: two leading ones, a range and a key card for each of 8 ranges, then 32 components
  // of 8 cards (a header, a parameter card and six points). A failed ASSERT leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(card.size(), 1u + 1u + 16u + 32u * 8u);
  ASSERT_EQ(card[0], "    8    0   64");  // KV, NBINT, KTM: read by the deck reader
  EXPECT_EQ(card[1], "FFFFT");

  Section2 s;
  // These three values repeat the first card, which is cut off below before the text reaches the
  // section 2 reader, so they must agree with it.
  s.KV = 8;
  s.NBINT = 0;
  s.KTM = 64;
  s.INM = 150;
  s.H = 0.1f;
  Section2Run run(s);
  run.run(cards.substr(cards.find('\n') + 1));
  const Job& job = run.job();
  EXPECT_EQ(job.inter.NFR, 8);
  EXPECT_FALSE(job.opt.lo(23));
  EXPECT_FALSE(job.opt.lo(29));
  EXPECT_EQ(job.inter.NRD, 33);  // 32 real columns
  EXPECT_EQ(run.avail, 18);      // six points of three words

  // Radius at which the density has fallen to half of XV: the reduced radius times the cube root
  // of the mass.
  const double R0 = XR * std::cbrt(XM);
  double worst = 0;
  int components = 0;
  for (int n = 1; n <= 8; ++n) {
    const double mu = n <= 4 ? kMuCentral[n - 1] : kMuSpinOrbit[n - 5];
    EXPECT_NEAR(run.rt(1, n), 1.0 / mu, 5e-6);
    for (int t = 1; t <= 14; ++t) {
      // Ranges 1 to 4 carry components 1 to 4, and ranges 5 to 8 carry components 5 to 8, which
      // makes 16 + 16 = 32. All other entries must be zero.
      const bool exists = (n <= 4 && t <= 4) || (n > 4 && t >= 5 && t <= 8);
      if (!exists) {
        EXPECT_EQ(run.it(t, 1, n), 0) << t << "," << n;
        continue;
      }
      ++components;
      // Strength 1 divided by the range: the inverse range.
      EXPECT_NEAR(run.rt(t + 1, n), mu, 2e-5 * mu) << t << "," << n;
      EXPECT_EQ(run.rt(t + 15, n), 0.0f);
      // The stored numbers are one higher than the profile columns they refer to. Real and
      // imaginary parts lie in separate columns.
      const int re_col = run.it(t, 1, n) - 1, im_col = run.it(t, 2, n) - 1;
      EXPECT_NE(re_col, im_col);
      EXPECT_EQ(run.it(t, 3, n), 0);
      // The spin-orbit ranges 5 to 8 count from 1 again within their own group, as
      // table_strength_at is asked for them.
      const int k = n <= 4 ? n : n - 4;
      for (int p = 1; p <= s.INM; ++p) {
        const double r = p * 0.1;
        // The density is rebuilt here from the parameters, independently of the reader, at the
        // radii 0.1, 0.2, ... 15.0 that H and INM set.
        const double rho = XV / (1.0 + std::exp((r - R0) / XA));
        const std::complex<double> root(run.rad(p, re_col), run.rad(p, im_col));
        const std::complex<double> want = table_strength_at(b, t, k, rho);
        // The profile holds the square root of the strength, so its square is compared and either
        // sign of the root passes. The error is relative for strengths above 1 and absolute below,
        // which keeps values near zero from inflating it.
        worst = std::max(worst, std::abs(root * root - want) / std::max(1.0, std::abs(want)));
      }
    }
  }
  EXPECT_EQ(components, 32);
  EXPECT_LT(worst, 2e-5);
}

TEST(Korvinp, FirstEnergyBlockReadBackByTheInteractionReader) {
  const fs::path dir = work_dir();
  spill(dir / "fort.4", make_table(TableRecipe{}));
  // The slash ends list-directed input, so everything after the energy keeps its default: 0.98,
  // 1.09, 12 and 0.55 on the parameter card checked below.
  const RunResult r = run_korvinp(dir, "20/\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  const std::string cards = slurp(dir / "fort.7");
  const auto card = lines(cards);
  ASSERT_GT(card.size(), 30u);
  // Range and key cards, then the first component with its six points.
  EXPECT_EQ(card[2], "   2.00000");
  // The nonzero keys stand in the first four of fourteen places for a central range and in places
  // 5 to 8 for a spin-orbit one, the same pattern the read-back helper expects.
  EXPECT_EQ(card[3], "    5    5    5    5    0    0    0    0    0    0    0    0    0    0");
  EXPECT_EQ(card[10], "   1.25000");
  EXPECT_EQ(card[11], "    0    0    0    0    5    5    5    5    0    0    0    0    0    0");
  EXPECT_EQ(card[18], "    1    1    5    0    6");
  EXPECT_EQ(card[19], "   1.00000   0.00000   0.98000   1.09000  12.00000   0.55000");
  EXPECT_EQ(card[20].substr(0, 10), "    1.0000");
  EXPECT_EQ(card[25].substr(0, 10), "    0.1250");
  expect_cards_give_back_block(cards, 1, 12, 0.98, 1.09, 0.55);
  // Reached after a failed EXPECT but not after a failed ASSERT in this test, which leaves the
  // directory on disk.
  fs::remove_all(dir);
}

TEST(Korvinp, NinthEnergyBlockWithDensityParametersOnTheCommandLineFiles) {
  const fs::path dir = work_dir();
  spill(dir / "table.txt", make_table(TableRecipe{}));
  // List-directed: the reduced radius left null keeps its default.
  const RunResult r = run_korvinp(dir, " 300, 40.0 0.17,, 0.6\n", "table.txt cards.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir / "fort.7"));
  const std::string cards = slurp(dir / "cards.txt");
  EXPECT_NE(cards.find("   1.00000   0.00000   0.17000   1.09000  40.00000   0.60000\n"), std::string::npos);
  // Energy 300 selects block 9. The radius argument is the default 1.09, since the dialogue gave
  // two commas in its place.
  expect_cards_give_back_block(cards, 9, 40, 0.17, 1.09, 0.6);
  fs::remove_all(dir);
}

TEST(Korvinp, DensityAbscissaeAreRelativeToTheLastGroup) {
  // R(6) = 1.2: the abscissae (R(j)/R(6))**3 are those of R(6) = 1, and the
  // table strengths, tabulated against them, come back unchanged.
  const fs::path dir = work_dir();
  TableRecipe recipe;
  // Groups rise here but the cards list them from the last down: 1.08 / 1.2 = 0.9 gives 0.7290,
  // and 0.6 / 1.2 = 0.5 gives 0.1250.
  recipe.R = {0.6, 0.72, 0.84, 0.96, 1.08, 1.2};
  spill(dir / "fort.4", make_table(recipe));
  const RunResult r = run_korvinp(dir, "100/\n");
  EXPECT_EQ(r.status, 0);
  const std::string cards = slurp(dir / "fort.7");
  const auto card = lines(cards);
  ASSERT_GT(card.size(), 26u);
  const char* abscissae[] = {"    1.0000", "    0.7290", "    0.5120", "    0.3430", "    0.2160", "    0.1250"};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(card[20 + j].substr(0, 10), abscissae[j]);
  expect_cards_give_back_block(cards, 4, 12, 0.98, 1.09, 0.55);
  fs::remove_all(dir);
}

TEST(Korvinp, EnergyNotInTheTableAsksToTryAgain) {
  const fs::path dir = work_dir();
  spill(dir / "fort.4", make_table(TableRecipe{}));
  const RunResult r = run_korvinp(dir, "55/\n");
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is compared, so any further message would fail the test as well.
  EXPECT_EQ(r.err, "LAB-ENERGY NOT IN LIST, PLEASE TRY AGAIN\n");
  EXPECT_FALSE(fs::exists(dir / "fort.7"));
  fs::remove_all(dir);
}

TEST(Korvinp, TruncatedTableEndsWithTheReadersDiagnostic) {
  const fs::path dir = work_dir();
  TableRecipe recipe;
  // Eight records, eight full blocks of 360 and 100 records of the ninth make 2988. Energy 300
  // needs that ninth block, so the reader runs into the end of the file.
  recipe.records_kept = 8 + 360 * 8 + 100;  // the ninth block stops short
  spill(dir / "fort.4", make_table(recipe));
  const RunResult r = run_korvinp(dir, "300/\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("korvinp: end of file on unit 4"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "fort.7"));
  fs::remove_all(dir);
}

TEST(Korvinp, TableWithASpinOrbitRangeEqualToACentralOneIsRefused) {
  const fs::path dir = work_dir();
  TableRecipe recipe;
  // 1.25 is the second central inverse range. The indices here count from 0 while table_record
  // counts from 1, so mu[2][1] is the record table_record(4, 1, 3, 2) named in the message; block
  // 4 belongs to energy 100.
  recipe.mu[2][1] = 1.25;
  recipe.mu[3][1] = 1.25;
  spill(dir / "fort.4", make_table(recipe));
  const RunResult r = run_korvinp(dir, "100/\n");
  EXPECT_EQ(r.status, 1);
  const int record = table_record(4, 1, 3, 2);
  EXPECT_NE(r.err.find("TABLE RECORD" + i6(record) + ": SPIN-ORBIT INVERSE RANGE  1.25 EQUALS THE CENTRAL ONE OF RECORD" +
                       i6(table_record(4, 1, 1, 2)) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("TABLE REFUSED"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "fort.7"));
  fs::remove_all(dir);
}

TEST(Korvinp, HelpNamesTheUnitsAndFiles) {
  const fs::path dir = work_dir();
  // The directory holds no table and the dialogue is empty, so help has to succeed without either.
  const RunResult r = run_korvinp(dir, "", "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: korvinp [options] [TABLE [CARDS]]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fort.4"), std::string::npos);
  EXPECT_NE(r.out.find("fort.7"), std::string::npos);
  EXPECT_NE(r.out.find("--unit 4=FILE"), std::string::npos);
  for (const char* status : {"\n  0   ", "\n  1   ", "\n  2   ", "\n  64  "})
    EXPECT_NE(r.out.find(status), std::string::npos) << status;
  fs::remove_all(dir);
}

// The table and card units bound to named files give the same cards as the
// positional file names; the version names the source revision; a wrong
// option or unit is a usage error with one line on standard error.
TEST(Korvinp, UnitOptionsVersionAndUsageErrors) {
  const fs::path dir = work_dir();
  spill(dir / "table.txt", make_table(TableRecipe{}));
  const RunResult a = run_korvinp(dir, " 300, 40.0 0.17,, 0.6\n", "table.txt cards1.txt");
  const RunResult b = run_korvinp(dir, " 300, 40.0 0.17,, 0.6\n", "--unit 7=cards2.txt --unit 4=table.txt");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_FALSE(fs::exists(dir / "fort.7"));
  EXPECT_EQ(slurp(dir / "cards1.txt"), slurp(dir / "cards2.txt"));
  // Two missing files would also compare equal, since slurp returns an empty string for each.
  EXPECT_FALSE(slurp(dir / "cards2.txt").empty());

  const RunResult v = run_korvinp(dir, "", "--version");
  EXPECT_EQ(v.status, 0);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(v.out.rfind("korvinp ", 0), 0u) << v.out;
  EXPECT_NE(v.out.find("source revision"), std::string::npos);

  // In turn: an unknown option, an option without its value, unit 5, which is the dialogue, a unit
  // without a file name, and one positional name too many.
  for (const char* args : {"--frobnicate", "--unit", "--unit 5=x", "--unit 4", "a b c"}) {
    const RunResult e = run_korvinp(dir, "300/\n", args);
    EXPECT_EQ(e.status, 64) << args;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << args << ": " << e.err;
    EXPECT_EQ(e.err.rfind("korvinp: ", 0), 0u) << e.err;
  }
  fs::remove_all(dir);
}

TEST(Korvinp, MissingTableFileFails) {
  const fs::path dir = work_dir();
  const RunResult r = run_korvinp(dir, "20/\n");
  EXPECT_NE(r.status, 0);
  // The fresh directory has no fort.4. The message must name both the file and the unit, and
  // nothing else may be printed.
  EXPECT_EQ(r.err, "korvinp: cannot open fort.4 for unit 4\n");
  fs::remove_all(dir);
}

TEST(Korvinp, UnreadableDialogueValueFails) {
  const fs::path dir = work_dir();
  spill(dir / "fort.4", make_table(TableRecipe{}));
  // The energy is valid, so the failure comes from the second value, where a mass is expected.
  const RunResult r = run_korvinp(dir, "20 twelve\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("korvinp: bad value 'twelve' on unit 5"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korv::testing
