// The master position send engine on the block bench: the send channel of
// the master's drive channel, its reuse, its errors and its locks.
#include "mc_master_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "block_bench.h"
#include "send_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "mc_zk_send_parid.h"
#include "mc_zk_transfer_info.h"

namespace {

using fixtures::BlockBench;
using fixtures::SendBench;

// Walks one request through its whole life: the first call hands the configuration to the manager,
// further calls poll, and the channel counts as sending once the manager has reported back.
// Channel numbers count from 1 and indexes from 0, so with index 0 occupied by 1111 the request
// names channel 2 and ends with send_index 1.
TEST(MasterSend, TheMasterValueGoesOnTheFirstFreeChannelThroughTheManager) {
  SendBench s;
  s.channels()[0] = {1111, 1, 0};
  mc::MasterSendRequest r = s.request();
  ASSERT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_BUSY);
  const auto sent = s.b.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].axis, s.b.real());
  EXPECT_EQ(sent[0].fb, mc::mcFB_INIT_SEND_PARID);
  const mc::NwCouplingRequest* q = mc::nw_coupling_request(s.obj());
  EXPECT_EQ(s.b.real()->request.data, q);
  EXPECT_EQ(q->par_id, mc::kRealAxisParIDs[0]);  // the set position by default
  EXPECT_EQ(q->send_channel, 2);
  // Nothing is sent until the manager has configured the drive, and the
  // locks stay with the engine meanwhile.
  EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), mc::kRealAxisParIDs[0]), 0);
  // Polling while the manager works must not queue a second request; the count of one send at the
  // end of the test covers this call too.
  EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_BUSY);
  EXPECT_FALSE(s.locks_free());

  EXPECT_EQ(s.run(r), mc::mcMSI_DONE);
  EXPECT_EQ(r.send_index, 1);
  EXPECT_EQ(r.receive_index, 1);
  EXPECT_EQ(r.busy, 0);
  EXPECT_EQ(s.channels()[1].active, 1);
  EXPECT_EQ(s.channels()[1].chosen, 0);
  EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), mc::kRealAxisParIDs[0]), 2);
  EXPECT_TRUE(s.locks_free());

  // The same value again: the channel is reused, the manager not asked.
  mc::MasterSendRequest again = s.request(mc::kRealAxisParIDs[0]);
  EXPECT_EQ(s.run(again), mc::mcMSI_DONE);
  EXPECT_EQ(again.send_index, 1);
  // The count runs over the whole test, so 1 here means the second request added none.
  EXPECT_EQ(s.sends(), 1u);
  EXPECT_TRUE(s.locks_free());
}

