/*
 * Reads and writes records by walking a parsed format in step with a list of items. Walker holds
 * the control flow, and a context, ReadCtx or WriteCtx, turns each descriptor into a move of the
 * column position, a conversion or a change of record. Input hands out one line at a time; Output
 * gathers finished records in a buffer, a capture string or the held output of a helper thread.
 * Fatal conditions in the data end in stop_job, which flushes the registered units first, while
 * misuse of a format by the program aborts.
 */
#include "cards/record.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "cards/convert.hpp"
#include "cards/stop.hpp"

namespace korv::cards {

namespace {

[[noreturn]] void internal_error(const Format& format, const char* what) {
  std::fprintf(stderr, "%s: internal error: %s in format %s\n", program_name().c_str(), what,
               format.source().c_str());
  std::abort();
}

bool is_data(Op op) {
  return op == Op::I || op == Op::F || op == Op::E || op == Op::D || op == Op::L || op == Op::A;
}

// Walks a format as the items demand. Ctx provides:
//   bool more();                  items remain
//   void data(const Node&);       one data descriptor, one item
//   void edit(const Node&);       X, T, TR, text, scale factor
//   void next_record();           slash and format reversion
template <class Ctx>
class Walker {
 public:
  Walker(const Format& format, Ctx& ctx) : format_(format), ctx_(ctx) {}

  // The first pass covers the whole format; each further pass opens a new record and resumes at
  // the reversion point. With (I5,2(I3)) and seven items the records take 3, 2 and 2 items.
  void run() {
    walk(format_.nodes(), 0);
    while (!stopped_ && ctx_.more()) {
      // Such a pass would consume nothing, and the loop would never end.
      if (!format_.has_data()) internal_error(format_, "items left but no data descriptor");
      ctx_.next_record();
      walk(format_.nodes(), format_.reversion());
    }
  }

 private:
  void walk(const std::vector<Node>& list, std::size_t from) {
    for (std::size_t k = from; k < list.size() && !stopped_; ++k) {
      const Node& n = list[k];
      for (int r = 0; r < n.repeat && !stopped_; ++r) {
        if (n.op == Op::Group) {
          walk(n.children, 0);
        } else if (is_data(n.op)) {
          // Only a data descriptor without an item stops the walk, so text, column moves and
          // slashes after the last item still take effect. In (I5,' CM',I5) with one item, CM is
          // printed. stopped_ also ends the loops of all enclosing groups.
          if (!ctx_.more()) {
            stopped_ = true;
            return;
          }
          ctx_.data(n);
        } else if (n.op == Op::Slash) {
          ctx_.next_record();
        } else {
          ctx_.edit(n);
        }
      }
    }
  }

  const Format& format_;
  Ctx& ctx_;
  bool stopped_ = false;
};

// --- reading -------------------------------------------------------------

class ReadCtx {
 public:
  ReadCtx(Input& unit, const Format& format, std::span<const ItemRef> items, std::string& line)
      : unit_(unit), format_(format), items_(items), line_(line) {
    // Empty segments are passed over here and after each finished one, so that more() can be a
    // plain comparison and items_[seg_] has an element to fill.
    skip_empty_segments();
  }

  bool more() const { return seg_ < items_.size(); }

  void next_record() {
    if (!unit_.next_line(line_))
      input_failure(unit_, format_,
                    unit_.read_error() != 0 ? std::string("read error (") + std::strerror(unit_.read_error()) + ")"
                                            : std::string("end of file"));
    // Only the column goes back to the start; scale_ stays, so a kP remains in force on the
    // following cards.
    pos_ = 0;
  }

  void edit(const Node& n) {
    switch (n.op) {
      case Op::X: case Op::TR: pos_ += static_cast<std::size_t>(n.w); break;
      // pos_ counts from 0 and T from 1: T1 gives position 0.
      case Op::T: pos_ = n.w > 0 ? static_cast<std::size_t>(n.w - 1) : 0; break;
      case Op::Scale: scale_ = n.d; break;
      default: break;  // quoted text has no meaning on input
    }
  }

  void data(const Node& n) {
    const ItemRef& item = items_[seg_];
    std::size_t width = n.w > 0 ? static_cast<std::size_t>(n.w) : default_width(item);
    std::string field = take(width);
    store(n, item, field);
    // An item of count 3 takes three data descriptors in turn before seg_ moves on.
    if (++elem_ >= item.count) {
      elem_ = 0;
      ++seg_;
      skip_empty_segments();
    }
  }

