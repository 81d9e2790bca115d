// The frame of Execute-type and Enable-type blocks, run by a probe block of
// each kind against the library started on the manager: the quiet early
// return, idle to command in one call, the error state with its trace and
// its release of the ParList lock, the restart on a new edge, the loss of
// the axis to another block, the network check and the Enable-type block's
// input watch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mc_block_frame.h"
#include "mc_boot.h"
#include "mc_command.h"
#include "nc_list_fixture.h"

namespace {

using mctest::McAxes;

constexpr uint16_t kProbeFb = 32;

// An Execute-type probe: it takes the ParList lock and "issues" its command
// by becoming the axis's owner (state 1), then watches the axis until the
// test completes the command (state 2).
struct ProbeInstance {
  MOVIQAXIS_typ* Axis;
  float Deceleration;
  uint16_t ErrorID;
  MOVIQAXIS_typ* latched;
  uint16_t error_id;
  uint8_t state, prev_execute, edge, token, counter, complete;
  uint8_t Execute, Done, Busy, CommandAborted, Error;
  uint8_t done_copy, aborted_copy, error_copy;
};

uint16_t probe_start(mc::McBlockFrame& f, void* instance) {
  auto* p = static_cast<ProbeInstance*>(instance);
  if (!(p->Deceleration >= 0.0f)) return mc::mcERR_INVALID_INPUT;
  *f.state = 1;
  return 0;
}

mc::McStep probe_step(mc::McBlockFrame& f, void* instance) {
  auto* p = static_cast<ProbeInstance*>(instance);
  mc::McObj* obj = mc::mc_obj_of(p->latched);
  switch (p->state) {
    case 1: {
      if (mc::block_restart_on_edge(f)) return mc::McStep::kNext;
      p->Busy = 1;
      mc::McCheckSingle r{};
      r.latched = p->latched;
      r.axis = p->Axis;
      r.flags = mc::mcCHK_AXIS_CHANGED | mc::mcCHK_STARTUP;
      switch (mc::block_admit(f, r)) {
        case mc::McAdmit::kStay: return mc::McStep::kWait;
        case mc::McAdmit::kRefused: return mc::McStep::kNext;
        case mc::McAdmit::kAdmitted: break;
      }
      if (mc::lockMcObjParArray(obj, &p->token) == 0) return mc::McStep::kWait;
      p->counter = ++obj->cmd_counter;
      obj->owner_fb = kProbeFb;
      obj->owner_counter = p->counter;
      p->state = 2;
      return mc::McStep::kWait;
    }
    default:
      p->Busy = 1;
      if (obj->owner_fb != kProbeFb || obj->owner_counter != p->counter) return mc::block_abort(f);
      if (p->complete == 0) return mc::McStep::kWait;
      mc::unlockMcObjParArray(obj, p->token);
      obj->owner_fb = 0;
      return mc::block_finish(f);
  }
}

constexpr mc::McBlockOps kProbeOps{probe_start, probe_step};

void call(ProbeInstance* p) {
  mc::McBlockFrame f;
  f.fb_number = kProbeFb;
  f.axis = p->Axis;
  f.trigger = p->Execute;
  f.latched = &p->latched;
  f.state = &p->state;
  f.prev_trigger = &p->prev_execute;
  f.edge_latch = &p->edge;
  f.error_id = &p->ErrorID;
  f.error = &p->Error;
  f.error_id_copy = &p->error_id;
  f.error_copy = &p->error_copy;
  f.done = &p->Done;
  f.done_copy = &p->done_copy;
  f.busy = &p->Busy;
  f.aborted = &p->CommandAborted;
  f.aborted_copy = &p->aborted_copy;
  f.par_list_token = &p->token;
  mc::run_block_frame(f, kProbeOps, p);
}

class McBlockFrameTest : public ::testing::Test {
 protected:
  McAxes ax_;
  ProbeInstance p_{};
  mc::McObj* obj() { return McAxes::obj(ax_.real); }
  std::vector<NcErrRecord> errors() { return fixtures::error_list(ax_.real->nc_obj); }
  void run_to_command() {
    p_.Axis = ax_.real;
    p_.Execute = 1;
    call(&p_);
  }
};

TEST_F(McBlockFrameTest, AQuietCallTouchesNothingEvenWithAnInvalidAxis) {
  MOVIQAXIS_typ garbage{};
  p_.Axis = &garbage;
  p_.state = 2;  // whatever it holds
  const ProbeInstance before = p_;
  const size_t logged = errors().size();
  call(&p_);
  EXPECT_EQ(std::memcmp(&p_, &before, sizeof p_), 0);
  EXPECT_EQ(errors().size(), logged);
}

TEST_F(McBlockFrameTest, GoesFromIdleToItsCommandInOneCallAndShowsDoneWhileExecuteStays) {
  run_to_command();
  EXPECT_EQ(p_.state, 2);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.latched, ax_.real);
  EXPECT_EQ(obj()->par_list_lock, 1);
  call(&p_);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Done, 0);
  p_.complete = 1;
  call(&p_);
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
  call(&p_);
  EXPECT_EQ(p_.Done, 1);  // held while Execute stays TRUE
  p_.Execute = 0;
  call(&p_);
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(p_.state, mc::mcFB_IDLE);
}

