// The controller gains and lag limits of the default cell, checked on the
// plant they were found on (closed_loop_drive.h: a started drive at the
// cell's 400 us cycle in complete simulation, the default motor with its
// own single-mass load, and the cell's encoder scaling, speeds and
// accelerations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "closed_loop_drive.h"
#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::cell::kLagWarning;
using drvtest::cell::kUnitsPerRev;

class CellGains : public drvtest::ClosedLoopDrive {};

// Moves at full speed and acceleration, forwards and back, short and long:
// each ends at its target without a lag error stop, the lag error on the way
// stays below the warning limit (it is about 20 units at most: the speed
// feed forward leaves the loop only the acceleration), and the drive reports
// no error.
TEST_F(CellGains, MovesAtFullSpeedEndAtTheirTargetsWithTheLagErrorWithinItsLimits) {
  const int32_t rev = static_cast<int32_t>(kUnitsPerRev);
  for (const int32_t target : {10 * rev, 0, -3 * rev, -3 * rev + rev / 4, 20 * rev}) {
    const float lag = move_to(target, 6.0f);
    EXPECT_EQ(axis->sgen.state, drv::kSgenStopped) << target;
    EXPECT_NEAR(position() - static_cast<float>(target), 0.0f, 1.0f) << target;
    EXPECT_LT(lag, kLagWarning) << target;
    EXPECT_TRUE(fifo_errors().empty()) << target;
  }
}

// A full-speed move needs a q current below the drive's q-current limit:
// the gains leave the limiter room.
TEST_F(CellGains, MoveStaysWithinThePeakCurrent) {
  float peak = 0.0f;
  const int32_t target = 10 * static_cast<int32_t>(kUnitsPerRev);
  EXPECT_EQ(err(parid::id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), drvtest::u16le(0))),
            0);
  for (int i = 0; i < 5000; ++i) {
    cycle();
    peak = std::max(peak, std::fabs(axis->ctrl.isq));
  }
  EXPECT_LT(peak, axis->ctrl.q_current_limit);
  EXPECT_GT(peak, 0.0f);
}

}  // namespace
