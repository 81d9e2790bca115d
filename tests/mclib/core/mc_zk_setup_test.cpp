// The drive setup blocks on the block bench: which command each block
// admits in which axis state, the setup area the record fills, how the
// running block reads the setup area the manager keeps (running kind, done
// and error bytes), the save and the controller's next-step request, the
// stop by a second block, and the setup semaphore that keeps a second setup
// waiting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_zk_setup.h"
#include "moviq/byte_access.h"

namespace {

using fixtures::BlockBench;

// Trace event numbers the tests expect from a block that ends with an error or with
// CommandAborted. 769 is the PLCopenAxisState a started setup puts the axis in; the tests begin
// from 256 (Disabled), 512 (Standstill) or 1024 (Errorstop).
constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kAbortEvent = 65471;
constexpr uint16_t kSetupState = 769;

// The setup area is addressed by byte offset from the start of the axis structure, so an offset
// such as 804 in these tests counts from there.
uint8_t* bytes(MOVIQAXIS_typ* a) { return reinterpret_cast<uint8_t*>(a); }

// The numbers that tell one block from another. `subject` receives the start and the save, while a
// stop goes to 16384 whichever block asks. `running_kind` is the word the manager shows at 806,
// and `done`, `error` and `result` are byte offsets in the setup area.
struct BlockInfo {
  const char* name;
  uint16_t fb;
  uint16_t subject;
  uint16_t running_kind;
  uint32_t done;
  uint32_t error;
  uint32_t result;  // 0 none
  uint32_t size;    // of the record
};

// Tests pick entries by index, for example [2] for phasing and [4] for the controller, so the
// order must stay. The setup from tables has 812 and 813 as its done and error bytes, the same two
// bytes that report a save.
constexpr BlockInfo kBlocks[] = {
    {"induction", 87, 16525, 141, 830, 831, 832, 152},
    {"synchron", 129, 16526, 142, 918, 919, 920, 144},
    {"phasing", 97, 16527, 143, 994, 995, 996, 84},
    {"ripple", 101, 16528, 144, 1074, 1075, 1076, 84},
    {"controller", 88, 16489, 105, 1018, 1019, 0, 124},
    {"tables", 145, 16384, 1, 812, 813, 0, 14},
};

// Any of the six blocks, driven through the same inputs.
class AnySetup {
 public:
  // All six blocks get the axis and the inputs, but call(), out() and record() pick the one whose
  // fb number matches, so a test can loop over kBlocks without knowing the types.
  AnySetup(const BlockInfo& info, MOVIQAXIS_typ* axis) : info_(info) {
    induction_.Axis = synchron_.Axis = phasing_.Axis = ripple_.Axis = controller_.Axis =
        tables_.Axis = axis;
    // A valid name by default, so that a refusal comes from the input a test varies and not from
    // the name.
    name("setup1");
  }
  const BlockInfo& info() const { return info_; }
  void command(uint16_t c) {
    induction_.Command = synchron_.Command = phasing_.Command = ripple_.Command =
        controller_.Command = tables_.Command = c;
  }
  void execute(uint8_t e) {
    induction_.Execute = synchron_.Execute = phasing_.Execute = ripple_.Execute =
        controller_.Execute = tables_.Execute = e;
  }
  // The block's record (the setup from tables: its name field).
  uint8_t* record() {
    switch (info_.fb) {
      case 87: return reinterpret_cast<uint8_t*>(&induction_.Parameters);
      case 129: return reinterpret_cast<uint8_t*>(&synchron_.Parameters);
      case 97: return reinterpret_cast<uint8_t*>(&phasing_.Parameters);
      case 101: return reinterpret_cast<uint8_t*>(&ripple_.Parameters);
      case 88: return reinterpret_cast<uint8_t*>(&controller_.Parameters);
      default: return reinterpret_cast<uint8_t*>(tables_.DataObjectName);
    }
  }
  // The name takes the first 72 bytes of a record, which is why the parameters start at offset 72;
  // the setup from tables has a 14-byte name field and no parameters behind it.
  uint32_t name_field() const { return info_.fb == 145 ? 14 : 72; }
  // Clears the whole field first, so a shorter name leaves nothing of an earlier one. A name that
  // fills the field, such as 14 characters for the setup from tables, is stored without a
  // terminator; the refusal test depends on that.
  void name(const std::string& n) {
    std::memset(record(), 0, name_field());
    std::memcpy(record(), n.data(), std::min<size_t>(n.size(), name_field()));
  }
  void call() {
    switch (info_.fb) {
      case 87: MC_ZK_SetupInductionMotor(&induction_); break;
      case 129: MC_ZK_SetupSynchronMotor(&synchron_); break;
      case 97: MC_ZK_SetupMotorPhasing(&phasing_); break;
      case 101: MC_ZK_SetupIsqRipple(&ripple_); break;
      case 88: MC_ZK_SetupController(&controller_); break;
      default: MC_ZK_SetupFromParTabObj(&tables_); break;
    }
  }
  // Outputs: {Done, Busy, CommandAborted, Error, ErrorID, SetupResult, SaveResult}.
  struct Out {
    uint8_t done, busy, aborted, error;
    uint16_t error_id;
    uint32_t setup_result, save_result;
  };
  // Copies the outputs into one common form at the moment of asking. A result taken before a
  // further call() does not follow the block.
  Out out() const {
    switch (info_.fb) {
      case 87: return of(induction_);
      case 129: return of(synchron_);
      case 97: return of(phasing_);
      case 101: return of(ripple_);
      case 88: return of(controller_);
      default: return of(tables_);
    }
  }
  MC_ZK_SetupMotorPhasing_typ& phasing() { return phasing_; }
  MC_ZK_SetupController_typ& controller() { return controller_; }

