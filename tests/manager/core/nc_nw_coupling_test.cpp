// The network-coupling commands against a scripted drive: what a drive
// sends (352), which sender a drive receives from (353) directly or through
// the broadcast frame of its interface, with the cycle and task-class
// checks and the shared copy slots, the broadcast data points (354), and
// the copy the manager's cycle runs.
#include "nc_nw_coupling.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_command.h"
#include "nc_hook.h"
#include "nc_list_fixture.h"
#include "net_if.h"
#include "nw_coupling_if.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "scripted_drive.h"

namespace {

using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::ScriptedDrive;
using fixtures::SentRequest;
using Bytes = std::vector<uint8_t>;

// The fixture gives its interfaces this class unless a test says otherwise. Index 0 of the
// coupling flags belongs to it, index 1 to the other class.
constexpr uint8_t kManClass = 4;
constexpr uint32_t kCycle = 400;          // µs, manager and POWERLINK
// Slot n of the data point lies at 100 + 8 * n in the image, so slot 0 is at 100 and slot 7 at
// 156.
constexpr uint16_t kBrcOffset = 100;      // the broadcast data point's offset in its image
constexpr uint8_t kBrcStation = 240;
constexpr uint16_t kBrcLength = 64;       // 8 slots

// plCECreate of the stack: the names it was given; fails once asked to.
std::vector<std::string> g_entries;
bool g_fail_create = false;
uint16_t fake_create(const char* name, void* /*buffer*/, uint32_t /*task_class*/,
                     uint32_t* handle) {
  // The refusal records no name and leaves the handle alone; 20901 comes back as the info of error
  // 32215.
  if (g_fail_create) return 20901;
  g_entries.emplace_back(name);
  *handle = static_cast<uint32_t>(g_entries.size());
  return 0;
}

// Modules: 0, 1 on POWERLINK interface 0 (nodes 1, 2); 2, 3 on POWERLINK
// interface 1 (nodes 3, 4); 4 a drive-over-I/O module; 5, 6 simulated.
class Coupling : public ::testing::Test {
 protected:
  // The globals outlive a test, so they are reset here. The module images and the create function
  // are in place before the interfaces are initialised, and if_kind is set before the simulated
  // ones are.
  Coupling() {
    g_entries.clear();
    g_fail_create = false;
    NcList* l = fx_.list();
    l->man_class = kManClass;
    l->tc_times[0].cycle_time_us = kCycle;
    l->plk_functions[man::ncPLK_CECREATE] = reinterpret_cast<void*>(&fake_create);
    for (size_t i = 0; i < 7; ++i) {
      NcModRecord* m = fx_.module(i);
      m->cycle_time_us = kCycle;
      m->acyc.cyc_timeout = 3;
      man::NcModNetIf& n = man::net_if(m);
      n.plk_cycle_us = kCycle;
      for (uint16_t c = 0; c < ncMOD_CHANNELS; ++c) {
        man::NcChanImage& ch = n.chan[c];
        ch.enabled = 1;
        for (uint16_t k = 0; k < 3; ++k) {
          // The standard places of the send positions: 52, 60 and 68 for channel 0, 128, 136 and
          // 144 for channel 1, with 8 bytes each. A test that moves a slot or sets its length to 0
          // departs from these.
          ch.i[man::ncI_SEND_POS1 + k] = {static_cast<uint16_t>(76 * c + 52 + 8 * k), 8};
        }
      }
    }
    for (uint16_t i = 0; i < 2; ++i) plk_interface(i);
    fx_.module(5)->if_kind = 2;
    fx_.module(6)->if_kind = 2;
    virt_interface(4, kpd_area_, man::ncNWC_IF_KPD, kManClass);
    virt_interface(5, sim_area_[0], man::ncNWC_IF_SIM, kManClass);
    virt_interface(6, sim_area_[1], man::ncNWC_IF_SIM, kManClass);
  }
  // Fills the broadcast element and the interface element of interface i, then lets the manager
  // derive its coupling records from them. The bus number i + 1 shows up in the output names, so
  // interface 1 gives "%QBPL2".
  void plk_interface(uint16_t i) {
    auto* brc = reinterpret_cast<man::NcPlkBrcElement*>(fx_.list()->plk_area1) + i;
    auto* el = reinterpret_cast<man::NcPlkIfElement*>(fx_.list()->plk_if_records) + i;
    el->bus = static_cast<uint8_t>(i + 1);
    brc->coupling = 1;
    brc->cycle_us = kCycle;
    brc->station = kBrcStation;
    brc->offset = kBrcOffset;
    brc->length = kBrcLength;
    brc->record_size = 8;
    brc->code = 64;
    brc->buffer = plk_frame_[i].data();
    brc->copy_records = kBrcLength / 8;
    plk_copy_[i].assign(brc->copy_records, {});
    // The element keeps a bare pointer into the vector, so the vector must not be resized
    // afterwards.
    brc->copy_buffer = reinterpret_cast<uint8_t*>(plk_copy_[i].data());
    man::nc_plk_if_init_nw_coupling(fx_.list(), i);
  }
  // May be called again for the same module: the descriptor is rebuilt and the interface
  // initialised anew, which the tests use to change the task class or to repeat a start. The
  // descriptor lives in the fixture, not on the stack.
  void virt_interface(size_t module, std::array<uint8_t, 64>& area, man::NcNwcIfKind kind,
                      uint8_t task_class) {
    KpdIfDesc& d = descs_[module];
    d = KpdIfDesc{};
    d.broadcast = area.data();
    d.broadcast_size = static_cast<uint16_t>(area.size());
    NcModRecord* m = fx_.module(module);
    man::nc_virt_if_init_MN_PRes(&m, 1, &d, kind, task_class, kCycle);
  }
  // Record 0 is that of the manager's class, record 1 that of the other class. Modules 0 and 2
  // stand for POWERLINK interfaces 0 and 1 in the checks.
  man::NcNwcIfRecord& record(size_t module, int which = 0) {
    return man::nwc_if(fx_.module(module))->rec[which];
  }

