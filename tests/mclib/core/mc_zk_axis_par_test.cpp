// MC_ZK_InitAxisPar and MC_ZK_InitAxisSubjectPar on the block bench: the
// groups a subject names with their done bytes and admission checks, the
// initialisation the blocks send, the axis object's copies and shadows
// after the drive took a group and after it refused one, and what keeps a
// block waiting without an error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_axis_par.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kInit = 512;
constexpr uint32_t kFactor = 10;  // drive units per user unit
constexpr uint16_t kInvalid = 29238;
constexpr uint16_t kVirtual = 29235;

// Writes by byte offset through memcpy, which needs no alignment and breaks no aliasing rule. The
// offsets in this file depend on the layout of MOVIQAXIS_typ and have to follow it.
void put_f32(MOVIQAXIS_typ* a, uint32_t offset, float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

// Any of the four blocks, driven through the same inputs.
class AnyInit {
 public:
  // All four blocks get the axis, but call() runs the one chosen by fb and the others keep their
  // zeroed outputs. A test can thus read save() after a load and expect 0.
  AnyInit(uint16_t fb, MOVIQAXIS_typ* axis, uint16_t subject) : fb_(fb) {
    axis_of_all(axis);
    one_.Subject = subject;
    std::strcpy(save_.DataObjectName, "ax1ipar");
    std::strcpy(load_.DataObjectName, "ax1ipar");
  }
  bool module() const { return fb_ == mc::mcFB_SAVE_AXIS_PAR || fb_ == mc::mcFB_LOAD_AXIS_PAR; }
  // Where the axis structure shows the block's group done.
  uint32_t done_offset() const {
    // Save and load are finished through the axis's module request; the other two through the done
    // byte of a parameter group, where the global initialisation uses the group of subject 4.
    if (module()) return offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, done);
    const mc::McAxisParGroup* g = mc::axis_par_group(init() ? 4 : one_.Subject);
    // An unknown subject yields 0, which is the first byte of the axis structure. start() writes
    // to the offset returned here, so it must not be used with such a subject; the test for
    // refused subjects calls the block directly.
    return g != nullptr ? g->done_offset : 0;
  }
  // Where the manager shows the block's request failed.
  uint8_t* error_byte(MOVIQAXIS_typ* a) const {
    return module() ? &a->init_par_request.error : BlockBench::data(a) + mc::mcAXDATA_INIT_ERROR;
  }
  void execute(uint8_t e) { all_.Execute = one_.Execute = save_.Execute = load_.Execute = e; }
  void axis(MOVIQAXIS_typ* a) { axis_of_all(a); }
  void call() {
    switch (fb_) {
      case mc::mcFB_INIT_AXIS_PAR: MC_ZK_InitAxisPar(&all_); break;
      case mc::mcFB_SAVE_AXIS_PAR: MC_ZK_SaveAxisPar(&save_); break;
      case mc::mcFB_LOAD_AXIS_PAR: MC_ZK_LoadAxisPar(&load_); break;
      default: MC_ZK_InitAxisSubjectPar(&one_); break;
    }
  }
  bool init() const { return fb_ == mc::mcFB_INIT_AXIS_PAR; }
  uint8_t done() const { return pick(all_.Done, one_.Done, save_.Done, load_.Done); }
  uint8_t busy() const { return pick(all_.Busy, one_.Busy, save_.Busy, load_.Busy); }
  uint8_t error() const { return pick(all_.Error, one_.Error, save_.Error, load_.Error); }
  uint16_t error_id() const { return pick(all_.ErrorID, one_.ErrorID, save_.ErrorID, load_.ErrorID); }
  uint8_t step() const { return pick(all_.Step, one_.Step, save_.Step, load_.Step); }
  uint8_t token() const {
    return pick(all_.ParListToken, one_.ParListToken, save_.ParListToken, load_.ParListToken);
  }
  MC_ZK_InitAxisSubjectPar_typ& one() { return one_; }
  MC_ZK_SaveAxisPar_typ& save() { return save_; }
  MC_ZK_LoadAxisPar_typ& load() { return load_; }

 private:
  void axis_of_all(MOVIQAXIS_typ* a) { all_.Axis = one_.Axis = save_.Axis = load_.Axis = a; }
  // All four values are passed in and one is returned, so callers must keep the argument order
  // all, one, save, load. The default branch matches the one in call().
  template <class T>
  T pick(T all, T one, T save, T load) const {
    switch (fb_) {
      case mc::mcFB_INIT_AXIS_PAR: return all;
      case mc::mcFB_SAVE_AXIS_PAR: return save;
      case mc::mcFB_LOAD_AXIS_PAR: return load;
      default: return one;
    }
  }
  uint16_t fb_;
  MC_ZK_InitAxisPar_typ all_{};
  MC_ZK_InitAxisSubjectPar_typ one_{};
  MC_ZK_SaveAxisPar_typ save_{};
  MC_ZK_LoadAxisPar_typ load_{};
};

