#include "interaction/lec2.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "cards/record.hpp"
#include "interaction/interp.hpp"
#include "run/storage.hpp"

namespace korv {

namespace {

using cards::Format;

constexpr int kTypes = 14;
constexpr int kItWords = 42;  // integer words per slot: IT(1..14, 1..3)
constexpr int kRtWords = 29;
// Largest abscissa r/CMU on the grid for which the multipole routine can
// tabulate a Yukawa range (2^24: its single-precision abscissae stay exact
// to the unit that its e^(+-x) scaling resolves).
constexpr double kMaxMultipoleAbscissa = 16777216.0;  // real words per slot: CMU, 14 real and 14 imaginary strengths

// NKT rows by kind of interaction: 1 central only, 2 with spin-orbit (or a
// zero-range spin-orbit), 3 zero-range Skyrme, tensor or quadratic terms,
// 4 finite-range quadratic spin-orbit or L**2 terms.
constexpr std::array<std::array<int, 6>, 5> kNktRows = {{
    {0, 0, 0, 0, 0, 0},
    {2, 0, 0, 2, 0, 0},
    {5, 2, 0, 3, 0, 0},
    {9, 5, 2, 9, 5, 2},
    {12, 6, 2, 12, 6, 2},
}};

// The three tables of the section, 1-based as IT(k,l,i), RT(n,i), RAD(p,m).
struct Tables {
  IntView IT;
  RealView RT;
  RealView RAD;
  int INM;

  static int it_word(int k, int l, int i) { return (k - 1) + 14 * (l - 1) + kItWords * (i - 1) + 1; }
  int it(int k, int l, int i) const { return IT(it_word(k, l, i)); }
  void set_it(int k, int l, int i, int v) const { IT.set(it_word(k, l, i), v); }
  // The code keys KTF(1..14, i), held in IT(k,2,i) until the component is read.
  int key(int k, int i) const { return it(k, 2, i); }
  IntView keys(int i) const { return IT.sub(it_word(1, 2, i), kTypes); }

  static int rt_word(int n, int i) { return n + kRtWords * (i - 1); }
  float rt(int n, int i) const { return RT(rt_word(n, i)); }
  void set_rt(int n, int i, float v) const { RT.set(rt_word(n, i), v); }
  float cmu(int i) const { return rt(1, i); }

