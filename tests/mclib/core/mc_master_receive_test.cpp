// The receive side of the master position engine on the block bench with a
// second drive channel: the slave drive's receive channel, its reuse and
// its errors, and the receive channels for network data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "mc_master_send.h"
#include "mc_zk_master_transfer.h"
#include "mc_zk_receive_network_data.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kSubject = mc::mcSUBJECT_NW_COUPLING;
// The ParID under which the slave's drive offers the received value, by receive channel index. The
// numbers are not consecutive, so channel 3 (index 2) is 548 and cannot be computed from 542.
constexpr uint16_t kCyclicPosition[5] = {542, 543, 548, 902, 903};

// The master is the bench's real axis; the slave the second drive
// channel's real axis.
struct ReceiveBench {
  // Declared before the second channel, which is built on this bench. Members are destroyed in
  // reverse order, so the second channel is gone before the bench it uses.
  BlockBench b;
  mc::McModEntry entry{};
  std::unique_ptr<NcModRecord> nc = std::make_unique<NcModRecord>();
  uint8_t send_data[24] = {};
  fixtures::SecondChannel second{b};

  ReceiveBench() {
    fixtures::plk_telegram_up(b, entry);
    entry.nc_mod = nc.get();
    entry.first_mc_mod = master_obj()->mc_mod;
    // Gives the master's drive room for drive-to-drive data. Without a length and a buffer the
    // engine finds no free send channel and ends with mcERR_SEND_FULL, as one of the block cases
    // below shows.
    nc->cyc_cfg[0].drv2drv_created = 1;
    nc->cyc_cfg[0].drv2drv_length = sizeof send_data;
    nc->cyc_cfg[0].drv2drv_data = send_data;
  }
  MOVIQAXIS_typ* master() { return b.real(); }
  MOVIQAXIS_typ* slave() { return second.real(); }
  mc::McObj* master_obj() { return BlockBench::obj(b.real()); }
  mc::McObj* slave_obj() { return BlockBench::obj(second.real()); }
  // Send channels belong to the drive channel of the master, receive channels to that of the
  // slave. Both are arrays counted from 0, while requests and blocks number channels from 1 and
  // use 0 for no particular one.
  mc::MasterSendChannel* send() { return master_obj()->mc_mod->master_send; }
  mc::MasterReceiveChannel* receive() { return second.mod()->master_receive; }
  // Builds a request as a block would hand it over at its start, with the command equal to the
  // latched one. A ParID of 0 stands for the master's default value, which the engine resolves to
  // kRealAxisParIDs[0] for the real axis.
  mc::MasterSendRequest request(uint16_t par_id = 0) {
    mc::MasterSendRequest r{};
    r.master = master();
    r.slave = slave();
    r.par_id = par_id;
    r.step = mc::mcMSI_STEP_SEND;
    r.command = r.latched_command = 1;
    return r;
  }
  size_t count(uint16_t action) const { return b.actions(kSubject, action).size(); }
  // Calls the engine until it is no longer busy; the manager finishes every
  // configuration it took, with its error byte for `failing`.
  uint16_t run(mc::MasterSendRequest& r, uint16_t fb, uint16_t failing = 0) {
    // The bound turns an engine that never finishes into a failed expectation instead of a hang:
    // after 12 calls the helper itself returns mcMSI_BUSY.
    for (int i = 0; i < 12; ++i) {
      const uint16_t res = mc::MasterSendInit(&r, fb);
      if (res != mc::mcMSI_BUSY) return res;
      // Uses r.slave and not slave(), so that a request for a third drive is completed on that
      // drive's object.
      for (mc::McObj* o : {master_obj(), BlockBench::obj(r.slave)}) {
        mc::NwCouplingRequest* q = mc::nw_coupling_request(o);
        const uint16_t action = o == master_obj() ? mc::mcACTION_NW_SEND : mc::mcACTION_NW_RECEIVE;
        // The send configuration is answered on the master's object and the receive configuration
        // on the slave's. A side is answered only if its action was sent, and the failing action
        // gets the error byte in place of done.
        if (count(action) != 0) (action == failing ? q->error : q->done) = 1;
      }
    }
    return mc::mcMSI_BUSY;
  }
  // No lock of the engine is left: another holder takes all four at once.
  bool locks_free() {
    uint8_t ml = 0, sl = 0, send_lock = 0, receive_lock = 0;
    // The chain stops at the first lock that cannot be taken, and the tokens of the locks after it
    // stay 0. Only nonzero tokens are given back, so the probe leaves the bench as it found it
    // whether it succeeds or not.
    const bool free = mc::lockMcObjParArray(master_obj(), &ml) != 0 &&
                      mc::lockMcObjParArray(slave_obj(), &sl) != 0 &&
                      mc::lockPositionSend(master(), &send_lock) != 0 &&
                      mc::lockPositionReceive(slave(), &receive_lock) != 0;
    if (ml != 0) mc::unlockMcObjParArray(master_obj(), ml);
    if (sl != 0) mc::unlockMcObjParArray(slave_obj(), sl);
    if (send_lock != 0) mc::unlockPositionSend(master(), send_lock);
    if (receive_lock != 0) mc::unlockPositionReceive(slave(), receive_lock);
    return free;
  }
};

