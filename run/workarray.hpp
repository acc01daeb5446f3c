// The work array: one block of 32-bit words holding every table whose size
// depends on the deck, seen through three 1-based views.
//
//   real view    element s = word s               (single precision)
//   integer view element s = word s               (32-bit signed)
//   double view  element d = words 2d-1 and 2d    (double precision)
//
// A region may be written through one view and read through another (the orbit
// table mixes integer and real fields in the same words). Every access copies
// bytes with memcpy, which is defined behaviour whatever was stored in the word
// before; g++ compiles it to a single load or store.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cards/record.hpp"

#if defined(KORV_CHECK_BOUNDS)
#define KORV_BOUNDS(i, n) assert((i) >= 1 && (i) <= (n))
#else
#define KORV_BOUNDS(i, n) ((void)0)
#endif

namespace korv {

template <class T, int WordsPerElement>
class WordView {
 public:
  WordView() = default;
  WordView(std::uint32_t* first, int count) : w_(first), n_(count) {}

  int size() const { return n_; }
  std::uint32_t* words() const { return w_; }

  // Value of element i (1-based).
  T operator()(int i) const {
    KORV_BOUNDS(i, n_);
    T v;
    std::memcpy(&v, w_ + static_cast<std::ptrdiff_t>(i - 1) * WordsPerElement, sizeof(T));
    return v;
  }
  void set(int i, T v) const {
    KORV_BOUNDS(i, n_);
    std::memcpy(w_ + static_cast<std::ptrdiff_t>(i - 1) * WordsPerElement, &v, sizeof(T));
  }
  void add(int i, T v) const { set(i, (*this)(i) + v); }

  // Elements first .. first+count-1 of this view as a view of their own.
  WordView sub(int first, int count) const {
    KORV_BOUNDS(first, n_ + 1);
    return WordView(w_ + static_cast<std::ptrdiff_t>(first - 1) * WordsPerElement, count);
  }
  void fill(T v) const {
    for (int i = 1; i <= n_; ++i) set(i, v);
  }

  // The view as an item list for the card reader and the listing writer.
  cards::WordItems items() const {
    constexpr auto kind = std::is_same_v<T, float>  ? cards::WordItems::Kind::Real
                          : std::is_same_v<T, double> ? cards::WordItems::Kind::Double
                                                      : cards::WordItems::Kind::Int;
    return {w_, n_, kind};
  }

 private:
  std::uint32_t* w_ = nullptr;
  int n_ = 0;
};

using RealView = WordView<float, 1>;
using IntView = WordView<std::int32_t, 1>;
using DoubleView = WordView<double, 2>;

// The array starts as zero in every word. It is taken from calloc, which for
// a block of this size maps pages the operating system hands over already
// cleared and touches none of them: only the pages a deck uses are ever
// faulted in, instead of clearing the whole 16 MB before the first card.
class WorkArray {
 public:
  // size_in_doubles double words, that is twice as many single words.
  explicit WorkArray(int size_in_doubles)
      : n_(static_cast<std::size_t>(size_in_doubles) * 2),
        words_(static_cast<std::uint32_t*>(std::calloc(n_ == 0 ? 1 : n_, sizeof(std::uint32_t)))) {
    if (!words_) throw std::bad_alloc();
  }

  // Size in single words (NDIM).
  int single_words() const { return static_cast<int>(n_); }

  // count elements from single word `start` (1-based).
  RealView real(int start, int count) { return {word(start, count), count}; }
  IntView ints(int start, int count) { return {word(start, count), count}; }
  // count doubles from double index `dstart` (words 2*dstart-1, 2*dstart).
  DoubleView dbl(int dstart, int count) { return {word(2 * dstart - 1, 2 * count), count}; }

  // Copies count words from `first` (1-based) of another array of at least
  // that extent into the same words of this one.
  void copy_words(const WorkArray& from, int first, int count) {
    assert(first >= 1 && count >= 0 && first - 1 + count <= single_words() &&
           first - 1 + count <= from.single_words());
    if (count > 0)
      std::memcpy(words_.get() + (first - 1), from.words_.get() + (first - 1),
                  sizeof(std::uint32_t) * static_cast<std::size_t>(count));
  }

  // The whole array through each view.
  RealView real() { return real(1, single_words()); }
  IntView ints() { return ints(1, single_words()); }
  DoubleView dbl() { return dbl(1, single_words() / 2); }

 private:
  std::uint32_t* word(int start, [[maybe_unused]] int count) {
    assert(start >= 1 && start - 1 + count <= single_words() && count >= 0);
    return words_.get() + (start - 1);
  }
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  std::size_t n_;
  std::unique_ptr<std::uint32_t[], Free> words_;
};

// A block of words owned by a routine or a test (local tables, reference
// values), seen through the same views as the work array.
class LocalWords {
 public:
  explicit LocalWords(int single_words) : words_(static_cast<std::size_t>(single_words), 0u) {}
  int single_words() const { return static_cast<int>(words_.size()); }
  RealView real() { return {words_.data(), single_words()}; }
  IntView ints() { return {words_.data(), single_words()}; }
  DoubleView dbl() { return {words_.data(), single_words() / 2}; }

 private:
  std::vector<std::uint32_t> words_;
};

}  // namespace korv
