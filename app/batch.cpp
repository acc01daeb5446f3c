/*
 * Re-executes the running binary once per deck and judges each child by the status it ends with. A
 * run is an argument list, a working directory and two output files; start_self forks it, and the
 * parent reaps it either at once (run_self) or from a pool keyed by process id (run_batch). The
 * self-test runs its decks one after another through run_self and compares what they leave on disk
 * with stored copies. Statuses from exit and from signals are folded into one number by decode,
 * which the summaries print and count.
 */
#include "app/batch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace korv::app {

namespace {

// The link names the running binary whatever argv[0] was, so a child is the same program even when
// the parent was found through PATH.
std::string self_path() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("korv91") : p.string();
}

// ok tells only whether the file could be opened. A missing file gives an empty text with ok
// false, an empty file the same text with ok true.
std::string read_file(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The default covers more than signals: 127 from a failed execv and the -1 of a run that was never
// reaped also land there.
const char* status_word(int status) {
  switch (status) {
    case 0: return "normal end";
    case 1: return "detected failure";
    case 2: return "input or file error";
    default: return "abnormal end";
  }
}

// Returns in the parent only, with the child's pid or -1 when fork failed. The child leaves
// through execv or _exit; _exit does not flush stdio buffers copied from the parent, which would
// print pending text twice. Both file names are opened after the chdir, so relative ones are
// resolved inside dir.
pid_t start_self(const std::vector<std::string>& args, const std::string& dir, const std::string& out_file,
                 const std::string& err_file) {
  const std::string exe = self_path();
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings held in all, which must not grow or change from here until
  // execv. Building the array before the fork leaves only system calls to the child.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: its own directory, no terminal input, output to files.
  if (chdir(dir.c_str()) != 0) _exit(2);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Status 2 matches the program's own input or file error, so a directory or file that cannot be
  // used is reported in the same words.
  if (in < 0 || out < 0 || err < 0) _exit(2);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // execv returns only on failure; 127 is the shell's status for a command that could not be run.
  execv(exe.c_str(), argv.data());
  _exit(127);
}

// A child killed by signal 9 gives 137, the number a shell would show.
int decode(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

}  // namespace

// The markers are matched at the start of a line, with their leading blank. Each line is written
// back with a newline, so texts that differ only in a missing final newline become equal.
std::string mask_timing(const std::string& listing) {
  std::stringstream in(listing);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(" FIRST CALL TO HORA", 0) == 0 || line.rfind(" *** TOTAL TIME ***", 0) == 0) line = " <timing>";
    out += line;
    out += '\n';
  }
  return out;
}

// Blocks until the child ends. When fork or waitpid fails the result keeps its defaults, status -1
// and 0 seconds, which callers count as a failure because it is not 0.
ProcessResult run_self(const std::vector<std::string>& args, const std::string& dir, const std::string& out_file,
                       const std::string& err_file) {
  const auto t0 = std::chrono::steady_clock::now();
  ProcessResult r;
  const pid_t pid = start_self(args, dir, out_file, err_file);
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) < 0) return r;
  r.status = decode(ws);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

namespace {
// Arguments of one deck's run in its own directory.
std::vector<std::string> deck_args(const std::string& deck, const std::vector<std::string>& extra) {
  // The relative names are resolved by the child in its own directory, which keeps the outputs of
  // decks running at once apart.
  std::vector<std::string> args = {"--tables", "tables", "-o", "listing.lst"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Made absolute here, against the parent's current directory, because the child changes
  // directory before it opens the deck.
  args.push_back(fs::absolute(deck).string());
  return args;
}
}  // namespace

ProcessResult run_deck(const std::string& deck, const std::string& dir, const std::vector<std::string>& extra) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return run_self(deck_args(deck, extra), dir, (fs::path(dir) / "stdout.txt").string(),
                  (fs::path(dir) / "stderr.txt").string());
}

