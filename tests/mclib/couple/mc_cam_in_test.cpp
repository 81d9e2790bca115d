// MC_CamIn on the block bench: the start checks, the claim, the master
// channel, the cyclic reads, the positioning move, the read of a master
// ParID, the automat program, the synchronisation and the online change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "gear_bench.h"
#include "mc_cam_in.h"
#include "mc_frame.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

// The slave's PLCopenAxisState while it is coupled. It stands in pending_state once the automat
// program is sent and in PLCopenAxisState once the transfer has ended.
constexpr uint16_t kCam = 2050;
// NaN compares false with any limit, so a range check written as two comparisons would let it
// through. The refusal test feeds it to the scalings and the master offset.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bench base is built first and sets up the axes, the telegram and the module; the constructor
// then replaces the block instance with the cam defaults.
class CamInTest : public ::testing::Test,
                  public fixtures::GearBench<MC_CamIn_typ, MC_CamIn> {
 protected:
  CamInTest() { defaults(g_, b_); }
  // Resets the whole instance, including its internal State, but nothing on the slave or the
  // module. Tests that loop over cases therefore restore the slave's state, owner and CamAutDataFB
  // themselves. The defaults give a direct start (7) with the periodic profile 255.
  static void defaults(MC_CamIn_typ& g, BlockBench& b) {
    g = MC_CamIn_typ{};
    g.Master = b.virt();
    g.Slave = b.real();
    g.MasterScaling = 1.0f;
    g.SlaveScaling = 1.0f;
    g.StartMode = 7;
    g.CamTableID = 255;
  }
  // Runs the start through the cyclic reads' set-up.
  void through_reads() {
    // Plays the drive's part: it completes the read set-up list in state 7 and echoes the awaited
    // counter in state 8. The loop ends at state 10 or above, on an error or after 8 calls,
    // without asserting, so callers check the state: 100 for a direct start, 20 for a positioning
    // start, 50 for a master ParID.
    g_.Execute = 1;
    for (int i = 0; i < 8 && g_.State < 10 && g_.Error == 0; ++i) {
      call();
      if (g_.State == 7) b_.complete_list(b_.real(), ListOutcome::kDone);
      if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
  }
  // The automat as the slave drive reports it in the cyclic read image.
  void automat(uint8_t state, uint16_t cam_data, int32_t cam_offset) {
    // Hides the bench's automat() with one argument and, unlike it, does not advance the echoed
    // counter. The slot offsets are assigned during the start, so call this only after
    // through_reads(). The values are copied bytewise because a slot need not be aligned.
    mod()->read_image[g_.StateSlotOffset] = state;
    std::memcpy(mod()->read_image + g_.CamDataSlotOffset, &cam_data, sizeof cam_data);
    std::memcpy(mod()->read_image + g_.CamOffsetSlotOffset, &cam_offset, sizeof cam_offset);
  }
  // A direct start up to the automat program's list, then its transfer.
  BenchAction program() {
    // The returned list is still open. The caller decides how its transfer ends, with kDone or
    // kError, before the next call.
    through_reads();
    EXPECT_EQ(g_.State, 100) << "error " << g_.ErrorID;
    return last_list();
  }
  // Runs a start up to InSync: the program's transfer ends, the block waits in state 110, and the
  // automat then reports state 1 on cam_data. That value must match the programmed index, 0xFFFF
  // for CamTableID 255. The cam offset of 100 is the baseline for later passes.
  void to_sync(uint16_t cam_data) {
    program();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    ASSERT_EQ(g_.State, 110);
    automat(1, cam_data, 100);
    call();
    ASSERT_EQ(g_.InSync, 1) << "state " << int{g_.State} << " error " << g_.ErrorID;
  }
  // The entries of a list with the role's ParID, in order.
  std::vector<ParListEntry> with(const BenchAction& l, uint8_t role) {
    // Roles are translated through the slave's ParID table, so the tests do not depend on the
    // actual ParIDs. The order is kept, which lets the caller pair entries with the automat's
    // states.
    std::vector<ParListEntry> v;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == par(role)) v.push_back(e);
    }
    return v;
  }
  struct Out {
    uint8_t in_sync, busy, aborted, error;
    uint16_t id;
  };
  // Checks the five outputs together, so a stale Busy or InSync beside an error is caught. The
  // order is InSync, Busy, CommandAborted, Error, ErrorID.
  void expect(const Out& o) {
    EXPECT_EQ(g_.InSync, o.in_sync);
    EXPECT_EQ(g_.Busy, o.busy);
    EXPECT_EQ(g_.CommandAborted, o.aborted);
    EXPECT_EQ(g_.Error, o.error);
    EXPECT_EQ(g_.ErrorID, o.id);
  }

};

TEST_F(CamInTest, ADirectStartClaimsTheSlaveAndReadsTheAutomatsStateCamDataAndCamOffset) {
  g_.MasterScaling = 1.5f;
  g_.SlaveScaling = -1.5f;
  g_.MasterOffset = 2.5f;
  g_.SlaveOffset = -3.5f;
  const uint8_t counter = slave()->cmd_counter;
  through_reads();
  ASSERT_EQ(g_.State, 100) << "error " << g_.ErrorID;  // the automat program sent
  expect({0, 1, 0, 0, 0});
  EXPECT_EQ(slave()->last_cmd_fb, 23);
  // The counter is 8 bits wide, so the expected value has to wrap in the same way.
  EXPECT_EQ(slave()->cmd_counter, static_cast<uint8_t>(counter + 1));
  EXPECT_EQ(g_.CommandCounter, slave()->cmd_counter);
  EXPECT_EQ(g_.MasterFactor, 2);
  EXPECT_EQ(g_.SlaveFactor, -2);
  EXPECT_EQ(g_.MasterOffsetDrive, 3);   // halves away from zero
  EXPECT_EQ(g_.SlaveOffsetDrive, -4);
  EXPECT_EQ(g_.CamDataIndex, 0xFFFF);
  EXPECT_EQ(g_.PeriodicProfile, 1);
  EXPECT_EQ(slave()->cam_master.MasterParID, 0);
  // The read set-up names the three automat values; they land in
  // distinct places of the read image.
  std::vector<uint16_t> ids;
  for (const BenchAction& l : lists()) {
    for (const auto& e : l.entries) {
      // The low two bytes of an entry for ParID 236, lowest byte first, name the ParID to be read
      // cyclically.
      if (e.par_id == 236) ids.push_back(static_cast<uint16_t>(e.value[0] | e.value[1] << 8));
    }
  }
  for (uint8_t role : {79, 81, 82}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), par(role)), ids.end()) << int{role};
  }
  // Two values sharing a slot would overwrite each other in the read image.
  EXPECT_NE(g_.StateSlotOffset, g_.CamDataSlotOffset);
  EXPECT_NE(g_.CamDataSlotOffset, g_.CamOffsetSlotOffset);
  // Nothing more is sent while the block waits in its next step.
  const size_t sent = b_.actions().size();
  call();
  expect({0, 1, 0, 0, 0});
  EXPECT_EQ(b_.actions().size(), sent);
}

