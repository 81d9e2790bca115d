// The shift blocks' start on the block bench, the slave the bench's real
// axis: the claim of the axis's shift record with the latched inputs, the
// inputs refused with their record given back, and a record held by
// another shifter of the same kind.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_shift.h"

namespace {

using fixtures::BlockBench;

// At namespace scope these constants can be used in the captureless lambdas of the case tables,
// which have to convert to plain function pointers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A bench of its own per table case: the slave gear-coupled, its cyclic
// telegram up.
struct CoupledBench {
  // The body runs after the member initialisers, so obj already points at the bench's real axis
  // here.
  CoupledBench() {
    obj->PLCopenAxisState = 2049;
    fixtures::plk_telegram_up(bench, entry);
    obj->mc_mod->records_in_use = 2;
  }
  BlockBench bench;
  // Initialised from bench, so it has to stay declared after it: members are built in the order of
  // declaration, not of use.
  mc::McObj* obj = BlockBench::obj(bench.real());
  mc::McModEntry entry{};
};

// Runs Enable up to the ready state with the drive blocks initialised, every
// list accepted and the cyclic read set up.
void run_to_ready(BlockBench& bench, MC_ZK_Shift_typ& s, uint16_t fb) {
  mc::McMod* mod = BlockBench::obj(bench.real())->mc_mod;
  // State 10 alone does not end the loop, because the block also rests in state 10 with
  // BlockStarted 0 while its axis is not coupled. The limit of 12 passes turns a block that hangs
  // into a failed assertion instead of an endless test.
  for (int i = 0; i < 12 && !(s.State == 10 && s.BlockStarted != 0) && s.Error == 0; ++i) {
    mc::ShiftFunction(&s, fb);
    // States 150 and 7 wait for the answer to a parameter list. The answer is given after the
    // call, so the next pass of the loop is the one that sees it.
    if (s.State == 150 || s.State == 7) bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
    // State 8 waits for a counter to come back from the drive. Nothing echoes it on the bench, so
    // the awaited value is written straight into the module record.
    if (s.State == 8) mod->last_counter_echoed = mod->wait_target;
  }
  // A fatal assertion in a helper returns from the helper only; the calling test is marked as
  // failed but still runs its following lines.
  ASSERT_EQ(s.State, 10) << "error " << s.ErrorID;
}

class ShiftBlockStart : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so locks, lists and traces do not carry over
  // between tests. Within one test the cases of a table do share this bench unless they make a
  // CoupledBench.
  ShiftBlockStart() {
    obj()->PLCopenAxisState = 2049;
    fixtures::plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    offset_ = shifter();
  }
  mc::McMod* mod() { return obj()->mc_mod; }
  void to_ready(MC_ZK_Shift_typ& s, uint16_t fb) { run_to_ready(b_, s, fb); }
  // Plays the drive's cyclic answer: the status byte and the 32-bit output go into the read image
  // at the offsets kept in the block's structure. The output is copied bytewise, so its offset
  // need not be aligned for an int32_t.
  void drive_block(const MC_ZK_Shift_typ& s, uint8_t status, int32_t output) {
    mod()->read_image[s.StatusOffset] = status;
    std::memcpy(&mod()->read_image[s.OutputOffset], &output, sizeof output);
  }
  // Returns a reference into lists_, which the next call overwrites. A list, or an entry pointer
  // taken from it, must therefore not be used after another last_list(). At least one list must
  // have been sent, since back() on an empty vector is undefined.
  const fixtures::BenchAction& last_list() {
    lists_ = b_.actions(567, 2560);
    return lists_.back();
  }
  std::vector<fixtures::BenchAction> lists_;
  mc::McModEntry entry_{};
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  // Gives a block whose inputs are accepted as they stand, so a test changes just the inputs it is
  // about. The Slave is the fixture's own axis; a case with its own bench has to replace it.
  MC_ZK_Shift_typ shifter() {
    MC_ZK_Shift_typ s{};
    s.Slave = b_.real();
    s.Shift = 2.5f;
    s.Velocity = 100.0f;
    s.Acceleration = 1000.0f;
    s.MasterDistance = 360.75f;
    s.Mode = 1;
    s.ShiftMode = 1;
    s.MasterMaxVelocity = 50.0f;
    s.Enable = 1;
    return s;
  }
  // Counts the function block errors alone, so other trace events do not disturb a comparison of
  // the count before and after a call.
  size_t error_traces() const {
    size_t n = 0;
    for (const fixtures::BenchTrace& t : b_.traces()) n += t.event == mc::McTraceFbError;
    return n;
  }

  BlockBench b_;
  MC_ZK_Shift_typ offset_{};
};

