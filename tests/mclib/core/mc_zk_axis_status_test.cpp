// The status and command blocks on the block bench: MC_ZK_ReadDriveStatus's
// record, MC_ZK_GetHardwareInfo's copy of the module's information,
// MC_ZK_CommandError's NC action and its outcome, and MC_ZK_NetworkInit per
// command and object kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_axis_status.h"
#include "mc_zk_brake.h"
#include "mc_zk_cyclic.h"

namespace {

using fixtures::BlockBench;

// Byte view of the axis for the fields that the test sets by offset. An access through uint8_t may
// look into any object, so the cast needs no matching type.
uint8_t* bytes(MOVIQAXIS_typ* a) { return reinterpret_cast<uint8_t*>(a); }

// ---- MC_ZK_ReadDriveStatus ----

TEST(ReadDriveStatus, TheRecordFollowsTheAxisEveryCall) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  uint8_t record[16];
  // The block writes 0 or 1 into the record, so 0xEE shows a byte it left out, and the sixteenth
  // byte stands as a guard behind the fifteen.
  std::memset(record, 0xEE, sizeof record);
  MC_ZK_ReadDriveStatus_typ p{};
  p.Axis = a;
  p.DataAddress = record;
  p.Enable = 1;
  a->sim_on = 1;
  // The six bytes alternate 0, 1, 0, 1, 0, 1, and the same run stands at indexes 2 to 7 of the
  // expected record. Two neighbours exchanged would therefore fail the comparison.
  for (uint32_t i = 0; i < 6; ++i) bytes(a)[328 + i] = static_cast<uint8_t>(i & 1);
  bytes(a)[1114] = 1;
  a->ctrl_on = 1;
  BlockBench::obj(a)->restart_copy = 1;
  // The drive's status word lies in the module's array under the axis's channel, not in the axis
  // itself.
  a->nc_obj->module->status[a->channel].status = 0x4000000;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.Valid, 1);
  EXPECT_EQ(p.ParametersInitialized, 1);
  const uint8_t expected[15] = {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1};
  EXPECT_EQ(std::memcmp(record, expected, sizeof expected), 0);
  EXPECT_EQ(record[15], 0xEE);  // 15 bytes, no more

  // Homing: the homed byte reads 0, though the drive has the axis homed.
  BlockBench::obj(a)->PLCopenAxisState = 768;
  b.push_error(a->nc_obj, NcErrRecord{0, 0x8000 | 5, 0});
  a->global_initialised = 0;
  // Enable has stayed 1 since the first call, so the changed state, the queued error and the
  // cleared flag must all show without a new rising edge.
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(record[mcDS_HOMED], 0);
  EXPECT_EQ(record[mcDS_ERRORS], 1);
  EXPECT_EQ(p.ParametersInitialized, 0);
  // Nothing but the state changes here, so the homed byte has to be worked out anew from the state
  // in each call and not kept from the last one.
  BlockBench::obj(a)->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(record[mcDS_HOMED], 1);

  // A new record address is taken over; Enable FALSE clears the record.
  uint8_t other[15] = {};
  // The address may change while Enable is 1; a changed axis may not, as the next test shows.
  p.DataAddress = other;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(other[mcDS_CONTROLLER_ON], 1);
  p.Enable = 0;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(other[mcDS_CONTROLLER_ON], 0);
  // Clearing goes to the address in use when Enable falls. The record given up earlier keeps its
  // last values, so its 1 is still there.
  EXPECT_EQ(record[mcDS_CONTROLLER_ON], 1);
}

TEST(ReadDriveStatus, RefusesAMissingRecordAndAChangedAxis) {
  BlockBench b;
  MC_ZK_ReadDriveStatus_typ p{};
  p.Axis = b.real();
  p.Enable = 1;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_DATA_ADDRESS);
  // The error stays until a call sees Enable at 0; after that the block can be enabled again with
  // a record address.
  p.Enable = 0;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.Error, 0);
  uint8_t record[15];
  p.DataAddress = record;
  p.Enable = 1;
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.Valid, 1);
  // The axis is exchanged while Enable stays 1. The virtual axis is a real object of the bench, so
  // the error comes from the change and not from a bad pointer.
  p.Axis = b.virt();
  MC_ZK_ReadDriveStatus(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(p.Valid, 0);
}