 private:
  std::size_t default_width(const ItemRef& item) const {
    if (item.kind == ItemRef::Kind::Text) {
      // An A without width reads as many characters as the string holds before the read, so the
      // caller sets the width by sizing it. An empty string takes the rest of an 80-column card: 8
      // characters from position 72.
      const auto* s = static_cast<const std::string*>(item.p) + elem_;
      if (!s->empty()) return s->size();
    }
    return pos_ < 80 ? 80 - pos_ : 0;
  }
  std::string take(std::size_t width) {
    // Starting from blanks makes a short card read as if it were padded. On a line of 7
    // characters, width 5 at position 5 gives two characters and three blanks, and pos_ still
    // moves by 5.
    std::string field(width, ' ');
    if (pos_ < line_.size()) {
      std::size_t n = std::min(width, line_.size() - pos_);
      line_.copy(field.data(), n, pos_);
    }
    // Kept as a column number from 1 for the message in bad(), since pos_ has moved past the field
    // by then.
    start_col_ = pos_ + 1;
    pos_ += width;
    return field;
  }
  void skip_empty_segments() {
    while (seg_ < items_.size() && items_[seg_].count == 0) ++seg_;
  }

  [[noreturn]] void bad(const Node& n, const std::string& field, const char* why) {
    std::string what = std::string(why) + " '" + field + "' in columns " + std::to_string(start_col_) + "-" +
                       std::to_string(start_col_ + field.size() - 1) + " (" + descriptor_name(n) + ")";
    input_failure(unit_, format_, what);
  }
  static std::string descriptor_name(const Node& n) {
    // Indexed by the value of Op, so the letters must keep the order of the first six enumerators.
    const char* letter = "IFEDLA";
    std::string s(1, letter[static_cast<int>(n.op)]);
    if (n.w > 0) s += std::to_string(n.w);
    if (n.op == Op::F || n.op == Op::E || n.op == Op::D) s += "." + std::to_string(n.d);
    return s;
  }

  void store(const Node& n, const ItemRef& item, const std::string& field) {
    using K = ItemRef::Kind;
    if (n.op == Op::A) {
      if (item.kind != K::Text) internal_error(format_, "A field read into a numeric item");
      // The whole field is kept, trailing blanks included.
      static_cast<std::string*>(item.p)[elem_] = field;
      return;
    }
    if (item.kind == K::Text) internal_error(format_, "numeric field read into a text item");
    if (n.op == Op::L) {
      int v = 0;
      if (!convert::read_logical(field, v)) bad(n, field, "unreadable logical field");
      store_int(item, v);
      return;
    }
    if (n.op == Op::I) {
      std::int32_t v = 0;
      if (!convert::read_integer(field, v)) bad(n, field, "unreadable integer field");
      if (item.kind == K::Float || item.kind == K::WordReal)
        store_float(item, static_cast<float>(v));
      else if (item.kind == K::Double || item.kind == K::WordDouble)
        store_double(item, v);
      else
        store_int(item, v);
      return;
    }
    // F, E, D
    if (item.kind == K::Double || item.kind == K::WordDouble) {
      double v = 0;
      if (!convert::read_real(field, n.d, scale_, v)) bad(n, field, "unreadable real field");
      store_double(item, v);
    } else if (item.kind == K::Float || item.kind == K::WordReal) {
      float v = 0;
      if (!convert::read_real(field, n.d, scale_, v)) bad(n, field, "unreadable real field");
      store_float(item, v);
    } else {
      internal_error(format_, "real field read into an integer item");
    }
  }

  void store_int(const ItemRef& item, std::int32_t v) {
    using K = ItemRef::Kind;
    switch (item.kind) {
      case K::Int32: static_cast<std::int32_t*>(item.p)[elem_] = v; break;
      case K::Bool: static_cast<bool*>(item.p)[elem_] = v != 0; break;
      // Word items are arrays of 32-bit words that hold the bits of other types; memcpy moves the
      // bits without reading the words through a pointer of the wrong type.
      case K::WordInt: std::memcpy(static_cast<std::uint32_t*>(item.p) + elem_, &v, 4); break;
      default: internal_error(format_, "integer or logical field read into a real item");
    }
  }
  void store_float(const ItemRef& item, float v) {
    if (item.kind == ItemRef::Kind::Float)
      static_cast<float*>(item.p)[elem_] = v;
    else
      std::memcpy(static_cast<std::uint32_t*>(item.p) + elem_, &v, 4);
  }
  // A double in word storage takes two words, so element 3 starts at word 6. memcpy also spares
  // the words from having to be aligned for a double.
  void store_double(const ItemRef& item, double v) {
    if (item.kind == ItemRef::Kind::Double)
      static_cast<double*>(item.p)[elem_] = v;
    else
      std::memcpy(static_cast<std::uint32_t*>(item.p) + 2 * elem_, &v, 8);
  }