 private:
  // Works by member name, so each block type handed to it must have these seven outputs.
  template <class B>
  static Out of(const B& b) {
    return {b.Done, b.Busy, b.CommandAborted, b.Error, b.ErrorID, b.SetupResult, b.SaveResult};
  }
  BlockInfo info_;
  MC_ZK_SetupInductionMotor_typ induction_{};
  MC_ZK_SetupSynchronMotor_typ synchron_{};
  MC_ZK_SetupMotorPhasing_typ phasing_{};
  MC_ZK_SetupIsqRipple_typ ripple_{};
  MC_ZK_SetupController_typ controller_{};
  MC_ZK_SetupFromParTabObj_typ tables_{};
};

// Plays the drive manager by hand: the helpers write the bytes the manager would show, and the
// next block call reads them. Offset 804 is the active flag, 806 the running kind, 808 the save
// result, and 812 and 813 the save's done and error bytes.
class SetupBench : public ::testing::Test {
 protected:
  SetupBench() : b_(std::make_unique<BlockBench>()) {}
  // One bench at a time: the old one gives the library's globals back first.
  void fresh() {
    // Assigning directly would construct the new bench while the old one still exists. Blocks made
    // before this call keep a pointer to the destroyed axis and must not be called again.
    b_.reset();
    b_ = std::make_unique<BlockBench>();
  }
  MOVIQAXIS_typ* axis() { return b_->real(); }
  mc::McObj* obj() { return BlockBench::obj(axis()); }
  uint8_t* area() { return bytes(axis()); }
  void kind(uint16_t k) { moviq::put_u16le(area() + 806, k); }
  // 1 while a block holds the setup semaphore, 0 when it is free.
  uint8_t semaphore_count() { return obj()->setup_semaphore[0]; }
  // Counts the actions of every subject, so an expected 0 also rules out a command sent to the
  // wrong place.
  size_t sent() const { return b_->actions().size(); }
  // What the manager shows as it accepts the block's start (within the
  // block's call): the setup active, running its kind. The tests set it
  // before the call that sends the start.
  void manager_runs(const BlockInfo& i) {
    // Clears the done and error bytes along with setting the active flag, so that the end of an
    // earlier procedure is not read as the end of this one.
    area()[804] = 1;
    kind(i.running_kind);
    area()[i.done] = area()[i.error] = 0;
  }
  // What the manager shows as it accepts a save: active, no result yet.
  void manager_saves() {
    // Leaves the running kind alone: a save is followed by the active flag and its own two result
    // bytes.
    area()[804] = 1;
    area()[812] = area()[813] = 0;
  }
  // The manager ended the procedure: nothing active, the done or error byte.
  void manager_ends(const BlockInfo& i, uint8_t done, uint8_t error) {
    // With `done` and `error` both 0 this is a procedure that ended without a result, which a
    // running block reports as CommandAborted and a stopping block as Done.
    area()[804] = 0;
    kind(0);
    area()[i.done] = done;
    area()[i.error] = error;
  }
  // A block started and accepted: its setup runs.
  std::unique_ptr<AnySetup> started(const BlockInfo& i) {
    // Command 260 is the start. The block comes back after exactly one call, with the semaphore
    // taken and the axis in 769 if the start was admitted from Disabled. It is on the heap so that
    // a test can replace it after fresh().
    auto s = std::make_unique<AnySetup>(i, axis());
    s->command(260);
    s->execute(1);
    manager_runs(i);
    s->call();
    return s;
  }
  std::unique_ptr<BlockBench> b_;
};

TEST_F(SetupBench, EachCommandIsAdmittedOrRefusedAsTheBlockAndTheAxisStateSay) {
  struct Case {
    uint16_t command;
    uint16_t state;
    uint16_t error;    // at the first call
    bool sends;        // the block's subject with the command
    bool marks;        // 769 and the owner
  };
  // A start (260) is admitted in 256 and refused with 29238 in 512 and 1024. A save (341) is
  // admitted in 256 and 512 and leaves the state as it was. Commands no block knows end with
  // 29217.
  const Case cases[] = {
      {260, 256, 0, true, true},       {260, 512, 29238, false, false},
      {260, 1024, 29238, false, false}, {341, 512, 0, true, false},
      {341, 256, 0, true, false},      {0, 256, 29217, false, false},
      {262, 256, 29217, false, false}, {340, 512, 29217, false, false},
  };
  for (const BlockInfo& i : kBlocks) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(i.name) + " command " + std::to_string(c.command) + " state " +
                   std::to_string(c.state));
      fresh();
      obj()->PLCopenAxisState = c.state;
      AnySetup s(i, axis());
      s.command(c.command);
      s.execute(1);
      if (c.command == 260) manager_runs(i);
      if (c.command == 341) manager_saves();
      s.call();
      EXPECT_EQ(s.out().error_id, c.error);
      EXPECT_EQ(s.out().error, c.error != 0);
      EXPECT_EQ(s.out().busy, c.error == 0);
      ASSERT_EQ(sent(), c.sends ? 1u : 0u);
      if (c.sends) {
        EXPECT_EQ(b_->actions()[0].subject, i.subject);
        EXPECT_EQ(b_->actions()[0].action, c.command);
        EXPECT_EQ(b_->actions()[0].fb, i.fb);
        // A start and a save both keep the semaphore after the call that sends them; a refused
        // command must leave it free, as checked below.
        EXPECT_EQ(semaphore_count(), 1);
      }
      EXPECT_EQ(obj()->PLCopenAxisState, c.marks ? kSetupState : c.state);
      EXPECT_EQ(obj()->owner_fb, c.marks ? i.fb : 0);
      if (c.error != 0) {
        ASSERT_FALSE(b_->traces().empty());
        EXPECT_EQ(b_->traces().back().event, kErrorEvent);
        EXPECT_EQ(b_->traces().back().fb, i.fb);
        EXPECT_EQ(semaphore_count(), 0);
      }
    }
  }
}