// The request names channel 3, which is index 2 of the table. An occupied channel may be
// overwritten when its chosen flag is set; without the flag the request fails and the other value
// keeps its channel. If the channel already sends 428, nothing has to be configured and the
// request ends as done with no send.
TEST(MasterSend, ANamedChannelIsTakenOnlyWhenFreeOrChosenByItsBlock) {
  struct Case {
    const char* what;
    mc::MasterSendChannel before;
    uint16_t result;
    uint16_t error;
    size_t sends;
  };
  const Case cases[] = {
      {"free", {0, 0, 0}, mc::mcMSI_DONE, 0, 1},
      {"sends the value", {428, 1, 0}, mc::mcMSI_DONE, 0, 0},
      {"another value, chosen", {1111, 1, 1}, mc::mcMSI_DONE, 0, 1},
      {"another value, not chosen", {1111, 1, 0}, mc::mcMSI_FAILED, mc::mcERR_SEND_TAKEN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendBench s;
    s.channels()[2] = c.before;
    mc::MasterSendRequest r = s.request(428, 3);
    EXPECT_EQ(s.run(r), c.result);
    EXPECT_EQ(r.error_id, c.error);
    EXPECT_EQ(s.sends(), c.sends);
    // The index of the named channel is reported for the refused row as well, so a caller must
    // look at the result and not take send_index as proof of success.
    EXPECT_EQ(r.send_index, 2);
    EXPECT_TRUE(s.locks_free());
    if (c.result == mc::mcMSI_DONE) {
      EXPECT_EQ(s.channels()[2].par_id, 428);
      // Configuring a named channel marks it as chosen, while reusing one leaves the flag alone.
      // The free row goes from 0 to 1 with one send; the row that already sends 428 keeps its 0
      // with no send.
      EXPECT_EQ(s.channels()[2].chosen, c.sends != 0 ? 1 : c.before.chosen);
    }
  }
}

TEST(MasterSend, RefusalsEndWithTheirErrorAndReleaseEveryLock) {
  struct Case {
    const char* what;
    // Runs after the request is built and before the first call, so a row can spoil either the
    // bench or the request. The lambdas capture nothing, which is what lets them convert to a
    // plain function pointer.
    void (*prepare)(SendBench&, mc::MasterSendRequest&);
    uint16_t fb;
    bool manager_error;
    uint16_t error;
  };
  const Case cases[] = {
      {"no drive-to-drive data",
       [](SendBench& s, mc::MasterSendRequest&) {
         // A drive without this data has no send channel to offer, so the expected error is the
         // same as when all channels are occupied.
         s.nc->cyc_cfg[0].drv2drv_length = 0;
         s.nc->cyc_cfg[0].drv2drv_data = nullptr;
       },
       mc::mcFB_INIT_SEND_PARID, false, mc::mcERR_SEND_FULL},
      {"three other values sent",
       [](SendBench& s, mc::MasterSendRequest&) {
         // Fills the three channels with 100, 101 and 102, none of them chosen and none equal to
         // the requested 428, so there is neither a free channel nor one to reuse.
         for (uint16_t i = 0; i < 3; ++i) s.channels()[i] = {static_cast<uint16_t>(100 + i), 1, 0};
       },
       mc::mcFB_INIT_SEND_PARID, false, mc::mcERR_SEND_FULL},
      {"send channel 4", [](SendBench&, mc::MasterSendRequest& r) { r.send_channel = 4; },
       mc::mcFB_INIT_SEND_PARID, false, mc::mcERR_INVALID_INPUT},
      {"receive channel 6", [](SendBench&, mc::MasterSendRequest& r) { r.receive_channel = 6; },
       mc::mcFB_INIT_MASTER_TRANSFER, false, mc::mcERR_INVALID_INPUT},
      {"the manager's error", [](SendBench&, mc::MasterSendRequest&) {},
       mc::mcFB_INIT_SEND_PARID, true, mc::mcERR_SEND_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendBench s;
    mc::MasterSendRequest r = s.request(428);
    c.prepare(s, r);
    EXPECT_EQ(s.run(r, c.fb, c.manager_error), mc::mcMSI_FAILED);
    EXPECT_EQ(r.error_id, c.error);
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.busy, 0);
    EXPECT_TRUE(s.locks_free());
    // A lookup result of 0 means that no channel sends the value. A refused request must not leave
    // 428 registered, or a later request would take the channel as already set up.
    EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), 428), 0);
  }
}

TEST(MasterSend, AConfigurationTheManagerCannotTakeNowIsSentAgain) {
  SendBench s;
  s.b.answer(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND, 1);
  mc::MasterSendRequest r = s.request();
  EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_BUSY);
  // The engine stays in the send step when the manager does not take the request, so the next call
  // repeats the send instead of waiting for an answer that would not come.
  EXPECT_EQ(r.step, mc::mcMSI_STEP_SEND);
  EXPECT_EQ(r.master_list_token, 0);  // the list is free for others meanwhile
  EXPECT_EQ(s.run(r), mc::mcMSI_DONE);
  // The attempt that was not taken is recorded as well, which gives two sends for one configured
  // channel.
  EXPECT_EQ(s.sends(), 2u);
}

