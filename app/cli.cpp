/*
 * Turns the arguments into one CommandLine and picks the mode of the program from it. The
 * convergence and fit modes take their raw arguments before any option is parsed; help, version,
 * self-test, batch and the single deck follow in that order. For a single deck the units, deck
 * text, listing file and export hook are installed in shared objects first, because the driver
 * does not come back and exports are written by the hook when the job stops. Parse errors are
 * printed where they are found and travel up as false with a status.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <thread>

#include "app/batch.hpp"
#include "app/convergence.hpp"
#include "app/fit.hpp"
#include "app/version.hpp"
#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "export/export.hpp"
#include "results/recorder.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace korv::app {

namespace {

// Given both to the array's constructor and to the driver, so the two sizes cannot drift apart.
constexpr int kWorkArrayDoubles = 2000000;

// The whole text must be one number: an empty text, "12x", " 12" and "+12" are refused, as is a
// value beyond int. After "12x" value already holds 12, so callers must not use it when false
// comes back.
bool to_int(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// Returns false in every case, so that a parser can print, set the status and leave in one return
// statement.
bool fail(int& status, int code, const std::string& message) {
  std::fprintf(stderr, "korv91: %s\n", message.c_str());
  status = code;
  return false;
}

// Appends to text. fread returns 0 both at the end and on an error; ferror tells the two apart,
// and text may then hold the part read so far.
bool read_whole(std::FILE* f, std::string& text) {
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return std::ferror(f) == 0;
}

// State of the results writers, written when the job stops.
struct ExportState {
  CommandLine cl;
  exporter::RunInfo info;
  ResultRecorder recorder;
};
// The stop hook receives nothing but a status, so it reaches the recorder and the options through
// this pointer. It is null until run_deck sets it, which must come before the hook is installed
// since write_exports does not test it.
ExportState* export_state = nullptr;

// Runs when the job stops. The listing is flushed before the writers start, and the status is
// filled in here because it is not known earlier.
void write_exports(int status) {
  ExportState& s = *export_state;
  cards::listing().flush();
  s.info.status = status;
  std::string error;
  if (!exporter::write_all(s.recorder.pages(), s.info, s.cl.tables, s.cl.plots, s.cl.report, error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    cards::stop_job(cards::kInputFailure);
  }
}

// Does not return: setup errors leave through std::exit, and otherwise the driver ends the
// process.
[[noreturn]] void run_deck(const CommandLine& cl) {
  for (const auto& [unit, name] : cl.units) cards::bind_unit_file(unit, name);
  const bool exporting = !cl.tables.empty() || !cl.plots.empty() || !cl.report.empty();
  std::string text;
  bool have_text = false;
  if (!cl.deck.empty()) {
    std::FILE* f = std::fopen(cl.deck.c_str(), "rb");
    if (f == nullptr || !read_whole(f, text)) {
      // Printed before fclose, which could change errno.
      std::fprintf(stderr, "korv91: cannot read the deck %s: %s\n", cl.deck.c_str(), std::strerror(errno));
      if (f != nullptr) std::fclose(f);
      std::exit(cards::kInputFailure);
    }
    std::fclose(f);
    have_text = true;
  } else if (exporting) {
    // With exports on, standard input is read to its end in advance, because the run information
    // carries a hash of the whole deck. Without exports it is left unread here.
    if (!read_whole(stdin, text)) {
      std::fprintf(stderr, "korv91: cannot read the deck on standard input\n");
      std::exit(cards::kInputFailure);
    }
    have_text = true;
  }
  if (have_text) cards::deck().use_text(text);
  if (!cl.listing.empty()) {
    std::FILE* f = std::fopen(cl.listing.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "korv91: cannot write the listing %s: %s\n", cl.listing.c_str(), std::strerror(errno));
      std::exit(cards::kInputFailure);
    }
    cards::listing().use_file(f);  // closed at the exit of the process
  }
  if (exporting) {
    // Static because the recorder and the stop hook keep using it until the process ends, outside
    // the scope of this block.
    static ExportState state;
    state.cl = cl;
    state.info.program = "korv91";
    state.info.version = version_text("korv91");
    state.info.deck_name = cl.deck.empty() ? "(standard input)" : cl.deck;
    state.info.deck_sha256 = exporter::sha256_hex(text);
    state.info.listing = cl.listing;
    export_state = &state;
    std::string error;
    // Done before the calculation, so a directory that cannot be prepared is reported at once and
    // not after a long run.
    if (!exporter::prepare_directories(cl.tables, cl.plots, cl.report, error)) {
      std::fprintf(stderr, "korv91: %s\n", error.c_str());
      std::exit(cards::kInputFailure);
    }
    set_result_recorder(&state.recorder);
    cards::set_stop_hook(write_exports);
  }
  static WorkArray work(kWorkArrayDoubles);
  run_driver(work, kWorkArrayDoubles, cl.threads, cl.baseline_vectors);
}

}  // namespace

// Starting from a std::string makes each + a concatenation; two plain character pointers could not
// be added.
std::string version_text(const char* program) {
  return std::string(program) + " " + kVersion + " (source revision " + kRevision + ")";
}

// The option names, the defaults (korv91-batch, one job) and the exit statuses are repeated here
// by hand, so a change in CommandLine or in the parser has to be carried over.
std::string help_text() {
  return
      "usage: korv91 [options] [DECK]\n"
      "Runs the deck of cards DECK (standard input when no DECK is given) and writes\n"
      "the listing on standard output.\n"
      "\n"
      "options:\n"
      "  -h, --help          this text\n"
      "  --version           version and source revision\n"
      "  -o FILE             write the listing to FILE\n"
      "  --threads N         compute the partial waves of a channel with a non-local\n"
      "                      exchange kernel on N threads (default: the environment\n"
      "                      variable KORV_THREADS, else the number of processors);\n"
      "                      the listing does not depend on N\n"
      "  --baseline-vectors  build the exchange kernels with the four-lane vector registers\n"
      "                      of the baseline instruction set only, as on a processor\n"
      "                      without wider ones (the listing is the same bit for bit:\n"
      "                      for checking that)\n"
      "  --unit N=FILE       connect unit N (the potential file, unit NRY, 8 by default)\n"
      "                      to FILE instead of fort.N\n"
      "  --tables DIR        one CSV file per result page, and results.json, in DIR\n"
      "  --plots DIR         one SVG figure per angular distribution in DIR\n"
      "  --report DIR        index.html in DIR with the plots and tables of every calculation\n"
      "  --batch LIST        run every deck named in the file LIST (one path a line), each in\n"
      "                      a directory of its own under --out DIR (default korv91-batch)\n"
      "                      with its listing, tables, plots and unit files\n"
      "  --jobs N            with --batch: N decks at a time (default 1)\n"
      "  --task-id K         with --batch: only deck K of LIST (1 = first), for job arrays\n"
      "  --out DIR           with --batch: the directory of the deck directories\n"
      "  --selftest          run the shipped example decks and compare listings and tables\n"
      "                      with the stored copies\n"
      "  --examples DIR      with --selftest: the decks (*.deck) and their stored copies\n"
      "                      (DIR/expected/NAME/listing, DIR/expected/NAME/tables/*.csv);\n"
      "                      by default the examples of the source tree\n"
      "\n"
      "  korv91 --convergence DECK [--tables DIR] [--jobs N]\n"
      "                      runs the deck as given and with H halved (INM doubled), the\n"
      "                      matching radius a quarter larger, JMAX (and JMAX1) +10 and JMX +4;\n"
      "                      table of the largest changes on standard output, DIR/convergence.json\n"
      "                      (DIR: the current directory by default)\n"
      "  korv91 --fit FITFILE DECK [--out DIR] [--jobs N]\n"
      "                      fits the parameters named in FITFILE to the data files it names;\n"
      "                      fitted deck, tables, plot and report in DIR (default korv91-fit)\n"
      "\n"
      "exit status:\n"
      "  0   the deck ran to its FIN card (a normal end); --help, --version; a batch or\n"
      "      self-test in which every deck ended normally and agreed\n"
      "  1   the program detected an error and stopped; the message ends the listing\n"
      "      (an illegal section card, INPUT INCOMPLETE, NOT ENOUGH PLACE, an illegal value,\n"
      "      a numerical failure); a batch in which a deck failed; a self-test difference\n"
      "  2   a card could not be read, the deck ended in the middle of a card, or a file\n"
      "      could not be read or written (message on standard error)\n"
      "  3   --convergence: an observable is not converged or a refinement could not run;\n"
      "      --fit: the minimiser did not converge\n"
      "  64  an unknown option or an option without its value (message on standard error)\n";
}

// Options may come in any order, so rules between options are tested after the loop. An option
// given twice takes its last value, while a second deck is an error. On true, status is 0 and
// cl.threads is at least 1.
bool parse_command_line(int argc, char** argv, CommandLine& cl, int& status) {
  status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on, so the next argument is consumed whatever it looks like: "-o --tables" names the
    // listing "--tables".
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return fail(status, kUsageError, "option " + a + " needs a value (korv91 --help)");
      v = argv[++i];
      return true;
    };
    // least is 1 at each use, which keeps 0 free to mean "not given" for threads and task_id.
    auto number = [&](int& v, int least) {
      std::string text;
      if (!value(text)) return false;
      if (!to_int(text, v) || v < least)
        return fail(status, kUsageError, "option " + a + " needs a whole number of at least " + std::to_string(least) +
                                             ", not '" + text + "'");
      return true;
    };
    if (a == "-h" || a == "--help") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (a == "--selftest") {
      cl.selftest = true;
    } else if (a == "-o") {
      if (!value(cl.listing)) return false;
    } else if (a == "--tables") {
      if (!value(cl.tables)) return false;
    } else if (a == "--plots") {
      if (!value(cl.plots)) return false;
    } else if (a == "--report") {
      if (!value(cl.report)) return false;
    } else if (a == "--batch") {
      if (!value(cl.batch)) return false;
    } else if (a == "--examples") {
      if (!value(cl.examples)) return false;
    } else if (a == "--out") {
      if (!value(cl.out)) return false;
    } else if (a == "--jobs") {
      if (!number(cl.jobs, 1)) return false;
    } else if (a == "--task-id") {
      if (!number(cl.task_id, 1)) return false;
    } else if (a == "--threads") {
      if (!number(cl.threads, 1)) return false;
    } else if (a == "--baseline-vectors") {
      cl.baseline_vectors = true;
    } else if (a == "--unit") {
      std::string binding;
      if (!value(binding)) return false;
      // Split at the first equals sign, so "8=a=b" connects unit 8 to the file "a=b". "8=" is
      // refused for its empty name and "=x" because an empty text is no number.
      const auto eq = binding.find('=');
      int unit = 0;
      if (eq == std::string::npos || eq + 1 == binding.size() || !to_int(std::string_view(binding).substr(0, eq), unit) ||
          unit < 1 || unit > 99 || unit == 5 || unit == 6)
        return fail(status, kUsageError,
                    "--unit needs N=FILE with a unit N from 1 to 99 other than 5 and 6, not '" + binding + "'");
      // Naming the same unit again replaces the earlier file.
      cl.units[unit] = binding.substr(eq + 1);
    } else if (a.size() > 1 && a[0] == '-') {
      // A single "-" is too short for this branch and is taken as the name of a deck.
      return fail(status, kUsageError, "unknown option " + a + " (korv91 --help lists the options)");
    } else if (cl.deck.empty()) {
      cl.deck = a;
    } else {
      return fail(status, kUsageError, "one deck only: " + cl.deck + " and " + a + " (korv91 --help)");
    }
  }
  if (cl.threads == 0) {
    // The environment gives the default; without it, every processor.
    if (const char* env = std::getenv("KORV_THREADS"); env != nullptr) {
      // A variable that is set but empty is an error too; only an unset one leads to the processor
      // count.
      if (!to_int(env, cl.threads) || cl.threads < 1)
        return fail(status, kUsageError, std::string("KORV_THREADS needs a whole number of at least 1, not '") + env + "'");
    } else {
      // hardware_concurrency may return 0 when the number is unknown; the lower bound keeps at
      // least one thread.
      cl.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
  }
  if (!cl.examples.empty() && !cl.selftest) return fail(status, kUsageError, "--examples goes with --selftest");
  // Compared with the defaults, so an explicit "--jobs 1" without a batch passes unnoticed.
  if ((cl.jobs != 1 || cl.task_id != 0) && cl.batch.empty())
    return fail(status, kUsageError, "--jobs and --task-id go with --batch LIST");
  if (!cl.batch.empty() && (!cl.deck.empty() || !cl.listing.empty()))
    return fail(status, kUsageError, "--batch takes its decks from LIST: no DECK and no -o with it");
  return true;
}

// Both special modes are recognised as the first argument only; further on, "--convergence" or
// "--fit" reaches the parser and is refused as unknown. Their functions get the arguments after
// the mode word.
int korv91_main(int argc, char** argv) {
  cards::set_program_name("korv91");
  if (argc > 1 && std::string_view(argv[1]) == "--convergence")
    return convergence_main(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1 && std::string_view(argv[1]) == "--fit")
    return fit_main(std::vector<std::string>(argv + 2, argv + argc));
  CommandLine cl;
  int status = 0;
  if (!parse_command_line(argc, argv, cl, status)) return status;
  if (cl.help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("%s\n", version_text("korv91").c_str());
    return 0;
  }
  // Tested before the batch, so the self-test wins when both are given.
  if (cl.selftest) return run_selftest(cl);
  if (!cl.batch.empty()) return run_batch(cl);
  // The argument type selects the local overload, not the one of batch.hpp that starts a child
  // process. It never returns, hence no return statement after it.
  run_deck(cl);
}

}  // namespace korv::app
