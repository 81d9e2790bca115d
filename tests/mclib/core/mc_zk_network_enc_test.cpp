// MC_ZK_InitReceiveNetworkEnc on the block bench: a POWERLINK stack that
// answers the interface "IF3" (bus 3) and six datapoints of station 7, the
// manager answering 3 as the drive module's POWERLINK cyclic class, and the
// bench's real axis given a drive with the network hardware.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_master_send.h"
#include "mc_zk_network_enc.h"
#include "oz/plk.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;
using Block = MC_ZK_InitReceiveNetworkEnc_typ;

// Indexed by channel from 0. Each entry is the parameter that takes a channel's interpolation
// mode, and kStationParID holds its partner for the station, so channel 3 is set up with 604 and
// 595.
constexpr uint16_t kModeParID[5] = {602, 603, 604, 906, 907};
constexpr uint16_t kStationParID[5] = {593, 594, 595, 904, 905};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the stack reports for a datapoint: the station that sends it, where it starts in the frame
// in bits, and its configured type.
struct Point {
  uint8_t station;
  uint16_t bit_offset;
  uint16_t data_type;
};

// The POWERLINK stack: plAction 7 and 21 as the block uses them.
struct Stack {
  std::string interface = "IF3";
  uint8_t bus = 3;
  std::map<std::string, Point> points = {
      {"Pos1", {7, 96, 4}},    {"Pos2", {7, 160, 4}},  {"Time", {7, 224, 6}},
      {"Status", {7, 256, 5}}, {"Pos3", {7, 288, 4}}, {"In3", {7, 320, 7}},
  };
  // Counts each datapoint request, failed ones included, so a test can tell that the block has not
  // yet asked the stack anything.
  int look_ups = 0;
};
// The stack entry point is a plain function without a context argument, so it reaches the current
// bench through this pointer. EncBench sets it and clears it again, which allows one bench at a
// time.
Stack* g_stack = nullptr;

// Answers the two requests the block makes. A request is served when its buffer holds the whole
// structure; a shorter buffer or another code falls through to PLK_ERR_NOT_IMPLEMENTED.
uint16_t pl_action(uint32_t /*device*/, uint32_t code, void* buffer, uint32_t length) {
  if (code == PL_ACTION_DEV_TO_BUS_NR && length >= sizeof(PlActionDevToBus)) {
    auto* r = static_cast<PlActionDevToBus*>(buffer);
    // The null test has to come first, because comparing a std::string with a null pointer is
    // undefined.
    if (r->name == nullptr || g_stack->interface != r->name) return PLK_ERR_NOT_FOUND;
    r->bus = g_stack->bus;
    return PLK_OK;
  }
  if (code == PL_ACTION_GET_DATAPOINT && length >= sizeof(PlActionDataPoint)) {
    auto* r = static_cast<PlActionDataPoint*>(buffer);
    ++g_stack->look_ups;
    // A null name goes straight to end(), since building the map key from a null pointer would be
    // undefined.
    const auto it = r->name != nullptr ? g_stack->points.find(r->name) : g_stack->points.end();
    if (r->device == nullptr || g_stack->interface != r->device || it == g_stack->points.end()) {
      return PLK_ERR_NOT_FOUND;
    }
    r->station = it->second.station;
    r->bit_offset = it->second.bit_offset;
    r->data_type = it->second.data_type;
    r->length = 4;
    return PLK_OK;
  }
  return PLK_ERR_NOT_IMPLEMENTED;
}

// Ties the block bench to the simulated stack and decides how the drive ends each of the two
// lists. The two ListOutcome members are set by a test before it runs the block.
struct EncBench {
  BlockBench b;
  Stack stack;
  ListOutcome channel_list = ListOutcome::kDone;
  ListOutcome encoder_list = ListOutcome::kDone;

