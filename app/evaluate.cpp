/*
 * Runs each deck in a forked child and collects what it leaves behind. The parent prepares one
 * zeroed work array, starts children up to the job limit and polls them; a child works in its own
 * temporary directory and writes its pages and card marks to a text file from an exit handler. The
 * parent then reads listing, standard error and results, deletes the directory and stores the
 * outcome at the deck's index, so the order in which children finish does not matter.
 */
#include "app/evaluate.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "cards/record.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace korv::app {

namespace {

constexpr int kWorkArrayDoubles = 2000000;

// --- the hand-over file: one record a line, fields separated by tabs,
// numbers as hexadecimal floating point (exact).

std::string hex(double x) {
  // Hexadecimal digits let strtod restore the same bits, so a value does not change on its way
  // from child to parent. 0.5, for example, becomes 0x1p-1.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// Returns at least one field, even for an empty line, so callers may look at element 0. Empty
// fields are kept: a column without a unit still splits into three, the count parse_results tests
// for.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t tab = line.find('\t', pos);
    out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return out;
}

// A tab or line end inside a title or format would split the record and make its field count
// wrong.
std::string clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// A P line opens a page and the C, S and R lines after it belong to that page. Tags, order and
// field counts must change together with parse_results.
void write_results(std::FILE* f, const ResultRecorder& rec, const cards::CardMarks& marks) {
  for (const auto& m : marks.marks())
    std::fprintf(f, "M\t%d\t%d\t%d\t%s\t%s\n", m.calculation, m.part, m.line, clean(m.name).c_str(),
                 clean(m.format).c_str());
  for (const auto& p : rec.pages()) {
    std::fprintf(f, "P\t%d\t%d\t%d\t%d\t%d\t%d\t%c\t%d\t%s\n", static_cast<int>(p.kind), p.calculation, p.channel,
                 p.term, p.summed ? 1 : 0, p.J, p.parity, p.sum_group, clean(p.title).c_str());
    for (const auto& c : p.columns) std::fprintf(f, "C\t%s\t%s\n", clean(c.name).c_str(), clean(c.unit).c_str());
    for (const auto& s : p.scalars)
      std::fprintf(f, "S\t%s\t%s\t%s\n", clean(s.name).c_str(), clean(s.unit).c_str(), hex(s.value).c_str());
    for (const auto& r : p.rows) {
      std::string line = "R";
      for (double x : r) line += "\t" + hex(x);
      std::fprintf(f, "%s\n", line.c_str());
    }
  }
}

struct Child {
  pid_t pid = -1;
  std::size_t index = 0;
  std::filesystem::path dir;
};

// In the child: the results are written when the calculation ends, whatever
// its end (FIN, a detected failure, an unreadable card).
ResultRecorder* g_recorder = nullptr;
// Both pointers are set in the child before hand_over is registered, and the objects are left
// alive for it to use.
cards::CardMarks* g_marks = nullptr;

// The work array of the runs, zeroed once in this process and never written
// here: each child starts from the zeroed array as a new job would, and
// copies only the pages its calculation touches.
WorkArray& shared_work_array() {
  // Held by a pointer that is not deleted, so no destructor touches the array at exit.
  static WorkArray* work = new WorkArray(kWorkArrayDoubles);
  return *work;
}

// Uses a relative name and so depends on the chdir in child_run. Since _exit does not flush stdio,
// the streams are flushed by hand first; it also keeps handlers inherited from the parent from
// running in the child.
void hand_over(int status, void*) {
  cards::listing().flush();
  if (std::FILE* f = std::fopen("results.txt", "w")) {
    write_results(f, *g_recorder, *g_marks);
    std::fclose(f);
  }
  std::fflush(nullptr);
  _exit(status);
}

[[noreturn]] void child_run(const std::string& deck, const std::filesystem::path& dir) {
  if (chdir(dir.c_str()) != 0) _exit(2);
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) {
    dup2(err, 2);
    close(err);
  }
  std::FILE* lst = std::fopen("listing.txt", "w");
  if (lst == nullptr) _exit(2);
  cards::listing().use_file(lst);
  cards::deck().use_text(deck);
  g_recorder = new ResultRecorder();
  g_marks = new cards::CardMarks();
  set_result_recorder(g_recorder);
  cards::set_card_marks(g_marks);
  // Registered last, once recorder and marks exist, and before the driver starts, because the
  // calculation ends by exiting the process.
  on_exit(hand_over, nullptr);
  run_driver(shared_work_array(), kWorkArrayDoubles);
}