TEST(MasterReceive, ATransferSetsUpBothDrivesAndASecondFindsThemSetUp) {
  ReceiveBench s;
  mc::MasterSendRequest r = s.request();
  EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_BUSY);  // 352
  EXPECT_EQ(mc::MasterSendInit(&r, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_BUSY);  // 353
  const auto received = s.b.actions(kSubject, mc::mcACTION_NW_RECEIVE);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].axis, s.slave());
  EXPECT_EQ(received[0].fb, mc::mcFB_INIT_MASTER_TRANSFER);
  const mc::NwCouplingRequest* q = mc::nw_coupling_request(s.slave_obj());
  // The manager works on the request stored in the slave's own object, not on a copy on the
  // caller's stack, so the data stays valid over the cycles the configuration takes.
  EXPECT_EQ(s.slave()->request.data, q);
  EXPECT_EQ(q->master, s.master());
  // Channel numbers in the manager's request start at 1, so these two 1s mean send()[0] and
  // receive()[0], matching the receive_index of 0 checked below.
  EXPECT_EQ(q->send_channel, 1);
  EXPECT_EQ(q->receive_channel, 1);
  EXPECT_EQ(q->extra, 255);
  // The send configuration is awaited first, with every lock held.
  EXPECT_EQ(r.step, mc::mcMSI_STEP_WAIT_SEND);
  EXPECT_FALSE(s.locks_free());

  EXPECT_EQ(s.run(r, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_DONE);
  EXPECT_EQ(r.receive_index, 0);
  EXPECT_EQ(r.receive_par_id, 542);
  EXPECT_EQ(r.busy, 0);
  const mc::MasterReceiveChannel& c = s.receive()[0];
  EXPECT_EQ(c.configured, 1);
  EXPECT_EQ(c.master, s.master());
  EXPECT_EQ(c.par_id, mc::kRealAxisParIDs[0]);
  EXPECT_EQ(c.mode, 1);
  // Stays 0 because the request named no channel. The mark separates channels a block asked for by
  // number from those the engine picked itself.
  EXPECT_EQ(c.chosen, 0);
  EXPECT_EQ(s.send()[0].active, 1);
  EXPECT_TRUE(s.locks_free());

  // The same value again: both channels are found, nothing is configured.
  mc::MasterSendRequest again = s.request(mc::kRealAxisParIDs[0]);
  EXPECT_EQ(s.run(again, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_DONE);
  EXPECT_EQ(again.receive_index, 0);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 1u);
  EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 1u);
  EXPECT_TRUE(s.locks_free());

  // A second slave on its own drive reuses the send channel.
  fixtures::SecondChannel third{s.b, 7};
  // Links both extra drive channels into the manager's object list, one behind the other: the
  // bench's virtual axis, then the second channel's two axes, then the third's.
  s.b.virt()->nc_obj->next = s.second.real()->nc_obj;  // both extra channels listed
  s.second.virt()->nc_obj->next = third.real()->nc_obj;
  mc::MasterSendRequest other = s.request();
  other.slave = third.real();
  EXPECT_EQ(s.run(other, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_DONE);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 1u);
  EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 2u);
  EXPECT_EQ(third.mod()->master_receive[0].master, s.master());
  // The third channel is declared after the bench and is destroyed first. Cutting the link keeps
  // the list from pointing at its destroyed objects while the rest is torn down.
  s.second.virt()->nc_obj->next = nullptr;
}

TEST(MasterReceive, TheRealAndVirtualAxisOfOneChannelNeedNothing) {
  ReceiveBench s;
  mc::MasterSendRequest r = s.request();
  r.slave = s.b.virt();
  // Both axes sit on one drive channel, so the value is already there. The engine says so with a
  // result of its own, sends no action and keeps no lock.
  EXPECT_EQ(s.run(r, mc::mcFB_INIT_MASTER_TRANSFER), mc::mcMSI_SAME_CHANNEL);
  EXPECT_TRUE(s.b.actions().empty());
  EXPECT_TRUE(s.locks_free());
}

