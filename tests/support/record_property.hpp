// Figures a test measured, kept in its XML report beside the pass or fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace korv::report {

// The largest deviation a test saw, as "worst_relative_deviation" in three
// significant digits.
inline void record_worst_deviation(double worst) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", worst);
  ::testing::Test::RecordProperty("worst_relative_deviation", text);
}

}  // namespace korv::report