// A file that cannot be opened gives an empty string, so a child that died early simply has no
// pages.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void parse_results(const std::string& text, RunOutcome& out) {
  std::istringstream in(text);
  std::string line;
  ResultPage* page = nullptr;
  std::vector<cards::CardMark> marks;
  while (std::getline(in, line)) {
    const auto f = fields(line);
    if (f[0] == "M" && f.size() == 6) {
      cards::CardMark m;
      m.calculation = std::atoi(f[1].c_str());
      m.part = std::atoi(f[2].c_str());
      m.line = std::atoi(f[3].c_str());
      m.name = f[4];
      m.format = f[5];
      marks.push_back(m);
    } else if (f[0] == "P" && f.size() == 10) {
      out.pages.emplace_back();
      // Taken anew after each emplace_back, since growth of the vector may move the earlier pages.
      page = &out.pages.back();
      page->kind = static_cast<PageKind>(std::atoi(f[1].c_str()));
      page->calculation = std::atoi(f[2].c_str());
      page->channel = std::atoi(f[3].c_str());
      page->term = std::atoi(f[4].c_str());
      page->summed = f[5] == "1";
      page->J = std::atoi(f[6].c_str());
      page->parity = f[7].empty() ? ' ' : f[7][0];
      page->sum_group = std::atoi(f[8].c_str());
      page->title = f[9];
    } else if (page != nullptr && f[0] == "C" && f.size() == 3) {
      page->columns.push_back({f[1], f[2]});
    } else if (page != nullptr && f[0] == "S" && f.size() == 4) {
      page->scalars.push_back({f[1], f[2], std::strtod(f[3].c_str(), nullptr)});
    } else if (page != nullptr && f[0] == "R") {
      std::vector<double> row;
      for (std::size_t k = 1; k < f.size(); ++k) row.push_back(std::strtod(f[k].c_str(), nullptr));
      page->rows.push_back(std::move(row));
    }
  }
  out.marks = cards::CardMarks();
  for (const auto& m : marks) out.marks.add(m);
}

void collect(Child& c, int wstatus, RunOutcome& out, bool keep_listing) {
  // A child killed by a signal gets 128 plus the signal number, as in a shell: signal 11 gives
  // 139.
  if (WIFEXITED(wstatus))
    out.status = WEXITSTATUS(wstatus);
  else
    out.status = 128 + (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
  const std::string listing = slurp(c.dir / "listing.txt");
  out.not_enough_place = listing.find("NOT ENOUGH PLACE") != std::string::npos;
  out.diagnostic = slurp(c.dir / "stderr.txt");
  parse_results(slurp(c.dir / "results.txt"), out);
  // A failed run keeps its listing even when none was asked for, because last_lines draws its
  // message from it.
  if (keep_listing || out.status != 0) out.listing = listing;
  std::error_code ec;
  std::filesystem::remove_all(c.dir, ec);
}

std::filesystem::path make_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korv91-run-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp replaces the X characters in place and therefore needs a writable, terminated buffer.
  if (mkdtemp(buf.data()) == nullptr) {
    std::fprintf(stderr, "korv91: cannot create a run directory in %s: %s\n",
                 std::filesystem::temp_directory_path().c_str(), std::strerror(errno));
    std::exit(2);
  }
  return std::filesystem::path(buf.data());
}

}  // namespace

std::string RunOutcome::last_lines(int n) const {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  std::string l;
  while (std::getline(in, l)) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    // Drops the first character of the line, and with it lines that have nothing else. "1TITLE"
    // and "0 ERROR" come out as "TITLE / ERROR".
    if (l.size() > 1) lines.push_back(l.substr(1));
  }
  std::string out;
  const int start = std::max(0, static_cast<int>(lines.size()) - n);
  for (int k = start; k < static_cast<int>(lines.size()); ++k) {
    std::string s = lines[static_cast<std::size_t>(k)];
    const auto b = s.find_first_not_of(' ');
    s = b == std::string::npos ? "" : s.substr(b);
    if (!out.empty()) out += " / ";
    out += s;
  }
  return out;
}

int default_jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

std::vector<RunOutcome> evaluate_decks(const std::vector<std::string>& decks, int jobs, bool keep_listing) {
  if (jobs < 1) jobs = 1;
  std::vector<RunOutcome> out(decks.size());
  std::map<pid_t, Child> running;
  std::size_t next = 0;
  // Created before the first fork so that the children share its pages instead of building their
  // own.
  shared_work_array();
  // Text still buffered here would be copied into each child and printed again by its own flush.
  std::fflush(nullptr);
  while (next < decks.size() || !running.empty()) {
    while (next < decks.size() && static_cast<int>(running.size()) < jobs) {
      Child c;
      c.index = next;
      c.dir = make_dir();
      const pid_t pid = fork();
      if (pid < 0) {
        std::fprintf(stderr, "korv91: cannot start a run: %s\n", std::strerror(errno));
        std::exit(2);
      }
      if (pid == 0) child_run(decks[next], c.dir);
      c.pid = pid;
      running[pid] = c;
      ++next;
    }
    // Only this call's own children are waited for: other children of the
    // process (a batch runner's, a test's) are left to their owners.
    bool any = false;
    for (auto it = running.begin(); it != running.end();) {
      int wstatus = 0;
      const pid_t pid = waitpid(it->first, &wstatus, WNOHANG);
      if (pid == it->first) {
        collect(it->second, wstatus, out[it->second.index], keep_listing);
        it = running.erase(it);
        any = true;
      } else if (pid < 0 && errno != EINTR) {
        // The child can no longer be waited for, so its status is unknown; -1 marks the run as
        // failed.
        out[it->second.index].status = -1;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    // Sleeps only after a pass in which nothing finished, so a freed slot is refilled at once.
    if (!any && !running.empty()) {
      const timespec pause{0, 200000};  // 0.2 ms
      nanosleep(&pause, nullptr);
    }
  }
  return out;
}

RunOutcome evaluate_deck(const std::string& deck, bool keep_listing) {
  return std::move(evaluate_decks({deck}, 1, keep_listing).front());
}

}  // namespace korv::app