TEST(MasterReceive, TheReceiveChannelIsChosenAsTheBlockSays) {
  const mc::MasterReceiveChannel none{};
  struct Case {
    const char* what;
    uint8_t channel;       // the receive channel named, 0 any
    bool others;           // the channels before it carry other values
    bool fill_all;         // all five configured for other values
    // The eighth value of these initialisers is the chosen mark. It alone separates the two rows
    // in which channel 3 carries the foreign value 1111: with 1 the channel is configured anew,
    // with 0 the request ends with mcERR_RECEIVE_TAKEN.
    mc::MasterReceiveChannel before;  // the named channel (or channel 1) before
    bool own_master;       // `before` names the master
    uint16_t result;
    uint16_t error;
    size_t receives;       // 353 sent
    uint8_t index;
    uint8_t chosen;
  };
  const Case cases[] = {
      {"the first free channel", 0, true, false, none, false, mc::mcMSI_DONE, 0, 1, 2, 0},
      {"named, free", 3, false, false, none, false, mc::mcMSI_DONE, 0, 1, 2, 1},
      {"named, receives the value", 3, false, false, {428, {}, nullptr, 0, 0, 0, 1, 0, 1, 0}, true,
       mc::mcMSI_DONE, 0, 0, 2, 0},
      {"named, chosen, another value", 3, false, false, {1111, {}, nullptr, 0, 0, 0, 1, 1, 1, 0},
       false, mc::mcMSI_DONE, 0, 1, 2, 1},
      {"named, another value", 3, false, false, {1111, {}, nullptr, 0, 0, 0, 1, 0, 1, 0}, false,
       mc::mcMSI_FAILED, mc::mcERR_RECEIVE_TAKEN, 0, 2, 0},
      {"all five configured", 0, false, true, none, false, mc::mcMSI_FAILED,
       mc::mcERR_RECEIVE_FULL, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveBench s;
    s.send()[0] = {428, 1, 0};  // the value is sent already
    mc::MasterReceiveChannel* ch = s.receive();
    // Fills channels 1 and 2 with a foreign value, so a request for any channel must settle on
    // index 2, which reports ParID 548.
    for (uint8_t i = 0; c.others && i < 2; ++i) ch[i] = {1111, {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
    for (uint8_t i = 0; c.fill_all && i < 5; ++i) ch[i] = {static_cast<uint16_t>(2000 + i), {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
    // Turns the channel number into an index: 3 becomes 2, and 0 for any channel falls back to the
    // first.
    const uint8_t at = c.channel != 0 ? c.channel - 1 : 0;
    if (c.before.configured != 0) {
      ch[at] = c.before;
      // The master is filled in here because the table is built before the bench exists and cannot
      // hold its axis pointers. The bench's virtual axis serves as the foreign master.
      ch[at].master = c.own_master ? s.master() : s.b.virt();
    }
    mc::MasterSendRequest r = s.request(428);
    r.receive_channel = c.channel;
    EXPECT_EQ(s.run(r, mc::mcFB_INIT_MASTER_TRANSFER), c.result);
    EXPECT_EQ(r.error_id, c.error);
    // The value is already on send channel 1, so only the receive side may be configured, whatever
    // the row's result is.
    EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 0u);
    EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), c.receives);
    EXPECT_TRUE(s.locks_free());
    if (c.result == mc::mcMSI_DONE) {
      EXPECT_EQ(r.receive_index, c.index);
      EXPECT_EQ(r.receive_par_id, kCyclicPosition[c.index]);
      EXPECT_EQ(ch[c.index].master, s.master());
      EXPECT_EQ(ch[c.index].par_id, 428);
      EXPECT_EQ(ch[c.index].chosen, c.chosen);
      EXPECT_EQ(s.send()[0].par_id, 428);
    } else {
      // The send channel chosen for the value no longer names it, but stays
      // active; no receive ParID is reported.
      EXPECT_EQ(s.send()[0].par_id, 0);
      EXPECT_EQ(s.send()[0].active, 1);
      EXPECT_EQ(r.receive_par_id, 0);
    }
  }
}

TEST(MasterReceive, ErrorsOfTheReceiveStepReleaseEveryLock) {
  struct Case {
    const char* what;
    void (*prepare)(ReceiveBench&, mc::MasterSendRequest&);
    uint16_t fb;
    uint16_t failing;  // the action the manager fails
    uint16_t result;
    uint16_t error;
  };
  // In the first two rows the manager reports the error and the engine ends with the same
  // mcERR_SEND_CONFIG for either side. The next two set movement_list, so the slave's state and
  // command counter count as well. A counter of 5 against the request's 4 means a newer command
  // owns the slave: the request ends as aborted with error 0, not as failed.
  const Case cases[] = {
      {"the manager fails the receive configuration", [](ReceiveBench&, mc::MasterSendRequest&) {},
       mc::mcFB_INIT_MASTER_TRANSFER, mc::mcACTION_NW_RECEIVE, mc::mcMSI_FAILED,
       mc::mcERR_SEND_CONFIG},
      {"the manager fails the send configuration", [](ReceiveBench&, mc::MasterSendRequest&) {},
       mc::mcFB_INIT_MASTER_TRANSFER, mc::mcACTION_NW_SEND, mc::mcMSI_FAILED,
       mc::mcERR_SEND_CONFIG},
      {"slave in Errorstop",
       [](ReceiveBench& s, mc::MasterSendRequest& r) {
         r.movement_list = 1;
         s.slave_obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
       },
       30, 0, mc::mcMSI_FAILED, mc::mcERR_SYNC_MOVE},
      {"another command took the slave",
       [](ReceiveBench& s, mc::MasterSendRequest& r) {
         r.movement_list = 1;
         s.slave_obj()->last_cmd_fb = 30;
         s.slave_obj()->cmd_counter = 5;
         r.cmd_counter = 4;
       },
       30, 0, mc::mcMSI_ABORTED, 0},
      {"a receive channel above 5", [](ReceiveBench&, mc::MasterSendRequest& r) { r.receive_channel = 6; },
       mc::mcFB_INIT_RECEIVE_PARID, 0, mc::mcMSI_FAILED, mc::mcERR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveBench s;
    mc::MasterSendRequest r = s.request(428);
    // A receive-only request starts at the receive step, so the value must already be on the named
    // send channel. This stands before prepare, which can then change single fields, such as the
    // receive channel.
    if (c.fb == mc::mcFB_INIT_RECEIVE_PARID) {
      s.send()[0] = {428, 1, 0};
      r.receive_only = 1;
      r.send_channel = 1;
      r.step = mc::mcMSI_STEP_RECEIVE;
    }
    c.prepare(s, r);
    EXPECT_EQ(s.run(r, c.fb, c.failing), c.result);
    EXPECT_EQ(r.error_id, c.error);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.aborted, c.result == mc::mcMSI_ABORTED ? 1 : 0);
    EXPECT_EQ(r.aborted2, r.aborted);
    EXPECT_TRUE(s.locks_free());
    // A failed or aborted request must not leave the channel marked as configured, or a later
    // request would trust a drive setting that was never finished.
    EXPECT_EQ(s.receive()[0].configured, 0);
  }
}

TEST(MasterReceive, AReceiveOnlyRequestTakesTheValueOfTheNamedSendChannel) {
  ReceiveBench s;
  // The value sits on send channel 2. The request names only that channel and passes ParID 0, so
  // 1111 has to be read from the master's channel.
  s.send()[1] = {1111, 1, 1};
  mc::MasterSendRequest r = s.request(0);
  r.receive_only = 1;
  r.send_channel = 2;
  r.receive_channel = 4;
  r.extra = 3;
  r.step = mc::mcMSI_STEP_RECEIVE;
  EXPECT_EQ(s.run(r, mc::mcFB_INIT_RECEIVE_PARID), mc::mcMSI_DONE);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 0u);
  // The manager gets channel number 2 and the extra value 3 unchanged. After the run the slave's
  // record holds the extra value as its mode.
  EXPECT_EQ(mc::nw_coupling_request(s.slave_obj())->send_channel, 2);
  EXPECT_EQ(mc::nw_coupling_request(s.slave_obj())->extra, 3);
  EXPECT_EQ(r.receive_par_id, 902);
  const mc::MasterReceiveChannel& c = s.receive()[3];
  EXPECT_EQ(c.par_id, 1111);
  EXPECT_EQ(c.mode, 3);
  EXPECT_EQ(c.chosen, 1);
  EXPECT_TRUE(s.locks_free());
  // A failure on the receive side leaves the master's channel alone.
  s.receive()[3].chosen = 0;
  s.receive()[3].par_id = 2222;
  mc::MasterSendRequest taken = r;
  // The finished request has moved its step on, so the copy must be put back to the receive step
  // before it can run again.
  taken.step = mc::mcMSI_STEP_RECEIVE;
  EXPECT_EQ(s.run(taken, mc::mcFB_INIT_RECEIVE_PARID), mc::mcMSI_FAILED);
  EXPECT_EQ(taken.error_id, mc::mcERR_RECEIVE_TAKEN);
  EXPECT_EQ(s.send()[1].par_id, 1111);
}

TEST(MasterReceive, ACanSlaveReceivesOnTheSendChannelsIndex) {
  ReceiveBench s;
  // Network type 0 puts the slave on CAN. There the receive index is simply the send channel less
  // 1, so channel 3 gives index 2 and the manager has nothing to configure. Channel 4 is already
  // out of range.
  s.slave()->network_type = 0;
  mc::MasterSendRequest r = s.request(428);
  r.receive_only = 1;
  r.send_channel = 3;
  r.step = mc::mcMSI_STEP_RECEIVE;
  EXPECT_EQ(s.run(r, mc::mcFB_INIT_RECEIVE_PARID), mc::mcMSI_DONE);
  EXPECT_EQ(r.receive_index, 2);
  EXPECT_TRUE(s.b.actions().empty());
  mc::MasterSendRequest bad = r;
  bad.step = mc::mcMSI_STEP_RECEIVE;
  bad.send_channel = 4;
  EXPECT_EQ(s.run(bad, mc::mcFB_INIT_RECEIVE_PARID), mc::mcMSI_FAILED);
  EXPECT_EQ(bad.error_id, mc::mcERR_INVALID_INPUT);
}

// ---- network data of another station ----

struct NetworkBench {
  BlockBench b;
  mc::McObj* obj() { return BlockBench::obj(b.real()); }
  mc::MasterReceiveChannel* channels() { return obj()->mc_mod->master_receive; }
  // One fixed description of foreign data: station 17, bit offset 96, data type 5, mode 2. Two
  // requests made here ask for the same data, and the tests rely on that to see a channel reused.
  mc::ReceiveNetworkRequest request(uint8_t channel = 0) {
    mc::ReceiveNetworkRequest r{};
    r.axis = b.real();
    r.station = 17;
    r.bit_offset = 96;
    r.data_type = 5;
    r.mode = 2;
    r.receive_channel = channel;
    r.step = mc::mcMSI_STEP_RECEIVE;
    return r;
  }
  std::vector<fixtures::BenchAction> lists() const {
    return b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST);
  }
  uint16_t run(mc::ReceiveNetworkRequest& r, fixtures::ListOutcome outcome) {
    for (int i = 0; i < 6; ++i) {
      const uint16_t res = mc::ReceiveNetworkDataInit(&r, mc::mcFB_INIT_RECEIVE_NETWORK_DATA);
      if (res != mc::mcMSI_BUSY) return res;
      // The list is completed only while the engine waits for it. A refusal that comes before a
      // list was sent therefore never meets a completion meant for something else.
      if (r.step == mc::mcMSI_STEP_WAIT_RECEIVE) b.complete_list(b.real(), outcome);
    }
    return mc::mcMSI_BUSY;
  }
  bool locks_free() {
    uint8_t list = 0, receive = 0;
    // Only two locks are involved, the axis object's parameter list and the receive side, because
    // no master axis takes part in receiving from another station.
    const bool free = mc::lockMcObjParArray(obj(), &list) != 0 &&
                      mc::lockPositionReceive(b.real(), &receive) != 0;
    if (list != 0) mc::unlockMcObjParArray(obj(), list);
    if (receive != 0) mc::unlockPositionReceive(b.real(), receive);
    return free;
  }
};