  NcObjRecord* axis(size_t module, uint16_t channel = 0) {
    return fx_.object(module, ncAXIS, channel);
  }
  // Runs an ordinary command of `o` with `data` as its request's record.
  void run(NcObjRecord* o, uint16_t command, uint16_t action, uint8_t* data) {
    // The request must point to the record before the command is queued, because the command reads
    // its input there and writes its done, error and answer bytes back.
    static_cast<NcRequestRecord*>(o->request)->data = data;
    fixtures::queue_command(o, command, action);
    // One pass is one manager cycle. The command has ended when command_execute returns 0, and its
    // state is then cleared as its owner would do. The limit of 500 turns a command that never
    // ends into a failure instead of a hang.
    for (int i = 0; i < 500 && o->cmd.pending != 0; ++i) {
      ++fx_.list()->cycle_counter;
      if (man::command_execute(o->module, o) == 0) o->cmd = {};
    }
    EXPECT_EQ(o->cmd.pending, 0) << "the command did not end";
  }

  // A coupling record.
  struct Rec {
    // The record names its sender by the address of a handle variable, and `handle` is that
    // variable.
    std::array<uint8_t, 16> b{};
    NcObjRecord* handle = nullptr;
    uint8_t* data() { return b.data(); }
  };
  Rec send_rec(uint8_t master, uint16_t par_id) {
    Rec r;
    moviq::put_u16le(r.b.data() + man::ncNWC_SEND_PARID, par_id);
    r.b[man::ncNWC_MASTER] = master;
    return r;
  }
  void receive(Rec& r, NcObjRecord* sender, uint8_t master, uint8_t slot, uint8_t ipl = 255) {
    // The record stores the address of r.handle, so r has to stay in place until the command has
    // run; a copy would still refer to the handle of the first one. Without a sender the address
    // itself is 0.
    r.handle = sender;
    moviq::put_u32le(r.b.data() + man::ncNWC_SENDER,
                     sender != nullptr
                         ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&r.handle))
                         : 0);
    r.b[man::ncNWC_MASTER] = master;
    r.b[man::ncNWC_SLOT] = slot;
    r.b[man::ncNWC_IPL_MODE] = ipl;
  }
  // 353 of `receiver` from `sender`'s master channel 1 into slot 1.
  Rec couple(NcObjRecord* receiver, NcObjRecord* sender, uint8_t master = 1, uint8_t slot = 1) {
    // The returned copy serves for reading the status bytes and not for running the command again,
    // since its sender address belongs to the local record.
    Rec r;
    receive(r, sender, master, slot);
    run(receiver, 415, 353, r.data());
    return r;
  }

  struct Entry {
    uint16_t par_id;
    Bytes data;
    bool operator==(const Entry&) const = default;
  };
  // Reduces the drive's log to ParID and data in the order sent, so a comparison also fixes the
  // order of the requests.
  std::vector<Entry> sent() const {
    std::vector<Entry> out;
    for (const SentRequest& s : drive_.sent()) out.push_back({s.par_id, s.data});
    return out;
  }

  // Declared ahead of the fixture list, so the controller exists when the constructor body
  // initialises the virtual interfaces, which take their copy memory from it, and it is destroyed
  // after the other members.
  oz::Controller vc_{oz::ControllerConfig{}};  // system memory for the copy records
  NcListFixture fx_{{FixtureModule{0x8001, 1, 0}, FixtureModule{0x8001, 2, 0},
                     FixtureModule{0x8001, 3, 1}, FixtureModule{0x8001, 4, 1},
                     FixtureModule{0x8081, 5, 0}, FixtureModule{0x8001, 6, 2},
                     FixtureModule{0x8001, 7, 3}}};
  ScriptedDrive drive_;
  std::array<std::array<uint8_t, kBrcLength>, 2> plk_frame_{};
  std::array<std::vector<man::NcNwcCopyRecord>, 2> plk_copy_;
  std::array<uint8_t, 64> kpd_area_{};
  std::array<std::array<uint8_t, 64>, 2> sim_area_{};
  std::array<KpdIfDesc, 7> descs_{};
};

// The last record of an object's error list, {0, 0, 0} for none.
NcErrRecord last_error(const NcObjRecord* o) {
  // Several tests run more than one failing command on the same axis and the list grows, so they
  // compare just its newest record.
  const std::vector<NcErrRecord> all = error_list(o);
  return all.empty() ? NcErrRecord{} : all.back();
}

// ---- 352: what a drive sends ----

TEST_F(Coupling, TheSendParIdOfAMasterChannelIsSent) {
  // Master channel 2 is written through ParID 485, and 1000 = 0x03E8 goes out low byte first.
  Rec r = send_rec(2, 1000);
  run(axis(0), 415, 352, r.data());
  EXPECT_EQ(sent(), (std::vector<Entry>{{485, {0xE8, 0x03}}}));
  EXPECT_EQ(r.b[man::ncNWC_DONE], 1);
  EXPECT_EQ(r.b[man::ncNWC_ERROR], 0);
  EXPECT_TRUE(error_list(axis(0)).empty());
}

struct SendRefusal {
  const char* name;
  uint8_t master;
  uint16_t par_id;
  bool slot_unmapped;
  NcErrRecord error;
};

class SendRefused : public Coupling, public ::testing::WithParamInterface<SendRefusal> {};

