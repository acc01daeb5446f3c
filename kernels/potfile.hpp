// The potential file: a sequential unformatted unit whose records are framed
// by their length in bytes (a 4-byte little-endian integer before and after
// the data). Unit n is connected, on first use, to the file "fort.<n>" of the
// working directory; the position within it is kept in PotentialState, so
// that the unit behaves as one sequential file over the whole job.
//
// Records are made of 32-bit words (single-precision reals and integers,
// little-endian):
//   1     INM, H, LOX(1), LOX(2), then what identifies the deck that wrote it:
//         a format word, the version, ELAB = VAL(20,1), VAL(17), VAL(18),
//         VAL(1), VAL(19) of the channel, JMAX, JMY, LMY, NBFOND, a checksum
//         of the orbits and their functions and one of the interaction tables
//   2     the ten form-factor columns of the potential, INM values each
//   3     POT, four columns of INM values
//   4...  one exchange kernel per partial wave that computed one, 6 INM^2
//         values
//   last  the index: a format word, the number of kernel records, the
//         checksums of records 1, 2 and 3, then per kernel record its F, its
//         index of l and its checksum.
// A file of the earlier form (a header of four words, no index) is read as
// before: its kernels end with the file.
//
// Reading checks the whole file against the deck before anything is used:
// the framing of every record, the lengths, the values finite, the
// identification, and the records against the index. A file that cannot be
// opened, read or written, or whose framing is broken (truncated, lengths that
// disagree) stops the job with a diagnostic on standard error (status 2); a
// file that does not belong to the deck or to the calculation stops it with
// " ERROR IN READING FILE" and the unit in the listing (status 1).
#pragma once

#include <cstdint>
#include <vector>

#include "run/state.hpp"
#include "run/workarray.hpp"

namespace korv {

// Back to the first record of the unit.
void potfile_rewind(PotentialState& pot, int unit);

// Writes one record at the current position; the file ends after it, as a
// sequential write does. An unusable unit or file stops the job.
void potfile_write(PotentialState& pot, int unit, const std::vector<std::uint32_t>& words);

// Reads the next record into `words` (resized to the record). Returns false,
// with the position unchanged, at the end of the file or when the record is
// incomplete.
bool potfile_read(PotentialState& pot, int unit, std::vector<std::uint32_t>& words);

// Records 1-3 of channel c on unit NRY, from the start of the file: the form
// factors (ten columns of INM words in file order) and POT (4 INM words).
void potfile_write_potential(Job& job, int c, const std::vector<std::uint32_t>& form_factors,
                             const std::vector<std::uint32_t>& pot);
// The kernel record of the partial wave (F, index), 6 INM^2 words. A wave
// computed ahead on a helper thread leaves the record, and its entry in the
// index, to potfile_write_held.
void potfile_write_kernel(Job& job, int F, int index, const RealView& layers);
// Writes a record held back by a wave computed ahead (a kernel record with
// its index entry).
void potfile_write_held(PotentialState& pot, const HeldRecord& record);
// The index record, after the last partial wave of a channel that wrote the
// file.
void potfile_write_index(Job& job);

// Checks the whole file against the deck and reads records 1-3: sets LOX(1),
// LOX(2) from the file and fills the form-factor columns and POT (file
// order as written).
void potfile_read_potential(Job& job, int c, std::vector<std::uint32_t>& form_factors,
                            std::vector<std::uint32_t>& pot);
// The kernel record of the partial wave (F, index) into the layers; false
// when the file holds no further kernel (the exchange ends there).
bool potfile_read_kernel(Job& job, int F, int index, const RealView& layers);

// Word of a real or an integer, and back.
std::uint32_t word_of(float x);
std::uint32_t word_of(std::int32_t n);
float real_of(std::uint32_t w);
std::int32_t int_of(std::uint32_t w);

}  // namespace korv
