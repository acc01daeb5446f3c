/*
 * Writes and reads the potential file as records of 32-bit words, each framed before and after by
 * its length in bytes, little-endian on any machine. A written file holds an identifying header,
 * the form factors, the potential, the kernel records and last an index with checksums. On
 * reading, the whole file is scanned and compared with the deck before anything is handed out, and
 * the kernels are then fetched one by one in file order. PotentialState links the calls: it
 * carries the byte position of each unit, the index being built or checked and the kernel counts.
 * Potential, kernels and index must therefore be written, and read, in that order.
 */
#include "kernels/potfile.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

// Unit numbers index unit_pos directly, so that array needs kMaxUnit + 1 entries.
constexpr int kMaxUnit = 99;
// Format words of the identified header and of the index record ("KV91" and
// "KIDX" as little-endian bytes), and the version of the header.
constexpr std::uint32_t kHeaderMark = 0x3139564Bu;
// Word 0 of the index record; the scan tells an index from a kernel by this word alone.
constexpr std::uint32_t kIndexMark = 0x5844494Bu;
constexpr std::uint32_t kVersion = 1;
// Must equal the number of words header_of returns; the reader refuses an identified header of
// another length.
constexpr std::size_t kHeaderWords = 17;
// Words of the index before its kernel entries: the format word, the number
// of kernel records, the checksums of records 1, 2 and 3.
constexpr std::size_t kIndexHead = 5;

// The unit's file: "fort.<unit>", or the file the command line bound to it.
std::string file_name(int unit) { return cards::unit_file_name(unit); }

// The end of the job on a file that cannot be used: the diagnostic on
// standard error, the failure status.
[[noreturn]] void file_failure(int unit, const std::string& what) {
  std::fprintf(stderr, "%s: potential file %s (unit %d): %s\n", cards::program_name().c_str(),
               file_name(unit).c_str(), unit, what.c_str());
  cards::stop_job(cards::kInputFailure);
}

// Callers set errno to 0 before the operation, because a short read need not set it; a zero then
// gives the general text instead of the message of some earlier failure.
std::string system_error(const char* what) {
  return std::string(what) + ": " + (errno != 0 ? std::strerror(errno) : "input/output error");
}

// A file that does not belong to the deck: the listing names the unit and
// what differs.
[[noreturn]] void mismatch(int unit, const std::string& what) {
  static const cards::Format f("(' ERROR IN READING FILE',I4,' : ',A)");
  cards::listing().write(f, unit, what);
  stop_failure();
}

// The position slot of a unit; a unit number outside 1..99 cannot be
// connected.
std::int64_t& position(PotentialState& pot, int unit) {
  // The check comes before the indexing, and the slot is returned by reference so that callers
  // advance it in place.
  if (unit < 1 || unit > kMaxUnit) file_failure(unit, "no unit of that number (1 to 99)");
  return pot.unit_pos[static_cast<std::size_t>(unit)];
}

// Lowest byte first, whatever the byte order of the machine: 1234 = 0x4D2 becomes D2 04 00 00.
void put_le(unsigned char* p, std::uint32_t w) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>((w >> (8 * b)) & 0xFFu);
}

std::uint32_t get_le(const unsigned char* p) {
  std::uint32_t w = 0;
  // The cast precedes the shift because a byte would otherwise be promoted to int, and a value of
  // 128 or more shifted by 24 would reach the sign bit.
  for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(p[b]) << (8 * b);
  return w;
}

// FNV-1a over the bytes of 32-bit words: the checksum of a record or a table.
struct Checksum {
  std::uint32_t h = 2166136261u;
  // Takes the bytes lowest first, the order in which put_le stores them, so the sum equals one
  // taken over the data bytes in the file. The order of the words matters too: two exchanged
  // values change the result.
  void add(std::uint32_t w) {
    for (int b = 0; b < 4; ++b) {
      h ^= (w >> (8 * b)) & 0xFFu;
      h *= 16777619u;
    }
  }
  void add(const std::vector<std::uint32_t>& words) {
    for (std::uint32_t w : words) add(w);
  }
  template <class View>
  void add_view(const View& v) {
    // Takes the stored bits from the view's word pointer, counted from 0, so integers and reals go
    // through the same sum without conversion.
    const std::uint32_t* w = v.words();
    for (int k = 0; k < v.size(); ++k) add(w[k]);
  }
};

