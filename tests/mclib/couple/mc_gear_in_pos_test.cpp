// MC_GearInPos on the block bench, the slave the bench's real axis and the
// master its virtual axis on the same drive channel: the automat program of
// three states with the sync targets in drive units, StartSync and InSync,
// the direction rules of a modulo slave, the start of the compensation on a
// modulo master, a master too late at once or after the program, a master
// running backwards, a slave not standing, a takeover, a start abandoned
// before its program, and the inputs refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gear_bench.h"
#include "mc_gear_in_pos.h"
#include "mc_master_send.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;

// Value of the slave's pending_state while the program's list is under way, and of
// PLCopenAxisState once that list is done.
constexpr uint16_t kGear = 2049;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Writes the position at its byte offset in the axis structure, so a change of that layout has to
// be followed here. memcpy keeps the access free of alignment and aliasing rules.
void set_position(MOVIQAXIS_typ* a, int32_t pos) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + 1104, &pos, sizeof pos);
}

// The bench with the block's instance, the slave standing and homed.
struct Rig : fixtures::GearBench<MC_GearInPos_typ, MC_GearInPos> {
  Rig() {
    defaults(g_);
    set_position(b_.real(), 100);
  }
  // Assigning a fresh instance also clears State, the outputs and what the block remembers of
  // Execute, so the refusal table can call this before each case. The numbers used throughout:
  // with the master at 0, the compensation starts at 1000 - 200 = 800, and the slave at 100 has
  // 500 - 100 = 400 to go.
  void defaults(MC_GearInPos_typ& g) {
    g = MC_GearInPos_typ{};
    g.Master = b_.virt();
    g.Slave = b_.real();
    g.RatioNumerator = 2;
    g.RatioDenominator = 3;
    g.MasterSyncPosition = 1000.0f;
    g.SlaveSyncPosition = 500.0f;
    g.SyncMode = 3;
    g.MasterStartDistance = 200.0f;
    g.Velocity = 3000.0f;
    g.Acceleration = 5000.0f;
  }
  // The value of the entry of a role, the n-th of that role in the list.
  const ParListEntry& entry(const BenchAction& l, uint8_t role, int n = 0) {
    // The reference returned points into l, so l has to live until the value is read.
    const std::vector<uint16_t> got = ids(l);
    for (size_t i = 0; i < got.size(); ++i) {
      // The && counts n down on matching roles only. With n = 1 the first match compares 1 with 0
      // and leaves n at 0, and the second match is returned.
      if (got[i] == par(role) && n-- == 0) return l.entries[i];
    }
    // A missing role fails the test without ending it. The static zeroed entry gives the caller a
    // valid reference to go on with.
    ADD_FAILURE() << "no entry of role " << int{role};
    static ParListEntry none{};
    return none;
  }
  // The start up to the program's list (state 19).
  void to_transfer() { run_to(19); }
  // Plays the drive reporting its automat state: the byte goes to the slot of the read image that
  // the block itself has chosen.
  void automat(uint8_t state) { mod()->read_image[g_.StateSlotOffset] = state; }
  // Goes straight to automat state 2, which shows that InSync does not depend on the block having
  // seen state 1. A failed ASSERT leaves only this helper, not the calling test.
  void to_in_sync() {
    to_transfer();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    ASSERT_EQ(g_.State, 21);
    automat(2);
    call();
    ASSERT_EQ(g_.InSync, 1) << "state " << int{g_.State} << " error " << g_.ErrorID;
  }
  // The tests fill this by position, so {0, 1, 1, 0, 0, 0} reads as InSync and Busy. A reordered
  // member would change the meaning of those lists without a compile error.
  struct Out {
    uint8_t start_sync, in_sync, busy, aborted, error;
    uint16_t id;
  };
  void expect(const Out& o, int line) {
    // A failure in here would otherwise name only the lines of this helper; the trace adds the
    // line of the calling check.
    SCOPED_TRACE(line);
    EXPECT_EQ(g_.StartSync, o.start_sync);
    EXPECT_EQ(g_.InSync, o.in_sync);
    EXPECT_EQ(g_.Busy, o.busy);
    EXPECT_EQ(g_.CommandAborted, o.aborted);
    EXPECT_EQ(g_.Error, o.error);
    EXPECT_EQ(g_.ErrorID, o.id);
  }
};

