// The tuning example's store (the default cell with the library and the
// autotune program, both drives in complete simulation), run in the
// virtual controller: the program tunes the first axis's speed and
// position controllers through drive parameters without a failure, and the
// move with the tuned gains has a far smaller lag error than the move with
// the low gains, and none left after it; then, with a load on the axis,
// the feed forward it identifies by test moves leaves the move a smaller
// lag error than the move without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint64_t kRunUs = 90000000;  // the program ends at about 77 s (the feed-forward trials take most)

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
  const size_t ff = logbook.find("lag error (units) loaded:");
  ASSERT_NE(ff, std::string::npos) << logbook;
  float loaded[2] = {}, loaded_settling[2] = {};
  ASSERT_EQ(std::sscanf(logbook.c_str() + ff,
                        "lag error (units) loaded: %f moving, %f settling; with feed forward: %f moving, %f settling",
                        &loaded[0], &loaded_settling[0], &loaded[1], &loaded_settling[1]),
            4)
      << logbook;
  EXPECT_GT(loaded[0], moving[1]);  // the load shows in the lag error
  EXPECT_LT(loaded[1], 0.5f * loaded[0]);
  EXPECT_LT(loaded_settling[1], 1.0f);
  // The library's axis during the drive's own runs.
  EXPECT_NE(logbook.find("PLCopen states during the tuning: Disabled\n"), std::string::npos) << logbook;
}

}  // namespace
