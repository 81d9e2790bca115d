// The tuning example's store (the default cell with the library and the
// autotune program, both drives in complete simulation), run in the
// virtual controller: the program tunes the first axis's speed and
// position controllers through drive parameters without a failure, and the
// move with the tuned gains has a far smaller lag error than the move with
// the low gains, and none left after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint64_t kRunUs = 8000000;  // the program ends at about 7 s

TEST(AutotuneExample, TunedGainsShrinkTheLagErrorOfTheMove) {
  NcList* list = nullptr;
  std::unique_ptr<oz::Controller> controller = cfgtest::boot_until_operating(AUTOTUNE_STORE, &list);
  ASSERT_NE(controller, nullptr);
  controller->run_for(kRunUs);
  const std::string logbook = controller->logbook_text();
  EXPECT_EQ(logbook.find("failed"), std::string::npos) << logbook;
  const size_t at = logbook.find("lag error (units) before:");
  ASSERT_NE(at, std::string::npos) << logbook;
  float moving[2] = {}, settling[2] = {};
  ASSERT_EQ(std::sscanf(logbook.c_str() + at, "lag error (units) before: %f moving, %f settling; after: %f moving, %f settling",
                        &moving[0], &settling[0], &moving[1], &settling[1]),
            4)
      << logbook;
  EXPECT_GT(moving[0], 10.0f);
  EXPECT_LT(moving[1], 0.1f * moving[0]);
  EXPECT_LT(settling[1], 1.0f);
  EXPECT_LT(settling[1], settling[0]);
  // The library's axis during the drive's own runs.
  EXPECT_NE(logbook.find("PLCopen states during the tuning: Disabled\n"), std::string::npos) << logbook;
}

}  // namespace
