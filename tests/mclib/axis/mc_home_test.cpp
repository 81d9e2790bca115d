// MC_Home on the block bench: the HomingMode table, the admission rules
// (virtual axis, controller off, axis period), the rounding of the home
// position, the drive's homing followed through the general status bits to
// Done or to Errorstop, aborts and restarts, HomingMode 7 (period offset),
// and HomingMode 11 restoring from the endless-position record, with the
// record written after a homing of a real axis.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_modulo.h"
#include "moviq/byte_access.h"

namespace {

using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::ListOutcome;

using Record = std::array<uint8_t, mcENDLESS_RECORD_SIZE>;

Record make_record(const std::array<int32_t, 4>& w) {
  Record r{};
  for (uint32_t i = 0; i < 4; ++i) moviq::put_u32le(r.data() + 4 * i, static_cast<uint32_t>(w[i]));
  moviq::put_u32le(r.data() + 16, mc::CalculateChecksum(r.data(), 16));
  std::memcpy(r.data() + 20, r.data(), 20);
  return r;
}

int32_t rec_word(const Record& r, uint32_t copy, uint32_t i) {
  return static_cast<int32_t>(moviq::get_u32le(r.data() + 20 * copy + 4 * i));
}

class HomeTest : public ::testing::Test {
 protected:
  explicit HomeTest(const BenchOptions& o = {}) : b_(o) {}
  void SetUp() override {
    a_->ctrl_on = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    h_.Axis = a_;
    h_.Execute = 1;
  }
  mc::McObj* obj() { return BlockBench::obj(a_); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(a_); }
  int32_t homing_position() {
    return static_cast<int32_t>(moviq::get_u32le(bytes() + mc::mcAX_HOMING_POSITION));
  }
  void set_actual(int32_t x) {
    moviq::put_u32le(bytes() + mc::mcAX_MON_POSITION, static_cast<uint32_t>(x));
  }
  void call() { MC_Home(&h_); }
  size_t starts(uint16_t action = mc::mcACTION_HOMING_START) {
    return b_.actions(mc::mcSUBJECT_HOMING, action).size();
  }
  size_t status_reads() {
    size_t n = 0;
    for (const auto& x : b_.actions(mc::mcSUBJECT_READ_PARID, mc::mcACTION_READ_PARID)) {
      n += x.requested_par_id == mc::mcPAR_GENERAL_STATUS ? 1 : 0;
    }
    return n;
  }
  // What the manager does when it accepts the homing start.
  void manager_starts_homing() {
    a_->homed = 0;
    a_->move_subject = mc::mcSUBJECT_HOMING;
  }
  // The drive's homing ends: movement over, status bit 0x200 as given.
  void drive_ends(bool success) {
    a_->move_subject = 0;
    uint32_t& s = b_.list()->first_module->status[0].status;
    s = success ? (s | ncSTAT_HOMING_DONE) : (s & ~ncSTAT_HOMING_DONE);
  }
  // Runs the drive's homing to its end and the status read.
  void home_through_drive(bool success = true) {
    call();
    ASSERT_EQ(h_.State, mc::mcHOME_RUNNING);
    manager_starts_homing();
    call();
    drive_ends(success);
    call();  // reads ParID 178
    ASSERT_EQ(h_.State, mc::mcHOME_EVAL_STATUS);
    b_.answer_read(a_, 0);
    a_->homed = success ? 1 : 0;
    call();
  }