TEST_F(McBlockFrameTest, ARefusedStartShowsTheErrorUntilExecuteFallsAndEntersItInTheErrorList) {
  struct Case {
    const char* name;
    bool valid_axis;
    float deceleration;
    uint16_t error;
  };
  for (const Case& c : {Case{"invalid axis", false, 1.0f, mc::mcERR_AXIS_STRUCT},
                        Case{"invalid input", true, -1.0f, mc::mcERR_INVALID_INPUT}}) {
    MOVIQAXIS_typ garbage{};
    ProbeInstance p{};
    p.Axis = c.valid_axis ? ax_.real : &garbage;
    p.Deceleration = c.deceleration;
    p.Execute = 1;
    const size_t logged = errors().size();
    call(&p);
    EXPECT_EQ(p.state, mc::mcFB_ERROR) << c.name;
    EXPECT_EQ(p.Error, 1) << c.name;
    EXPECT_EQ(p.ErrorID, c.error) << c.name;
    EXPECT_EQ(p.Busy, 0) << c.name;
    if (c.valid_axis) {
      ASSERT_EQ(errors().size(), logged + 1) << c.name;
      EXPECT_EQ(errors().back().error, c.error);
      EXPECT_EQ(errors().back().info, kProbeFb);
    }
    call(&p);
    EXPECT_EQ(p.ErrorID, c.error) << c.name;  // kept while Execute is TRUE
    p.Execute = 0;
    call(&p);
    EXPECT_EQ(p.Error, 0) << c.name;
    EXPECT_EQ(p.ErrorID, 0) << c.name;
    EXPECT_EQ(p.state, mc::mcFB_IDLE) << c.name;
  }
}

TEST_F(McBlockFrameTest, ALostNetworkEndsTheBlockWhichReleasesItsParListLock) {
  run_to_command();
  ASSERT_EQ(obj()->par_list_lock, 1);
  obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  ax_.real->net_initialised = 0;
  const size_t logged = errors().size();
  call(&p_);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.state, mc::mcFB_ERROR);
  EXPECT_EQ(errors().size(), logged + 1);
  call(&p_);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(p_.token, 0);  // forgotten: it never releases a later holder's lock
  EXPECT_EQ(errors().size(), logged + 1);  // entered once
  // Another holder of the list is not released by the failed block.
  uint8_t other = 0;
  ASSERT_EQ(mc::lockMcObjParArray(obj(), &other), 1);
  call(&p_);
  EXPECT_EQ(obj()->par_list_lock, 1);
}

TEST_F(McBlockFrameTest, ANewEdgeBeforeTheCommandRestartsTheBlockWithItsNewAxis) {
  obj()->startup_done = 0;  // the admission keeps the block waiting in state 1
  run_to_command();
  EXPECT_EQ(p_.state, 1);
  EXPECT_EQ(p_.Busy, 1);
  p_.Execute = 0;
  call(&p_);
  p_.Execute = 1;
  p_.Axis = ax_.virt;  // without the restart this would be 29208
  call(&p_);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.latched, ax_.virt);
  EXPECT_EQ(p_.state, 2);
  EXPECT_EQ(McAxes::obj(ax_.virt)->owner_fb, kProbeFb);
}

