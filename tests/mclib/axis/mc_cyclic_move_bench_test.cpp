// The cyclic set-value moves on the block bench: the datapoint request, the
// configuration, status read and start lists, the set values written into
// the datapoint every cycle (with the unwrapping onto the period), the
// stop when Enable falls, the reuse of the receive channel, the limits
// sent, a takeover, the override held at 100 % and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_move.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_override.h"
#include "mc_power.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the manager answers for the datapoint.
constexpr uint8_t kStation = 5;
constexpr uint32_t kOffset = 16;
constexpr uint16_t kBitOffset = 8 * 48;
constexpr uint16_t kDataType = 64;

// The real axis's ParIDs of the roles the moves use.
constexpr uint16_t kSpeedPos = 161, kSpeedNeg = 162, kAccPos = 163, kDecPos = 164;
constexpr uint16_t kHalt = 1009, kMovementStop = 1065;
constexpr uint16_t kPositionSource = 780, kStartPosition = 778;
constexpr uint16_t kSpeedSource = 643, kStartSpeed = 641;
constexpr uint16_t kVirtualPosition = 412;

uint16_t entry_u16(const ParListEntry& e) {
  return static_cast<uint16_t>(e.value[0] | e.value[1] << 8);
}
const ParListEntry* find(const BenchAction& l, uint16_t id) {
  for (const ParListEntry& e : l.entries) {
    if (e.par_id == id) return &e;
  }
  return nullptr;
}

// A bench of its own for one case, its axis switched on.
void switch_on(BlockBench& bench) {
  MC_Power_typ power{};
  power.Axis = bench.real();
  power.Enable = 1;
  MC_Power(&power);
  ASSERT_EQ(power.Status, 1);
}

// The four blocks behind one interface.
struct Cyclic {
  uint16_t fb;
  MC_ZK_MoveCyclicPosition_typ p{};
  MC_ZK_MoveCyclicPositionExt_typ px{};
  MC_ZK_MoveCyclicVelocity_typ v{};
  MC_ZK_MoveCyclicVelocityExt_typ vx{};

  Cyclic(uint16_t fb_number, MOVIQAXIS_typ* axis) : fb(fb_number) {
    p.Axis = px.Axis = v.Axis = vx.Axis = axis;
  }
  void call() {
    switch (fb) {
      case mc::mcFB_MOVE_CYCLIC_POSITION: MC_ZK_MoveCyclicPosition(&p); break;
      case mc::mcFB_MOVE_CYCLIC_POSITION_EXT: MC_ZK_MoveCyclicPositionExt(&px); break;
      case mc::mcFB_MOVE_CYCLIC_VELOCITY: MC_ZK_MoveCyclicVelocity(&v); break;
      default: MC_ZK_MoveCyclicVelocityExt(&vx); break;
    }
  }
  void enable(bool on) { p.Enable = px.Enable = v.Enable = vx.Enable = on ? 1 : 0; }
  void position(int32_t whole, float real) {
    p.CyclicPositionInt = px.CyclicPositionInt = whole;
    p.CyclicPositionReal = px.CyclicPositionReal = real;
  }
  void speed(float s) { v.CyclicVelocity = vx.CyclicVelocity = s; }
  void set_value_par_id(uint16_t id) {
    p.SetValueParID = px.SetValueParID = v.SetValueParID = vx.SetValueParID = id;
  }
  bool velocity_kind() const {
    return fb == mc::mcFB_MOVE_CYCLIC_VELOCITY || fb == mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT;
  }
#define CY_OUT(name)                                                                       \
  auto name() const {                                                                      \
    return fb == 84 ? p.name : fb == 124 ? px.name : fb == 92 ? v.name : vx.name;          \
  }
  CY_OUT(Active)
  CY_OUT(Busy)
  CY_OUT(CommandAborted)
  CY_OUT(Error)
  CY_OUT(ErrorID)
  CY_OUT(CyclicParID)
  CY_OUT(step)
#undef CY_OUT
};