// The bench part stays in Rig, apart from the gtest fixture, because some table tests build a
// fresh Rig for each case.
class GearInPosTest : public ::testing::Test, public Rig {};

TEST_F(GearInPosTest, TheStartProgramsThreeAutomatStatesAndShowsStartSyncThenInSync) {
  to_transfer();
  expect({0, 0, 1, 0, 0, 0}, __LINE__);
  // The claim comes in two steps: pending_state and last_cmd_fb are set when the list goes out,
  // PLCopenAxisState and owner_fb only after the drive has accepted it.
  EXPECT_EQ(slave()->pending_state, kGear);
  EXPECT_EQ(slave()->last_cmd_fb, 28);
  EXPECT_EQ(slave()->CamAutDataFB, 28);
  const BenchAction l = last_list();
  EXPECT_EQ(l.fb, 28);
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  // The order counts as much as the content: a 63 selects the state and a 64 the event that the
  // following entries belong to. The lookups by occurrence further down rest on the same order.
  const std::vector<uint16_t> expected = {
      par(95), par(95), par(95), par(95), par(96),  // reset: global, states 0..2
      par(43), par(47), par(49), par(54),           // master: source, start, interval, speed
      par(63), par(64), par(65), par(68),           // state 0: master start -> 1
      par(63), par(69), par(70), par(71), par(74), par(72), par(73), par(87), par(84),
      par(85),                                      // state 1: the compensation
      par(64), par(65), par(66), par(68),           // compensation end -> 2
      par(63), par(69), par(70), par(71),           // state 2: the gear
      par(64), par(65), par(68),                    // -> 2
      par(77)};
  // The lambda runs only when the comparison fails, and prints the list that was sent.
  ASSERT_EQ(ids(l), expected) << [&] {
    std::string t;
    for (uint16_t i : ids(l)) t += std::to_string(i) + " ";
    return t;
  }();
  // Master at 0: the compensation starts at 1000 - 200; the slave at 100
  // has 400 to go.
  EXPECT_EQ(entry_i32(entry(l, 47)), 800);
  // The master's way during the compensation is MasterStartDistance, 1000 - 800 = 200; the slave
  // covers its 400 in the same interval.
  EXPECT_EQ(entry_i32(entry(l, 72)), 200);
  EXPECT_EQ(entry_i32(entry(l, 73)), 400);
  // Role 70 takes the denominator and 71 the numerator, here unscaled.
  EXPECT_EQ(entry_i32(entry(l, 70)), 3);
  EXPECT_EQ(entry_i32(entry(l, 71)), 2);
  EXPECT_EQ(entry_f32(entry(l, 87)), 3000.0f);
  EXPECT_EQ(entry_f32(entry(l, 85)), 5000.0f);
  // The index counts over the whole list, not within a state: 0 is the event of state 0, 1 the end
  // of the compensation, 2 the event of state 2. An event added earlier shifts the later ones.
  EXPECT_EQ(entry(l, 65, 0).value[0], 10);
  EXPECT_EQ(entry(l, 65, 1).value[0], 12);
  EXPECT_EQ(entry(l, 66).value[0], 12);
  EXPECT_EQ(entry(l, 65, 2).value[0], 13);
  // Only the low 16 bits are compared; the mask keeps the rest of the value out of the check.
  EXPECT_EQ(entry_i32(entry(l, 69, 0)) & 0xFFFF, 0xFFFE);
  EXPECT_EQ(entry_i32(entry(l, 77)) & 0xFFFF, 260);
  EXPECT_EQ(g_.MasterSyncTarget, 1000);
  EXPECT_EQ(g_.SlaveSyncTarget, 500);

  // With the list done the slave is owned and in its gear state, but both sync outputs stay 0.
  // They follow the automat: state 1 gives StartSync, state 2 gives InSync and takes StartSync
  // back.
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  expect({0, 0, 1, 0, 0, 0}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, kGear);
  EXPECT_EQ(slave()->owner_fb, 28);
  automat(1);
  call();
  expect({1, 0, 1, 0, 0, 0}, __LINE__);
  automat(2);
  call();
  expect({0, 1, 1, 0, 0, 0}, __LINE__);
  // Execute FALSE: the coupling runs on, the outputs go.
  g_.Execute = 0;
  call();
  expect({0, 0, 1, 0, 0, 0}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, kGear);
}