// ---- MC_ZK_GetHardwareInfo ----

TEST(GetHardwareInfo, CopiesTheModulesInformationOnceThereAndClearsItAfter) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  NcModRecord* m = a->nc_obj->module;
  // Byte 0 of hw_info tells whether the information is there, and the data starts at byte 4. The
  // pattern gives 1 for the first byte and 403 * 7 + 1 = 2822, cut to 6, for the last, so neither
  // end is 0 before the copy.
  for (uint32_t i = 0; i < 404; ++i) m->hw_info[4 + i] = static_cast<uint8_t>(i * 7 + 1);
  MC_ZK_GetHardwareInfo_typ p{};
  p.Axis = a;
  p.Execute = 1;
  MC_ZK_GetHardwareInfo(&p);
  EXPECT_EQ(p.Busy, 1);  // not present yet
  // The data is already in the module, but its flag is still 0, so nothing may be copied yet.
  EXPECT_EQ(p.HardwareInfo[0], 0);
  m->hw_info[0] = 1;
  MC_ZK_GetHardwareInfo(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(std::memcmp(p.HardwareInfo, m->hw_info + 4, 404), 0);
  p.Execute = 0;
  MC_ZK_GetHardwareInfo(&p);
  EXPECT_EQ(p.Done, 0);
  // This byte held 6 and the first one 1 after the copy; zeros at both ends show that the clearing
  // covers the whole range.
  EXPECT_EQ(p.HardwareInfo[403], 0);
  EXPECT_EQ(p.HardwareInfo[0], 0);
}

TEST(GetHardwareInfo, RefusesACanAxisAndShowsAFailedStartUp) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  MC_ZK_GetHardwareInfo_typ p{};
  p.Axis = a;
  p.Execute = 1;
  a->network_type = 0;
  MC_ZK_GetHardwareInfo(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_NOT_ON_CAN);
  p.Execute = 0;
  MC_ZK_GetHardwareInfo(&p);
  // The network type is set back before the second start, or the refusal for CAN would hide the
  // start-up error that is wanted now.
  a->network_type = 1;
  // The start-up result of the axis holds an error number, and the block is expected to hand on
  // that same number.
  BlockBench::obj(a)->McInitState = mc::mcERR_GLOBAL_INIT;
  p.Execute = 1;
  MC_ZK_GetHardwareInfo(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_GLOBAL_INIT);
}

// ---- MC_ZK_CommandError ----

TEST(CommandError, TheDriveGetsTheCommandAndTheManagerReportsTheOutcome) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  MC_ZK_CommandError_typ p{};
  p.Axis = a;
  p.Command = 2;
  p.Execute = 1;
  b.answer(1, 281, 1);  // the object is busy: again next call
  MC_ZK_CommandError(&p);
  EXPECT_EQ(p.Busy, 1);
  MC_ZK_CommandError(&p);
  // The attempt answered with 1 is recorded too, so two calls give two actions, and index 1 is the
  // repeat that went through.
  ASSERT_EQ(b.actions(1, 281).size(), 2u);
  EXPECT_EQ(b.actions(1, 281)[1].fb, mc::mcFB_COMMAND_ERROR);
  EXPECT_EQ(a->err.cmd_error, 2);
  MC_ZK_CommandError(&p);
  EXPECT_EQ(p.Busy, 1);
  // The test plays the manager here: the block learns the outcome from flags in the axis, not from
  // the answer to the action.
  a->err.cmd_error_done = 1;
  MC_ZK_CommandError(&p);
  EXPECT_EQ(p.Done, 1);
  // Still two actions, so the calls made while waiting did not send the command again.
  EXPECT_EQ(b.actions(1, 281).size(), 2u);
  p.Execute = 0;
  MC_ZK_CommandError(&p);
  EXPECT_EQ(p.Done, 0);

  // A response the drive refuses (out of its range).
  p.Command = 999;
  p.Execute = 1;
  MC_ZK_CommandError(&p);
  // The number reaches the axis unchanged. The block does not judge its range at the start; the
  // refusal comes back through the error flag below.
  EXPECT_EQ(a->err.cmd_error, 999);
  a->err.cmd_error_error = 1;
  MC_ZK_CommandError(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT);
}

