// The potential file: a sequential unformatted unit whose records are framed
// by their length in bytes (a 4-byte little-endian integer before and after
// the data). Unit n is connected, on first use, to the file "fort.<n>" of the
// working directory; the position within it is kept in PotentialState, so
// that the unit behaves as one sequential file over the whole job.
//
// Records are made of 32-bit words (single-precision reals and integers,
// little-endian).
#pragma once

#include <cstdint>
#include <vector>

#include "run/state.hpp"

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

// Word of a real or an integer, and back.
std::uint32_t word_of(float x);
std::uint32_t word_of(std::int32_t n);
float real_of(std::uint32_t w);
std::int32_t int_of(std::uint32_t w);

}  // namespace korv