TEST_F(ShiftBlockStart, EnableClaimsTheRecordAndLatchesTheInputs) {
  // The Mode input carries two values: 259 is 256 + 3, latched below as MasterSource 256 and
  // ProfileMode 3.
  offset_.Mode = 259;
  offset_.ShiftMode = 3;
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  EXPECT_TRUE(offset_.Busy);
  EXPECT_FALSE(offset_.Error);
  EXPECT_FALSE(offset_.Valid);
  EXPECT_EQ(offset_.State, 150);  // the list that creates the drive blocks went out
  EXPECT_EQ(obj()->offset_lock, 1);
  // The owner is not 0 while the record is held; 0 stands for a free record. ShiftMode 3 registers
  // as 3 here, while other tests see 1 for ShiftMode 1 and 2 for ShiftMode 0.
  EXPECT_EQ(obj()->offset_owner, 3);
  // Offset and phasing have a record each, so an offset's claim leaves the phase lock free.
  EXPECT_EQ(obj()->phase_lock, 0);
  EXPECT_EQ(offset_.ProfileMode, 3);
  EXPECT_EQ(offset_.MasterSource, 256);
  EXPECT_EQ(offset_.LatchedShiftMode, 3);
  // The distance is latched as a whole number, the fraction dropped: 360.75 becomes 360.
  EXPECT_EQ(offset_.LatchedMasterDistance, 360);
  EXPECT_EQ(offset_.MasterSpeed, 50.0f);
  EXPECT_EQ(offset_.LatchedVelocity, 100.0f);
  EXPECT_EQ(offset_.LatchedAcceleration, 1000.0f);
  EXPECT_EQ(offset_.LatchedAxis, b_.real());
  // Without Enable the block stays idle and takes nothing.
  MC_ZK_Shift_typ idle = shifter();
  idle.Enable = 0;
  EXPECT_EQ(mc::ShiftFunction(&idle, mcFB_ZK_PHASING), 0);
  EXPECT_FALSE(idle.Busy);
  EXPECT_EQ(obj()->phase_lock, 0);
}

TEST_F(ShiftBlockStart, TheFirstListCreatesTheProfileAndVariableBlocksAndWiresTheAutomat) {
  ASSERT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  const std::vector<fixtures::BenchAction> lists = b_.actions(567, 2560);
  ASSERT_EQ(lists.size(), 1u);
  const fixtures::BenchAction& l = lists.front();
  EXPECT_EQ(l.format, 255);
  const uint16_t s = offset_.ProfileSlot;
  const uint16_t v = offset_.VarSlot;
  // A ParID is the block's base plus the slot, and the profile block's parameters lie 8 apart:
  // parameter 6 in slot 2 is 0x8C00 + 6 * 8 + 2 = 0x8C32. The casts are needed because the sums
  // are of type int, which a braced list of uint16_t would reject as narrowing.
  const std::vector<uint16_t> ids = {777, uint16_t(0x8C00 + s), 777, uint16_t(0x8C58 + s),
                                     uint16_t(0x8C68 + s), obj()->par_id_table[45]};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  // The comparison takes the low 16 bits of an entry, which is where a 16-bit ParID sits once the
  // entry is read as an int32_t.
  auto u16 = [&](size_t i) { return static_cast<uint16_t>(fixtures::entry_i32(l.entries[i]) & 0xFFFF); };
  // The value of a 777 entry is the ParID base of the block it creates, first the profile block,
  // then the variable block. The entries after them do the wiring: two profile inputs read the
  // variable block's values at 0x8800 and 0x8820, and the axis parameter from table place 45 reads
  // the profile's output at 0x8C10.
  EXPECT_EQ(u16(0), 0x8C00 + s);
  EXPECT_EQ(u16(2), 0x8800 + v);
  EXPECT_EQ(u16(3), 0x8800 + v);
  EXPECT_EQ(u16(4), 0x8820 + v);
  EXPECT_EQ(u16(5), 0x8C10 + s);
  // Accepted, the block goes on to its cyclic read and stays busy.
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  EXPECT_GE(offset_.State, 6);
  EXPECT_TRUE(offset_.Busy);
  EXPECT_FALSE(offset_.Error);
}

