// The report in a real browser: headless Chromium opens index.html from disk,
// runs its script and renders it to a PNG. The test fails on a script error
// (a console "Uncaught" message), on a figure without its curves (the page's
// own check), or on a missing screenshot; it is skipped when Chromium is not
// installed (tools/deps.sh installs the Debian package chromium).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/app_support.hpp"

namespace korv::test {
namespace {

std::string chromium() {
  // CHROMIUM names another browser binary; set and empty, it skips the test.
  if (const char* p = std::getenv("CHROMIUM")) return fs::exists(p) ? p : "";
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (fs::exists(p)) return p;
  return "";
}

struct Browse {
  int status = -1;
  std::string dom, log;
};

// Loads the page with a new empty profile, no network services, and either
// dumps the DOM after the scripts ran or writes a screenshot.
Browse browse(const fs::path& page, const fs::path& work, const std::string& action) {
  const fs::path profile = work / ("profile-" + std::to_string(std::rand()));
  fs::create_directories(profile);
  std::string cmd = "timeout 120 '" + chromium() +
                    "' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --hide-scrollbars --enable-logging=stderr --v=0"
                    " --user-data-dir='" + profile.string() + "'";
  if (geteuid() == 0) cmd += " --no-sandbox";  // Chromium refuses its sandbox to root
  cmd += " " + action + " 'file://" + fs::absolute(page).string() + "' > '" + (work / "dom").string() + "' 2> '" +
         (work / "log").string() + "'";
  const int rc = std::system(cmd.c_str());
  Browse b;
  b.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  b.dom = slurp(work / "dom");
  b.log = slurp(work / "log");
  fs::remove_all(profile);
  return b;
}

TEST(Browser, ReportRendersWithItsPlotsAndNoScriptError) {
  if (chromium().empty())
    GTEST_SKIP() << "Chromium is not installed (Debian package chromium, installed by tools/deps.sh): "
                    "the report was not checked in a browser";
  const fs::path d = fresh_dir("browser");
  fs::copy_file(fs::path(KORV_SOURCE_DIR) / "examples" / "p40ca_ph_yukawa_exchange.deck", d / "p40ca.deck");
  ASSERT_EQ(run(d, "--report report p40ca.deck").status, 0);

  const Browse ok = browse(d / "report" / "index.html", d, "--dump-dom");
  ASSERT_EQ(ok.status, 0) << ok.log;
  EXPECT_EQ(ok.log.find("Uncaught"), std::string::npos) << ok.log;
  EXPECT_NE(ok.dom.find("data-report-check=\"ok\""), std::string::npos) << ok.dom.substr(0, 400);
  EXPECT_NE(ok.dom.find("report check: ok, 2 figures"), std::string::npos);

  const Browse shot = browse(d / "report" / "index.html", d, "--window-size=1000,1800 --screenshot='" +
                                                                 (d / "report.png").string() + "'");
  EXPECT_EQ(shot.status, 0) << shot.log;
  ASSERT_TRUE(fs::exists(d / "report.png"));
  const std::string png = slurp(d / "report.png");
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(png.size(), 20000u);  // a page with figures, not a blank one

  // The checks see the faults they look for: a script error, and a figure
  // whose curves are gone.
  const std::string html = slurp(d / "report" / "index.html");
  std::string broken = html;
  broken.insert(broken.find("</body>"), "<script>notAFunction();</script>\n");
  std::ofstream(d / "report" / "error.html") << broken;
  const Browse err = browse(d / "report" / "error.html", d, "--dump-dom");
  EXPECT_NE(err.log.find("Uncaught ReferenceError"), std::string::npos) << err.log;
  std::string missing = html;
  for (std::size_t p = missing.find("class=\"curve\""); p != std::string::npos; p = missing.find("class=\"curve\"", p))
    missing.replace(p, 13, "class=\"gone!\"");
  std::ofstream(d / "report" / "missing.html") << missing;
  const Browse gone = browse(d / "report" / "missing.html", d, "--dump-dom");
  EXPECT_NE(gone.dom.find("data-report-check=\"missing\""), std::string::npos);
  fs::remove_all(d);
}

}  // namespace
}  // namespace korv::test