  void set_rad(int p, int m, float v) const { RAD.set(p + INM * (m - 1), v); }
};

// The card that introduces one component.
struct Description {
  std::int32_t I1 = 0, I2 = 0, I3 = 0, I4 = 0, I5 = 0, I6 = 0;
};

// Strengths and density parameters of one component.
struct Strength {
  float re = 0, im = 0;
  float XV = 0, XR = 0, XM = 0, XA = 0;
};

void print_does_not_exist(int k, int i, int KV) {
  static const Format f(
      "(/5x,'KTF(',i2,',',i2,') DOES NOT EXIST (POSSIBLE VALUES FROM 1 TO 14 AND FROM 1 TO',i2,')')");
  cards::listing().write(f, k, i, KV);
}

void read_options(Options& opt) {
  static const Format f72l1("(72L1)");
  cards::deck().read(f72l1, opt.LO[16], opt.LOO[1], opt.LOO[2], opt.LO[25], opt.LOO[3]);
  static const Format fecho(
      "(/L6,' COULOMB INTERACTION'/L6,' COULOMB INTERACTION READ'/L6,' DETAILED PRINTOUT'"
      "/L6,' USE OF (L.S)**2-L**2 INSTEAD OF THE QUADRATIC SPIN ORBIT'"
      "/L6,' YUKAWA FORM-FACTORS MULTIPLIED BY THEIR RANGE')");
  cards::listing().write(fecho, opt.lo(16), opt.loo(1), opt.loo(2), opt.lo(25), opt.loo(3));
}

// Reads slot i's range and code cards, checks and clears the slot, and
// updates the interaction kinds. Returns the number of components announced.
int read_slot(Job& job, const Tables& t, int i, int& zero_kind, int& finite_kind, int& NFR) {
  static const Format f6f("(6F10.5)");
  static const Format f14i5("(14I5)");
  const int KV = job.deck.KV;
  float cmu = 0;
  cards::deck().read(f6f, cmu);
  // A finite range is a positive length whose grid abscissae r/CMU the
  // multipole factors can hold (their end INM*H/CMU within 2^24, the exact
  // integers of single precision); a negative one has no Yukawa form.
  if (cmu != 0.0f) {
    const double x_end = static_cast<double>(job.deck.INM) * job.deck.H / static_cast<double>(cmu);
    if (!(cmu > 0.0f) || !std::isfinite(cmu) || !(x_end <= kMaxMultipoleAbscissa))
      illegal_value("CMU", static_cast<double>(cmu));
  }
  t.set_rt(1, i, cmu);
  cards::deck().read(f14i5, t.keys(i).items());

  if (cmu == 0.0f) {
    if (i < KV) {
      static const Format f("(' THE ZERO RANGE',i2,5x,'MUST BE READ LAST',i2)");
      cards::listing().write(f, i, KV);
      stop_failure();
    }
    job.opt.set_lo(23, true);
    bool l2 = false;
    for (int k = 11; k <= 14; ++k) l2 = l2 || t.key(k, i) != 0;
    if (l2) {
      // L**2 terms have no zero-range limit: they are dropped.
      static const Format fbad("(' INTERACTION',I5,' OF ZERO RANGE: SOME VALUES ARE NOT ALLOWED:'/(10X,8I5))");
      cards::listing().write(fbad, i, t.keys(i).items());
      for (int k = 11; k <= 14; ++k) t.set_it(k, 2, i, 0);
      static const Format fcor("(' CORRECTED VALUES:',8I5)");
      cards::listing().write(fcor, t.keys(i).items());
    }
    bool skyrme_like = false;
    for (int k : {3, 4, 5, 6, 8, 9, 10}) skyrme_like = skyrme_like || t.key(k, i) != 0;
    if (skyrme_like) {
      zero_kind = std::max(zero_kind, 3);
    } else if (t.key(7, i) != 0) {
      zero_kind = std::max(zero_kind, 2);
    }
  }

  int components = 0;
  int largest = 0;
  for (int k = 1; k <= kTypes; ++k) {
    const int key = t.key(k, i);
    if (key < 0 || key > 5) {
      static const Format f("(/5x,'KTF(',i2,',',i2,') =',i4,'  ILLEGAL (POSSIBLE VALUES FROM 0 TO 5)')");
      cards::listing().write(f, k, i, key);
      stop_failure();
    }
    if (key != 0) ++components;
    largest = std::max(largest, key);
    t.set_it(k, 1, i, 0);
    t.set_it(k, 3, i, 0);
    t.set_rt(k + 1, i, 0.0f);
    t.set_rt(k + 15, i, 0.0f);
  }
  if (largest > 1) job.opt.set_lo(29, false);

  if (cmu != 0.0f) {
    if (t.key(5, i) != 0 || t.key(6, i) != 0) finite_kind = std::max(finite_kind, 2);
    for (int k = 9; k <= 14; ++k) {
      if (t.key(k, i) != 0) finite_kind = 4;
    }
    NFR = i;
  }
  return components;
}

// State of the radial columns over the whole section: real parts fill from
// column 1 upwards, separate imaginary parts from column KTM downwards.
struct Columns {
  int m = 0;             // last real column used
  int mi = 0;            // last imaginary column used (KTM + 1 when none)
  int avail = 0;         // free scratch words on entry
  int scratch_used = 0;  // largest point table read so far
};

// A component whose strength varies: its point table is read into scratch and
// interpolated onto the grid into column m (and m' for code 5).
void read_point_table(Job& job, const Tables& t, const Description& c, const Strength& s, Columns& col) {
  const Options& opt = job.opt;
  const bool detailed = opt.loo(2);
  const int npoints = c.I5;
  const int code = c.I3;
  if (npoints < 4) {
    static const Format f("(5x,i5,' INSUFFICIENT POINTS FOR INTERPOLATION')");
    cards::listing().write(f, npoints);
    stop_failure();
  }

  // Scratch: three words per point (abscissa, real value, imaginary value).
  const int need = 3 * npoints;
  if (!storage_check(job.opt, 3, job.reg.NDIM, job.reg.NDIM - col.avail + need)) fail_in("LEC2");
  col.scratch_used = std::max(col.scratch_used, need);
  const RealView pts = job.work.real(job.reg.NFREE, need);

  if (code == 5) {
    static const Format fpt5("(F10.5,2F20.10)");
    cards::deck().read(fpt5, pts.items());
  } else {
    static const Format fpt("(F10.5,F20.10,F10.5,F20.10)");
    cards::detail::InList list;
    for (int j = 1; j <= npoints; ++j) {
      list.add(pts.sub(3 * j - 2, 2).items());
      pts.set(3 * j, 0.0f);
    }
    cards::deck().read_list(fpt, list.refs);
  }
  if (detailed) {
    static const Format f(
        "(/5x,'INTERACTION (',i2,',',i2,') VARIABLE COMPLEX:',9x,1p,2e15.7,5x,i4,' VALUES READ'/(1p,6e20.6))");
    cards::detail::OutList list;
    list.add(c.I1);
    list.add(c.I2);
    list.add(s.re);
    list.add(s.im);
    list.add(npoints);
    const int per_point = code == 5 ? 3 : 2;
    for (int j = 1; j <= npoints; ++j) list.add(pts.sub(3 * j - 2, per_point).items());
    cards::listing().write_list(f, list.values);
  }

  col.m += 1;
  int mprime = col.m;
  if (code == 5) {
    col.mi -= 1;
    mprime = col.mi;
  }
  t.set_it(c.I1, 1, c.I2, col.m + 1);
  t.set_it(c.I1, 2, c.I2, mprime + 1);
  t.set_it(c.I1, 3, c.I2, c.I4);

  const bool by_density = s.XM > 0.0f;
  float R0 = 0;
  if (by_density) {
    R0 = density_radius(s.XR, s.XM);
    if (detailed) {
      static const Format f(
          "(5x,'DEPENDENCE PARAMETRISED BY DENSITY',f10.5,5x,' RADIUS',f10.5,5x,'SURFACE DIFFUSENESS',f10.5"
          "/5x,'REDUCED RADIUS',f10.5,5x,'MASS',f10.5)");
      cards::listing().write(f, s.XV, R0, s.XA, s.XR, s.XM);
    }
  }
  if (detailed) {
    static const Format f(
        "(/45x,'REAL PART IN',i3,12x,'IMAGINARY PART IN',i3//45x,' INTERPOLATED VALUES',12x,'VALUES USED'/)");
    cards::listing().write(f, col.m, col.mi);
  }
  if (col.mi <= col.m) {
    static const Format f("(' NUMBER OF INTERACTIONS',i4,' GREATER THAN THE PREVIOUS MAXIMUM',i4)");
    cards::listing().write(f, col.m, job.deck.KTM);
    stop_failure();
  }

  // Densities decrease outwards: walking them with s = -1 makes them look
  // like increasing radii to the interval pointer.
  const float direction = by_density ? -1.0f : 1.0f;
  const bool geometric = c.I4 == 0;
  ContinuousRoot root;
  int j = 1;
  for (int p = 1; p <= t.INM; ++p) {
    const float r = static_cast<float>(p) * job.deck.H;
    const float X = by_density ? woods_saxon_density(s.XV, R0, s.XA, r) : r;
    j = cubic_interval(pts, npoints, direction, X, j);
    // Two equal abscissae in the four points in use leave the cubic undefined.
    if (const auto [a, b] = repeated_abscissa(pts, j); a != 0) {
      static const Format f("(5x,'KTF(',i2,',',i2,') POINTS',i4,' AND',i4,' HAVE THE SAME ABSCISSA',1p,e14.6)");
      cards::listing().write(f, c.I1, c.I2, a, b, pts(3 * a - 2));
      stop_failure();
    }
    const CubicValue v = cubic_value(pts, j, X);
    if (code != 5) {
      float stored;
      if (geometric) {
        if (v.U < 0.0f) {
          static const Format f("(5x,'VALUE AT R =',f10.5,' NEGATIVE:',e14.6,' CHANGED TO ITS ABSOLUTE VALUE')");
          cards::listing().write(f, r, v.U);
        }
        stored = std::sqrt(std::fabs(v.U));
      } else {
        stored = 0.5f * v.U;
      }
      t.set_rad(p, col.m, stored);
      if (detailed) {
        static const Format f("(5x,i5,3e15.6,15x,e15.6)");
        cards::listing().write(f, p, r, X, v.U, stored);
      }
    } else {
      std::array<float, 2> stored{};
      if (geometric) {
        stored = root(v.U, v.V);
      } else {
        stored = {0.5f * v.U, 0.5f * v.V};
      }
      t.set_rad(p, col.m, stored[0]);
      t.set_rad(p, mprime, stored[1]);
      if (detailed) {
        static const Format f("(5x,i5,6e15.6)");
        cards::listing().write(f, p, r, X, v.U, v.V, stored[0], stored[1]);
      }
    }
  }
}

// A component that takes the radial dependence of component (I5, I6).
void copy_radial_dependence(const Job& job, const Tables& t, const Description& c, const Strength& s) {
  const bool detailed = job.opt.loo(2);
  const int KV = job.deck.KV;
  const int src_k = c.I5, src_i = c.I6;
  if (src_k < 1 || src_k > kTypes || src_i < 1 || src_i > KV) {
    print_does_not_exist(src_k, src_i, KV);
    stop_failure();
  }
  const int re_index = t.it(src_k, 1, src_i);
  const int im_index = t.it(src_k, 2, src_i);
  if (re_index <= 1) {
    static const Format f("(5x,'KTF(',i2,',',i2,') =',i6,2x,'IS NOT READ AGAIN OR HAS NO RADIAL DEPENDENCE')");
    cards::listing().write(f, src_k, src_i, re_index);
    stop_failure();
  }
  for (int l = 1; l <= 3; ++l) t.set_it(c.I1, l, c.I2, t.it(src_k, l, src_i));

  if (c.I3 == 5) {
    if (re_index == im_index) {
      static const Format f("(5x,'KTF(',i2,',',i2,') HAS THE SAME RADIAL DEPENDENCE FOR REAL AND IMAGINARY:',2i6)");
      cards::listing().write(f, src_k, src_i, re_index, im_index);
      stop_failure();
    }
    if (detailed) {
      static const Format f(
          "(/5x,'INTERACTION (',i2,',',i2,') WITH COMPLEX VARIATIO N',9x,1p,2e15.7,5x,"
          "'RADIAL DEPENDENCE AS FOR KTF(',i2,',',i2,')')");
      cards::listing().write(f, c.I1, c.I2, s.re, s.im, src_k, src_i);
    }
    return;
  }
  if (re_index != im_index) {
    static const Format f(
        "(5x,'KTF(',i2,',',i2,') DOES NOT HAVE THE SAME RADIAL DEPENDENCE FOR THE REAL AND IMAGINARY PARTS:',2i6)");
    cards::listing().write(f, src_k, src_i, re_index, im_index);
    stop_failure();
  }
  if (!detailed) return;
  if (c.I3 == 2) {
    static const Format f(
        "(/5x,'INTERACTION (',i2,',',i2,') VARIABLE AND REAL:',11x,1pe15.7,5x,"
        "'RADIAL DEPENDENCE AS FOR KTF(',i2,',',i2,')')");
    cards::listing().write(f, c.I1, c.I2, s.re, src_k, src_i);
  } else {
    static const Format f(
        "(/5x,'INTERACTION (',i2,',',i2,') COMPLEX WITH REAL VARIATION: ',1p,2e15.7,5x,"
        "'RADIAL DEPENDENCE AS FOR KTF(',i2,',',i2,')')");
    cards::listing().write(f, c.I1, c.I2, s.re, s.im, src_k, src_i);
  }
}

// Reads one component: its description card, strength card and, for a
// varying strength, its point table or the reference to another component.
void read_component(Job& job, const Tables& t, int NFR, Columns& col) {
  static const Format f14i5("(14I5)");
  const int KV = job.deck.KV;
  Description c;
  cards::deck().read(f14i5, c.I1, c.I2, c.I3, c.I4, c.I5, c.I6);

  if (c.I1 < 1 || c.I1 > kTypes || c.I2 < 1 || c.I2 > KV) {
    print_does_not_exist(c.I1, c.I2, KV);
    stop_failure();
  }
  // Once read, IT(k,2,i) no longer holds the key: test for a second reading
  // before comparing keys.
  if (t.it(c.I1, 1, c.I2) != 0) {
    static const Format f("(/5x,'KTF(',i2,',',i2,') READ BEFORE')");
    cards::listing().write(f, c.I1, c.I2);
    stop_failure();
  }
  if (c.I3 != t.key(c.I1, c.I2)) {
    static const Format f("(/5x,'KTF(',i2,',',i2,') =',i4,'  IS DIFFERENT FROM',i3)");
    cards::listing().write(f, c.I1, c.I2, t.key(c.I1, c.I2), c.I3);
    stop_failure();
  }
  // A card with code 0 for a type whose key is 0 names no component: it would
  // take the place of an announced one, which then stayed unread.
  if (c.I3 == 0) {
    print_does_not_exist(c.I1, c.I2, KV);
    stop_failure();
  }

  Strength s;
  const bool constant = c.I3 == 1 || c.I3 == 3;
  if (constant) {
    static const Format f2f("(2F20.10)");
    cards::deck().read(f2f, s.re, s.im);
  } else {
    static const Format f6f("(6F10.5)");
    cards::deck().read(f6f, s.re, s.im, s.XV, s.XR, s.XM, s.XA);
    if (s.XV == 0.0f) s.XV = 1.0f;
  }
  if (c.I2 <= NFR && job.opt.loo(3)) {
    s.re /= t.cmu(c.I2);
    s.im /= t.cmu(c.I2);
  }
  if (c.I3 == 1 || c.I3 == 2) s.im = 0.0f;

  if (constant) {
    t.set_it(c.I1, 1, c.I2, 1);
    t.set_it(c.I1, 2, c.I2, 1);
    if (job.opt.loo(2)) {
      if (c.I3 == 1) {
        static const Format f("(/5x,'INTERACTION (',i2,',',i2,') CONSTANT AND REAL:',10x,1p,e15.7)");
        cards::listing().write(f, c.I1, c.I2, s.re);
      } else {
        static const Format f("(/5x,'INTERACTION (',i2,',',i2,') CONSTANT COMPLEX:',11x,1p,2e15.7)");
        cards::listing().write(f, c.I1, c.I2, s.re, s.im);
      }
    }
  } else if (c.I6 == 0) {
    read_point_table(job, t, c, s, col);
  } else {
    copy_radial_dependence(job, t, c, s);
  }
  t.set_rt(c.I1 + 1, c.I2, s.re);
  t.set_rt(c.I1 + 15, c.I2, s.im);
}

// The cells IT(k,1..3,i) for k = first..last, then RT(first+1..last+1, i)
// and RT(first+15..last+15, i).
void add_cells(cards::detail::OutList& list, const Tables& t, int i, int first, int last) {
  for (int k = first; k <= last; ++k) {
    for (int l = 1; l <= 3; ++l) list.add(t.it(k, l, i));
  }
  const int n = last - first + 1;
  list.add(t.RT.sub(Tables::rt_word(first + 1, i), n).items());
  list.add(t.RT.sub(Tables::rt_word(first + 15, i), n).items());
}

void print_tables(const Job& job, const Tables& t, int NFR) {
  if (NFR > 0) {
    static const Format f1(
        "(/' FINITE RANGE (FIRST PART)'/5x,'RANGE    |  S=0,T=0    |  S=0,T=1    |  S=1,T=0    |  S=1,T=1    |"
        "  L.S,T=0    |  L.S,T=1    | TENSOR,T=0  | TENSOR,T=1  |'/(1x,i2,0p,f8.4,3x,8('|',i4,2i3,3x),'|'"
        "/11x,'RE |',8(1p,e13.6,'|')/11x,'IM |',8(1p,e13.6,'|')))");
    static const Format f2(
        "(/' FINITE RANGE (SECOND PART)'/5x,'RANGE    |(L.S)**2,T=0 |(L.S)**2,T=1 |L**2,S=0,T=0 |L**2,S=0,T=1 |"
        "L**2,S=1,T=0 |L**2,S=1,T=1 |'/(1x,i2,0p,f8.4,3x,6('|',i4,2i3,3x),'|'/11x,'RE |',6(1p,e13.6,'|')"
        "/11x,'IM |',6(1p,e13.6,'|')))");
    cards::detail::OutList first, second;
    for (int i = 1; i <= NFR; ++i) {
      first.add(i);
      first.add(t.cmu(i));
      add_cells(first, t, i, 1, 8);
      second.add(i);
      second.add(t.cmu(i));
      add_cells(second, t, i, 9, 14);
    }
    cards::listing().write_list(f1, first.values);
    cards::listing().write_list(f2, second.values);
  }
  if (job.opt.lo(23)) {
    static const Format fz(
        "(/' ZERO RANGE INTERACTION SCALAR',32x,'**** SKYRME ****'/14x,'|  S=0,T=1    |  S=1,T=0    |"
        "  S=0,T=0    |  S=0,T=1    |  S=1,T=0    |  S=1,T=1    |'/14x,6('|',i4,2i3,3x),'|'"
        "/11x,'RE |',6(1p,e13.6,'|')/11x,'IM |',6(1p,e13.6,'|')//'ZERO RANGE INTERACTION (SECOND PART)'"
        "/14x,'|  L.S,T=1    | TENSOR,T=0  | TENSOR,T=1  |(L.S)**2,T=1 |'/14x,4('|',i4,2i3,3x),'|'"
        "/11x,'RE |',4(1p,e13.6,'|')/11x,'IM |',4(1p,e13.6,'|'))");
    const int z = NFR + 1;
    cards::detail::OutList list;
    add_cells(list, t, z, 1, 6);
    add_cells(list, t, z, 7, 10);
    cards::listing().write_list(fz, list.values);
  }
}

}  // namespace

void LEC2(Job& job, int& AVAIL) {
  const Deck& d = job.deck;
  Interaction& inter = job.inter;
  const Tables t{job.work.ints(job.reg.IFOR, kItWords * d.NBINT), job.work.real(job.reg.IFORR, kRtWords * d.NBINT),
                 job.work.real(job.reg.IRAD, d.INM * d.KTM), d.INM};
  read_options(job.opt);
  job.opt.set_lo(23, false);
  job.opt.set_lo(29, true);

  int zero_kind = 1, finite_kind = 1, NFR = 0, components = 0;
  for (int i = 1; i <= d.KV; ++i) components += read_slot(job, t, i, zero_kind, finite_kind, NFR);

  const int kind = std::max(zero_kind, finite_kind);
  for (int l = 1; l <= 3; ++l) {
    inter.nkt(l, 1) = kNktRows[kind][l - 1];
    inter.nkt(l, 2) = kNktRows[kind][l + 2];
    inter.nkt(l, 3) = kNktRows[finite_kind][l - 1];
    inter.nkt(l, 4) = kNktRows[finite_kind][l + 2];
  }
  inter.NFR = NFR;
  inter.COUL = {0.0f, 1.43986f, 0.0f, 0.0f, 0.0f};
  inter.NCOUL = job.opt.lo(16) ? NFR + 1 : 0;
  if (job.opt.loo(1)) {
    static const Format f6f("(6F10.5)");
    cards::deck().read(f6f, inter.COUL[1], inter.COUL[2], inter.COUL[3], inter.COUL[4]);
  }
  if (job.opt.lo(16)) {
    static const Format f("(' TWO-BODY COULOMB INTERACTION:',4E15.8)");
    cards::listing().write(f, inter.COUL[1], inter.COUL[2], inter.COUL[3], inter.COUL[4]);
  }

  Columns col;
  col.mi = d.KTM + 1;
  col.avail = AVAIL;
  for (int c = 1; c <= components; ++c) read_component(job, t, NFR, col);

  static const Format fcoul("(//' COULOMB INTERACTION:',4F20.5)");
  cards::listing().write(fcoul, inter.COUL[1], inter.COUL[2], inter.COUL[3], inter.COUL[4]);
  print_tables(job, t, NFR);

  inter.NRD = col.m + 1;
  AVAIL = col.scratch_used;
}

}  // namespace korv