TEST_F(McBlockFrameTest, LosingTheAxisToAnotherBlockAbortsWithoutTheNetworkCheck) {
  run_to_command();
  obj()->owner_fb = 37;  // MC_Power took the axis
  obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  ax_.real->net_initialised = 0;
  const size_t logged = errors().size();
  call(&p_);
  EXPECT_EQ(p_.CommandAborted, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.state, mc::mcFB_FINISHED);
  EXPECT_EQ(errors().size(), logged);  // an abort is traced, not entered as an error
  p_.Execute = 0;
  call(&p_);
  EXPECT_EQ(p_.CommandAborted, 0);
  EXPECT_EQ(p_.state, mc::mcFB_IDLE);
}

// An Enable-type probe: Valid while Enable stays TRUE and its input keeps
// the value it had when the block started.
struct WatchInstance {
  MOVIQAXIS_typ* Axis;
  uint16_t Mode;
  uint16_t ErrorID;
  MOVIQAXIS_typ* latched;
  uint16_t latched_mode;
  uint16_t error_id;
  uint8_t state, prev_enable, edge;
  uint8_t Enable, Valid, Busy, Error;
  uint8_t valid_copy, error_copy;
};

uint16_t watch_start(mc::McBlockFrame& f, void* instance) {
  auto* w = static_cast<WatchInstance*>(instance);
  w->latched_mode = w->Mode;
  *f.state = 1;
  return 0;
}

mc::McStep watch_step(mc::McBlockFrame& f, void* instance) {
  auto* w = static_cast<WatchInstance*>(instance);
  if (f.trigger == 0) return mc::block_disable(f);
  mc::McCheckSingle r{};
  r.latched = w->latched;
  r.axis = w->Axis;
  r.input[0][0] = w->Mode;
  r.input[0][1] = w->latched_mode;
  r.flags = mc::mcCHK_AXIS_CHANGED | mc::mcCHK_INPUT1;
  if (mc::block_admit(f, r) != mc::McAdmit::kAdmitted) return mc::McStep::kNext;
  w->Busy = 1;
  w->Valid = 1;
  return mc::McStep::kWait;
}

void watch_call(WatchInstance* w) {
  mc::McBlockFrame f;
  f.fb_number = 69;
  f.kind = mc::mcFRAME_ENABLE;
  f.axis = w->Axis;
  f.trigger = w->Enable;
  f.latched = &w->latched;
  f.state = &w->state;
  f.prev_trigger = &w->prev_enable;
  f.edge_latch = &w->edge;
  f.error_id = &w->ErrorID;
  f.error = &w->Error;
  f.error_id_copy = &w->error_id;
  f.error_copy = &w->error_copy;
  f.done = &w->Valid;
  f.done_copy = &w->valid_copy;
  f.busy = &w->Busy;
  mc::run_block_frame(f, {watch_start, watch_step}, w);
}

TEST(McEnableFrame, ValidWhileEnabledAChangedInputIsRefusedAndEnableFalseClears) {
  McAxes ax;
  WatchInstance w{};
  w.Axis = ax.real;
  w.Mode = 3;
  w.Enable = 1;
  watch_call(&w);
  EXPECT_EQ(w.Valid, 1);
  EXPECT_EQ(w.Busy, 1);
  watch_call(&w);
  EXPECT_EQ(w.Valid, 1);
  w.Mode = 4;
  watch_call(&w);
  EXPECT_EQ(w.Valid, 0);
  EXPECT_EQ(w.Error, 1);
  EXPECT_EQ(w.ErrorID, mc::mcERR_INPUT_CHANGED);
  w.Enable = 0;
  watch_call(&w);
  EXPECT_EQ(w.Error, 0);
  EXPECT_EQ(w.state, mc::mcFB_IDLE);
  // Enabled again with the new input; Enable FALSE while working clears.
  w.Enable = 1;
  watch_call(&w);
  EXPECT_EQ(w.Valid, 1);
  w.Enable = 0;
  watch_call(&w);
  EXPECT_EQ(w.Valid, 0);
  EXPECT_EQ(w.Busy, 0);
  EXPECT_EQ(w.state, mc::mcFB_IDLE);
}

}  // namespace
