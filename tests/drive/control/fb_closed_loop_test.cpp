// Position-event blocks on the default cell's closed loop in complete
// simulation: a latch on trigger 1 while the axis moves, and a cam switch
// on the moving axis's actual position with its switch delays. The manager's
// system time runs with the cycles, as in the cell.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/fb/camcon_block.h"
#include "drive/runtime/fb/latch_block.h"
#include "parid/catalogue.h"

namespace {

namespace id = parid::id;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;

constexpr uint16_t kCreate = 777;

class FbClosedLoop : public drvtest::ClosedLoopDrive {
 protected:
  // A cycle with the system time of the cell.
  void tick() {
    config->system_time_us += drvtest::cell::kCycleUs;
    cycle();
  }
  // A block parameter's word, read between cycles.
  uint32_t get(uint16_t parid) {
    const drvtest::Answer a = read(parid);
    EXPECT_EQ(a.parid, parid);
    uint32_t v = 0;
    for (size_t k = 0; k < a.data.size() && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
    return v;
  }
  // Starts a move to `target` at the cell's full speed.
  void start_move(int32_t target) {
    ASSERT_EQ(err(id::basis_start_absolute, drvtest::cat(i32le(target), u16le(0))), 0);
  }
  int32_t actual() { return enc(0).act_int; }
};

uint16_t latch(unsigned p) { return parid::FctBlkParId(drv::kFbTypeLatch, p, 0); }
uint16_t camcon(unsigned p) { return parid::FctBlkParId(drv::kFbTypeCamcon, p, 0); }

// Trigger 1 is forced between two cycles of a move at full speed: its
// edge carries the time of the cycle before, and the latch gives the
// encoder position of that cycle, not the one of the cycle that sees it.
TEST_F(FbClosedLoop, ALatchOnTriggerOneGivesThePositionAtTheEdgesStamp) {
  ASSERT_EQ(err(kCreate, u16le(latch(0))), 0);
  ASSERT_EQ(err(latch(1), u16le(id::enc1_act_pos)), 0);
  ASSERT_EQ(err(latch(2), u16le(id::din_status_trigger1)), 0);
  ASSERT_EQ(err(id::din_force_enable_bits, drvtest::Bytes{static_cast<uint8_t>(drv::kDinTrigger1)}), 0);
  ASSERT_EQ(err(latch(0), u16le(4)), 0);  // every rising edge
  ASSERT_NO_FATAL_FAILURE(start_move(100000));
  for (int k = 0; k < 1000; ++k) tick();  // 0.4 s: well past the acceleration
  const int32_t at_edge = actual();
  ASSERT_EQ(write(id::din_force_function, drvtest::Bytes{static_cast<uint8_t>(drv::kDinTrigger1)}).error(), 0);
  tick();
  const int32_t next = actual();
  ASSERT_GT(next - at_edge, 15);  // about 20 units per cycle
  EXPECT_EQ(get(latch(14)), 1u);
  EXPECT_EQ(static_cast<int32_t>(get(latch(12))), at_edge);
  EXPECT_EQ(get(latch(18)), 1u);
}

// Interval 100000, a cam 20000..30000, switch-on 10 ms and switch-off 5 ms
// early: at the cell's 50000 units/s the output switches at about 19500
// and 29750, and again 100000 further.
TEST_F(FbClosedLoop, ACamSwitchOnTheMovingAxisSwitchesAtThePredictedPositions) {
  ASSERT_EQ(err(kCreate, u16le(camcon(0))), 0);
  ASSERT_EQ(err(camcon(1), u16le(id::enc1_act_pos)), 0);
  ASSERT_EQ(err(camcon(3), i32le(100000)), 0);
  ASSERT_EQ(err(camcon(4), f32le(0.01f)), 0);
  ASSERT_EQ(err(camcon(5), f32le(0.005f)), 0);
  ASSERT_EQ(err(camcon(8), u16le(1)), 0);
  ASSERT_EQ(err(camcon(9), u16le(1)), 0);
  ASSERT_EQ(err(camcon(10), f32le(20000.0f)), 0);
  ASSERT_EQ(err(camcon(11), f32le(30000.0f)), 0);
  ASSERT_EQ(err(camcon(0), u16le(2)), 0);
  ASSERT_NO_FATAL_FAILURE(start_move(140000));
  std::vector<std::pair<int32_t, uint32_t>> switches;
  uint32_t last = get(camcon(12));
  EXPECT_EQ(last, 0u);
  for (int k = 0; k < 8000 && switches.size() < 4; ++k) {
    tick();
    const uint32_t out = get(camcon(12));
    if (out != last) switches.push_back({actual(), out});
    last = out;
  }
  ASSERT_EQ(switches.size(), 4u);
  const int32_t want[] = {19500, 29750, 119500, 129750};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(switches[k].first, want[k], 25) << k;
    EXPECT_EQ(switches[k].second, k % 2 == 0 ? 1u : 0u) << k;
  }
  EXPECT_NEAR(std::bit_cast<float>(get(camcon(13))), drvtest::cell::kMaxSpeed, 500.0f);
}

}  // namespace
