// No deck whatever can crash the program, hang it, or read or write out of
// bounds: generated decks (mutations of the shipped decks, random bytes, very
// long lines, CR-LF line ends, a last line without newline) must each end with
// status 0 (a normal end), 1 (an error the program detected and reported in
// the listing) or 2 (the card reader's diagnostic), within the time limit and without a sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <thread>
#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include "run/listing_support.hpp"

namespace fs = std::filesystem;

namespace korv {
namespace {

std::vector<std::string> seed_decks() {
  std::vector<std::string> seeds;
  // The fuzzing seeds add the decks of the faults found by fuzzing.
  for (const char* folder : {"examples", "tests/decks", "tests/fuzz/deck"}) {
    const fs::path root = fs::path(KORV_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    const bool every_file = std::string(folder) == "tests/fuzz/deck";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto name = e.path().filename().string();
      if (e.is_regular_file() && (every_file || name == "deck" || e.path().extension() == ".deck"))
        seeds.push_back(read_file(e.path().string()));
    }
  }
  seeds.push_back("TITLE\n\n    1\n");
  return seeds;
}

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < s.size()) {
    std::size_t e = s.find('\n', p);
    if (e == std::string::npos) e = s.size();
    lines.push_back(s.substr(p, e - p));
    p = e + 1;
  }
  return lines;
}

std::string mutate(const std::string& seed, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::vector<std::string> lines = split_lines(seed);
  if (lines.empty()) lines.push_back("");
  const char* alphabet = " 0123456789.-+ETFDe*/xX\t";
  const int edits = 1 + static_cast<int>(pick(6));
  for (int k = 0; k < edits; ++k) {
    std::string& line = lines[pick(lines.size())];
    switch (pick(9)) {
      case 0:  // overwrite a column
      case 1:
        if (line.size() < 80) line.resize(80, ' ');
        line[pick(80)] = alphabet[pick(std::strlen(alphabet))];
        break;
      case 2:  // a large or negative count in a five-column field
      {
        if (line.size() < 15) line.resize(15, ' ');
        static const char* values[] = {"99999", "-9999", "    0", "   -1", "20000", "    7", "  999"};
        line.replace(5 * pick(3), 5, values[pick(7)]);
        break;
      }
      case 3:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size())));
        if (lines.empty()) lines.push_back("");
        break;
      case 4:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size())), lines[pick(lines.size())]);
        break;
      case 5:
        lines.resize(pick(lines.size()) + 1);
        break;
      case 6:  // a random section card
        line = std::string(4, ' ') + static_cast<char>('0' + pick(9));
        break;
      case 7:
        line += std::string(pick(200), 'x');
        break;
      default:
        for (auto& c : line)
          if (pick(20) == 0) c = static_cast<char>(pick(256));
        break;
    }
  }
  std::string out;
  const bool crlf = pick(8) == 0;
  for (const auto& l : lines) out += l + (crlf ? "\r\n" : "\n");
  if (pick(6) == 0 && !out.empty()) out.pop_back();  // no newline at the end
  return out;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

TEST(Robustness, GeneratedDecksNeverCrashHangOrOverrun) {
  const char* env = std::getenv("KORV_FUZZ_DECKS");
  const int count = env ? std::atoi(env) : 2000;
  const auto seeds = seed_decks();
  std::vector<std::string> decks;
  std::mt19937 rng(91);
  for (int i = 0; i < count; ++i) {
    if (i % 50 == 0)
      decks.push_back(random_bytes(rng, rng() % 4000));
    else
      decks.push_back(mutate(seeds[rng() % seeds.size()], rng));
  }
  // A 10 MB title card, and a deck of one line without newline.
  decks.push_back(std::string(10 * 1024 * 1024, 'A') + "\nFIN\n");
  decks.push_back("FIN");

  std::vector<DeckRun> runs(decks.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < decks.size();) runs[i] = run_korv91_text(decks[i], 60);
    });
  for (auto& t : pool) t.join();

  int failures = 0;
  for (std::size_t i = 0; i < decks.size() && failures < 5; ++i) {
    const DeckRun& r = runs[i];
    const bool ok = ((r.status == 0 || r.status == 1) && r.errors.empty()) || r.status == 2;
    const bool sanitizer = r.errors.find("runtime error") != std::string::npos ||
                           r.errors.find("Sanitizer") != std::string::npos;
    if (!ok || sanitizer) {
      ++failures;
      const fs::path kept = fs::path(KORV_BINARY_DIR) / ("robustness-failure-" + std::to_string(i) + ".deck");
      std::ofstream(kept, std::ios::binary) << decks[i];
      ADD_FAILURE() << "deck " << i << " status " << r.status << " kept in " << kept << "\n"
                    << r.errors.substr(0, 2000);
    }
  }
}

