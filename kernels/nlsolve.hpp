// Dense complex linear systems of the non-local radial equation: the Numerov
// system of one partial wave is factored once, M = L U (L unit lower, U upper
// triangular), and the factors are applied to the right-hand side and to
// every defect-correction residual by two triangular solves.
//
// The elimination runs down the diagonal in the natural order without
// pivoting, the order of the Gauss-Jordan inversion it replaces: it meets the
// same pivots, so it succeeds exactly where that inversion does. The systems
// are dominated by their Numerov band (diagonal about -2, neighbours about 1,
// the exchange kernel a small dense addition), whose pivots stay near -1.
//
// The matrix is held in single precision as two row-major arrays (real and
// imaginary parts) whose rows are padded to a multiple of eight columns. The
// update of the rows below a block of pivot rows is done row by row, each row
// updated by all the pivot rows of the block while it sits in the first-level
// cache and the packed block in the second: element by element the arithmetic
// is that of the plain right-looking elimination, in the same order, whatever
// the block size (but for values below 2^-60, set to zero in the update of
// the trailing rows once per block: they never reach a printed figure, and
// subnormal floats would slow the elimination several times). Its inner loops run over eight contiguous columns, which the
// compiler turns into vector instructions at the baseline instruction set.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace korv {

class ChunkHub;

class ComplexLU {
 public:
  // Room for a system of order n (kept when the next system is smaller).
  void resize(int n);
  int order() const { return n_; }

  // Row r, column c (0-based) of the matrix before factor(), of the factors
  // after it (strictly lower part: L, the unit diagonal not stored; upper
  // part and diagonal: U).
  float& re(int r, int c) { return re_[index(r, c)]; }
  float& im(int r, int c) { return im_[index(r, c)]; }
  float re(int r, int c) const { return re_[index(r, c)]; }
  float im(int r, int c) const { return im_[index(r, c)]; }

  // Factors the matrix in place; block_rows pivot rows are eliminated at a
  // time (the result does not depend on it but through values below 2^-60). Returns false when a pivot is
  // zero or not finite (the factors are then unusable).
  // The rows below each block of pivots may be updated on the threads of
  // hub, in blocks of rows fixed whatever their number. Once `abandon` is
  // set (by another thread) the elimination stops before its next block of
  // pivots and returns false: the factors are then unusable.
  bool factor(int block_rows = 16, ChunkHub* hub = nullptr, const std::atomic<bool>* abandon = nullptr);

  // Solves L U x = b in place (x replaces b), accumulating in double
  // precision; b has n elements, real and imaginary parts apart.
  void solve(double* bre, double* bim) const;

 private:
  void update_rows(int i0, int i1, int k0, int k1);
  std::size_t index(int r, int c) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(ld_) + static_cast<std::size_t>(c);
  }
  int n_ = 0, ld_ = 0;
  std::vector<float> re_, im_;      // the matrix, then its factors
  std::vector<float> pack_, inner_;  // packed pivot rows of the current block
  std::vector<float> qre_, qim_;    // reciprocals of the pivots
  std::vector<char> live_;          // groups of the packed block holding a non-zero value
};

}  // namespace korv