class AxisParBench : public ::testing::Test {
 protected:
  AxisParBench() { fresh(); }
  void fresh() {
    // The old bench goes first: assigning the new one directly would build it while the old one
    // still exists. Axis and object pointers taken before fresh() are invalid afterwards, so tests
    // fetch them again.
    b_.reset();
    fixtures::BenchOptions o;
    o.factor = kFactor;
    b_ = std::make_unique<BlockBench>(o);
  }
  static uint8_t& init_error(MOVIQAXIS_typ* a) { return BlockBench::data(a)[mc::mcAXDATA_INIT_ERROR]; }
  static uint8_t& byte_at(MOVIQAXIS_typ* a, uint32_t offset) {
    return reinterpret_cast<uint8_t*>(a)[offset];
  }
  std::vector<fixtures::BenchAction> inits(uint16_t subject) const {
    return b_->actions(subject, kInit);
  }
  // Starts the block until it has sent its initialisation, with the
  // manager's done byte cleared as the manager clears it on accepting: the
  // done byte's offset.
  uint32_t start(AnyInit& blk, MOVIQAXIS_typ* axis) {
    // The offset is worked out first because the byte must be 0 before Execute rises. A 1 left
    // there from earlier could pass for the end of this request.
    const uint32_t done = blk.done_offset();
    byte_at(axis, done) = 0;
    blk.execute(1);
    blk.call();
    return done;
  }
  bool traced(uint16_t fb, uint16_t error) const {
    for (const fixtures::BenchTrace& t : b_->traces()) {
      if (t.event == kErrorEvent && t.fb == fb && t.info == error) return true;
    }
    return false;
  }

  std::unique_ptr<BlockBench> b_;
};