  EncBench() {
    g_stack = &stack;
    // With hardware kind 0 or 129 the block refuses the axis with 29235, so the bench starts from
    // a kind that it takes.
    b.real()->hw_kind = 3;
    mc::globals().mc_list->plAction = reinterpret_cast<void*>(&pl_action);
    // This answer has to agree with Stack::bus, which is 3 as well. The case that sets the bus to
    // 4 ends with 29217.
    b.answer(403, 0xFFFE, 3, 1000);
  }
  ~EncBench() { g_stack = nullptr; }
  mc::McObj* obj() { return BlockBench::obj(b.real()); }
  mc::MasterReceiveChannel* channels() { return obj()->mc_mod->master_receive; }
  // A channel that receives a master value.
  void take(uint8_t i) { channels()[i] = {428, {}, b.virt(), 0, 0, 0, 1, 0, 1, 0}; }

  // Builds a block whose inputs fit the mode: modes 1 and 4 add position 2, mode 3 adds position 3
  // and input 3, and mode 2 gets by with position 1. A test then changes the one input it is
  // about.
  Block block(uint8_t mode) {
    Block p{};
    p.Axis = b.real();
    p.Mode = mode;
    p.Interface = "IF3";
    p.Position1 = "Pos1";
    if (mode == 1 || mode == 4) p.Position2 = "Pos2";
    if (mode == 3) {
      p.Position3 = "Pos3";
      p.Input3 = "In3";
    }
    p.Time = "Time";
    p.IncrementsPerRev = 4096;
    p.RangeHigh = 2000000;
    p.RangeLow = 100;
    p.Units = 3600;
    p.EncoderRevs = 2;
    p.CountDirection = 1;
    p.MaxCycleTime = 0.0025f;
    p.FilterTime = 0.002f;
    p.ExtrapolationTime = 0.001f;
    p.Execute = 1;
    return p;
  }
  // One call; the drive ends each list the block handed over.
  void call(Block& p) {
    MC_ZK_InitReceiveNetworkEnc(&p);
    // State 4 means the channel list has been handed over, state 6 the encoder list. The drive's
    // result is set after the block has returned, so the block sees it on its next call. Tests
    // that need a list to stay pending call the block directly.
    if (p.State == 4) b.complete_list(b.real(), channel_list);
    if (p.State == 6) b.complete_list(b.real(), encoder_list);
  }
  void run(Block& p) {
    // Ten calls are the limit, so a block that hangs fails the expectations after it instead of
    // stopping the test run.
    for (int i = 0; i < 10 && p.Done == 0 && p.Error == 0; ++i) call(p);
  }
  // Returns the lists the manager took. Attempts it answered with another result are dropped,
  // while b.actions() still shows them.
  std::vector<fixtures::BenchAction> lists(uint16_t action) const {
    std::vector<fixtures::BenchAction> out;
    for (const auto& a : b.actions(mc::mcSUBJECT_PAR_LIST, action)) {
      if (a.result == 0) out.push_back(a);
    }
    return out;
  }
  // Tries to take both locks; a token other than 0 means success. What was taken is released
  // again, so the check leaves the locks as it found them.
  bool locks_free() {
    uint8_t list = 0, receive = 0;
    const bool free = mc::lockMcObjParArray(obj(), &list) != 0 &&
                      mc::lockPositionReceive(b.real(), &receive) != 0;
    if (list != 0) mc::unlockMcObjParArray(obj(), list);
    if (receive != 0) mc::unlockPositionReceive(b.real(), receive);
    return free;
  }
};

// Copies at most four bytes into a zeroed word, so entries of one or two bytes can be compared as
// numbers on a little-endian target.
uint32_t value(const ParListEntry& e) {
  uint32_t v = 0;
  std::memcpy(&v, e.value, e.length < 4 ? e.length : 4);
  return v;
}

