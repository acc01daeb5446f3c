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

#include "run/listing_support.hpp"

namespace fs = std::filesystem;

namespace korv {
namespace {

std::vector<std::string> seed_decks() {
  std::vector<std::string> seeds;
  for (const char* folder : {"examples", "tests/decks"}) {
    const fs::path root = fs::path(KORV_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto name = e.path().filename().string();
      if (e.is_regular_file() && (name == "deck" || e.path().extension() == ".deck"))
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

}  // namespace
}  // namespace korv