TEST_F(GearInPosTest, ASecondStartStopsTheAutomatAndSendsOnlyWhatChanged) {
  to_in_sync();
  // Ends the coupling by hand, as another block would: no owner, and the slave in Standstill. The
  // block finds this in its next call and goes to state 120, which it has to leave before a new
  // start.
  slave()->owner_fb = 0;
  slave()->PLCopenAxisState = 512;
  g_.Execute = 0;
  call();
  ASSERT_EQ(g_.State, 120);
  call();
  g_.SlaveSyncPosition = 700.0f;
  b_.clear_actions();
  to_transfer();
  const BenchAction l = last_list();
  const std::vector<uint16_t> got = ids(l);
  // Guards the accesses below: the stop command at the front and the three entries compared at the
  // end.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.front(), par(77));
  // 261 at the front stops the automat before its data change; the 77 at the end of the list
  // starts it again.
  EXPECT_EQ(entry_i32(l.entries[0]) & 0xFFFF, 261);
  EXPECT_EQ(std::count(got.begin(), got.end(), par(95)), 0);
  // Only the slave's way changed: state 1 with it alone, no state 2.
  const std::vector<uint16_t> tail = {par(63), par(73), par(77)};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - 3)) << got.size();
  EXPECT_EQ(entry_i32(entry(l, 73)), 600);
}

TEST_F(GearInPosTest, AModuloSlaveTakesItsWayBySyncMode) {
  struct Case {
    uint8_t mode;
    int32_t pos_in_period, sync, way;
  };
  // Mode 3 takes the shorter way, 4 the positive one, 5 the negative one, and 6 the plain
  // difference without crossing the period's end. From 350 to 10 in a period of 360 that gives 20,
  // 20, -340 and -340.
  const Case cases[] = {
      {3, 350, 10, 20},  {4, 350, 10, 20},  {5, 350, 10, -340}, {6, 350, 10, -340},
      {3, 10, 350, -20}, {4, 10, 350, 340}, {5, 10, 350, -20},  {6, 10, 350, 340},
      {3, 0, 180, 180},  // a tie: the direct way
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{k.mode} << " from " << k.pos_in_period
                                    << " to " << k.sync);
    // A repeated start sends only what has changed. On a shared bench the second case, with the
    // same way of 20 as the first, could lack the entry that is read below.
    Rig r;
    r.slave()->modulo.period = 360;
    r.slave()->modulo.act_pos_in_period = k.pos_in_period;
    // Two whole periods are added so that the target proves to be absolute: from 350 to 10 in mode
    // 3 it is 720 + 350 + 20 = 1090, not 10.
    set_position(r.b_.real(), 720 + k.pos_in_period);
    r.g_.SyncMode = k.mode;
    r.g_.SlaveSyncPosition = static_cast<float>(k.sync);
    r.to_transfer();
    EXPECT_EQ(entry_i32(r.entry(r.last_list(), 73)), k.way);
    EXPECT_EQ(r.g_.SlaveSyncTarget, 720 + k.pos_in_period + k.way);
  }
}

TEST_F(GearInPosTest, AModuloMasterStartsTheCompensationAtTheNextOccurrence) {
  obj(b_.virt())->modulo.period = 1000;
  // Has to agree with the absolute position set next: 5900 is 900 into a period of 1000.
  obj(b_.virt())->modulo.act_pos_in_period = 900;
  set_position(b_.virt(), 5900);
  g_.MasterSyncPosition = 300.0f;
  to_transfer();
  const BenchAction l = last_list();
  // 300 - 200 is at 100 within the period: next at 6100, sync at 6300.
  EXPECT_EQ(entry_i32(entry(l, 47)), 6100);
  // For a modulo master the interval is its period; the test with a master ParID expects 1 here.
  EXPECT_EQ(entry_i32(entry(l, 49)), 1000);
  EXPECT_EQ(g_.MasterSyncTarget, 6300);
}

