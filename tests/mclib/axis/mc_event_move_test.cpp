// The event moves on the block bench: the list that sets up the drive's
// comparator, variable block and event start, Active while armed, Done
// once the drive ran the movement (modes 1, 2 and 3), the target rounding,
// the period checks, the reuse of the drive blocks by a later event move,
// the InVelocity window, Execute dropped while armed, a takeover, a refused
// list and bad inputs as an application gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_event_move.h"
#include "mc_frame.h"
#include "mc_power.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

// The refusal cases feed these as speeds, positions, distances and ramps. Such values must be
// caught before any conversion to drive units, because converting a NaN or an infinity to an
// integer is undefined in C++.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint16_t kEventInput = 584;  // a user I4 variable of the drive
constexpr float kAcc = 200000.0f;      // the bench's basis-move ramps: equal to the shadows

// The ParIDs of the first drive blocks of the upper bank (slot 7).
constexpr uint16_t cmp(uint8_t p) { return static_cast<uint16_t>(0x9200 + 8 * p + 7); }
// Both helpers place parameter p eight IDs apart and add slot 7: var(0) is 0x8807 and var(4) is
// 0x8827, cmp(4) is 0x9227. The tests find a position target at var(0) and a velocity target at
// var(4).
constexpr uint16_t var(uint8_t p) { return static_cast<uint16_t>(0x8800 + 8 * p + 7); }
constexpr uint16_t kCreate = 777;
constexpr uint16_t kMode = 1015, kEventParID = 1016, kTargetParID = 1017, kSpeedParID = 1018,
                   kCommand = 1019, kStatus = 1020;

// Joins the two value bytes with the low byte first. The shift promotes to int, hence the cast
// back.
uint16_t entry_u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }

// The value of the entry with a ParID (the last one), or -1.
int64_t value_of(const BenchAction& l, uint16_t id) {
  // The loop runs on after a match, so a ParID sent twice gives its later value. Two-byte entries
  // are zero-extended and the others read as signed 32-bit, so a sent -1 looks the same as a
  // missing entry; count_of() tells the two apart. A float entry would come back as its raw bits.
  int64_t v = -1;
  for (const ParListEntry& e : l.entries) {
    if (e.par_id == id) v = e.length == 2 ? entry_u16(e) : entry_i32(e);
  }
  return v;
}
// Counts the entries with a ParID, so a test can prove that a value was left out of the list or
// sent exactly once.
size_t count_of(const BenchAction& l, uint16_t id) {
  size_t n = 0;
  for (const ParListEntry& e : l.entries) n += e.par_id == id;
  return n;
}

// The three blocks behind one interface.
struct Event {
  uint16_t fb;
  MC_ZK_EventMoveAbsolute_typ a{};
  MC_ZK_EventMoveAdditive_typ d{};
  MC_ZK_EventMoveVelocity_typ v{};

  // Fills the inputs of all three blocks alike, though call() runs only the one chosen by fb. A
  // test that changes an input must therefore write to the member that matches its fb number.
  Event(uint16_t fb_number, MOVIQAXIS_typ* axis, uint16_t mode = 1) : fb(fb_number) {
    a.Axis = d.Axis = v.Axis = axis;
    a.EventParID = d.EventParID = v.EventParID = kEventInput;
    a.Velocity = d.Velocity = v.Velocity = 1000.0f;
    a.Acceleration = d.Acceleration = v.Acceleration = kAcc;
    a.Deceleration = d.Deceleration = v.Deceleration = kAcc;
    a.Mode = d.Mode = v.Mode = mode;
    a.Position = 500.0f;
    d.Distance = 250.0f;
  }
  // Each call() is one cycle of the chosen block. A number other than the absolute or additive one
  // runs the velocity block.
  void call() {
    switch (fb) {
      case mc::mcFB_EVENT_MOVE_ABSOLUTE: MC_ZK_EventMoveAbsolute(&a); break;
      case mc::mcFB_EVENT_MOVE_ADDITIVE: MC_ZK_EventMoveAdditive(&d); break;
      default: MC_ZK_EventMoveVelocity(&v); break;
    }
  }
  void execute(bool on) { a.Execute = d.Execute = v.Execute = on ? 1 : 0; }
// Reads an output from the block that fb selects. The numbers 61 and 62 must agree with the
// constants used in call(), or the outputs would come from a block that never ran. The second name
// exists for the velocity block, whose InVelocity is read through Done().
#define EV_OUT(name, vname) \
  auto name() const { return fb == 61 ? a.name : fb == 62 ? d.name : v.vname; }
  EV_OUT(Done, InVelocity)
  EV_OUT(Busy, Busy)
  EV_OUT(Active, Active)
  EV_OUT(CommandAborted, CommandAborted)
  EV_OUT(Error, Error)
  EV_OUT(ErrorID, ErrorID)
  EV_OUT(step, step)
  EV_OUT(status_offset, status_offset)
#undef EV_OUT
};

