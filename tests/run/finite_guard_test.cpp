// The guards that keep NaN and Infinity out of the listing: the check after a
// stage names the quantity and the routine, and the listing itself refuses a
// record that would print such a number. Both stop with status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "cards/record.hpp"
#include "run/listing_support.hpp"
#include "run/storage.hpp"
#include "run/workarray.hpp"

namespace korv {
namespace {

std::string scratch_file(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
}

TEST(FiniteGuard, AStageWithANaNStopsNamingTheQuantityAndTheRoutine) {
  const std::string path = scratch_file("korv-guard-");
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen(path.c_str(), "w");
        cards::listing().use_file(f);
        LocalWords w(4);
        w.real().set(3, std::numeric_limits<float>::quiet_NaN());
        require_finite(w.real(), "OPTICAL POTENTIAL", "POTE");
      },
      ::testing::ExitedWithCode(1), "");
  const std::string listing = read_file(path);
  EXPECT_NE(listing.find(" NOT A FINITE NUMBER IN THE OPTICAL POTENTIAL\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("+" + std::string(80, ' ') + "IN POTE\n"), std::string::npos) << listing;
  std::filesystem::remove(path);
}

TEST(FiniteGuard, TheListingRefusesToPrintANonFiniteNumber) {
  const std::string path = scratch_file("korv-net-");
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen(path.c_str(), "w");
        cards::listing().use_file(f);
        cards::listing().refuse_non_finite(true);
        static const cards::Format ok("(' ECM =',E15.6)");
        cards::listing().write(ok, 30.0);
        cards::listing().write(ok, std::numeric_limits<double>::infinity());
      },
      ::testing::ExitedWithCode(1), "");
  const std::string listing = read_file(path);
  EXPECT_EQ(listing, " ECM =   0.300000E+02\n NOT A FINITE NUMBER TO BE PRINTED WITH THE FORMAT (' ECM =',E15.6)\n");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace korv
