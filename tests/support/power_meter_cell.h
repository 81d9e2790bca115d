// MC_ZK_PowerMeter in a cell: the modes whose drive mode is 2 (2, 5 and
// 10), which the drive refuses (its meter takes modes 0 and 1 only), end
// with 29217 and give every lock back once Enable is FALSE.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "mc_frame.h"
#include "mc_list.h"
#include "mc_zk_power_meter.h"

namespace fixtures {

inline void expect_drive_mode_2_refused(
    MC_ZK_PowerMeter_typ* pm, const mc::McObj* obj,
    const std::function<bool(const std::function<bool()>&, uint64_t)>& run_until) {
  for (const uint8_t mode : {2, 5, 10}) {
    SCOPED_TRACE(int{mode});
    pm->Mode = mode;
    pm->Enable = 1;
    ASSERT_TRUE(run_until([pm] { return pm->Error != 0 || pm->State == mc::mcPMS_MEASURE; }, 3000000));
    EXPECT_EQ(pm->ErrorID, mc::mcERR_INVALID_INPUT);
    pm->Enable = 0;
    ASSERT_TRUE(run_until([pm] { return pm->Error == 0 && pm->Busy == 0; }, 2000000));
    EXPECT_EQ(obj->mc_mod->power_meter_lock, 0);
    EXPECT_EQ(obj->par_list_lock, 0);
  }
}

}  // namespace fixtures