// Command 282 continues a controller setup that is already active, so it goes out without taking
// the semaphore. The other five blocks refuse it as an unknown command.
TEST_F(SetupBench, CommandNextStepIsTheControllerSetupsOnly) {
  for (const BlockInfo& i : kBlocks) {
    SCOPED_TRACE(i.name);
    fresh();
    AnySetup s(i, axis());
    s.command(282);
    s.execute(1);
    area()[804] = 1;  // the controller setup the request continues
    s.call();
    if (i.fb == 88) {
      EXPECT_EQ(s.out().busy, 1);
      ASSERT_EQ(b_->actions(16489, 282).size(), 1u);
      EXPECT_EQ(semaphore_count(), 0);
    } else {
      EXPECT_EQ(s.out().error_id, 29217);
      EXPECT_EQ(sent(), 0u);
    }
  }
}

TEST_F(SetupBench, TheControllersOptionBytesAboveOneRefuseEveryCommand) {
  for (uint16_t command : {260, 261, 282, 341}) {
    // Offsets 74 and 75 are the two option bytes of the controller record. They are checked before
    // the command is looked at: even the stop (261), which with nothing active would be done at
    // once, ends with 29217.
    for (uint32_t at : {74u, 75u}) {
      fresh();
      AnySetup s(kBlocks[4], axis());
      s.record()[at] = 2;
      s.command(command);
      s.execute(1);
      s.call();
      EXPECT_EQ(s.out().error_id, 29217) << command << " " << at;
      EXPECT_EQ(sent(), 0u);
    }
  }
}