// ---- MC_ZK_NetworkInit ----

enum class Kind : uint8_t { kAxis, kVirtual, kAll };

// One row of the table. The action is compared only if error_at_start is 0, so the refused rows
// carry 0 there.
struct NetInitCase {
  const char* name;
  Kind kind;
  uint16_t command;
  uint16_t error_at_start;  // 0: the command is sent
  uint16_t action;
};

class NetworkInitCommands : public ::testing::TestWithParam<NetInitCase> {};

TEST_P(NetworkInitCommands, CommandAndObjectKind) {
  const NetInitCase& c = GetParam();
  BlockBench b;
  MC_ZK_NetworkInit_typ p{};
  // For all drives the axis input carries a marker value that points to no axis, so it must not be
  // dereferenced.
  p.Axis = c.kind == Kind::kAll ? mcAXIS_NET_GLOBAL : c.kind == Kind::kVirtual ? b.virt() : b.real();
  p.Command = c.command;
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.ErrorID, c.error_at_start);
  // A refusal has to come before anything is sent. Returning here also keeps the checks below from
  // indexing an empty list.
  if (c.error_at_start != 0) {
    EXPECT_TRUE(b.actions().empty());
    return;
  }
  ASSERT_EQ(b.actions().size(), 1u);
  EXPECT_EQ(b.actions()[0].subject, 403);
  EXPECT_EQ(b.actions()[0].action, c.action);
  EXPECT_EQ(b.actions()[0].fb, mc::mcFB_NETWORK_INIT);
  // An action for all drives names no axis, so its axis pointer is null.
  EXPECT_EQ(b.actions()[0].axis, c.kind == Kind::kAll ? nullptr : b.real());
}

// A command may suit one kind and not the other: 261 gives action 773 for one axis but an error
// for all, while 2 gives 682 for all but an error for one axis. The row names become test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkInitCommands,
    ::testing::Values(NetInitCase{"axis_260", Kind::kAxis, 260, 0, 512},
                      NetInitCase{"axis_261", Kind::kAxis, 261, 0, 773},
                      NetInitCase{"axis_2", Kind::kAxis, 2, mc::mcERR_INVALID_INPUT, 0},
                      NetInitCase{"axis_0", Kind::kAxis, 0, mc::mcERR_INVALID_INPUT, 0},
                      NetInitCase{"virtual_260", Kind::kVirtual, 260, mc::mcERR_AXIS_TYPE, 0},
                      NetInitCase{"all_260", Kind::kAll, 260, 0, 512},
                      NetInitCase{"all_261", Kind::kAll, 261, mc::mcERR_INVALID_INPUT, 0},
                      NetInitCase{"all_2", Kind::kAll, 2, 0, 682},
                      NetInitCase{"all_65535", Kind::kAll, 65535, mc::mcERR_INVALID_INPUT, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(NetworkInit, OneDriveEndsWhenItIsInitialisedOrFailsWhenTheInitialisationEnds) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  MC_ZK_NetworkInit_typ p{};
  p.Axis = a;
  p.Command = 260;
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  // The flags are set after the first call has sent the command: started but not yet initialised
  // means the block has to wait.
  a->net_initialised = 0;
  a->net_init_started = 1;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Busy, 1);
  a->net_initialised = 1;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Done, 1);
  p.Execute = 0;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Done + p.Busy, 0);

  a->net_initialised = 0;
  // The second start finds net_init_started still 1 from the first run. Its fall to 0 while
  // net_initialised is 0 is what the block must take as a failure.
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  a->net_init_started = 0;  // ended without initialising the drive
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
}

TEST(NetworkInit, AStopOfAnEndedInitialisationCannotBeExecuted) {
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  MC_ZK_NetworkInit_typ p{};
  p.Axis = a;
  p.Command = 261;
  p.Execute = 1;
  // Both flags set describe an initialisation that has already reached its end, so there is
  // nothing left to stop.
  a->net_init_started = 1;
  a->net_initialised = 1;
  MC_ZK_NetworkInit(&p);
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_COMMAND_NOT_NOW);
  p.Execute = 0;
  MC_ZK_NetworkInit(&p);
  // Stopped in time: the initialisation is no longer started.
  a->net_initialised = 0;
  b.net_global()->operating = 0;
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Busy, 1);
  // Started and initialised are now both 0. For command 260 this pair is a failure; for the stop
  // it is the wanted end.
  a->net_init_started = 0;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Done, 1);
}