// The offset of -3.5 rounds to -4. Mode 0 aims at 3600 - 4 = 3596, a position within the period
// base; mode 1 adds the present 250 in the period and aims at 3600 + 250 - 4 = 3846.
TEST_F(CamInTest, AbsoluteAndRelativeStartsMoveTheSlaveToItsStartPositionFirst) {
  // The slave's basis-move parameters, each its own value.
  const float basis[6] = {1100.0f, 1200.0f, 2100.0f, 2200.0f, 2300.0f, 2400.0f};
  const struct {
    uint8_t mode;
    bool zero_neg_limit, torque;
    int32_t target;  // whole-period base 3600 + (250 in the period) - 4
    uint8_t next;    // after the move: the master's value, or the program
  } cases[] = {{0, false, false, 3596, 70}, {1, false, false, 3846, 40}, {0, true, true, 3596, 70}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << int{k.mode} << k.zero_neg_limit << k.torque);
    defaults(g_, b_);
    g_.StartMode = k.mode;
    g_.SlaveOffset = -3.5f;
    // 1795 is the slave under torque control. It makes the block add the hand-over entries 1180,
    // 1181 and 1380 before the move.
    slave()->PLCopenAxisState = k.torque ? 1795 : 512;
    slave()->modulo.act_period_offset = 3600;
    slave()->modulo.act_pos_in_period = 250;
    slave()->speed_limit_pos = 5000.0f;
    // A limit of 0 in the negative direction must reach the drive as 0 instead of the basis value
    // 1200; with 5000 the basis value passes unchanged.
    slave()->speed_limit_neg = k.zero_neg_limit ? 0.0f : 5000.0f;
    std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + 760, basis, sizeof basis);
    // Shadows that differ from every value: all six are sent.
    for (uint8_t role = 14; role <= 19; ++role) mc::basis_shadow_of(slave(), role) = 1.0f;
    // Six floats from byte 376 end at byte 400, where the bench keeps the jolt limit, so that
    // value survives. ParID 122 holds 13 and ParID 124 holds 15.
    const float limits[6] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};  // ParIDs 119..124
    std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + 376, limits, sizeof limits);
    b_.clear_actions();
    through_reads();
    ASSERT_EQ(g_.State, 20) << "error " << g_.ErrorID;
    // Only pending_state changes at the claim; PLCopenAxisState follows when the transfer has
    // ended.
    EXPECT_EQ(slave()->pending_state, 2052);  // commanded from the claim
    ASSERT_FALSE(lists().empty());
    const BenchAction l = lists().back();
    EXPECT_EQ(l.action, 512);
    EXPECT_EQ(l.fb, 23);
    EXPECT_EQ(l.format, 255);
    EXPECT_EQ(l.flags, 0x4000);
    std::vector<uint16_t> expected;
    // Role 18 comes before role 17, matching the order in the axis structure. The move itself must
    // be the last entry, so the drive has its limits before it starts.
    const uint8_t roles[6] = {14, 15, 16, 18, 17, 19};
    for (uint8_t role : roles) expected.push_back(par(role));
    if (k.torque) expected.insert(expected.end(), {1180, 1181, 1380});
    expected.push_back(par(22));
    ASSERT_EQ(fixtures::par_ids(l), expected);
    // The axis structure holds them in the order of roles 14, 15, 16, 18, 17, 19.
    const float sent[6] = {basis[0], k.zero_neg_limit ? 0.0f : basis[1], basis[2], basis[3],
                           basis[4], basis[5]};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(fixtures::entry_f32(l.entries[i]), sent[i]) << i;
    if (k.torque) {
      // Indices 0 to 5 are the basis values, so the hand-over starts at index 6.
      EXPECT_EQ(fixtures::entry_f32(l.entries[6]), 13.0f);  // ParID 122
      EXPECT_EQ(fixtures::entry_f32(l.entries[7]), 15.0f);  // ParID 124
      EXPECT_EQ(l.entries[8].value[0] | l.entries[8].value[1] << 8, 259);
    }
    const ParListEntry& move = l.entries.back();
    EXPECT_EQ(fixtures::entry_i32(move), k.target);
    // Four bytes of target position, then one more byte, which is 0.
    EXPECT_EQ(move.length, 5);
    EXPECT_EQ(move.value[4], 0);
    // The transfer's end takes the slave for the move.
    b_.complete_list(b_.real(), ListOutcome::kDone);
    // The drive must look busy before the call. If it already stood at the target, the block would
    // run through state 30 in the same call, as the next test shows.
    BlockBench::drive_moving(b_.real());
    call();
    EXPECT_EQ(g_.State, 30);
    expect({0, 1, 0, 0, 0});
    EXPECT_EQ(slave()->PLCopenAxisState, 2052);
    EXPECT_EQ(slave()->owner_fb, 23);
    EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
    EXPECT_EQ(slave()->par_list_lock, 0);
    call();
    EXPECT_EQ(g_.State, 30);
    // A leftover value that shows the block clears the commanded velocity at the end of the move.
    slave()->cmd_vel = 7.0f;
    BlockBench::drive_at_target(b_.real());
    call();
    EXPECT_EQ(slave()->cmd_vel, 0.0f);
    // Without a master ParID state 40 goes on to the program in the call.
    EXPECT_EQ(g_.State, 100) << "error " << g_.ErrorID;
    EXPECT_EQ(lists().back().action, 2560);
    EXPECT_EQ(g_.LatchedStartMode, k.mode);
    // Puts the slave back for the next case: the open program list is finished, the claim and
    // owner are dropped, and CamAutDataFB = 0 makes the next program a first one again.
    g_.Execute = 0;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    slave()->pending_state = 0;
    slave()->owner_fb = 0;
    slave()->PLCopenAxisState = 512;
    slave()->CamAutDataFB = 0;
  }
}