TEST_F(AxisParBench, EachSubjectHasItsDoneByteAndItsAdmissionChecks) {
  // The error of each condition for the subject's group, 0 when admitted.
  struct Row {
    uint16_t subject;
    uint32_t done_offset;
    uint16_t virtual_axis, controller_on, moving, homing;
  };
  // Four error columns per subject. Subject 2 is admitted with the controller on but not while the
  // axis moves; 106 is refused for a virtual axis and during homing; 130 is admitted in all four
  // conditions.
  const Row rows[] = {
      {2, 372, 0, 0, kInvalid, kInvalid},
      {4, 148, 0, kInvalid, kInvalid, kInvalid},
      {102, 324, kVirtual, kInvalid, kInvalid, kInvalid},
      {103, 356, kVirtual, kInvalid, kInvalid, kInvalid},
      {105, 440, kVirtual, 0, 0, 0},
      {106, 688, kVirtual, 0, 0, kInvalid},
      {130, 744, 0, 0, 0, 0},
      {137, 784, kVirtual, 0, 0, 0},
      {261, 652, 0, kInvalid, kInvalid, kInvalid},
  };
  enum Condition { kVirtualAxis, kControllerOn, kMoving, kHoming };
  // Nine subjects in four conditions give 36 runs, each on a new bench so that one condition at a
  // time is set.
  for (const Row& row : rows) {
    for (const Condition cond : {kVirtualAxis, kControllerOn, kMoving, kHoming}) {
      SCOPED_TRACE(testing::Message() << "subject " << row.subject << " condition " << cond);
      fresh();
      MOVIQAXIS_typ* axis = cond == kVirtualAxis ? b_->virt() : b_->real();
      if (cond == kControllerOn) axis->ctrl_on = 1;
      if (cond == kMoving) axis->move_subject = 1;
      // Homing is a move whose subject is 106, so it differs from kMoving in the subject alone.
      // Row 105 admits both, row 106 just the plain move.
      if (cond == kHoming) axis->move_subject = 106;
      const uint16_t expected = cond == kVirtualAxis    ? row.virtual_axis
                                : cond == kControllerOn ? row.controller_on
                                : cond == kMoving       ? row.moving
                                                        : row.homing;
      AnyInit blk(mc::mcFB_INIT_AXIS_SUBJECT_PAR, axis, row.subject);
      EXPECT_EQ(start(blk, axis), row.done_offset);
      EXPECT_EQ(blk.error_id(), expected);
      // After a refusal the list lock must be free and the manager must have seen no
      // initialisation, so the rest of the sequence does not apply.
      if (expected != 0) {
        EXPECT_TRUE(inits(row.subject).empty());
        EXPECT_EQ(BlockBench::obj(axis)->par_list_lock, 0);
        continue;
      }
      const auto sent = inits(row.subject);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].axis, axis);
      EXPECT_EQ(sent[0].fb, mc::mcFB_INIT_AXIS_SUBJECT_PAR);
      const MC_ZK_InitAxisSubjectPar_typ& p = blk.one();
      EXPECT_EQ(p.DoneByte, reinterpret_cast<uint8_t*>(axis) + row.done_offset);
      EXPECT_EQ(p.ErrorByte, BlockBench::data(axis) + mc::mcAXDATA_INIT_ERROR);
      EXPECT_EQ(p.LatchedSubject, row.subject);
      // The list lock is held from the send until the done byte is seen, which keeps other blocks
      // from using the list meanwhile.
      EXPECT_EQ(BlockBench::obj(axis)->par_list_lock, 1);
      // The done byte is still 0 here, so the block has to wait; it finishes in the first call
      // after the byte is set.
      blk.call();
      EXPECT_EQ(blk.busy(), 1);
      byte_at(axis, row.done_offset) = 1;
      blk.call();
      EXPECT_EQ(blk.done(), 1);
      EXPECT_EQ(blk.busy(), 0);
      EXPECT_EQ(BlockBench::obj(axis)->par_list_lock, 0);
    }
  }
}

TEST_F(AxisParBench, AnyOtherSubjectIsRefusedAtTheFirstCall) {
  // Values next to admitted ones, such as 3 between 2 and 4 or 129 and 131 around 130, and the
  // ends of the 16-bit range. No done byte belongs to them, so start() is not used.
  for (const uint16_t subject : {0, 1, 3, 129, 131, 138, 262, 567, 0xFFFF}) {
    SCOPED_TRACE(subject);
    fresh();
    AnyInit blk(mc::mcFB_INIT_AXIS_SUBJECT_PAR, b_->real(), subject);
    blk.execute(1);
    blk.call();
    EXPECT_EQ(blk.error(), 1);
    EXPECT_EQ(blk.error_id(), mc::mcERR_SUBJECT);
    EXPECT_TRUE(b_->actions().empty());
    EXPECT_TRUE(traced(mc::mcFB_INIT_AXIS_SUBJECT_PAR, mc::mcERR_SUBJECT));
    blk.execute(0);
    blk.call();
    EXPECT_EQ(blk.error() + blk.error_id(), 0);
  }
}

