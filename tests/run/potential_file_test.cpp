// The potential file checked on read: a file written by a folded-potential
// deck (tests/fuzz/potfile_deck/write.deck) is read back by the same deck with
// LOX(5) (read.deck) intact, in its earlier form, and corrupted in every way
// a file can be: each corruption stops the job with a message that names the
// unit and what differs (the listing and status 1 for a file that does not
// belong to the deck, standard error and status 2 for a file that cannot be
// read), and no listing holds NaN.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "run/listing_support.hpp"

namespace fs = std::filesystem;

namespace korv {
namespace {

using Record = std::string;  // the data bytes of one record

std::vector<Record> records_of(const std::string& bytes) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::uint32_t n;
    std::memcpy(&n, bytes.data() + at, 4);
    records.push_back(bytes.substr(at + 4, n));
    at += 8 + n;
  }
  return records;
}

std::string framed(const Record& r) {
  const std::uint32_t n = static_cast<std::uint32_t>(r.size());
  std::string s(4, '\0');
  std::memcpy(s.data(), &n, 4);
  return s + r + s;
}

std::string file_of(const std::vector<Record>& records) {
  std::string s;
  for (const Record& r : records) s += framed(r);
  return s;
}

void put_word(Record& r, std::size_t word, std::uint32_t w) { std::memcpy(r.data() + 4 * word, &w, 4); }
std::uint32_t nan_word() {
  const float x = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t w;
  std::memcpy(&w, &x, 4);
  return w;
}

struct FileRun {
  int status = -1;
  std::string listing, errors;
};

const std::string& deck_dir() {
  static const std::string d = std::string(KORV_SOURCE_DIR) + "/tests/fuzz/potfile_deck/";
  return d;
}