// Transfer end and target position arrive together, so a single call goes from state 20 through
// the move to state 50. The read of the master value comes after the move, because the relative
// start refers to the master where the slave's coupling begins.
TEST_F(CamInTest, TheRelativeStartReadsTheMasterParIDAfterTheMove) {
  g_.Master = nullptr;
  g_.MasterParID = 1234;
  g_.StartMode = 1;
  through_reads();
  ASSERT_EQ(g_.State, 20) << "error " << g_.ErrorID;
  b_.complete_list(b_.real(), ListOutcome::kDone);
  BlockBench::drive_at_target(b_.real());
  b_.clear_actions();
  call();
  // The type is asked for (and here answered) in this call.
  EXPECT_EQ(g_.State, 50);
  ASSERT_FALSE(b_.actions().empty());
  EXPECT_EQ(b_.actions().front().subject, 165);
  EXPECT_EQ(b_.actions().front().action, 268);
}

// The outcome depends on the transfer and on the slave's state at that moment. A refusal or a stop
// that took the slave gives CommandAborted without an error. After a transfer error the movement
// code decides: 1 reports 29217 at once, while 2 keeps the block waiting in state 20.
TEST_F(CamInTest, TheEndsOfThePositioningListsTransfer) {
  const struct {
    ListOutcome outcome;
    uint16_t state;      // the slave's PLCopenAxisState at the end
    uint16_t movement;   // its movement code after an error
    uint8_t block_state;
    Out out;
    uint16_t slave_state;
    uint16_t owner;
  } cases[] = {
      {ListOutcome::kDone, 1024, 0, 255, {0, 0, 0, 1, 29226}, 1024, 0},
      {ListOutcome::kDone, 1280, 0, 160, {0, 0, 1, 0, 0}, 1280, 0},  // the stop took it
      {ListOutcome::kRefused, 512, 0, 160, {0, 0, 1, 0, 0}, 512, 0},
      {ListOutcome::kError, 2050, 0, 255, {0, 0, 0, 1, 29229}, 512, 0},
      {ListOutcome::kError, 512, 1, 255, {0, 0, 0, 1, 29217}, 512, 0},
      {ListOutcome::kError, 512, 2, 20, {0, 1, 0, 0, 0}, 512, 0},  // waits
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.outcome) << " " << k.state << " " << k.movement);
    defaults(g_, b_);
    g_.StartMode = 0;
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    slave()->cmd_vel = 7.0f;
    through_reads();
    ASSERT_EQ(g_.State, 20) << "error " << g_.ErrorID;
    b_.complete_list(b_.real(), k.outcome);
    // Set after the transfer's end and before the call, as if the slave had changed state while
    // the list was under way.
    slave()->PLCopenAxisState = k.state;
    b_.real()->move_subject = k.movement;
    call();
    EXPECT_EQ(g_.State, k.block_state);
    expect(k.out);
    EXPECT_EQ(slave()->PLCopenAxisState, k.slave_state);
    EXPECT_EQ(slave()->owner_fb, k.owner);
    // Both Errorstop results also clear the commanded velocity that was set to 7 above.
    if (k.out.id == 29226 || k.out.id == 29229) {
      EXPECT_EQ(slave()->cmd_vel, 0.0f);
    }
    // The waiting case is left out, since the block has not finished with the transfer there.
    // Every finished case must have freed the parameter list.
    if (k.block_state != 20) {
      EXPECT_EQ(slave()->par_list_lock, 0);
    }
    g_.Execute = 0;
    call();
  }
}

TEST_F(CamInTest, WhileTheSlaveMovesToItsStartPosition) {
  // Errorstop, another block's move, a new edge (the new command starts
  // in the call and sends its own move).
  enum class Event { kErrorstop, kTakeover, kNewEdge };
  const struct {
    Event event;
    uint8_t state;
    Out out;
  } cases[] = {{Event::kErrorstop, 255, {0, 0, 0, 1, 29229}},
               {Event::kTakeover, 160, {0, 0, 1, 0, 0}},
               {Event::kNewEdge, 20, {0, 1, 0, 0, 0}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.event));
    defaults(g_, b_);
    g_.StartMode = 0;
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    through_reads();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    BlockBench::drive_moving(b_.real());
    call();
    ASSERT_EQ(g_.State, 30);
    // Kept to show that the new edge makes exactly one new claim.
    const uint8_t counter = g_.CommandCounter;
    b_.clear_actions();
    switch (k.event) {
      case Event::kErrorstop: slave()->PLCopenAxisState = 1024; break;
      case Event::kTakeover:
        // A takeover shows in the owner's block number and its counter, which is how the block
        // notices that the slave is no longer its own.
        slave()->owner_fb = 1;
        ++slave()->owner_counter;
        break;
      case Event::kNewEdge:
        // The falling edge alone does not end the move; it only arms the next rising edge.
        g_.Execute = 0;
        call();
        g_.Execute = 1;
        break;
    }
    call();
    // The new command has to pass the cyclic read set-up again before it can send its own move.
    if (k.event == Event::kNewEdge) through_reads();
    EXPECT_EQ(g_.State, k.state);
    expect(k.out);
    if (k.event == Event::kErrorstop) {
      EXPECT_EQ(slave()->owner_fb, 0);
    }
    if (k.event == Event::kNewEdge) {
      EXPECT_EQ(g_.CommandCounter, static_cast<uint8_t>(counter + 1));
      ASSERT_FALSE(lists().empty());
      // Role 22 is the move entry, so the last list is a positioning list and not the automat
      // program.
      EXPECT_EQ(lists().back().entries.back().par_id, par(22));
    }
    g_.Execute = 0;
    call();
  }
}