// The deck's identification of the potential of channel c: record 1.
std::vector<std::uint32_t> header_of(Job& job, int c) {
  const Deck& deck = job.deck;
  const Regions& reg = job.reg;
  // Two separate sums, so that a mismatch message can say whether the orbits or the interaction
  // differ.
  Checksum orbits, force;
  orbits.add_view(job.work.ints(reg.ISP, 5 * deck.NBFOND));
  orbits.add_view(job.work.real(reg.IBS, deck.INM * deck.NBFOND));
  orbits.add(static_cast<std::uint32_t>(deck.NBPROT));
  // The tables of the interaction enter only when they have entries; the two COULNW words are
  // added in either case.
  if (deck.NBINT > 0) {
    force.add_view(job.work.ints(reg.IFOR, 42 * deck.NBINT));
    force.add_view(job.work.real(reg.IFORR, 29 * deck.NBINT));
  }
  if (deck.KTM > 0) force.add_view(job.work.real(reg.IRAD, deck.INM * deck.KTM));
  force.add(word_of(job.pot.COULNW[1]));
  force.add(word_of(job.pot.COULNW[2]));
  // The position of each word is part of the file format: check_identification addresses words 6
  // to 16 by number, and the first four are also the complete header of the shorter form. A change
  // of order or content needs a new kVersion. JMY, LMY and COULNW are taken from the job's state
  // and must be set before the call.
  return {word_of(static_cast<std::int32_t>(deck.INM)),
          word_of(deck.H),
          word_of(job.opt.LOX[1]),
          word_of(job.opt.LOX[2]),
          kHeaderMark,
          kVersion,
          word_of(deck.val(20, 1)),
          word_of(deck.val(17, c)),
          word_of(deck.val(18, c)),
          word_of(deck.val(1, c)),
          word_of(deck.val(19, c)),
          word_of(static_cast<std::int32_t>(deck.JMAX)),
          word_of(static_cast<std::int32_t>(job.pot.JMY)),
          word_of(static_cast<std::int32_t>(job.pot.LMY)),
          word_of(static_cast<std::int32_t>(deck.NBFOND)),
          orbits.h,
          force.h};
}

// Six significant digits, for messages only. The comparison is made on the bits, so two values
// that differ in the last place may print alike.
std::string number(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6G", x);
  return b;
}

// Compares the identification in the file with the deck's.
void check_identification(int unit, const std::vector<std::uint32_t>& file, const std::vector<std::uint32_t>& deck) {
  // Compares bit patterns with no tolerance: a real must be the identical float, and the first
  // field that differs ends the job.
  auto real_field = [&](std::size_t k, const char* what) {
    if (file[k] != deck[k])
      mismatch(unit, std::string("WRITTEN FOR ") + what + " " + number(real_of(file[k])) + " INSTEAD OF " +
                         number(real_of(deck[k])));
  };
  auto int_field = [&](std::size_t k, const char* what) {
    if (file[k] != deck[k])
      mismatch(unit, std::string("WRITTEN FOR ") + std::to_string(int_of(file[k])) + " " + what + " INSTEAD OF " +
                         std::to_string(int_of(deck[k])));
  };
  real_field(6, "THE LABORATORY ENERGY");
  real_field(7, "THE TARGET MASS");
  real_field(8, "THE PROJECTILE MASS");
  // The file's own flag decides here, not the deck's, because the reader later replaces the deck's
  // option by it.
  if (int_of(file[3]) == 0) {
    // The uniform-sphere Coulomb potential is part of FF(1).
    real_field(9, "THE COULOMB RADIUS");
    real_field(10, "THE CHARGE PRODUCT");
  }
  int_field(11, "PARTIAL WAVES");
  int_field(12, "EXCHANGE MULTIPOLES");
  int_field(13, "EXCHANGE ANGULAR MOMENTA");
  int_field(14, "BOUND ORBITS");
  if (file[15] != deck[15]) mismatch(unit, "WRITTEN FOR OTHER BOUND ORBITS OR FUNCTIONS (SECTION 1)");
  if (file[16] != deck[16]) mismatch(unit, "WRITTEN FOR ANOTHER TWO-BODY INTERACTION (SECTION 2)");
}