TEST_F(ShiftBlockStart, AnOffsetIsReachedAndKeptWhenTheBlockStops) {
  offset_.Shift = 2.5f;
  offset_.ShiftMode = 0;
  obj()->units_factor = 1000;
  drive_block(offset_, 0, 0);
  to_ready(offset_, mcFB_ZK_OFFSET);
  // The first list set the initial target from the output and the mode last.
  const fixtures::BenchAction& first = last_list();
  ASSERT_FALSE(first.entries.empty());
  EXPECT_EQ(first.entries.back().par_id, 0x8C00 + offset_.ProfileSlot);
  EXPECT_EQ(fixtures::entry_i32(first.entries.back()) & 0xFFFF, 1);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_TRUE(offset_.Valid);
  EXPECT_FALSE(offset_.ShiftDone);
  // StartShift: the target, 2.5 units at 1000 drive units each, goes to the variable.
  offset_.StartShift = 1;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.State, 150);
  EXPECT_EQ(offset_.Target, 2500);
  const fixtures::BenchAction& shift = last_list();
  const uint16_t var = uint16_t(0x8800 + offset_.VarSlot);
  bool target_sent = false;
  // If the list held the variable's ParID more than once, the last entry would decide, as it would
  // be the value left standing after the writes.
  for (const ParListEntry& e : shift.entries) {
    if (e.par_id == var) target_sent = fixtures::entry_i32(e) == offset_.Target;
  }
  EXPECT_TRUE(target_sent);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_TRUE(offset_.ShiftStarted);
  // Status 2 with the output at 1 of 2500 is a shift under way, so it must not count as done.
  drive_block(offset_, 2, 1);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_FALSE(offset_.ShiftDone);
  // Status 1 with the output at the target completes the shift. ActualShift is the output turned
  // back into units: 2500 / 1000 = 2.5.
  drive_block(offset_, 1, offset_.Target);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_TRUE(offset_.ShiftDone);
  EXPECT_FLOAT_EQ(offset_.ActualShift, 2.5f);
  // Enable FALSE: the block goes to mode 0 only, so the offset stays applied.
  offset_.Enable = 0;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  const fixtures::BenchAction& stop = last_list();
  EXPECT_EQ(fixtures::par_ids(stop), std::vector<uint16_t>{uint16_t(0x8C00 + offset_.ProfileSlot)});
  // The block stays busy until its stop list is accepted, and the lock and the owner are checked
  // as free after that call. Another block could otherwise claim the record while the stop is
  // still on its way.
  EXPECT_TRUE(offset_.Busy);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_FALSE(offset_.Busy);
  EXPECT_EQ(offset_.State, 0);
  EXPECT_EQ(obj()->offset_lock, 0);
  EXPECT_EQ(obj()->offset_owner, 0);
}

TEST_F(ShiftBlockStart, RelativeEdgesAddUpAndAbsoluteOnesDoNot) {
  struct Case {
    uint16_t shift_mode;
    int32_t target;
  };
  // The low bit of ShiftMode makes the shift relative. Three edges of 1.0 at 1000 drive units add
  // up to 1000, 2000, 3000 in modes 1 and 3, while modes 0 and 2 set 1000 again at each edge.
  for (const Case& k : {Case{0, 1000}, Case{1, 3000}, Case{2, 1000}, Case{3, 3000}}) {
    SCOPED_TRACE(testing::Message() << "ShiftMode " << k.shift_mode);
    CoupledBench cell;
    BlockBench& bench = cell.bench;
    mc::McObj* o = cell.obj;
    o->units_factor = 1000;
    MC_ZK_Shift_typ s = shifter();
    // shifter() points at the fixture's axis, so the block is moved to this case's own bench;
    // without this the lists would not go to the axis whose answers the loop gives.
    s.Slave = bench.real();
    s.Shift = 1.0f;
    s.ShiftMode = k.shift_mode;
    run_to_ready(bench, s, mcFB_ZK_OFFSET);
    for (int edge = 0; edge < 3; ++edge) {
      s.StartShift = 1;
      mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
      ASSERT_EQ(s.State, 150);
      bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
      mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
      // StartShift acts on its rising edge. The block has to see it FALSE in a call of its own, or
      // the next pass would bring no new edge and the target would not grow.
      s.StartShift = 0;
      mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    }
    EXPECT_EQ(s.Target, k.target);
    EXPECT_FALSE(s.Error);
  }
}

// The value of the entry for `par_id` in a list, or nullptr.
const ParListEntry* entry_of(const fixtures::BenchAction& l, uint16_t par_id) {
  for (const ParListEntry& e : l.entries) {
    if (e.par_id == par_id) return &e;
  }
  return nullptr;
}