  BlockBench b_;
  MOVIQAXIS_typ* a_ = b_.real();
  MC_Home_typ h_{};
};

// ---- the HomingMode table ----

TEST_F(HomeTest, HomingModesWriteTheDriveModeAndOption) {
  struct Case {
    uint8_t mode;
    uint8_t byte;
    uint8_t option;
  };
  const Case cases[] = {{0, 3, 1},   {1, 0, 0}, {2, 2, 0},   {3, 4, 0},    {4, 5, 0},
                        {5, 0, 1},   {6, 133, 0}, {8, 1, 0}, {9, 7, 1},    {10, 135, 1},
                        {13, 9, 77}, {14, 10, 77}};
  for (const Case& c : cases) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    mc::McObj* o = BlockBench::obj(a);
    o->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    o->homing_mode = 3;  // the axis's configured homing
    o->homing_option = 1;
    auto* ab = reinterpret_cast<uint8_t*>(a);
    ab[mc::mcAX_HOMING_MODE] = 99;
    ab[mc::mcAX_HOMING_OPTION4] = 77;  // kept by 13 and 14
    MC_Home_typ h{};
    h.Axis = a;
    h.Position = 12.0f;
    h.HomingMode = c.mode;
    h.Execute = 1;
    MC_Home(&h);
    EXPECT_FALSE(h.Error) << int{c.mode} << ": " << h.ErrorID;
    EXPECT_EQ(ab[mc::mcAX_HOMING_MODE], c.byte) << int{c.mode};
    EXPECT_EQ(ab[mc::mcAX_HOMING_OPTION4], c.option) << int{c.mode};
    EXPECT_EQ(moviq::get_u32le(ab + mc::mcAX_HOMING_POSITION), 12u) << int{c.mode};
    ASSERT_EQ(b.actions(mc::mcSUBJECT_HOMING, mc::mcACTION_HOMING_START).size(), 1u)
        << int{c.mode};
    EXPECT_EQ(b.actions()[0].fb, mc::mcFB_HOME);
    EXPECT_EQ(o->PLCopenAxisState, mc::mcAXSTATE_HOMING);
    EXPECT_EQ(o->owner_fb, mc::mcFB_HOME);
    EXPECT_EQ(h.OwnerCount, o->owner_counter);
  }
}

TEST_F(HomeTest, ModeTwelveInitialisesAndStartsWithItsOwnAction) {
  bytes()[mc::mcAX_HOMING_MODE] = 2;
  h_.HomingMode = 12;
  call();
  EXPECT_EQ(starts(mc::mcACTION_HOMING_INIT_START), 1u);
  EXPECT_EQ(starts(), 0u);
  EXPECT_EQ(bytes()[mc::mcAX_HOMING_MODE], 2) << "not written";
  EXPECT_EQ(h_.State, mc::mcHOME_RUNNING);
}

