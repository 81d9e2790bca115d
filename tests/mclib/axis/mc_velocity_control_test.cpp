// MC_ZK_VelocityControl on the block bench: the lists from the read of the
// drive's values to the start, the three cyclic values (and their signs for
// an inverse count direction), Enable FALSE with one stop and the
// write-back, a takeover, SetGains once, a lost drive communication, and
// the refusals at the start.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_velocity_control.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Neighbouring values of p lie 8 ids apart and the low three bits stay 7: var(4) is 0x8827, var(5)
// 0x882F and var(6) 0x8837. arith() counts the same way from 0x8600, so arith(6) is 0x8637.
constexpr uint16_t var(uint8_t p) { return static_cast<uint16_t>(0x8800 + 8 * p + 7); }
constexpr uint16_t arith(uint8_t p) { return static_cast<uint16_t>(0x8600 + 8 * p + 7); }

// The drive's values before speed control.
constexpr uint16_t kOld230 = 111;
// These differ from the gains the fixture puts into the block (0.8 and 0.01), so a write-back of
// the block's own inputs would fail the checks for 253 and 255.
constexpr float kOld253 = 0.3f, kOld255 = 0.02f, kOld102 = 0.0004f;

// The low byte comes first, whatever the byte order of the host: {0x27, 0x88} gives 0x8827.
uint16_t entry_u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }
// Returns the last entry with this id, or nullptr when the list has none. The pointer leads into
// l.entries, so l must outlive it. Most checks dereference the result at once and therefore need
// the id to be in the list.
const ParListEntry* find(const BenchAction& l, uint16_t id) {
  const ParListEntry* found = nullptr;
  for (const ParListEntry& e : l.entries) {
    if (e.par_id == id) found = &e;
  }
  return found;
}

