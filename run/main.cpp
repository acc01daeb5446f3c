// korv91: nucleon-nucleus elastic and inelastic scattering. Reads a deck of
// card images on standard input and writes the listing on standard output.
//
//   korv91 [--threads N] < deck > listing
//
// --threads N (or the environment variable KORV_THREADS) sets the number of
// threads on which the partial waves of a channel with a non-local exchange
// kernel are computed; by default the number of processors. N = 1 computes
// them one after the other. The listing does not depend on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <thread>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace {
constexpr int kWorkArrayDoubles = 2000000;

// A positive thread count, or 0 when the text is not one.
int thread_count(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 1 || n > 4096) return 0;
  return static_cast<int>(n);
}

[[noreturn]] void usage(const std::string& what) {
  std::fprintf(stderr, "korv91: %s\nusage: korv91 [--threads N] < deck > listing\n", what.c_str());
  std::exit(korv::cards::kInputFailure);
}
}  // namespace

int main(int argc, char** argv) {
  korv::cards::set_program_name("korv91");
  int threads = 0;
  if (const char* env = std::getenv("KORV_THREADS"); env != nullptr) {
    threads = thread_count(env);
    if (threads == 0) usage(std::string("KORV_THREADS must be a positive integer, not '") + env + "'");
  }
  for (int a = 1; a < argc; ++a) {
    const char* value = nullptr;
    if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      value = argv[++a];
    } else if (std::strncmp(argv[a], "--threads=", 10) == 0) {
      value = argv[a] + 10;
    } else {
      usage(std::string("unknown argument '") + argv[a] + "'");
    }
    threads = thread_count(value);
    if (threads == 0) usage(std::string("--threads needs a positive integer, not '") + value + "'");
  }
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  korv::WorkArray work(kWorkArrayDoubles);
  korv::run_driver(work, kWorkArrayDoubles, threads);
}
