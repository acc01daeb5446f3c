// Builder of the non-local exchange kernel of one partial wave: the
// interaction kernels KNAT and KUNN, in their exchange-kernel mode, hand it
// the coefficient slots of each finite range instead of folding.
//
// The kernel is held in XKER, eight layers of INM x INM single-precision
// values (first index fastest): the first index r is the point where the
// radial equation is written, the second r' the point whose wave value the
// coefficient multiplies. Layers 1-2 are the real and imaginary coefficient
// of u(r'), 3-4 that of H u'(r'), 5-6 that of H^2 u''(r'); layers 7-8 are
// not used by the builder (the multipole kernel functions stay in its
// batch).
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "kernels/knat.hpp"
#include "run/workarray.hpp"

namespace korv {

class ChunkHub;

// Signs sigma_k (k = 1..11) with which the pair products SPAD(k) of the
// partial wave combine the slots of a term group into one coefficient.
inline constexpr std::array<int, 12> kNoloSignsNatural = {0, -1, 1, -1, 1, 1, 1, -1, -1, 1, -1, -1};
inline constexpr std::array<int, 12> kNoloSignsUnnatural = {0, 1, 1, -1, -1, -1, 1, 1, 1, 1, 1, -1};

// Adds to layers 1..6 of XKER the kernel of one finite range:
//   range   the term groups, coefficient slots and density dependence of
//           the range (as for the fold; its diagonal corrections are unused)
//   signs   kNoloSignsNatural (KNAT) or kNoloSignsUnnatural (KUNN)
//   SPAD    the pair products of the partial wave and the target orbit
//   orbits  4*INM values: u_a, u_b, H u_b', H^2 u_b'' (orbit b sits at the
//           point of the equation, orbit a with the wave at r')
//   grid    2*INM values: r, r^2
// For each group p the pair (r, r') receives C_p G(r, r') S(r) B(r'): C_p
// the slots combined with the pair products, S the orbit-b piece times r^A4
// (and the density factor), B = u_a r'^A6 (and the density factor), G the
// multipole kernel of slot A5 with the trapezoid kink correction on its
// diagonal.
// Terms of the kernel held back so that those of many finite ranges and
// orbit pairs sharing a multipole kernel are added to the layers together:
// equal factors and equal multipole kernels are kept once (as copies: the
// multipole table may change once an order is closed), the terms of one
// kernel and layer pair are merged into a matrix of low rank. The terms of
// each multipole order are closed into a sum of their own; the flush adds
// the sums of the orders one after the other to each layer column, so that
// every column is read and written once for all the orders.
struct NoloBatch {
  struct Factor {
    std::vector<float> re, im;
  };
  struct Kernel {
    std::vector<float> yi, yk, diag;  // i(r), k(r), kink / r^2 on the diagonal
  };
  struct Term {
    std::size_t g, s, b;
    int pair;
    std::complex<float> Cp;
  };
  // The contributions of the terms of one order merged per multipole kernel
  // and layer pair: a matrix of rank at most the number of distinct S or
  // distinct B among them, written as sum_k U_k(r) V_k(r').
  struct Update {
    int pair;
    std::vector<std::vector<float>> Ur, Ui, Vr, Vi;
  };
  // A closed order: its kernels and, for each, the updates of its pairs.
  struct Order {
    std::vector<Kernel> kernels;
    std::vector<std::vector<Update>> updates;
    std::array<bool, 3> pair_used{};
  };
  // The terms of the order being filled.
  std::vector<Factor> S, B;
  std::vector<Kernel> kernels;
  std::vector<Term> terms;
  std::vector<Order> closed;

  std::size_t factor(std::vector<Factor>& list, Factor&& f);
  std::size_t kernel(Kernel&& g);
  // Ends the order being filled: its terms are merged into its sum.
  void close_order();
  // Adds the sums of the closed orders (and of the terms held, as a last
  // order) to layers 1..6 of XKER, in the order they were closed, and empties
  // the batch; the columns are shared on the hub, when there is one. With
  // `stores` the first sum added to each layer pair is stored in place of
  // its content (as 0 + sum: the same value as added to a cleared layer), so
  // that the layers need not be cleared. Returns which pairs (u, H u',
  // H^2 u'') received a sum. The additions use the widest vector registers
  // the processor has; with `baseline_lanes` those of the baseline
  // instruction set, which give every element the same value.
  std::array<bool, 3> flush(RealView XKER, int INM, ChunkHub* hub = nullptr, bool stores = false,
                            bool baseline_lanes = false);
};

// With batch null the kernel is added at once; otherwise its terms join the
// batch, to be added by its flush.
void NOLO(const kernel_fold::RangeFold& range, std::span<const int> signs, const std::array<float, 12>& SPAD,
          RealView YMUL, RealView grid, RealView orbits, RealView RAD, RealView XKER, int INM, float H,
          NoloBatch* batch = nullptr);

}  // namespace korv