// The two ways out have different results: a lost command latch gives the restart result, a
// dropped enable the released one. Both are checked before the send, so the manager sees no
// request from either.
TEST(MasterSend, ANewExecuteOrAReleasedEnableEndsTheSendStep) {
  SendBench s;
  mc::MasterSendRequest r = s.request();
  r.latched_command = 0;
  EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_RESTART);
  mc::MasterSendRequest read = s.request();
  read.enable = 0;
  EXPECT_EQ(mc::MasterSendInit(&read, 83), mc::mcMSI_RELEASED);
  EXPECT_EQ(s.sends(), 0u);
}

// The bench's drive channel on a CAN network, whose send channels the
// network keeps.
struct CanBench : SendBench {
  // The object list keeps a pointer to this element, so it is a member and lives as long as the
  // bench that uses it.
  mc::McNetIfEle net{};
  CanBench() {
    // Both axes change network type together, so that the virtual axis can stand as another master
    // on the same network in the tests below.
    for (MOVIQAXIS_typ* a : {b.real(), b.virt()}) a->network_type = 0;
    obj()->mc_list->can_net_count = 1;
    obj()->mc_list->net_if_eles = &net;
  }
  mc::CanSendChannel* can() { return mc::can_send_channels(b.real()); }
  std::vector<fixtures::BenchAction> lists() const {
    return b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST);
  }
};

// On this network the channel is set up by writing a parameter list to the drive, not by asking
// the manager. The parameter differs by channel and is not consecutive: 484, 485 and 494 for the
// first, second and third channel. The movement_list input selects which of the two upper flag
// bits the list carries.
TEST(MasterSendCan, TheChannelIsConfiguredByAOneEntryList) {
  struct Case {
    uint8_t taken;  // leading channels sending other values
    uint8_t movement_list;
    uint16_t par_id;
    uint16_t flags;
  };
  const Case cases[] = {{0, 0, 484, 0x8000}, {1, 1, 485, 0x4000}, {2, 0, 494, 0x8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.par_id);
    CanBench s;
    // The occupied channels belong to the virtual axis, yet the real axis has to skip them, since
    // the channels are shared across the network. With two taken, the request lands on index 2 and
    // is configured through 494.
    for (uint8_t i = 0; i < c.taken; ++i) s.can()[i] = {static_cast<uint16_t>(100 + i), 1, 0, s.b.virt()};
    mc::MasterSendRequest r = s.request(1111);
    r.movement_list = c.movement_list;
    EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_BUSY);
    const auto lists = s.lists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].entries.size(), 1u);
    EXPECT_EQ(lists[0].entries[0].par_id, c.par_id);
    // The low 16 bits of the entry hold the ParID to be sent; the mask leaves the upper half out
    // of this check.
    EXPECT_EQ(fixtures::entry_i32(lists[0].entries[0]) & 0xFFFF, 1111);
    EXPECT_EQ(lists[0].format, 254);
    EXPECT_EQ(lists[0].flags & 0xC000, c.flags);
    EXPECT_EQ(s.sends(), 0u);
    EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), 1111), 0);  // not before the drive took it
    // Plays the drive's part by finishing the list. The engine notices it on its next call, and
    // that is when the channel becomes active.
    s.b.complete_list(s.b.real(), fixtures::ListOutcome::kDone);
    EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_DONE);
    EXPECT_EQ(r.send_index, c.taken);
    EXPECT_EQ(r.receive_index, c.taken);
    EXPECT_EQ(s.can()[c.taken].active, 1);
    EXPECT_EQ(s.can()[c.taken].master, s.b.real());
    EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), 1111), c.taken + 1);
    EXPECT_TRUE(s.locks_free());
    // The same value again ends at once, without a list.
    mc::MasterSendRequest again = s.request(1111);
    EXPECT_EQ(mc::MasterSendInit(&again, mc::mcFB_INIT_SEND_PARID), mc::mcMSI_DONE);
    EXPECT_EQ(s.lists().size(), 1u);
  }
}