TEST_F(ShiftBlockStart, TheEndOfACouplingRemovesOnlyAShiftThatIsNotKept) {
  struct Case {
    uint16_t shift_mode;
    bool removed;
  };
  // The second bit of ShiftMode keeps the shift across couplings: modes 0 and 1 take it away at
  // the end of the coupling, modes 2 and 3 leave the target as it was.
  for (const Case& k : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
    SCOPED_TRACE(testing::Message() << "ShiftMode " << k.shift_mode);
    CoupledBench cell;
    BlockBench& bench = cell.bench;
    mc::McObj* o = cell.obj;
    MC_ZK_Shift_typ s = shifter();
    s.Slave = bench.real();
    s.ShiftMode = k.shift_mode;
    run_to_ready(bench, s, mcFB_ZK_OFFSET);
    s.StartShift = 1;
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    ASSERT_NE(s.Target, 0);
    const int32_t target = s.Target;
    // The coupling ends.
    o->PLCopenAxisState = 512;
    // The earlier lists are dropped, so the count of one below covers just what the end of the
    // coupling sends.
    bench.clear_actions();
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    const std::vector<fixtures::BenchAction> lists = bench.actions(567, 2560);
    ASSERT_EQ(lists.size(), 1u);
    const fixtures::BenchAction& l = lists.front();
    EXPECT_EQ(l.format, 254);
    const ParListEntry* mode = entry_of(l, uint16_t(0x8C00 + s.ProfileSlot));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(fixtures::entry_i32(*mode) & 0xFFFF, 0);
    // The profile block is set to mode 0 in each case, but its parameter 1 and the variable are
    // written only when the shift is removed. Sending them for a kept shift would undo it on the
    // drive.
    EXPECT_EQ(entry_of(l, uint16_t(0x8C08 + s.ProfileSlot)) != nullptr, k.removed);
    EXPECT_EQ(entry_of(l, uint16_t(0x8800 + s.VarSlot)) != nullptr, k.removed);
    EXPECT_EQ(s.Target, k.removed ? 0 : target);
    EXPECT_FALSE(s.Valid);
    bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
    o->mc_mod->read_image[s.StatusOffset] = 2;  // the block still runs down
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    // The second call shows that status 2 holds the block in state 60; it leaves when the status
    // falls to 0, not after a number of calls.
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    EXPECT_EQ(s.State, 60);
    o->mc_mod->read_image[s.StatusOffset] = 0;
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    EXPECT_EQ(s.State, 10);
    // State 10 with BlockStarted 0 is the rest between two couplings. The block stays busy, and
    // the next coupling starts it again without a new edge of Enable.
    EXPECT_EQ(s.BlockStarted, 0);
    EXPECT_TRUE(s.Busy);
    // Coupled again, the block is initialised once more.
    o->PLCopenAxisState = 2049;
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    EXPECT_EQ(s.State, 150);
    EXPECT_EQ(s.BlockStarted, 1);
  }
}

TEST_F(ShiftBlockStart, AVelocityShiftRunsWithItsSignAndStopsWhenRunVelocityFalls) {
  offset_.Mode = 4;
  // The sign gives the direction and has to survive the scaling: -50 units at 10 drive units each
  // are sent as -500.
  offset_.Velocity = -50.0f;
  obj()->units_factor = 10;
  drive_block(offset_, 0, 0);
  to_ready(offset_, mcFB_ZK_OFFSET);
  offset_.RunVelocity = 1;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  ASSERT_EQ(offset_.State, 150);
  const ParListEntry* speed = entry_of(last_list(), uint16_t(0x8820 + offset_.VarSlot));
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(fixtures::entry_f32(*speed), -500.0f);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.State, 30);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.State, 30);  // runs while RunVelocity stays TRUE
  offset_.RunVelocity = 0;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  const fixtures::BenchAction& stop = last_list();
  // Falling RunVelocity sends the speed 0 alone. The mode is not touched, so the block returns to
  // state 10 and is ready for another run.
  EXPECT_EQ(fixtures::par_ids(stop), std::vector<uint16_t>{uint16_t(0x8820 + offset_.VarSlot)});
  EXPECT_EQ(fixtures::entry_f32(stop.entries.front()), 0.0f);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.State, 10);
  EXPECT_FALSE(offset_.Error);
}

TEST_F(ShiftBlockStart, TheBlocksRunTheirOwnKindAndRestWhileNothingIsOn) {
  MC_ZK_Phasing_typ phase = shifter();
  phase.Enable = 0;
  phase.Mode = 99;  // not looked at while the block rests
  MC_ZK_Phasing(&phase);
  EXPECT_EQ(phase.State, 0);
  EXPECT_EQ(phase.ErrorID, 0);
  MC_ZK_Offset(&offset_);
  EXPECT_TRUE(offset_.Busy);
  EXPECT_EQ(obj()->offset_lock, 1);
  phase.Enable = 1;
  phase.Mode = 258;  // an offset-only mode
  MC_ZK_Phasing(&phase);
  // Mode 258 is refused for phasing, although an offset block gets past its input check with the
  // same value in TheDefaultMasterSpeedNeedsAValidMaster.
  EXPECT_EQ(phase.ErrorID, 29217);
  EXPECT_EQ(obj()->phase_lock, 0);
}