class CyclicMoveTest : public ::testing::Test {
 protected:
  explicit CyclicMoveTest(const BenchOptions& o = {}) : b_(o) {
    power_.Axis = b_.real();
    power_.Enable = 1;
    MC_Power(&power_);
    EXPECT_EQ(power_.Status, 1);
    b_.clear_actions();
  }
  MOVIQAXIS_typ* axis() { return b_.real(); }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  mc::McMod* mod() { return obj()->mc_mod; }
  std::vector<BenchAction> lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  std::vector<BenchAction> stops() { return b_.actions(567, mc::mcACTION_PAR_LIST); }
  size_t datapoint_requests() { return b_.actions(568, mc::mcACTION_BRC_DP).size(); }

  // The manager reserves the datapoint in the frame.
  void answer_datapoint() {
    mc::BrcDpRequest* q = mc::brc_dp_request(obj());
    q->done = 1;
    q->station = kStation;
    q->offset = kOffset;
    q->bit_offset = kBitOffset;
    q->bits = 64;
    q->data_type = kDataType;
    q->frame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame_.data()));
  }
  // What the frame holds at the datapoint.
  int32_t sent_whole() {
    int32_t v;
    std::memcpy(&v, frame_.data() + kOffset, 4);
    return v;
  }
  float sent_real() {
    float v;
    std::memcpy(&v, frame_.data() + kOffset + 4, 4);
    return v;
  }

  // Enable, and the manager and drive answer each request until the move
  // is active: datapoint, configuration list, error status 0, start list.
  void activate(Cyclic& c) {
    c.enable(true);
    c.call();
    for (int i = 0; i < 8 && c.Active() == 0 && c.Error() == 0; ++i) {
      switch (c.step()) {
        case mc::mcCYM_DATAPOINT: answer_datapoint(); break;
        case mc::mcCYM_WAIT_CONFIGURE:
        case mc::mcCYM_WAIT_START: b_.complete_list(axis(), ListOutcome::kDone); break;
        case mc::mcCYM_WAIT_STATUS: b_.answer_read(axis(), 0); break;
        default: break;
      }
      c.call();
    }
    ASSERT_EQ(c.Active(), 1) << c.ErrorID() << " in step " << int{c.step()};
  }
  // Enable falls: the stop list, then the drive stands still.
  void stop(Cyclic& c) {
    c.enable(false);
    c.call();
    ASSERT_EQ(c.step(), mc::mcCYM_WAIT_STOP);
    b_.complete_list(axis(), ListOutcome::kDone);
    BlockBench::drive_at_target(axis());
    c.call();
    ASSERT_EQ(c.Busy(), 0);
    ASSERT_EQ(c.step(), mc::mcCYM_IDLE);
  }

  BlockBench b_;
  MC_Power_typ power_{};
  std::array<uint8_t, 64> frame_{};
};