TEST_F(GearInPosTest, AMasterTooLateFailsAtOnceOrStopsTheSlaveAfterTheProgram) {
  // At the sync position: nothing is sent.
  set_position(b_.virt(), 1000);
  g_.Execute = 1;
  call();
  expect({0, 0, 0, 0, 1, 29247}, __LINE__);
  EXPECT_TRUE(lists().empty());
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0}, __LINE__);
  // Past the start of the compensation: the program goes out, then the stop.
  set_position(b_.virt(), 900);
  to_transfer();
  b_.complete_list(b_.real(), ListOutcome::kDone);
  b_.clear_actions();
  // A nonzero move_subject makes the slave count as moving, so the error has to wait for a stop.
  b_.real()->move_subject = 1;
  call();
  // ErrorID is already set while Error is still 0; Error follows when the slave has stopped.
  expect({0, 0, 0, 0, 0, 29247}, __LINE__);
  ASSERT_EQ(b_.actions(3, 261).size(), 1u);
  EXPECT_EQ(b_.actions(3, 261)[0].fb, 28);
  float decel = 0.0f;
  std::memcpy(&decel, BlockBench::data(b_.real()) + 96, sizeof decel);
  // The stop uses the block's Acceleration as its deceleration.
  EXPECT_EQ(decel, 5000.0f);
  EXPECT_EQ(BlockBench::data(b_.real())[92], 2);
  call();
  EXPECT_EQ(g_.State, 211);
  b_.finish_stop(b_.real());
  b_.real()->move_subject = 0;
  call();
  expect({0, 0, 0, 0, 1, 29247}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
}

TEST_F(GearInPosTest, AMasterParIDIsReadOnTheSlavesDriveForTheStartPosition) {
  struct Case {
    const char* what;
    uint16_t type;
    uint16_t answer;  // 0: the requested ParID
    int32_t value;
    uint16_t error;
  };
  const Case cases[] = {
      {"DINT before the start", 4, 0, 300, 0},
      {"REAL before the start", 8, 0, 0, 0},
      {"at the sync position", 4, 0, 1000, 29247},
      {"a drive error", 4, 0xFFFF, 0, 29217},
      {"no scalar type", 10, 0, 0, 29217},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig r;
    r.g_.Master = nullptr;
    r.g_.MasterParID = 428;
    r.b_.describe(428, k.type, 4);
    r.g_.Execute = 1;
    // Each pass makes one call and then answers what the block waits for: the list in state 7, the
    // counter echo in state 8, the parameter read in state 11. The bound of 12 turns a block that
    // hangs into a failed check instead of an endless loop.
    for (int i = 0; i < 12 && r.g_.State != 19 && r.g_.Error == 0; ++i) {
      r.call();
      if (r.g_.State == 7) r.b_.complete_list(r.b_.real(), ListOutcome::kDone);
      if (r.g_.State == 8) r.mod()->last_counter_echoed = r.mod()->wait_target;
      if (r.g_.State == 11) {
        // The REAL is placed in the request as raw bytes, and the requested ParID as status marks
        // success. 250.7 lies before the start at 800, so the program goes out; the table's value
        // is not used for this case.
        if (k.type == 8) {
          const float v = 250.7f;
          std::memcpy(r.b_.real()->request.data, &v, sizeof v);
          r.b_.real()->request.status = 428;
        } else if (k.answer == 0) {
          r.b_.answer_read(r.b_.real(), k.value);
        } else {
          r.b_.answer_service(r.b_.real(), k.answer);
        }
      }
    }
    r.expect({0, 0, k.error == 0 ? uint8_t{1} : uint8_t{0}, 0, k.error != 0, k.error}, __LINE__);
    EXPECT_EQ(r.b_.actions(165, 268).size(), 1u);
    if (k.error != 0) {
      EXPECT_TRUE(r.b_.actions(567, 2560).empty());
      continue;
    }
    ASSERT_EQ(r.b_.actions(165, 265).size(), 1u);
    EXPECT_EQ(r.b_.actions(165, 265)[0].fb, 28);
    EXPECT_EQ(r.b_.actions(165, 268)[0].fb, 0);
    const BenchAction l = r.last_list();
    // The ParID is stored low byte first: 172 + 1 x 256 = 428.
    EXPECT_EQ(r.entry(l, 43).value[0] | (r.entry(l, 43).value[1] << 8), 428);
    EXPECT_EQ(entry_i32(r.entry(l, 47)), 800);
    EXPECT_EQ(entry_i32(r.entry(l, 49)), 1);
    EXPECT_EQ(r.slave()->cam_master.MasterParID, 428);
    // MasterMaxVelocity is left unset, and 0.5 is stored in its place.
    EXPECT_EQ(r.slave()->cam_master.MasterVmax, 0.5f);
  }
}