  Input& unit_;
  const Format& format_;
  std::span<const ItemRef> items_;
  // Refers to the string of the caller, which must outlive the context.
  std::string& line_;
  std::size_t seg_ = 0, elem_ = 0;
  std::size_t pos_ = 0, start_col_ = 1;
  int scale_ = 0;
};

// --- writing -------------------------------------------------------------

class WriteCtx {
 public:
  WriteCtx(const Format& format, std::span<const detail::OutValue> items, std::string& record,
           void (*emit)(void*, std::string_view), void* sink)
      : format_(format), items_(items), record_(record), emit_(emit), sink_(sink) {
    skip_empty_segments();
  }

  bool more() const { return seg_ < items_.size(); }

  void next_record() {
    // The record must go out before it is cleared: the sink receives a view of these same
    // characters.
    emit_(sink_, record_);
    record_.clear();
    pos_ = 0;
  }
  // The last record is emitted even when it is empty, so (I5/) with one item produces the number
  // and then a blank record.
  void finish() { emit_(sink_, record_); }

  void edit(const Node& n) {
    switch (n.op) {
      case Op::X:
        pos_ += static_cast<std::size_t>(n.w);
        // X writes its blanks, while T and TR only move the position: (I5,3X) gives 8 characters
        // and (I5,TR3) gives 5.
        if (record_.size() < pos_) record_.resize(pos_, ' ');
        break;
      case Op::TR: pos_ += static_cast<std::size_t>(n.w); break;
      case Op::T: pos_ = n.w > 0 ? static_cast<std::size_t>(n.w - 1) : 0; break;
      case Op::Scale: scale_ = n.d; break;
      case Op::Text: put(n.text); break;
      default: break;
    }
  }

  void data(const Node& n) {
    using K = ItemRef::Kind;
    const detail::OutValue& v = items_[seg_];
    switch (n.op) {
      case Op::A: {
        if (v.kind != K::Text) internal_error(format_, "numeric item written with A");
        // With p set the item is an array of strings; otherwise the text is held in the value
        // itself.
        std::string_view s = v.p ? std::string_view(static_cast<const std::string*>(v.p)[elem_]) : v.s;
        if (n.w == 0) {
          put(s);
        } else if (s.size() >= static_cast<std::size_t>(n.w)) {
          // Text longer than the field keeps its left end, shorter text is set to the right:
          // ABCDEF in A4 prints ABCD, and AB in A5 prints three blanks and AB.
          put(s.substr(0, static_cast<std::size_t>(n.w)));
        } else {
          char* f = field(n.w);
          const std::size_t pad = static_cast<std::size_t>(n.w) - s.size();
          std::memset(f, ' ', pad);
          std::memcpy(f + pad, s.data(), s.size());
        }
        break;
      }
      case Op::L:
        convert::put_logical(field(n.w), integer_value(v) != 0, n.w);
        break;
      case Op::I:
        convert::put_integer(field(n.w), integer_value(v), n.w);
        break;
      case Op::F:
        convert::put_fixed(field(n.w), real_value(v), n.w, n.d, scale_);
        break;
      case Op::E: case Op::D:
        convert::put_exponent(field(n.w), real_value(v), n.w, n.d, scale_);
        break;
      default:
        break;
    }
    if (++elem_ >= v.count) {
      elem_ = 0;
      ++seg_;
      skip_empty_segments();
    }
  }

 private:
  void skip_empty_segments() {
    while (seg_ < items_.size() && items_[seg_].count == 0) ++seg_;
  }
  // The next w columns of the record (blank where the record did not reach),
  // to be filled by the caller; the position moves past them.
  char* field(int w) {
    const std::size_t n = w > 0 ? static_cast<std::size_t>(w) : 0;
    // The record grows only when the field passes its end; after a T back to an earlier column the
    // existing characters are overwritten in place. The pointer returned is good only until the
    // next resize, so the field must be filled at once.
    if (record_.size() < pos_ + n) record_.resize(pos_ + n, ' ');
    char* f = record_.data() + pos_;
    pos_ += n;
    return f;
  }
  void put(std::string_view s) {
    if (record_.size() < pos_ + s.size()) record_.resize(pos_ + s.size(), ' ');
    s.copy(record_.data() + pos_, s.size());
    pos_ += s.size();
  }

