#include "kernels/potfile.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cards/record.hpp"
#include "cards/stop.hpp"

namespace korv {

namespace {

constexpr int kMaxUnit = 99;

// The unit's file: "fort.<unit>", or the file the command line bound to it.
std::string file_name(int unit) { return cards::unit_file_name(unit); }

// The position slot of a unit; a unit number outside 1..99 cannot be
// connected and ends the job as an input/output failure.
std::int64_t& position(PotentialState& pot, int unit) {
  if (unit < 1 || unit > kMaxUnit) cards::stop_job(cards::kInputFailure);
  return pot.unit_pos[static_cast<std::size_t>(unit)];
}

void put_le(unsigned char* p, std::uint32_t w) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>((w >> (8 * b)) & 0xFFu);
}

std::uint32_t get_le(const unsigned char* p) {
  std::uint32_t w = 0;
  for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(p[b]) << (8 * b);
  return w;
}

// Closes the stream when it goes out of scope.
struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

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

void potfile_rewind(PotentialState& pot, int unit) { position(pot, unit) = 0; }

void potfile_write(PotentialState& pot, int unit, const std::vector<std::uint32_t>& words) {
  std::int64_t& pos = position(pot, unit);
  if (pot.held_records != nullptr) {
    pot.held_records->push_back({unit, words});
    pos += 8 + 4 * static_cast<std::int64_t>(words.size());
    return;
  }
  const std::string name = file_name(unit);
  const std::uint32_t bytes = static_cast<std::uint32_t>(4 * words.size());
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes) + 8);
  put_le(buffer.data(), bytes);
  for (std::size_t k = 0; k < words.size(); ++k) put_le(buffer.data() + 4 + 4 * k, words[k]);
  put_le(buffer.data() + 4 + bytes, bytes);
  {
    File file;
    file.f = std::fopen(name.c_str(), "r+b");
    if (file.f == nullptr) file.f = std::fopen(name.c_str(), "w+b");
    if (file.f == nullptr) cards::stop_job(cards::kInputFailure);
    if (std::fseek(file.f, static_cast<long>(pos), SEEK_SET) != 0 ||
        std::fwrite(buffer.data(), 1, buffer.size(), file.f) != buffer.size() || std::fflush(file.f) != 0)
      cards::stop_job(cards::kInputFailure);
  }
  pos += static_cast<std::int64_t>(buffer.size());
  // A sequential write ends the file.
  std::error_code ec;
  std::filesystem::resize_file(name, static_cast<std::uintmax_t>(pos), ec);
  if (ec) cards::stop_job(cards::kInputFailure);
}

bool potfile_read(PotentialState& pot, int unit, std::vector<std::uint32_t>& words) {
  std::int64_t& pos = position(pot, unit);
  File file;
  file.f = std::fopen(file_name(unit).c_str(), "rb");
  if (file.f == nullptr) return false;
  if (std::fseek(file.f, static_cast<long>(pos), SEEK_SET) != 0) return false;
  unsigned char head[4];
  if (std::fread(head, 1, 4, file.f) != 4) return false;
  const std::uint32_t bytes = get_le(head);
  if (bytes % 4 != 0) return false;
  std::vector<unsigned char> data(static_cast<std::size_t>(bytes) + 4);
  if (std::fread(data.data(), 1, data.size(), file.f) != data.size()) return false;
  if (get_le(data.data() + bytes) != bytes) return false;
  words.resize(bytes / 4);
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = get_le(data.data() + 4 * k);
  pos += static_cast<std::int64_t>(bytes) + 8;
  return true;
}

}  // namespace korv