// Three different ends: a list that fails gives Error 29217, a refused one CommandAborted without
// an error, and Errorstop during the coupling 29229. Execute has to fall between the starts, since
// a start needs a new edge.
TEST_F(GearInPosTest, AFailedOrRefusedProgramEndsTheStartAndErrorstopEndsTheCoupling) {
  to_transfer();
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  expect({0, 0, 0, 0, 1, 29217}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
  g_.Execute = 0;
  call();
  to_transfer();
  b_.complete_list(b_.real(), ListOutcome::kRefused);
  call();
  expect({0, 0, 0, 1, 0, 0}, __LINE__);
  g_.Execute = 0;
  call();
  slave()->PLCopenAxisState = 512;
  to_transfer();
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  automat(1);
  call();
  expect({1, 0, 1, 0, 0, 0}, __LINE__);
  slave()->PLCopenAxisState = 1024;
  call();
  expect({0, 0, 0, 0, 1, 29229}, __LINE__);
  EXPECT_EQ(slave()->owner_fb, 0);
}

TEST_F(GearInPosTest, AnErrorWhileCoupledStopsTheCouplingFirst) {
  to_in_sync();
  // A moving slave keeps the block in its stop sequence; the error may show only after the halt
  // has been accepted and the drive is at its target.
  BlockBench::drive_moving(b_.real());
  g_.Slave = b_.virt();  // the slave input changed: 29208 once stopped
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 201);
  // Unlike the stop for a late master, this one keeps ErrorID at 0 until it has finished.
  expect({0, 0, 1, 0, 0, 0}, __LINE__);
  // Only the halt: this program uses no signals.
  EXPECT_EQ(ids(last_list()), (std::vector<uint16_t>{1009}));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  BlockBench::drive_at_target(b_.real());
  call();
  expect({0, 0, 0, 0, 1, 29208}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0}, __LINE__);
}

TEST_F(GearInPosTest, ATakeoverShowsCommandAbortedUntilExecuteFalls) {
  to_in_sync();
  slave()->owner_fb = 29;
  // Another owner number and a new counter value are what tells the block that its coupling has
  // been taken over.
  ++slave()->owner_counter;
  call();
  expect({0, 0, 0, 1, 0, 0}, __LINE__);
  // The second call shows that CommandAborted is held while Execute stays TRUE, not given for one
  // call only.
  call();
  expect({0, 0, 0, 1, 0, 0}, __LINE__);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(g_.State, 0);
}

