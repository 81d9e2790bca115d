// MC_ZK_InitModPos against the library started on the manager, with a
// scripted drive behind the manager's parameter channel: the lists it sends
// for a period and for none, the axis object's new modulo data and limits,
// the drive's refusal of the list, and the checks at its start.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../core/mc_boot.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_initmodpos.h"
#include "moviq/nc_constants.h"
#include "nc_command.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "scripted_drive.h"

namespace {

class InitModPos : public ::testing::Test {
 protected:
  InitModPos() {
    man::set_net_phase(ax_.real->nc_obj->module, ncNET_PHASE_OPERATIONAL);
    for (MOVIQAXIS_typ* a : {ax_.real, ax_.virt}) {
      mc::McObj* o = mctest::McAxes::obj(a);
      o->par_list.transferred = 1;  // the list is free, as the axis start-up leaves it
      o->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
      a->net_initialised = 1;
    }
  }
  void run_manager(MOVIQAXIS_typ* a) {
    NcObjRecord* h = a->nc_obj;
    for (int i = 0; i < 200 && man::command_execute(h->module, h) != 0; ++i) {
    }
  }
  // Calls the block until it leaves Busy, running the manager in between.
  void run(MOVIQAXIS_typ* a) {
    b_.Axis = a;
    b_.Execute = 1;
    for (int i = 0; i < 20; ++i) {
      MC_ZK_InitModPos(&b_);
      if (b_.Busy == 0) return;
      run_manager(a);
    }
  }
  mc::McObj* obj(MOVIQAXIS_typ* a) { return mctest::McAxes::obj(a); }

  mctest::McAxes ax_;
  fixtures::ScriptedDrive drive_;
  MC_ZK_InitModPos_typ b_{};
};

TEST_F(InitModPos, APeriodGoesToTheDriveAndTheAxisTakesItWithTheFactor) {
  mc::McObj* o = obj(ax_.real);
  const int32_t raw = -2500;
  std::memcpy(ax_.real->monitor, &raw, 4);
  auto* limits = reinterpret_cast<uint8_t*>(ax_.real) + 376;  // positive maximum speed
  const float speed = 8000.0f;                                // drive units/s
  std::memcpy(limits, &speed, 4);
  o->act_vel = 3.0f;
  o->max_jerk = 7.0f;
  o->limit_subst_mode = 2;
  b_.Period = 1000;
  b_.Factor = 4;
  run(ax_.real);
  ASSERT_EQ(b_.Done, 1);
  EXPECT_EQ(b_.Error, 0);
  const std::vector<fixtures::SentRequest>& sent = drive_.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].par_id, 928);
  EXPECT_EQ(sent[0].access, 1);
  EXPECT_EQ(sent[1].par_id, 128);
  EXPECT_EQ(sent[1].data.at(0), 1);
  EXPECT_EQ(o->par_list.format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(o->par_list_lock, 0);
  const mc::McModuloData& m = o->modulo;
  EXPECT_EQ(m.period, 1000);
  EXPECT_EQ(m.act_pos_in_period, 500);  // rebuilt from the actual position
  EXPECT_EQ(m.act_period_offset, -3000);
  EXPECT_EQ(m.factor, 4u);
  EXPECT_EQ(m.inv_factor, 0.25f);
  EXPECT_EQ(double{m.inv_factor_f64}, 0.25);
  EXPECT_EQ(m.half_inv_factor, 0.125f);
  EXPECT_EQ(o->units_factor, 4u);
  EXPECT_EQ(o->period, 1000);
  EXPECT_EQ(o->sw_ends_ignored, 1);
  EXPECT_EQ(o->max_vel_sys, 2000.0f);  // the limit in the new user units
  EXPECT_EQ(o->act_vel, 3.0f);         // actual velocity and jerk stay
  EXPECT_EQ(o->max_jerk, 7.0f);
  EXPECT_EQ(o->limit_subst_mode, 2);   // what the application set stays
  // Done holds while Execute stays TRUE; Execute FALSE ends it.
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.Done, 1);
  b_.Execute = 0;
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.Done, 0);
  EXPECT_EQ(b_.State, mc::mcIMP_IDLE);
}

TEST_F(InitModPos, PeriodZeroOnARealAxisGivesItsSoftwareEndsBack) {
  obj(ax_.real)->modulo.period = 1000;
  b_.Period = 0;
  b_.Factor = 1;
  run(ax_.real);
  ASSERT_EQ(b_.Done, 1);
  ASSERT_EQ(drive_.sent().size(), 1u);
  EXPECT_EQ(drive_.sent()[0].par_id, 128);
  EXPECT_EQ(drive_.sent()[0].data.at(0), 0);
  EXPECT_EQ(obj(ax_.real)->modulo.period, 0);
  EXPECT_EQ(obj(ax_.real)->sw_ends_ignored, 0);
}