TEST_F(HomeTest, ModesAboveFourteenAreRefused) {
  h_.HomingMode = 15;
  call();
  EXPECT_TRUE(h_.Error);
  EXPECT_EQ(h_.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_TRUE(b_.actions().empty());
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

TEST_F(HomeTest, AVirtualAxisHomesOnlyInModesZeroOneAndTwelve) {
  MOVIQAXIS_typ* v = b_.virt();
  for (uint8_t mode = 0; mode <= 14; ++mode) {
    if (mode == mc::mcHOMING_MODE_OFFSET || mode == mc::mcHOMING_MODE_RESTORE) continue;
    BlockBench::obj(v)->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    BlockBench::obj(v)->owner_fb = 0;
    b_.clear_actions();
    MC_Home_typ h{};
    h.Axis = v;
    h.HomingMode = mode;
    h.Execute = 1;
    MC_Home(&h);
    const bool allowed = mode == 0 || mode == 1 || mode == 12;
    EXPECT_EQ(h.Error, allowed ? 0 : 1) << int{mode};
    EXPECT_EQ(h.ErrorID, allowed ? 0 : mc::mcERR_INVALID_INPUT) << int{mode};
    EXPECT_EQ(b_.actions().size(), allowed ? 1u : 0u) << int{mode};
  }
}

// With the controller off a real axis homes only in the drive modes that
// need no movement: 0 (also HomingMode 1), 5, 7, 133 and 135.
TEST_F(HomeTest, ControllerOffAllowsOnlyModesWithoutMovement) {
  struct Case {
    uint8_t mode;
    bool allowed;
  };
  const Case cases[] = {{1, true},  {4, true},  {6, true},   {9, true},  {10, true},
                        {2, false}, {3, false}, {8, false},  {13, false}};
  for (const Case& c : cases) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();  // controller off, Disabled
    MC_Home_typ h{};
    h.Axis = a;
    h.HomingMode = c.mode;
    h.Execute = 1;
    MC_Home(&h);
    EXPECT_EQ(h.ErrorID, c.allowed ? 0 : mc::mcERR_CONTROLLER_OFF) << int{c.mode};
    EXPECT_EQ(b.actions().size(), c.allowed ? 1u : 0u) << int{c.mode};
  }
}

TEST_F(HomeTest, AnAxisThatMovesIsNotHomed) {
  obj()->PLCopenAxisState = mc::mcAXSTATE_DISCRETE;
  call();
  EXPECT_EQ(h_.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcAXSTATE_DISCRETE);
}

TEST_F(HomeTest, HomePositionRoundsHalfAwayFromZero) {
  struct Case {
    float position;
    int32_t units;
  };
  for (const Case c : {Case{-0.5f, -1}, Case{0.5f, 1}, Case{0.49f, 0}, Case{-0.49f, 0},
                       Case{2.5f, 3}}) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    MC_Home_typ h{};
    h.Axis = a;
    h.Position = c.position;
    h.HomingMode = 1;
    h.Execute = 1;
    MC_Home(&h);
    EXPECT_EQ(h.TargetUnits, c.units) << c.position;
    EXPECT_EQ(static_cast<int32_t>(
                  moviq::get_u32le(reinterpret_cast<uint8_t*>(a) + mc::mcAX_HOMING_POSITION)),
              c.units);
  }
}

class HomePeriodTest : public HomeTest {
 protected:
  static BenchOptions period_options() {
    BenchOptions o;
    o.period = 1000;
    return o;
  }
  HomePeriodTest() : HomeTest(period_options()) {}
};

TEST_F(HomePeriodTest, TheHomePositionMayNotLieBeyondThePeriod) {
  struct Case {
    uint8_t mode;
    float position;
    uint16_t error;
  };
  const Case cases[] = {{1, 1000.0f, 0},
                        {1, 1001.0f, mc::mcERR_OUTSIDE_PERIOD},
                        {13, 1001.0f, mc::mcERR_OUTSIDE_PERIOD},
                        {4, 1001.0f, 0},
                        {6, 5000.0f, 0},
                        {7, 1001.0f, mc::mcERR_OUTSIDE_PERIOD}};
  for (const Case& c : cases) {
    MC_Home_typ h{};
    h.Axis = a_;
    h.Position = c.position;
    h.HomingMode = c.mode;
    h.Execute = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    obj()->owner_fb = 0;
    MC_Home(&h);
    EXPECT_EQ(h.ErrorID, c.error) << int{c.mode} << " " << c.position;
  }
}

// ---- following the drive ----

TEST_F(HomeTest, TheDriveHomesAndTheBlockIsDone) {
  set_actual(4711);
  h_.HomingMode = 1;
  call();
  manager_starts_homing();
  call();
  EXPECT_TRUE(h_.Busy);
  EXPECT_EQ(status_reads(), 0u) << "no status read while the drive moves";
  drive_ends(true);
  call();
  ASSERT_EQ(status_reads(), 1u);
  EXPECT_EQ(a_->request.data, &h_.StatusBits);
  // The drive still reports its homing as active: read again.
  b_.answer_read(a_, static_cast<int32_t>(mc::mcGENERAL_HOMING_ACTIVE));
  call();
  EXPECT_EQ(status_reads(), 2u);
  b_.answer_read(a_, 0);
  call();
  EXPECT_TRUE(h_.Busy) << "waits for the manager's homed byte";
  EXPECT_FALSE(h_.Done);
  a_->homed = 1;
  call();
  EXPECT_TRUE(h_.Done);
  EXPECT_FALSE(h_.Busy || h_.Error || h_.CommandAborted);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(obj()->modulo.EndlessPosHomed, 1);
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 4711);
  EXPECT_EQ(obj()->par_list_lock, 0) << "the list lock is released";
  // Done is held while Execute stays TRUE.
  call();
  EXPECT_TRUE(h_.Done);
  h_.Execute = 0;
  call();
  EXPECT_FALSE(h_.Done);
  EXPECT_EQ(h_.State, mc::mcHOME_IDLE);
}