// A master on another drive: the master channel sends its position to the
// slave's drive, which receives it on a free receive channel (here the
// second, the first receives another value); the program's master source is
// that channel's position, and the block checks the send channel from then on.
TEST_F(GearInPosTest, AMasterOnAnotherDriveComesThroughAReceiveChannel) {
  fixtures::SecondChannel other{b_};
  other.send_data_up();
  MOVIQAXIS_typ* m = other.real();
  set_position(m, 0);
  // Occupies the first receive channel with another value, so the block has to take the next one.
  mod()->master_receive[0] = {1111, {}, b_.virt(), 0, 0, 0, 1, 0, 1, 0};
  g_.Master = m;
  g_.Execute = 1;
  size_t answered = 0;
  for (int i = 0; i < 40 && g_.State != 19 && g_.Error == 0; ++i) {
    call();
    // The master's and the slave's drive each have their own coupling request, and both have to be
    // done before the start goes on.
    for (mc::McObj* o : {obj(m), slave()}) mc::nw_coupling_request(o)->done = 1;
    // Completes a list only when a new one has appeared since the last answer. The program's own
    // list in state 19 is left open for the test to complete.
    if (g_.State != 19 && lists().size() != answered) {
      answered = lists().size();
      b_.complete_list(b_.real(), ListOutcome::kDone);
    }
    if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  ASSERT_EQ(g_.State, 19) << "error " << g_.ErrorID;
  EXPECT_EQ(b_.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).size(), 1u);
  const BenchAction l = last_list();
  // 31 + 2 x 256 = 543, the position of the second receive channel.
  EXPECT_EQ(entry(l, 43).value[0] | (entry(l, 43).value[1] << 8), 543);
  EXPECT_EQ(slave()->cam_master.MasterAxis, m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 21);
  // The send channel gone: the coupling is stopped first, then 29315.
  BlockBench::drive_moving(b_.real());
  // The block remembers the index of the send channel it uses, so exactly that channel is switched
  // off.
  other.mod()->master_send[g_.SendChannelIndex].active = 0;
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 201);
  EXPECT_EQ(ids(last_list()), (std::vector<uint16_t>{1009}));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  BlockBench::drive_at_target(b_.real());
  call();
  expect({0, 0, 0, 0, 1, 29315}, __LINE__);
}

// A new edge in sync starts the block again from its start checks: the
// slave is still coupled (2049), which a start does not take (29207); the
// coupling runs on in the drive and no list goes out.
TEST_F(GearInPosTest, ANewEdgeInSyncStartsAgainAndIsRefusedForTheCoupledSlave) {
  to_in_sync();
  g_.Execute = 0;
  call();
  expect({0, 0, 1, 0, 0, 0}, __LINE__);
  b_.clear_actions();
  g_.Execute = 1;
  call();
  expect({0, 0, 0, 0, 1, 29207}, __LINE__);
  EXPECT_TRUE(lists().empty());
  // This refusal stops nothing: state and owner stay as they were, whereas an error found while
  // the block watches its coupling halts the slave first.
  EXPECT_EQ(slave()->PLCopenAxisState, kGear);
  EXPECT_EQ(slave()->owner_fb, 28);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(g_.State, 0);
}

TEST_F(GearInPosTest, ExecuteFallingBeforeTheProgramAbandonsTheStart) {
  uint8_t token = 0;
  g_.Execute = 1;
  // Leaves the loop in state 8 without echoing the counter, so that the list can be locked before
  // the block asks for it.
  for (int i = 0; i < 8 && g_.State != 8; ++i) {
    call();
    if (g_.State == 7) b_.complete_list(b_.real(), ListOutcome::kDone);
  }
  ASSERT_EQ(g_.State, 8);
  // Another block holds the slave's list: the program waits in state 12.
  ASSERT_NE(mc::lockMcObjParArray(slave(), &token), 0);
  mod()->last_counter_echoed = mod()->wait_target;
  call();
  ASSERT_EQ(g_.State, 12);
  b_.clear_actions();
  g_.Execute = 0;
  call();
  // Giving up while waiting leaves no trace: no list is sent, and neither CommandAborted nor Error
  // is shown.
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(g_.State, 0);
  expect({0, 0, 0, 0, 0, 0}, __LINE__);
}