// Each case spoils one thing in a set-up that would otherwise succeed, and the block must end with
// the given error before it hands over a list.
TEST(InitReceiveNetworkEnc, RefusesBadInputsAndAxesWithoutTheHardware) {
  struct Case {
    const char* what;
    void (*change)(EncBench& s, Block& p);
    uint16_t error;
  };
  const Case cases[] = {
      {"CAN axis", [](EncBench& s, Block&) { s.b.real()->network_type = 0; }, 29239},
      {"network type 2", [](EncBench& s, Block&) { s.b.real()->network_type = 2; }, 29239},
      {"no plAction", [](EncBench&, Block&) { mc::globals().mc_list->plAction = nullptr; }, 29309},
      {"hardware kind 0", [](EncBench& s, Block&) { s.b.real()->hw_kind = 0; }, 29235},
      {"simulated drive (129)",
       [](EncBench& s, Block& p) {
         // The field is a signed byte, so 129 is stored as -127. A test for a non-zero kind would
         // let it pass.
         s.b.real()->hw_kind = static_cast<int8_t>(129);
         p.Mode = 0;  // the gate comes before the inputs
       },
       29235},
      {"virtual axis",
       [](EncBench& s, Block& p) {
         // The virtual axis gets the same hardware kind as the real one and is still refused, so
         // the kind alone does not open the gate.
         s.b.virt()->hw_kind = 3;
         p.Axis = s.b.virt();
       },
       29235},
      {"mode 0", [](EncBench&, Block& p) { p.Mode = 0; }, 29217},
      {"mode 5", [](EncBench&, Block& p) { p.Mode = 5; }, 29217},
      {"no interface", [](EncBench&, Block& p) { p.Interface = nullptr; }, 29217},
      {"no position 1", [](EncBench&, Block& p) { p.Position1 = nullptr; }, 29217},
      {"mode 3 without position 3",
       [](EncBench&, Block& p) {
         p.Mode = 3;
         p.Input3 = "In3";
       },
       29217},
      {"mode 3 without input 3",
       [](EncBench&, Block& p) {
         p.Mode = 3;
         p.Position3 = "Pos3";
       },
       29217},
      {"mode 1 with position 3", [](EncBench&, Block& p) { p.Position3 = "Pos3"; }, 29217},
      {"mode 1 with input 3", [](EncBench&, Block& p) { p.Input3 = "In3"; }, 29217},
      {"mode 2 with position 2",
       [](EncBench&, Block& p) {
         p.Mode = 2;
         p.Position2 = "Pos2";
       },
       29217},
      {"MaxCycleTime NaN", [](EncBench&, Block& p) { p.MaxCycleTime = kNaN; }, 29217},
      {"MaxCycleTime inf", [](EncBench&, Block& p) { p.MaxCycleTime = kInf; }, 29217},
      {"FilterTime NaN", [](EncBench&, Block& p) { p.FilterTime = kNaN; }, 29217},
      {"ExtrapolationTime -inf", [](EncBench&, Block& p) { p.ExtrapolationTime = -kInf; }, 29217},
      {"unknown interface", [](EncBench&, Block& p) { p.Interface = "IF9"; }, 29217},
      {"interface in another task class", [](EncBench& s, Block&) { s.stack.bus = 4; }, 29217},
      {"unknown datapoint", [](EncBench&, Block& p) { p.Time = "Nothing"; }, 29217},
      {"mode 3, position 3 of another type",
       [](EncBench& s, Block& p) {
         // The block is rebuilt for mode 3 so that its inputs are complete and the type of
         // position 3 is the one thing wrong.
         p = s.block(3);
         s.stack.points["Pos3"].data_type = 2;
       },
       29217},
      {"datapoints of two stations",
       [](EncBench& s, Block&) { s.stack.points["Time"].station = 8; }, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bench is built inside the loop, so its destructor clears g_stack before the next case
    // sets it.
    EncBench s;
    Block p = s.block(1);
    c.change(s, p);
    s.run(p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(p.PositionParID, 0);
    // These look at the raw actions, so a list that was offered and turned down would fail the
    // test too.
    EXPECT_TRUE(s.b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST).empty());
    EXPECT_TRUE(s.b.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_LIB).empty());
    if (s.b.real()->network_type == 1) {
      EXPECT_TRUE(s.locks_free());
    }
    ASSERT_FALSE(s.b.traces().empty());
    EXPECT_EQ(s.b.traces().back().event, mc::McTraceFbError);
    EXPECT_EQ(s.b.traces().back().fb, mc::mcFB_INIT_RECEIVE_NETWORK_ENC);
    // A falling Execute clears the error, after which the block can be started again.
    p.Execute = 0;
    s.call(p);
    EXPECT_EQ(p.Error, 0);
  }
}