TEST_F(ShiftBlockStart, APhaseShiftIsCountedInTheMastersUnits) {
  obj()->cam_master.MasterAxis = b_.virt();
  obj()->cam_master.MasterParID = 0;
  // The factor is set on the master's axis, not on the slave: -1.5 units at 10 each give the
  // target -15. MasterParID 0 matters too, because a master given as a ParID would count with
  // factor 1.
  BlockBench::obj(b_.virt())->units_factor = 10;
  MC_ZK_Phasing_typ phase = shifter();
  phase.Shift = -1.5f;
  phase.ShiftMode = 0;
  drive_block(phase, 0, 0);
  run_to_ready(b_, phase, mcFB_ZK_PHASING);
  phase.StartShift = 1;
  mc::ShiftFunction(&phase, mcFB_ZK_PHASING);
  EXPECT_EQ(phase.Target, -15);
  EXPECT_EQ(phase.UnitsFactor, 10u);
}

// Once the drive blocks are set up, an error takes two steps. The first call sends the stop list
// and still shows no error; the call after its acceptance returns the code. A program must
// therefore not take the first call without an error as proof that its change was accepted.
TEST_F(ShiftBlockStart, ErrorsAfterTheSetUpStopTheShiftFirst) {
  struct Case {
    const char* name;
    uint16_t mode;
    void (*spoil)(MC_ZK_Shift_typ&, mc::McObj*);
    uint16_t error;
  };
  const Case cases[] = {
      {"ShiftMode changed while enabled", 1,
       [](MC_ZK_Shift_typ& s, mc::McObj*) { s.ShiftMode = 3; }, 29275},
      {"Mode changed while enabled", 1, [](MC_ZK_Shift_typ& s, mc::McObj*) { s.Mode = 2; },
       29275},
      {"NaN Velocity while ready", 1,
       [](MC_ZK_Shift_typ& s, mc::McObj*) { s.Velocity = kNaN; }, 29217},
      {"NaN Shift at the edge", 1,
       [](MC_ZK_Shift_typ& s, mc::McObj*) {
         s.Shift = kNaN;
         // The bad Shift is offered together with the edge that would use it, so it has to be
         // caught before a target is computed from it.
         s.StartShift = 1;
       },
       29217},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CoupledBench cell;
    BlockBench& bench = cell.bench;
    mc::McObj* o = cell.obj;
    MC_ZK_Shift_typ s = shifter();
    s.Slave = bench.real();
    s.Mode = k.mode;
    run_to_ready(bench, s, mcFB_ZK_OFFSET);
    k.spoil(s, o);
    bench.clear_actions();
    mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
    EXPECT_FALSE(s.Error);
    const std::vector<fixtures::BenchAction> lists = bench.actions(567, 2560);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(fixtures::par_ids(lists.front()),
              std::vector<uint16_t>{uint16_t(0x8C00 + s.ProfileSlot)});
    bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
    EXPECT_EQ(mc::ShiftFunction(&s, mcFB_ZK_OFFSET), k.error);
    EXPECT_TRUE(s.Error);
  }
}

TEST_F(ShiftBlockStart, TheDefaultMasterSpeedNeedsAValidMaster) {
  obj()->cam_master.MasterAxis = nullptr;
  obj()->cam_master.MasterParID = 0;
  offset_.Mode = 258;
  // MasterMaxVelocity 0 asks for the default speed, which comes from the master. With no master
  // axis there is nothing to take it from, and the block ends with 29280.
  offset_.MasterMaxVelocity = 0.0f;
  drive_block(offset_, 0, 0);
  // run_to_ready() does not fit here because it demands state 10, while this block is expected to
  // fail on its way. The loop ends at an error or in state 40, whichever comes first.
  for (int i = 0; i < 12 && offset_.Error == 0 && offset_.State != 40; ++i) {
    mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
    if (offset_.State == 150 || offset_.State == 7) {
      b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    }
    if (offset_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  // An error can be held back by a stop list, so a few more calls are made with their lists
  // accepted before the error code is checked.
  for (int i = 0; i < 3 && offset_.Error == 0; ++i) {
    mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  }
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.ErrorID, 29280);
}

TEST_F(ShiftBlockStart, ARefusedCreationStopsTheShiftBeforeTheErrorShows) {
  ASSERT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  b_.clear_actions();
  // The drive turns down the list that creates the blocks. The shift is still stopped with a list
  // of its own, since the refusal alone does not tell how much of the first list took effect.
  b_.complete_list(b_.real(), fixtures::ListOutcome::kError);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_FALSE(offset_.Error);  // not before the stop list is accepted
  const std::vector<fixtures::BenchAction> stops = b_.actions(567, 2560);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops.front().format, 254);
  EXPECT_EQ(fixtures::par_ids(stops.front()),
            std::vector<uint16_t>{uint16_t(0x8C00 + offset_.ProfileSlot)});
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 29217);
  EXPECT_TRUE(offset_.Error);
  EXPECT_EQ(b_.traces().back().info, 29217u);
  // The error state gives the record back, the error stays with Enable.
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 29217);
  EXPECT_EQ(obj()->offset_lock, 0);
  EXPECT_EQ(obj()->offset_owner, 0);
}