TEST_F(HomeTest, WithTheControllerOffTheHomedAxisStaysDisabled) {
  a_->ctrl_on = 0;
  obj()->PLCopenAxisState = mc::mcSTATE_DISABLED;
  h_.HomingMode = 4;
  home_through_drive();
  EXPECT_TRUE(h_.Done);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
}

TEST_F(HomeTest, ADriveThatDoesNotReportSuccessEndsInErrorstop) {
  h_.HomingMode = 1;
  home_through_drive(false);
  EXPECT_TRUE(h_.Error);
  EXPECT_EQ(h_.ErrorID, mc::mcERR_HOMING_NOT_POSSIBLE);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(obj()->owner_fb, 0);

  // A refused status read (answer 0xFFFF) ends the same way.
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  a->ctrl_on = 1;
  MC_Home_typ h{};
  h.Axis = a;
  h.HomingMode = 1;
  h.Execute = 1;
  MC_Home(&h);
  a->homed = 0;
  a->move_subject = 0;
  MC_Home(&h);
  ASSERT_EQ(h.State, mc::mcHOME_EVAL_STATUS);
  a->request.status = 0xFFFF;
  MC_Home(&h);
  EXPECT_EQ(h.ErrorID, mc::mcERR_HOMING_NOT_POSSIBLE);
  EXPECT_EQ(BlockBench::obj(a)->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(BlockBench::obj(a)->par_list_lock, 0);
}

TEST_F(HomeTest, AManagerThatIsBusyGetsTheStartAgain) {
  b_.answer(mc::mcSUBJECT_HOMING, mc::mcACTION_HOMING_START, mc::mcNC_RETRY, 2);
  h_.HomingMode = 1;
  call();
  call();
  EXPECT_FALSE(h_.Error);
  EXPECT_EQ(h_.State, mc::mcHOME_START);
  call();
  EXPECT_EQ(starts(), 3u);
  EXPECT_EQ(h_.State, mc::mcHOME_RUNNING);
}

TEST_F(HomeTest, AnotherBlockTakingTheAxisAbortsWithoutError) {
  for (uint8_t where : {mc::mcHOME_RUNNING, mc::mcHOME_EVAL_STATUS}) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    mc::McObj* o = BlockBench::obj(a);
    MC_Home_typ h{};
    h.Axis = a;
    h.HomingMode = 1;
    h.Execute = 1;
    MC_Home(&h);
    a->homed = 0;
    a->move_subject = mc::mcSUBJECT_HOMING;
    if (where == mc::mcHOME_EVAL_STATUS) {
      a->move_subject = 0;
      MC_Home(&h);
    }
    ASSERT_EQ(h.State, where);
    o->owner_fb = 49;  // MC_Stop took the axis
    ++o->owner_counter;
    MC_Home(&h);
    EXPECT_TRUE(h.CommandAborted) << int{where};
    EXPECT_FALSE(h.Error || h.Busy || h.Done);
    EXPECT_EQ(o->par_list_lock, 0);
    bool traced = false;
    for (const auto& t : b.traces()) traced = traced || t.event == mc::McTraceFbAborted;
    EXPECT_TRUE(traced);
    MC_Home(&h);
    EXPECT_TRUE(h.CommandAborted) << "held while Execute stays TRUE";
  }
}