// The whole path of a position move with its own set values: the lists as
// sent, the set values in the datapoint every cycle, and the halt.
TEST_F(CyclicMoveTest, PositionMoveFollowsItsSetValuesUntilEnableFalls) {
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  c.position(2, 0.75f);
  c.p.Velocity = 1000.0f;
  c.p.Deceleration = 3000.0f;
  b_.list()->man_class = 1;
  c.enable(true);
  c.call();
  EXPECT_EQ(c.Busy(), 1);
  ASSERT_EQ(datapoint_requests(), 1u);
  EXPECT_EQ(axis()->request.data, mc::brc_dp_request(obj()));
  EXPECT_EQ(mc::brc_dp_request(obj())->task_class, 1);  // the manager's class
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_CONTINUOUS);
  EXPECT_EQ(obj()->last_cmd_fb, mc::mcFB_MOVE_CYCLIC_POSITION);
  answer_datapoint();
  c.call();

  const BenchAction config = lists().at(0);
  EXPECT_EQ(config.format, mc::mcPARLIST_FORMAT_SHADOW);
  EXPECT_EQ(config.flags, mc::mcPARLIST_TAIL);
  ASSERT_NE(find(config, 923), nullptr);
  EXPECT_EQ(entry_u16(*find(config, 923)), kDataType);
  EXPECT_EQ(entry_u16(*find(config, 922)), kBitOffset);
  ASSERT_NE(find(config, 602), nullptr);  // receive channel 0
  EXPECT_EQ(find(config, 602)->value[0], 2);  // the axis's cyclic-position mode
  ASSERT_NE(find(config, 593), nullptr);
  EXPECT_EQ(entry_u16(*find(config, 593)), kStation);
  EXPECT_EQ(find(config, 593)->value[2] | find(config, 593)->value[3] << 8, 922);
  EXPECT_FLOAT_EQ(entry_f32(*find(config, kSpeedPos)), 1000.0f);
  EXPECT_FLOAT_EQ(entry_f32(*find(config, kSpeedNeg)), 1000.0f);
  EXPECT_EQ(find(config, 1380), nullptr);  // not in torque control
  // The first set value is in the datapoint as soon as the list went out.
  EXPECT_EQ(sent_whole(), 2);
  EXPECT_NEAR(sent_real(), 0.75f, 1e-6f);

  b_.complete_list(axis(), ListOutcome::kDone);
  c.call();
  EXPECT_EQ(mod()->master_receive[0].master, axis());
  EXPECT_EQ(mod()->master_receive[0].configured, 1);
  EXPECT_EQ(mc::cyclic_receive_owner_fb(mod()->master_receive[0]), mc::mcFB_MOVE_CYCLIC_POSITION);
  EXPECT_EQ(axis()->request.par_id, 714);
  b_.answer_read(axis(), 0);
  c.call();
  const BenchAction start = lists().at(1);
  EXPECT_EQ(start.flags, mc::mcPARLIST_MOVEMENT);
  EXPECT_EQ(par_ids(start), (std::vector<uint16_t>{kPositionSource, kStartPosition}));
  EXPECT_EQ(entry_u16(start.entries[0]), 542);
  EXPECT_EQ(entry_u16(start.entries[1]), 2);
  b_.complete_list(axis(), ListOutcome::kDone);
  c.call();
  EXPECT_EQ(c.Active(), 1);
  EXPECT_EQ(c.CyclicParID(), 542);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_MOVE_CYCLIC_POSITION);

  // A new set value every cycle.
  c.position(-1, 0.5f);
  c.call();
  EXPECT_EQ(sent_whole(), -1);
  EXPECT_NEAR(sent_real(), 0.5f, 1e-6f);

  b_.clear_actions();
  c.enable(false);
  c.call();
  EXPECT_EQ(c.Active(), 0);
  EXPECT_EQ(c.CyclicParID(), 0);
  EXPECT_EQ(c.Busy(), 1);
  const BenchAction halt = stops().at(0);
  EXPECT_EQ(par_ids(halt), std::vector<uint16_t>{kHalt});
  EXPECT_FLOAT_EQ(entry_f32(halt.entries[0]), 3000.0f);
  EXPECT_EQ(halt.format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_STANDSTILL);
  b_.complete_list(axis(), ListOutcome::kDone);
  c.call();
  EXPECT_EQ(c.Busy(), 1);  // still moving
  BlockBench::drive_at_target(axis());
  c.call();
  EXPECT_EQ(c.Busy(), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(par_list_free(obj()), true);
  EXPECT_EQ(mod()->receive_lock, 0);
}

