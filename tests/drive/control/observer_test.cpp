// The encoderless control's transition parameters on a started drive: their
// start values, the weights, rate and inverse zone they set, the stop time
// in whole drive cycles, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "drive/control/observer.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
namespace id = parid::id;

class Elc : public drvtest::EncoderDrive {
 protected:
  drv::ElcTransition& e() { return axis->obs.elc; }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
};

TEST_F(Elc, StartsAtRestWithBothWeightsOne) {
  EXPECT_EQ(read_f32(id::elc_transition_level), 0.0f);
  EXPECT_EQ(read_f32(id::elc_transition_zone), 0.0f);
  EXPECT_EQ(read_f32(id::elc_transition_time), 0.0f);
  EXPECT_EQ(read_f32(id::elc_stall_stop_time), 0.0f);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().weight[1], 1.0f);
  EXPECT_EQ(e().rate, 1.0f);
  EXPECT_EQ(e().zone_inv, 1.0f);
}

// The first weight is 1 only while both level and zone are 0; the zone
// sets its inverse, 8388608 for a zone of 0.
TEST_F(Elc, LevelAndZoneSetTheFirstWeightAndTheInverseZone) {
  ASSERT_EQ(err(id::elc_transition_level, f32le(2.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  ASSERT_EQ(err(id::elc_transition_zone, f32le(0.5f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  EXPECT_FLOAT_EQ(e().zone_inv, 2.0f);
  ASSERT_EQ(err(id::elc_transition_level, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  ASSERT_EQ(err(id::elc_transition_zone, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().zone_inv, 8388608.0f);
}

// A transition time ramps from the first weight at half the drive cycle per
// time; 0 switches at once.
TEST_F(Elc, TransitionTimeSetsWeightsAndRate) {
  ASSERT_EQ(err(id::elc_transition_time, f32le(0.2f)), 0);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().weight[1], 0.0f);
  EXPECT_FLOAT_EQ(e().rate, 0.5f * drv::tc_cycle_time / 0.2f);
  ASSERT_EQ(err(id::elc_transition_time, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  EXPECT_EQ(e().weight[1], 1.0f);
  EXPECT_EQ(e().rate, 1.0f);
}

// The stop time counts whole drive cycles and restarts its counter.
TEST_F(Elc, StopTimeIsWholeDriveCycles) {
  const float tc = drv::tc_cycle_time;
  ASSERT_GT(tc, 0.0f);
  e().stop_count = 7;
  ASSERT_EQ(err(id::elc_stall_stop_time, f32le(10.5f * tc)), 0);
  EXPECT_EQ(e().stop_cycles, 10u);
  EXPECT_FLOAT_EQ(read_f32(id::elc_stall_stop_time), 10.0f * tc);
  EXPECT_EQ(e().stop_count, 0u);
  ASSERT_EQ(err(id::elc_stall_stop_time, f32le(0.0f)), 0);
  EXPECT_EQ(e().stop_cycles, 0u);
}

class ElcRefusal : public drvtest::RefusalTest<Elc> {};
TEST_P(ElcRefusal, IsRefused) { expect_refused(); }

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Cases, ElcRefusal,
    ::testing::Values(drvtest::RefusalCase{"LevelNegative", id::elc_transition_level, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"LevelNan", id::elc_transition_level, f32le(kNan), 73},
                      drvtest::RefusalCase{"ZoneNegative", id::elc_transition_zone, f32le(-0.1f), 52},
                      drvtest::RefusalCase{"ZoneInf", id::elc_transition_zone, f32le(kInf), 73},
                      drvtest::RefusalCase{"TimeAboveOne", id::elc_transition_time, f32le(1.5f), 40},
                      drvtest::RefusalCase{"TimeNegative", id::elc_transition_time, f32le(-0.1f), 52},
                      drvtest::RefusalCase{"StopTimeNegative", id::elc_stall_stop_time, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"StopTimeNan", id::elc_stall_stop_time, f32le(kNan), 73}),
    drvtest::refusal_name);

}  // namespace