// Reads the words as floats from index `first` on; an empty range counts as finite.
bool all_finite(const std::vector<std::uint32_t>& words, std::size_t first) {
  for (std::size_t k = first; k < words.size(); ++k)
    if (!std::isfinite(real_of(words[k]))) return false;
  return true;
}

std::string record_name(int k) { return "RECORD " + std::to_string(k); }

// Reads the records of a whole file from its start, checking their framing.
// `keep` receives the words of the records 1..keep.size(); the later ones
// are only checksummed and tested for finite values.
struct ScannedRecord {
  std::size_t words = 0;
  std::uint32_t checksum = 0;
  bool finite = true;
  bool index = false;
};

// Holds one record at a time beyond those kept, so large kernel files need little memory. `last`
// ends up with the words of the final record, which the caller needs as the index; an empty file
// gives an empty result and leaves `last` as it was.
std::vector<ScannedRecord> scan_file(int unit, std::vector<std::vector<std::uint32_t>>& keep,
                                     std::vector<std::uint32_t>& last) {
  const std::string name = file_name(unit);
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) file_failure(unit, system_error("cannot be opened for reading"));
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  std::error_code ec;
  // The size is fetched first so that each announced length can be compared with what is left
  // before memory is reserved for it.
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) file_failure(unit, "cannot be read: " + ec.message());
  std::vector<ScannedRecord> records;
  std::uintmax_t at = 0;
  std::vector<unsigned char> bytes;
  while (at < size) {
    const int k = static_cast<int>(records.size()) + 1;
    unsigned char head[4];
    errno = 0;
    // Even an empty record takes 8 bytes, its two length words. This test also keeps the
    // subtraction size - at - 8 below from wrapping around.
    if (size - at < 8 || std::fread(head, 1, 4, f) != 4)
      file_failure(unit, "truncated in the length word of record " + std::to_string(k));
    const std::uint32_t n = get_le(head);
    if (n % 4 != 0) file_failure(unit, "record " + std::to_string(k) + " has a length of " + std::to_string(n) +
                                           " bytes, not a number of words");
    // Tested before the resize: a damaged length word could otherwise ask for up to 4 GB.
    if (n > size - at - 8)
      file_failure(unit, "truncated: record " + std::to_string(k) + " announces " + std::to_string(n) +
                             " bytes, " + std::to_string(size - at - 8) + " are left");
    // Room for the data and the closing length word, which are read in one go.
    bytes.resize(static_cast<std::size_t>(n) + 4);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      file_failure(unit, system_error(("cannot read record " + std::to_string(k)).c_str()));
    if (get_le(bytes.data() + n) != n)
      file_failure(unit, "the length words of record " + std::to_string(k) + " disagree (" + std::to_string(n) +
                             " and " + std::to_string(get_le(bytes.data() + n)) + " bytes)");
    std::vector<std::uint32_t> words(n / 4);
    for (std::size_t w = 0; w < words.size(); ++w) words[w] = get_le(bytes.data() + 4 * w);
    ScannedRecord r;
    r.words = words.size();
    Checksum sum;
    sum.add(words);
    r.checksum = sum.h;
    // A record of reals would pass for an index only if its first value had exactly these bits,
    // about 8.63E14 as a float.
    r.index = !words.empty() && words[0] == kIndexMark;
    // Computed for all records, but the caller looks at it only for those made of reals. Header
    // and index hold integers and checksums, whose bits may well look like a NaN.
    r.finite = all_finite(words, 0);
    // The copy must come before the move below, which empties `words`.
    if (static_cast<std::size_t>(k) <= keep.size()) keep[static_cast<std::size_t>(k - 1)] = words;
    last = std::move(words);
    records.push_back(r);
    at += static_cast<std::uintmax_t>(n) + 8;
  }
  return records;
}

}  // namespace