TEST_F(GearInPosTest, BadInputsAreRefusedBeforeAnythingIsSent) {
  using G = MC_GearInPos_typ;
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer type, so what a case changes has to come in
    // through the parameters.
    void (*set)(G&, mc::McObj& slave, MOVIQAXIS_typ* master);
    uint16_t error;
  };
  const Case cases[] = {
      {"denominator 0", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.RatioDenominator = 0; }, 29217},
      {"start distance < 0", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterStartDistance = -1; },
       29217},
      {"master sync NaN", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterSyncPosition = kNaN; },
       29217},
      {"slave sync inf", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.SlaveSyncPosition = kInf; },
       29217},
      {"start distance inf", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterStartDistance = kInf; },
       29217},
      {"start distance NaN", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterStartDistance = kNaN; },
       29217},
      {"master sync NaN with a master ParID", [](G& g, mc::McObj&, MOVIQAXIS_typ*) {
         // With a master ParID the start takes another path, and the inputs have to be refused
         // there too, before the ParID is read on the drive.
         g.Master = nullptr;
         g.MasterParID = 428;
         g.MasterSyncPosition = kNaN;
       }, 29217},
      {"start distance -inf with a master ParID", [](G& g, mc::McObj&, MOVIQAXIS_typ*) {
         g.Master = nullptr;
         g.MasterParID = 428;
         g.MasterStartDistance = -kInf;
       }, 29217},
      {"master speed inf", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterMaxVelocity = kInf; },
       29217},
      {"velocity NaN", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.Velocity = kNaN; }, 29217},
      {"acceleration -inf", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.Acceleration = -kInf; },
       29217},
      {"master speed NaN", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.MasterMaxVelocity = kNaN; },
       29217},
      {"sync beyond the drive units", [](G& g, mc::McObj&, MOVIQAXIS_typ*) {
         // 3e9 is finite but beyond the largest int32_t, 2147483647, so the conversion to drive
         // units cannot hold it.
         g.SlaveSyncPosition = 3e9f;
       }, 29217},
      {"velocity 0 without defaults", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.Velocity = 0; },
       29217},
      {"sync mode 2 on a modulo slave", [](G& g, mc::McObj& s, MOVIQAXIS_typ*) {
         s.modulo.period = 360;
         // 10 is a valid position in the period of 360, which leaves the sync mode as the only
         // reason to refuse.
         g.SlaveSyncPosition = 10;
         g.SyncMode = 2;
       }, 29217},
      {"slave sync beyond its period", [](G& g, mc::McObj& s, MOVIQAXIS_typ*) {
         s.modulo.period = 360;
         g.SlaveSyncPosition = 361;
       }, 29217},
      {"master sync beyond its period", [](G&, mc::McObj&, MOVIQAXIS_typ* m) {
         // One less than the sync position of 1000, which then lies outside the period.
         BlockBench::obj(m)->modulo.period = 999;
       }, 29217},
      {"master backwards", [](G&, mc::McObj&, MOVIQAXIS_typ* m) {
         BlockBench::drive_velocity(m, -10.0f);
       }, 29231},
      {"master past the sync", [](G&, mc::McObj&, MOVIQAXIS_typ* m) { set_position(m, 1001); },
       29247},
      {"no master", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.Master = nullptr; }, 29200},
      {"no slave", [](G& g, mc::McObj&, MOVIQAXIS_typ*) { g.Slave = nullptr; }, 29200},
      {"slave in a gear coupling", [](G&, mc::McObj& s, MOVIQAXIS_typ*) {
         s.PLCopenAxisState = kGear;
       }, 29207},
      {"slave in Errorstop", [](G&, mc::McObj& s, MOVIQAXIS_typ*) { s.PLCopenAxisState = 1024; },
       29207},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The cases share one bench, so whatever an earlier case may have changed on the block, the
    // slave or the master is put back before the next change is made.
    defaults(g_);
    slave()->PLCopenAxisState = 512;
    slave()->modulo.period = 0;
    obj(b_.virt())->modulo.period = 0;
    set_position(b_.virt(), 0);
    BlockBench::drive_velocity(b_.virt(), 0.0f);
    k.set(g_, *slave(), b_.virt());
    // Read after the case's change, because some cases set the state themselves; the refusal must
    // leave it at that value.
    const uint16_t state = slave()->PLCopenAxisState;
    b_.clear_actions();
    g_.Execute = 1;
    // A single call has to be enough: the error shows in the same call as the edge of Execute.
    call();
    expect({0, 0, 0, 0, 1, k.error}, __LINE__);
    // Nothing went to a drive, and the slave does not move for it.
    EXPECT_TRUE(b_.actions().empty());
    EXPECT_EQ(slave()->PLCopenAxisState, state);
    EXPECT_EQ(slave()->owner_fb, 0);
    g_.Execute = 0;
    call();
    expect({0, 0, 0, 0, 0, 0}, __LINE__);
  }
}

}  // namespace