TEST_F(AxisParBench, TheGlobalInitialisationNeedsDisabledOrAVirtualAxisInStandstill) {
  struct Case {
    bool real;
    uint16_t state;
    uint16_t error;
  };
  // A real axis has to be disabled and a virtual one in standstill; state 1536 is neither and is
  // refused for both.
  const Case cases[] = {{true, mc::mcSTATE_DISABLED, 0},
                        {true, mc::mcSTATE_STANDSTILL, kInvalid},
                        {true, 1536, kInvalid},
                        {false, mc::mcSTATE_STANDSTILL, 0},
                        {false, 1536, kInvalid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.real ? "axis " : "virtual axis ") << c.state);
    fresh();
    MOVIQAXIS_typ* axis = c.real ? b_->real() : b_->virt();
    BlockBench::obj(axis)->PLCopenAxisState = c.state;
    axis->ctrl_on = 1;  // the global initialisation by this block does not look at it
    AnyInit blk(mc::mcFB_INIT_AXIS_PAR, axis, 0);
    start(blk, axis);
    EXPECT_EQ(blk.error_id(), c.error);
    EXPECT_EQ(inits(4).size(), c.error == 0 ? 1u : 0u);
    if (c.error != 0) continue;
    EXPECT_EQ(inits(4)[0].fb, mc::mcFB_INIT_AXIS_PAR);
    axis->global_initialised = 1;
    blk.call();
    EXPECT_EQ(blk.done(), 1);
  }
}

// The axis structure's groups with values other than the axis object's:
// limits, basis movements and the stop after trigger.
void change_groups(MOVIQAXIS_typ* a) {
  // Speeds, accelerations and positions are in drive units, ten to a user unit, so 80000 here has
  // to arrive as 8000 in max_vel_sys. All values differ, so that two fields swapped in the copy
  // are noticed.
  put_f32(a, 376, 80000.0f);   // maximum speed +
  put_f32(a, 380, 70000.0f);   // maximum speed -
  put_f32(a, 384, 600000.0f);  // maximum acceleration +
  put_f32(a, 388, 500000.0f);  // maximum deceleration +
  put_f32(a, 400, 0.02f);      // jolt time, s
  int32_t sw_end = 123450;
  std::memcpy(reinterpret_cast<uint8_t*>(a) + 408, &sw_end, 4);
  put_f32(a, 424, 250.0f);     // lag error limit
  // The axis structure keeps acceleration and deceleration of one direction together: 300000 and
  // 310000 positive, 320000 and 330000 negative. The shadows order them by role instead, so the
  // middle two change places there.
  const float basis[6] = {20000.0f, 21000.0f, 300000.0f, 310000.0f, 320000.0f, 330000.0f};
  std::memcpy(reinterpret_cast<uint8_t*>(a) + 760, basis, sizeof basis);
  a->override_a = 5000;
  const uint32_t rest = 4321;
  std::memcpy(reinterpret_cast<uint8_t*>(a) + mc::mcAX_TRIGGER_REST, &rest, 4);
  reinterpret_cast<uint8_t*>(a)[mc::mcAX_TRIGGER_SOURCE] = 0x13;
}