// Until the axis object has started up, the block stays busy and asks the stack for nothing. It
// then carries on by itself, without a new edge on Execute.
TEST(InitReceiveNetworkEnc, WaitsForTheAxisStartUp) {
  EncBench s;
  s.obj()->startup_done = 0;
  Block p = s.block(2);
  s.call(p);
  s.call(p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(s.stack.look_ups, 0);
  s.obj()->startup_done = 1;
  s.run(p);
  EXPECT_EQ(p.Done, 1) << p.ErrorID;
}

// Each datapoint gets a receive channel: the new ones in one list of four
// entries each, a channel that already receives the same data without one.
TEST(InitReceiveNetworkEnc, TakesAReceiveChannelPerDatapointInOneList) {
  EncBench s;
  s.take(0);
  // Channel 2 already receives the time datapoint.
  s.channels()[1] = {0, {}, s.b.real(), 0, 224, 7, 1, 0, 0, 6};
  // Mode 1 with status needs four datapoints. Channel 1 is occupied and channel 2 already has the
  // time, so the other three go to channels 3 to 5.
  Block p = s.block(1);
  p.Status = "Status";
  s.run(p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.PositionParID, 1379);
  const auto lists = s.lists(mc::mcACTION_PAR_LIST);
  ASSERT_EQ(lists.size(), 1u);
  const auto& l = lists[0];
  EXPECT_EQ(l.fb, 141);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags & 0xC000, 0x8000);
  // Position 1, position 2 and status on channels 3, 4 and 5.
  std::vector<uint16_t> par_ids;
  std::vector<uint32_t> values;
  const uint16_t bits[] = {96, 160, 256};
  const uint16_t types[] = {4, 4, 5};
  // For k = 0 the channel index is 2, so position 1 is written as 922 = 96 (bit offset), 923 = 4
  // (type), 604 = 0 (interpolation mode) and 595 = 0x039A0007, which is station 7 with 922 in the
  // upper half.
  for (int k = 0; k < 3; ++k) {
    const int ch = 2 + k;
    // 922 and 923 are the same for every channel and are written anew each time, so the order
    // counts: they must stand before the two parameters that belong to the channel.
    for (uint16_t id : {uint16_t{922}, uint16_t{923}, kModeParID[ch], kStationParID[ch]}) {
      par_ids.push_back(id);
    }
    for (uint32_t v : {uint32_t{bits[k]}, uint32_t{types[k]}, 0u, 7u | (922u << 16)}) values.push_back(v);
  }
  EXPECT_EQ(fixtures::par_ids(l), par_ids);
  ASSERT_EQ(l.entries.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(value(l.entries[i]), values[i]) << i;
  EXPECT_EQ(l.entries[2].length, 1);  // the interpolation mode is a byte
  // The module's channel table must match what the drive was told, because a later set-up decides
  // from it which channels it can reuse.
  for (int ch = 2; ch < 5; ++ch) {
    const mc::MasterReceiveChannel& c = s.channels()[ch];
    EXPECT_EQ(c.configured, 1);
    EXPECT_EQ(c.master, s.b.real());
    EXPECT_EQ(c.par_id, 0);
    EXPECT_EQ(c.station, 7);
    EXPECT_EQ(c.bit_offset, bits[ch - 2]);
    EXPECT_EQ(c.data_type, types[ch - 2]);
    EXPECT_EQ(c.mode, 0);
  }
  // The encoder's inputs are the channels' positions.
  const auto enc = s.lists(mc::mcACTION_PAR_LIST_LIB);
  ASSERT_EQ(enc.size(), 1u);
  const auto ids = fixtures::par_ids(enc[0]);
  ASSERT_EQ(ids.size(), 15u);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin() + 10, ids.begin() + 14),
            (std::vector<uint16_t>{1312, 1313, 1314, 1328}));
  // Channels 1 to 5 deliver their values in 542, 543, 548, 902 and 903. Position 1 is on channel 3
  // and so reads 548, position 2 on channel 4 reads 902, the time on the reused channel 2 reads
  // 543, and status on channel 5 reads 903.
  EXPECT_EQ(value(enc[0].entries[10]), 548u);
  EXPECT_EQ(value(enc[0].entries[11]), 902u);
  EXPECT_EQ(value(enc[0].entries[12]), 543u);
  EXPECT_EQ(value(enc[0].entries[13]), 903u);
  EXPECT_TRUE(s.locks_free());
  // No event but the error's.
  for (const auto& t : s.b.traces()) EXPECT_NE(t.fb, 141) << t.event;

  // The same datapoints again: every channel is reused, no channel list.
  Block again = s.block(1);
  again.Status = "Status";
  s.run(again);
  EXPECT_EQ(again.Done, 1) << again.ErrorID;
  // The count of channel lists stays at one while the encoder list is sent a second time: reuse
  // spares the channels, not the encoder.
  EXPECT_EQ(s.lists(mc::mcACTION_PAR_LIST).size(), 1u);
  EXPECT_EQ(s.lists(mc::mcACTION_PAR_LIST_LIB).size(), 2u);

  p.Execute = 0;
  s.call(p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.PositionParID, 0);
}