TEST_P(SendRefused, NothingIsSent) {
  const SendRefusal& c = GetParam();
  // Length 0 marks a send slot as not configured. Master channels count from 1, so index 1 is
  // channel 2, the one the last case asks for.
  if (c.slot_unmapped) man::net_if(fx_.module(0)).chan[0].i[man::ncI_SEND_POS1 + 1].length = 0;
  Rec r = send_rec(c.master, c.par_id);
  run(axis(0), 415, 352, r.data());
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(r.b[man::ncNWC_DONE], 0);
  EXPECT_EQ(r.b[man::ncNWC_ERROR], 1);
  EXPECT_EQ(error_list(axis(0)), std::vector<NcErrRecord>{c.error});
}

// Master channels 1 to 3 are valid, so 0 and 4 are the nearest wrong values. The info repeats the
// channel, except for the zero ParID, where it is 0.
const SendRefusal kSendRefusals[] = {
    {"MasterChannel4", 4, 1000, false, {0, 32270, 4}},
    {"MasterChannel0", 0, 1000, false, {0, 32270, 0}},
    {"SendParIdZero", 1, 0, false, {0, 32278, 0}},
    {"SlotNotConfigured", 2, 1000, true, {0, 32272, 2}},
};
// The names become parts of test names, so they have to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(, SendRefused, ::testing::ValuesIn(kSendRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Coupling, WithoutADataRecordBothCommandsReportTheZeroAddress) {
  // Each command runs on an axis of its own, so each error list must hold exactly one record.
  run(axis(0), 415, 352, nullptr);
  run(axis(1), 415, 353, nullptr);
  run(axis(2), 416, 354, nullptr);
  EXPECT_TRUE(drive_.sent().empty());
  for (size_t m : {0, 1, 2}) {
    EXPECT_EQ(error_list(axis(m)), (std::vector<NcErrRecord>{{0, 32279, 0}})) << m;
  }
}

// ---- 353: receiving ----

TEST_F(Coupling, ASenderOnTheSameInterfaceIsNamedByNodeChannelAndSendParId) {
  // On the same interface the receiver reads the sender's own frame, so the request carries node
  // 2, channel 1 and the ParID of the send position: 0x01EE = 494 for master channel 3. Receive
  // slot 2 is set through 594, where slot 1 uses 593.
  NcObjRecord* sender = axis(1, 1);  // node 2, channel 1
  Rec r;
  receive(r, sender, 3, 2);
  run(axis(0), 415, 353, r.data());
  EXPECT_EQ(sent(), (std::vector<Entry>{{594, {2, 1, 0xEE, 0x01}}}));  // 494
  EXPECT_EQ(moviq::get_u16le(r.data() + man::ncNWC_ANSWER), 543);
  EXPECT_EQ(r.b[man::ncNWC_DONE], 1);
  // A direct coupling takes no slot of the broadcast frame.
  EXPECT_EQ(record(0).used, 0);  // no copy

  drive_.clear_sent();
  // Slot 5 is set through 905 with source ParID 0x01E4 = 484 for master channel 1, and the
  // interpolation byte 2 goes out ahead of it as 907.
  receive(r, sender, 1, 5, 2);
  run(axis(0), 415, 353, r.data());
  EXPECT_EQ(sent(), (std::vector<Entry>{{907, {2}}, {905, {2, 1, 0xE4, 0x01}}}));
  EXPECT_EQ(moviq::get_u16le(r.data() + man::ncNWC_ANSWER), 903);
}

TEST_F(Coupling, ASlotAwayFromItsStandardPlaceIsReadByBitOffset) {
  // With the slot moved to byte 200, the receiver gets the bit offset 1600 = 0x0640 through 922,
  // and 593 then names 922 (0x039A) as its source in place of 484.
  man::NcChanImage& ch = man::net_if(fx_.module(1)).chan[0];
  ch.extended = 1;
  ch.i[man::ncI_SEND_POS1] = {200, 8};
  couple(axis(0), axis(1));
  EXPECT_EQ(sent(), (std::vector<Entry>{{923, {64, 0}},
                                        {922, {0x40, 0x06}},  // 8 × 200
                                        {593, {2, 0, 154, 3}}}));
  // Receiving from itself the node's own frame is read at its standard place.
  drive_.clear_sent();
  // The extended mark alone must not lead to a bit offset here: sender and receiver share node 1,
  // so the source stays 484.
  man::net_if(fx_.module(0)).chan[1].extended = 1;
  couple(axis(0), axis(0, 1));
  EXPECT_EQ(sent(), (std::vector<Entry>{{593, {1, 1, 0xE4, 0x01}}}));
}