TEST_F(SetupBench, ControllerModesBesideTheMovesAreAdmittedInStandstillAndLeaveTheStateAlone) {
  // These modes do not claim the axis: the state stays 512 and no owner is entered, although the
  // start goes out as an ordinary 260.
  for (uint16_t mode : {36, 37, 38}) {
    fresh();
    obj()->PLCopenAxisState = 512;
    AnySetup s(kBlocks[4], axis());
    s.controller().Parameters.Mode = mode;
    s.command(260);
    s.execute(1);
    manager_runs(kBlocks[4]);
    s.call();
    ASSERT_EQ(b_->actions(16489, 260).size(), 1u) << mode;
    EXPECT_EQ(moviq::get_u16le(area() + 1020), mode);
    s.call();
    EXPECT_EQ(s.out().busy, 1);
    EXPECT_EQ(obj()->PLCopenAxisState, 512);
    // Byte 805 alone ends these modes. The active flag and the running kind are still set here, so
    // a block waiting for them to clear would stay Busy.
    area()[805] = 1;  // the manager sent the parameter list
    s.call();
    EXPECT_EQ(s.out().done, 1);
    EXPECT_EQ(obj()->PLCopenAxisState, 512);
    EXPECT_EQ(obj()->owner_fb, 0);
    EXPECT_EQ(semaphore_count(), 0);
  }
  // Mode 35 is an ordinary controller setup: Disabled only.
  fresh();
  obj()->PLCopenAxisState = 512;
  AnySetup s(kBlocks[4], axis());
  s.controller().Parameters.Mode = 35;
  s.command(260);
  s.execute(1);
  s.call();
  EXPECT_EQ(s.out().error_id, 29238);
}

TEST_F(SetupBench, TheRecordFillsTheSetupAreaAtItsPlaces) {
  struct Place {
    // `from` is an offset in the block's record, `to` an offset in the setup area. Some neighbours
    // change places on the way: induction bytes 100 and 101 go to 865 and 864.
    uint16_t fb;
    uint32_t from;
    uint32_t to;
    uint32_t length;
  };
  // The first and last fields, and those the area takes in another order.
  const Place places[] = {
      {87, 72, 836, 2},   {87, 76, 840, 4},   {87, 96, 860, 4},   {87, 100, 865, 1},
      {87, 101, 864, 1},  {87, 104, 868, 4},  {87, 140, 904, 4},  {87, 148, 912, 4},
      {129, 72, 924, 2},  {129, 88, 940, 4},  {129, 92, 926, 1},  {129, 96, 948, 4},
      {129, 100, 944, 4}, {129, 104, 952, 4}, {129, 108, 956, 1}, {129, 112, 960, 4},
      {129, 140, 988, 4}, {97, 72, 1004, 2},  {97, 76, 1008, 4},  {97, 80, 1012, 4},
      {101, 72, 1080, 2}, {101, 74, 1083, 1}, {101, 76, 1084, 4}, {101, 80, 1088, 4},
      {88, 72, 1020, 2},  {88, 74, 1022, 1},  {88, 75, 1023, 1},  {88, 80, 1028, 4},
      {88, 88, 1036, 4},  {88, 104, 1052, 4}, {88, 108, 1056, 2}, {88, 120, 1068, 4},
  };
  for (const BlockInfo& i : kBlocks) {
    // The setup from tables has only its name field, so there are no parameters to place.
    if (i.fb == 145) continue;
    SCOPED_TRACE(i.name);
    fresh();
    AnySetup s(i, axis());
    uint8_t* r = s.record();
    // Each byte holds its own offset, so a field copied from the wrong place shows up. The 4 bytes
    // at 148, for example, hold 148 to 151 and must arrive at 912; the largest record has 152
    // bytes, so no value repeats.
    for (uint32_t n = 74; n < i.size; ++n) r[n] = static_cast<uint8_t>(n);
    moviq::put_u16le(r + 72, 0x0A0B);
    if (i.fb == 88) {
      // The option bytes must be 0 or 1, otherwise the block would refuse the record. The float at
      // 84 gets a known value because it is converted and not copied.
      r[74] = r[75] = 1;
      const float f = -1234.75f;
      std::memcpy(r + 84, &f, sizeof f);
    }
    s.command(341);
    s.execute(1);
    manager_saves();
    s.call();
    ASSERT_EQ(sent(), 1u);
    for (const Place& p : places) {
      if (p.fb != i.fb) continue;
      EXPECT_EQ(std::memcmp(area() + p.to, r + p.from, p.length), 0) << p.from << " -> " << p.to;
    }
    if (i.fb == 88) {
      // The float is cut towards zero: -1234.75 becomes -1234, where rounding would give -1235.
      EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(area() + 1032)), -1234);
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(area() + 816), "setup1");
  }
}