// Copies the bits, not the value: 1.0 becomes 0x3F800000. real_of restores the identical float, so
// nothing is lost to rounding in the file.
std::uint32_t word_of(float x) {
  std::uint32_t w;
  std::memcpy(&w, &x, sizeof w);
  return w;
}
std::uint32_t word_of(std::int32_t n) {
  std::uint32_t w;
  std::memcpy(&w, &n, sizeof w);
  return w;
}
float real_of(std::uint32_t w) {
  float x;
  std::memcpy(&x, &w, sizeof x);
  return x;
}
std::int32_t int_of(std::uint32_t w) {
  std::int32_t n;
  std::memcpy(&n, &w, sizeof n);
  return n;
}

// Moves only the remembered position; the file stays as it is until the next write cuts it off
// behind the new record.
void potfile_rewind(PotentialState& pot, int unit) { position(pot, unit) = 0; }

// Puts one framed record at the unit's position and ends the file there. The file is opened and
// closed in each call, so the position in `pot` is the only link between successive records.
void potfile_write(PotentialState& pot, int unit, const std::vector<std::uint32_t>& words) {
  std::int64_t& pos = position(pot, unit);
  // With a holding list nothing reaches the disk. The position still advances by the framed size,
  // as it would after a real write.
  if (pot.held_records != nullptr) {
    pot.held_records->push_back({unit, words});
    pos += 8 + 4 * static_cast<std::int64_t>(words.size());
    return;
  }
  const std::string name = file_name(unit);
  // The length word has 32 bits, so a record must stay below 2^30 words.
  const std::uint32_t bytes = static_cast<std::uint32_t>(4 * words.size());
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes) + 8);
  put_le(buffer.data(), bytes);
  for (std::size_t k = 0; k < words.size(); ++k) put_le(buffer.data() + 4 + 4 * k, words[k]);
  put_le(buffer.data() + 4 + bytes, bytes);
  errno = 0;
  // Update mode keeps the records already written; "w+b" would empty the file and is used only
  // when it cannot be opened for update, as when it does not exist yet.
  std::FILE* f = std::fopen(name.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(name.c_str(), "w+b");
  if (f == nullptr) file_failure(unit, system_error("cannot be opened for writing"));
  errno = 0;
  // The flush belongs to the test because buffered data may fail only when it is passed to the
  // system, for example on a full disk.
  const bool written = std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0 &&
                       std::fwrite(buffer.data(), 1, buffer.size(), f) == buffer.size() && std::fflush(f) == 0;
  // Saved because fclose may overwrite errno before the message is composed.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  errno = write_errno;
  if (!written || !closed) file_failure(unit, system_error("cannot be written"));
  pos += static_cast<std::int64_t>(buffer.size());
  // A sequential write ends the file.
  std::error_code ec;
  // Cuts off what an earlier, longer file left behind. After a rewind, a header of 17 words leaves
  // a file of 4 + 68 + 4 = 76 bytes.
  std::filesystem::resize_file(name, static_cast<std::uintmax_t>(pos), ec);
  if (ec) file_failure(unit, "cannot be ended after the record written: " + ec.message());
}

// Reads the record at the unit's position. A missing file, the end of the file and broken framing
// all return false, and then neither the position nor `words` has changed.
bool potfile_read(PotentialState& pot, int unit, std::vector<std::uint32_t>& words) {
  std::int64_t& pos = position(pot, unit);
  std::FILE* f = std::fopen(file_name(unit).c_str(), "rb");
  if (f == nullptr) return false;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return false;
  unsigned char head[4];
  if (std::fread(head, 1, 4, f) != 4) return false;
  const std::uint32_t bytes = get_le(head);
  if (bytes % 4 != 0) return false;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file_name(unit), ec);
  // Both length words and the data must fit in the file; checked before the buffer is allocated.
  if (ec || static_cast<std::uintmax_t>(pos) + 8 + bytes > size) return false;
  std::vector<unsigned char> data(static_cast<std::size_t>(bytes) + 4);
  if (std::fread(data.data(), 1, data.size(), f) != data.size()) return false;
  if (get_le(data.data() + bytes) != bytes) return false;
  words.resize(bytes / 4);
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = get_le(data.data() + 4 * k);
  pos += static_cast<std::int64_t>(bytes) + 8;
  return true;
}