// Two outcomes of the list are kept apart: an error in it fails the request with an error number,
// while a refused list aborts it with error 0. The remaining rows are refused because of the
// channel or its occupation.
TEST(MasterSendCan, RefusalsEndWithTheirResult) {
  struct Case {
    const char* what;
    uint16_t fb;
    uint8_t channel;
    uint8_t taken;
    fixtures::ListOutcome outcome;
    uint16_t result;
    uint16_t error;
  };
  using fixtures::ListOutcome;
  const Case cases[] = {
      {"list error", mc::mcFB_INIT_SEND_PARID, 0, 0, ListOutcome::kError, mc::mcMSI_FAILED,
       mc::mcERR_PAR_LIST_TRANSFER},
      {"list refused", mc::mcFB_INIT_SEND_PARID, 0, 0, ListOutcome::kRefused, mc::mcMSI_ABORTED, 0},
      {"three values sent", mc::mcFB_INIT_SEND_PARID, 0, 3, ListOutcome::kDone, mc::mcMSI_FAILED,
       mc::mcERR_SEND_FULL},
      {"channel 1 named, other value", mc::mcFB_INIT_SEND_PARID, 1, 1, ListOutcome::kDone,
       mc::mcMSI_FAILED, mc::mcERR_SEND_TAKEN},
      {"channel 1 named by a transfer", mc::mcFB_INIT_MASTER_TRANSFER, 1, 1, ListOutcome::kDone,
       mc::mcMSI_FAILED, mc::mcERR_RECEIVE_TAKEN},
      {"channel 4", mc::mcFB_INIT_SEND_PARID, 4, 0, ListOutcome::kDone, mc::mcMSI_FAILED,
       mc::mcERR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CanBench s;
    for (uint8_t i = 0; i < c.taken; ++i) s.can()[i] = {static_cast<uint16_t>(100 + i), 1, 0, s.b.virt()};
    mc::MasterSendRequest r = s.request(1111, c.channel);
    // The flag follows the block number, because the same conflict on channel 1 is reported as a
    // taken send channel for a pure send and as a taken receive channel for a transfer.
    r.send_only = c.fb == mc::mcFB_INIT_SEND_PARID ? 1 : 0;
    r.slave = s.b.virt();
    r.slave->channel = 1;  // another drive channel
    uint16_t res = mc::MasterSendInit(&r, c.fb);
    // A row refused at once has no list to complete. One that reports busy has its list ended with
    // the row's outcome, and a second call collects the result.
    if (res == mc::mcMSI_BUSY) {
      s.b.complete_list(s.b.real(), c.outcome);
      res = mc::MasterSendInit(&r, c.fb);
    }
    EXPECT_EQ(res, c.result);
    EXPECT_EQ(r.error_id, c.error);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.aborted, c.result == mc::mcMSI_ABORTED ? 1 : 0);
    EXPECT_TRUE(s.locks_free());
    EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), 1111), 0);
  }
}

// The block on the bench: the manager configures every 352 it takes.
void call(SendBench& s, MC_ZK_InitSendParID_typ& p) {
  // The block runs first and the manager's answer is given afterwards, so the block sees the
  // completion on its next call. A set-up therefore needs several calls, which is why the tests
  // loop.
  MC_ZK_InitSendParID(&p);
  if (p.State == mc::mcMSI_STEP_WAIT_SEND) mc::nw_coupling_request(s.obj())->done = 1;
}