TEST_F(SetupBench, BadNamesAndTheControllersNonFiniteFloatAreRefusedWithNothingSent) {
  // None of these has an integer value for offset 1032, so the start and the save are both refused
  // before the state or the semaphore changes hands.
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float f : bad) {
    for (uint16_t command : {260, 341}) {
      fresh();
      AnySetup s(kBlocks[4], axis());
      std::memcpy(s.record() + 84, &f, sizeof f);
      s.command(command);
      s.execute(1);
      s.call();
      EXPECT_EQ(s.out().error_id, 29217) << f << " " << command;
      EXPECT_EQ(sent(), 0u);
      EXPECT_EQ(obj()->PLCopenAxisState, 256);
    }
  }
  // A float beyond the integer range saturates.
  fresh();
  {
    AnySetup s(kBlocks[4], axis());
    const float f = 1e20f;
    std::memcpy(s.record() + 84, &f, sizeof f);
    s.command(341);
    s.execute(1);
    manager_saves();
    s.call();
    // 1e20 is finite and therefore admitted; it lands at the largest int32, 2147483647.
    EXPECT_EQ(moviq::get_u32le(area() + 1032), 0x7FFFFFFFu);
  }
  // Names: 19 characters go to 816 whole; 20 are refused, never cut. The
  // setup from tables' field holds 13 characters and its terminator.
  for (const BlockInfo& i : kBlocks) {
    SCOPED_TRACE(i.name);
    // 19 characters and the terminator fill the 20 bytes from 816 to 835; the induction parameters
    // begin at 836, so a longer name would run into them.
    const std::string longest(i.fb == 145 ? 13 : 19, 'n');
    const std::string too_long(i.fb == 145 ? 14 : 20, 'n');
    fresh();
    AnySetup ok(i, axis());
    ok.name(longest);
    ok.command(341);
    ok.execute(1);
    manager_saves();
    ok.call();
    EXPECT_EQ(ok.out().error, 0);
    // Reading up to the first zero byte also proves that the terminator was written behind the
    // longest name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area() + 816)), longest);
    fresh();
    AnySetup refused(i, axis());
    refused.name(too_long);
    refused.command(260);
    refused.execute(1);
    refused.call();
    EXPECT_EQ(refused.out().error_id, 29217);
    EXPECT_EQ(sent(), 0u);
    // The refusal comes before the area is touched, so the name there is still empty.
    EXPECT_EQ(area()[816], 0);
  }
}

