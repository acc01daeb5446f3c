// korv91: nucleon-nucleus elastic and inelastic scattering. Reads a deck of
// card images on standard input and writes the listing on standard output.
#include "cards/record.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace {
constexpr int kWorkArrayDoubles = 2000000;
}

int main() {
  korv::cards::set_program_name("korv91");
  korv::WorkArray work(kWorkArrayDoubles);
  korv::run_driver(work, kWorkArrayDoubles);
}