// IDs 1 to 14 select slot ID - 1: ID 14 uses slot 13 and takes its Mode as the periodic flag. IDs
// 254 and 255 need no slot; both use index 0xFFFF and differ in the flag, 0 and 1.
TEST_F(CamInTest, TheProfileComesFromTheCamTableID) {
  // Both slots hold a profile downloaded from memory.
  mod()->cam_table_slots[0].Name[0] = mc::mcCAM_SLOT_FROM_MEMORY;
  mod()->cam_table_slots[0].Mode = 1;
  mod()->cam_table_slots[13].Name[0] = mc::mcCAM_SLOT_FROM_MEMORY;
  mod()->cam_table_slots[13].Mode = 0;
  struct Case {
    uint8_t id;
    uint16_t index;
    uint8_t periodic;
  };
  const Case cases[] = {{1, 1, 1}, {14, 14, 0}, {254, 0xFFFF, 0}, {255, 0xFFFF, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int{k.id});
    defaults(g_, b_);
    g_.CamTableID = k.id;
    g_.Execute = 1;
    call();
    EXPECT_EQ(g_.Error, 0) << g_.ErrorID;
    EXPECT_EQ(g_.CamDataIndex, k.index);
    EXPECT_EQ(g_.PeriodicProfile, k.periodic);
    g_.Execute = 0;
    call();
  }
}

// Without a master axis the slave itself becomes the latched master. The offset rounds to whole
// ParID units, -7.5 to -8, and the scaling 1.4 to the factor 1.
TEST_F(CamInTest, AMasterParIDWithoutAMasterCouplesOnTheSlavesOwnDrive) {
  g_.Master = nullptr;
  g_.MasterParID = 412;
  g_.MasterOffset = -7.5f;  // ParID units, halves away from zero
  g_.MasterScaling = 1.4f;
  g_.Execute = 1;
  call();
  EXPECT_EQ(g_.Error, 0) << g_.ErrorID;
  EXPECT_EQ(g_.LatchedMaster, b_.real());
  EXPECT_EQ(g_.MasterOffsetDrive, -8);
  EXPECT_EQ(g_.MasterFactor, 1);
  EXPECT_EQ(slave()->cam_master.MasterParID, 412);
  EXPECT_EQ(slave()->cam_master.MasterVmax, 0.5f);
}

// Each case sets one bad input on top of good defaults. None may send a list, the error is held
// while Execute stays TRUE, and it is gone after the falling edge.
TEST_F(CamInTest, BadInputsAreRefusedBeforeTheSlaveIsTouched) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which keeps the table
    // simple.
    void (*set)(MC_CamIn_typ&, BlockBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"CamTableID 0", [](MC_CamIn_typ& g, BlockBench&) { g.CamTableID = 0; }, 29250},
      {"CamTableID 15", [](MC_CamIn_typ& g, BlockBench&) { g.CamTableID = 15; }, 29250},
      {"CamTableID 253", [](MC_CamIn_typ& g, BlockBench&) { g.CamTableID = 253; }, 29250},
      {"StartMode 2", [](MC_CamIn_typ& g, BlockBench&) { g.StartMode = 2; }, 29217},
      {"StartMode 8", [](MC_CamIn_typ& g, BlockBench&) { g.StartMode = 8; }, 29217},
      {"MasterScaling 0.6 with a ParID",
       [](MC_CamIn_typ& g, BlockBench&) {
         // 0.6 would round to a factor of 1, so the rounding alone would not refuse it; with a
         // ParID the scaling is held to a stricter lower limit.
         g.MasterParID = 412;
         g.MasterScaling = 0.6f;
       },
       29217},
      {"MasterScaling NaN with a ParID",
       [](MC_CamIn_typ& g, BlockBench&) {
         g.MasterParID = 412;
         g.MasterScaling = kNaN;
       },
       29217},
      {"MasterScaling below 1 / f of the master",
       [](MC_CamIn_typ& g, BlockBench& b) {
         // With a modulo factor of 10 the smallest scaling is 1 / 10 = 0.1, so 0.09 is refused.
         BlockBench::obj(b.virt())->modulo.factor = 10;
         g.MasterScaling = 0.09f;
       },
       29217},
      {"MasterScaling that rounds to 0",
       [](MC_CamIn_typ& g, BlockBench& b) {
         // 0.3 is above the limit of 0.1 but rounds to the factor 0, which must be refused as
         // well.
         BlockBench::obj(b.virt())->modulo.factor = 10;
         g.MasterScaling = 0.3f;
       },
       29217},
      {"MasterScaling NaN", [](MC_CamIn_typ& g, BlockBench&) { g.MasterScaling = kNaN; }, 29217},
      {"MasterScaling infinite",
       [](MC_CamIn_typ& g, BlockBench&) { g.MasterScaling = kInf; }, 29217},
      {"MasterScaling beyond i32",
       [](MC_CamIn_typ& g, BlockBench&) { g.MasterScaling = 3.0e9f; }, 29217},
      {"SlaveScaling NaN", [](MC_CamIn_typ& g, BlockBench&) { g.SlaveScaling = kNaN; }, 29217},
      {"SlaveScaling beyond i32",
       [](MC_CamIn_typ& g, BlockBench&) { g.SlaveScaling = -3.0e9f; }, 29217},
      {"MasterOffset NaN", [](MC_CamIn_typ& g, BlockBench&) { g.MasterOffset = kNaN; }, 29217},
      {"MasterOffset infinite with a ParID",
       [](MC_CamIn_typ& g, BlockBench&) {
         g.MasterParID = 412;
         g.MasterOffset = -kInf;
       },
       29217},
      {"SlaveOffset beyond the drive units",
       [](MC_CamIn_typ& g, BlockBench&) { g.SlaveOffset = 3.0e9f; }, 29217},
      {"no slave", [](MC_CamIn_typ& g, BlockBench&) { g.Slave = nullptr; }, 29200},
      {"no master without a ParID", [](MC_CamIn_typ& g, BlockBench&) { g.Master = nullptr; },
       29200},
      {"a stranger as master with a ParID",
       [](MC_CamIn_typ& g, BlockBench&) {
         // Static, because the block uses the pointer after this lambda has returned. The axis is
         // not bound to the library, and a valid ParID does not make up for that.
         static MOVIQAXIS_typ stranger{};
         g.Master = &stranger;
         g.MasterParID = 412;
       },
       29200},
      {"coupled by another cam block kind",
       [](MC_CamIn_typ&, BlockBench& b) {
         BlockBench::obj(b.real())->PLCopenAxisState = kCam;
         // A coupled slave is refused if its owner is a block of another number than this one's
         // 23.
         BlockBench::obj(b.real())->owner_fb = 126;
       },
       29207},
      {"slave in Errorstop",
       [](MC_CamIn_typ&, BlockBench& b) { BlockBench::obj(b.real())->PLCopenAxisState = 1024; },
       29207},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    defaults(g_, b_);
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    // Two of the cases raise the master's modulo factor to 10; without this reset it would carry
    // over into the cases after them.
    obj(b_.virt())->modulo.factor = 1;
    // A marker: a refused start must not write the coupling record, which could belong to a
    // coupling that is still running.
    slave()->cam_master.MasterParID = 77;
    k.set(g_, b_);
    b_.clear_actions();
    g_.Execute = 1;
    call();
    expect({0, 0, 0, 1, k.error});
    EXPECT_TRUE(lists().empty());
    if (k.error != 29207 || slave()->PLCopenAxisState == kCam) {
      EXPECT_EQ(slave()->cam_master.MasterParID, 77);  // a running coupling's record stays
    }
    call();
    expect({0, 0, 0, 1, k.error});  // held while Execute stays
    g_.Execute = 0;
    call();
    expect({0, 0, 0, 0, 0});
  }
}

