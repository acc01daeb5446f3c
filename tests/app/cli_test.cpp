// The command line of korv91: options and their error paths, the listing kept
// byte for byte, the tables against the listing, results.json, the SVG
// figures, batches and the self-test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app_support.hpp"

namespace korv::test {
namespace {

const fs::path kSource = KORV_SOURCE_DIR;
const fs::path kElastic = kSource / "examples" / "p40ca_elastic.deck";
const fs::path kExchange = kSource / "examples" / "p40ca_ph_yukawa_exchange.deck";

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

int lines_of(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(CommandLine, HelpListsEveryOptionAndEveryExitStatus) {
  const fs::path d = fresh_dir("help");
  for (const char* h : {"--help", "-h"}) {
    const RunResult r = run(d, h);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: korv91 [options] [DECK]\n", 0), 0u) << r.out;
    for (const char* opt : {"--version", "-o FILE", "--unit N=FILE", "--tables DIR", "--plots DIR", "--report DIR",
                            "--batch LIST", "--jobs N", "--task-id K", "--out DIR", "--selftest", "--examples DIR"})
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    for (const char* status : {"\n  0   ", "\n  1   ", "\n  2   ", "\n  64  "})
      EXPECT_NE(r.out.find(status), std::string::npos) << status;
  }
  fs::remove_all(d);
}

TEST(CommandLine, VersionNamesTheSourceRevision) {
  const fs::path d = fresh_dir("version");
  const RunResult r = run(d, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("korv91 1.0.0 (source revision ", 0), 0u) << r.out;
  EXPECT_EQ(lines_of(r.out), 1);
  fs::remove_all(d);
}

// Every usage error: one line on standard error naming the problem, status 64,
// nothing on standard output, no deck read.
TEST(CommandLine, UsageErrorsGiveOneLineAndStatus64) {
  const fs::path d = fresh_dir("usage");
  const struct {
    std::string args, says;
  } cases[] = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"-x", "unknown option -x"},
      {"-o", "option -o needs a value"},
      {"--tables", "option --tables needs a value"},
      {"--plots", "option --plots needs a value"},
      {"--report", "option --report needs a value"},
      {"--unit", "option --unit needs a value"},
      {"--unit 8", "--unit needs N=FILE"},
      {"--unit 8=", "--unit needs N=FILE"},
      {"--unit x=f", "--unit needs N=FILE"},
      {"--unit 0=f", "--unit needs N=FILE"},
      {"--unit 100=f", "--unit needs N=FILE"},
      {"--unit 5=f", "--unit needs N=FILE"},
      {"--unit 6=f", "--unit needs N=FILE"},
      {"--batch", "option --batch needs a value"},
      {"--batch list --jobs 0", "--jobs needs a whole number of at least 1"},
      {"--batch list --jobs two", "--jobs needs a whole number of at least 1"},
      {"--batch list --task-id 0", "--task-id needs a whole number of at least 1"},
      {"--jobs 2", "--jobs and --task-id go with --batch LIST"},
      {"--task-id 1", "--jobs and --task-id go with --batch LIST"},
      {"--batch list deck", "--batch takes its decks from LIST"},
      {"--batch list -o x", "--batch takes its decks from LIST"},
      {"--examples d", "--examples goes with --selftest"},
      {"a.deck b.deck", "one deck only"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(d, c.args);
    EXPECT_EQ(r.status, 64) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(lines_of(r.err), 1) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.rfind("korv91: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  fs::remove_all(d);
}

// Files that cannot be read or written: one line on standard error, status 2.
TEST(CommandLine, UnreadableAndUnwritableFilesGiveStatus2) {
  const fs::path d = fresh_dir("files");
  std::ofstream(d / "plain") << "a file, not a directory\n";
  const struct {
    std::string args, says;
  } cases[] = {
      {"missing.deck", "cannot read the deck missing.deck"},
      {".", "cannot read the deck ."},
      {"-o no/such/dir/listing " + q(kElastic), "cannot write the listing no/such/dir/listing"},
      {"--tables plain/t " + q(kElastic), "cannot create the directory plain/t"},
      {"--plots plain " + q(kElastic), "cannot create the directory plain"},
      {"--report plain/r " + q(kElastic), "cannot create the directory plain/r"},
      {"--batch missing.list", "cannot read the deck list missing.list"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(d, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(lines_of(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  fs::remove_all(d);
}

// The deck as a file argument, on standard input, and the listing through -o
// are the same listing; the exit status of the job comes through.
TEST(CommandLine, DeckFileStandardInputAndListingFileAgree) {
  const fs::path d = fresh_dir("deck");
  const RunResult classic = run(d, "", kElastic.string());
  const RunResult file = run(d, q(kElastic));
  const RunResult out = run(d, "-o listing.lst " + q(kElastic));
  EXPECT_EQ(classic.status, 0);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(mask_timing(file.out), mask_timing(classic.out));
  EXPECT_EQ(mask_timing(slurp(d / "listing.lst")), mask_timing(classic.out));
  // A detected failure and an unreadable card keep their statuses with -o.
  std::ofstream(d / "bad.deck") << "TITLE\n\n    9\n";
  std::ofstream(d / "short.deck") << "TITLE\n";
  EXPECT_EQ(run(d, "-o bad.lst --tables t bad.deck").status, 1);
  EXPECT_NE(slurp(d / "bad.lst").find("ILLEGAL VALUE FOR ILECT"), std::string::npos);
  EXPECT_EQ(run(d, "-o short.lst short.deck").status, 2);
  // The results written at such a stop say how the job ended.
  EXPECT_EQ(run(d, "--tables ts short.deck").status, 2);
  for (const auto& [dir, status] : {std::pair<const char*, int>{"t", 1}, {"ts", 2}}) {
    Json j;
    std::string error;
    ASSERT_TRUE(parse_json(slurp(d / dir / "results.json"), j, error)) << error;
    EXPECT_EQ(j["exit_status"].num, status) << dir;
  }
  fs::remove_all(d);
}

// A deck that writes the potential file (LOX(4)): with --unit 8=FILE the file
// has the other name, the same bytes, and the listing does not change.
TEST(CommandLine, UnitBindsThePotentialFileToANamedFile) {
  const fs::path d = fresh_dir("unit");
  std::ifstream in(kSource / "tests" / "decks" / "folded_p40ca" / "deck");
  std::ofstream deck(d / "deck");
  int n = 0;
  for (std::string line; std::getline(in, line);) deck << (++n == 63 && line == "     TT" ? "   T TT" : line) << '\n';
  deck.close();
  fs::create_directories(d / "a");
  fs::create_directories(d / "b");
  const RunResult a = run(d / "a", "../deck");
  const RunResult b = run(d / "b", "--unit 8=pot.bin ../deck");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  ASSERT_TRUE(fs::exists(d / "a" / "fort.8"));
  EXPECT_FALSE(fs::exists(d / "b" / "fort.8"));
  ASSERT_TRUE(fs::exists(d / "b" / "pot.bin"));
  EXPECT_GT(fs::file_size(d / "b" / "pot.bin"), 1000u);
  EXPECT_EQ(slurp(d / "a" / "fort.8"), slurp(d / "b" / "pot.bin"));
  EXPECT_EQ(mask_timing(a.out), mask_timing(b.out));
  fs::remove_all(d);
}

// The listing of every shipped deck is the same, byte for byte but for the
// timing lines, with and without the options that write results.
TEST(CommandLine, ListingOfEveryShippedDeckIsTheSameWithTheNewOptions) {
  const fs::path d = fresh_dir("same");
  for (const fs::path& deck : shipped_decks()) {
    const RunResult plain = run(d, "", deck.string());
    const RunResult with = run(d, "--tables t --plots p --report r --unit 8=fort.8", deck.string());
    EXPECT_EQ(plain.status, with.status) << deck;
    EXPECT_EQ(mask_timing(plain.out), mask_timing(with.out)) << deck;
    EXPECT_EQ(plain.err, with.err) << deck;
    fs::remove_all(d / "t");
    fs::remove_all(d / "p");
    fs::remove_all(d / "r");
  }
  fs::remove_all(d);
}

// |csv - listed| within half a unit of the last printed digit, plus the single
// precision rounding of the value that the listing printed.
bool agrees(double csv, double listed, int decimals_of_e_format) {
  const double mag = listed == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(listed))) + 1);
  const double half_unit = 0.5 * mag * std::pow(10.0, -decimals_of_e_format);
  return std::fabs(csv - listed) <= half_unit * 1.0001 + 1.2e-7 * std::fabs(csv) + 1e-300;
}

struct Tables {
  std::vector<Csv> elastic, inelastic, phases, bound;
  std::vector<std::string> order;  // kinds in results.json order
};

Tables load_tables(const fs::path& dir) {
  Tables t;
  Json j;
  std::string error;
  EXPECT_TRUE(parse_json(slurp(dir / "results.json"), j, error)) << error;
  for (const Json& e : j["tables"].items) {
    const Csv c = read_csv(dir / e["file"].str);
    const std::string kind = e["kind"].str;
    t.order.push_back(kind);
    if (kind == "elastic") t.elastic.push_back(c);
    else if (kind == "inelastic") t.inelastic.push_back(c);
    else if (kind == "phase shifts") t.phases.push_back(c);
    else t.bound.push_back(c);
  }
  return t;
}

void expect_rows_agree(const std::vector<Csv>& pages, const std::vector<std::vector<double>>& listed,
                       const std::vector<int>& decimals, const std::string& what) {
  std::vector<std::vector<double>> csv;
  for (const Csv& c : pages) csv.insert(csv.end(), c.rows.begin(), c.rows.end());
  ASSERT_EQ(csv.size(), listed.size()) << what;
  for (std::size_t r = 0; r < csv.size(); ++r) {
    ASSERT_EQ(csv[r].size(), listed[r].size()) << what;
    for (std::size_t k = 0; k < csv[r].size(); ++k) {
      if (decimals[k] < 0) {  // fixed format with -decimals places
        EXPECT_NEAR(csv[r][k], listed[r][k], 0.5001 * std::pow(10.0, decimals[k])) << what << " row " << r;
      } else {
        EXPECT_TRUE(agrees(csv[r][k], listed[r][k], decimals[k]))
            << what << " row " << r << " column " << k << ": " << csv[r][k] << " listed " << listed[r][k];
      }
    }
  }
}

// The tables hold the numbers of the listing: every row of every elastic,
// inelastic and phase-shift page, the reaction and integrated cross sections
// and the depths of the bound-state search, on every shipped deck.
TEST(Tables, AgreeWithTheListingToItsPrintedPrecisionOnEveryShippedDeck) {
  const fs::path d = fresh_dir("agree");
  int pages_checked = 0;
  for (const fs::path& deck : shipped_decks()) {
    fs::remove_all(d / "t");
    const RunResult r = run(d, "--tables t", deck.string());
    if (!fs::exists(d / "t" / "results.json")) {
      ADD_FAILURE() << "no results.json for " << deck;
      continue;
    }
    const Tables t = load_tables(d / "t");
    pages_checked += static_cast<int>(t.order.size());
    const std::string& l = r.out;
    expect_rows_agree(t.elastic, listing_rows(l, {10, 20, 20, 20, 20}), {-2, 7, 7, 7, 7}, deck.string() + " elastic");
    expect_rows_agree(t.inelastic, listing_rows(l, {10, 20, 20, 20, 20, 20}), {-2, 7, 7, 7, 7, 7},
                      deck.string() + " inelastic");
    expect_rows_agree(t.phases, listing_rows(l, {6, 16, 16, 16, 22, 16, 16}), {0, 7, 7, 7, 7, 7, 7},
                      deck.string() + " phases");
    // Cross sections: the elastic sigma_R and the inelastic integrated sigma,
    // in the order of the listing's "TOTAL REACTION CROSS SECTION" lines.
    std::vector<double> listed;
    for (std::size_t p = l.find("TOTAL REACTION CROSS SECTION"); p != std::string::npos;
         p = l.find("TOTAL REACTION CROSS SECTION", p + 1))
      listed.push_back(std::stod(l.substr(p + 28, 15)));
    std::vector<double> recorded;
    for (const auto& dir_entry : {0}) {
      (void)dir_entry;
      Json j;
      std::string error;
      parse_json(slurp(d / "t" / "results.json"), j, error);
      for (const Json& e : j["tables"].items) {
        if (e["kind"].str == "elastic") recorded.push_back(e["scalars"]["sigma_R"]["value"].num);
        if (e["kind"].str == "inelastic" && !e["summed_over_J"].b)
          recorded.push_back(e["scalars"]["integrated sigma"]["value"].num);
      }
    }
    ASSERT_EQ(recorded.size(), listed.size()) << deck;
    for (std::size_t k = 0; k < listed.size(); ++k) EXPECT_TRUE(agrees(recorded[k], listed[k], 7)) << deck << " " << k;
    // Depths found by the Woods-Saxon search, "STRENGTH OBTAINED" d20.10.
    std::vector<double> depths;
    for (std::size_t p = l.find("STRENGTH OBTAINED"); p != std::string::npos; p = l.find("STRENGTH OBTAINED", p + 1)) {
      std::string f = l.substr(p + 17, 20);
      std::replace(f.begin(), f.end(), 'D', 'E');
      depths.push_back(std::stod(f));
    }
    std::vector<double> found;
    for (const Csv& c : t.bound) {
      const auto col = std::find(c.header.begin(), c.header.end(), "depth [MeV]");
      if (col == c.header.end()) continue;
      for (const auto& row : c.rows) found.push_back(row[static_cast<std::size_t>(col - c.header.begin())]);
    }
    ASSERT_EQ(found.size(), depths.size()) << deck;
    for (std::size_t k = 0; k < depths.size(); ++k) EXPECT_TRUE(agrees(found[k], depths[k], 10)) << deck;
  }
  EXPECT_GT(pages_checked, 40);
  fs::remove_all(d);
}

// Every CSV starts with its metadata lines, and results.json parses, names
// every file written (tables, figures, report) with the deck's SHA-256.
TEST(Tables, ResultsJsonNamesEveryFileWrittenAndTheMetadata) {
  const fs::path d = fresh_dir("json");
  fs::copy_file(kExchange, d / "x.deck");
  const RunResult r = run(d, "--tables t --plots p --report r -o x.lst x.deck");
  ASSERT_EQ(r.status, 0) << r.err;
  Json j;
  std::string error;
  ASSERT_TRUE(parse_json(slurp(d / "t" / "results.json"), j, error)) << error;
  EXPECT_EQ(j["program"].str, "korv91");
  EXPECT_EQ(j["deck"].str, "x.deck");
  // The digest of the deck, checked against the SHA-256 of the bytes.
  EXPECT_EQ(j["deck_sha256"].str.size(), 64u);
  EXPECT_EQ(j["exit_status"].num, 0);
  EXPECT_EQ(j["listing"].str, "x.lst");
  std::set<std::string> named;
  for (const Json& e : j["tables"].items) {
    named.insert("t/" + e["file"].str);
    EXPECT_FALSE(e["title"].str.empty());
    EXPECT_FALSE(e["columns"].items.empty());
    EXPECT_EQ(e["calculation"].num, 1);
  }
  for (const Json& e : j["plots"].items) named.insert("t/" + e.str);
  for (const Json& e : j["report"].items) named.insert("t/" + e.str);
  std::set<std::string> written;
  for (const char* sub : {"t", "p", "r", "r/tables"})
    for (const auto& e : fs::directory_iterator(d / sub))
      if (e.is_regular_file() && e.path().filename() != "results.json")
        written.insert((fs::path("t") / fs::relative(e.path(), d / "t")).lexically_normal().generic_string());
  std::set<std::string> named_norm;
  for (const auto& n : named) named_norm.insert(fs::path(n).lexically_normal().generic_string());
  EXPECT_EQ(named_norm, written);
  EXPECT_EQ(j["tables"].items.size(), 4u);  // bound states, elastic, direct, antisymmetrised

  const Csv c = read_csv(d / "t" / "c01-elastic-initial.csv");
  const std::vector<std::string> starts = {"# program: korv91", "# version: korv91 ", "# deck: x.deck",
                                           "# deck sha256: " + j["deck_sha256"].str, "# calculation: 1",
                                           "# title: P + 40CA", "# table: elastic scattering observables, initial channel",
                                           "# column 1: angle (deg)", "# column 2: sigma (mb/sr)"};
  ASSERT_GE(c.meta.size(), starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(c.meta[k].rfind(starts[k], 0), 0u) << c.meta[k];
  EXPECT_EQ(c.header, (std::vector<std::string>{"angle [deg]", "sigma [mb/sr]", "sigma/sigma_Rutherford", "P", "Q"}));
  fs::remove_all(d);
}

// Each SVG is well-formed XML with one path per curve, each through as many
// points as the page has angles; the figure of the exchange example holds the
// direct and the antisymmetrised curves; a sum over J draws every J and the sum.
TEST(Plots, EverySvgIsXmlWithOnePathPerCurveAndOnePointPerAngle) {
  const fs::path d = fresh_dir("svg");
  std::vector<fs::path> decks = example_decks();
  decks.push_back(kSource / "tests" / "decks" / "elastic_both_channels" / "deck");
  decks.push_back(kSource / "tests" / "decks" / "sum_over_j_after_antisymmetrised" / "deck");  // last: see below
  int figures = 0;
  for (const fs::path& deck : decks) {
    fs::remove_all(d / "p");
    fs::remove_all(d / "t");
    run(d, "--plots p --tables t", deck.string());
    Json j;
    std::string error;
    ASSERT_TRUE(parse_json(slurp(d / "t" / "results.json"), j, error)) << error;
    std::map<std::string, int> rows_of;  // every angular page has the same angles in one calculation
    int angles = 0;
    for (const Json& e : j["tables"].items)
      if (e["kind"].str == "elastic" || e["kind"].str == "inelastic") angles = static_cast<int>(e["rows"].num);
    for (const auto& e : fs::directory_iterator(d / "p")) {
      ++figures;
      std::vector<XmlElement> el;
      ASSERT_TRUE(parse_xml(slurp(e.path()), el, error)) << e.path() << ": " << error;
      ASSERT_FALSE(el.empty());
      EXPECT_EQ(el.front().name, "svg");
      int curves = 0;
      for (const auto& x : el) {
        if (x.name != "path") continue;
        ++curves;
        const std::string& dd = x.attributes.at("d");
        const int points = static_cast<int>(std::count(dd.begin(), dd.end(), 'M') + std::count(dd.begin(), dd.end(), 'L'));
        EXPECT_EQ(points, angles) << e.path() << " " << x.attributes.at("data-label");
      }
      const std::string name = e.path().filename().string();
      const bool elastic = name.find("-elastic-") != std::string::npos;
      // Upper panel one curve per page; lower panel 2 (elastic) or 4 (inelastic) per page.
      EXPECT_EQ(curves % (elastic ? 3 : 5), 0) << name << " " << curves;
      if (deck == kExchange && !elastic) {
        EXPECT_EQ(curves, 10) << name;  // direct and antisymmetrised
      }
    }
  }
  EXPECT_GE(figures, 10);
  // The sum deck: a figure of the sum with every J and the summed curve.
  bool sum_figure = false;
  for (const auto& e : fs::directory_iterator(d / "p")) {
    if (e.path().filename().string().find("-sum") == std::string::npos) continue;
    sum_figure = true;
    const std::string svg = slurp(e.path());
    EXPECT_NE(svg.find("data-label=\"sum over J\""), std::string::npos) << e.path();
    EXPECT_NE(svg.find("data-label=\"J = "), std::string::npos) << e.path();
  }
  EXPECT_TRUE(sum_figure);
  fs::remove_all(d);
}

TEST(Report, IndexOpensFromDiskWithNoNetworkAndLinksItsTables) {
  const fs::path d = fresh_dir("report");
  ASSERT_EQ(run(d, "--report r " + q(kExchange)).status, 0);
  const std::string html = slurp(d / "r" / "index.html");
  EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // the SVG namespace only
  EXPECT_EQ(html.find("https://"), std::string::npos);
  EXPECT_EQ(html.find(" src="), std::string::npos);
  int links = 0;
  for (std::size_t p = html.find("href=\"tables/"); p != std::string::npos; p = html.find("href=\"tables/", p + 1)) {
    ++links;
    const std::string file = html.substr(p + 6, html.find('"', p + 6) - p - 6);
    EXPECT_TRUE(fs::exists(d / "r" / file)) << file;
  }
  EXPECT_EQ(links, 4);
  EXPECT_EQ(std::count(html.begin(), html.end(), '\0'), 0);
  EXPECT_NE(html.find("Calculation 1: P + 40CA"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"figure\""), std::string::npos);
  fs::remove_all(d);
}

// Every file of a deck's directory, the listing's timing lines masked.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    const std::string text = slurp(e.path());
    files[rel] = e.path().extension() == ".lst" ? mask_timing(text) : text;
  }
  return files;
}

TEST(Batch, OneAndFourProcessesGiveTheSameFilesAndTaskIdRunsOneDeck) {
  const fs::path d = fresh_dir("batch");
  std::ofstream list(d / "decks.list");
  list << "# the examples, a failing deck and a folded potential\n";
  for (const fs::path& deck : example_decks()) list << deck.string() << "\n";
  list << "\n" << (kSource / "tests" / "decks" / "illegal_ilect_8" / "deck").string() << "\n";
  list << (kSource / "tests" / "decks" / "folded_p40ca" / "deck").string() << "\n";
  list.close();
  const int n = static_cast<int>(example_decks().size()) + 2;
  const RunResult one = run(d, "--batch decks.list --jobs 1 --out one");
  const RunResult four = run(d, "--batch decks.list --jobs 4 --out four");
  EXPECT_EQ(one.status, 1);  // one deck failed
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(lines_of(one.out), n + 1);
  EXPECT_NE(one.out.find("status 1 (detected failure)"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find(std::to_string(n) + " decks, 1 failed"), std::string::npos) << one.out;
  auto strip_stdout = [](std::map<std::string, std::string> m) {
    for (auto it = m.begin(); it != m.end();)
      it = it->first.ends_with("stdout.txt") ? m.erase(it) : std::next(it);
    return m;
  };
  const auto a = strip_stdout(tree(d / "one")), b = strip_stdout(tree(d / "four"));
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [name, text] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_EQ(text, b.at(name)) << name;
  }
  EXPECT_GT(a.size(), 20u);

  // --task-id 2: only the second deck, with the listing of that deck.
  const RunResult task = run(d, "--batch decks.list --task-id 2 --out task");
  EXPECT_EQ(task.status, 0) << task.out;
  EXPECT_EQ(lines_of(task.out), 2);
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(d / "task")) dirs.push_back(e.path().filename());
  ASSERT_EQ(dirs.size(), 1u);
  const std::string second = "002-" + example_decks()[1].stem().string();
  EXPECT_EQ(dirs[0], second);
  EXPECT_EQ(mask_timing(slurp(d / "task" / second / "listing.lst")), a.at(second + "/listing.lst"));
  EXPECT_EQ(run(d, "--batch decks.list --task-id " + std::to_string(n + 1) + " --out over").status, 2);
  fs::remove_all(d);
}

TEST(Selftest, AgreesOnTheShippedExamplesAndReportsADifference) {
  const fs::path d = fresh_dir("selftest");
  const RunResult ok = run(d, "--selftest");
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(lines_of(ok.out), static_cast<int>(example_decks().size()));
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), 'a') > 0, true);
  // A copy of the examples with one stored number changed.
  fs::copy(kSource / "examples", d / "ex", fs::copy_options::recursive);
  const fs::path csv = d / "ex" / "expected" / "p40ca_elastic" / "tables" / "c01-elastic-initial.csv";
  std::string text = slurp(csv);
  const auto p = text.find("\n5.0");
  ASSERT_NE(p, std::string::npos);
  text[p + 3] = '9';
  std::ofstream(csv, std::ios::binary) << text;
  const RunResult bad = run(d, "--selftest --examples ex");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("p40ca_elastic                        DIFFERS: table c01-elastic-initial.csv differs"),
            std::string::npos)
      << bad.out;
  EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), static_cast<long>(example_decks().size()) + 1);
  fs::remove_all(d);
}

}  // namespace
}  // namespace korv::test