TEST_F(AxisParBench, AfterTheDriveTookAGroupTheAxisObjectFollowsTheAxisStructure) {
  struct Case {
    uint16_t fb, subject;
    bool basis, limits, trigger;
  };
  const Case cases[] = {
      {mc::mcFB_INIT_AXIS_PAR, 4, true, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 4, true, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 130, true, false, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 2, false, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 137, false, false, true},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 105, false, false, false},
      // A load initialises all groups; a save sends nothing to the drive.
      {mc::mcFB_LOAD_AXIS_PAR, 0, true, true, false},
      {mc::mcFB_SAVE_AXIS_PAR, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FB " << c.fb << " subject " << c.subject);
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    mc::McObj* o = BlockBench::obj(a);
    // A full copy of the axis object, taken before the groups change, supplies the expected values
    // for the parts a subject does not touch.
    const mc::McObj before = *o;
    change_groups(a);
    AnyInit blk(c.fb, a, c.subject);
    const uint32_t done = start(blk, a);
    ASSERT_EQ(blk.error_id(), 0);
    byte_at(a, done) = 1;
    blk.call();
    ASSERT_EQ(blk.done(), 1);

    const float basis_user[6] = {2000.0f, 2100.0f, 30000.0f, 31000.0f, 32000.0f, 33000.0f};
    // Shadows in role order: acceleration negative before deceleration positive.
    const float shadows[6] = {20000.0f, 21000.0f, 300000.0f, 320000.0f, 310000.0f, 330000.0f};
    for (int i = 0; i < 6; ++i) {
      // The copies are in user units and keep the order of the axis structure, while the shadows
      // keep drive units: 310000 becomes 31000 in basis_move[3] and stays 310000 in
      // basis_shadow[4].
      EXPECT_EQ(o->basis_move[i], c.basis ? basis_user[i] : before.basis_move[i]) << i;
      EXPECT_EQ(o->basis_shadow[i], c.basis ? shadows[i] : before.basis_shadow[i]) << i;
    }
    EXPECT_EQ(o->velocity_override, c.basis ? 5000.0f : before.velocity_override);
    EXPECT_EQ(o->max_vel_sys, c.limits ? 8000.0f : before.max_vel_sys);
    EXPECT_EQ(o->max_vel_appl, c.limits ? 8000.0f : before.max_vel_appl);
    EXPECT_EQ(o->max_acc_sys, c.limits ? 60000.0f : before.max_acc_sys);
    EXPECT_EQ(o->max_dec_sys, c.limits ? 50000.0f : before.max_dec_sys);
    EXPECT_EQ(o->sw_limit_pos, c.limits ? 12345.0f : before.sw_limit_pos);
    EXPECT_EQ(o->max_pos_lag, c.limits ? 25.0f : before.max_pos_lag);
    // The speed limits keep drive units, unlike max_vel_sys, which takes the same 80000 divided by
    // ten.
    EXPECT_EQ(o->speed_limit_pos, c.limits ? 80000.0f : before.speed_limit_pos);
    EXPECT_EQ(o->speed_limit_neg, c.limits ? 70000.0f : before.speed_limit_neg);
    // Jerk is the maximum acceleration divided by the jolt time and the factor: 600000 / 0.02 / 10
    // = 3000000. The float division rounds, so the comparison allows a small difference in the
    // last places.
    EXPECT_FLOAT_EQ(o->max_jerk, c.limits ? 600000.0f / 0.02f / kFactor : before.max_jerk);
    uint32_t rest = 0;
    std::memcpy(&rest, o->stop_trigger_shadow, 4);
    EXPECT_EQ(rest, c.trigger ? 4321u : 0u);
    EXPECT_EQ(o->stop_trigger_shadow[4], c.trigger ? 0x13 : 0);
    // What the application set on the axis object stays.
    EXPECT_EQ(o->limit_subst_mode, before.limit_subst_mode);
    EXPECT_EQ(o->stop_config, before.stop_config);
    EXPECT_EQ(o->obj_lock, 0);
  }
}