// These inputs are refused in the first call, before a list has been sent, so the error shows at
// once and not behind a stop list as it does after the set-up.
TEST_F(ShiftBlockStart, BadInputsAreRefusedAndTheRecordIsGivenBack) {
  struct Case {
    const char* name;
    void (*spoil)(MC_ZK_Shift_typ&);
  };
  // The last case is finite but too large: -3.0e9 lies below the smallest int32_t, -2147483648. A
  // check for NaN and infinity alone would let it through to a conversion whose result is
  // undefined.
  const Case cases[] = {
      {"ShiftMode 4", [](MC_ZK_Shift_typ& s) { s.ShiftMode = 4; }},
      {"Mode 5", [](MC_ZK_Shift_typ& s) { s.Mode = 5; }},
      {"Mode 0", [](MC_ZK_Shift_typ& s) { s.Mode = 0; }},
      {"NaN Velocity", [](MC_ZK_Shift_typ& s) { s.Velocity = kNaN; }},
      {"-inf Velocity", [](MC_ZK_Shift_typ& s) { s.Velocity = -kInf; }},
      {"inf Acceleration", [](MC_ZK_Shift_typ& s) { s.Acceleration = kInf; }},
      {"NaN MasterMaxVelocity", [](MC_ZK_Shift_typ& s) { s.MasterMaxVelocity = kNaN; }},
      {"inf MasterDistance", [](MC_ZK_Shift_typ& s) { s.MasterDistance = kInf; }},
      {"MasterDistance beyond 32 bits", [](MC_ZK_Shift_typ& s) { s.MasterDistance = -3.0e9f; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MC_ZK_Shift_typ s = shifter();
    k.spoil(s);
    // The cases share the fixture's bench and its traces add up, so the count is compared with the
    // one before the call and not with 1.
    const size_t traces = error_traces();
    EXPECT_EQ(mc::ShiftFunction(&s, mcFB_ZK_OFFSET), 29217);
    EXPECT_TRUE(s.Error);
    EXPECT_FALSE(s.Busy);
    EXPECT_EQ(s.ErrorID, 29217);
    // The free record is also what the next case relies on: a lock left behind would have it
    // refused for the held record instead of for its bad input.
    EXPECT_EQ(obj()->offset_lock, 0);
    EXPECT_EQ(obj()->offset_owner, 0);
    ASSERT_EQ(error_traces(), traces + 1);
    EXPECT_EQ(b_.traces().back().fb, mcFB_ZK_OFFSET);
    EXPECT_EQ(b_.traces().back().info, 29217u);
    // The error stays while Enable does, traced once; Enable FALSE clears it.
    EXPECT_EQ(mc::ShiftFunction(&s, mcFB_ZK_OFFSET), 29217);
    EXPECT_EQ(error_traces(), traces + 1);
    s.Enable = 0;
    EXPECT_EQ(mc::ShiftFunction(&s, mcFB_ZK_OFFSET), 0);
    EXPECT_FALSE(s.Error);
    EXPECT_EQ(s.ErrorID, 0);
    EXPECT_EQ(s.State, mc::mcSHIFT_IDLE);
  }
}

TEST_F(ShiftBlockStart, AHeldRecordKeepsASecondShifterOfTheSameKindOff) {
  ASSERT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  MC_ZK_Shift_typ phase = shifter();
  ASSERT_EQ(mc::ShiftFunction(&phase, mcFB_ZK_PHASING), 0);  // the other record
  MC_ZK_Shift_typ second_offset = shifter();
  // The second block asks with another ShiftMode than the holder, which makes no difference: the
  // record is refused for the kind of shift, whatever the mode.
  second_offset.ShiftMode = 0;
  EXPECT_EQ(mc::ShiftFunction(&second_offset, mcFB_ZK_OFFSET), 29277);
  MC_ZK_Shift_typ second_phase = shifter();
  EXPECT_EQ(mc::ShiftFunction(&second_phase, mcFB_ZK_PHASING), 29276);
  // The refused blocks leave the holders' records as they were.
  EXPECT_EQ(obj()->offset_lock, 1);
  // The owner is still the 1 of the first block, so the refused one has not written its own entry
  // over it before noticing the lock.
  EXPECT_EQ(obj()->offset_owner, 1);
  EXPECT_EQ(obj()->phase_lock, 1);
  EXPECT_TRUE(offset_.Busy);
}

TEST_F(ShiftBlockStart, TheLossOfTheNetworkEndsAStartedShifter) {
  ASSERT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 0);
  b_.real()->net_initialised = 0;
  // With the network gone no stop list can be answered, so the error shows in this very call and
  // the lock is given back with it. Waiting for an acceptance would hold the record for good.
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 29265);
  EXPECT_TRUE(offset_.Error);
  EXPECT_FALSE(offset_.Busy);
  EXPECT_EQ(offset_.State, mc::mcSHIFT_ERROR);
  EXPECT_EQ(obj()->offset_lock, 0);
  EXPECT_EQ(b_.traces().back().info, 29265u);
}