TEST_F(InitModPos, PeriodZeroOnAVirtualAxisNeedsNoDriveAndFactorZeroIsOne) {
  b_.Period = 0;
  b_.Factor = 0;
  b_.Axis = ax_.virt;
  b_.Execute = 1;
  MC_ZK_InitModPos(&b_);  // done within the one call
  EXPECT_EQ(b_.Done, 1);
  EXPECT_EQ(b_.LatchedFactor, 1u);
  run_manager(ax_.virt);
  EXPECT_TRUE(drive_.sent().empty());
  mc::McObj* o = obj(ax_.virt);
  EXPECT_EQ(o->modulo.factor, 1u);
  EXPECT_EQ(o->modulo.half_inv_factor, 0.5f);
  EXPECT_EQ(o->sw_ends_ignored, 1);  // a virtual axis has no software ends
  EXPECT_EQ(o->par_list_lock, 0);
  EXPECT_EQ(o->obj_lock, 0);
}

TEST_F(InitModPos, TheDrivesRefusalOfTheListEndsIn29230AndFreesTheList) {
  drive_.answer_par_id(928, fixtures::DriveAnswer::fail(1001, 0));
  b_.Period = 36000;
  b_.Factor = 10;
  run(ax_.real);
  EXPECT_EQ(b_.Error, 1);
  EXPECT_EQ(b_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(b_.State, mc::mcIMP_ERROR);
  EXPECT_EQ(obj(ax_.real)->par_list_lock, 0);
  EXPECT_EQ(obj(ax_.real)->modulo.period, 0);  // the axis keeps what it had
  const std::vector<NcErrRecord> errors = fixtures::error_list(ax_.real->nc_obj);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().error, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(errors.back().info, mc::mcFB_INIT_MOD_POS);
  b_.Execute = 0;
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.Error, 0);
  EXPECT_EQ(b_.State, mc::mcIMP_IDLE);
}

TEST_F(InitModPos, ABusyListWaitsAndARefusedSendIsRetried) {
  mc::McObj* o = obj(ax_.real);
  o->par_list.transferred = 0;  // another block's list is still with the manager
  b_.Period = 500;
  b_.Axis = ax_.real;
  b_.Execute = 1;
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.Busy, 1);
  EXPECT_EQ(b_.State, mc::mcIMP_SEND);
  EXPECT_EQ(o->par_list_lock, 0);
  o->par_list.transferred = 1;
  ax_.real->nc_obj->flags |= 0x01;  // the manager answers "again"
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.State, mc::mcIMP_SEND);
  EXPECT_EQ(o->par_list_lock, 0);
  ax_.real->nc_obj->flags &= static_cast<uint8_t>(~0x01);
  run(ax_.real);
  EXPECT_EQ(b_.Done, 1);
  EXPECT_EQ(o->modulo.period, 500);
}

struct StartCase {
  const char* name;
  uint16_t state;
  int32_t period;
  uint16_t error;
};
class InitModPosStart : public InitModPos, public ::testing::WithParamInterface<StartCase> {};
TEST_P(InitModPosStart, RefusesAtItsStart) {
  const StartCase& c = GetParam();
  obj(ax_.real)->PLCopenAxisState = c.state;
  b_.Period = c.period;
  b_.Axis = ax_.real;
  b_.Execute = 1;
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.ErrorID, c.error);
  EXPECT_EQ(b_.Error, 1);
  EXPECT_EQ(b_.Busy, 0);
  EXPECT_TRUE(drive_.sent().empty());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, InitModPosStart,
    ::testing::Values(StartCase{"moving", 1536, 1000, mc::mcERR_AXIS_STATE},
                      StartCase{"errorstop", 1024, 1000, mc::mcERR_AXIS_STATE},
                      StartCase{"negative_period", 512, -1000, mc::mcERR_INVALID_INPUT}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(InitModPos, AChangedAxisInputIsRefusedWhileTheListWaits) {
  b_.Period = 1000;
  b_.Axis = ax_.real;
  b_.Execute = 1;
  obj(ax_.real)->par_list.transferred = 0;  // keeps the block in its first state
  MC_ZK_InitModPos(&b_);
  b_.Axis = ax_.virt;
  MC_ZK_InitModPos(&b_);
  EXPECT_EQ(b_.ErrorID, mc::mcERR_AXIS_CHANGED);
}

}  // namespace