TEST(Robustness, UnreadableFieldAndEarlyEndStopWithTheDiagnostic) {
  // The listing written before the failure is kept; the diagnostic names the
  // error, the unit and the format.
  DeckRun bad = run_korv91_text("A TITLE\n\n   1X\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.errors.find("unreadable integer field"), std::string::npos) << bad.errors;
  EXPECT_NE(bad.errors.find("unit 5"), std::string::npos);
  EXPECT_NE(bad.errors.find("(14I5)"), std::string::npos);
  EXPECT_NE(bad.listing.find(" KORV91           TOTAL DIMENSION  =   4000000"), std::string::npos);

  DeckRun early = run_korv91_text("A TITLE\n");
  EXPECT_EQ(early.status, 2);
  EXPECT_NE(early.errors.find("end of file on unit 5, reading format (72L1)"), std::string::npos) << early.errors;
}

// The decks of the faults found by fuzzing: each is refused where the value
// is read, with its line and the failure status, quickly, and no listing line
// holds NaN or Infinity.
TEST(Robustness, FuzzingFindingsAreRefusedAtTheirCard) {
  struct Case {
    const char* seed;
    const char* line;
  };
  const Case cases[] = {
      {"finding1_light_projectile", " ILLEGAL VALUE OF VAL(18) :   0.994922E-43"},
      {"finding2_orbit_j", " ILLEGAL VALUE OF J :       50000"},
      {"finding3_yukawa_range", " ILLEGAL VALUE OF CMU :   0.994922E-43"},
      {"finding4_oscillator_grid", " NOT ENOUGH PLACE .....   REQUEST 3   4000000 ALLOWED   7099935 REQUESTED"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const DeckRun r = run_korv91_file(std::string(KORV_SOURCE_DIR) + "/tests/fuzz/deck/" + c.seed, 60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << c.seed << "\n" << r.errors;
    EXPECT_NE(r.listing.find(std::string(c.line) + "\n"), std::string::npos) << c.seed;
    EXPECT_EQ(r.listing.find("NaN"), std::string::npos) << c.seed;
    EXPECT_EQ(r.listing.find("Infinity"), std::string::npos) << c.seed;
    EXPECT_LT(seconds, 20.0) << c.seed;
  }
}

// Smallest values that the kinematics and the orbits cannot use, on the
// shipped elastic deck: a target mass whose reduced mass underflows, an orbit
// with L = 200 (its oscillator normalisation is below the range of a double),
// no node count, 99998 nodes, a J other than +1 or -1.
TEST(Robustness, UnusableValuesGetTheirIllegalValueLine) {
  const std::string elastic = read_file(std::string(KORV_SOURCE_DIR) + "/examples/p40ca_elastic.deck");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string d = elastic;
    const std::size_t at = d.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? d : d.replace(at, from.size(), to);
  };
  struct Case {
    std::string deck;
    const char* line;
  };
  const std::vector<Case> cases = {
      {replaced("      40.0   1.00728      20.0      30.0", "   1.0E-37   1.00728      20.0      30.0"),
       " ILLEGAL VALUE OF VAL(17) :   0.100000E-36"},
      {replaced("    1    3    1    1", "    1  200    1    1"), " ILLEGAL VALUE OF L :         200"},
      {replaced("    1    3    1    1", "    0    3    1    1"), " ILLEGAL VALUE OF N :           0"},
      // Its Laguerre sum leaves the range of a double within the first points.
      {replaced("    1    3    1    1", "99999    0    1    1"), " ILLEGAL VALUE OF N :       99999"},
      {replaced("    1    3    1    1", "    1    3    3    1"), " ILLEGAL VALUE OF J :           3"},
  };
  for (const Case& c : cases) {
    const DeckRun r = run_korv91_text(c.deck, 60);
    EXPECT_EQ(r.status, 1) << c.line << "\n" << r.errors;
    EXPECT_NE(r.listing.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n"
                                                                              << r.listing.substr(r.listing.size() > 600 ? r.listing.size() - 600 : 0);
  }
}

// A listing that cannot be written (a full device) is a failure with its
// diagnostic, not a normal end.
TEST(Robustness, ListingOnAFullDeviceFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string deck = std::string(KORV_SOURCE_DIR) + "/examples/p40ca_elastic.deck";
  const std::string err = (fs::temp_directory_path() / ("korv91-full-" + std::to_string(getpid()))).string();
  const std::string cmd = "'" + korv91_path() + "' < '" + deck + "' > /dev/full 2> '" + err + "'";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_NE(read_file(err).find("korv91: cannot write unit 6: No space left on device"), std::string::npos)
      << read_file(err);
  fs::remove(err);
}

}  // namespace
}  // namespace korv