TEST_F(SetupBench, TheRunningBlockReadsTheRunningKind) {
  for (const BlockInfo& i : kBlocks) {
    SCOPED_TRACE(i.name);
    // Its own kind keeps 769 and the owner, even after something reset them.
    fresh();
    auto s = started(i);
    EXPECT_EQ(s->out().busy, 1);
    // The running block writes the state and the owner again on its next call, so a reset from
    // elsewhere lasts one cycle at most.
    obj()->PLCopenAxisState = 256;
    obj()->owner_fb = 0;
    s->call();
    EXPECT_EQ(obj()->PLCopenAxisState, kSetupState);
    EXPECT_EQ(obj()->owner_fb, i.fb);
    // but not over Errorstop.
    obj()->PLCopenAxisState = 1024;
    s->call();
    EXPECT_EQ(obj()->PLCopenAxisState, 1024);
    obj()->PLCopenAxisState = kSetupState;
    // Any other kind waits, as does kind 0 while the setup is still active.
    for (uint16_t other : {3, i.running_kind == 141 ? 142 : 141}) {
      kind(other);
      s->call();
      EXPECT_EQ(s->out().busy, 1) << other;
    }
    // The active flag is still 1, so kind 0 is a gap between steps and not the end; the semaphore
    // stays taken.
    kind(0);
    s->call();
    EXPECT_EQ(s->out().busy, 1);
    EXPECT_EQ(semaphore_count(), 1);
    // Kind 0 with the done byte: Done with the result word.
    if (i.result != 0) moviq::put_u32le(area() + i.result, 0x12345678);
    manager_ends(i, 1, 0);
    s->call();
    EXPECT_EQ(s->out().done, 1);
    EXPECT_EQ(s->out().busy, 0);
    EXPECT_EQ(s->out().setup_result, i.result != 0 ? 0x12345678u : 0u);
    EXPECT_EQ(obj()->PLCopenAxisState, 256);
    EXPECT_EQ(obj()->owner_fb, 0);
    EXPECT_EQ(semaphore_count(), 0);
    s->call();
    EXPECT_EQ(s->out().done, 1);  // while Execute stays
    s->execute(0);
    s->call();
    EXPECT_EQ(s->out().done, 0);
    // Kind 0 with the error byte: 29299.
    fresh();
    // Replaces the block from the previous bench, whose axis no longer exists.
    s = started(i);
    manager_ends(i, 0, 1);
    s->call();
    EXPECT_EQ(s->out().error_id, 29299);
    EXPECT_EQ(s->out().setup_result, 0u);
    EXPECT_EQ(obj()->PLCopenAxisState, 256);
    EXPECT_EQ(semaphore_count(), 0);
    // Kind 261 (stopped), and an end with neither byte: CommandAborted.
    for (int stopped = 1; stopped >= 0; --stopped) {
      fresh();
      s = started(i);
      if (stopped) {
        // The active flag stays 1 in this round, so the kind alone must abort the block; in the
        // other round kind 0 with both bytes clear does it.
        kind(261);
      } else {
        manager_ends(i, 0, 0);
      }
      s->call();
      EXPECT_EQ(s->out().aborted, 1);
      EXPECT_EQ(s->out().error, 0);
      EXPECT_EQ(s->out().busy, 0);
      ASSERT_FALSE(b_->traces().empty());
      EXPECT_EQ(b_->traces().back().event, kAbortEvent);
      EXPECT_EQ(b_->traces().back().fb, i.fb);
      EXPECT_EQ(obj()->PLCopenAxisState, 256);
      EXPECT_EQ(semaphore_count(), 0);
    }
  }
}

TEST_F(SetupBench, ThePhasingBlockShowsItsTwoFurtherResults) {
  auto s = started(kBlocks[2]);
  // The word at 996 is shown twice, as SetupResult and as PhasingResultWord, and the byte at 1000
  // as PhasingResultByte. Both further outputs are cleared once Execute falls.
  moviq::put_u32le(area() + 996, 0xCAFE0001u);
  area()[1000] = 77;
  manager_ends(kBlocks[2], 1, 0);
  s->call();
  EXPECT_EQ(s->out().done, 1);
  EXPECT_EQ(s->phasing().PhasingResultWord, 0xCAFE0001u);
  EXPECT_EQ(s->phasing().PhasingResultByte, 77);
  EXPECT_EQ(s->phasing().SetupResult, 0xCAFE0001u);
  s->execute(0);
  s->call();
  EXPECT_EQ(s->phasing().PhasingResultWord, 0u);
  EXPECT_EQ(s->phasing().PhasingResultByte, 0);
}

