// The autotuning's saved controller parameters on a started drive: the save
// takes every listed parameter's present value (and reports a missing block
// with 1009), the write-back writes the working copy one ParID per call in
// its order, changed working values instead of the saved ones, skips a
// model-based inertia or stiffness of 0, enters a refusal into the error
// FIFO and goes on, and writes nothing when no sequence ran.
#include "drive/ident/tune_saved.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "background_calc.h"
#include "drive/ident/tune_par.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/parid_tab.h"
#include "parid/catalogue.h"
#include "moviq/byte_access.h"

namespace {

namespace id = parid::id;

class TuneSaved : public drvtest::BackgroundCalc {
 protected:
  drv::TuneState& tune() { return axis->tune; }
  void save() { ASSERT_TRUE(run([] { drv::tune_save_data(); })); }
  void release() { ASSERT_TRUE(run([] { drv::tune_free(); })); }
  void set_f32(uint16_t parid, float v) { moviq::put_u32le(var(parid), std::bit_cast<uint32_t>(v)); }
  float get_f32(uint16_t parid) { return std::bit_cast<float>(moviq::get_u32le(var(parid))); }
  // Calls of the write-back until it ends, at most `limit`.
  uint32_t write_back(uint32_t limit = 200) {
    uint32_t calls = 0;
    while (calls < limit) {
      ++calls;
      if (drv::tune_restore_data2() != 0) break;
    }
    return calls;
  }
};

TEST_F(TuneSaved, SaveTakesThePresentValues) {
  set_f32(id::sctrl_prop_amp, 0.75f);
  set_f32(id::mb_inertia2, 0.125f);
  moviq::put_u16le(var(id::ff_mode), 3);
  save();
  ASSERT_NE(tune().saved, nullptr);
  ASSERT_NE(tune().working, nullptr);
  EXPECT_EQ(tune().data_saved, 1u);
  for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) {
    const uint16_t p = drv::tune_saved_parid(i);
    // At the ParID's width: a narrow value holds nothing of its neighbours.
    const unsigned width = parid::scalar_width(drv::ParIdAttr::type(drv::parid_tab[p].attr));
    const uint32_t row = drv::parid_row_u32(p);
    EXPECT_EQ(tune().saved->value[i], width >= 4 ? row : row & ((1u << (8 * width)) - 1)) << p;
    EXPECT_EQ(tune().working->value[i], tune().saved->value[i]) << p;
  }
  EXPECT_EQ(drv::tune_saved_f32(*tune().saved, id::sctrl_prop_amp), 0.75f);
  EXPECT_EQ(drv::tune_saved_f32(*tune().saved, id::mb_inertia2), 0.125f);
  EXPECT_EQ(drv::tune_saved_u32(*tune().saved, id::ff_mode), 3u);
  EXPECT_EQ(drv::tune_saved_index(id::ident_mode), -1);
  EXPECT_TRUE(take_errors().empty());
  release();
  EXPECT_EQ(tune().saved, nullptr);
  EXPECT_EQ(tune().working, nullptr);
  EXPECT_EQ(tune().data_saved, 0u);
}

TEST_F(TuneSaved, SaveWithoutMemory) {
  ASSERT_TRUE(run([this] {
    arm(1);
    drv::tune_save_data();
  }));
  EXPECT_EQ(tune().saved, nullptr);
  EXPECT_EQ(tune().data_saved, 0u);
  EXPECT_EQ(take_errors(), std::vector<uint16_t>{drv::kErrNoMemory});
  // A write-back then has nothing to write.
  tune().seq_running = 1;
  EXPECT_EQ(write_back(), 1u);
}

