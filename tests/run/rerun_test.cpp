// A deck run twice gives the same listing (the timing lines masked) and the
// same potential files, byte for byte: nothing depends on the state of the
// machine, the order of the runs or uninitialised storage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run/listing_support.hpp"

namespace fs = std::filesystem;

namespace korv {
namespace {

struct Outcome {
  int status = -1;
  std::string listing;
  std::map<std::string, std::string> files;  // the fort.<unit> files left behind
};

Outcome run_in_fresh_directory(const std::string& deck, int k) {
  const fs::path dir = fs::temp_directory_path() / ("korv91-rerun-" + std::to_string(getpid()) + "-" +
                                                    fs::path(deck).stem().string() + "-" + std::to_string(k));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() + "' && '" + korv91_path() + "' < '" + deck + "' > listing 2> errors";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  o.listing = mask_timing(read_file((dir / "listing").string()));
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("fort.", 0) == 0) o.files[name] = read_file(e.path().string());
  }
  fs::remove_all(dir);
  return o;
}

TEST(Rerun, ShippedDecksGiveByteIdenticalListingsAndPotentialFiles) {
  std::vector<std::string> decks;
  for (const auto& e : fs::directory_iterator(fs::path(KORV_SOURCE_DIR) / "examples"))
    if (e.path().extension() == ".deck") decks.push_back(e.path().string());
  // A deck that writes a potential file and reads it back in its final channel.
  decks.push_back(std::string(KORV_SOURCE_DIR) + "/tests/fuzz/potfile_deck/write.deck");
  ASSERT_GE(decks.size(), 2u);
  bool some_file = false;
  for (const std::string& deck : decks) {
    const Outcome first = run_in_fresh_directory(deck, 1), second = run_in_fresh_directory(deck, 2);
    EXPECT_EQ(first.status, 0) << deck;
    EXPECT_EQ(second.status, first.status) << deck;
    EXPECT_FALSE(first.listing.empty()) << deck;
    EXPECT_TRUE(first.listing == second.listing) << deck << ": the listings differ";
    EXPECT_EQ(first.files.size(), second.files.size()) << deck;
    for (const auto& [name, bytes] : first.files) {
      some_file = true;
      const auto other = second.files.find(name);
      ASSERT_NE(other, second.files.end()) << deck << " " << name;
      EXPECT_TRUE(bytes == other->second) << deck << ": " << name << " differs";
    }
  }
  EXPECT_TRUE(some_file) << "no deck wrote a potential file";
}

}  // namespace
}  // namespace korv