TEST_F(CamInTest, ARefusedStartWhileThisCommandOwnsTheSlaveRaisesTheUpdateError) {
  // This instance's coupling owns the slave; a new edge while the slave
  // stands cannot change it online and is refused, and the library settles
  // the slave's state.
  to_sync(0xFFFF);
  // to_sync stops in the call that first shows InSync; one more call brings the block to its
  // steady state 150.
  call();
  ASSERT_EQ(g_.State, 150);
  // Movement code 0 is a standing slave. An online change needs a moving one, so the new edge is
  // refused with 29207.
  b_.real()->move_subject = 0;
  g_.Execute = 0;
  call();
  g_.Execute = 1;
  call();
  expect({0, 0, 0, 1, 29207});
  // The instance still owns the slave, so the refused change is also flagged on the slave itself.
  EXPECT_EQ(slave()->owner_failure, 1);

  // Another command owns the slave: no update error.
  slave()->owner_failure = 0;
  // The counter alone tells two commands of the same block kind apart. One step further means
  // another command owns the slave, and its failure flag must stay untouched.
  slave()->owner_counter = static_cast<uint8_t>(g_.CommandCounter + 1);
  g_.Execute = 0;
  call();
  g_.Execute = 1;
  call();
  expect({0, 0, 0, 1, 29207});
  EXPECT_EQ(slave()->owner_failure, 0);
}

// The held object lock keeps the first command in state 1, before the claim. The second edge
// carries StartMode 9, and the 29217 in the same call shows that the inputs were read anew
// although the lock is still held.
TEST_F(CamInTest, ANewEdgeBeforeTheClaimRestartsInTheSameCall) {
  slave()->obj_lock = 1;  // held by a block of another task
  g_.Execute = 1;
  call();
  EXPECT_EQ(g_.State, 1);
  expect({0, 1, 0, 0, 0});
  g_.Execute = 0;
  call();
  g_.StartMode = 9;
  g_.Execute = 1;
  call();
  expect({0, 0, 0, 1, 29217});
}

// Each raw answer carries bits that only the right conversion handles: 0xF0 is 240 as an unsigned
// byte and -16 as a signed one, 0xFFFB is -5 as INT, and 0x1FF must be cut to 0xFF for USINT.
TEST_F(CamInTest, TheMasterParIDsValueIsReadByItsDataType) {
  struct Case {
    const char* name;
    uint16_t type;
    int32_t raw;  // the 4 bytes the drive answers
    int32_t value;
  };
  float real = -3.7f;
  int32_t real_bits = 0;
  // The drive answers with four bytes, so the float is passed as its bit pattern. Reading it back
  // as REAL cuts -3.7 to -3.
  std::memcpy(&real_bits, &real, sizeof real_bits);
  const Case cases[] = {
      {"one byte", 1, 0xF0, 0xF0},
      {"signed byte", 2, 0xF0, -16},
      {"INT", 3, 0xFFFB, -5},
      {"DINT", 4, -70000, -70000},
      {"USINT", 5, 0x1FF, 0xFF},
      {"UINT", 6, 0xFFFF, 65535},
      {"UDINT bit for bit", 7, -1, -1},
      {"REAL toward zero", 8, real_bits, -3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    defaults(g_, b_);
    g_.Master = nullptr;
    g_.MasterParID = 412;
    b_.describe(412, k.type, 4);
    through_reads();
    ASSERT_EQ(g_.State, 50) << "error " << g_.ErrorID;
    EXPECT_EQ(g_.MasterParIDType, k.type);
    // The type was settled in state 50; this call sends the read of the value and waits for it in
    // state 60.
    call();
    ASSERT_EQ(g_.State, 60);
    const auto reads = b_.actions(165, 265);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().fb, 23);
    call();  // no answer yet
    EXPECT_EQ(g_.State, 60);
    expect({0, 1, 0, 0, 0});
    // The drive's setup holds the slave's lists: the program waits.
    slave()->setup_semaphore[0] = 1;
    b_.answer_read(b_.real(), k.raw);
    call();
    EXPECT_EQ(g_.MasterParIDValue, k.value);
    EXPECT_EQ(g_.State, 70);
    EXPECT_EQ(g_.MasterParListToken, 0);  // the master's list is free again
    EXPECT_EQ(slave()->par_list_lock, 0);
    // Given back, because the next round's start needs the slave's lists again.
    slave()->setup_semaphore[0] = 0;
  }
}