// Returns 2 when nothing could be started (unreadable list, task number beyond the list, no output
// directory), 1 when a selected deck ended with a status other than 0, and 0 otherwise, also for a
// list without decks.
int run_batch(const CommandLine& cl) {
  std::ifstream list(cl.batch);
  if (!list) {
    std::fprintf(stderr, "korv91: cannot read the deck list %s\n", cl.batch.c_str());
    return 2;
  }
  std::vector<std::string> decks;
  for (std::string line; std::getline(list, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;  // blank lines and comments
    decks.push_back(line.substr(b));
  }
  if (cl.task_id > static_cast<int>(decks.size())) {
    std::fprintf(stderr, "korv91: --task-id %d, but %s names %zu decks\n", cl.task_id, cl.batch.c_str(), decks.size());
    return 2;
  }
  std::error_code ec;
  fs::create_directories(cl.out, ec);
  if (ec) {
    std::fprintf(stderr, "korv91: cannot create %s: %s\n", cl.out.c_str(), ec.message().c_str());
    return 2;
  }

  struct Task {
    int index = 0;
    std::string deck, dir;
    ProcessResult result;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Task> tasks;
  // The loop counts through the whole list even for a single task, so a deck gets the same number
  // and directory in a job array as in a full batch: deck 7, c12.deck, goes to 007-c12. The number
  // also separates decks with equal stems.
  for (int k = 1; k <= static_cast<int>(decks.size()); ++k) {
    if (cl.task_id != 0 && k != cl.task_id) continue;
    Task t;
    t.index = k;
    t.deck = fs::absolute(decks[static_cast<std::size_t>(k - 1)]).lexically_normal().string();
    char number[16];
    std::snprintf(number, sizeof number, "%03d-", k);
    t.dir = (fs::absolute(cl.out) / (number + fs::path(t.deck).stem().string())).string();
    tasks.push_back(t);
  }

  // N processes at a time; a finished one makes room for the next deck.
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0;
  // Empties the deck's directory first, so files of an earlier batch cannot pass for results of
  // this one.
  auto launch = [&](Task& t) {
    fs::remove_all(t.dir, ec);
    fs::create_directories(t.dir, ec);
    t.start = std::chrono::steady_clock::now();
    // The decks running at once share the threads among them.
    const int threads = std::max(1, cl.threads / std::max(1, cl.jobs));
    std::vector<std::string> extra = {"--plots", "plots", "--threads", std::to_string(threads)};
    if (cl.baseline_vectors) extra.push_back("--baseline-vectors");
    const pid_t pid = start_self(deck_args(t.deck, extra), t.dir, t.dir + "/stdout.txt", t.dir + "/stderr.txt");
    // A failed fork is recorded as status 2 and never enters running, so the loop goes on with the
    // next deck.
    if (pid < 0) {
      t.result.status = 2;
      return;
    }
    // The map holds the position in tasks, found by pointer difference; this needs t to be an
    // element of that vector.
    running[pid] = static_cast<std::size_t>(&t - tasks.data());
  };
  while (next < tasks.size() || !running.empty()) {
    while (next < tasks.size() && static_cast<int>(running.size()) < cl.jobs) launch(tasks[next++]);
    // Reached when each launch of this round failed. Going round again tries the remaining decks
    // instead of waiting with no child.
    if (running.empty()) continue;
    int ws = 0;
    const pid_t pid = wait(&ws);
    // Decks still in running then keep status -1 and count as failed below.
    if (pid < 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    Task& t = tasks[it->second];
    t.result.status = decode(ws);
    t.result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.start).count();
    running.erase(it);
  }

  int failed = 0;
  for (const Task& t : tasks) {
    if (t.result.status != 0) ++failed;
    std::printf("%4d  %-40s  status %d (%s)  %8.2f s  %s\n", t.index, t.deck.c_str(), t.result.status,
                status_word(t.result.status), t.result.seconds, t.dir.c_str());
  }
  std::printf("%zu decks, %d failed\n", tasks.size(), failed);
  return failed == 0 ? 0 : 1;
}

// Checks go from listing to stored tables, to the number of tables, to the exit status, and what
// keeps the first difference found. Of the command line only the examples directory is used.
int run_selftest(const CommandLine& cl) {
  const fs::path examples = fs::absolute(cl.examples.empty() ? fs::path(KORV_SOURCE_DIR) / "examples" : fs::path(cl.examples));
  const fs::path expected = examples / "expected";
  std::vector<fs::path> decks;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(examples, ec))
    if (e.path().extension() == ".deck") decks.push_back(e.path());
  // Directory iteration has no defined order; sorting makes the report the same on each run.
  std::sort(decks.begin(), decks.end());
  if (decks.empty()) {
    std::fprintf(stderr, "korv91: no example decks in %s\n", examples.string().c_str());
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / ("korv91-selftest-" + std::to_string(getpid()));
  int differences = 0;
  // Metadata lines that name the machine's paths and the build.
  auto comparable = [](const std::string& csv) {
    std::stringstream in(csv);
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind("# version:", 0) != 0 && line.rfind("# deck:", 0) != 0) out += line + '\n';
    return out;
  };
  for (const fs::path& deck : decks) {
    const std::string stem = deck.stem().string();
    const fs::path dir = work / stem;
    fs::create_directories(dir, ec);
    const ProcessResult r = run_self({"--tables", "tables", "-o", "listing.lst", deck.string()}, dir.string(),
                                     (dir / "stdout.txt").string(), (dir / "stderr.txt").string());
    std::string what;
    bool ok = false, ok2 = false;
    // An unreadable listing of the run reads as empty text and so shows up as a difference from
    // the stored one.
    const std::string got = mask_timing(read_file(dir / "listing.lst", ok));
    const std::string want = mask_timing(read_file(expected / stem / "listing", ok2));
    if (!ok2) what = "no stored listing";
    else if (got != want) what = "listing differs";
    int tables = 0;
    if (what.empty()) {
      // With no stored tables directory the error code leaves the loop empty and tables at 0.
      for (const auto& e : fs::directory_iterator(expected / stem / "tables", ec)) {
        ++tables;
        const std::string a = read_file(dir / "tables" / e.path().filename(), ok);
        const std::string b = read_file(e.path(), ok2);
        if (!ok) what = "table " + e.path().filename().string() + " missing";
        else if (comparable(a) != comparable(b)) what = "table " + e.path().filename().string() + " differs";
        if (!what.empty()) break;
      }
    }
    // The loop above finds stored tables that are missing or changed; the count also catches an
    // extra CSV file. Each stored entry was counted whatever its extension, so that directory
    // should hold CSV files only.
    if (what.empty()) {
      int written = 0;
      for (const auto& e : fs::directory_iterator(dir / "tables", ec))
        if (e.path().extension() == ".csv") ++written;
      if (written != tables) what = std::to_string(written) + " tables written, " + std::to_string(tables) + " stored";
    }
    if (what.empty() && r.status != 0) what = "status " + std::to_string(r.status);
    if (!what.empty()) ++differences;
    std::printf("%-36s %s  (%.2f s, %d tables)\n", stem.c_str(), what.empty() ? "agrees" : ("DIFFERS: " + what).c_str(),
                r.seconds, tables);
  }
  if (differences == 0) fs::remove_all(work, ec);
  else std::printf("the runs are kept in %s\n", work.string().c_str());
  return differences == 0 ? 0 : 1;
}

}  // namespace korv::app