TEST_F(AxisParBench, AfterTheDriveRefusedAGroupTheNextMoveSendsItsParametersAgain) {
  struct Case {
    uint16_t fb, subject;
    // The error follows the block, not the subject: subject 4 gives mcERR_GLOBAL_INIT_FAILED from
    // the global block and mcERR_GROUP_INIT_FAILED from the subject block.
    uint16_t error;
    bool basis, trigger;
  };
  const Case cases[] = {
      {mc::mcFB_INIT_AXIS_PAR, 4, mc::mcERR_GLOBAL_INIT_FAILED, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 4, mc::mcERR_GROUP_INIT_FAILED, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 130, mc::mcERR_GROUP_INIT_FAILED, true, false},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 137, mc::mcERR_GROUP_INIT_FAILED, false, true},
      {mc::mcFB_INIT_AXIS_SUBJECT_PAR, 2, mc::mcERR_GROUP_INIT_FAILED, false, false},
      {mc::mcFB_LOAD_AXIS_PAR, 0, mc::mcERR_INIT_MODULE_LOAD, true, false},
      {mc::mcFB_SAVE_AXIS_PAR, 0, mc::mcERR_INIT_MODULE_SAVE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FB " << c.fb << " subject " << c.subject);
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    mc::McObj* o = BlockBench::obj(a);
    // Stored low byte first, with the source in the fifth byte. A rest this close to the signed
    // limit makes the change after a refusal go past it.
    const uint8_t trigger[5] = {0xFE, 0xFF, 0xFF, 0x7F, 0x21};  // rest 0x7FFFFFFE, source 0x21
    std::memcpy(o->stop_trigger_shadow, trigger, sizeof trigger);
    const mc::McObj before = *o;
    change_groups(a);
    AnyInit blk(c.fb, a, c.subject);
    start(blk, a);
    ASSERT_EQ(blk.error_id(), 0);
    *blk.error_byte(a) = 1;
    blk.call();
    EXPECT_EQ(blk.error(), 1);
    EXPECT_EQ(blk.error_id(), c.error);
    EXPECT_EQ(blk.busy() + blk.done(), 0);
    EXPECT_EQ(o->par_list_lock, 0);
    EXPECT_EQ(blk.token(), 0);
    EXPECT_TRUE(traced(c.fb, c.error));
    for (int i = 0; i < 6; ++i) {
      // A refusal sets the shadows to -1, a value none of the parameters here has, so that the
      // comparison at the next move finds a difference. The copies stay, as the drive did not take
      // the new values.
      EXPECT_EQ(o->basis_shadow[i], c.basis ? -1.0f : before.basis_shadow[i]) << i;
      EXPECT_EQ(o->basis_move[i], before.basis_move[i]) << i;  // copies untouched
    }
    EXPECT_EQ(o->max_vel_sys, before.max_vel_sys);
    uint32_t rest = 0;
    std::memcpy(&rest, o->stop_trigger_shadow, 4);
    // A refused trigger group moves the shadowed rest by 0x7FFFFFFF, to 0xFFFFFFFD here, and
    // zeroes the source. The sum must be formed unsigned, since it exceeds the signed 32-bit
    // range.
    EXPECT_EQ(rest, c.trigger ? 0x7FFFFFFEu + 0x7FFFFFFFu : 0x7FFFFFFEu);  // modulo 2^32
    EXPECT_EQ(o->stop_trigger_shadow[4], c.trigger ? 0 : 0x21);
    blk.call();
    EXPECT_EQ(blk.error_id(), c.error);  // while Execute stays TRUE
    blk.execute(0);
    blk.call();
    EXPECT_EQ(blk.error() + blk.error_id(), 0);
  }
}

TEST_F(AxisParBench, AnObjectLockTakenByAnotherBlockDelaysTheRefreshButNeverDropsIt) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "done");
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    mc::McObj* o = BlockBench::obj(a);
    const mc::McObj before = *o;
    change_groups(a);
    AnyInit blk(mc::mcFB_INIT_AXIS_SUBJECT_PAR, a, 130);
    start(blk, a);
    (refused ? init_error(a) : byte_at(a, 744)) = 1;
    // Taken once the drive's answer is in place, so the outcome is there but the block may not
    // write the axis object. It has to stay busy and report nothing until the lock is free.
    o->obj_lock = 1;
    for (int i = 0; i < 3; ++i) {
      blk.call();
      EXPECT_EQ(blk.busy(), 1);
      EXPECT_EQ(blk.done() + blk.error(), 0);
      EXPECT_EQ(o->basis_shadow[0], before.basis_shadow[0]);
    }
    o->obj_lock = 0;
    // One call after the lock is freed does the refresh and reports the outcome, and both locks
    // are free again.
    blk.call();
    EXPECT_EQ(blk.done(), refused ? 0 : 1);
    EXPECT_EQ(blk.error_id(), refused ? mc::mcERR_GROUP_INIT_FAILED : 0);
    EXPECT_EQ(o->basis_shadow[0], refused ? -1.0f : 20000.0f);
    EXPECT_EQ(o->obj_lock, 0);
    EXPECT_EQ(o->par_list_lock, 0);
  }
}