TEST(ReceiveNetworkData, TheChannelIsConfiguredByAFourEntryList) {
  struct Case {
    uint8_t taken;  // leading channels configured for master values
    uint16_t mode_par_id, station_par_id;
  };
  // The first and last ParID of the list depend on the channel. With two channels taken the third
  // is used, with 604 for the mode and 595 for the station; the two ParIDs in between, 922 and
  // 923, are the same for every channel.
  const Case cases[] = {{0, 602, 593}, {2, 604, 595}, {4, 907, 905}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_par_id);
    NetworkBench s;
    for (uint8_t i = 0; i < c.taken; ++i) s.channels()[i] = {428, {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
    mc::ReceiveNetworkRequest r = s.request();
    EXPECT_EQ(mc::ReceiveNetworkDataInit(&r, mc::mcFB_INIT_RECEIVE_NETWORK_DATA), mc::mcMSI_BUSY);
    const auto lists = s.lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(fixtures::par_ids(lists[0]),
              (std::vector<uint16_t>{c.mode_par_id, 922, 923, c.station_par_id}));
    const auto& e = lists[0].entries;
    // Only the width that counts is compared: 8 bits for the mode, 16 for the bit offset and the
    // data type. The bits above may hold anything.
    EXPECT_EQ(fixtures::entry_i32(e[0]) & 0xFF, 2);
    EXPECT_EQ(fixtures::entry_i32(e[1]) & 0xFFFF, 96);
    EXPECT_EQ(fixtures::entry_i32(e[2]) & 0xFFFF, 5);
    // The last entry carries two numbers: station 17 in the lower half and 922, the ParID of the
    // second entry, in the upper half. Together they make 60424209.
    EXPECT_EQ(fixtures::entry_i32(e[3]), 17 | (922 << 16));
    EXPECT_EQ(lists[0].format, 254);
    EXPECT_EQ(lists[0].flags & 0xC000, 0x8000);
    // Both locks stay held while the list is under way, so no other request can pick the same
    // channel before its result is known.
    EXPECT_FALSE(s.locks_free());
    s.b.complete_list(s.b.real(), fixtures::ListOutcome::kDone);
    EXPECT_EQ(mc::ReceiveNetworkDataInit(&r, mc::mcFB_INIT_RECEIVE_NETWORK_DATA), mc::mcMSI_DONE);
    EXPECT_EQ(r.receive_index, c.taken);
    const mc::MasterReceiveChannel& ch = s.channels()[c.taken];
    EXPECT_EQ(ch.configured, 1);
    // There is no master axis for network data, so the channel records the receiving axis itself,
    // with ParID 0. The data is identified by station, bit offset and data type.
    EXPECT_EQ(ch.master, s.b.real());
    EXPECT_EQ(ch.par_id, 0);
    EXPECT_EQ(ch.station, 17);
    EXPECT_EQ(ch.bit_offset, 96);
    EXPECT_EQ(ch.data_type, 5);
    EXPECT_EQ(ch.mode, 2);
    EXPECT_EQ(ch.chosen, 0);
    EXPECT_TRUE(s.locks_free());
    // The same data again: the channel is used without a list.
    mc::ReceiveNetworkRequest again = s.request();
    EXPECT_EQ(mc::ReceiveNetworkDataInit(&again, mc::mcFB_INIT_RECEIVE_NETWORK_DATA), mc::mcMSI_DONE);
    EXPECT_EQ(again.receive_index, c.taken);
    EXPECT_EQ(s.lists().size(), 1u);
    EXPECT_TRUE(s.locks_free());
  }
}

TEST(ReceiveNetworkData, RefusalsEndWithTheirErrorAndReleaseEveryLock) {
  struct Case {
    const char* what;
    uint8_t channel;
    uint8_t configured;  // leading channels configured for master values
    uint8_t chosen;
    fixtures::ListOutcome outcome;
    uint16_t result;
    uint16_t error;
  };
  using fixtures::ListOutcome;
  // The second and third rows differ only in the chosen mark: a channel picked by number before
  // may be given new data, one the engine filled for a master may not. In the last row the request
  // itself is fine and the drive refuses the list.
  const Case cases[] = {
      {"all five configured", 0, 5, 0, ListOutcome::kDone, mc::mcMSI_FAILED, mc::mcERR_RECEIVE_FULL},
      {"named channel carries a master value", 1, 1, 0, ListOutcome::kDone, mc::mcMSI_FAILED,
       mc::mcERR_RECEIVE_TAKEN},
      {"named channel chosen before", 1, 1, 1, ListOutcome::kDone, mc::mcMSI_DONE, 0},
      {"channel 6", 6, 0, 0, ListOutcome::kDone, mc::mcMSI_FAILED, mc::mcERR_INVALID_INPUT},
      {"list error", 0, 0, 0, ListOutcome::kError, mc::mcMSI_FAILED, mc::mcERR_SEND_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkBench s;
    for (uint8_t i = 0; i < c.configured; ++i) {
      s.channels()[i] = {static_cast<uint16_t>(428 + i), {}, s.b.virt(), 0, 0, 0, 1, c.chosen, 1, 0};
    }
    mc::ReceiveNetworkRequest r = s.request(c.channel);
    EXPECT_EQ(s.run(r, c.outcome), c.result);
    EXPECT_EQ(r.error_id, c.error);
    EXPECT_EQ(r.busy, 0);
    EXPECT_TRUE(s.locks_free());
    if (c.result == mc::mcMSI_DONE) {
      // Works because the one row that succeeds names channel 1. A further row that succeeds would
      // have to name a channel too, since 0 would give the index -1.
      EXPECT_EQ(s.channels()[c.channel - 1].chosen, 1);
    }
  }
}

// ---- the blocks ----

// One call of a block; the manager finishes every coupling configuration
// it took.
template <class T>
void call(ReceiveBench& s, T& p, void (*block)(T*)) {
  block(&p);
  // Sets done on both objects after every call, whether or not a configuration was sent. The block
  // sees it on its next call, so each waiting step costs one more call, and the loops in the tests
  // leave room for that.
  for (mc::McObj* o : {s.master_obj(), s.slave_obj()}) mc::nw_coupling_request(o)->done = 1;
}

TEST(InitMasterParIDTransfer, SetsUpBothDrivesAndReportsTheSlavesParID) {
  ReceiveBench s;
  MC_ZK_InitMasterParIDTransfer_typ p{};
  p.Master = s.master();
  p.Slave = s.slave();
  p.Execute = 1;
  // Execute stays at 1 throughout. The calls after the block has finished must not start a second
  // transfer, which the counts of one action per side below confirm.
  for (int i = 0; i < 6; ++i) call(s, p, MC_ZK_InitMasterParIDTransfer);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.SlaveParID, 542);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 1u);
  EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 1u);
  // Returns the channel number counted from 1, so 1 means send()[0].
  EXPECT_EQ(mc::FindMasterSendChannel(s.master(), mc::kRealAxisParIDs[0]), 1);
  EXPECT_TRUE(s.locks_free());
  ASSERT_FALSE(s.b.traces().empty());
  EXPECT_EQ(s.b.traces().back().event, mc::McTraceFbExecuted);
  EXPECT_EQ(s.b.traces().back().fb, mc::mcFB_INIT_MASTER_TRANSFER);

  // A second block for the same value finds both channels set up.
  MC_ZK_InitMasterParIDTransfer_typ q{};
  q.Master = s.master();
  q.Slave = s.slave();
  q.Execute = 1;
  for (int i = 0; i < 3; ++i) call(s, q, MC_ZK_InitMasterParIDTransfer);
  EXPECT_EQ(q.Done, 1);
  EXPECT_EQ(q.SlaveParID, 542);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 1u);
  EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 1u);

  // The virtual axis of the master's own channel reads the value itself,
  // a ParID the manager knows.
  s.b.describe(1111, 4, 4);
  MC_ZK_InitMasterParIDTransfer_typ own{};
  own.Master = s.master();
  own.Slave = s.b.virt();
  own.MasterParID = 1111;
  own.Execute = 1;
  call(s, own, MC_ZK_InitMasterParIDTransfer);
  EXPECT_EQ(own.Done, 1);
  // Nothing is transferred within one drive channel, so the axis reads the master's own ParID and
  // the block reports 1111 itself, already in its first call.
  EXPECT_EQ(own.SlaveParID, 1111);
  EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 1u);

  // Taking Execute away clears the outputs of the finished block, so the ParID can be read only
  // while Execute is held.
  p.Execute = 0;
  call(s, p, MC_ZK_InitMasterParIDTransfer);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.SlaveParID, 0);
}