// Starts the file anew for channel c. The reader expects 10*INM words of form factors and 4*INM of
// potential, and refuses other lengths.
void potfile_write_potential(Job& job, int c, const std::vector<std::uint32_t>& form_factors,
                             const std::vector<std::uint32_t>& pot) {
  PotentialState& ps = job.pot;
  const int NRY = ps.NRY;
  potfile_rewind(ps, NRY);
  const std::vector<std::uint32_t> header = header_of(job, c);
  potfile_write(ps, NRY, header);
  potfile_write(ps, NRY, form_factors);
  potfile_write(ps, NRY, pot);
  Checksum f1, f2, f3;
  f1.add(header);
  f2.add(form_factors);
  f3.add(pot);
  // Starts a fresh index in memory with a kernel count of 0, dropping the entries of a former
  // potential. It reaches the file only through potfile_write_index; until then the reader takes
  // the file for a truncated one.
  ps.file_index = {kIndexMark, 0, f1.h, f2.h, f3.h};
  ps.kernels_in_file = 0;
}

namespace {

// The index entry of a kernel record just written.
void index_kernel(PotentialState& ps, int F, int index, const std::vector<std::uint32_t>& rec) {
  Checksum sum;
  sum.add(rec);
  // Lays down the head if no potential was written through this state, so that word 1 exists for
  // the count.
  if (ps.file_index.size() < kIndexHead) ps.file_index = {kIndexMark, 0, 0, 0, 0};
  // Three words per kernel: with two kernels the index has 5 + 3*2 = 11 words.
  ps.file_index.insert(ps.file_index.end(), {static_cast<std::uint32_t>(F), static_cast<std::uint32_t>(index), sum.h});
  ps.file_index[1] = static_cast<std::uint32_t>(++ps.kernels_in_file);
}

}  // namespace

// Writes the layers as one record in the view's storage order, the order in which
// potfile_read_kernel puts them back.
void potfile_write_kernel(Job& job, int F, int index, const RealView& layers) {
  PotentialState& ps = job.pot;
  std::vector<std::uint32_t> rec(static_cast<std::size_t>(layers.size()));
  for (int k = 1; k <= layers.size(); ++k) rec[static_cast<std::size_t>(k - 1)] = word_of(layers(k));
  potfile_write(ps, ps.NRY, rec);
  // The index must list the kernels in the order in which they reach the file, so a held record
  // only takes its F and index along; potfile_write_held makes the entry.
  if (ps.held_records != nullptr) {
    ps.held_records->back().F = F;
    ps.held_records->back().index = index;
    return;
  }
  index_kernel(ps, F, index, rec);
}

// Expects pot.held_records to be null, or the record would only be queued again. A positive F
// marks a kernel, which also gets its index entry.
void potfile_write_held(PotentialState& pot, const HeldRecord& record) {
  potfile_write(pot, record.unit, record.words);
  if (record.F > 0) index_kernel(pot, record.F, record.index, record.words);
}

void potfile_write_index(Job& job) {
  PotentialState& ps = job.pot;
  // Nothing to write without a started index. Since it is cleared afterwards, a second call adds
  // no second index record.
  if (ps.file_index.size() < kIndexHead) return;
  potfile_write(ps, ps.NRY, ps.file_index);
  ps.file_index.clear();
}