TEST(InitSendParID, SetsUpTheSendChannelAndReportsIt) {
  SendBench s;
  s.obj()->startup_done = 0;  // the axis start-up is still running
  MC_ZK_InitSendParID_typ p{};
  p.Axis = s.b.real();
  p.ParID = 1111;
  p.Execute = 1;
  // While the start-up runs the block reports busy but sends nothing; the command is kept and
  // carried out once startup_done is set.
  call(s, p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(s.sends(), 0u);
  s.obj()->startup_done = 1;
  for (int i = 0; i < 3; ++i) call(s, p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.Channel, 1);
  EXPECT_EQ(s.sends(), 1u);
  EXPECT_EQ(mc::FindMasterSendChannel(s.b.real(), 1111), 1);
  EXPECT_TRUE(s.locks_free());
  // Asserted, not just expected, because back() on an empty vector is undefined.
  ASSERT_FALSE(s.b.traces().empty());
  EXPECT_EQ(s.b.traces().back().event, mc::McTraceFbExecuted);
  EXPECT_EQ(s.b.traces().back().fb, mc::mcFB_INIT_SEND_PARID);

  // Dropping Execute clears the outputs but not the channel on the drive, so the second set-up
  // reports channel 1 again without another send.
  p.Execute = 0;
  call(s, p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.Channel, 0);
  // A second set-up of the same ParID finds the channel.
  p.Execute = 1;
  for (int i = 0; i < 3; ++i) call(s, p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(p.Channel, 1);
  EXPECT_EQ(s.sends(), 1u);
}

TEST(InitSendParID, BadInputsEndWithTheirError) {
  struct Case {
    const char* what;
    uint16_t par_id;
    uint8_t channel;
    bool no_axis;
    uint16_t error;
  };
  const Case cases[] = {
      {"ParID 0", 0, 0, false, mc::mcERR_INVALID_INPUT},
      {"send channel 4", 1111, 4, false, mc::mcERR_INVALID_INPUT},
      {"send channel 255", 1111, 255, false, mc::mcERR_INVALID_INPUT},
      {"channel 2 sends another value", 1111, 2, false, mc::mcERR_SEND_TAKEN},
      {"no axis", 1111, 0, true, mc::mcERR_AXIS_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendBench s;
    // Index 1 is channel 2, so this entry decides the row that names channel 2; the other rows
    // fail on their own input.
    s.channels()[1] = {428, 1, 0};
    MC_ZK_InitSendParID_typ p{};
    p.Axis = c.no_axis ? nullptr : s.b.real();
    p.ParID = c.par_id;
    p.SendChannel = c.channel;
    p.Execute = 1;
    for (int i = 0; i < 3; ++i) call(s, p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(s.sends(), 0u);
    EXPECT_TRUE(s.locks_free());
    // The error stays visible while Execute is held and is cleared when it drops.
    p.Execute = 0;
    call(s, p);
    EXPECT_EQ(p.Error, 0);
  }
}

// Covers the three kinds of receive entry: a ParID from a master axis, network data with ParID 0,
// and an entry that is not configured. The receive lock is held at first to show that the block
// waits instead of reading a table in use.
TEST(GetParIDTransferInfo, ListsTheChannelsOfTheDriveAndCountsTheFreeOnes) {
  SendBench s;
  s.channels()[0] = {428, 1, 0};
  s.channels()[1] = {0, 0, 0};
  s.channels()[2] = {1111, 1, 1};
  mc::MasterReceiveChannel* rc = s.obj()->mc_mod->master_receive;
  MOVIQAXIS_typ other{};
  other.network_type = 129;
  other.if_index = 2;
  other.node = 7;
  other.channel = 1;
  // One byte is left out of the copy, and since the axis starts zeroed, the name stays terminated.
  std::strncpy(other.name, "gMaster", sizeof other.name - 1);
  rc[1].par_id = 113;
  rc[1].master = &other;
  rc[1].configured = 1;
  rc[1].chosen = 1;
  rc[1].mode = 3;
  rc[3].par_id = 0;  // network data
  rc[3].master = s.b.real();
  rc[3].configured = 1;
  rc[3].station = 240;
  rc[3].bit_offset = 320;
  rc[3].data_type = 6;
  rc[4].par_id = 999;  // not configured: not listed
  uint8_t holder = 0;
  // The lock fills in holder, and the same value has to be given back to release it.
  ASSERT_EQ(mc::lockPositionReceive(s.b.real(), &holder), 1);

  MC_ZK_GetParIDTransferInfo_typ p{};
  p.Axis = s.b.real();
  p.Execute = 1;
  MC_ZK_GetParIDTransferInfo(&p);
  EXPECT_EQ(p.Busy, 1);  // waits for the receive lock
  EXPECT_EQ(p.Done, 0);
  mc::unlockPositionReceive(s.b.real(), holder);
  MC_ZK_GetParIDTransferInfo(&p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(p.Busy, 0);
  EXPECT_TRUE(s.locks_free());
  EXPECT_EQ(p.FreeSendChannels, 1);
  // Five receive channels less the configured entries 1 and 3 leaves three; entry 4 has a ParID
  // but is not configured, so it counts as free.
  EXPECT_EQ(p.FreeReceiveChannels, 3);
  EXPECT_EQ(p.SendChannels[0].used, 1);
  EXPECT_EQ(p.SendChannels[0].ParID, 428);
  EXPECT_EQ(p.SendChannels[1].used, 0);
  EXPECT_EQ(p.SendChannels[2].ParID, 1111);
  EXPECT_EQ(p.SendChannels[2].chosen, 1);
  const McTransferReceiveInfo& m = p.ReceiveChannels[1];
  EXPECT_EQ(m.used, 1);
  EXPECT_EQ(m.ParID, 113);
  EXPECT_EQ(m.chosen, 1);
  EXPECT_EQ(m.mode, 3);
  EXPECT_EQ(m.Master, &other);
  // For a ParID entry the station is the node of the master axis, here 7, because the entry itself
  // has none set.
  EXPECT_EQ(m.station, 7);
  EXPECT_STREQ(m.MasterName, "gMaster");
  // Reported from 1, while the axis stores its drive channel from 0: channel 1 becomes 2.
  EXPECT_EQ(m.MasterChannel, 2);
  EXPECT_EQ(m.NetworkType, 129);
  EXPECT_EQ(m.NetworkIndex, 2);
  const McTransferReceiveInfo& d = p.ReceiveChannels[3];
  EXPECT_EQ(d.used, 1);
  // Network data has no master axis to report, even though the entry holds a pointer to one; its
  // station, 240, comes from the entry itself.
  EXPECT_EQ(d.Master, nullptr);
  EXPECT_EQ(d.station, 240);
  EXPECT_EQ(d.BitOffset, 320);
  EXPECT_EQ(d.DataType, 6);
  EXPECT_EQ(p.ReceiveChannels[4].used, 0);
  EXPECT_EQ(p.ReceiveChannels[4].ParID, 0);

  // The lists and counts are cleared together with Done, so their values must be read while
  // Execute is still set.
  p.Execute = 0;
  MC_ZK_GetParIDTransferInfo(&p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.FreeSendChannels, 0);
  EXPECT_EQ(p.SendChannels[0].used, 0);
  EXPECT_EQ(p.ReceiveChannels[1].used, 0);
}

TEST(GetParIDTransferInfo, OnCanTheNetworksChannelsAreListed) {
  CanBench s;
  // The sender is the virtual axis while the block is asked about the real one. The channel is
  // listed all the same and leaves two of the three free.
  s.can()[1] = {1111, 1, 0, s.b.virt()};
  MC_ZK_GetParIDTransferInfo_typ p{};
  p.Axis = s.b.real();
  p.Execute = 1;
  // One call is enough here, as nobody holds the receive lock.
  MC_ZK_GetParIDTransferInfo(&p);
  ASSERT_EQ(p.Done, 1);
  EXPECT_EQ(p.FreeSendChannels, 2);
  EXPECT_EQ(p.FreeReceiveChannels, 5);
  EXPECT_EQ(p.SendChannels[1].used, 1);
  EXPECT_EQ(p.SendChannels[1].ParID, 1111);
  MC_ZK_GetParIDTransferInfo_typ none{};
  none.Execute = 1;
  MC_ZK_GetParIDTransferInfo(&none);
  EXPECT_EQ(none.Error, 1);
  EXPECT_EQ(none.ErrorID, mc::mcERR_AXIS_INVALID);
}

}  // namespace