TEST(InitMasterParIDTransfer, BadInputsEndWithTheirError) {
  struct Case {
    const char* what;
    void (*prepare)(ReceiveBench&, MC_ZK_InitMasterParIDTransfer_typ&);
    uint16_t error;
  };
  // Slave channels run from 0 for any to 5, so 6 is the first value refused and 255 guards the top
  // of the byte. The last two rows have valid inputs and fail only in the engine, one on the
  // master's side and one on the slave's.
  const Case cases[] = {
      {"slave channel 6", [](ReceiveBench&, MC_ZK_InitMasterParIDTransfer_typ& p) { p.SlaveChannel = 6; },
       mc::mcERR_INVALID_INPUT},
      {"slave channel 255",
       [](ReceiveBench&, MC_ZK_InitMasterParIDTransfer_typ& p) { p.SlaveChannel = 255; },
       mc::mcERR_INVALID_INPUT},
      {"no master", [](ReceiveBench&, MC_ZK_InitMasterParIDTransfer_typ& p) { p.Master = nullptr; },
       mc::mcERR_AXIS_INVALID},
      {"a CAN master for a drive on another network",
       [](ReceiveBench& s, MC_ZK_InitMasterParIDTransfer_typ&) { s.master()->network_type = 0; },
       mc::mcERR_AXIS_INVALID},
      {"no drive-to-drive data on the master's drive",
       [](ReceiveBench& s, MC_ZK_InitMasterParIDTransfer_typ&) {
         s.nc->cyc_cfg[0].drv2drv_length = 0;
         s.nc->cyc_cfg[0].drv2drv_data = nullptr;
       },
       mc::mcERR_SEND_FULL},
      {"the slave's channel 2 receives another value",
       [](ReceiveBench& s, MC_ZK_InitMasterParIDTransfer_typ& p) {
         p.SlaveChannel = 2;
         s.receive()[1] = {1111, {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
       },
       mc::mcERR_RECEIVE_TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveBench s;
    MC_ZK_InitMasterParIDTransfer_typ p{};
    p.Master = s.master();
    p.Slave = s.slave();
    p.Execute = 1;
    c.prepare(s, p);
    for (int i = 0; i < 6; ++i) call(s, p, MC_ZK_InitMasterParIDTransfer);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(p.SlaveParID, 0);
    // The send lock is picked by the master's network type, on CAN the network's and otherwise the
    // drive channel's. The CAN row changed the type, so it is set back before the locks are
    // probed.
    s.master()->network_type = 1;
    EXPECT_TRUE(s.locks_free());
  }
}

TEST(InitReceiveParID, ReceivesAValueTheMastersDriveSends) {
  struct Case {
    const char* what;
    uint16_t par_id;
    uint8_t send_channel;
    uint8_t receive_channel;
    uint16_t receive_par_id;
  };
  const Case cases[] = {
      {"the send channel carrying the ParID", 1111, 0, 0, 542},
      {"the named send channel's value", 0, 2, 0, 542},
      {"a named receive channel", 1111, 0, 5, 903},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveBench s;
    // Places the value on send channel 2. The rows name it by ParID or by channel number, and both
    // ways must lead to send channel 2 in the manager's request.
    s.send()[1] = {1111, 1, 0};
    MC_ZK_InitReceiveParID_typ p{};
    p.Master = s.master();
    p.Axis = s.slave();
    p.ParID = c.par_id;
    p.SendChannel = c.send_channel;
    p.ReceiveChannel = c.receive_channel;
    p.InterpolationMode = 2;
    p.Execute = 1;
    for (int i = 0; i < 4; ++i) call(s, p, MC_ZK_InitReceiveParID);
    ASSERT_EQ(p.Done, 1) << p.ErrorID;
    EXPECT_EQ(p.ReceiveParID, c.receive_par_id);
    EXPECT_EQ(s.count(mc::mcACTION_NW_SEND), 0u);
    ASSERT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 1u);
    EXPECT_EQ(mc::nw_coupling_request(s.slave_obj())->send_channel, 2);
    // Leads from the reported ParID back to the channel record: 903 belongs to index 4, and the
    // other rows use the first channel, 542.
    const mc::MasterReceiveChannel& ch = s.receive()[p.ReceiveParID == 903 ? 4 : 0];
    EXPECT_EQ(ch.par_id, 1111);
    EXPECT_EQ(ch.mode, 2);
    EXPECT_EQ(ch.chosen, c.receive_channel != 0 ? 1 : 0);
    EXPECT_TRUE(s.locks_free());
  }
}

TEST(InitReceiveParID, BadInputsEndWithTheirError) {
  struct Case {
    const char* what;
    void (*prepare)(ReceiveBench&, MC_ZK_InitReceiveParID_typ&);
    uint16_t error;
  };
  using P = MC_ZK_InitReceiveParID_typ;
  // Each row changes one field of a block that would otherwise succeed. The block never sets up a
  // send channel itself, so a ParID that is not on one, such as 2222, is refused. It also refuses
  // an axis on the master's own drive channel, where the transfer block reports success.
  const Case cases[] = {
      {"neither ParID nor send channel", [](ReceiveBench&, P& p) { p.ParID = 0; },
       mc::mcERR_INVALID_INPUT},
      {"interpolation mode 5", [](ReceiveBench&, P& p) { p.InterpolationMode = 5; },
       mc::mcERR_INVALID_INPUT},
      {"send channel 4", [](ReceiveBench&, P& p) { p.SendChannel = 4; }, mc::mcERR_INVALID_INPUT},
      {"receive channel 6", [](ReceiveBench&, P& p) { p.ReceiveChannel = 6; },
       mc::mcERR_INVALID_INPUT},
      {"no master", [](ReceiveBench&, P& p) { p.Master = nullptr; }, mc::mcERR_AXIS_INVALID},
      {"the value is not sent", [](ReceiveBench&, P& p) { p.ParID = 2222; }, mc::mcERR_INVALID_INPUT},
      {"the master on the axis's own drive channel",
       [](ReceiveBench& s, P& p) { p.Axis = s.b.virt(); }, mc::mcERR_INVALID_INPUT},
      {"all five receive channels configured",
       [](ReceiveBench& s, P&) {
         for (uint8_t i = 0; i < 5; ++i) {
           s.receive()[i] = {static_cast<uint16_t>(2000 + i), {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
         }
       },
       mc::mcERR_RECEIVE_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveBench s;
    s.send()[1] = {1111, 1, 0};
    P p{};
    p.Master = s.master();
    p.Axis = s.slave();
    p.ParID = 1111;
    p.Execute = 1;
    c.prepare(s, p);
    for (int i = 0; i < 4; ++i) call(s, p, MC_ZK_InitReceiveParID);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.ReceiveParID, 0);
    EXPECT_EQ(s.count(mc::mcACTION_NW_RECEIVE), 0u);
    EXPECT_TRUE(s.locks_free());
    // The master's send channel is not touched by a receive-only block.
    EXPECT_EQ(s.send()[1].par_id, 1111);
  }
}

// ---- MC_ZK_InitReceiveNetworkData ----

// One call; the drive accepts every list the block sent.
void call(NetworkBench& s, MC_ZK_InitReceiveNetworkData_typ& p) {
  MC_ZK_InitReceiveNetworkData(&p);
  // The block keeps the engine's step in State. The list is completed only while that step is the
  // wait, so a block that has been refused gets no completion.
  if (p.State == mc::mcMSI_STEP_WAIT_RECEIVE) {
    s.b.complete_list(s.b.real(), fixtures::ListOutcome::kDone);
  }
}

MC_ZK_InitReceiveNetworkData_typ network_block(NetworkBench& s, uint8_t channel = 0) {
  MC_ZK_InitReceiveNetworkData_typ p{};
  p.Axis = s.b.real();
  p.Station = 17;
  p.BitOffset = 96;
  p.DataType = 5;
  p.InterpolationMode = 2;
  p.ReceiveChannel = channel;
  p.Execute = 1;
  return p;
}

TEST(InitReceiveNetworkData, ConfiguresAChannelAndReportsItsParID) {
  struct Case {
    const char* what;
    uint8_t channel;
    uint8_t taken;  // leading channels configured for master values
    uint16_t par_id;
    uint16_t station_par_id;
  };
  const Case cases[] = {
      {"the first free channel", 0, 2, 548, 595},
      {"a named channel", 4, 0, 902, 904},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkBench s;
    for (uint8_t i = 0; i < c.taken; ++i) s.channels()[i] = {428, {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
    MC_ZK_InitReceiveNetworkData_typ p = network_block(s, c.channel);
    // Stops as soon as the block has finished, so the outputs are checked at the first call that
    // reports them, and four calls without a result fail at the assertion.
    for (int i = 0; i < 4 && p.Done == 0 && p.Error == 0; ++i) call(s, p);
    ASSERT_EQ(p.Done, 1) << p.ErrorID;
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(p.ReceiveParID, c.par_id);
    const auto lists = s.lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].fb, mc::mcFB_INIT_RECEIVE_NETWORK_DATA);
    ASSERT_EQ(lists[0].entries.size(), 4u);
    EXPECT_EQ(fixtures::par_ids(lists[0])[3], c.station_par_id);
    EXPECT_TRUE(s.locks_free());
    ASSERT_FALSE(s.b.traces().empty());
    EXPECT_EQ(s.b.traces().back().event, mc::McTraceFbExecuted);
    EXPECT_EQ(s.b.traces().back().fb, mc::mcFB_INIT_RECEIVE_NETWORK_DATA);

    // A second block for the same data reuses a channel no block named,
    // without a list; a named channel stays its block's.
    MC_ZK_InitReceiveNetworkData_typ again = network_block(s);
    for (int i = 0; i < 4 && again.Done == 0; ++i) call(s, again);
    EXPECT_EQ(again.Done, 1);
    // In the first row the second block shares channel 3 and reports 548 again. In the second row
    // channel 4 was asked for by number and is not shared, so the block sets up the first free
    // channel, 542, with a second list.
    EXPECT_EQ(again.ReceiveParID, c.channel == 0 ? c.par_id : 542);
    EXPECT_EQ(s.lists().size(), c.channel == 0 ? 1u : 2u);

    p.Execute = 0;
    call(s, p);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.ReceiveParID, 0);
  }
}

TEST(InitReceiveNetworkData, BadInputsAndFullChannelsEndWithTheirError) {
  struct Case {
    const char* what;
    uint8_t channel;
    uint8_t mode;
    uint8_t configured;  // leading channels configured for master values
    uint16_t error;
  };
  const Case cases[] = {
      {"channel 6", 6, 2, 0, mc::mcERR_INVALID_INPUT},
      {"interpolation mode 5", 0, 5, 0, mc::mcERR_INVALID_INPUT},
      {"interpolation mode 255", 0, 255, 0, mc::mcERR_INVALID_INPUT},
      {"named channel carries a master value", 1, 2, 1, mc::mcERR_RECEIVE_TAKEN},
      {"all five configured", 0, 2, 5, mc::mcERR_RECEIVE_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkBench s;
    for (uint8_t i = 0; i < c.configured; ++i) {
      s.channels()[i] = {static_cast<uint16_t>(428 + i), {}, s.b.virt(), 0, 0, 0, 1, 0, 1, 0};
    }
    MC_ZK_InitReceiveNetworkData_typ p = network_block(s, c.channel);
    p.InterpolationMode = c.mode;
    // Execute stays at 1 over all three calls, so the error must hold and the refused block must
    // not try again and send a list after all.
    for (int i = 0; i < 3; ++i) call(s, p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.ReceiveParID, 0);
    EXPECT_TRUE(s.lists().empty());
    EXPECT_TRUE(s.locks_free());
    // The error, like a result, lasts only as long as Execute; one call with 0 clears it and makes
    // the block ready for a new start.
    p.Execute = 0;
    call(s, p);
    EXPECT_EQ(p.Error, 0);
  }
}

}  // namespace
