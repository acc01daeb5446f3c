// The formatted-record reader and writer shared by every card read and every
// printed line of both programs.
//
//   static const Format f14i5("(14I5)");
//   cards::deck().read(f14i5, INM, NBFOND, NBPROT);
//   static const Format fecho("(' LO(8) =',L2,' - SUM OVER J')");
//   cards::listing().write(fecho, lo8);
//
// Items are passed by reference for reading and by value for writing. A
// scalar item is one int32 / float / double / bool / std::string; a region is a
// std::span of one of them, or a WordItems (a region of the work array seen as
// reals, integers or doubles). The descriptor decides the conversion: an L
// field read into an int32 stores 0 or 1, an I field into a float stores the
// integer's value.
//
// An unreadable field or the end of the input in the middle of a read writes a
// diagnostic (error, unit, format) on standard error and ends the job with a
// failure status (stop.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cards/format.hpp"

namespace korv::cards {

// A run of consecutive elements in a block of 32-bit words, seen as single
// precision reals, 32-bit integers or doubles (two words each). The words are
// accessed bytewise (memcpy), never through a pointer of another type.
struct WordItems {
  enum class Kind : unsigned char { Real, Int, Double };
  std::uint32_t* words = nullptr;  // first word of element 1
  int count = 0;
  Kind kind = Kind::Real;
};

// One segment of an item list: a scalar or a contiguous run of elements.
struct ItemRef {
  enum class Kind : unsigned char { Int32, Int64, Float, Double, Bool, Text, WordReal, WordInt, WordDouble };
  Kind kind = Kind::Int32;
  void* p = nullptr;        // first element (read) or value storage (write)
  std::size_t count = 1;    // number of elements
};

namespace detail {

// Builders of item lists. Reading takes non-const references; writing takes
// values, which are copied into a small owned buffer so temporaries are safe.
struct InList {
  std::vector<ItemRef> refs;
  void add(std::int32_t& v) { refs.push_back({ItemRef::Kind::Int32, &v, 1}); }
  void add(float& v) { refs.push_back({ItemRef::Kind::Float, &v, 1}); }
  void add(double& v) { refs.push_back({ItemRef::Kind::Double, &v, 1}); }
  void add(bool& v) { refs.push_back({ItemRef::Kind::Bool, &v, 1}); }
  void add(std::string& v) { refs.push_back({ItemRef::Kind::Text, &v, 1}); }
  void add(std::span<std::int32_t> v) { refs.push_back({ItemRef::Kind::Int32, v.data(), v.size()}); }
  void add(std::span<float> v) { refs.push_back({ItemRef::Kind::Float, v.data(), v.size()}); }
  void add(std::span<double> v) { refs.push_back({ItemRef::Kind::Double, v.data(), v.size()}); }
  void add(std::span<std::string> v) { refs.push_back({ItemRef::Kind::Text, v.data(), v.size()}); }
  void add(WordItems v);
};

struct OutValue {
  ItemRef::Kind kind = ItemRef::Kind::Int64;
  std::int64_t i = 0;
  double x = 0;
  std::string_view s;
  const void* p = nullptr;  // spans and word regions
  std::size_t count = 1;
};

// The item adders of an output list; Sink::push stores one OutValue.
template <class Sink>
struct OutAdders {
  template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  void add(T v) { sink().push({ItemRef::Kind::Int64, static_cast<std::int64_t>(v), 0, {}, nullptr, 1}); }
  void add(bool v) { sink().push({ItemRef::Kind::Bool, v ? 1 : 0, 0, {}, nullptr, 1}); }
  void add(float v) { sink().push({ItemRef::Kind::Float, 0, static_cast<double>(v), {}, nullptr, 1}); }
  void add(double v) { sink().push({ItemRef::Kind::Double, 0, v, {}, nullptr, 1}); }
  void add(std::string_view v) { sink().push({ItemRef::Kind::Text, 0, 0, v, nullptr, 1}); }
  void add(const char* v) { add(std::string_view(v)); }
  void add(const std::string& v) { add(std::string_view(v)); }
  void add(std::span<const std::int32_t> v) { sink().push({ItemRef::Kind::Int32, 0, 0, {}, v.data(), v.size()}); }
  void add(std::span<const float> v) { sink().push({ItemRef::Kind::Float, 0, 0, {}, v.data(), v.size()}); }
  void add(std::span<const double> v) { sink().push({ItemRef::Kind::Double, 0, 0, {}, v.data(), v.size()}); }
  void add(std::span<const std::string> v) { sink().push({ItemRef::Kind::Text, 0, 0, {}, v.data(), v.size()}); }
  void add(WordItems v) {
    const ItemRef::Kind k = v.kind == WordItems::Kind::Real  ? ItemRef::Kind::WordReal
                            : v.kind == WordItems::Kind::Int ? ItemRef::Kind::WordInt
                                                             : ItemRef::Kind::WordDouble;
    sink().push({k, 0, 0, {}, v.words, static_cast<std::size_t>(v.count < 0 ? 0 : v.count)});
  }