class EventMoveTest : public ::testing::Test {
 protected:
  // Brings the bench to the state the event moves start from: both axes share one module entry,
  // the channels count as set up and the real axis is powered. The actions are cleared last, so
  // that a test sees only what its own block sends. Derived fixtures pass other bench options
  // through the parameter.
  explicit EventMoveTest(const BenchOptions& o = {}) : b_(o) {
    entry_.cyc_layout = kLayout;
    entry_.mc_list = obj()->mc_list;
    for (MOVIQAXIS_typ* x : {b_.real(), b_.virt()}) BlockBench::obj(x)->mod_entry = &entry_;
    mod()->read_capacity = 18;
    mod()->write_capacity = 18;
    mod()->telegram_setup_done = 1;
    mod()->channel_setup_state = 9;
    power_.Axis = b_.real();
    power_.Enable = 1;
    MC_Power(&power_);
    EXPECT_EQ(power_.Status, 1);
    b_.clear_actions();
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  mc::McMod* mod() { return obj()->mc_mod; }
  std::vector<BenchAction> event_lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  // EXPECT is used because ASSERT needs a function returning void. After a failure an empty action
  // is returned, so the test goes on without touching a missing element.
  BenchAction last_event_list() {
    const std::vector<BenchAction> l = event_lists();
    EXPECT_FALSE(l.empty());
    return l.empty() ? BenchAction{} : l.back();
  }
  // The drive has answered a whole rotation of the read records.
  void drive_echoes() { mod()->last_counter_echoed = static_cast<uint8_t>(mod()->wait_target + 8); }
  // Puts the drive's status word where the block reads it. The offset comes from the block's own
  // data, so this is of use only after the block has set up its status channel.
  void status(const Event& e, int32_t s) {
    std::memcpy(&mod()->read_image[e.status_offset()], &s, sizeof s);
  }
  // Execute, the status channel and the event list: the block is armed.
  void arm(Event& e) {
    // Takes the block from Execute to armed. A failed ASSERT in here leaves only arm(), not the
    // calling test, so the test's later checks may then fail as well.
    e.execute(true);
    e.call();
    // Only a block that has to set up the status channel passes through this step; a later event
    // move may go straight to its event list. The echo is simulated after the call because it is
    // computed from the wait target held at that moment.
    if (e.step() == mc::mcCYC_STEP_READ_WAIT_LIST) {
      b_.complete_list(b_.real(), ListOutcome::kDone);  // the read layout
      e.call();
      drive_echoes();
      e.call();
    }
    ASSERT_EQ(e.step(), mc::mcEV_WAIT_LIST) << e.ErrorID();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    e.call();
    ASSERT_EQ(e.step(), mc::mcEV_ARMED) << e.ErrorID();
    status(e, 1);
  }
  // The status read after the list: fresh.
  void fresh_status(const Event& e, int32_t s) {
    // Moves the echoed counter on by 16 so that the status counts as read after the list was sent.
    // The cast lets it wrap as a byte: 250 becomes 10.
    mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 16);
    status(e, s);
  }
  // The event fires: the drive moves on its own, the start is no longer
  // armed (or armed again in mode 3), the movement ends at its target.
  void fire(Event& e, int32_t after = 0) {
    // Takes two cycles on purpose: the block first sees the axis moving and then sees it at its
    // target. The default status 0 means the start is no longer armed; mode 3 tests pass 1.
    fresh_status(e, after);
    BlockBench::drive_moving(b_.real());
    e.call();
    BlockBench::drive_at_target(b_.real());
    e.call();
  }

  static constexpr uint8_t kLayout[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};
  BlockBench b_;
  mc::McModEntry entry_{};
  MC_Power_typ power_{};
};

