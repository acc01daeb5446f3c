// A routine that stops the job ends the process with status 0, which a test
// runner would count as a pass. This guard, linked into every test program,
// turns an exit that happens in the middle of a test into a failure
// (status 3). Death-test children are left alone: there the exit is
// the behaviour under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool g_inside_test = false;

class FinishListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { g_inside_test = true; }
  void OnTestEnd(const ::testing::TestInfo&) override { g_inside_test = false; }
};

void check_finished() {
  if (g_inside_test && !::testing::internal::InDeathTestChild()) {
    const char msg[] = "test program exited before its tests finished (a stop inside a test?)\n";
    [[maybe_unused]] auto n = write(2, msg, sizeof msg - 1);
    _exit(3);
  }
}

struct Install {
  Install() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FinishListener);  // gtest owns it
    std::atexit(check_finished);
  }
} install;

}  // namespace