TEST_F(HomeTest, StoppingAbortsAndErrorstopFails) {
  h_.HomingMode = 1;
  call();
  manager_starts_homing();
  a_->move_subject = 0;
  obj()->PLCopenAxisState = mc::mcAXSTATE_STOPPING;
  call();  // state 14 finds the axis stopping
  EXPECT_TRUE(h_.CommandAborted);
  EXPECT_FALSE(h_.Error);
}

// A new Execute edge while the drive homes starts the command over from its
// first state, which refuses an axis that is not at rest: the axis is
// Homing, so the new command ends with 29207 and the axis is given back.
TEST_F(HomeTest, ANewExecuteEdgeWhileHomingStartsOverAndIsRefused) {
  h_.HomingMode = 1;
  call();
  manager_starts_homing();
  call();
  h_.Execute = 0;
  call();
  EXPECT_TRUE(h_.Busy) << "a falling Execute does not stop the homing";
  EXPECT_EQ(h_.State, mc::mcHOME_RUNNING);
  h_.Execute = 1;
  call();
  EXPECT_EQ(starts(), 1u);
  EXPECT_TRUE(h_.Error);
  EXPECT_EQ(h_.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  // Before the drive started, a new edge simply starts again.
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  a->ctrl_on = 1;
  b.answer(mc::mcSUBJECT_HOMING, mc::mcACTION_HOMING_START, mc::mcNC_RETRY, 2);
  MC_Home_typ h{};
  h.Axis = a;
  h.HomingMode = 1;
  h.Position = 5.0f;
  h.Execute = 1;
  MC_Home(&h);
  ASSERT_EQ(h.State, mc::mcHOME_START);
  h.Execute = 0;
  MC_Home(&h);
  h.Execute = 1;
  h.Position = 6.0f;
  MC_Home(&h);
  EXPECT_EQ(h.State, mc::mcHOME_RUNNING);
  EXPECT_EQ(h.TargetUnits, 6);
}

// ---- HomingMode 7 ----

TEST_F(HomePeriodTest, ModeSevenMovesThePeriodOffset) {
  set_actual(12345);
  h_.HomingMode = 7;
  h_.Position = 250.0f;
  call();
  const mc::McModuloData& m = obj()->modulo;
  EXPECT_EQ(m.act_pos_in_period, 250);
  EXPECT_EQ(m.act_period_offset, 12345 - 250);
  const auto lists = b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].entries.size(), 1u);
  EXPECT_EQ(lists[0].entries[0].par_id, 929);
  int32_t sent;
  std::memcpy(&sent, lists[0].entries[0].value, 4);
  EXPECT_EQ(sent, 12345 - 250);
  EXPECT_EQ(lists[0].format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(starts(), 0u) << "no drive homing";
  call();
  EXPECT_FALSE(h_.Done);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_TRUE(h_.Done);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

TEST_F(HomePeriodTest, ModeSevenRefusedByTheDrive) {
  h_.HomingMode = 7;
  call();
  b_.complete_list(a_, ListOutcome::kError);
  call();
  EXPECT_EQ(h_.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// ---- HomingMode 11 and the record ----

TEST_F(HomeTest, ModeElevenWithoutARecordOrAValidCopyFails) {
  h_.HomingMode = 11;
  call();
  EXPECT_EQ(h_.ErrorID, mc::mcERR_PERMANENT_VARIABLE);

  Record r = make_record({1, 2, 3, 4});
  r[1] ^= 1;
  r[21] ^= 1;
  const Record before = r;
  obj()->modulo.endless_record = r.data();
  obj()->modulo.endless_valid = 1;
  MC_Home_typ h{};
  h.Axis = a_;
  h.HomingMode = 11;
  h.Execute = 1;
  MC_Home(&h);
  EXPECT_EQ(h.ErrorID, mc::mcERR_PERMANENT_VARIABLE);
  EXPECT_EQ(r, before) << "nothing written";
  EXPECT_EQ(obj()->modulo.endless_valid, 0);
  EXPECT_TRUE(b_.actions().empty());
}

// A simulated axis restores the position within the period from word 0,
// the damaged copy 1 repaired from copy 2.
TEST_F(HomeTest, ModeElevenOnASimulatedAxisRestoresFromTheIntactCopy) {
  a_->sim_kind = 1;
  Record r = make_record({777, 0, 0, 0});
  r[3] ^= 0x80;  // copy 1 damaged
  obj()->modulo.endless_record = r.data();
  h_.HomingMode = 11;
  call();
  EXPECT_EQ(rec_word(r, 0, 0), 777) << "copy 1 repaired";
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(bytes()[mc::mcAX_HOMING_MODE], 0);
  EXPECT_EQ(homing_position(), 777);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcAXSTATE_HOMING);
  manager_starts_homing();
  call();
  set_actual(777);
  a_->homed = 1;
  call();
  EXPECT_TRUE(h_.Done);
  EXPECT_EQ(obj()->modulo.words[0], 777);
  EXPECT_EQ(obj()->modulo.EndlessPosHomed, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

// The encoder data of a multiturn encoder: 1000 units and 1 encoder
// revolution per load revolution, 4096 revolutions of range (4,096,000
// units), 4096 increments per revolution.
mc::EncPosDataBlock encoder(int32_t revolutions) {
  mc::EncPosDataBlock e{};
  e.RevCount = revolutions;
  e.MtRangeRevs = 4096;
  e.EncRevsPerLoadRev = 1;
  e.UnitsPerLoadRev = 1000;
  e.IncrPerEncRev = 4096;
  return e;
}

// Answers the block's two lists of the encoder data: ParID 1219 := 0, then
// the read of the position data block, whose answer lands in the axis
// object as the manager's read would place it.
void answer_encoder_lists(BlockBench& b, MOVIQAXIS_typ* a, MC_Home_typ& h,
                          const mc::EncPosDataBlock& e) {
  MC_Home(&h);
  ASSERT_EQ(h.State, mc::mcHOME_ENC_SELECT_WAIT);
  const auto selects = b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST);
  ASSERT_FALSE(selects.empty());
  ASSERT_EQ(selects.back().entries.size(), 1u);
  EXPECT_EQ(selects.back().entries[0].par_id, mc::mcPAR_POS_DATA_INDEX);
  b.complete_list(a, ListOutcome::kDone);
  MC_Home(&h);
  ASSERT_EQ(h.State, mc::mcHOME_ENC_READ_WAIT);
  const auto reads = b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_READ);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].format, 0);
  mc::McObj* o = BlockBench::obj(a);
  const auto* entries = reinterpret_cast<const uint8_t*>(o->par_list.entries);
  EXPECT_EQ(o->par_list.length, 56u);
  const uint16_t ids[7] = {999, 1060, 1060, 1060, 1060, 1060, 1061};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(moviq::get_u16le(entries + 8 * i), ids[i]);
  // The last segment lands in bytes 30 and 31 of the block.
  EXPECT_EQ(moviq::get_u32le(entries + 8 * 6 + 4),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&o->enc_data)) + 30);
  o->enc_data = e;
  b.complete_list(a, ListOutcome::kDone);
}