// Writes an axis field by its byte offset; memcpy keeps this free of alignment and aliasing
// trouble.
void put_u32(MOVIQAXIS_typ* a, uint32_t offset, uint32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

// The members are public because the case lambdas of the refusal test reach them through a
// VelocityControlTest reference. A TEST_F class derives from the fixture, and C++ would not let it
// use protected members through a reference to the base.
class VelocityControlTest : public ::testing::Test {
 public:
  VelocityControlTest() {
    entry_.cyc_layout = kLayout;
    entry_.mc_list = obj()->mc_list;
    entry_.drive_cycle_s = 0.0004f;
    // Both axes share the one entry, so the virtual axis finds the same layout and cycle time as
    // the real one.
    for (MOVIQAXIS_typ* x : {b_.real(), b_.virt()}) BlockBench::obj(x)->mod_entry = &entry_;
    mod()->read_capacity = 18;
    mod()->write_capacity = 18;
    mod()->telegram_setup_done = 1;
    mod()->channel_setup_state = 9;
    axis()->hw_byte = 1;
    // The two values give U / R = 3600 / 2 = 1800 units per motor revolution; the factor and the
    // additive speed expected below are worked out from them.
    put_u32(axis(), 364, 3600);  // units per load revolution
    put_u32(axis(), 368, 2);     // motor revolutions per load revolution
    power_.Axis = axis();
    power_.Enable = 1;
    MC_Power(&power_);
    EXPECT_EQ(power_.Status, 1);
    // MC_Power may have left actions of its own; without this they would count in the tests' lists
    // and stops.
    b_.clear_actions();
    vc_.Axis = axis();
    vc_.CyclicVelocity = 100.0f;
    vc_.AdditiveVelocity = 36.0f;
    vc_.AdditiveTorque = 2.5f;
    vc_.TorqueMode = 32;
    vc_.Acceleration = 5000.0f;
    vc_.Deceleration = 6000.0f;
    vc_.SpeedGain = 0.8f;
    vc_.SpeedIntegralTime = 0.01f;
  }
  MOVIQAXIS_typ* axis() { return b_.real(); }
  mc::McObj* obj() { return BlockBench::obj(axis()); }
  mc::McMod* mod() { return obj()->mc_mod; }
  // The read of the old drive values goes out with mcACTION_PAR_LIST_READ_LIB, so it is not among
  // these lists and does not shift their indices.
  std::vector<BenchAction> lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  size_t stops() { return b_.actions(mc::mcSUBJECT_MOVE_STOP, mc::mcACTION_MOVE_STOP).size(); }
  // vc_.slot[i] is the block's own index into the shared write slots, so this is meaningful only
  // once the block has taken its slots. The bytes are read back as a raw float.
  float slot(int i) {
    float v;
    std::memcpy(&v, mod()->write_slots[vc_.slot[i]].value, sizeof v);
    return v;
  }

  // Calls the block, and the drive answers each list it gets (the read
  // list with its values), until the block reaches `until`.
  void run_until(uint16_t until, int calls = 20) {
    // The call limit turns a block that hangs into a failed assertion instead of an endless loop.
    // If the step is already `until`, the block is not called at all.
    for (int i = 0; i < calls && vc_.step != until; ++i) {
      const size_t before = b_.actions().size();
      MC_ZK_VelocityControl(&vc_);
      // Nothing new was sent, so there is nothing to answer; going on would complete the previous
      // list a second time.
      if (b_.actions().size() == before) continue;
      // Only the newest action is answered, which assumes that one call sends at most one action
      // needing a reply.
      const BenchAction& a = b_.actions().back();
      if (a.subject == 3) {
        b_.finish_stop(axis());
        continue;
      }
      if (a.subject != 567) continue;
      // The values have to be in place before complete_list reports the read as done. 230 is a
      // 16-bit value, hence length 2; the others are 4-byte floats.
      if (a.action == mc::mcACTION_PAR_LIST_READ_LIB) {
        b_.answer_list_read(axis(), 230, &kOld230, 2);
        b_.answer_list_read(axis(), 253, &kOld253, 4);
        b_.answer_list_read(axis(), 255, &kOld255, 4);
        b_.answer_list_read(axis(), 102, &kOld102, 4);
      }
      b_.complete_list(axis(), ListOutcome::kDone);
    }
    // A fatal assertion in a helper leaves only the helper, so the calling test still runs on
    // after a failure here.
    ASSERT_EQ(vc_.step, until) << vc_.ErrorID;
  }
  void start() {
    vc_.Enable = 1;
    run_until(mc::mcVC_RUNNING);
    // run_until returns as soon as the step changes to running; this call is the first that begins
    // in that step.
    MC_ZK_VelocityControl(&vc_);
  }

  static constexpr uint8_t kLayout[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};
  BlockBench b_;
  mc::McModEntry entry_{};
  MC_Power_typ power_{};
  MC_ZK_VelocityControl_typ vc_{};
};

TEST_F(VelocityControlTest, EnableRunsSpeedControlAndEnableFalseStopsOnceAndWritesBack) {
  start();
  EXPECT_EQ(vc_.Active, 1);
  EXPECT_EQ(vc_.Busy, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_VELOCITY_CONTROL);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_VELOCITY_CONTROL);
  const std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 3u);  // drive blocks, configuration, start
  // The drive blocks and the monitor values.
  EXPECT_EQ(entry_u16(*find(l[0], 777)), arith(0));
  // 3600 / 2, with the sign of the count direction.
  EXPECT_EQ(entry_f32(*find(l[0], arith(6))), 1800.0f);  // U / R
  EXPECT_EQ(entry_u16(*find(l[0], 788)), arith(5));
  // The configuration.
  EXPECT_EQ(entry_u16(*find(l[1], 643)), var(4));
  EXPECT_EQ(entry_u16(*find(l[1], 288)), var(5));
  EXPECT_EQ(entry_u16(*find(l[1], 829)), 54);
  EXPECT_EQ(entry_u16(*find(l[1], 826)), var(6));
  EXPECT_EQ(entry_f32(*find(l[1], 102)), 0.0004f);
  EXPECT_EQ(entry_u16(*find(l[1], 230)), 113);
  EXPECT_EQ(find(l[1], 253), nullptr);  // no SetGains
  // The start: the axis's speed limits, the ramps, then the command.
  EXPECT_EQ(par_ids(l[2]).back(), 641);
  EXPECT_EQ(entry_u16(*find(l[2], 1032)), 8);
  EXPECT_EQ(entry_f32(*find(l[2], 163)), 5000.0f);
  EXPECT_EQ(entry_f32(*find(l[2], 164)), 6000.0f);
  // The cyclic values: set speed, additive speed x R / U, torque.
  EXPECT_EQ(slot(0), 100.0f);
  // 36 * 2 / 3600 = 0.02. This value is calculated and so compared with a tolerance, while the set
  // speed and the torque pass through unchanged and must match exactly.
  EXPECT_FLOAT_EQ(slot(1), 36.0f * 2.0f / 3600.0f);
  EXPECT_EQ(slot(2), 2.5f);
  vc_.CyclicVelocity = 250.0f;
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(slot(0), 250.0f);

  vc_.Enable = 0;
  BlockBench::drive_moving(axis());
  // run_until confirms the stop command itself, but the drive is still shown as moving, so the
  // block has to stay in the step after the stop.
  run_until(mc::mcVC_STOP + 1);
  for (int i = 0; i < 3; ++i) MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(lists().size(), 3u);  // no write-back while the axis moves
  BlockBench::drive_at_target(axis());
  run_until(mc::mcVC_IDLE);
  EXPECT_EQ(stops(), 1u);
  // A named copy, because lists() returns a temporary and the lookups below point into its
  // entries.
  const BenchAction back = lists().back();
  EXPECT_EQ(entry_u16(*find(back, 230)), kOld230);
  EXPECT_EQ(entry_f32(*find(back, 253)), kOld253);
  EXPECT_EQ(entry_f32(*find(back, 255)), kOld255);
  EXPECT_EQ(entry_f32(*find(back, 102)), kOld102);
  EXPECT_EQ(entry_u16(*find(back, 788)), 114);
  EXPECT_EQ(entry_u16(*find(back, 1032)), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(vc_.Active, 0);
  EXPECT_EQ(vc_.Busy, 0);
  EXPECT_EQ(vc_.CommandAborted, 0);
  EXPECT_EQ(vc_.Error, 0);
  // Semaphore and list lock must both be free again, or a later start on this drive would find
  // them taken.
  EXPECT_EQ(mod()->vel_ctrl_semaphore[0], 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

TEST_F(VelocityControlTest, AnInverseCountDirectionNegatesTheAdditiveValuesAndTheFactor) {
  // 255 is -1 when read as a signed byte. It is set before the start because the factor goes out
  // with the first list.
  reinterpret_cast<uint8_t*>(axis())[360] = 255;
  vc_.TorqueMode = 40;
  start();
  EXPECT_EQ(slot(0), 100.0f);
  EXPECT_FLOAT_EQ(slot(1), -36.0f * 2.0f / 3600.0f);
  EXPECT_EQ(slot(2), -2.5f);
  const std::vector<BenchAction> l = lists();
  EXPECT_EQ(entry_f32(*find(l[0], arith(6))), -1800.0f);
  // With mode 40 the torque variable var(6) moves from 826 to 829; in mode 32 above, 826 holds
  // var(6) and 829 holds 54.
  EXPECT_EQ(entry_u16(*find(l[1], 826)), 0);
  EXPECT_EQ(entry_u16(*find(l[1], 829)), var(6));
  // The start list already carries the negated torque, ahead of the cyclic values.
  EXPECT_EQ(entry_f32(*find(l[2], var(6))), -2.5f);
}

TEST_F(VelocityControlTest, MCStopTakingTheAxisEndsWithStopAndWriteBackThenCommandAborted) {
  start();
  // The takeover is imitated by changing state and owner directly; MC_Stop itself is not called.
  obj()->PLCopenAxisState = mc::mcSTATE_STOPPING;  // MC_Stop took the axis
  obj()->owner_fb = 49;
  BlockBench::drive_at_target(axis());
  // The abort ends in the same step as an error; only the outputs tell them apart, with
  // CommandAborted set and Error clear.
  run_until(mc::mcVC_ERROR);
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(entry_u16(*find(lists().back(), 230)), kOld230);
  EXPECT_EQ(vc_.CommandAborted, 1);
  EXPECT_EQ(vc_.Error, 0);
  EXPECT_EQ(vc_.Busy, 0);
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
  // CommandAborted is held for as long as Enable stays TRUE, and the first call with FALSE clears
  // it.
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(vc_.CommandAborted, 1);
  vc_.Enable = 0;
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(vc_.CommandAborted, 0);
  EXPECT_EQ(mod()->vel_ctrl_semaphore[0], 0);
}

TEST_F(VelocityControlTest, SetGainsWritesTheGainsOnceAndGainsSetClearsWithIt) {
  start();
  const size_t before = lists().size();
  vc_.SetGains = 1;
  run_until(mc::mcVC_RUNNING);
  // SetGains stays TRUE over four calls, yet only one list may result: the block reacts to the
  // change and not to the level.
  for (int i = 0; i < 4; ++i) {
    MC_ZK_VelocityControl(&vc_);
    if (lists().size() > before) b_.complete_list(axis(), ListOutcome::kDone);
  }
  ASSERT_EQ(lists().size(), before + 1);
  EXPECT_EQ(par_ids(lists().back()), (std::vector<uint16_t>{253, 255}));
  EXPECT_EQ(entry_f32(lists().back().entries[0]), 0.8f);
  EXPECT_EQ(vc_.GainsSet, 1);
  vc_.SetGains = 0;
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(vc_.GainsSet, 0);
  EXPECT_EQ(lists().size(), before + 1);
}

TEST_F(VelocityControlTest, ALostDriveLeavesTheReadValuesForTheStartUpRestore) {
  start();
  axis()->net_initialised = 0;
  // One call is enough: the values read at the start are put into McMod at once, without a stop or
  // a write-back list being waited for.
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(vc_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(mod()->vel_ctrl_restore, 1);
  EXPECT_EQ(mod()->saved_vel_ctrl_230, kOld230);
  float saved;
  std::memcpy(&saved, &mod()->saved_vel_ctrl[0], sizeof saved);
  EXPECT_EQ(saved, kOld253);
  EXPECT_EQ(mod()->vel_ctrl_semaphore[0], 0);
}

TEST_F(VelocityControlTest, TheStartRefusesWhatSpeedControlCannotRunWith) {
  struct Case {
    const char* what;
    void (*set)(VelocityControlTest&);
    uint16_t error;
  };
  // Both zero rows concern divisors: U / R divides by the value at 368, and the additive speed,
  // scaled by R / U, divides by the one at 364.
  const Case cases[] = {
      {"discrete motion", [](VelocityControlTest& t) { t.obj()->PLCopenAxisState = 1536; },
       mc::mcERR_AXIS_STATE},
      {"torque mode 33", [](VelocityControlTest& t) { t.vc_.TorqueMode = 33; }, mc::mcERR_INVALID_INPUT},
      {"small ramp", [](VelocityControlTest& t) { t.vc_.Acceleration = 0.05f; }, mc::mcERR_INVALID_INPUT},
      {"CAN", [](VelocityControlTest& t) { t.axis()->network_type = 0; }, mc::mcERR_NOT_ON_CAN},
      {"simulated drive, not complete simulation",
       [](VelocityControlTest& t) {
         t.axis()->hw_byte = 129;
         t.axis()->sim_kind = 1;
       },
       mc::mcERR_AXIS_TYPE},
      {"no units per revolution", [](VelocityControlTest& t) { put_u32(t.axis(), 364, 0); },
       mc::mcERR_AXIS_TYPE},
      {"no revolutions", [](VelocityControlTest& t) { put_u32(t.axis(), 368, 0); },
       mc::mcERR_AXIS_TYPE},
      {"NaN speed", [](VelocityControlTest& t) { t.vc_.CyclicVelocity = kNaN; }, mc::mcERR_INVALID_INPUT},
      {"NaN additive", [](VelocityControlTest& t) { t.vc_.AdditiveVelocity = kNaN; }, mc::mcERR_INVALID_INPUT},
      {"NaN torque", [](VelocityControlTest& t) { t.vc_.AdditiveTorque = kNaN; }, mc::mcERR_INVALID_INPUT},
      {"NaN gain", [](VelocityControlTest& t) { t.vc_.SpeedGain = kNaN; }, mc::mcERR_INVALID_INPUT},
      {"inf time",
       [](VelocityControlTest& t) { t.vc_.SpeedIntegralTime = std::numeric_limits<float>::infinity(); },
       mc::mcERR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    VelocityControlTest* t = this;  // the cases change the fixture's axis and block
    // The copy holds the inputs and the block's internal step, so restoring it lets the next row
    // start from idle.
    const MC_ZK_VelocityControl_typ saved = vc_;
    const uint16_t state = obj()->PLCopenAxisState;
    const uint16_t net = axis()->network_type;
    c.set(*t);
    b_.clear_actions();
    vc_.Enable = 1;
    MC_ZK_VelocityControl(&vc_);
    EXPECT_EQ(vc_.ErrorID, c.error) << c.what;
    EXPECT_EQ(vc_.Error, 1) << c.what;
    // The refusal has to come before anything is sent, so that the drive keeps its settings.
    EXPECT_TRUE(b_.actions().empty()) << c.what;
    vc_.Enable = 0;
    MC_ZK_VelocityControl(&vc_);
    EXPECT_EQ(vc_.Error, 0) << c.what;
    EXPECT_EQ(mod()->vel_ctrl_semaphore[0], 0) << c.what;
    vc_ = saved;
    // These fields belong to the axis and not to the block, so restoring vc_ does not bring them
    // back.
    obj()->PLCopenAxisState = state;
    axis()->network_type = net;
    axis()->hw_byte = 1;
    put_u32(axis(), 364, 3600);
    put_u32(axis(), 368, 2);
  }
  // A virtual axis.
  vc_.Axis = b_.virt();
  vc_.Enable = 1;
  MC_ZK_VelocityControl(&vc_);
  EXPECT_EQ(vc_.ErrorID, mc::mcERR_AXIS_TYPE);
}

TEST_F(VelocityControlTest, ASecondInstanceOnTheDriveIsRefused) {
  start();
  MC_ZK_VelocityControl_typ other = vc_;
  // The copy keeps the first 40 bytes, with the axis, and the last 8; what lies between is cleared
  // so that the running step is not inherited. Both numbers depend on the layout of
  // MC_ZK_VelocityControl_typ and must follow any change to it.
  std::memset(reinterpret_cast<uint8_t*>(&other) + 40, 0, sizeof other - 40 - 8);
  other.Enable = 1;
  other.Active = other.Busy = other.CommandAborted = other.Error = other.GainsSet = 0;
  MC_ZK_VelocityControl(&other);
  EXPECT_EQ(other.ErrorID, mc::mcERR_INSTANCE_ACTIVE);
  // The refused instance must not disturb the one that is running.
  EXPECT_EQ(vc_.Active, 1);
}

}  // namespace