TEST_F(EventMoveTest, AnAdditiveMoveArmsTheDriveAndEndsWhenTheDriveRanIt) {
  Event e(mc::mcFB_EVENT_MOVE_ADDITIVE, b_.real());
  // With the axis at 1000 and a distance of 250, the absolute target expected below is 1250.
  obj()->modulo.act_pos_in_period = 1000;
  arm(e);
  const BenchAction l = last_event_list();
  EXPECT_EQ(l.fb, mc::mcFB_EVENT_MOVE_ADDITIVE);
  EXPECT_EQ(l.flags, mc::mcPARLIST_MOVEMENT);
  EXPECT_EQ(l.format, mc::mcPARLIST_FORMAT_SHADOW);
  // Both drive blocks created, the comparator off before its mode is set,
  // then the event start with the mode last.
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{kCreate, cmp(1), kCreate, cmp(4), cmp(0), cmp(4),
                                               161, 162, kEventParID, kTargetParID, var(0),
                                               kCommand, kMode}));
  // The value of each create entry is the ParID it creates. The comparator's mode, cmp(4), is in
  // the list twice: 0 in entry 3 switches it off, and 12 in entry 5 sets it once the event input
  // is in place. No ramp entries appear, since kAcc equals the shadows.
  EXPECT_EQ(entry_u16(l.entries[0]), cmp(4));
  EXPECT_EQ(entry_f32(l.entries[1]), 0.0f);
  EXPECT_EQ(entry_u16(l.entries[2]), var(0));
  EXPECT_EQ(entry_u16(l.entries[3]), 0);
  EXPECT_EQ(entry_u16(l.entries[4]), kEventInput);
  EXPECT_EQ(entry_u16(l.entries[5]), 12);
  EXPECT_EQ(value_of(l, kEventParID), cmp(5));
  EXPECT_EQ(value_of(l, kTargetParID), var(0));
  EXPECT_EQ(value_of(l, var(0)), 1250);  // mode 1: the absolute target
  EXPECT_EQ(value_of(l, kCommand), 115);
  EXPECT_EQ(value_of(l, kMode), 1);
  // The status channel reads the event start's status.
  std::vector<uint16_t> layout;
  // The read layout goes out under another action code than the event list, so it is collected
  // separately. Exactly one status entry is expected.
  for (const BenchAction& a : b_.actions(567, 512)) {
    for (const ParListEntry& x : a.entries) {
      if (x.par_id == 236) layout.push_back(entry_u16(x));
    }
  }
  EXPECT_EQ(layout, std::vector<uint16_t>{kStatus});

  EXPECT_EQ(e.Active(), 1);
  EXPECT_EQ(e.Busy(), 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISCRETE_2);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_EVENT_MOVE_ADDITIVE);
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 1250);
  // The lock must be free again once the list is done, or the axis could not send its next list.
  EXPECT_EQ(obj()->par_list_lock, 0);
  e.call();
  EXPECT_EQ(e.Active(), 1);  // armed, no event yet
  EXPECT_EQ(e.Done(), 0);

  fire(e);
  EXPECT_EQ(e.Done(), 1);
  EXPECT_EQ(e.Busy(), 0);
  EXPECT_EQ(e.Active(), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->owner_fb, 0);
  e.execute(false);
  e.call();
  EXPECT_EQ(e.Done(), 0);
  EXPECT_EQ(e.step(), mc::mcEV_START);

  // A second event move of the axis, of another kind, reuses both blocks.
  Event again(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real());
  // Values the drive already holds are left out, so this list is shorter than the first. The mode
  // is the exception: it is what arms the start, so it is sent even when unchanged.
  arm(again);
  const BenchAction l2 = last_event_list();
  EXPECT_EQ(count_of(l2, kCreate), 0u);
  EXPECT_EQ(count_of(l2, cmp(0)), 0u);  // the same event input
  EXPECT_EQ(value_of(l2, var(0)), 500);
  EXPECT_EQ(count_of(l2, kCommand), 0u);  // 115 as before
  EXPECT_EQ(value_of(l2, kMode), 1);      // always sent
}