TEST(NetworkInit, AllDrivesEndWhenTheNetworkOperatesAndARefusalIsAnError) {
  BlockBench b;
  ncNET_GLOBAL* g = b.net_global();
  MC_ZK_NetworkInit_typ p{};
  p.Axis = mcAXIS_NET_GLOBAL;
  p.Command = 260;
  p.Execute = 1;
  b.answer(403, 512, 1);  // busy: again next call
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Busy, 1);
  g->operating = 0;
  // A network that does not operate but is in a phase other than 0 is still starting up, so the
  // block stays busy.
  g->net_phase = 1;
  MC_ZK_NetworkInit(&p);
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Busy, 1);
  g->operating = 1;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.Done, 1);
  p.Execute = 0;
  MC_ZK_NetworkInit(&p);

  g->operating = 0;
  // Phase 0 without operation means that the start-up is over and did not succeed, unlike the
  // phase 1 above.
  g->net_phase = 0;
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  p.Execute = 0;
  MC_ZK_NetworkInit(&p);

  // This answer is neither success nor the 1 that asks for a repeat, so the block must end with an
  // error at once.
  b.answer(403, 512, 10733);
  p.Execute = 1;
  MC_ZK_NetworkInit(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT);
  // With no axis to carry it, the error is also looked for among the network's own errors.
  EXPECT_EQ(b.net_global_errors().back(), mc::mcERR_INVALID_INPUT);
}

// 0xFFFFFFFF names all axes only where a block takes it; every other block
// refuses it as an axis, without reading at that address.
TEST(AxisBlocks, TheValueForAllAxesIsNoAxis) {
  BlockBench b;
  MC_ZK_ReadDriveStatus_typ rds{};
  uint8_t record[15];
  rds.Axis = mcAXIS_NET_GLOBAL;
  // The record address is good, so the error for a missing record cannot take the place of the
  // axis error.
  rds.DataAddress = record;
  rds.Enable = 1;
  MC_ZK_ReadDriveStatus(&rds);
  EXPECT_EQ(rds.ErrorID, mc::mcERR_AXIS_INVALID);
  MC_ZK_GetHardwareInfo_typ ghi{};
  ghi.Axis = mcAXIS_NET_GLOBAL;
  ghi.Execute = 1;
  MC_ZK_GetHardwareInfo(&ghi);
  EXPECT_EQ(ghi.ErrorID, mc::mcERR_AXIS_INVALID);
  MC_ZK_CommandError_typ ce{};
  ce.Axis = mcAXIS_NET_GLOBAL;
  ce.Execute = 1;
  MC_ZK_CommandError(&ce);
  EXPECT_EQ(ce.ErrorID, mc::mcERR_AXIS_INVALID);
  MC_ZK_BrakeOperation_typ bo{};
  bo.Axis = mcAXIS_NET_GLOBAL;
  bo.Execute = 1;
  MC_ZK_BrakeOperation(&bo);
  EXPECT_EQ(bo.ErrorID, mc::mcERR_AXIS_INVALID);
  MC_ZK_BrakeControl_typ bc{};
  bc.Axis = mcAXIS_NET_GLOBAL;
  bc.Execute = 1;
  MC_ZK_BrakeControl(&bc);
  EXPECT_EQ(bc.ErrorID, mc::mcERR_AXIS_INVALID);
  MC_ZK_ConfigPowerStageCheck_typ psc{};
  psc.Axis = mcAXIS_NET_GLOBAL;
  psc.Execute = 1;
  MC_ZK_ConfigPowerStageCheck(&psc);
  EXPECT_EQ(psc.ErrorID, mc::mcERR_AXIS_INVALID);
  // Checked once after all six blocks: none of them may have sent an action before refusing the
  // axis.
  EXPECT_TRUE(b.actions().empty());
}

}  // namespace
