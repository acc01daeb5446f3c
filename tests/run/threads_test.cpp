// The partial waves of a channel with an exchange kernel computed on several
// threads: the listing and the potential file are those of the sequential
// program, byte for byte, whatever the number of threads, when the kernels
// are built and written (LOX(4)) and when they are read back (LOX(5)).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kernels/lanes.hpp"
#include "run/listing_support.hpp"

namespace korv {
namespace {

struct ThreadRun {
  std::string listing, file;
  int status = -1;
};

// Runs korv91 --threads N (and the options given) on the deck in `dir`,
// which may hold a potential file fort.8 from an earlier run; returns the
// listing and fort.8 after it.
ThreadRun run_in(const std::filesystem::path& dir, const std::string& deck, int threads,
                 const std::string& options = "") {
  std::ofstream(dir / "deck", std::ios::binary) << deck;
  const std::string cmd = "cd '" + dir.string() + "' && timeout -s KILL 300 '" + korv91_path() + "' --threads " +
                          std::to_string(threads) + " " + options + " < deck > listing 2> errors";
  const int rc = std::system(cmd.c_str());
  ThreadRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.listing = mask_timing(read_file((dir / "listing").string()));
  r.file = read_file((dir / "fort.8").string());
  return r;
}

std::filesystem::path fresh_dir(const std::string& name) {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korv91-threads-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The folded p + 40Ca deck with its exchange kernels written to the file.
std::string writing_deck() {
  std::string d = read_file(std::string(KORV_SOURCE_DIR) + "/tests/decks/folded_p40ca/deck");
  const auto at = d.find("\n     TT\n");
  EXPECT_NE(at, std::string::npos);
  d.replace(at, 9, "\n   T TT\n");
  return d;
}

// The same calculation reading potential and kernels from the file (LOX(4)
// kept, so that the final channel goes on reading where the initial one
// stopped): no target description after the LOX card.
std::string reading_deck() {
  std::string d = writing_deck();
  const auto lox = d.find("\n   T TT\n");
  const auto conv = d.find("\n    0    0    0    0\n", lox);
  EXPECT_NE(conv, std::string::npos);
  d.replace(lox, conv - lox, "\n   TTTT");
  return d;
}

TEST(Threads, ListingAndPotentialFileDoNotDependOnTheNumberOfThreads) {
  const std::string write = writing_deck(), read = reading_deck();
  ThreadRun seq_write, seq_read;
  for (const int n : {1, 2, 7}) {
    const auto dir = fresh_dir(std::to_string(n));
    const ThreadRun w = run_in(dir, write, n);
    const ThreadRun r = run_in(dir, read, n);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(w.status, 0) << n;
    ASSERT_EQ(r.status, 0) << n;
    // Kernel records of the exchange waves follow the potential records.
    EXPECT_GT(w.file.size(), 10u * 8u * 120u * 120u) << n;
    EXPECT_NE(r.listing.find("READ POTENTIALS FROM A FILE"), std::string::npos);
    if (n == 1) {
      seq_write = w;
      seq_read = r;
      continue;
    }
    EXPECT_TRUE(w.listing == seq_write.listing) << n;
    EXPECT_TRUE(w.file == seq_write.file) << n;
    EXPECT_TRUE(r.listing == seq_read.listing) << n;
    EXPECT_TRUE(r.file == seq_read.file) << n;
  }
  // Read back, the kernels give the waves they were built with: the rows of
  // phase shifts of both runs agree (the reading run does not print the
  // line on where the building run ended the exchange).
  auto phases = [](const std::string& l) {
    const auto a = l.find(" J+1/2");
    std::stringstream in(l.substr(a, l.find("\n1", a) - a));
    std::string rows, line;
    while (std::getline(in, line))
      if (line.size() > 6 && line[0] == ' ' && line.find_first_not_of(' ') == line.find_first_of("0123456789"))
        rows += line + "\n";
    return rows;
  };
  EXPECT_FALSE(phases(seq_write.listing).empty());
  EXPECT_EQ(phases(seq_write.listing), phases(seq_read.listing));
}

// The column additions of the exchange kernel take sixteen-lane registers
// where the processor has them: the listing and the potential file are
// those of the four lanes of the baseline instruction set, bit for bit, with
// exchange kernels of central forces (p + 40Ca, on one thread and on three)
// and with derivative couplings of the quadratic spin-orbit and L^2 forces
// (p + 16O, 100 points: columns that are no multiple of sixteen).
TEST(Threads, ListingAndPotentialFileDoNotDependOnTheVectorRegisters) {
  if (!lanes::wide_available()) GTEST_SKIP() << "no sixteen-lane registers: both runs are the baseline";
  const std::string quadratic =
      read_file(std::string(KORV_SOURCE_DIR) + "/examples/p16o_3minus_quadratic_exchange.deck");
  ASSERT_FALSE(quadratic.empty());
  const std::vector<std::pair<std::string, int>> cases = {{writing_deck(), 1}, {writing_deck(), 3}, {quadratic, 1}};
  for (const auto& [deck, threads] : cases) {
    const auto wide_dir = fresh_dir("wide"), base_dir = fresh_dir("baseline");
    const ThreadRun wide = run_in(wide_dir, deck, threads);
    const ThreadRun base = run_in(base_dir, deck, threads, "--baseline-vectors");
    std::filesystem::remove_all(wide_dir);
    std::filesystem::remove_all(base_dir);
    ASSERT_EQ(wide.status, 0) << threads;
    ASSERT_EQ(base.status, 0) << threads;
    EXPECT_NE(wide.listing.find(" J+1/2"), std::string::npos);
    EXPECT_TRUE(wide.listing == base.listing) << threads;
    EXPECT_TRUE(wide.file == base.file) << threads;
  }
}

// The file with the index entry of kernel record k naming another partial
// wave (J+1/2 = 99): the wave that reads that record stops the job.
std::string with_wrong_index_entry(std::string file, int k) {
  auto word = [&](std::size_t at) {
    std::uint32_t w = 0;
    for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(b)]);
    return w;
  };
  // The index is the last record: its length in bytes closes the file.
  const std::size_t bytes = word(file.size() - 4);
  const std::size_t start = file.size() - 4 - bytes;
  EXPECT_EQ(word(start), 0x5844494Bu);  // the index mark
  const std::size_t at = start + 4 * (5 + 3 * static_cast<std::size_t>(k - 1));
  EXPECT_LT(word(at), 99u);
  file[at] = 99;
  file[at + 1] = file[at + 2] = file[at + 3] = 0;
  return file;
}

TEST(Threads, StopInsideAWaveOnAHelperThreadEndsTheJobAsOnOneThread) {
  // The reading run meets the wrong index entry in the fourth exchange wave
  // (on 2 and 7 threads computed on a helper thread, with waves after it in
  // flight): the listing up to the stop and its message, and the status, are
  // those of one thread.
  const auto dir = fresh_dir("written");
  const ThreadRun w = run_in(dir, writing_deck(), 1);
  ASSERT_EQ(w.status, 0);
  std::filesystem::remove_all(dir);
  const std::string bad = with_wrong_index_entry(w.file, 4);
  ThreadRun seq;
  for (const int n : {1, 2, 7}) {
    const auto d = fresh_dir("stop" + std::to_string(n));
    std::ofstream(d / "fort.8", std::ios::binary) << bad;
    const ThreadRun r = run_in(d, reading_deck(), n);
    std::filesystem::remove_all(d);
    EXPECT_EQ(r.status, 1) << n;
    EXPECT_NE(r.listing.find("KERNEL RECORD 4 IS FOR J+1/2 =99"), std::string::npos) << n;
    if (n == 1) {
      seq = r;
      // The waves before it are in the listing: the stop comes after their
      // rows, not in place of the whole channel.
      EXPECT_NE(r.listing.find("READ POTENTIALS FROM A FILE"), std::string::npos);
      continue;
    }
    EXPECT_TRUE(r.listing == seq.listing) << n;
  }
}

TEST(Threads, EnvironmentAndOptionAreCheckedAndAnythingElseRefused) {
  const auto dir = fresh_dir("args");
  std::ofstream(dir / "deck") << "FIN\n";
  auto status = [&](const std::string& prefix, const std::string& args) {
    const int rc = std::system(("cd '" + dir.string() + "' && " + prefix + " '" + korv91_path() + "' " + args +
                                " < deck > out 2> err")
                                   .c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  };
  EXPECT_EQ(status("", "--threads 3"), 0);
  EXPECT_EQ(status("KORV_THREADS=4", ""), 0);
  // Usage errors end with status 64 and one line on standard error.
  EXPECT_EQ(status("", "--threads 0"), 64);
  EXPECT_EQ(status("", "--threads x"), 64);
  EXPECT_EQ(status("", "--threads"), 64);
  EXPECT_EQ(status("KORV_THREADS=-1", ""), 64);
  EXPECT_NE(read_file((dir / "err").string()).find("KORV_THREADS"), std::string::npos);
  EXPECT_EQ(status("KORV_THREADS=-1", "--threads 2"), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korv