// Checks the whole file before the first value is used, then hands over records 2 and 3, takes the
// exchange options from the file and leaves the position at the first kernel.
void potfile_read_potential(Job& job, int c, std::vector<std::uint32_t>& form_factors,
                            std::vector<std::uint32_t>& pot) {
  static const cards::Format ferr(
      "(' ERROR IN READING FILE',i4,' :',i4,' STEPS INSTEAD OF',i4,' OF',e10.3,' INSTEAD OF',e10.3,' FERMIS')");
  PotentialState& ps = job.pot;
  const int NRY = ps.NRY;
  const int INM = job.deck.INM;
  const std::size_t n = static_cast<std::size_t>(INM);
  std::vector<std::vector<std::uint32_t>> first(3);
  std::vector<std::uint32_t> last;
  // Called only for its test of the unit number, before the file is opened.
  position(ps, NRY);
  const std::vector<ScannedRecord> records = scan_file(NRY, first, last);
  if (records.empty()) file_failure(NRY, "empty: no header record");
  const std::vector<std::uint32_t>& head = first[0];
  if (head.size() < 4) mismatch(NRY, "RECORD 1 HAS " + std::to_string(head.size()) + " WORDS, NOT A HEADER");
  const int file_INM = int_of(head[0]);
  const float file_H = real_of(head[1]);
  // The grid is compared first, and H exactly, since the record lengths demanded below all follow
  // from INM.
  if (file_INM != INM || file_H != job.deck.H) {
    cards::listing().write(ferr, NRY, file_INM, INM, file_H, job.deck.H);
    stop_failure();
  }
  // The options of the exchange are logicals written as 0 or 1.
  for (int k = 1; k <= 2; ++k)
    if (head[static_cast<std::size_t>(k + 1)] > 1u)
      mismatch(NRY, "RECORD 1 HOLDS " + std::to_string(int_of(head[static_cast<std::size_t>(k + 1)])) + " FOR LOX(" +
                        std::to_string(k) + "), NOT 0 OR 1");
  // A header of just four words is the shorter form: it has no identification to compare and no
  // index at the end.
  const bool indexed = head.size() > 4;
  if (indexed) {
    if (head.size() != kHeaderWords || head[4] != kHeaderMark || head[5] != kVersion)
      mismatch(NRY, "RECORD 1 IS NOT A HEADER OF THIS PROGRAM (" + std::to_string(head.size()) + " WORDS)");
    // The deck's LOX(1), LOX(2) are replaced by the file's: compare the rest.
    check_identification(NRY, head, header_of(job, c));
  }
  // Words needed in records 1 to 3; the header was tested above. For INM = 100 these are 1000 and
  // 400, and a kernel has 60000.
  const std::size_t need[3] = {0, 10 * n, 4 * n};
  for (int k = 2; k <= 3; ++k) {
    if (records.size() < static_cast<std::size_t>(k)) file_failure(NRY, "truncated: record " + std::to_string(k) + " is missing");
    const ScannedRecord& r = records[static_cast<std::size_t>(k - 1)];
    if (r.words != need[k - 1])
      mismatch(NRY, record_name(k) + " HAS " + std::to_string(r.words) + " VALUES INSTEAD OF " +
                        std::to_string(need[k - 1]));
    if (!r.finite) mismatch(NRY, "NOT A FINITE NUMBER IN " + record_name(k));
  }
  const std::size_t kernel_words = 6 * n * n;
  // Cannot wrap around, because the loop above has made sure of three records.
  std::size_t kernels = records.size() - 3;
  ps.file_index.clear();
  if (indexed) {
    if (records.size() < 4 || !records.back().index)
      file_failure(NRY, "truncated: the index record that ends the file is missing");
    kernels = records.size() - 4;
    const std::vector<std::uint32_t>& idx = last;
    // The length is compared first, so idx[1] is read only from an index long enough to have it.
    if (idx.size() != kIndexHead + 3 * kernels || idx[1] != kernels)
      mismatch(NRY, "THE INDEX LISTS " + std::to_string(idx.size() >= 2 ? idx[1] : 0) + " KERNEL RECORDS, THE FILE HOLDS " +
                        std::to_string(kernels));
    // Index words 2, 3 and 4 hold the checksums of records 1, 2 and 3.
    for (int k = 1; k <= 3; ++k)
      if (idx[static_cast<std::size_t>(k) + 1] != records[static_cast<std::size_t>(k - 1)].checksum)
        mismatch(NRY, record_name(k) + " DIFFERS FROM THE ONE WRITTEN (CHECKSUM)");
    // Kernel k, counted from 0, has its checksum in word 5 + 3k + 2: word 7 belongs to record 4.
    for (std::size_t k = 0; k < kernels; ++k)
      if (idx[kIndexHead + 3 * k + 2] != records[3 + k].checksum)
        mismatch(NRY, record_name(static_cast<int>(k) + 4) + " DIFFERS FROM THE ONE WRITTEN (CHECKSUM)");
    // Kept for potfile_read_kernel, which compares the labels of each kernel with the request.
    ps.file_index = idx;
  }
  for (std::size_t k = 0; k < kernels; ++k) {
    const ScannedRecord& r = records[3 + k];
    if (r.index) mismatch(NRY, record_name(static_cast<int>(k) + 4) + " IS AN INDEX RECORD BEFORE THE END");
    if (r.words != kernel_words)
      mismatch(NRY, record_name(static_cast<int>(k) + 4) + " HAS " + std::to_string(r.words) +
                        " VALUES INSTEAD OF 6*INM**2 = " + std::to_string(kernel_words));
    if (!r.finite) mismatch(NRY, "NOT A FINITE NUMBER IN " + record_name(static_cast<int>(k) + 4));
  }
  // A file of the earlier form that ends after the potential although it was
  // written with the exchange: its kernel records are lost.
  if (!indexed && kernels == 0 && int_of(head[2]) == 0 && job.inter.NFR > 0)
    mismatch(NRY, "NO EXCHANGE KERNEL RECORD: THE FILE ENDS AFTER THE POTENTIAL");
  ps.indexed_file = indexed;
  ps.kernels_in_file = static_cast<int>(kernels);
  ps.kernels_read = 0;

  // From here on the job follows the options the file was written with, whatever the deck said.
  job.opt.LOX[1] = int_of(head[2]) != 0 ? 1 : 0;
  job.opt.LOX[2] = int_of(head[3]) != 0 ? 1 : 0;
  form_factors = first[1];
  pot = first[2];
  // The kernels follow record 3.
  std::int64_t& pos = position(ps, NRY);
  // Computed from the record lengths, since the scan does not move the unit's position. With INM =
  // 100 and a 17-word header the kernels begin at byte 76 + 4008 + 1608 = 5692.
  pos = 0;
  for (int k = 0; k < 3; ++k) pos += 8 + 4 * static_cast<std::int64_t>(records[static_cast<std::size_t>(k)].words);
}