  // Element elem_ of the current segment, as an integer or a real.
  std::int64_t integer_value(const detail::OutValue& v) const {
    using K = ItemRef::Kind;
    switch (v.kind) {
      case K::Int64: case K::Bool: return v.i;
      case K::Float: case K::Double: {
        double x = real_value(v);
        // The cast below is undefined for a NaN, an infinity or a value outside the 64-bit range,
        // so those become the largest integer. Other values lose their fraction: -2.7 gives -2.
        if (!std::isfinite(x) || std::fabs(x) > 9.0e18) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(x);
      }
      case K::Int32: return static_cast<const std::int32_t*>(v.p)[elem_];
      case K::WordInt: {
        std::int32_t x;
        std::memcpy(&x, static_cast<const std::uint32_t*>(v.p) + elem_, 4);
        return x;
      }
      case K::WordReal: case K::WordDouble: return static_cast<std::int64_t>(real_value(v));
      default: internal_error(format_, "text item written with a numeric descriptor");
    }
  }
  double real_value(const detail::OutValue& v) const {
    using K = ItemRef::Kind;
    switch (v.kind) {
      case K::Float: return v.p ? static_cast<double>(static_cast<const float*>(v.p)[elem_]) : v.x;
      case K::Double: return v.p ? static_cast<const double*>(v.p)[elem_] : v.x;
      case K::Int64: case K::Bool: return static_cast<double>(v.i);
      case K::Int32: return static_cast<const std::int32_t*>(v.p)[elem_];
      case K::WordReal: {
        float x;
        std::memcpy(&x, static_cast<const std::uint32_t*>(v.p) + elem_, 4);
        return x;
      }
      case K::WordDouble: {
        // Same layout as in ReadCtx::store_double: two words for each element.
        double x;
        std::memcpy(&x, static_cast<const std::uint32_t*>(v.p) + 2 * elem_, 8);
        return x;
      }
      case K::WordInt: {
        std::int32_t x;
        std::memcpy(&x, static_cast<const std::uint32_t*>(v.p) + elem_, 4);
        return x;
      }
      default: internal_error(format_, "text item written with a numeric descriptor");
    }
  }