TEST_F(EventMoveTest, ModeThreeMovesOnEveryEventAndStaysArmedAfterExecuteFalls) {
  Event e(mc::mcFB_EVENT_MOVE_ADDITIVE, b_.real(), 3);
  arm(e);
  const BenchAction l = last_event_list();
  // Mode 3 sends the distance itself, where mode 1 sent position plus distance, because the drive
  // repeats the move from wherever it stands at each event.
  EXPECT_EQ(value_of(l, var(0)), 250);  // the distance
  EXPECT_EQ(value_of(l, kCommand), 168);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS_2);
  // Two rounds show that the block stays armed: Done follows the movement, 1 at the target and 0
  // while moving, while Active and Busy stay 1 throughout.
  for (int event = 0; event < 2; ++event) {
    fire(e, 1);  // re-armed by the drive
    EXPECT_EQ(e.Done(), 1) << event;
    EXPECT_EQ(e.Active(), 1);
    EXPECT_EQ(e.Busy(), 1);
    BlockBench::drive_moving(b_.real());
    e.call();
    EXPECT_EQ(e.Done(), 0);  // moving again
    BlockBench::drive_at_target(b_.real());
    e.call();
  }
  // Execute dropped while armed: still armed and busy, Done not shown.
  e.execute(false);
  e.call();
  EXPECT_EQ(e.Active(), 1);
  EXPECT_EQ(e.Busy(), 1);
  fire(e, 1);
  EXPECT_EQ(e.Done(), 0);
  EXPECT_EQ(e.step(), mc::mcEV_ARMED);
  // Execute again: the block starts over.
  const size_t before = event_lists().size();
  // A rising Execute leaves the armed step and takes a new command number, which the block and the
  // axis must share.
  e.execute(true);
  e.call();
  EXPECT_NE(e.step(), mc::mcEV_ARMED);
  EXPECT_EQ(obj()->cmd_counter, e.d.counter);
  drive_echoes();
  // The loop allows up to three cycles, so the test does not depend on how many the restart takes.
  // It must send exactly one further event list.
  for (int i = 0; i < 3 && e.step() != mc::mcEV_WAIT_LIST; ++i) e.call();
  EXPECT_EQ(event_lists().size(), before + 1);
}

TEST_F(EventMoveTest, ModeTwoShowsDoneAndActiveAfterTheEvent) {
  Event e(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real(), 2);
  arm(e);
  EXPECT_EQ(e.Active(), 1);
  // The status falls to 0 here as in mode 1, yet the block keeps Busy and Active set next to Done,
  // where mode 1 clears both.
  fire(e);
  EXPECT_EQ(e.Done(), 1);
  EXPECT_EQ(e.Active(), 1);
  EXPECT_EQ(e.Busy(), 1);
}

// A position of 10.257 units at 100 drive units per unit: the nearest drive
// unit, halves away from zero.
struct Rounding {
  float position;
  int32_t drive_units;
};
class EventRoundingTest : public EventMoveTest, public ::testing::WithParamInterface<Rounding> {
 protected:
  EventRoundingTest() : EventMoveTest(factor100()) {}
  // Static, because it is called to build the argument of the base constructor, before the fixture
  // itself exists.
  static BenchOptions factor100() {
    BenchOptions o;
    o.factor = 100;
    return o;
  }
};

TEST_P(EventRoundingTest, TheTargetIsTheNearestDriveUnit) {
  Event e(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real());
  e.a.Position = GetParam().position;
  arm(e);
  // 10.257 x 100 is 1025.7 and must give 1026; cutting off the fraction would give 1025. The
  // negative case must mirror it, and 10.25 gives 1025 with nothing to round.
  EXPECT_EQ(value_of(last_event_list(), var(0)), GetParam().drive_units);
}
INSTANTIATE_TEST_SUITE_P(Positions, EventRoundingTest,
                         ::testing::Values(Rounding{10.257f, 1026}, Rounding{-10.257f, -1026},
                                           Rounding{10.25f, 1025}));

class EventPeriodTest : public EventMoveTest {
 protected:
  EventPeriodTest() : EventMoveTest(period3600()) {}
  static BenchOptions period3600() {
    BenchOptions o;
    o.period = 3600;
    return o;
  }
};

TEST_F(EventPeriodTest, AnAbsoluteTargetMustLieInThePeriodUnlessDirectionIsEight) {
  Event e(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real());
  // The period runs from 0 up to but not including 3600, so 3600 is the first value refused.
  e.a.Position = 3600.0f;
  e.execute(true);
  e.call();
  EXPECT_EQ(e.ErrorID(), mc::mcERR_OUTSIDE_PERIOD);
  EXPECT_TRUE(b_.actions().empty());
  e.execute(false);
  e.call();
  // The position is still outside the period, but the unsupported direction is what gets reported.
  e.a.Direction = 4;
  e.execute(true);
  e.call();
  EXPECT_EQ(e.ErrorID(), mc::mcERR_INVALID_INPUT);
  e.execute(false);
  e.call();

  e.a.Direction = 8;
  arm(e);
  const BenchAction l = last_event_list();
  EXPECT_EQ(value_of(l, var(0)), 3600);
  EXPECT_EQ(value_of(l, 930), 8);
  EXPECT_EQ(value_of(l, kCommand), 931);
}