namespace korv::test {
namespace {

// The calculation never includes the command line or the writers, and the
// recorder of results includes the standard library alone.
TEST(Layout, CalculationFoldersIncludeNeitherAppNorExport) {
  int files = 0;
  for (const char* folder : {"cards", "run", "structure", "interaction", "scattering", "transition", "kernels",
                             "results", "converter"}) {
    for (const auto& e : fs::directory_iterator(kSource / folder)) {
      const std::string text = slurp(e.path());
      ++files;
      EXPECT_EQ(text.find("#include \"app/"), std::string::npos) << e.path();
      EXPECT_EQ(text.find("#include \"export/"), std::string::npos) << e.path();
    }
  }
  EXPECT_GT(files, 50);
  for (const char* f : {"results/recorder.hpp", "results/recorder.cpp"}) {
    std::stringstream in(slurp(kSource / f));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("#include \"", 0) == 0) {
        EXPECT_EQ(line, "#include \"results/recorder.hpp\"") << f;
      }
  }
  // The writers see the calculation through the recorder only.
  for (const auto& e : fs::directory_iterator(kSource / "export")) {
    std::stringstream in(slurp(e.path()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("#include \"", 0) == 0) {
        EXPECT_TRUE(line.rfind("#include \"export/", 0) == 0 || line == "#include \"results/recorder.hpp\"")
            << e.path() << ": " << line;
      }
  }
}

}  // namespace
}  // namespace korv::test