TEST_F(SetupBench, ASaveEndsWithTheSaveResultOnceNothingRuns) {
  for (const BlockInfo& i : kBlocks) {
    SCOPED_TRACE(i.name);
    for (uint8_t failed = 0; failed <= 1; ++failed) {
      fresh();
      AnySetup s(i, axis());
      s.command(341);
      s.execute(1);
      manager_saves();
      s.call();
      ASSERT_EQ(b_->actions(i.subject, 341).size(), 1u);
      // While a kind is shown the save's done byte does not count, so the block must stay Busy
      // here even though 812 is already 1.
      kind(i.running_kind);
      area()[812] = 1;  // a save done shown while a setup still runs
      moviq::put_u32le(area() + 808, 4711);
      s.call();
      EXPECT_EQ(s.out().busy, 1);
      kind(0);
      area()[812] = failed ? 0 : 1;
      area()[813] = failed;
      area()[804] = 0;
      s.call();
      if (failed) {
        EXPECT_EQ(s.out().error_id, 29299);
        // 4711 is still in the area after a failed save, but the block must not show it.
        EXPECT_EQ(s.out().save_result, 0u);
      } else {
        EXPECT_EQ(s.out().done, 1);
        EXPECT_EQ(s.out().save_result, 4711u);
      }
      EXPECT_EQ(semaphore_count(), 0);
      EXPECT_EQ(obj()->PLCopenAxisState, 256);
    }
  }
}

TEST_F(SetupBench, ASaveThatEndedWithoutAResultIsAbortedNotAwaitedForEver) {
  AnySetup s(kBlocks[1], axis());
  s.command(341);
  s.execute(1);
  manager_saves();
  s.call();
  EXPECT_EQ(s.out().busy, 1);
  // With the active flag gone and 812 and 813 both 0, no result can be expected any more; without
  // this exit the block would stay Busy and keep the semaphore.
  area()[804] = 0;  // ended, neither done nor error
  s.call();
  EXPECT_EQ(s.out().aborted, 1);
  EXPECT_EQ(semaphore_count(), 0);
}

TEST_F(SetupBench, TheControllersNextStepEndsByItsDoneAndErrorBytes) {
  struct Case {
    uint16_t answer;
    uint8_t done, error;
    uint16_t error_id;
    bool aborted;
  };
  // Once accepted, the request ends by the controller's done or error byte, or as aborted with
  // neither. The answer 10737 is final and becomes 29217, unlike the answer 1, which leads to
  // another try.
  const Case cases[] = {
      {0, 1, 0, 0, false},     {0, 0, 1, 29299, false}, {0, 0, 0, 0, true},
      {10737, 0, 0, 29217, false},
  };
  for (const Case& c : cases) {
    // Gives each case its own number: done gives 2, error 1, neither 0, and the refused answer
    // 107370.
    SCOPED_TRACE(c.answer * 10 + c.done * 2 + c.error);
    fresh();
    b_->answer(16489, 282, 1);  // the manager is busy once: tried again
    b_->answer(16489, 282, c.answer);
    AnySetup s(kBlocks[4], axis());
    s.command(282);
    s.execute(1);
    s.call();
    EXPECT_EQ(s.out().busy, 1);
    area()[804] = 1;
    s.call();
    // The request answered as busy is recorded too, so one retry makes two actions.
    ASSERT_EQ(b_->actions(16489, 282).size(), 2u);
    if (c.answer == 0) {
      EXPECT_EQ(s.out().busy, 1);
      area()[804] = 0;
      area()[1018] = c.done;
      area()[1019] = c.error;
      s.call();
    }
    EXPECT_EQ(s.out().done, c.error_id == 0 && !c.aborted);
    EXPECT_EQ(s.out().error_id, c.error_id);
    EXPECT_EQ(s.out().aborted, c.aborted);
    if (c.aborted) {
      ASSERT_FALSE(b_->traces().empty());
      EXPECT_EQ(b_->traces().back().event, kAbortEvent);
    }
  }
}