// A real axis without period restores its endless position: the reference
// is the record's offset, corrected by one encoder range when the encoder
// passed the end of its range while the controller was off.
TEST_F(HomeTest, ModeElevenOnARealAxisRestoresTheReference) {
  struct Case {
    int32_t saved_word0;  // position within the range at the last write
    int32_t revolutions;  // what the encoder reports now
    int32_t reference;
  };
  for (const Case c : {Case{10000, 10, 500}, Case{4095000, 1, 500 + 4096000}}) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    mc::McObj* o = BlockBench::obj(a);
    Record r = make_record({c.saved_word0, 0, 0, 500});
    o->modulo.endless_record = r.data();
    MC_Home_typ h{};
    h.Axis = a;
    h.HomingMode = 11;
    h.Execute = 1;
    MC_Home(&h);
    ASSERT_EQ(h.State, mc::mcHOME_ENC_SELECT_WAIT) << h.ErrorID;
    ASSERT_NO_FATAL_FAILURE(answer_encoder_lists(b, a, h, encoder(c.revolutions)));
    MC_Home(&h);
    EXPECT_FALSE(h.Error) << h.ErrorID;
    const auto* ab = reinterpret_cast<uint8_t*>(a);
    EXPECT_EQ(ab[mc::mcAX_HOMING_MODE], 5);
    EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(ab + mc::mcAX_HOMING_POSITION)), c.reference)
        << c.saved_word0;
    EXPECT_EQ(o->modulo.restore_ref_pos, c.reference);
    ASSERT_EQ(b.actions(mc::mcSUBJECT_HOMING, mc::mcACTION_HOMING_START).size(), 1u);
    EXPECT_EQ(h.State, mc::mcHOME_RESTORE_WAIT);
    // The drive sets the position; the endless offset follows from it.
    const int32_t x = c.reference + c.revolutions * 1000;
    moviq::put_u32le(reinterpret_cast<uint8_t*>(a) + mc::mcAX_MON_POSITION,
                     static_cast<uint32_t>(x));
    a->homed = 1;
    MC_Home(&h);
    EXPECT_TRUE(h.Done);
    EXPECT_EQ(o->modulo.endless_offset, c.reference);
    EXPECT_EQ(o->modulo.words[0], c.revolutions * 1000);
    EXPECT_EQ(o->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  }
}