TEST_F(AxisParBench, ABusyAxisKeepsTheBlockBusyWithoutAnError) {
  struct Case {
    const char* what;
    // hold puts the axis into the blocking condition and free ends it; both act on the axis object
    // directly, without the block under test.
    std::function<void(mc::McObj*)> hold;
    std::function<void(mc::McObj*)> free;
  };
  uint8_t other = 0;
  const Case cases[] = {
      {"another block holds the list lock",
       [&other](mc::McObj* o) { mc::lockMcObjParArray(o, &other); },
       [&other](mc::McObj* o) { mc::unlockMcObjParArray(o, other); }},
      {"the manager is not through with the last list",
       [](mc::McObj* o) { o->par_list.transferred = 0; },
       [](mc::McObj* o) { o->par_list.transferred = 1; }},
      {"a drive setup holds the axis", [](mc::McObj* o) { o->setup_semaphore[0] = 1; },
       [](mc::McObj* o) { o->setup_semaphore[0] = 0; }},
      {"the axis start-up runs", [](mc::McObj* o) { o->startup_done = 0; },
       [](mc::McObj* o) { o->startup_done = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    mc::McObj* o = BlockBench::obj(a);
    c.hold(o);
    AnyInit blk(mc::mcFB_INIT_AXIS_SUBJECT_PAR, a, 130);
    // Execute rises while the axis is held, so no initialisation may go out yet. The edge must not
    // be lost: the send follows in the first call after the release.
    start(blk, a);
    blk.call();
    EXPECT_EQ(blk.busy(), 1);
    EXPECT_EQ(blk.error(), 0);
    EXPECT_TRUE(inits(130).empty());
    c.free(o);
    blk.call();
    ASSERT_EQ(inits(130).size(), 1u);
    EXPECT_EQ(o->par_list_lock, 1);
  }
  // The manager asks to try again: the lock is given back meanwhile.
  fresh();
  MOVIQAXIS_typ* a = b_->real();
  // Makes the manager answer the first two sends with result 1. start() and the next call each
  // send once in vain, and the third send gets 0, which makes three actions in all.
  b_->answer(130, kInit, 1, 2);
  AnyInit blk(mc::mcFB_INIT_AXIS_SUBJECT_PAR, a, 130);
  start(blk, a);
  EXPECT_EQ(BlockBench::obj(a)->par_list_lock, 0);
  blk.call();
  EXPECT_EQ(blk.busy(), 1);
  blk.call();
  EXPECT_EQ(inits(130).size(), 3u);
  EXPECT_EQ(inits(130).back().result, 0);
  EXPECT_EQ(blk.step(), mc::mcAXP_WAIT);
}

TEST_F(AxisParBench, AChangedAxisOrALostNetworkEndsAWaitingBlockAndFreesTheList) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network lost" : "Axis changed");
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    AnyInit blk(mc::mcFB_INIT_AXIS_PAR, a, 0);
    start(blk, a);
    ASSERT_EQ(blk.step(), mc::mcAXP_WAIT);
    if (network) {
      a->net_initialised = 0;
    } else {
      // Axis now points to the virtual axis, yet the lock to release is on the real one, so the
      // block has to go by the axis it took at the start.
      blk.axis(b_->virt());
    }
    blk.call();
    const uint16_t error = network ? 29265 : 29208;
    EXPECT_EQ(blk.error_id(), error);
    EXPECT_EQ(BlockBench::obj(a)->par_list_lock, 0);
    EXPECT_TRUE(traced(mc::mcFB_INIT_AXIS_PAR, error));
  }
}

// A save or load names its module in the axis's module name and sends the
// global subject with its own action; the save shows the module's ident
// while Execute stays TRUE.
TEST_F(AxisParBench, SaveAndLoadNameTheModuleForTheManagerAndTheSaveShowsItsIdent) {
  for (const uint16_t fb : {mc::mcFB_SAVE_AXIS_PAR, mc::mcFB_LOAD_AXIS_PAR}) {
    SCOPED_TRACE(fb);
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    // Filled so that bytes left behind the copied name show up: the 7 characters of ax1ipar must
    // be followed by zeros up to 12 bytes.
    std::memset(a->init_par_request.name, 'z', sizeof a->init_par_request.name);
    AnyInit blk(fb, a, 0);
    start(blk, a);
    ASSERT_EQ(blk.error_id(), 0);
    // A load has the groups initialised after the module was entered.
    const uint16_t action = fb == mc::mcFB_SAVE_AXIS_PAR ? 341 : 788;
    const auto sent = b_->actions(4, action);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fb, fb);
    EXPECT_EQ(std::memcmp(a->init_par_request.name, "ax1ipar\0\0\0\0\0", 12), 0);
    EXPECT_EQ(BlockBench::obj(a)->par_list_lock, 1);
    // The manager's part: the ident is in place before done is set, so it is there when the block
    // sees done.
    a->init_par_request.ident = 0x1234;
    a->init_par_request.done = 1;
    blk.call();
    EXPECT_EQ(blk.done(), 1);
    EXPECT_EQ(blk.save().DataObjectIdent, fb == mc::mcFB_SAVE_AXIS_PAR ? 0x1234u : 0u);
    blk.call();
    EXPECT_EQ(blk.save().DataObjectIdent, fb == mc::mcFB_SAVE_AXIS_PAR ? 0x1234u : 0u);
    blk.execute(0);
    blk.call();
    EXPECT_EQ(blk.done(), 0);
    EXPECT_EQ(blk.save().DataObjectIdent, 0u);
  }
}