TEST_F(ShiftBlockStart, AChangedAxisStopsTheShiftBeforeItsErrorShows) {
  to_ready(offset_, mcFB_ZK_OFFSET);
  offset_.Slave = b_.virt();
  b_.clear_actions();
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_FALSE(offset_.Error);
  EXPECT_EQ(fixtures::par_ids(last_list()),
            std::vector<uint16_t>{uint16_t(0x8C00 + offset_.ProfileSlot)});
  // The stop is answered on the real axis, the one latched at the start, although Slave already
  // names another. The block has to stop the axis it started, not the one now at its input.
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  EXPECT_EQ(mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET), 29208);
  // The error is returned one call before the lock is checked, because the record is given back by
  // the error state itself.
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(obj()->offset_lock, 0);
}

TEST_F(ShiftBlockStart, EnableFalseDuringAVelocityShiftStopsTheBlockAndItsSpeed) {
  offset_.Mode = 4;
  drive_block(offset_, 0, 0);
  to_ready(offset_, mcFB_ZK_OFFSET);
  offset_.RunVelocity = 1;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  ASSERT_EQ(offset_.State, 30);
  offset_.Enable = 0;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  // This stop joins the two others: mode 0, as for a block that is disabled at rest, and speed 0,
  // as when RunVelocity falls. Without the second entry the old speed would stay in the variable.
  const std::vector<uint16_t> ids = {uint16_t(0x8C00 + offset_.ProfileSlot),
                                     uint16_t(0x8820 + offset_.VarSlot)};
  EXPECT_EQ(fixtures::par_ids(last_list()), ids);
  EXPECT_EQ(fixtures::entry_f32(last_list().entries.back()), 0.0f);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  EXPECT_EQ(offset_.State, 0);
  EXPECT_FALSE(offset_.Busy);
  EXPECT_EQ(obj()->offset_lock, 0);
}

TEST_F(ShiftBlockStart, AMasterDistanceShiftSendsTheDistanceAndSpeedInTheSourcesUnits) {
  offset_.Mode = 3;  // over the slave's own automat position
  offset_.MasterDistance = 12.5f;
  offset_.MasterMaxVelocity = 50.0f;
  obj()->units_factor = 10;
  drive_block(offset_, 0, 0);
  to_ready(offset_, mcFB_ZK_OFFSET);
  const ParListEntry* source = entry_of(last_list(), uint16_t(0x8C30 + offset_.ProfileSlot));
  ASSERT_NE(source, nullptr);
  // In Mode 3 the profile's source parameter is fed from the axis's own table of ParIDs and not
  // from the cam master.
  EXPECT_EQ(fixtures::entry_i32(*source) & 0xFFFF, obj()->par_id_table[93]);
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  offset_.StartShift = 1;
  mc::ShiftFunction(&offset_, mcFB_ZK_OFFSET);
  ASSERT_EQ(offset_.State, 150);
  const fixtures::BenchAction& shift = last_list();
  const ParListEntry* distance = entry_of(shift, uint16_t(0x8C50 + offset_.ProfileSlot));
  const ParListEntry* speed = entry_of(shift, uint16_t(0x8C38 + offset_.ProfileSlot));
  ASSERT_NE(distance, nullptr);
  ASSERT_NE(speed, nullptr);
  // The factor of 10 applies to both master inputs: the distance 12.5 goes out as the integer 125,
  // the speed 50 as the float 500.
  EXPECT_EQ(fixtures::entry_i32(*distance), 125);
  EXPECT_EQ(fixtures::entry_f32(*speed), 500.0f);
  EXPECT_EQ(offset_.Target, 25);  // 2.5 x 10
}