// The write-back restores what a run changed and writes the working copy's
// changes; the order shows in the call that writes each ParID.
TEST_F(TuneSaved, WriteBackOrder) {
  set_f32(id::mb_inertia1, 0.5f);
  set_f32(id::mb_inertia2, 0.25f);
  save();
  // The run changed the drive's values ...
  struct Change {
    uint16_t parid;
    float value;
    uint32_t call;  // the call of the write-back that writes it
  };
  const Change changes[] = {
      {id::pctrl_prop_amp, 7.0f, 1},
      {id::sctrl_prop_amp, 9.0f, 8},
      {id::isq_filter1_a0, 3.0f, 11},
      {id::isq_filter3_b2, 3.0f, 31},
      {id::lim_jolt_time, 0.5f, 47},
      {id::basis_speed_pos_dir, 11.0f, 51},
      {id::cctrl_additive_torque, 1.0f, 60},
      {id::mb_prop_amp_speed, 4.0f, 72},
  };
  for (const Change& c : changes) set_f32(c.parid, c.value);
  // ... and tuned a gain, which the working copy holds.
  drv::tune_set_f32(*tune().working, id::pctrl_int_action_time, 0.02f);
  // A model-based inertia of 0 is not written back.
  drv::tune_set_f32(*tune().working, id::mb_inertia1, 0.0f);
  tune().seq_running = 1;
  for (uint32_t call = 1; call <= drv::kTuneSavedCount; ++call) {
    ASSERT_EQ(drv::tune_restore_data2(), 0) << call;
    for (const Change& c : changes) {
      const float expected = call >= c.call ? drv::tune_saved_f32(*tune().saved, c.parid) : c.value;
      EXPECT_EQ(get_f32(c.parid), expected) << "ParID " << c.parid << " after call " << call;
    }
    if (call == 2) {
      EXPECT_EQ(get_f32(id::pctrl_int_action_time), 0.02f);
    }
  }
  EXPECT_EQ(drv::tune_restore_data2(), 1);
  EXPECT_EQ(tune().sub_step, 0u);
  EXPECT_EQ(get_f32(id::mb_inertia1), 0.5f);  // skipped: the drive keeps its value
  EXPECT_EQ(get_f32(id::mb_inertia2), 0.25f);
  EXPECT_TRUE(take_errors().empty());
  // Once written back, a second write-back writes nothing.
  set_f32(id::pctrl_prop_amp, 7.0f);
  EXPECT_EQ(write_back(), 1u);
  EXPECT_EQ(get_f32(id::pctrl_prop_amp), 7.0f);
  release();
}

// A value its handler refuses goes into the error FIFO, and the write-back
// goes on with the next ParID.
TEST_F(TuneSaved, WriteBackGoesOnAfterARefusal) {
  save();
  drv::tune_set_f32(*tune().working, id::pctrl_prop_amp, std::bit_cast<float>(0x7FC00000u));  // NaN
  set_f32(id::pctrl_int_action_time, 5.0f);
  tune().seq_running = 1;
  EXPECT_EQ(write_back(), drv::kTuneSavedCount + 1);
  EXPECT_EQ(take_errors(), std::vector<uint16_t>{drv::kErrInvalidFloat});
  EXPECT_EQ(get_f32(id::pctrl_int_action_time), drv::tune_saved_f32(*tune().saved, id::pctrl_int_action_time));
  release();
}

// No sequence ran: nothing is written.
TEST_F(TuneSaved, NoSequenceNoWriteBack) {
  save();
  set_f32(id::pctrl_prop_amp, 7.0f);
  EXPECT_EQ(write_back(), 1u);
  EXPECT_EQ(get_f32(id::pctrl_prop_amp), 7.0f);
  // With the restore flag the saved values replace a run's results.
  drv::tune_set_f32(*tune().working, id::pctrl_prop_amp, 3.0f);
  tune().restore = 1;
  ASSERT_TRUE(run([] { drv::tune_restore_data(); }));
  EXPECT_EQ(drv::tune_saved_f32(*tune().working, id::pctrl_prop_amp),
            drv::tune_saved_f32(*tune().saved, id::pctrl_prop_amp));
  release();
}

}  // namespace
