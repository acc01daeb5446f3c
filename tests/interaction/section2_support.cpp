/*
 * Lays out the section 2 regions in one work array, feeds the deck text to LEC2, and reads the
 * tables back through the same offsets. The accessors therefore depend on a preceding run, which
 * sets those offsets.
 */
#include "interaction/section2_support.hpp"

#include <cstdio>

#include "cards/record.hpp"
#include "interaction/lec2.hpp"

namespace korv::testing {

namespace {
std::unique_ptr<WorkArray> make_array() { return std::make_unique<WorkArray>(2000000); }
}  // namespace

Section2Run::Section2Run(const Section2& s) : s_(s), work_(make_array()), job_(*work_) {}

void Section2Run::prepare(const std::string& deck) {
  Deck& d = job_.deck;
  d.INM = s_.INM;
  d.H = s_.H;
  d.KV = s_.KV;
  // NBINT is at least KV: KV = 3 with NBINT = 0 gives 3. The offsets below use this raised value.
  d.NBINT = s_.NBINT < s_.KV ? s_.KV : s_.NBINT;
  d.KTM = s_.KTM;
  Regions& r = job_.reg;
  r.NDIM = work_->single_words();
  r.IFOR = s_.IFOR;
  r.IFORR = r.IFOR + 42 * d.NBINT;
  // 71 = 42 integer words + 29 real words per interaction; with IFOR = 1001 and NBINT = 2, IFORR =
  // 1085 and IRAD = 1143.
  r.IRAD = r.IFOR + 71 * d.NBINT;
  r.NFREE = r.IRAD + d.INM * d.KTM + s_.NFREE_gap;
  avail = r.NDIM - r.NFREE;
  cards::deck().use_text(deck);
}

std::string Section2Run::run(const std::string& deck) {
  prepare(deck);
  std::string out;
  cards::listing().capture(&out);
  LEC2(job_, avail);
  // Detach before returning, because the listing holds the address of a local string.
  cards::listing().capture(nullptr);
  return out;
}

void Section2Run::run_to_stderr(const std::string& deck) {
  prepare(deck);
  cards::listing().use_file(stderr);
  LEC2(job_, avail);
}

int Section2Run::it(int k, int l, int i) {
  // One-based, k fastest: it(2, 3, 1) reads element 1 + 28 + 0 + 1 = 30.
  return job_.work.ints(job_.reg.IFOR, 42 * job_.deck.NBINT)((k - 1) + 14 * (l - 1) + 42 * (i - 1) + 1);
}
float Section2Run::rt(int n, int i) { return job_.work.real(job_.reg.IFORR, 29 * job_.deck.NBINT)(n + 29 * (i - 1)); }
float Section2Run::rad(int p, int m) {
  return job_.work.real(job_.reg.IRAD, job_.deck.INM * job_.deck.KTM)(p + job_.deck.INM * (m - 1));
}

std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re.push_back('\\');
    re.push_back(c);
  }
  return re;
}

}  // namespace korv::testing