// Any later cyclic move of the axis (any kind) reuses the channel: no new
// datapoint and no status read of a channel that works.
TEST_F(CyclicMoveTest, LaterMovesOfAnyKindReuseTheReceiveChannel) {
  Cyclic first(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  ASSERT_NO_FATAL_FAILURE(activate(first));
  ASSERT_NO_FATAL_FAILURE(stop(first));
  for (const uint16_t fb : {mc::mcFB_MOVE_CYCLIC_POSITION, mc::mcFB_MOVE_CYCLIC_POSITION_EXT,
                            mc::mcFB_MOVE_CYCLIC_VELOCITY, mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT}) {
    b_.clear_actions();
    Cyclic c(fb, axis());
    c.speed(10.0f);
    ASSERT_NO_FATAL_FAILURE(activate(c)) << fb;
    EXPECT_EQ(datapoint_requests(), 0u) << fb;
    EXPECT_EQ(c.CyclicParID(), 542) << fb;
    EXPECT_EQ(mod()->master_receive[1].master, nullptr) << fb;
    ASSERT_NO_FATAL_FAILURE(stop(c));
  }
}

// Five channels used by other axes or kinds: 29228 before anything is
// sent, and the axis is not claimed.
TEST_F(CyclicMoveTest, NoFreeReceiveChannelIsRefused) {
  MOVIQAXIS_typ other{};
  for (mc::MasterReceiveChannel& ch : mod()->master_receive) ch.master = &other;
  mod()->master_receive[2].master = axis();  // this axis's master position, not a cyclic move's
  Cyclic c(mc::mcFB_MOVE_CYCLIC_VELOCITY, axis());
  c.enable(true);
  c.call();
  EXPECT_EQ(c.Error(), 1);
  EXPECT_EQ(c.ErrorID(), mc::mcERR_RECEIVE_FULL);
  EXPECT_EQ(datapoint_requests(), 0u);
  EXPECT_EQ(mod()->receive_lock, 0);
}

// The limits of the configuration list: 0 (or values that are small after
// scaling) give the axis's limit values on a real axis, others go for both
// directions; a velocity move always sends the axis's maximum speeds.
TEST_F(CyclicMoveTest, SmallLimitsGiveTheAxisLimits) {
  struct Case {
    uint16_t fb;
    float v, acc;
    float sent_v, sent_acc;
  };
  const Case cases[] = {
      {mc::mcFB_MOVE_CYCLIC_POSITION, 0.0f, 0.0f, 100000.0f, 400000.0f},
      {mc::mcFB_MOVE_CYCLIC_POSITION, 0.5f, 0.1f, 100000.0f, 400000.0f},
      {mc::mcFB_MOVE_CYCLIC_POSITION, 1234.0f, 5678.0f, 1234.0f, 5678.0f},
      {mc::mcFB_MOVE_CYCLIC_VELOCITY, 1234.0f, 0.0f, 100000.0f, 400000.0f},
  };
  for (const Case& k : cases) {
    BlockBench bench;
    switch_on(bench);
    Cyclic c(k.fb, bench.real());
    c.set_value_par_id(kVirtualPosition);
    c.p.Velocity = k.v;
    c.speed(k.v);
    c.p.Acceleration = c.v.Acceleration = k.acc;
    c.enable(true);
    c.call();
    const std::vector<BenchAction> l = bench.actions(567, mc::mcACTION_PAR_LIST_LIB);
    ASSERT_EQ(l.size(), 1u) << k.fb << " " << k.v;
    for (const uint16_t id : {kSpeedPos, kSpeedNeg}) {
      ASSERT_NE(find(l[0], id), nullptr) << k.fb << " " << k.v;
      EXPECT_FLOAT_EQ(entry_f32(*find(l[0], id)), k.sent_v) << k.fb << " " << k.v;
    }
    ASSERT_NE(find(l[0], kAccPos), nullptr) << k.fb << " " << k.acc;
    EXPECT_FLOAT_EQ(entry_f32(*find(l[0], kAccPos)), k.sent_acc) << k.fb << " " << k.acc;
    // Deceleration 0 in every case: the axis's limit.
    ASSERT_NE(find(l[0], kDecPos), nullptr) << k.fb;
    EXPECT_FLOAT_EQ(entry_f32(*find(l[0], kDecPos)), 400000.0f) << k.fb;
    // No receive-channel entries with a drive ParID as source.
    EXPECT_EQ(find(l[0], 923), nullptr);
    EXPECT_EQ(bench.actions(568, mc::mcACTION_BRC_DP).size(), 0u);
  }
}

// A drive ParID as source with nothing left to configure: the start
// command comes at once and names that ParID.
TEST_F(CyclicMoveTest, NothingToConfigureGoesStraightToTheStart) {
  Cyclic first(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  first.set_value_par_id(kVirtualPosition);
  ASSERT_NO_FATAL_FAILURE(activate(first));
  ASSERT_NO_FATAL_FAILURE(stop(first));
  b_.clear_actions();
  Cyclic again(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  again.set_value_par_id(kVirtualPosition);
  again.enable(true);
  again.call();
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(par_ids(lists()[0]), (std::vector<uint16_t>{kPositionSource, kStartPosition}));
  EXPECT_EQ(entry_u16(lists()[0].entries[0]), kVirtualPosition);
  b_.complete_list(axis(), ListOutcome::kDone);
  again.call();
  EXPECT_EQ(again.Active(), 1);
  EXPECT_EQ(again.CyclicParID(), kVirtualPosition);
  EXPECT_EQ(b_.actions(165, mc::mcACTION_READ_PARID).size(), 0u);
}

// The velocity move's arithmetic block: created once per start, the
// constant zero (or AddParID) added, the sum as the speed source; the set
// speed in the datapoint's real part, the stop deceleration clamped to the
// axis's maximum, and the movement stop with StopMode.
TEST_F(CyclicMoveTest, VelocityMoveThroughTheArithmeticBlock) {
  Cyclic c(mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT, axis());
  c.speed(250.0f);
  c.vx.AddParID = 584;
  c.vx.StopMode = 1;
  c.vx.StartMode = 1;
  c.vx.InterpolationMode = 3;
  c.vx.Deceleration = 1.0e7f;  // above the axis's 400000
  ASSERT_NO_FATAL_FAILURE(activate(c));
  const BenchAction config = lists().at(0);
  const uint16_t slot = c.vx.slot;
  const auto arith = [slot](uint8_t p) { return static_cast<uint16_t>(0x8600 + 8 * p + slot); };
  ASSERT_NE(find(config, 777), nullptr);
  EXPECT_EQ(entry_u16(*find(config, 777)), arith(0));
  EXPECT_EQ(entry_u16(*find(config, arith(0))), 1);
  EXPECT_EQ(entry_u16(*find(config, arith(2))), 584);
  EXPECT_EQ(find(config, 602)->value[0], 3);
  const BenchAction start = lists().back();
  EXPECT_EQ(par_ids(start), (std::vector<uint16_t>{arith(1), kSpeedSource, kStartSpeed}));
  EXPECT_EQ(entry_u16(start.entries[0]), 542);
  EXPECT_EQ(entry_u16(start.entries[1]), arith(5));
  EXPECT_EQ(entry_u16(start.entries[2]), 3);
  EXPECT_EQ(sent_whole(), 0);
  EXPECT_FLOAT_EQ(sent_real(), 250.0f);

  c.enable(false);
  c.call();
  const BenchAction s = stops().at(0);
  EXPECT_EQ(par_ids(s), std::vector<uint16_t>{kMovementStop});
  EXPECT_FLOAT_EQ(entry_f32(s.entries[0]), 400000.0f);

  // The next velocity move finds the same drive block.
  b_.complete_list(axis(), ListOutcome::kDone);
  BlockBench::drive_at_target(axis());
  c.call();
  b_.clear_actions();
  Cyclic v(mc::mcFB_MOVE_CYCLIC_VELOCITY, axis());
  ASSERT_NO_FATAL_FAILURE(activate(v));
  EXPECT_EQ(v.v.slot, slot);
  EXPECT_EQ(entry_u16(*find(lists().at(0), arith(2))), 292);
}

// Direction 2 takes the direction the axis last moved in, for the whole
// move.
TEST_F(CyclicMoveTest, CurrentDirectionIsKeptForTheWholeMove) {
  BlockBench::drive_velocity(axis(), -40.0f);
  Cyclic c(mc::mcFB_MOVE_CYCLIC_VELOCITY, axis());
  c.speed(100.0f);
  c.v.Direction = 2;
  ASSERT_NO_FATAL_FAILURE(activate(c));
  EXPECT_FLOAT_EQ(sent_real(), -100.0f);
  BlockBench::drive_velocity(axis(), 80.0f);
  c.speed(120.0f);
  c.call();
  EXPECT_FLOAT_EQ(sent_real(), -120.0f);
}

// Another block commanding the axis: CommandAborted until Enable falls, no
// stop from this block.
TEST_F(CyclicMoveTest, TakeoverAbortsWithoutAStop) {
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  ASSERT_NO_FATAL_FAILURE(activate(c));
  b_.clear_actions();
  obj()->owner_fb = mc::mcFB_HALT;
  ++obj()->owner_counter;
  c.call();
  EXPECT_EQ(c.CommandAborted(), 1);
  EXPECT_EQ(c.Active(), 0);
  EXPECT_EQ(c.Busy(), 0);
  EXPECT_EQ(c.CyclicParID(), 0);
  c.call();
  EXPECT_EQ(c.CommandAborted(), 1);
  c.enable(false);
  c.call();
  EXPECT_EQ(c.CommandAborted(), 0);
  EXPECT_TRUE(b_.actions().empty());
  ASSERT_FALSE(b_.traces().empty());
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
}

// IgnoreOverride: the axis runs at 100 % in state 2053 and gets its own
// override back when the move ends.
TEST_F(CyclicMoveTest, IgnoreOverrideHoldsTheDriveAtFullOverride) {
  obj()->override_vel = 0.5f;
  obj()->override_acc = 0.25f;
  mc::SetOverride(axis(), 0.5f, 0.25f);
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION_EXT, axis());
  c.px.IgnoreOverride = 1;
  ASSERT_NO_FATAL_FAILURE(activate(c));
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CYCLIC_NO_OVERRIDE);
  EXPECT_EQ(axis()->override_a, 10000);
  EXPECT_EQ(axis()->override_b, 10000);
  ASSERT_NO_FATAL_FAILURE(stop(c));
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(axis()->override_a, 5000);
  EXPECT_EQ(axis()->override_b, 2500);

  // Also when the move ends in an error: the axis in Errorstop.
  ASSERT_NO_FATAL_FAILURE(activate(c));
  EXPECT_EQ(axis()->override_a, 10000);
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  c.call();
  EXPECT_EQ(c.ErrorID(), mc::mcERR_CONTINUOUS_MOVE);
  EXPECT_EQ(axis()->override_a, 5000);
  EXPECT_EQ(axis()->override_b, 2500);
  // Set again while the block waits in its error: left as it is.
  mc::SetOverride(axis(), 0.75f, 0.75f);
  c.call();
  EXPECT_EQ(axis()->override_a, 7500);
}

// The receive channel's error status: read again up to ten more times,
// then 29244; an error answer gives 29226.
TEST_F(CyclicMoveTest, ReceiveChannelErrorStatus) {
  for (const bool error_answer : {false, true}) {
    BlockBench bench;
    switch_on(bench);
    mc::McObj* o = BlockBench::obj(bench.real());
    Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, bench.real());
    c.enable(true);
    c.call();
    mc::brc_dp_request(o)->done = 1;
    c.call();
    bench.complete_list(bench.real(), ListOutcome::kDone);
    c.call();
    for (int i = 0; i < 11 && c.Error() == 0; ++i) {
      ASSERT_EQ(c.step(), mc::mcCYM_WAIT_STATUS);
      if (error_answer) {
        bench.answer_service(bench.real(), 0xFFFF);
      } else {
        bench.answer_read(bench.real(), 3);
      }
      c.call();
    }
    EXPECT_EQ(c.ErrorID(), error_answer ? mc::mcERR_DRIVE_ERRORSTOP : uint16_t{mc::mcERR_CYC_CONFIG});
    EXPECT_EQ(bench.actions(165, mc::mcACTION_READ_PARID).size(), error_answer ? 1u : 11u);
    EXPECT_TRUE(par_list_free(o));
  }
}