// Delivers the next kernel in file order, so requests must come in the order of writing. Returns
// false once all kernels have been read, with `layers` untouched.
bool potfile_read_kernel(Job& job, int F, int index, const RealView& layers) {
  PotentialState& ps = job.pot;
  if (ps.kernels_read >= ps.kernels_in_file) return false;
  const int k = ps.kernels_read + 1;
  if (ps.indexed_file) {
    // Start of the entry of kernel k, counted from 1: the second kernel has F in word 8 and index
    // in word 9.
    const std::size_t at = kIndexHead + 3 * static_cast<std::size_t>(k - 1);
    const int file_F = static_cast<int>(ps.file_index[at]), file_index = static_cast<int>(ps.file_index[at + 1]);
    // The message turns the labels into quantum numbers: F = 3 with index 1 is L = 2, with index 2
    // it is L = 3. Without an index there are no labels to compare.
    if (file_F != F || file_index != index)
      mismatch(ps.NRY, "KERNEL RECORD " + std::to_string(k) + " IS FOR J+1/2 =" + std::to_string(file_F) +
                           ", L = " + std::to_string(file_F + file_index - 2) + ", NOT FOR J+1/2 =" +
                           std::to_string(F) + ", L = " + std::to_string(F + index - 2));
  }
  std::vector<std::uint32_t> rec;
  // The scan found this record complete, so a failure or another length here means that the file
  // was altered in between.
  if (!potfile_read(ps, ps.NRY, rec) || rec.size() != static_cast<std::size_t>(layers.size()))
    file_failure(ps.NRY, "kernel record " + std::to_string(k) + " changed since the file was checked");
  for (int w = 1; w <= layers.size(); ++w) layers.set(w, real_of(rec[static_cast<std::size_t>(w - 1)]));
  // Advanced only after the layers are filled, in step with the position that potfile_read has
  // moved.
  ps.kernels_read = k;
  return true;
}

}  // namespace korv