// Runs deck_text in a fresh directory holding fort.8 = file (none when
// `file` is null); `prepare` may set the directory up instead.
FileRun run_with(const std::string& deck_text, const std::string* file, const char* special = nullptr) {
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path() / ("korv91-potfile-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (file != nullptr) std::ofstream(dir / "fort.8", std::ios::binary) << *file;
  if (special != nullptr && std::string(special) == "directory") fs::create_directories(dir / "fort.8");
  if (special != nullptr && std::string(special) == "full") fs::create_symlink("/dev/full", dir / "fort.8");
  std::ofstream(dir / "deck", std::ios::binary) << deck_text;
  const std::string cmd = "cd '" + dir.string() + "' && timeout -s KILL 120 '" + korv91_path() +
                          "' < deck > out 2> err";
  const int rc = std::system(cmd.c_str());
  FileRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.listing = read_file((dir / "out").string());
  r.errors = read_file((dir / "err").string());
  fs::remove_all(dir);
  return r;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The written file, once.
const std::string& written_file() {
  static const std::string bytes = [] {
    const fs::path dir = fs::temp_directory_path() / ("korv91-potfile-write-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cmd = "cd '" + dir.string() + "' && '" + korv91_path() + "' < '" + deck_dir() +
                            "write.deck' > out 2> err";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string b = read_file((dir / "fort.8").string());
    fs::remove_all(dir);
    return b;
  }();
  return bytes;
}

// The elastic results of the initial channel (its partial-wave amplitudes
// and cross sections), which the exchange kernels read from the file shape.
std::string results(const std::string& listing) {
  const std::size_t from = listing.find(" J+1/2  L=J-1/2");
  const std::size_t to = listing.find(" OPTICAL POTENTIAL FOR THE FINAL STATE");
  if (from == std::string::npos || to == std::string::npos || to < from) return "(none)";
  return mask_timing(listing.substr(from, to - from));
}

TEST(PotentialFileCheck, IntactAndEarlierFormGiveTheResultsOfTheWritingRun) {
  const std::string read_deck = read_file(deck_dir() + "read.deck");
  const std::string& bytes = written_file();
  const std::vector<Record> recs = records_of(bytes);
  ASSERT_GE(recs.size(), 5u);
  ASSERT_EQ(recs[0].size(), 68u);
  const FileRun writer = run_with(read_file(deck_dir() + "write.deck"), nullptr);
  ASSERT_EQ(writer.status, 0) << writer.errors;
  ASSERT_NE(results(writer.listing), "(none)");

  const FileRun intact = run_with(read_deck, &bytes);
  EXPECT_EQ(intact.status, 0) << intact.errors;
  EXPECT_EQ(results(intact.listing), results(writer.listing));
  // The reading deck takes the initial channel's potential in the final
  // channel (section 5 with LO(32)) without a target description of its
  // own: the file is read again, and the final channel's potential is the
  // writing run's.
  EXPECT_EQ(intact.listing.find("HAS BEEN REPLACED"), std::string::npos);
  auto final_potential = [](const std::string& listing) {
    const std::size_t from = listing.find(" OPTICAL POTENTIAL FOR THE FINAL STATE");
    const std::size_t at = from == std::string::npos ? from : listing.find(" POINT        V-REAL", from);
    const std::size_t to = at == std::string::npos ? at : listing.find("\n\n", at + 40);
    return at == std::string::npos || to == std::string::npos ? std::string("(none)") : listing.substr(at, to - at);
  };
  EXPECT_NE(final_potential(writer.listing), "(none)");
  EXPECT_EQ(final_potential(intact.listing), final_potential(writer.listing));

  // The earlier form: a header of four words and no index record.
  std::vector<Record> earlier(recs.begin(), recs.end() - 1);
  earlier[0] = earlier[0].substr(0, 16);
  const std::string old_file = file_of(earlier);
  const FileRun old_run = run_with(read_deck, &old_file);
  EXPECT_EQ(old_run.status, 0) << old_run.errors;
  EXPECT_EQ(results(old_run.listing), results(writer.listing));
}

TEST(PotentialFileCheck, EveryCorruptionStopsWithItsMessage) {
  const std::string read_deck = read_file(deck_dir() + "read.deck");
  const std::vector<Record> recs = records_of(written_file());
  ASSERT_GE(recs.size(), 6u);
  const std::size_t kernels = recs.size() - 4;
  const std::string K = std::to_string(kernels);
  struct Case {
    std::string what, file;
    int status;
    std::string message;  // in the listing for status 1, on standard error for 2
  };
  std::vector<Case> cases;
  {
    const std::string f = file_of(recs);
    cases.push_back({"truncated inside a record", f.substr(0, f.size() / 2), 2,
                     "korv91: potential file fort.8 (unit 8): truncated: record "});
  }
  {
    std::vector<Record> r(recs.begin(), recs.end() - 1);
    cases.push_back({"index record cut off", file_of(r), 2,
                     "korv91: potential file fort.8 (unit 8): truncated: the index record that ends the file is missing"});
  }
  {
    std::vector<Record> r(recs.begin(), recs.begin() + 3);
    cases.push_back({"header and potential only", file_of(r), 2, "the index record that ends the file is missing"});
    r[0] = r[0].substr(0, 16);
    cases.push_back({"header and potential only, earlier form", file_of(r), 1,
                     " ERROR IN READING FILE   8 : NO EXCHANGE KERNEL RECORD: THE FILE ENDS AFTER THE POTENTIAL"});
  }
  {
    std::vector<Record> r = recs;
    r.erase(r.begin() + 4);
    cases.push_back({"kernel record deleted", file_of(r), 1,
                     " ERROR IN READING FILE   8 : THE INDEX LISTS " + K + " KERNEL RECORDS, THE FILE HOLDS " +
                         std::to_string(kernels - 1)});
  }
  {
    std::vector<Record> r = recs;
    r.insert(r.begin() + 4, r[4]);
    cases.push_back({"kernel record duplicated", file_of(r), 1,
                     " ERROR IN READING FILE   8 : THE INDEX LISTS " + K + " KERNEL RECORDS, THE FILE HOLDS " +
                         std::to_string(kernels + 1)});
  }
  {
    std::vector<Record> r = recs;
    r.insert(r.begin() + 2, r[1]);
    cases.push_back({"form-factor record duplicated", file_of(r), 1,
                     " ERROR IN READING FILE   8 : RECORD 3 HAS 200 VALUES INSTEAD OF 80"});
  }
  {
    std::vector<Record> r = recs;
    r[2] = r[2].substr(0, r[2].size() - 4);
    cases.push_back({"potential record shortened", file_of(r), 1,
                     " ERROR IN READING FILE   8 : RECORD 3 HAS 79 VALUES INSTEAD OF 80"});
  }
  {
    std::string f = file_of(recs);
    const std::size_t trailer = 8 + recs[0].size() + 4 + recs[1].size();
    f[trailer] = static_cast<char>(f[trailer] + 4);
    cases.push_back({"length words disagree", f, 2,
                     "korv91: potential file fort.8 (unit 8): the length words of record 2 disagree"});
  }
  {
    std::vector<Record> r = recs;
    r[4][100] = static_cast<char>(r[4][100] ^ 0x10);
    cases.push_back({"byte flipped in a kernel", file_of(r), 1,
                     " ERROR IN READING FILE   8 : RECORD 5 DIFFERS FROM THE ONE WRITTEN (CHECKSUM)"});
  }
  {
    // In a file of the earlier form, without the checksums of an index.
    std::vector<Record> r(recs.begin(), recs.end() - 1);
    r[0] = r[0].substr(0, 16);
    put_word(r[3], 7, nan_word());
    cases.push_back({"NaN in a kernel", file_of(r), 1, " ERROR IN READING FILE   8 : NOT A FINITE NUMBER IN RECORD 4"});
    r = recs;
    put_word(r[2], 3, nan_word());
    cases.push_back({"NaN in the potential", file_of(r), 1,
                     " ERROR IN READING FILE   8 : NOT A FINITE NUMBER IN RECORD 3"});
  }
  {
    // The exchange switched off in the header: a valid logical, but not the
    // header that was written.
    std::vector<Record> r = recs;
    put_word(r[0], 2, 1);
    cases.push_back({"LOX(1) changed in the header", file_of(r), 1,
                     " ERROR IN READING FILE   8 : RECORD 1 DIFFERS FROM THE ONE WRITTEN (CHECKSUM)"});
    put_word(r[0], 2, 256);
    cases.push_back({"LOX(1) not a logical", file_of(r), 1,
                     " ERROR IN READING FILE   8 : RECORD 1 HOLDS 256 FOR LOX(1), NOT 0 OR 1"});
  }
  {
    std::vector<Record> r = recs;
    put_word(r[0], 0, 21);
    cases.push_back({"another grid", file_of(r), 1,
                     " ERROR IN READING FILE   8 :  21 STEPS INSTEAD OF  20 OF 0.600E+00 INSTEAD OF 0.600E+00 FERMIS"});
  }
  for (const Case& c : cases) {
    const FileRun r = run_with(read_deck, &c.file);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.errors;
    const std::string& where = c.status == 1 ? r.listing : r.errors;
    EXPECT_NE(where.find(c.message), std::string::npos) << c.what << "\n" << r.errors << "\n"
                                                        << r.listing.substr(r.listing.size() > 400 ? r.listing.size() - 400 : 0);
    EXPECT_EQ(r.listing.find("NaN"), std::string::npos) << c.what;
  }
}

// A file written by another deck: another energy, another interaction.
TEST(PotentialFileCheck, AFileOfAnotherDeckIsRecognised) {
  const std::string read_deck = read_file(deck_dir() + "read.deck");
  const std::string& bytes = written_file();
  const FileRun energy = run_with(replaced(read_deck, "      40.0   1.00728      20.0      30.0", "      40.0   1.00728      20.0      35.0"), &bytes);
  EXPECT_EQ(energy.status, 1);
  EXPECT_NE(energy.listing.find(" ERROR IN READING FILE   8 : WRITTEN FOR THE LABORATORY ENERGY 30 INSTEAD OF 35\n"),
            std::string::npos)
      << energy.listing.substr(energy.listing.size() > 400 ? energy.listing.size() - 400 : 0);
  const FileRun force = run_with(replaced(read_deck, "    -1418.0000000000", "    -1419.0000000000"), &bytes);
  EXPECT_EQ(force.status, 1);
  EXPECT_NE(force.listing.find(" ERROR IN READING FILE   8 : WRITTEN FOR ANOTHER TWO-BODY INTERACTION (SECTION 2)\n"),
            std::string::npos);
}

// Files that cannot be used at all, and a unit that does not exist.
TEST(PotentialFileCheck, UnusableFilesAndUnitsStopWithTheirDiagnostic) {
  const std::string read_deck = read_file(deck_dir() + "read.deck");
  const std::string write_deck = read_file(deck_dir() + "write.deck");
  const FileRun missing = run_with(read_deck, nullptr);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("korv91: potential file fort.8 (unit 8): cannot be opened for reading: No such file"),
            std::string::npos)
      << missing.errors;
  const FileRun dir_read = run_with(read_deck, nullptr, "directory");
  EXPECT_EQ(dir_read.status, 2);
  EXPECT_NE(dir_read.errors.find("korv91: potential file fort.8 (unit 8): "), std::string::npos) << dir_read.errors;
  const FileRun dir_write = run_with(write_deck, nullptr, "directory");
  EXPECT_EQ(dir_write.status, 2);
  EXPECT_NE(dir_write.errors.find("korv91: potential file fort.8 (unit 8): cannot be opened for writing"),
            std::string::npos)
      << dir_write.errors;
  if (fs::exists("/dev/full")) {
    const FileRun full = run_with(write_deck, nullptr, "full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.errors.find("korv91: potential file fort.8 (unit 8): cannot be written: No space left on device"),
              std::string::npos)
        << full.errors;
  }
  const FileRun unit = run_with(replaced(read_deck, "    TTT\n    0    0    0    0", "    TTT\n  100    0    0    0"), nullptr);
  EXPECT_EQ(unit.status, 1);
  EXPECT_NE(unit.listing.find(" ILLEGAL VALUE OF NRY :         100\n"), std::string::npos);
}

}  // namespace
}  // namespace korv
