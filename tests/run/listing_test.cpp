// Listing tests: every folder tests/decks/<case>/ holds a deck ("deck"), the
// expected listing ("listing"), optionally the expected exit status ("status",
// default 0) and a line saying how the expectation was obtained ("origin").
// The program runs on the deck; the timing lines are masked on both sides and
// the rest is compared byte for byte. On a mismatch the actual listing and a
// diff are left in the build tree (tests/decks-actual/).
//
// KORV_UPDATE_LISTINGS=1 rewrites the expected listings from the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/listing_support.hpp"

namespace fs = std::filesystem;

namespace korv {
namespace {

std::vector<std::string> cases() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(KORV_SOURCE_DIR) / "tests" / "decks"))
    if (e.is_directory() && fs::exists(e.path() / "deck")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Listing : public ::testing::TestWithParam<std::string> {};

TEST_P(Listing, MatchesTheExpectedListing) {
  const fs::path dir = fs::path(KORV_SOURCE_DIR) / "tests" / "decks" / GetParam();
  const fs::path out_dir = fs::path(KORV_BINARY_DIR) / "tests" / "decks-actual";
  fs::create_directories(out_dir);
  const DeckRun run = run_korv91_file((dir / "deck").string());
  const std::string actual = mask_timing(run.listing);
  int expected_status = 0;
  if (fs::exists(dir / "status")) expected_status = std::stoi(read_file((dir / "status").string()));

  if (std::getenv("KORV_UPDATE_LISTINGS") != nullptr) {
    std::ofstream(dir / "listing") << run.listing;
    if (run.status != 0) std::ofstream(dir / "status") << run.status << "\n";
    GTEST_SKIP() << "listing rewritten";
  }
  const std::string expected = mask_timing(read_file((dir / "listing").string()));
  EXPECT_EQ(run.status, expected_status) << run.errors;
  if (actual != expected) {
    const fs::path got = out_dir / (GetParam() + ".listing");
    std::ofstream(got) << run.listing;
    const std::string diff = "diff -u '" + (dir / "listing").string() + "' '" + got.string() + "' > '" +
                             (out_dir / (GetParam() + ".diff")).string() + "'";
    [[maybe_unused]] int rc = std::system(diff.c_str());
    ADD_FAILURE() << "listing differs; actual listing in " << got << ", diff beside it";
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, Listing, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace korv