// The manager reports the module entered before it initialises the groups:
// the load waits for the initialisation and fails with it.
TEST_F(AxisParBench, ALoadIsDoneOnlyOnceTheGroupsAreInitialised) {
  for (const bool init_fails : {false, true}) {
    SCOPED_TRACE(init_fails);
    fresh();
    MOVIQAXIS_typ* a = b_->real();
    AnyInit blk(mc::mcFB_LOAD_AXIS_PAR, a, 0);
    start(blk, a);
    ASSERT_EQ(blk.error_id(), 0);
    // Cleared before the module is reported as entered; a 1 still standing from an earlier
    // initialisation would let the load finish at once.
    a->global_initialised = 0;
    a->init_par_request.done = 1;  // the module is entered
    blk.call();
    EXPECT_EQ(blk.busy(), 1);
    EXPECT_EQ(blk.done(), 0);
    if (init_fails) {
      *(BlockBench::data(a) + mc::mcAXDATA_INIT_ERROR) = 1;
    } else {
      a->global_initialised = 1;
    }
    blk.call();
    EXPECT_EQ(blk.done(), init_fails ? 0 : 1);
    EXPECT_EQ(blk.error_id(), init_fails ? mc::mcERR_INIT_MODULE_LOAD : 0);
    EXPECT_EQ(BlockBench::obj(a)->par_list_lock, 0);
  }
}

TEST_F(AxisParBench, AModuleNameThatIsEmptyOrDoesNotFitIsRefusedNeverCut) {
  struct Case {
    const char* what;
    // All 14 bytes are copied as they are: the 12-character name is terminated but one too long,
    // and the last name has no zero within them.
    char name[14];
  };
  const Case cases[] = {
      {"empty", {}},
      {"12 characters", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0, 0}},
      {"no terminator", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}},
  };
  for (const uint16_t fb : {mc::mcFB_SAVE_AXIS_PAR, mc::mcFB_LOAD_AXIS_PAR}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << fb << " " << c.what);
      fresh();
      MOVIQAXIS_typ* a = b_->real();
      AnyInit blk(fb, a, 0);
      std::memcpy(blk.save().DataObjectName, c.name, sizeof c.name);
      std::memcpy(blk.load().DataObjectName, c.name, sizeof c.name);
      start(blk, a);
      EXPECT_EQ(blk.error_id(), 29260);
      EXPECT_TRUE(b_->actions().empty());
      // The name in the request stays empty, so a refused name is not even partly copied.
      EXPECT_EQ(a->init_par_request.name[0], 0);
      EXPECT_TRUE(traced(fb, 29260));
    }
  }
  // 11 characters fit.
  fresh();
  AnyInit blk(mc::mcFB_LOAD_AXIS_PAR, b_->real(), 0);
  // Eleven characters and the terminator, 12 bytes, are the longest name taken.
  std::memcpy(blk.load().DataObjectName, "abcdefghijk", 12);
  start(blk, b_->real());
  EXPECT_EQ(blk.error_id(), 0);
  EXPECT_STREQ(b_->real()->init_par_request.name, "abcdefghijk");
}

}  // namespace