// Three ways for the read to fail, all ending in 29217: a type without a value, a type the
// conversion does not know, and a refused read. Each is followed by a falling edge, so the next
// start is a new one.
TEST_F(CamInTest, AMasterParIDOfNoOrAnUnusableTypeOrAFailedReadIsHandled) {
  g_.Master = nullptr;
  g_.MasterParID = 412;
  // Type 0: a ParID without a value; refused with 29217, not asked again.
  b_.describe(412, 0, 0);
  through_reads();
  call();
  expect({0, 0, 0, 1, 29217});
  EXPECT_EQ(slave()->par_list_lock, 0);
  // Counts the type queries so far; a further call with the error held must not ask again.
  const size_t asked = b_.actions(165, 268).size();
  call();
  EXPECT_EQ(b_.actions(165, 268).size(), asked);
  // A type the block cannot place: 29217.
  g_.Execute = 0;
  call();
  b_.describe(412, 9, 4);
  through_reads();
  call();
  // One call more than the type 0 case gets, for a type that the drive does describe.
  call();
  expect({0, 0, 0, 1, 29217});
  EXPECT_EQ(slave()->par_list_lock, 0);
  // The drive refuses the read: 29217.
  g_.Execute = 0;
  call();
  b_.describe(412, 4, 4);
  through_reads();
  call();
  ASSERT_EQ(g_.State, 60);
  // A non-zero service answer is the drive's refusal of the read.
  b_.answer_service(b_.real(), 0xFFFF);
  call();
  expect({0, 0, 0, 1, 29217});
}

// The program's order matters: resets and the function mode first, then the start values, the cam
// states and the signals, and the start command 260 last, when everything it relies on is in the
// list.
TEST_F(CamInTest, ADirectStartProgramsTheAutomatAndShowsInSyncOnTheCamDataIndex) {
  g_.MasterOffset = 40.0f;
  g_.MasterScaling = 3.0f;
  g_.SlaveScaling = 2.0f;
  const BenchAction l = program();
  EXPECT_EQ(l.fb, 23);
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(slave()->pending_state, kCam);
  EXPECT_EQ(slave()->CamAutDataFB, 23);
  EXPECT_EQ(slave()->cam_master.MasterAxis, b_.virt());
  // A first program: the global values and states 0..3 reset, then the
  // function mode.
  ASSERT_GE(l.entries.size(), 6u);
  const uint8_t resets[] = {255, 0, 1, 2, 3};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(l.entries[i].par_id, par(95));
    EXPECT_EQ(l.entries[i].value[0], resets[i]);
  }
  EXPECT_EQ(l.entries[5].par_id, par(96));
  EXPECT_EQ(fixtures::entry_i32(l.entries[5]), 1);
  // Direct: the automat starts in state 1 at the master offset.
  ASSERT_EQ(with(l, 47).size(), 1u);
  // The master offset of 40 appears twice, under roles 47 and 53; role 52 carries the automat's
  // first state, 1.
  EXPECT_EQ(fixtures::entry_i32(with(l, 47)[0]), 40);
  ASSERT_EQ(with(l, 52).size(), 1u);
  EXPECT_EQ(with(l, 52)[0].value[0], 1);
  ASSERT_EQ(with(l, 53).size(), 1u);
  EXPECT_EQ(fixtures::entry_i32(with(l, 53)[0]), 40);
  // Three cam states, each with the profile and the factors.
  const auto states = with(l, 63);
  ASSERT_EQ(states.size(), 3u);
  // The states are numbered from 1, so the first entry must carry 1.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(states[i].value[0], i + 1);
  // 0xFFFF is the index for CamTableID 255, and the factors 3 and 2 are the two scalings.
  for (const ParListEntry& e : with(l, 69)) EXPECT_EQ(e.value[0] | e.value[1] << 8, 0xFFFF);
  for (const ParListEntry& e : with(l, 70)) EXPECT_EQ(fixtures::entry_i32(e), 3);
  for (const ParListEntry& e : with(l, 71)) EXPECT_EQ(fixtures::entry_i32(e), 2);
  // Periodic: the signals reset, none set; the start command last.
  EXPECT_EQ(with(l, 62).size(), 1u);
  EXPECT_TRUE(with(l, 61).empty());
  EXPECT_EQ(l.entries.back().par_id, par(77));
  EXPECT_EQ(l.entries.back().value[0] | l.entries.back().value[1] << 8, 260);

  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(slave()->PLCopenAxisState, kCam);
  EXPECT_EQ(slave()->owner_fb, 23);
  EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
  // A cam state of another profile (a cam of an earlier command): not yet.
  automat(1, 3, 100);
  // The automat runs, but on cam data 3 instead of 0xFFFF. Its state alone is not enough for
  // InSync, so the block waits in state 120.
  call();
  expect({0, 1, 0, 0, 0});
  EXPECT_EQ(g_.State, 120);
  automat(1, 0xFFFF, 100);
  call();
  expect({1, 1, 0, 0, 0});
  call();
  expect({1, 1, 0, 0, 0});
  EXPECT_EQ(g_.State, 150);
}

// After a first program the block remembers what the drive holds. The second list starts with the
// stop 261, leaves out the resets and carries only the changed master factor, once for each of the
// three cam states.
TEST_F(CamInTest, ASecondStartStopsARealSlavesAutomatInsteadOfResettingIt) {
  const float limits[6] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};  // ParIDs 119..124
  std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + 376, limits, sizeof limits);
  for (const bool torque : {false, true}) {
    SCOPED_TRACE(torque ? "from torque control" : "from standstill");
    defaults(g_, b_);
    // Makes the first program of each round a full one, whatever the round before has sent.
    slave()->CamAutDataFB = 0;
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    program();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    ASSERT_EQ(g_.State, 110);
    // Another block takes the slave; then a new command of this block.
    slave()->owner_fb = 1;
    // Owner and counter move together, as when another block claims the slave. The block then
    // gives up its command and is back in state 0 after Execute drops.
    ++slave()->owner_counter;
    slave()->PLCopenAxisState = torque ? 1795 : 512;
    call();
    g_.Execute = 0;
    call();
    ASSERT_EQ(g_.State, 0);
    b_.clear_actions();
    g_.MasterScaling = 2.0f;
    const BenchAction l = program();
    ASSERT_GE(l.entries.size(), 2u);
    EXPECT_EQ(l.entries.front().par_id, par(77));
    EXPECT_EQ(l.entries.front().value[0] | l.entries.front().value[1] << 8, 261);
    EXPECT_TRUE(with(l, 95).empty());  // no reset
    EXPECT_TRUE(with(l, 96).empty());
    // Only what changed: the master factor of the three states.
    EXPECT_EQ(with(l, 70).size(), 3u);
    EXPECT_TRUE(with(l, 71).empty());
    EXPECT_TRUE(with(l, 69).empty());
    EXPECT_EQ(l.entries.back().par_id, par(77));
    EXPECT_EQ(l.entries.back().value[0] | l.entries.back().value[1] << 8, 260);
    const std::vector<uint16_t> ids = fixtures::par_ids(l);
    const auto hand_over = std::find(ids.begin(), ids.end(), uint16_t{1180});
    if (torque) {
      // Counted from the end: 1180, 1181 and 1380, then the start command. The hand-over from
      // torque control must stand directly before the start.
      ASSERT_EQ(ids.end() - hand_over, 4);  // 1180, 1181, 1380, then the start
      EXPECT_EQ(fixtures::entry_f32(l.entries[ids.size() - 4]), 13.0f);  // ParID 122
      EXPECT_EQ(ids[ids.size() - 3], 1181);
      EXPECT_EQ(fixtures::entry_f32(l.entries[ids.size() - 3]), 15.0f);  // ParID 124
      EXPECT_EQ(ids[ids.size() - 2], 1380);
    } else {
      // std::find returns the end when no hand-over entry exists, as it should from standstill.
      EXPECT_EQ(hand_over, ids.end());
    }
    g_.Execute = 0;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
  }
}