TEST_F(ShiftBlockStart, ASetValueParIDDrivesTheProfileWithoutAVariableBlock) {
  offset_.SetValueParID = 0x2345;
  offset_.ShiftMode = 0;
  MC_ZK_Shift_typ& s = offset_;
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  // There is one 777 entry instead of two, as no variable block is created. The profile's input at
  // 0x8C58 is wired to the given ParID, and the entry for 0x8C68 falls away.
  const std::vector<uint16_t> create = {777, uint16_t(0x8C00 + s.ProfileSlot),
                                        uint16_t(0x8C58 + s.ProfileSlot),
                                        obj()->par_id_table[45]};
  EXPECT_EQ(fixtures::par_ids(last_list()), create);
  EXPECT_EQ(fixtures::entry_i32(last_list().entries[2]) & 0xFFFF, 0x2345);
  EXPECT_EQ(obj()->offset_owner, 2);  // kept across couplings
  drive_block(s, 0, 0);
  to_ready(s, mcFB_ZK_OFFSET);
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  EXPECT_TRUE(s.Valid);
  EXPECT_EQ(s.UnitsFactor, 1u);
  s.StartShift = 1;
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  ASSERT_EQ(s.State, 150);
  // The mask keeps the high byte, so a parameter of a variable block in any slot, 0x8800 to
  // 0x88FF, would fail the test.
  for (uint16_t id : fixtures::par_ids(last_list())) EXPECT_NE(id & 0xFF00, 0x8800) << id;
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  EXPECT_TRUE(s.ShiftStarted);
  drive_block(s, 2, 40);
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  EXPECT_FALSE(s.ShiftDone);
  drive_block(s, 1, 77);  // at the ParID's value, whatever it is
  mc::ShiftFunction(&s, mcFB_ZK_OFFSET);
  // The block cannot know the value behind the ParID, so status 1 alone makes the shift done. With
  // the factor 1 the output 77 is also the ActualShift.
  EXPECT_TRUE(s.ShiftDone);
  EXPECT_FLOAT_EQ(s.ActualShift, 77.0f);
}

TEST_F(ShiftBlockStart, AMasterGivenAsParIDCountsInDriveUnitsAndFeedsItsParIDOnlyFromTheSlave) {
  struct Case {
    const char* name;
    bool master_is_slave;
    uint16_t master_par_id;
    uint32_t factor;
    uint16_t block_source;  // block parameter 6
  };
  // Two rules cross in this table. A ParID as master counts with factor 1, a master axis with its
  // own factor 10, so a shift of 2.0 gives the target 2 or 20. The source is the ParID itself only
  // when it belongs to the slave; otherwise it is the cam master's MasterSource, 0x1234.
  const Case cases[] = {
      {"ParID on the slave", true, 1500, 1, 1500},
      {"ParID on another axis", false, 1500, 1, 0x1234},
      {"master axis", false, 0, 10, 0x1234},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CoupledBench cell;
    BlockBench& bench = cell.bench;
    mc::McObj* o = cell.obj;
    o->cam_master.MasterAxis = k.master_is_slave ? bench.real() : bench.virt();
    o->cam_master.MasterParID = k.master_par_id;
    o->cam_master.MasterSource = 0x1234;
    BlockBench::obj(bench.virt())->units_factor = 10;
    MC_ZK_Shift_typ s = shifter();
    s.Slave = bench.real();
    s.Mode = 2;
    s.Shift = 2.0f;
    s.ShiftMode = 0;
    run_to_ready(bench, s, mcFB_ZK_PHASING);
    const std::vector<fixtures::BenchAction> lists = bench.actions(567, 2560);
    const ParListEntry* source = entry_of(lists.back(), uint16_t(0x8C30 + s.ProfileSlot));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(fixtures::entry_i32(*source) & 0xFFFF, k.block_source);
    bench.complete_list(bench.real(), fixtures::ListOutcome::kDone);
    mc::ShiftFunction(&s, mcFB_ZK_PHASING);
    s.StartShift = 1;
    mc::ShiftFunction(&s, mcFB_ZK_PHASING);
    EXPECT_EQ(s.UnitsFactor, k.factor);
    EXPECT_EQ(s.Target, static_cast<int32_t>(2 * k.factor));
    EXPECT_FALSE(s.Error);
  }
}

}  // namespace