  const Format& format_;
  std::span<const detail::OutValue> items_;
  std::string& record_;
  void (*emit_)(void*, std::string_view);
  void* sink_;
  std::size_t seg_ = 0, elem_ = 0;
  std::size_t pos_ = 0;
  int scale_ = 0;
};

// A static inside a function is built on first use, so a unit constructed during static
// initialization finds the list ready.
std::vector<Output*>& open_outputs() {
  static std::vector<Output*> units;
  return units;
}

std::string& program_name_storage() {
  static std::string name = "korv91";
  return name;
}

}  // namespace

// --- item lists ----------------------------------------------------------

void detail::InList::add(WordItems v) {
  ItemRef::Kind k = v.kind == WordItems::Kind::Real   ? ItemRef::Kind::WordReal
                    : v.kind == WordItems::Kind::Int  ? ItemRef::Kind::WordInt
                                                      : ItemRef::Kind::WordDouble;
  // A negative count becomes 0, and the contexts pass over a segment of count 0.
  refs.push_back({k, v.words, static_cast<std::size_t>(v.count < 0 ? 0 : v.count)});
}

// --- Input ---------------------------------------------------------------

void Input::use_text(std::string text) {
  text_ = std::move(text);
  text_pos_ = 0;
  from_text_ = true;
  // Line numbers start again, so the first line of the new text is record 1.
  records_ = 0;
}

void Input::use_file(std::FILE* file) {
  file_ = file;
  from_text_ = false;
  text_.clear();
  text_pos_ = 0;
}

bool Input::fetch(std::string& line) {
  line.clear();
  if (from_text_) {
    if (text_pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', text_pos_);
    if (end == std::string::npos) end = text_.size();
    line.assign(text_, text_pos_, end - text_pos_);
    // Steps over the newline. After a last line without one this lands beyond the size, which the
    // test above takes as the end; a final newline adds no empty card.
    text_pos_ = end + 1;
  } else {
    if (file_ == nullptr) return false;
    int c;
    bool any = false;
    // Cleared so that an error reported below cannot be a leftover from an earlier call.
    errno = 0;
    while ((c = std::getc(file_)) != EOF) {
      // Tells an empty line from the end of the file, and lets a last line without a newline count
      // as a card.
      any = true;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
    }
    if (std::ferror(file_)) {
      // Never left at 0 here, because ReadCtx::next_record tells a read error from the end of the
      // file by this value.
      read_error_ = errno != 0 ? errno : EIO;
      return false;
    }
    if (!any) return false;
  }
  // Lines ending in CR LF would otherwise carry the CR into the last field.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++records_;
  return true;
}

bool Input::next_line(std::string& line) { return fetch(line); }

void Input::read_list(const Format& format, std::span<const ItemRef> items) {
  // The line lives for one call only, so whatever the format leaves unread on the last card is
  // dropped.
  std::string line;
  ReadCtx ctx(*this, format, items, line);
  ctx.next_record();  // a read starts on a new card
  Walker<ReadCtx>(format, ctx).run();
}

// --- Output --------------------------------------------------------------

Output::Output(int unit, std::FILE* file) : unit_(unit), file_(file) {
  // Registering here constructs the registry before any unit, so that it
  // outlives the static units at exit.
  open_outputs().push_back(this);
}

// Text still buffered is written first, then the unit leaves the registry so that stop_job cannot
// reach a destroyed object.
Output::~Output() {
  flush();
  auto& units = open_outputs();
  units.erase(std::remove(units.begin(), units.end(), this), units.end());
}

void Output::capture(std::string* sink) {
  // Text buffered so far belongs to the old destination and must go there before the switch. The
  // string stays the property of the caller; a null sink leads back to the buffer.
  flush();
  sink_ = sink;
}

void Output::use_file(std::FILE* file) {
  flush();
  file_ = file;
}

namespace {
// One pointer per thread: holding the output of a helper does not affect what other threads write.
thread_local HeldOutput* t_held = nullptr;
}

void hold_thread_output(HeldOutput* held) { t_held = held; }

// Takes finished records with their newlines and adds nothing. A failed flush is not reported
// here; failed_ keeps it for a later emit or stop_job.
void Output::write_records(std::string_view records) {
  if (sink_ != nullptr) {
    sink_->append(records);
    return;
  }
  buffer_.append(records);
  if (buffer_.size() > (1u << 16)) flush();
}

void Output::emit(std::string_view record) {
  // Only the listing is held back; records for other units go on to their own sink or buffer.
  if (t_held != nullptr && this == &listing()) {
    t_held->records.append(record);
    t_held->records.push_back('\n');
    return;
  }
  if (sink_ != nullptr) {
    sink_->append(record);
    sink_->push_back('\n');
    return;
  }
  buffer_.append(record);
  buffer_.push_back('\n');
  // Writing waits until more than 65536 bytes have gathered.
  if (buffer_.size() > (1u << 16) && !flush()) {
    report_failure();
    stop_job(kInputFailure);
  }
}

bool Output::flush() {
  // After one failure nothing more is written to the file: later text is discarded and each call
  // returns false. fflush is part of the test because an error may show only when the C library
  // empties its own buffer.
  if (!buffer_.empty() && file_ != nullptr && !failed_) {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() || std::fflush(file_) != 0) {
      failed_ = true;
      error_ = errno;
    }
  }
  buffer_.clear();
  return !failed_;
}

void Output::report_failure() {
  // emit and stop_job may both come here for the same failure; reported_ keeps it to one message.
  if (!failed_ || reported_) return;
  reported_ = true;
  std::fprintf(stderr, "%s: cannot write unit %d: %s\n", program_name().c_str(), unit_,
               error_ != 0 ? std::strerror(error_) : "write error");
}

namespace {

bool any_non_finite(std::span<const detail::OutValue> items) {
  using K = ItemRef::Kind;
  for (const detail::OutValue& v : items) {
    // A real without a pointer carries its value in x and has no array to scan.
    if ((v.kind == K::Float || v.kind == K::Double) && v.p == nullptr) {
      if (!std::isfinite(v.x)) return true;
      continue;
    }
    for (std::size_t k = 0; k < v.count && v.p != nullptr; ++k) {
      // Kinds without a case below leave x at 0 and so count as finite.
      double x = 0.0;
      switch (v.kind) {
        case K::Float: x = static_cast<const float*>(v.p)[k]; break;
        case K::Double: x = static_cast<const double*>(v.p)[k]; break;
        case K::WordReal: {
          float f;
          std::memcpy(&f, static_cast<const std::uint32_t*>(v.p) + k, 4);
          x = f;
          break;
        }
        case K::WordDouble: std::memcpy(&x, static_cast<const std::uint32_t*>(v.p) + 2 * k, 8); break;
        default: break;
      }
      if (!std::isfinite(x)) return true;
    }
  }
  return false;
}

}  // namespace

void Output::write_list(const Format& format, std::span<const detail::OutValue> items) {
  if (refuse_non_finite_ && any_non_finite(items)) {
    // Switched off first, so that the message and whatever is still written while the job stops
    // are not checked again.
    refuse_non_finite_ = false;
    static const Format f("(' NOT A FINITE NUMBER TO BE PRINTED WITH THE FORMAT ',A)");
    write(f, format.source());
    stop_job(kDetectedFailure);
  }
  // The record is assembled in a buffer of the thread that keeps its
  // capacity from one write to the next; a write started while one is under
  // way on the same thread (a stop while a record is emitted) takes its own.
  thread_local std::string reused;
  thread_local bool busy = false;
  std::string own;
  std::string& record = busy ? own : reused;
  const bool outer = !busy;
  busy = true;
  record.clear();
  // A destructor resets the flag even when an exception leaves the write, as JobStopped does under
  // KORV_FUZZ. A nested write leaves it set, because the outer record is still in use.
  struct Release {
    bool outer;
    ~Release() {
      if (outer) busy = false;
    }
  } release{outer};
  // A lambda without captures converts to the plain function pointer that WriteCtx takes, so this
  // has to travel separately as the sink.
  WriteCtx ctx(format, items, record,
               [](void* self, std::string_view r) { static_cast<Output*>(self)->emit(r); }, this);
  Walker<WriteCtx>(format, ctx).run();
  ctx.finish();
}

// --- standard units, names, stops ---------------------------------------

Input& deck() {
  static Input unit(5, stdin);
  return unit;
}

Output& listing() {
  static Output unit(6, stdout);
  return unit;
}

void set_program_name(std::string_view name) { program_name_storage() = std::string(name); }
const std::string& program_name() { return program_name_storage(); }

void input_failure(const Input& unit, const Format& format, std::string_view what) {
  std::fprintf(stderr, "%s: %.*s on unit %d, reading format %s\n", program_name().c_str(),
               static_cast<int>(what.size()), what.data(), unit.unit(), format.source().c_str());
  stop_job(kInputFailure);
}

namespace {
std::map<int, std::string>& bound_units() {
  static std::map<int, std::string> units;
  return units;
}
StopHook stop_hook = nullptr;
}  // namespace

void bind_unit_file(int unit, std::string name) { bound_units()[unit] = std::move(name); }

std::string unit_file_name(int unit) {
  const auto it = bound_units().find(unit);
  // Without a binding, unit 7 gives fort.7.
  return it != bound_units().end() ? it->second : "fort." + std::to_string(unit);
}

void set_stop_hook(StopHook hook) { stop_hook = hook; }

void stop_job(int status) {
  if (t_held != nullptr) {
    // A helper thread: the main thread ends the job when it reaches this work.
    t_held->stop_status = status;
    // Called after stop_status is set, so the callback can already find the status there.
    if (t_held->on_stop != nullptr) t_held->on_stop(t_held->on_stop_arg);
    // Callers count on stop_job not returning, so the thread stays here until the process ends.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (stop_hook != nullptr) {
    const StopHook hook = stop_hook;
    stop_hook = nullptr;  // a stop inside the hook ends the job at once
    hook(status);
  }
  // Every unit is written out; a listing or a card file that could not be
  // written makes the job a failure whatever its end.
  bool written = true;
  // The loop goes on after a failure, so one bad unit does not keep the others from being written.
  for (Output* unit : open_outputs()) {
    if (!unit->flush()) {
      unit->report_failure();
      written = false;
    }
  }
  // If the loop has already handled the listing, its buffer is empty and reported_ prevents a
  // second message; otherwise this call creates the unit.
  if (!listing().flush()) {
    listing().report_failure();
    written = false;
  }
  if (!written) status = kInputFailure;
  // Covers C output streams that belong to no Output.
  std::fflush(nullptr);
#if defined(KORV_FUZZ)
  // Hands the status to whoever catches it, leaving the process running.
  throw JobStopped{status};
#else
  std::exit(status);
#endif
}

}  // namespace korv::cards