TEST_F(Coupling, InvalidSlotsAndSendersAreRefused) {
  struct Case {
    NcObjRecord* sender;
    uint8_t slot;
    NcErrRecord error;
  };
  // The copy points to itself correctly and looks like a valid axis, so only a search through the
  // manager's list can tell that it does not belong there.
  NcObjRecord not_in_list = *axis(1);
  not_in_list.self = &not_in_list;
  // Receive slots run from 1 to 5. The senders that fail are none, a module object instead of an
  // axis, and the copied record; the three share one error number.
  const Case cases[] = {
      {axis(1), 0, {0, 32271, 0}},
      {axis(1), 6, {0, 32271, 6}},
      {nullptr, 1, {0, 32273, 0}},
      {fx_.object(1, ncMODULE, 0), 1, {0, 32273, 0}},
      {&not_in_list, 1, {0, 32273, 0}},
  };
  for (const Case& c : cases) {
    NcObjRecord* o = axis(0);
    Rec r;
    receive(r, c.sender, 1, c.slot);
    run(o, 415, 353, r.data());
    EXPECT_EQ(r.b[man::ncNWC_ERROR], 1);
    EXPECT_EQ(last_error(o), c.error);
  }
  // A sender whose handle names an axis with a wrong self pointer.
  axis(1)->self = nullptr;
  // This is the reverse of the copied record: the object is in the list, but its self pointer is
  // gone.
  couple(axis(0), axis(1));
  EXPECT_EQ(last_error(axis(0)), (NcErrRecord{0, 32273, 0}));
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(Coupling, ASenderOnAnotherInterfaceIsCopiedIntoTheBroadcastFrame) {
  // Sender and receiver are on different interfaces, so the manager copies the position into the
  // broadcast frame of the receiver's interface. The drive then listens to station 240 at bit 800
  // = 0x0320 instead of to node 1.
  couple(axis(2), axis(0));
  // The first copy slot at the front of the data point.
  EXPECT_EQ(g_entries, std::vector<std::string>{"%QBPL2.240.100:SINT[8]"});
  EXPECT_EQ(sent(), (std::vector<Entry>{{923, {64, 0}},
                                        {922, {0x20, 0x03}},  // 8 × 100
                                        {593, {kBrcStation, 0, 154, 3}}}));
  EXPECT_EQ(record(2).used, 1);
  EXPECT_EQ(record(2).flags, man::ncNWC_PLK_TO_NODE);
  // The flags of the record are also gathered per class in the list, where the manager's cycle can
  // find them.
  EXPECT_EQ(fx_.list()->coupling_flags[0], man::ncNWC_PLK_TO_NODE);

  // A second receiver of the same master channel shares the slot; another
  // master channel takes the next one.
  drive_.clear_sent();
  // The slot is shared by sender and master channel; the receive slot 2 of this drive plays no
  // part in it. Master channel 2 below needs a copy of its own at byte 108, bit 864 = 0x0360.
  couple(axis(3), axis(0), 1, 2);
  EXPECT_EQ(sent()[1], (Entry{922, {0x20, 0x03}}));
  couple(axis(3, 1), axis(0), 2, 1);
  EXPECT_EQ(sent().back(), (Entry{593, {kBrcStation, 0, 154, 3}}));
  EXPECT_EQ(sent()[sent().size() - 2], (Entry{922, {0x60, 0x03}}));  // 8 × 108
  EXPECT_EQ(record(2).used, 2);
  // Three couplings make two output entries, since a shared copy needs no new one.
  EXPECT_EQ(g_entries.size(), 2u);
}

TEST_F(Coupling, AFullBroadcastFrameRefusesTheCopy) {
  man::NcNwcIfRecord& b = record(2);
  // Copies grow from slot 0 upwards and have to stay below `top`, so exactly one slot is left for
  // them.
  b.top = 1;  // the rest holds data points
  couple(axis(2), axis(0));
  drive_.clear_sent();
  // Another master channel is needed here, as the same one would share the existing slot and
  // succeed.
  Rec r = couple(axis(2), axis(0), 2, 2);
  EXPECT_EQ(last_error(axis(2)), (NcErrRecord{0, 32277, 0}));
  EXPECT_EQ(r.b[man::ncNWC_ERROR], 1);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(b.used, 1);
}

TEST_F(Coupling, AFailingOutputEntryLeavesTheSlotFree) {
  g_fail_create = true;
  couple(axis(2), axis(0));
  // The info hands on the return value of the create function. The slot is not counted and no flag
  // is set, so a later coupling finds the interface unchanged.
  EXPECT_EQ(last_error(axis(2)), (NcErrRecord{0, 32215, 20901}));
  EXPECT_EQ(record(2).used, 0);
  EXPECT_EQ(fx_.list()->coupling_flags[0], 0);
  EXPECT_TRUE(drive_.sent().empty());
}

// The first five values are written into the sender's image, the interface record and the
// manager's class time before the coupling; the rest is what the command must answer or send.
struct CycleCase {
  const char* name;
  uint8_t multi;
  uint32_t sender_us;
  uint32_t brc_us;
  uint32_t manager_us;
  uint32_t cycle_value_us;
  uint16_t error;                // 0 accepted
  std::vector<uint16_t> sent;   // ParIDs of the list
  uint32_t receive_cycle;        // 1183 when sent
};

class CycleCheck : public Coupling, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleCheck, TheSendersCycleMustFitTheBroadcastCycle) {
  const CycleCase& c = GetParam();
  man::net_if(fx_.module(0)).plk_cycle_us = c.sender_us;
  // The record is changed directly after its initialisation, which leaves the element's own cycle
  // data out of the case.
  man::NcNwcIfRecord& b = record(2);
  b.multi_cycle = c.multi;
  b.brc_cycle_us = c.brc_us;
  b.cycle_value = c.cycle_value_us;
  fx_.list()->tc_times[0].cycle_time_us = c.manager_us;
  couple(axis(2), axis(0));
  if (c.error != 0) {
    // On a cycle error the info is the multi-cycle mark of the record, 0 or 1.
    EXPECT_EQ(last_error(axis(2)), (NcErrRecord{0, c.error, c.multi}));
    EXPECT_TRUE(drive_.sent().empty());
    EXPECT_EQ(b.used, 0);
    return;
  }
  EXPECT_TRUE(error_list(axis(2)).empty());
  EXPECT_EQ(drive_.sent_par_ids(), c.sent);
  if (c.multi != 0) {
    uint32_t cycle = 0;
    // ParID 1183 must come first in the list. Its data are plain bytes, so they are copied rather
    // than read through a cast pointer.
    std::memcpy(&cycle, drive_.sent()[0].data.data(), 4);
    EXPECT_EQ(cycle, c.receive_cycle);
  }
}