// A homing of a real axis with a registered record ends with the encoder
// data read and a fresh record written.
TEST_F(HomeTest, AHomingWritesTheRecordOfARealAxis) {
  Record r{};
  obj()->modulo.endless_record = r.data();
  moviq::put_u32le(bytes() + mc::mcAX_HOMING_OFFSET, 300);
  set_actual(20300);
  h_.HomingMode = 1;
  home_through_drive();
  ASSERT_EQ(h_.State, mc::mcHOME_ENC_SELECT_WAIT) << h_.ErrorID;
  EXPECT_FALSE(h_.Done);
  ASSERT_NO_FATAL_FAILURE(answer_encoder_lists(b_, a_, h_, encoder(20)));
  call();
  EXPECT_TRUE(h_.Done) << h_.ErrorID;
  EXPECT_EQ(rec_word(r, 0, 0), 20000);  // actual position minus the homing offset
  EXPECT_EQ(rec_word(r, 0, 3), 300);
  EXPECT_EQ(obj()->modulo.enc_range, 4096000);
  EXPECT_TRUE(mc::endless_pos_copy_valid(r.data()));
  EXPECT_EQ(std::memcmp(r.data(), r.data() + 20, 20), 0);
  EXPECT_EQ(obj()->modulo.endless_valid, 1);
}

TEST_F(HomeTest, FailedEncoderListsEndTheHoming) {
  struct Case {
    bool select_fails;
    uint16_t error;
  };
  for (const Case c : {Case{true, mc::mcERR_PAR_LIST_TRANSFER}, Case{false, mc::mcERR_DRIVE_ERRORSTOP}}) {
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    mc::McObj* o = BlockBench::obj(a);
    Record r = make_record({0, 0, 0, 0});
    o->modulo.endless_record = r.data();
    MC_Home_typ h{};
    h.Axis = a;
    h.HomingMode = 11;
    h.Execute = 1;
    MC_Home(&h);
    if (!c.select_fails) {
      b.complete_list(a, ListOutcome::kDone);
      MC_Home(&h);
    }
    b.complete_list(a, ListOutcome::kError);
    MC_Home(&h);
    EXPECT_EQ(h.ErrorID, c.error);
    EXPECT_EQ(o->par_list_lock, 0);
    // The error state gives the axis back out of Homing.
    EXPECT_EQ(o->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  }
}

}  // namespace