// The stop goes to the common subject 16384 under the stopping block's own number, 129, and the
// axis is back in 256 before the procedure has ended. The interrupted block gives the semaphore
// back itself, when it sees kind 261.
TEST_F(SetupBench, ASecondBlocksStopAbortsTheRunningBlockAndIsDoneWhenNothingIsActive) {
  auto running = started(kBlocks[0]);
  AnySetup stopper(kBlocks[1], axis());
  stopper.command(261);
  stopper.execute(1);
  stopper.call();
  ASSERT_EQ(b_->actions(16384, 261).size(), 1u);
  EXPECT_EQ(b_->actions(16384, 261)[0].fb, 129);
  EXPECT_EQ(stopper.out().busy, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, 256);
  kind(261);  // the manager stops the procedure
  running->call();
  EXPECT_EQ(running->out().aborted, 1);
  EXPECT_EQ(semaphore_count(), 0);
  stopper.call();
  EXPECT_EQ(stopper.out().busy, 1);  // still active
  // An end with neither byte aborts a block that waits for its setup, but is what the stopping
  // block waits for: Done, not CommandAborted.
  manager_ends(kBlocks[0], 0, 0);
  stopper.call();
  EXPECT_EQ(stopper.out().done, 1);
  EXPECT_EQ(stopper.out().aborted, 0);
}

TEST_F(SetupBench, AStopWhileNothingRunsIsDoneAtOnce) {
  for (const BlockInfo& i : kBlocks) {
    fresh();
    AnySetup s(i, axis());
    s.command(261);
    s.execute(1);
    // The active flag is 0 on the new bench, so there is nothing to stop and no action goes out.
    s.call();
    EXPECT_EQ(s.out().done, 1) << i.name;
    EXPECT_EQ(sent(), 0u);
  }
}

TEST_F(SetupBench, TheRunningBlocksOwnStopEdgeStopsItsSetup) {
  auto s = started(kBlocks[3]);
  // This call lets the block see Execute low. Without it, setting Execute to 1 again would be no
  // new edge and the stop would not be taken.
  s->execute(0);
  s->call();
  EXPECT_EQ(s->out().busy, 1);  // Execute falling does not stop a setup
  s->command(261);
  s->execute(1);
  s->call();
  ASSERT_EQ(b_->actions(16384, 261).size(), 1u);
  EXPECT_EQ(s->out().busy, 1);
  // Stopping its own setup frees the semaphore in the call that sends the stop, before the manager
  // has ended the procedure; Done comes only after that end.
  EXPECT_EQ(semaphore_count(), 0);
  manager_ends(kBlocks[3], 0, 0);
  s->call();
  EXPECT_EQ(s->out().done, 1);
}

TEST_F(SetupBench, TheSemaphoreKeepsASecondSetupWaitingUntilTheFirstEnded) {
  auto first = started(kBlocks[2]);
  ASSERT_EQ(semaphore_count(), 1);
  AnySetup second(kBlocks[5], axis());
  second.command(341);
  second.execute(1);
  // The waiting block tries again on each call and stays Busy without an error or an action.
  for (int n = 0; n < 3; ++n) second.call();
  EXPECT_EQ(second.out().busy, 1);
  EXPECT_TRUE(b_->actions(16384, 341).empty());
  manager_ends(kBlocks[2], 1, 0);
  // The manager's end alone does not free the semaphore; the first block has to be called to see
  // it. If it were no longer called, the second would go on waiting.
  first->call();
  EXPECT_EQ(semaphore_count(), 0);
  manager_saves();
  second.call();
  EXPECT_EQ(b_->actions(16384, 341).size(), 1u);
  EXPECT_EQ(semaphore_count(), 1);
}

TEST_F(SetupBench, ARefusedStartGivesTheSemaphoreBackAndIsTriedAgain) {
  // One answer is queued, so it meets the first start only. 10600 is not an error for the block:
  // it undoes the semaphore and does not mark the state, then sends the start again on the next
  // call.
  b_->answer(16527, 260, 10600);
  manager_runs(kBlocks[2]);
  AnySetup s(kBlocks[2], axis());
  s.command(260);
  s.execute(1);
  s.call();
  EXPECT_EQ(semaphore_count(), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, 256);
  EXPECT_EQ(s.out().busy, 1);
  s.call();
  // The refused start counts as well, so the second action is the one that takes effect and marks
  // 769.
  EXPECT_EQ(b_->actions(16527, 260).size(), 2u);
  EXPECT_EQ(semaphore_count(), 1);
  EXPECT_EQ(obj()->PLCopenAxisState, kSetupState);
}

}  // namespace