TEST_F(EventPeriodTest, AnAdditiveMoveBackwardsAcrossZeroKeepsTheTargetInThePeriod) {
  Event e(mc::mcFB_EVENT_MOVE_ADDITIVE, b_.real());
  obj()->modulo.act_period_offset = 7200;
  obj()->modulo.act_pos_in_period = 100;
  // The axis stands at 7200 + 100 = 7300, so the target is 7000. The drive gets that absolute
  // value, while the axis data keeps it split into offset 3600 and position 3400.
  e.d.Distance = -300.0f;
  arm(e);
  EXPECT_EQ(value_of(last_event_list(), var(0)), 7000);  // sent: the absolute target
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 3400);
  EXPECT_EQ(obj()->modulo.set_period_offset, 3600);
  EXPECT_EQ(obj()->cmd_pos, 3400.0f);
}

TEST_F(EventMoveTest, TheLimitSubstitutionModeTwoFiftyFiveSendsTheRampsUnchangedEvenZero) {
  Event e(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real());
  e.a.Acceleration = 0.0f;
  e.a.Deceleration = 0.0f;
  arm(e);
  const BenchAction l = last_event_list();
  // Zero differs from the shadows, so each of the four ramp entries must be sent once, and as 0
  // rather than replaced by a limit.
  for (uint16_t id : {163, 164, 165, 166}) {
    EXPECT_EQ(count_of(l, id), 1u) << id;
    for (const ParListEntry& x : l.entries) {
      if (x.par_id == id) {
        EXPECT_EQ(entry_f32(x), 0.0f);
      }
    }
  }
}

TEST_F(EventMoveTest, AVelocityMoveIsInVelocityOnlyInsideItsWindow) {
  struct Case {
    float target;
    float actual;
    bool in;
  };
  // W = max(U x 4.76e-7, 0.5) around the actual speed brought to an integer.
  const Case cases[] = {{1000.0f, 1000.4f, true},   {1000.0f, 999.5f, true},
                        {1000.0f, 1000.5f, false},  {1000.0f, 998.0f, false},
                        {2000000.0f, 2000000.25f, true}, {2000000.0f, 2000001.0f, false}};
  bool first = true;
  for (const Case& c : cases) {
    BlockBench::drive_velocity(b_.real(), 0.0f);
    Event e(mc::mcFB_EVENT_MOVE_VELOCITY, b_.real(), 3);
    e.v.Velocity = c.target;
    arm(e);
    const BenchAction l = last_event_list();
    // Checked on the first list only, because a command that has not changed is left out of later
    // lists.
    if (first) {
      EXPECT_EQ(value_of(l, kSpeedParID), var(4));
      EXPECT_EQ(value_of(l, kCommand), 169);
      first = false;
    }
    // Compared as a float here, since value_of() would return the raw bits.
    for (const ParListEntry& x : l.entries) {
      if (x.par_id == var(4)) {
        EXPECT_EQ(entry_f32(x), c.target);
      }
    }
    fresh_status(e, 1);
    BlockBench::drive_velocity(b_.real(), c.actual);
    e.call();
    EXPECT_EQ(e.Done(), c.in ? 1 : 0) << c.target << " " << c.actual;
    EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS_2);
    // Taken over by the next case's block.
    e.execute(false);
    e.call();
  }
}