// The cam offset starts at 100 and grows by 360 per pass. The step to 460 gives one pulse of one
// call.
TEST_F(CamInTest, EndOfProfilePulsesOncePerSeenPassAndExecuteFalseKeepsTheCoupling) {
  to_sync(0xFFFF);
  call();
  EXPECT_EQ(g_.EndOfProfile, 0);
  automat(1, 0xFFFF, 460);
  call();
  EXPECT_EQ(g_.EndOfProfile, 1);
  EXPECT_EQ(g_.InSync, 1);
  call();
  EXPECT_EQ(g_.EndOfProfile, 0);
  // Several passes between two calls: one pulse.
  automat(1, 0xFFFF, 820);
  automat(1, 0xFFFF, 1180);
  call();
  EXPECT_EQ(g_.EndOfProfile, 1);
  call();
  EXPECT_EQ(g_.EndOfProfile, 0);
  // Execute FALSE: the coupling runs on, Busy without InSync.
  g_.Execute = 0;
  call();
  expect({0, 1, 0, 0, 0});
  // Passes are still detected with Execute FALSE, because the coupling goes on.
  automat(1, 0xFFFF, 1540);
  call();
  EXPECT_EQ(g_.EndOfProfile, 1);
  // Another block takes the slave: CommandAborted.
  slave()->owner_fb = 29;
  ++slave()->owner_counter;
  slave()->PLCopenAxisState = 512;
  call();
  expect({0, 0, 1, 0, 0});
  // Execute is already FALSE, so CommandAborted lasts for one call only and the block then returns
  // to state 0.
  call();
  expect({0, 0, 0, 0, 0});
  EXPECT_EQ(g_.State, 0);
}

TEST_F(CamInTest, ASingleProfileSetsSignal3AndEndsAtStandstill) {
  g_.CamTableID = 254;
  const BenchAction l = program();
  const auto set = with(l, 61);
  ASSERT_EQ(set.size(), 1u);
  // The value is a bit mask: signal 3 is bit 2, which gives 4.
  EXPECT_EQ(set[0].value[0], 4);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  automat(1, 0xFFFF, 0);
  call();
  ASSERT_EQ(g_.InSync, 1);
  call();
  // A single profile waits for its end in state 130, where a periodic one goes to 150.
  EXPECT_EQ(g_.State, 130);
  expect({1, 1, 0, 0, 0});
  // The pass is over but the slave still moves.
  automat(255, 0xFFFF, 0);
  b_.real()->move_subject = 1;
  call();
  expect({1, 1, 0, 0, 0});
  b_.real()->move_subject = 0;
  call();
  // All outputs drop although Execute is still TRUE; the slave is back at 512 without an owner.
  expect({0, 0, 0, 0, 0});
  EXPECT_EQ(g_.State, 160);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
}

TEST_F(CamInTest, ErrorstopWhileCoupledIs29229AndAFailedProgramIs29217) {
  to_sync(0xFFFF);
  call();
  slave()->PLCopenAxisState = 1024;
  call();
  expect({0, 0, 0, 1, 29229});
  EXPECT_EQ(slave()->owner_fb, 0);
  // The synchronisation lock must be freed on the error path too, or later couplings would find it
  // taken.
  EXPECT_EQ(g_.SyncLock, 0);  // given back

  g_.Execute = 0;
  call();
  // Clears the Errorstop by hand and forgets the earlier program, so the second part is a fresh
  // start whose program list then fails.
  slave()->PLCopenAxisState = 512;
  slave()->CamAutDataFB = 0;
  program();
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  expect({0, 0, 0, 1, 29217});
  EXPECT_EQ(slave()->par_list_lock, 0);
}

// The drive refuses the automat program after the positioning took the
// slave (2052): the standing slave is handed back (512, no owner), not left
// commanded to a coupling that never started.
TEST_F(CamInTest, ARefusedProgramAfterThePositioningHandsTheStandingSlaveBack) {
  defaults(g_, b_);
  g_.StartMode = 0;
  slave()->PLCopenAxisState = 512;
  slave()->owner_fb = 0;
  through_reads();
  ASSERT_EQ(g_.State, 20) << "error " << g_.ErrorID;
  b_.complete_list(b_.real(), ListOutcome::kDone);
  // The slave must really be taken over (2052) before the program fails; otherwise there would be
  // nothing to hand back.
  BlockBench::drive_moving(b_.real());
  call();
  ASSERT_EQ(slave()->PLCopenAxisState, 2052);
  BlockBench::drive_at_target(b_.real());
  call();
  ASSERT_EQ(g_.State, 100) << "error " << g_.ErrorID;
  b_.complete_list(b_.real(), ListOutcome::kError);
  // The drive stands at its target, so the block can settle the slave in this one call without a
  // stop.
  call();
  expect({0, 0, 0, 1, 29217});
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
  EXPECT_EQ(slave()->cmd_vel, 0.0f);
  EXPECT_EQ(slave()->par_list_lock, 0);
}