// Without the multi-cycle mark the broadcast cycle must be a whole multiple of the sender's: 1200
// / 400 fits, 1000 / 400 does not. With it the ratio may go either way, and the manager's cycle
// must fit as well. The value of 1183 is the longer of the sender's and the record's cycle, 800 or
// 1200, but 0 when the broadcast cycle is longer than the sender's. A sender cycle of 0 is
// refused.
const CycleCase kCycles[] = {
    {"SenderLongerThanBroadcast", 0, 800, 400, 400, 0, 32286, {}, 0},
    {"BroadcastAMultipleOfSender", 0, 400, 1200, 400, 0, 0, {923, 922, 593}, 0},
    {"BroadcastNoMultiple", 0, 400, 1000, 400, 0, 32286, {}, 0},
    {"MultiSenderLongerTakesItsCycle", 1, 800, 400, 400, 0, 0, {1183, 923, 922, 593}, 800},
    {"MultiTakesTheLongerRecordCycle", 1, 400, 400, 400, 1200, 0, {1183, 923, 922, 593}, 1200},
    {"MultiBelowBroadcastGivesZero", 1, 400, 1200, 400, 0, 0, {1183, 923, 922, 593}, 0},
    {"MultiNoRatioToBroadcast", 1, 600, 400, 400, 0, 32286, {}, 0},
    {"MultiNoRatioToManager", 1, 400, 400, 600, 0, 32286, {}, 0},
    {"ZeroSenderCycle", 0, 0, 400, 400, 0, 32286, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(, CycleCheck, ::testing::ValuesIn(kCycles),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Coupling, TheCouplingFlagsFollowSenderAndReceiver) {
  couple(axis(5), axis(0));  // POWERLINK to a simulated drive
  EXPECT_EQ(record(5).flags, man::ncNWC_PLK_TO_SIM);
  couple(axis(4), axis(0));  // POWERLINK to a drive over I/O
  EXPECT_EQ(record(4).flags, man::ncNWC_PLK_TO_NODE);
  couple(axis(6), axis(5));  // simulated to simulated
  EXPECT_EQ(record(6).flags, man::ncNWC_OTHER);
  // The list's word for the manager's class is the union of the flags of the three couplings.
  EXPECT_EQ(fx_.list()->coupling_flags[0],
            man::ncNWC_PLK_TO_SIM | man::ncNWC_PLK_TO_NODE | man::ncNWC_OTHER);
  for (size_t m : {4, 5, 6}) EXPECT_TRUE(error_list(axis(m)).empty()) << m;
  // A virtual frame is read at the bit offset of its slot from node 0.
  EXPECT_EQ(sent().back(), (Entry{593, {0, 0, 154, 3}}));
  // A virtual frame starts at bit 0 without the offset 100 of the POWERLINK data point, and its
  // station is 0.
  EXPECT_EQ(sent()[sent().size() - 2], (Entry{922, {0, 0}}));
  // Virtual frames are plain memory, so no output entry is created, even where the sender is on
  // POWERLINK.
  EXPECT_TRUE(g_entries.empty());
}

TEST_F(Coupling, VirtualSenderAndReceiverInDifferentClassesAreRefused) {
  // A second start moves the drive-over-I/O interface to class 2 while the simulated receiver
  // stays in the manager's class. The info of the error is the sender's class.
  virt_interface(4, kpd_area_, man::ncNWC_IF_KPD, 2);
  couple(axis(5), axis(4));
  EXPECT_EQ(last_error(axis(5)), (NcErrRecord{0, 32289, 2}));
  EXPECT_TRUE(drive_.sent().empty());
  // A receiver whose interface has no broadcast channel reports it.
  record(2).error = NcErrRecord{0, 32274, 1};
  couple(axis(2), axis(0));
  EXPECT_EQ(last_error(axis(2)), (NcErrRecord{0, 32274, 1}));
}

TEST_F(Coupling, ARepeatedStartKeepsTheCopyMemoryAndFreesItsSlots) {
  couple(axis(5), axis(0));
  const man::NcNwcCopyRecord* records = record(5).group.records;
  ASSERT_EQ(record(5).used, 1);
  // The fault is set after the first allocation, so an error in the record would show that the
  // repeated start asked for memory again.
  vc_.inject_fault("memory");  // a second allocation would fail
  virt_interface(5, sim_area_[0], man::ncNWC_IF_SIM, kManClass);
  EXPECT_EQ(record(5).group.records, records);
  // The copies are dropped with the restart, so the drives have to be coupled again.
  EXPECT_EQ(record(5).used, 0);
  EXPECT_EQ(record(5).error.error, 0);
}

TEST_F(Coupling, AVirtualInterfaceWithoutMemoryForItsCopiesReportsIt) {
  // Without the kept memory the start has to allocate again, and this time it fails. The error
  // waits in the record until a coupling asks for a slot.
  record(5).group.records = nullptr;
  vc_.inject_fault("memory");
  virt_interface(5, sim_area_[0], man::ncNWC_IF_SIM, kManClass);
  couple(axis(5), axis(0));
  // The 64-byte area holds 8 slots, and each needs a copy record of 20 bytes, so the info is 160.
  EXPECT_EQ(last_error(axis(5)), (NcErrRecord{0, 32245, 8 * 20}));
  EXPECT_TRUE(drive_.sent().empty());
}

// ---- 354: broadcast data points ----

struct DataPoint {
  // The bytes of a data point record. The class is the input, the place in the frame and the
  // status are the output.
  std::array<uint8_t, 24> b{};
  uint8_t* data() { return b.data(); }
  uint32_t offset() const { return moviq::get_u32le(b.data() + man::ncBRC_OFFSET); }
  uint16_t bit_offset() const { return moviq::get_u16le(b.data() + man::ncBRC_BIT_OFFSET); }
};

TEST_F(Coupling, DataPointsAreTakenFromTheTopAndAReservedOneIsKept) {
  DataPoint first;
  // A record that is zero but for its class asks for a new slot.
  first.b[man::ncBRC_CLASS] = kManClass;
  run(axis(0), 416, 354, first.data());
  EXPECT_EQ(first.b[man::ncBRC_DONE], 1);
  EXPECT_EQ(first.b[man::ncBRC_NODE], kBrcStation);
  // Data points come from the top downwards: slot 7 lies at 7 * 8 = 56 in the frame and at bit 8 *
  // 156 = 1248 in the image.
  EXPECT_EQ(first.offset(), 56u);                 // slot 7 of 8
  EXPECT_EQ(first.bit_offset(), 8u * (kBrcOffset + 56));
  EXPECT_EQ(moviq::get_u16le(first.data() + man::ncBRC_BITS), 64);
  EXPECT_EQ(moviq::get_u32le(first.data() + man::ncBRC_IF_CYCLE), kCycle);
  EXPECT_EQ(g_entries, std::vector<std::string>{"%QBPL1.240.156:SINT[8]"});

  // The copy still holds the place found before, so the command confirms it, even from another
  // axis, and takes no second slot: `top` stays at 7.
  DataPoint again = first;
  again.b[man::ncBRC_DONE] = 0;
  run(axis(1), 416, 354, again.data());
  EXPECT_EQ(again.b[man::ncBRC_DONE], 1);
  EXPECT_EQ(again.offset(), 56u);
  EXPECT_EQ(record(0).top, 7);

  DataPoint second;
  second.b[man::ncBRC_CLASS] = kManClass;
  run(axis(1), 416, 354, second.data());
  // A fresh record gets the next slot below, 6 * 8 = 48.
  EXPECT_EQ(second.offset(), 48u);
  EXPECT_EQ(record(0).top, 6);
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(Coupling, DataPointRefusals) {
  struct Case {
    const char* name;
    size_t module;
    uint8_t task_class;
    uint8_t kpd_class;  // 0: the manager's
    uint16_t top;       // of the interface's record, 0xFFFF all slots free
    bool fail_create;
    NcErrRecord error;
  };
  const Case cases[] = {
      {"OtherClass", 0, 3, 0, 0xFFFF, false, {0, 32283, kManClass}},
      {"KpdInItsOwnClass", 4, kManClass, 2, 0xFFFF, false, {0, 32290, 2}},
      {"Full", 0, kManClass, 0, 0, false, {0, 32277, 0}},
      {"OutputEntryFails", 0, kManClass, 0, 0xFFFF, true, {0, 32215, 20901}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new class stays in force after the loop, and the last check of this test builds on it.
    if (c.kpd_class != 0) virt_interface(4, kpd_area_, man::ncNWC_IF_KPD, c.kpd_class);
    man::NcNwcIfRecord& b = record(c.module);
    // Cases share records, so `top` is set anew each time; 0 means that no slot is left.
    b.top = c.top != 0xFFFF ? c.top : b.capacity;
    const uint16_t top = b.top;
    g_fail_create = c.fail_create;
    NcObjRecord* o = axis(c.module, 1);
    DataPoint d;
    d.b[man::ncBRC_CLASS] = c.task_class;
    run(o, 416, 354, d.data());
    EXPECT_EQ(d.b[man::ncBRC_ERROR], 1);
    EXPECT_EQ(d.b[man::ncBRC_DONE], 0);
    EXPECT_EQ(last_error(o), c.error);
    EXPECT_EQ(b.top, top);  // a failed entry gives its slot back
    // A refusal leaves no half-filled place behind in the caller's record.
    EXPECT_EQ(d.offset(), 0u);
    EXPECT_EQ(d.bit_offset(), 0u);
    EXPECT_EQ(d.b[man::ncBRC_NODE], 0);
  }
  // The drive-over-I/O interface in its own class takes a data point of that class.
  DataPoint d;
  // Interface 4 is still in class 2 from the loop, and g_fail_create is still set from its last
  // case. The data point succeeds all the same, because a virtual frame needs no output entry.
  d.b[man::ncBRC_CLASS] = 2;
  run(axis(4), 416, 354, d.data());
  EXPECT_EQ(d.b[man::ncBRC_DONE], 1);
  EXPECT_EQ(d.offset(), 56u);
}

// The element's records per class: the manager's class takes its format,
// frame and multi-cycle mark; class 1, as the other class, has copy records
// of its own, and in the element's frame takes its slots from the back,
// below the manager's data points; a class's cycle errors refuse copies
// (32286) and data points (32285) of that class's record.
TEST_F(Coupling, TheElementsClassRecordsShapeTheInterfaceRecords) {
  auto* brc = reinterpret_cast<man::NcPlkBrcElement*>(fx_.list()->plk_area1) + 1;
  std::array<uint8_t, kBrcLength> own{};
  std::array<uint8_t, kBrcLength> other{};
  std::vector<man::NcNwcCopyRecord> other_copies(kBrcLength / 8);
  // The order in the element does not matter: entry 1 carries the manager's class and ends up in
  // record 0, entry 0 carries class 1 and ends up in record 1.
  brc->cls[1] = man::NcPlkBrcClass{};
  brc->cls[1].task_class = kManClass;
  brc->cls[1].code = 66;
  brc->cls[1].record_size = 8;
  brc->cls[1].multi_cycle = 1;
  brc->cls[1].cycle_us = 800;
  brc->cls[1].buffer = own.data();
  brc->cls[0] = man::NcPlkBrcClass{};
  brc->cls[0].task_class = 1;
  brc->cls[0].code = 64;
  brc->cls[0].record_size = 8;
  brc->cls[0].cycle_us = kCycle;
  brc->cls[0].buffer = other.data();
  brc->cls[0].copy_records = reinterpret_cast<uint8_t*>(other_copies.data());
  man::nc_plk_if_init_nw_coupling(fx_.list(), 1);
  const man::NcNwcIfRecord& m = record(2);
  EXPECT_EQ(m.error.error, 0);
  EXPECT_EQ(m.task_class, kManClass);
  EXPECT_EQ(m.code, 66);
  EXPECT_EQ(m.frame, own.data());
  EXPECT_EQ(m.multi_cycle, 1);
  // The cycle of 800 comes from the class entry and not from the element, whose own cycle is 400.
  EXPECT_EQ(m.cycle_value, 800u);
  const man::NcNwcIfRecord& o = record(2, 1);
  EXPECT_EQ(o.error.error, 0);
  EXPECT_EQ(o.task_class, 1);
  EXPECT_EQ(o.group.task_class, 1);
  EXPECT_EQ(o.frame, other.data());
  // Class 1 has a frame to itself here, so its copies may start at the front.
  EXPECT_EQ(o.from_end, 0);
  EXPECT_EQ(o.group.records, other_copies.data());

  // Both classes in the element's frame: class 1's copy of a simulated
  // sender of class 1 takes the last slot, the manager's data point the
  // one below it.
  brc->cls[1].buffer = brc->buffer;
  // With one frame for both classes, class 1 has to fill it from the back to keep clear of the
  // manager's copies at the front.
  brc->cls[0].buffer = brc->buffer;
  man::nc_plk_if_init_nw_coupling(fx_.list(), 1);
  EXPECT_EQ(record(2, 1).from_end, 1);
  // The sender's class selects the record: a simulated sender in class 1 makes the copy land in
  // record 1 of the receiver's interface.
  virt_interface(5, sim_area_[0], man::ncNWC_IF_SIM, 1);
  g_entries.clear();
  couple(axis(2), axis(5));
  EXPECT_TRUE(error_list(axis(2)).empty());
  EXPECT_EQ(g_entries, std::vector<std::string>{"%QBPL2.240.156:SINT[8]"});  // 100 + 7 × 8
  EXPECT_EQ(sent()[1], (Entry{922, {0xE0, 0x04}}));                         // 8 × 156
  // The copy of class 1 lowers the manager's `top` as a data point would, so the data point below
  // gets slot 6.
  EXPECT_EQ(record(2).top, 7);
  EXPECT_EQ(record(2, 1).used, 1);
  EXPECT_EQ(fx_.list()->coupling_flags[1], man::ncNWC_OTHER);
  DataPoint p;
  p.b[man::ncBRC_CLASS] = kManClass;
  run(axis(3), 416, 354, p.data());
  EXPECT_EQ(p.offset(), 48u);  // slot 6
  // The same sender channel again shares its slot.
  drive_.clear_sent();
  couple(axis(3), axis(5), 1, 2);
  EXPECT_EQ(sent()[1], (Entry{922, {0xE0, 0x04}}));
  EXPECT_EQ(record(2, 1).used, 1);

  // The two errors are kept apart: init_error answers data points, coupling_error answers copies.
  // They reach the record through the repeated initialisation, and the info is the cycle of the
  // class, 800.
  brc->cls[1].init_error = 32285;
  brc->cls[1].coupling_error = 32286;
  man::nc_plk_if_init_nw_coupling(fx_.list(), 1);
  couple(axis(2), axis(0));
  EXPECT_EQ(last_error(axis(2)), (NcErrRecord{0, 32286, 800}));
  DataPoint d;
  d.b[man::ncBRC_CLASS] = kManClass;
  run(axis(3), 416, 354, d.data());
  EXPECT_EQ(last_error(axis(3)), (NcErrRecord{0, 32285, 800}));
  EXPECT_EQ(d.b[man::ncBRC_DONE], 0);
}

// ---- the copy of the manager's cycle ----

TEST_F(Coupling, TheCopyMovesTheSendPositionsOfItsClassAndFlags) {
  // The two couplings carry different direction flags, so a copy run can be shown to pick one and
  // leave the other.
  couple(axis(5), axis(0));  // slot 0 of the first simulated frame
  couple(axis(2), axis(0, 1), 2);  // slot 0 of POWERLINK interface 1
  KpdSendPosition& p = fx_.module(0)->frames[0].fr_drv.send_position[0];
  // Master channel 2 of the second channel is index 1 in its send positions.
  KpdSendPosition& q = fx_.module(0)->frames[1].fr_drv.send_position[1];
  // The source changes on every pass, which shows that the copy reads the drive's frame anew each
  // time. A negative position has a non-zero low byte, so a wrong copy would show in the first
  // byte of the POWERLINK frame.
  for (int32_t cycle = 1; cycle <= 3; ++cycle) {
    p = {1000 * cycle, 0.25f};
    q = {-cycle, 0.5f};
    man::nw_coupling_copy_function(fx_.list(), kManClass, man::ncNWC_PLK_TO_SIM);
    KpdSendPosition got{};
    std::memcpy(&got, sim_area_[0].data(), sizeof got);
    EXPECT_EQ(got.integer, 1000 * cycle);
    EXPECT_EQ(got.fraction, 0.25f);
    // The POWERLINK frame's copies hold the other bit: not copied.
    EXPECT_EQ(plk_frame_[1][0], 0);
  }
  man::nw_coupling_copy_function(fx_.list(), kManClass, man::ncNWC_PLK_TO_NODE);
  KpdSendPosition got{};
  std::memcpy(&got, plk_frame_[1].data(), sizeof got);
  // The copy runs once after the loop and so takes the last value, -3.
  EXPECT_EQ(got.integer, -3);
  // Another class copies nothing.
  p = {7, 0.0f};
  // All three direction flags are given, so it is the class alone that keeps the 7 out of the
  // frame.
  man::nw_coupling_copy_function(fx_.list(), kManClass + 1, 0x07);
  std::memcpy(&got, sim_area_[0].data(), sizeof got);
  EXPECT_EQ(got.integer, 3000);
}

// Copies in another task class: that class's MC task-class task runs them
// with the flags of the other class, the manager's class never.
TEST_F(Coupling, TheTaskOfTheOtherClassCopiesItsGroups) {
  constexpr uint8_t kOther = 2;
  uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t dest[8] = {};
  // Without a watched word the copy is not gated, and without a second source it ends after the 8
  // bytes.
  man::NcNwcCopyRecord copy{source, dest, nullptr, nullptr, 0};
  man::NcNwcIfRecord& b = record(2, 1);
  b.task_class = kOther;
  b.group.task_class = kOther;
  b.group.records = &copy;
  b.group.count = 1;
  b.flags = man::ncNWC_PLK_TO_NODE;
  NcList* l = fx_.list();
  // Task records are indexed by class number minus 1.
  NcMcTaskRec& other = l->mc_task_recs[kOther - 1];
  NcMcTaskRec& manager = l->mc_task_recs[kManClass - 1];
  other.task.task_class = kOther;
  manager.task.task_class = kManClass;
  man::mc_cyc_us_task_TK_begin_funct(&other);
  EXPECT_EQ(dest[0], 0) << "no copy flags of the other class yet";
  // The task needs the class's flags in the list as well as those in the record; until now the
  // list's word was 0 and nothing was copied.
  l->coupling_flags[1] = man::ncNWC_PLK_TO_NODE;
  man::mc_cyc_us_task_TK_begin_funct(&manager);
  EXPECT_EQ(dest[0], 0) << "the manager's class copies in its own hook";
  man::mc_cyc_us_task_TK_begin_funct(&other);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 8), std::vector<uint8_t>(source, source + 8));
}

// The time stamp: the groups of POWERLINK interfaces in the class get the
// time plus their offset; other classes and virtual interfaces keep theirs.
TEST_F(Coupling, TheTimeStampReachesThePowerlinkGroupsOfItsClass) {
  record(0).group.time_offset = 50;
  // Moving this group to class 5 takes it out of the stamping, although its interface is a
  // POWERLINK one.
  record(2, 1).group.task_class = kManClass + 1;
  record(5).group.time_offset = 7;
  const uint32_t now = 1000;
  man::nw_coupling_timestamp_function(fx_.list(), kManClass, &now);
  // 1000 plus the offset of 50; groups without an offset get the plain time.
  EXPECT_EQ(record(0).group.time_stamp, 1050u);
  EXPECT_EQ(record(0, 1).group.time_stamp, 1000u);
  EXPECT_EQ(record(2).group.time_stamp, 1000u);
  EXPECT_EQ(record(2, 1).group.time_stamp, 0u);
  EXPECT_EQ(record(5).group.time_stamp, 0u);
  // Without a time the function leaves the stamps as they were.
  man::nw_coupling_timestamp_function(fx_.list(), kManClass, nullptr);
  EXPECT_EQ(record(0).group.time_stamp, 1050u);
}

// The manager's hook stamps its class's groups when another keeper owns
// the system time and the stamp flag is set; keeping the time itself it
// only keeps the time.
TEST_F(Coupling, TheManagersCycleStampsItsGroupsOnlyWhenAskedTo) {
  NcList* l = fx_.list();
  record(0).group.time_offset = 3;
  l->hook_keeps_time = 0;
  l->coupling_flags[2] = 0;
  man::nc_appl_task_TK_begin_funct(l);
  EXPECT_EQ(record(0).group.time_stamp, 0u);
  l->coupling_flags[2] = man::ncNWC_STAMP_MAN_CLASS;
  // The hook reads the clock itself, so its stamp can just be bounded by readings before and after
  // the call, both shifted by the offset of 3.
  const uint32_t before = RtkReadUsecCounter();
  man::nc_appl_task_TK_begin_funct(l);
  EXPECT_GE(record(0).group.time_stamp, before + 3);
  EXPECT_LE(record(0).group.time_stamp, RtkReadUsecCounter() + 3);
  // The old stamp is cleared and the stamp flag stays set, so a 0 afterwards is due to
  // hook_keeps_time alone.
  record(0).group.time_stamp = 0;
  l->hook_keeps_time = 1;
  man::nc_appl_task_TK_begin_funct(l);
  EXPECT_EQ(record(0).group.time_stamp, 0u);
}

TEST(CouplingCopy, AWatchedWordGatesTheCopyAndASecondSourceFollows) {
  uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t stamp[4] = {9, 9, 9, 9};
  // Room for both sources: 8 bytes of the first and 4 of the second behind them.
  uint8_t dest[12] = {};
  uint32_t watched = 0;
  // The last field holds the value of the watched word at the last copy. It starts at 0 like the
  // word itself, so the first run sees no change.
  man::NcNwcCopyRecord r{source, dest, stamp, &watched, 0};
  man::NcNwcGroup g{};
  g.count = 1;
  g.records = &r;
  man::nw_coupling_copy_records(&g);
  EXPECT_EQ(dest[0], 0);  // unchanged word: nothing
  watched = 5;
  man::nw_coupling_copy_records(&g);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
  // The word is still 5, now equal to the remembered value, so the new source byte 42 is not
  // copied.
  source[0] = 42;
  man::nw_coupling_copy_records(&g);
  EXPECT_EQ(dest[0], 1);
}

}  // namespace