TEST_F(EventMoveTest, AVelocityMoveInModeTwoAndOtherBadInputsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    uint16_t fb;
    const char* what;
    void (*set)(Event&);
    uint16_t error;
  };
  // The NaN position must be refused even when a ParID is given for the position. 3e9 is finite
  // but exceeds the signed 32-bit range of drive units, which ends at 2147483647.
  const Case cases[] = {
      {63, "velocity mode 2", [](Event& e) { e.v.Mode = 2; }, mc::mcERR_INVALID_INPUT},
      {61, "mode 0", [](Event& e) { e.a.Mode = 0; }, mc::mcERR_INVALID_INPUT},
      {62, "mode 4", [](Event& e) { e.d.Mode = 4; }, mc::mcERR_INVALID_INPUT},
      {61, "compare 2", [](Event& e) { e.a.EventCompare = 2; }, mc::mcERR_INVALID_INPUT},
      {63, "direction 3", [](Event& e) { e.v.Direction = 3; }, mc::mcERR_INVALID_INPUT},
      {63, "negative speed", [](Event& e) { e.v.Velocity = -1.0f; }, mc::mcERR_INVALID_INPUT},
      {61, "zero speed", [](Event& e) { e.a.Velocity = 0.0f; }, mc::mcERR_INVALID_INPUT},
      {61, "NaN position", [](Event& e) { e.a.Position = kNaN; }, mc::mcERR_INVALID_INPUT},
      {61, "NaN position with a ParID",
       [](Event& e) {
         e.a.Position = kNaN;
         e.a.PositionParID = 584;
       },
       mc::mcERR_INVALID_INPUT},
      {61, "huge position", [](Event& e) { e.a.Position = 3e9f; }, mc::mcERR_INVALID_INPUT},
      {62, "inf distance", [](Event& e) { e.d.Distance = kInf; }, mc::mcERR_INVALID_INPUT},
      {62, "NaN speed", [](Event& e) { e.d.Velocity = kNaN; }, mc::mcERR_INVALID_INPUT},
      {63, "NaN speed", [](Event& e) { e.v.Velocity = kNaN; }, mc::mcERR_INVALID_INPUT},
      {63, "inf acceleration", [](Event& e) { e.v.Acceleration = kInf; }, mc::mcERR_INVALID_INPUT},
      {61, "-inf deceleration", [](Event& e) { e.a.Deceleration = -kInf; }, mc::mcERR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    // Clearing before each case makes the empty action list below prove that this very block sent
    // nothing.
    b_.clear_actions();
    Event e(c.fb, b_.real());
    c.set(e);
    e.execute(true);
    e.call();
    EXPECT_EQ(e.ErrorID(), c.error) << c.what;
    EXPECT_EQ(e.Error(), 1) << c.what;
    EXPECT_EQ(e.Busy(), 0) << c.what;
    EXPECT_TRUE(b_.actions().empty()) << c.what;
    e.execute(false);
    e.call();
    EXPECT_EQ(e.Error(), 0) << c.what;
  }
  // None of the refusals may leave a lock taken, or the next block on the axis would be held up.
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(mod()->cycl_lock, 0);
}

TEST_F(EventMoveTest, AnotherBlockTakingTheAxisAbortsTheArmedMove) {
  Event e(mc::mcFB_EVENT_MOVE_VELOCITY, b_.real(), 3);
  arm(e);
  // Imitates a takeover without running a second block: the axis gets another owner and a new
  // owner count, and the armed block must notice this on its next call.
  obj()->owner_fb = mc::mcFB_MOVE_ABSOLUTE;
  ++obj()->owner_counter;
  e.call();
  EXPECT_EQ(e.CommandAborted(), 1);
  EXPECT_EQ(e.Active(), 0);
  EXPECT_EQ(e.Busy(), 0);
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
  e.execute(false);
  e.call();
  EXPECT_EQ(e.CommandAborted(), 0);
}

TEST_F(EventMoveTest, AListTheDriveRejectsEndsWithInvalidInputAndReleasesTheList) {
  Event e(mc::mcFB_EVENT_MOVE_ABSOLUTE, b_.real());
  // The steps of arm() are written out because arm() completes the event list successfully, and
  // here that second list has to fail. The first completion below is that of the read layout.
  e.execute(true);
  e.call();
  b_.complete_list(b_.real(), ListOutcome::kDone);
  e.call();
  drive_echoes();
  e.call();
  ASSERT_EQ(e.step(), mc::mcEV_WAIT_LIST);
  b_.complete_list(b_.real(), ListOutcome::kError);
  e.call();
  EXPECT_EQ(e.ErrorID(), mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(b_.errors(b_.real()).back(), mc::mcERR_INVALID_INPUT);
}

TEST_F(EventMoveTest, AnAxisErrorAfterTheEventEndsTheMoveInErrorstop) {
  Event e(mc::mcFB_EVENT_MOVE_ADDITIVE, b_.real());
  arm(e);
  // Status 0 tells the block that the event has fired, so the stop is judged as the end of the
  // movement and not as waiting for an event.
  fresh_status(e, 0);
  BlockBench::drive_at_target(b_.real());
  b_.real()->in_position = 0;  // stopped off its target
  // Set after drive_at_target(), so that the helper cannot overwrite the simulated fault. The axis
  // must end in error stop and without an owner.
  b_.real()->err.errors = 1;
  e.call();
  EXPECT_EQ(e.ErrorID(), mc::mcERR_DISCRETE_MOVE);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(obj()->owner_fb, 0);
}

}  // namespace