// The error is held back until the slave stands. Changing the Slave input leads to state 201 with
// Busy, and 29208 appears only after the stop's transfer has ended and the drive is at rest.
TEST_F(CamInTest, AnErrorWhileCoupledStopsTheCouplingFirst) {
  to_sync(0xFFFF);
  BlockBench::drive_moving(b_.real());
  g_.Slave = b_.virt();  // the slave input changed: 29208 once stopped
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 201);
  expect({0, 1, 0, 0, 0});
  // The stop goes to the slave the coupling started with, not to the axis now at the input.
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  call();
  expect({0, 1, 0, 0, 0});
  BlockBench::drive_at_target(b_.real());
  call();
  expect({0, 0, 0, 1, 29208});
  EXPECT_EQ(g_.SyncLock, 0);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0});
}

// A periodic profile (mode 1) is written to state 1, a single one (mode 0) to states 2 and 3. The
// signal masks complement each other over four bits: 2 and 13, or 1 and 14, add up to 15.
TEST_F(CamInTest, AnOnlineChangeSendsTheChangedValuesOfItsTargetStatesAndSyncsOnTheNewCam) {
  const struct {
    uint8_t id, mode;              // the new CamTableID and its slot's mode
    std::vector<uint8_t> states;   // the target states
    uint8_t set, reset;            // the signals
    uint8_t running;               // the automat's state on the new cam
  } cases[] = {{3, 1, {1}, 2, 13, 1}, {4, 0, {2, 3}, 1, 14, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int{k.id});
    defaults(g_, b_);
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    slave()->CamAutDataFB = 0;
    // The slot index is the CamTableID minus 1.
    mod()->cam_table_slots[k.id - 1].Name[0] = mc::mcCAM_SLOT_FROM_MEMORY;
    mod()->cam_table_slots[k.id - 1].Mode = k.mode;
    to_sync(0xFFFF);
    call();
    ASSERT_EQ(g_.State, 150);
    // A standing slave would refuse the change with 29207, so it has to move before the new edge.
    BlockBench::drive_moving(b_.real());
    g_.Execute = 0;
    call();
    const uint8_t counter = slave()->cmd_counter;
    b_.clear_actions();
    g_.Execute = 1;
    g_.CamTableID = k.id;
    g_.SlaveScaling = 3.0f;  // the master factor stays
    call();
    ASSERT_EQ(g_.State, 100) << "error " << g_.ErrorID;
    // The change belongs to the running command, so the slave's counter does not move and the
    // block keeps its ownership.
    EXPECT_EQ(slave()->cmd_counter, counter);  // no new claim
    EXPECT_EQ(g_.OnlineChangeCounter, g_.CommandCounter);
    ASSERT_EQ(lists().size(), 1u);
    const BenchAction l = lists()[0];
    // The change uses the ordinary list action 512, not the 2560 of a full automat program.
    EXPECT_EQ(l.action, 512);
    EXPECT_EQ(l.fb, 23);
    EXPECT_EQ(l.flags, 0x4000);
    std::vector<uint16_t> expected;
    for (size_t i = 0; i < k.states.size(); ++i) {
      // Only the changed values follow each state number: the slave factor and the cam index. The
      // unchanged master factor (role 70) is not sent. With the two signal entries that makes 5
      // entries for one target state and 8 for two.
      expected.insert(expected.end(), {par(63), par(71), par(69)});
    }
    expected.insert(expected.end(), {par(61), par(62)});
    ASSERT_EQ(fixtures::par_ids(l), expected);
    for (size_t i = 0; i < k.states.size(); ++i) {
      // Three entries per target state: the state number at 3 * i, the factor after it and the cam
      // index last.
      EXPECT_EQ(l.entries[3 * i].value[0], k.states[i]);
      EXPECT_EQ(fixtures::entry_i32(l.entries[3 * i + 1]), 3);
      EXPECT_EQ(l.entries[3 * i + 2].value[0], k.id);
    }
    EXPECT_EQ(l.entries[l.entries.size() - 2].value[0], k.set);
    EXPECT_EQ(l.entries.back().value[0], k.reset);

    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    EXPECT_EQ(slave()->owner_fb, 23);
    EXPECT_EQ(slave()->PLCopenAxisState, kCam);
    // Still on the old cam; then on the new one, but no pass has ended
    // since the last InSync; then the pass.
    automat(1, 0xFFFF, 100);
    call();
    expect({0, 1, 0, 0, 0});
    automat(k.running, k.id, 100);
    call();
    expect({0, 1, 0, 0, 0});
    // The offset grows by 360 to 460, the first pass that ends on the new cam, and so InSync and
    // the EndOfProfile pulse come in the same call.
    automat(k.running, k.id, 460);
    call();
    EXPECT_EQ(g_.EndOfProfile, 1);
    expect({1, 1, 0, 0, 0});
    g_.Execute = 0;
    // Lets the coupling end: the first call notices the new owner, the second brings the block
    // back to state 0 for the next case.
    slave()->owner_fb = 1;  // taken by another block
    call();
    call();
    EXPECT_EQ(g_.State, 0);
  }
}

// Only the instance that owns the coupling may change it. A second instance of the same block gets
// CommandAborted in its first call and sends nothing.
TEST_F(CamInTest, AnOnlineChangeFromAnotherInstanceIsAbortedAndAFailedOneRaisesTheUpdateError) {
  to_sync(0xFFFF);
  call();
  // The slave must move here, so that the second instance is turned away for its ownership and the
  // owner's own change below is accepted.
  BlockBench::drive_moving(b_.real());
  b_.clear_actions();
  MC_CamIn_typ other{};
  defaults(other, b_);
  other.CamTableID = 254;
  other.Execute = 1;
  MC_CamIn(&other);
  EXPECT_EQ(other.CommandAborted, 1);
  EXPECT_EQ(other.Busy, 0);
  EXPECT_TRUE(lists().empty());
  call();
  expect({1, 1, 0, 0, 0});  // the running coupling goes on

  g_.Execute = 0;
  call();
  g_.Execute = 1;
  g_.CamTableID = 254;
  call();
  ASSERT_EQ(g_.State, 100);
  // Cleared just before the failure, so the flag checked below can only come from this change.
  slave()->owner_failure = 0;
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  expect({0, 0, 0, 1, 29217});
  // The coupling was running when the change failed, so besides the block's own error the failure
  // is flagged on the slave.
  EXPECT_EQ(slave()->owner_failure, 1);
  EXPECT_EQ(slave()->par_list_lock, 0);
}

}  // namespace