 private:
  Sink& sink() { return static_cast<Sink&>(*this); }
};

// A list built item by item (any length).
struct OutList : OutAdders<OutList> {
  std::vector<OutValue> values;
  void push(const OutValue& v) { values.push_back(v); }
};

// The N items of one write call, held without allocation.
template <std::size_t N>
struct OutArray : OutAdders<OutArray<N>> {
  std::array<OutValue, N> values{};
  std::size_t used = 0;
  void push(const OutValue& v) { values[used++] = v; }
};

}  // namespace detail

// A sequential input unit: card images, one per line. Line ends LF or CR-LF;
// a last line without a newline counts as a line.
class Input {
 public:
  Input(int unit, std::FILE* file) : unit_(unit), file_(file) {}
  // Reads from the given text instead of a file (tests, in-memory decks).
  void use_text(std::string text);
  void use_file(std::FILE* file);
  int unit() const { return unit_; }
  // Number of card images taken from the unit so far: the line number of the
  // last card read.
  int records() const { return records_; }

  template <class... Items>
  void read(const Format& format, Items&&... items) {
    detail::InList list;
    (list.add(items), ...);
    read_list(format, list.refs);
  }
  void read_list(const Format& format, std::span<const ItemRef> items);

  // The next card image as it stands (for list-directed dialogue input).
  // Returns false at the end of the input.
  bool next_line(std::string& line);
  // The system's reason when the last line could not be read (0 at a plain
  // end of the input).
  int read_error() const { return read_error_; }

 private:
  bool fetch(std::string& line);
  int read_error_ = 0;
  int unit_;
  std::FILE* file_;
  std::string text_;
  std::size_t text_pos_ = 0;
  bool from_text_ = false;
  int records_ = 0;
};

// A sequential output unit: listing records or card images.
class Output {
 public:
  Output(int unit, std::FILE* file);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Records go to *sink instead of the file until capture(nullptr) (tests).
  void capture(std::string* sink);
  void use_file(std::FILE* file);
  int unit() const { return unit_; }

  template <class... Items>
  void write(const Format& format, const Items&... items) {
    if constexpr (sizeof...(Items) == 0) {
      write_list(format, {});
    } else {
      detail::OutArray<sizeof...(Items)> list;
      (list.add(items), ...);
      write_list(format, list.values);
    }
  }
  void write_list(const Format& format, std::span<const detail::OutValue> items);
  // Writes the buffered records to the file. False once any write to the
  // file has failed (a full device, a closed stream): the failure is kept.
  bool flush();
  // The diagnostic of a failed write on standard error, once per unit.
  void report_failure();
  // When on, a record that would print a number that is not finite (NaN,
  // Infinity) is not written: the line " NOT A FINITE NUMBER TO BE PRINTED
  // WITH THE FORMAT" and the format take its place and the job stops with
  // the detected-failure status. The last guard of the listing of korv91.
  void refuse_non_finite(bool on) { refuse_non_finite_ = on; }
  // Records as held for a helper thread (HeldOutput), each ended by '\n'.
  void write_records(std::string_view records);

 private:
  void emit(std::string_view record);
  int unit_;
  std::FILE* file_;
  std::string* sink_ = nullptr;
  std::string buffer_;
  bool failed_ = false, reported_ = false, refuse_non_finite_ = false;
  int error_ = 0;
};

// Work done ahead on a helper thread (one partial wave of a channel): the
// listing records it writes and a stop of the job it would cause are held
// here, to be taken by the main thread in the order of the sequential
// program, or dropped when the work is done again. While a thread holds its
// output, stop_job records the status, calls on_stop and parks the thread
// for the rest of the job instead of ending it.
struct HeldOutput {
  std::string records;
  int stop_status = -1;
  void (*on_stop)(void*) = nullptr;
  void* on_stop_arg = nullptr;
};
void hold_thread_output(HeldOutput* held);  // nullptr: the thread writes to the units again

// The standard units of the program: the deck (unit 5, standard input) and the
// listing (unit 6, standard output).
Input& deck();
Output& listing();

// Name used in diagnostics on standard error ("korv91", "korvinp").
void set_program_name(std::string_view name);
const std::string& program_name();

// Files of the numbered units (the potential file, korvinp's table and
// cards): "fort." followed by the unit number unless the unit was bound to a
// file of another name.
void bind_unit_file(int unit, std::string name);
std::string unit_file_name(int unit);

// A function called by stop_job with the exit status, before the units are
// flushed and the process ends (the writers of results install one).
using StopHook = void (*)(int status);
void set_stop_hook(StopHook hook);

// Fatal input failure: diagnostic on standard error, listing flushed, failure
// exit status.
[[noreturn]] void input_failure(const Input& unit, const Format& format, std::string_view what);

}  // namespace korv::cards