// A refused datapoint gives 29226 and the receive channel back.
TEST_F(CyclicMoveTest, RefusedDatapointGivesTheChannelBack) {
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  c.enable(true);
  c.call();
  mc::brc_dp_request(obj())->error = 1;
  c.call();
  EXPECT_EQ(c.ErrorID(), mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(mod()->master_receive[0].master, nullptr);
  EXPECT_EQ(mod()->receive_lock, 0);
  EXPECT_TRUE(par_list_free(obj()));
  c.enable(false);
  c.call();
  EXPECT_EQ(c.Error(), 0);
}

// Bad inputs are refused before anything reaches the manager.
TEST_F(CyclicMoveTest, BadInputsAreRefused) {
  struct Case {
    const char* what;
    uint16_t fb;
    void (*set)(Cyclic&);
    uint16_t error;
  };
  const Case cases[] = {
      {"Real NaN", 84, [](Cyclic& c) { c.p.CyclicPositionReal = kNaN; }, 29217},
      {"Real inf", 124, [](Cyclic& c) { c.px.CyclicPositionReal = kInf; }, 29217},
      {"Real beyond i32", 84, [](Cyclic& c) { c.p.CyclicPositionReal = 1e12f; }, 29217},
      {"Velocity NaN", 84, [](Cyclic& c) { c.p.Velocity = kNaN; }, 29217},
      {"Acceleration -inf", 124, [](Cyclic& c) { c.px.Acceleration = -kInf; }, 29217},
      {"Deceleration NaN", 92, [](Cyclic& c) { c.v.Deceleration = kNaN; }, 29217},
      {"CyclicVelocity inf", 125, [](Cyclic& c) { c.vx.CyclicVelocity = kInf; }, 29217},
      {"Direction 3", 92, [](Cyclic& c) { c.v.Direction = 3; }, 29217},
      {"Direction 255", 125, [](Cyclic& c) { c.vx.Direction = 255; }, 29217},
      {"InterpolationMode 5", 124, [](Cyclic& c) { c.px.InterpolationMode = 5; }, 29217},
      {"InterpolationMode 255", 125, [](Cyclic& c) { c.vx.InterpolationMode = 255; }, 29217},
      {"CAN", 84, [](Cyclic& c) { c.p.Axis->network_type = 0; }, mc::mcERR_NOT_ON_CAN},
      {"no axis", 92, [](Cyclic& c) { c.v.Axis = nullptr; }, mc::mcERR_AXIS_INVALID},
  };
  for (const Case& k : cases) {
    BlockBench bench;
    switch_on(bench);
    bench.clear_actions();
    const uint16_t counter = BlockBench::obj(bench.real())->cmd_counter;
    Cyclic c(k.fb, bench.real());
    k.set(c);
    c.enable(true);
    c.call();
    EXPECT_EQ(c.Error(), 1) << k.what;
    EXPECT_EQ(c.ErrorID(), k.error) << k.what;
    EXPECT_EQ(c.Busy(), 0) << k.what;
    EXPECT_TRUE(bench.actions().empty()) << k.what;
    EXPECT_EQ(BlockBench::obj(bench.real())->cmd_counter, counter) << k.what;
    c.enable(false);
    c.call();
    EXPECT_EQ(c.Error(), 0) << k.what;
  }
}

// A set value that turns into no number while active is never sent: the
// datapoint keeps the last one and the move ends with the error.
TEST_F(CyclicMoveTest, SetValueWithoutDriveValueWhileActiveEndsTheMove) {
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  c.position(7, 0.0f);
  ASSERT_NO_FATAL_FAILURE(activate(c));
  c.position(7, kNaN);
  c.call();
  EXPECT_EQ(c.ErrorID(), mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(c.Active(), 0);
  EXPECT_EQ(sent_whole(), 7);
}

// The wrapper returns at once while Enable, Busy, CommandAborted and
// Error are FALSE, whatever Active shows.
TEST_F(CyclicMoveTest, QuietBlockReturnsAtOnceEvenWithActiveSet) {
  MC_ZK_MoveCyclicVelocity_typ v{};
  v.Axis = axis();
  v.Active = 1;
  v.step = mc::mcCYM_ACTIVE;
  v.error_id = 1234;
  MC_ZK_MoveCyclicVelocity(&v);
  EXPECT_EQ(v.Active, 1);
  EXPECT_EQ(v.error_id, 1234);
  EXPECT_EQ(v.ErrorID, 0);
  EXPECT_TRUE(b_.actions().empty());
}

// The unwrapping of the sent whole part with a period of 360: onto the
// actual position's period, and off for good after a position outside it.
class CyclicMovePeriodTest : public CyclicMoveTest {
 protected:
  CyclicMovePeriodTest() : CyclicMoveTest(period()) {}
  static BenchOptions period() {
    BenchOptions o;
    o.period = 360;
    return o;
  }
};

TEST_F(CyclicMovePeriodTest, SentPositionIsUnwrappedOntoThePeriod) {
  mc::McModuloData& m = obj()->modulo;
  m.act_period_offset = 720;
  m.act_pos_in_period = 350;
  Cyclic c(mc::mcFB_MOVE_CYCLIC_POSITION, axis());
  c.position(5, 0.0f);
  ASSERT_NO_FATAL_FAILURE(activate(c));
  EXPECT_EQ(sent_whole(), 5 + 720 + 360);
  c.position(340, 0.0f);
  c.call();
  EXPECT_EQ(sent_whole(), 340 + 720);
  c.position(-2, 0.0f);
  c.call();
  EXPECT_EQ(sent_whole(), -2);
  EXPECT_EQ(m.modulo_overflow, 1);
  c.position(5, 0.0f);
  c.call();
  EXPECT_EQ(sent_whole(), 5);  // off for good
}

}  // namespace
