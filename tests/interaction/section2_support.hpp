// Running the section 2 reader on a deck text, as the deck reader would call
// it, and reading back the tables it fills.
#pragma once

#include <memory>
#include <string>

#include "run/state.hpp"

namespace korv::testing {

struct Section2 {
  int KV = 0, NBINT = 0, KTM = 0;
  int INM = 100;
  float H = 0.1f;
  int IFOR = 1001;     // first word of the force region (end of section 1)
  int NFREE_gap = 0;   // extra words between the force region and the scratch
};

// A job over a full-size work array, placed as the deck reader places section 2.
class Section2Run {
 public:
  explicit Section2Run(const Section2& s);

  // Reads `deck` (the cards after card 1) with LEC2. Returns the listing.
  std::string run(const std::string& deck);
  // As run, with the listing going to standard error (for death tests).
  void run_to_stderr(const std::string& deck);

  int it(int k, int l, int i);
  float rt(int n, int i);
  float rad(int p, int m);

  Job& job() { return job_; }
  int avail = 0;  // AVAIL after the call

 private:
  void prepare(const std::string& deck);
  Section2 s_;
  std::unique_ptr<WorkArray> work_;
  Job job_;
};

// A regular expression matching `text` literally.
std::string literal(const std::string& text);

}  // namespace korv::testing