// The channels a set-up took go back when it does not configure them.
TEST(InitReceiveNetworkEnc, ChannelsTakenGoBackWhenTheSetUpFails) {
  struct Case {
    const char* what;
    uint8_t taken;  // leading channels receiving master values
    ListOutcome channel_list;
    uint16_t error;
  };
  const Case cases[] = {
      {"three datapoints, two channels free", 3, ListOutcome::kDone, 29228},
      {"channel list error", 0, ListOutcome::kError, 29217},
      {"channel list refused", 0, ListOutcome::kRefused, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncBench s;
    for (uint8_t i = 0; i < c.taken; ++i) s.take(i);
    s.channel_list = c.channel_list;
    Block p = s.block(1);
    s.run(p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    // Starts behind the channels that were occupied beforehand, as those still belong to their
    // master. With three occupied, channels 4 and 5 were available for three datapoints and must
    // both be empty again.
    for (uint8_t i = c.taken; i < 5; ++i) {
      EXPECT_EQ(s.channels()[i].master, nullptr) << int{i};
      EXPECT_EQ(s.channels()[i].configured, 0) << int{i};
    }
    EXPECT_TRUE(s.lists(mc::mcACTION_PAR_LIST_LIB).empty());
    EXPECT_TRUE(s.locks_free());
  }
}

// When the network comes up again, every channel is unconfigured but keeps
// its master: the set-up is made again on the same channels.
TEST(InitReceiveNetworkEnc, ChannelsUnconfiguredByANetworkStartAreTakenAgain) {
  EncBench s;
  Block p = s.block(1);
  s.run(p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  // Channels 4 and 5 get another master, so no channel is without one. The second set-up can
  // succeed only by recognising channels 1 to 3 as its own; a search for empty channels would find
  // none.
  for (int i = 0; i < 5; ++i) {
    s.channels()[i].configured = 0;
    if (i >= 3) s.channels()[i].master = s.b.virt();
  }
  Block again = s.block(1);
  s.run(again);
  ASSERT_EQ(again.Done, 1) << again.ErrorID;
  const auto lists = s.lists(mc::mcACTION_PAR_LIST);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(fixtures::par_ids(lists[1]),
            (std::vector<uint16_t>{922, 923, 602, 593, 922, 923, 603, 594, 922, 923, 604, 595}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.channels()[i].configured, 1) << i;
}

TEST(InitReceiveNetworkEnc, ANetworkLostWhileTheChannelListRunsGivesTheChannelsBack) {
  EncBench s;
  Block p = s.block(1);
  // Called directly and not through call(), so the drive does not end the list and the block is
  // left waiting in state 4.
  MC_ZK_InitReceiveNetworkEnc(&p);
  ASSERT_EQ(p.State, 4);
  // The channel is marked with its master as soon as the list is handed over, before the drive has
  // confirmed it. That mark is what has to be undone when the network goes.
  EXPECT_EQ(s.channels()[0].master, s.b.real());
  s.b.real()->net_initialised = 0;
  MC_ZK_InitReceiveNetworkEnc(&p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, 29265);
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(s.channels()[i].master, nullptr) << int{i};
  EXPECT_TRUE(s.locks_free());
}

// A list that is turned down is no error. The block gives back channels and locks, stays busy and
// starts the assignment afresh on a later call.
TEST(InitReceiveNetworkEnc, AChannelListTheManagerDoesNotTakeIsBuiltAgain) {
  EncBench s;
  s.b.answer(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST, 1);
  Block p = s.block(2);
  // Without the time, mode 2 needs a single datapoint, so the list has just the four entries of
  // channel 1.
  p.Time = nullptr;
  s.call(p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(s.channels()[0].master, nullptr);  // given back until the list is taken
  EXPECT_TRUE(s.locks_free());
  s.run(p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  const auto lists = s.lists(mc::mcACTION_PAR_LIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(fixtures::par_ids(lists[0]), (std::vector<uint16_t>{922, 923, 602, 593}));
  EXPECT_EQ(s.channels()[0].configured, 1);
  EXPECT_EQ(s.channels()[1].master, nullptr);
}

// Types 2 and 3 become 5 and 6, while 10 and 64 become 4. The remaining types in the table pass
// unchanged.
TEST(InitReceiveNetworkEnc, TheChannelsTakeTheDatapointTypesAsTheDriveKnowsThem) {
  struct Case {
    uint16_t configured, taken;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 4}, {7, 7}, {9, 9}, {10, 4}, {64, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(mc::netenc_channel_type(c.configured), c.taken);
  }
  EncBench s;
  // A configured type 3 must show up as 6 both in the list entry for 923 and in the channel table.
  s.stack.points["Pos1"].data_type = 3;
  Block p = s.block(2);
  p.Time = nullptr;
  s.run(p);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  const auto lists = s.lists(mc::mcACTION_PAR_LIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(value(lists[0].entries[1]), 6u);
  EXPECT_EQ(s.channels()[0].data_type, 6);
}

// Negative times give 0 and times too long for 32 bits give the largest value: 1e10 s would be
// 1e16 us. Rounding matters because the float nearest to 0.0025 lies slightly below it, so cutting
// off its exact product would give 2499.
TEST(InitReceiveNetworkEnc, MaxCycleTimeGoesToTheNearestMicrosecond) {
  struct Case {
    float seconds;
    uint32_t us;
  };
  const Case cases[] = {
      {0.0025f, 2500}, {0.0004f, 400},  {0.016382f, 16382}, {0.0000004f, 0},
      {0.0f, 0},       {-0.001f, 0},    {1e10f, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(mc::netenc_cycle_time_us(c.seconds), c.us);
  }
}

// The encoder's list: its parameters, its inputs and last its mode word.
TEST(InitReceiveNetworkEnc, TheEncoderListEndsWithTheModeWord) {
  struct Case {
    uint8_t mode, option1, option2;
    std::vector<uint16_t> inputs;
    std::vector<uint16_t> channels;  // the inputs' values
    uint32_t mode_word;
  };
  // The expected words add up from 0x1E, a part for the mode (0x10000, 0x20000, 0x21000, 0x30000
  // for modes 1 to 4), 0x800 if Option1 is 1 and 0x100 if Option2 is 1. Mode 4 with both gives
  // 0x30000 + 0x800 + 0x100 + 0x1E = 0x3091E. An option of 2 counts like 0, as the second case
  // shows.
  const Case cases[] = {
      {1, 0, 0, {1312, 1313, 1314}, {542, 543, 548}, 0x1001E},
      {1, 2, 2, {1312, 1313, 1314}, {542, 543, 548}, 0x1001E},
      {2, 1, 0, {1312, 1314}, {542, 543}, 0x2081E},
      {3, 0, 1, {1312, 1314, 1313, 1327}, {542, 543, 548, 902}, 0x2111E},
      {4, 1, 1, {1312, 1313, 1314}, {542, 543, 548}, 0x3091E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " options " << int{c.option1}
                                    << "/" << int{c.option2});
    EncBench s;
    Block p = s.block(c.mode);
    p.Option1 = c.option1;
    p.Option2 = c.option2;
    s.run(p);
    ASSERT_EQ(p.Done, 1) << p.ErrorID;
    const auto lists = s.lists(mc::mcACTION_PAR_LIST_LIB);
    ASSERT_EQ(lists.size(), 1u);
    const auto& l = lists[0];
    EXPECT_EQ(l.fb, 141);
    EXPECT_EQ(l.format, 254);
    EXPECT_EQ(l.flags & 0xC000, 0x8000);
    // 1320 stands in the list twice: first with 0, and at the very end with the mode word, once
    // the parameters and inputs between them are written.
    std::vector<uint16_t> ids = {1320, 1330, 1323, 1324, 1325, 1308, 1309, 1311, 1315, 1316};
    ids.insert(ids.end(), c.inputs.begin(), c.inputs.end());
    ids.push_back(1320);
    ASSERT_EQ(fixtures::par_ids(l), ids);
    const auto& e = l.entries;
    // The values follow the order of the ids, not of the block's inputs: RangeLow (100) goes out
    // before RangeHigh (2000000). MaxCycleTime arrives as 2500 us, whereas the filter and
    // extrapolation times below stay floats in seconds.
    const uint32_t head[] = {0, 4096, 3600, 2, 1, 100, 2000000, 2500};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(value(e[i]), head[i]) << ids[i];
    EXPECT_EQ(e[4].length, 1);  // the count direction is a byte
    EXPECT_FLOAT_EQ(fixtures::entry_f32(e[8]), 0.002f);
    EXPECT_FLOAT_EQ(fixtures::entry_f32(e[9]), 0.001f);
    // Channels are handed out in the order of the encoder's inputs, so the values rise from 542
    // whatever the mode. In mode 3 the second channel goes to 1314, ahead of 1313.
    for (size_t i = 0; i < c.channels.size(); ++i) {
      EXPECT_EQ(value(e[10 + i]), c.channels[i]) << c.inputs[i];
      EXPECT_EQ(e[10 + i].length, 2);
    }
    EXPECT_EQ(value(e.back()), c.mode_word);
    EXPECT_EQ(e.back().length, 4);
    EXPECT_EQ(p.PositionParID, 1379);
  }
}

// By now the channel list has succeeded, so the failure is the encoder's alone. The locks are
// released, but the channels are not given back as they are after a failed channel list.
TEST(InitReceiveNetworkEnc, AnEncoderListErrorEndsWith29217) {
  EncBench s;
  s.encoder_list = ListOutcome::kError;
  Block p = s.block(4);
  s.run(p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, 29217);
  EXPECT_EQ(p.PositionParID, 0);
  EXPECT_TRUE(s.locks_free());
  // The channels the drive took stay configured.
  EXPECT_EQ(s.channels()[0].configured, 1);
  EXPECT_EQ(s.channels()[2].configured, 1);
}

}  // namespace
