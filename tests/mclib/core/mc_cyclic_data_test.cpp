// The per-cycle work on the cyclic drive data, on records in memory: one
// module entry with one POWERLINK channel whose to-drive, from-drive and
// monitor buffers the test plays the drive on. The record-request ring
// matches the drive's echo to the record it carries, the read image and the
// confirmed destinations are filled, the write slots are sent, the divisor
// spaces the work, and the monitor data give the modulo position and the
// actual velocity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mc_cyclic_data.h"

namespace {

using mc::McMod;
using mc::McObj;

// One byte of this table gives the number of slots per record, and read_slot() uses it to find a
// record's first slot. Fixture and code under test thus work with the same layout.
const uint8_t kLayoutPlk[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};

// One channel with two objects, linked by raw pointers in both directions and to the buffers
// inside this struct. A Channel must therefore stay where it was built; a moved one would still
// point into the old buffers.
struct Channel {
  Channel() {
    // new without an initialiser leaves plain members undefined, so the records are zeroed before
    // any field is set. Zero also means a free slot, an empty ring and counters at 0.
    std::memset(mod.get(), 0, sizeof(McMod));
    std::memset(objs.get(), 0, 2 * sizeof(McObj));
    std::memset(nc_mod.get(), 0, sizeof(NcModRecord));
    for (NcObjRecord& h : headers) h = NcObjRecord{};
    entry.nc_mod = nc_mod.get();
    entry.cyc_layout = kLayoutPlk;
    entry.first_mc_mod = mod.get();
    entry.mc_list = &list;
    mod->axis = objs.get();
    for (int i = 0; i < 2; ++i) {
      McObj& o = objs[i];
      o.mc_mod = mod.get();
      o.nc_obj = &headers[i];
      // Factor 1 and its inverse pass drive units through unchanged. A zero inverse would turn
      // every velocity into 0.
      o.modulo.factor = 1;
      o.modulo.inv_factor = 1.0f;
      headers[i].mapped = 1;
      headers[i].channel_exists = 1;
    }
    NcModCycCfg& c = nc_mod->cyc_cfg[0];
    c.to_drv_configured = 1;
    c.to_drv_data = to;
    c.to_drv_length = sizeof to;
    c.fr_drv_configured = 1;
    c.fr_drv_data = from;
    c.fr_drv_length = sizeof from;
    c.monitor_served = 1;
    c.monitor_data = monitor;
    c.monitor_length = sizeof monitor;
    nc_mod->used_channels = 1;
    nc_mod->cyc_task_byte = 1;
    // Divisor and counter at 1 make each process() call do the full work, so tests can count calls
    // as telegrams.
    mod->divisor = 1;
    mod->divisor_counter = 1;
    mod->records_in_use = 1;
    list.module_count = 1;
    list.mod_entries = &entry;
  }
  // A read slot of record r: ParID, frame position, image offset, size.
  mc::CyclicReadSlot& read_slot(uint8_t r, uint8_t index, uint16_t par_id, uint16_t frame_pos,
                                uint16_t image_offset, uint8_t size) {
    // Slots lie record after record, so the index is the record times the slots per record, plus
    // the place within it. The slot starts confirmed, and the record's counts and byte sum are
    // kept in step with it.
    mc::CyclicReadSlot& s = mod->read_slots[r * kLayoutPlk[mc::mcLAYOUT_SLOTS_PER_RECORD] + index];
    s = mc::CyclicReadSlot{par_id, frame_pos, image_offset, size, 1, 0, {}, nullptr};
    mc::CyclicRecordCount& n = mod->record_counts[r];
    (size == 1 ? n.one_byte : size == 2 ? n.two_byte : n.four_byte) += 1;
    n.bytes_used = static_cast<uint8_t>(n.bytes_used + size);
    return s;
  }
  void process() { mc::ProcessCyclicPlkData(0, &entry); }
  // User data start after two leading bytes, the first of which is the telegram counter.
  // request_slot is the position of the record request within the user data.
  uint8_t requested() const { return to[2 + mod->request_slot]; }
  // The drive answers the to-drive telegram with this counter, carrying the
  // record it asked for: values[k] at frame position k of that record.
  void answer(uint8_t counter, const std::vector<uint8_t>& values) {
    from[0] = counter;
    // Clears the previous answer, so that bytes not given in values read as 0. At most 18 values
    // fit behind the two leading bytes.
    std::memset(from + 2, 0, sizeof from - 2);
    std::memcpy(from + 2, values.data(), values.size());
  }

  mc::McList list{};
  mc::McModEntry entry{};
  std::unique_ptr<McMod> mod{new McMod};
  std::unique_ptr<McObj[]> objs{new McObj[2]};
  std::unique_ptr<NcModRecord> nc_mod{new NcModRecord};
  NcObjRecord headers[2];
  uint8_t to[20] = {};
  uint8_t from[20] = {};
  uint8_t monitor[16] = {};
};

TEST(CyclicTelegram, RequestsTheRecordsInUseInTurnAndARaisedCountJoinsTheRotation) {
  Channel ch;
  ch.mod->records_in_use = 3;
  std::vector<int> asked;
  for (int i = 0; i < 6; ++i) {
    ch.process();
    asked.push_back(ch.requested());
  }
  // The request is advanced before it is sent: starting from 0, the first telegram asks for 1, and
  // after 2 the rotation returns to 0.
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(ch.to[0], 6);  // one telegram a call
  EXPECT_EQ(ch.mod->last_counter_sent, 6);
  ch.process();  // asks for 1
  ch.mod->records_in_use = 4;
  asked.clear();
  for (int i = 0; i < 5; ++i) {
    ch.process();
    asked.push_back(ch.requested());
  }
  EXPECT_EQ(asked, (std::vector<int>{2, 3, 0, 1, 2}));
}

TEST(CyclicTelegram, AnEchoedCounterFillsTheImageAndTheConfirmedDestinations) {
  Channel ch;
  ch.mod->records_in_use = 2;
  int32_t dest4 = 0;
  uint16_t dest2 = 0;
  uint8_t dest1 = 0xEE;
  ch.read_slot(1, 0, 111, 0, 20, 4).destination = &dest4;
  ch.read_slot(1, 1, 277, 4, 24, 2).destination = &dest2;
  mc::CyclicReadSlot& pending = ch.read_slot(1, 2, 194, 6, 26, 1);
  pending.destination = &dest1;
  // An unconfirmed slot already gets its bytes into the image, while its destination must keep
  // 0xEE until the set-up is finished.
  pending.confirmed = 0;  // still being set up: image only
  ch.process();           // telegram 1 asks for record 1
  ASSERT_EQ(ch.requested(), 1);
  ch.process();           // telegram 2 asks for record 0
  // The drive answers telegram 1 now.
  ch.answer(1, {0x78, 0x56, 0x34, 0x12, 0x22, 0x11, 0x7F});
  ch.process();
  EXPECT_EQ(dest4, 0x12345678);
  EXPECT_EQ(dest2, 0x1122);
  EXPECT_EQ(dest1, 0xEE);
  EXPECT_EQ(ch.mod->read_image[26], 0x7F);
  int32_t image;
  std::memcpy(&image, &ch.mod->read_image[20], 4);
  EXPECT_EQ(image, 0x12345678);
  EXPECT_EQ(ch.mod->last_record_received, 1);
  EXPECT_EQ(ch.mod->last_counter_echoed, 1);
  EXPECT_EQ(ch.mod->request_ring.read_index, 1);
  // The same echo again is not matched a second time.
  dest4 = 0;
  ch.process();
  EXPECT_EQ(dest4, 0);
}

TEST(CyclicTelegram, AnEchoNotInTheRingCopiesNothingAndTheWorkGoesOn) {
  Channel ch;
  ch.mod->records_in_use = 2;
  int32_t dest = 0;
  ch.read_slot(0, 0, 111, 0, 0, 4).destination = &dest;
  ch.read_slot(1, 0, 111, 0, 20, 4).destination = &dest;
  ch.process();
  // Only counter 1 has been sent, so 200 matches no request. The echo is still recorded and the
  // next telegram goes out, but no data are copied, as their record is unknown.
  ch.answer(200, {1, 2, 3, 4});
  const uint8_t before = ch.requested();
  ch.process();
  EXPECT_EQ(dest, 0);
  EXPECT_NE(ch.requested(), before);
  EXPECT_EQ(ch.to[0], 2);
  EXPECT_EQ(ch.mod->last_counter_echoed, 200);
}

TEST(CyclicTelegram, ADriveLaggingMoreThanFifteenTelegramsLosesTheOldestRequests) {
  Channel ch;
  int32_t dest = 0;
  ch.read_slot(0, 0, 111, 0, 0, 4).destination = &dest;
  // Counters start at 1, so an echo of 0 matches none of the telegrams sent in the loop.
  ch.answer(0, {9});
  for (int i = 0; i < 16; ++i) ch.process();  // telegrams 1..16, none answered
  ch.answer(1, {5});
  ch.process();
  EXPECT_EQ(dest, 0);  // telegram 1 was dropped
  // Telegram 17 has been sent meanwhile, so fifteen kept requests reach back to 3, the oldest one
  // sure to be there.
  ch.answer(3, {6});
  ch.process();
  EXPECT_EQ(dest, 6);  // telegram 3 is still there
}

TEST(CyclicTelegram, WriteSlotsAreSentFromSourceOrConfirmedValueUpToTheFirstFree) {
  Channel ch;
  ch.mod->request_slot = 0;
  ch.mod->entry_sizes[0] = 1;
  const int32_t speed = -123456;
  // w[4] stays zero and so ends the walk over the slots; w[5] is confirmed but must not be sent.
  // Positions count from the user data: position 1 is to[3], 5 is to[7], and the untouched 7 and 8
  // are to[9] and to[10].
  mc::CyclicWriteSlot* w = ch.mod->write_slots;
  w[0] = {234, 1, 0, 0, &ch.mod->record_next, {}};  // the record request
  w[1] = {1194, 1, 0, 1, const_cast<int32_t*>(&speed), {}};
  w[2] = {500, 1, 0, 5, nullptr, {0xAA, 0xBB, 0, 0}};
  w[3] = {501, 0, 0, 7, nullptr, {0xCC, 0, 0, 0}};  // not yet confirmed
  w[5] = {502, 1, 0, 8, nullptr, {0xDD, 0, 0, 0}};  // behind a free slot
  ch.mod->entry_sizes[1] = 4;
  ch.mod->entry_sizes[5] = 2;
  ch.mod->entry_sizes[7] = 1;
  ch.mod->entry_sizes[8] = 1;
  ch.process();
  int32_t sent;
  std::memcpy(&sent, ch.to + 3, 4);
  EXPECT_EQ(sent, speed);
  EXPECT_EQ(ch.to[7], 0xAA);
  EXPECT_EQ(ch.to[8], 0xBB);
  EXPECT_EQ(ch.to[9], 0);
  EXPECT_EQ(ch.to[10], 0);
}

TEST(CyclicTelegram, TheDivisorSpacesTheWorkAndAnUnconfiguredChannelKeepsItsCounter) {
  Channel ch;
  ch.mod->divisor = 3;
  ch.mod->divisor_counter = 3;
  std::vector<int> counters;
  for (int i = 0; i < 7; ++i) {
    ch.process();
    counters.push_back(ch.to[0]);
  }
  // The counter runs down from 3 and the work is done when it reaches 0, so telegrams go out in
  // calls 3 and 6.
  EXPECT_EQ(counters, (std::vector<int>{0, 0, 1, 1, 1, 2, 2}));

  Channel idle;
  NcModCycCfg& c = idle.nc_mod->cyc_cfg[0];
  c.to_drv_configured = 0;
  c.fr_drv_configured = 0;
  idle.process();
  EXPECT_EQ(idle.mod->divisor_counter, 0);  // not reloaded
  // The one-byte counter wraps from 0 to 255, and 255 calls bring it to 1.
  for (int i = 0; i < 255; ++i) idle.process();
  EXPECT_EQ(idle.mod->divisor_counter, 1);
  idle.process();
  EXPECT_EQ(idle.mod->divisor_counter, 0);  // at 0 again after 256 calls
  EXPECT_EQ(idle.to[0], 0);
}

TEST(CyclicTelegram, OnlyToDriveDataKeepsTheRecordRequestAndSends) {
  Channel ch;
  ch.nc_mod->cyc_cfg[0].fr_drv_configured = 0;
  ch.mod->record_next = 2;
  ch.process();
  ch.process();
  // Without from-drive data the rotation does not advance, so record 2 is asked for again while
  // the telegram counter still rises.
  EXPECT_EQ(ch.requested(), 2);
  EXPECT_EQ(ch.to[0], 2);
  EXPECT_EQ(ch.mod->request_ring.read_index, 0);
}

TEST(CyclicTelegram, SlotsThatLieOutsideTheirBuffersAreNotCopied) {
  Channel ch;
  int32_t dest = 0;
  ch.read_slot(0, 0, 111, 16, 0, 4).destination = &dest;  // 2 + 16 + 4 > 20
  ch.read_slot(0, 1, 112, 0, 318, 4);                     // past the image
  // The value would start at 2 + 17 = 19 and need four bytes of a 20-byte buffer. The slot is
  // skipped as a whole, so not even the one byte that would fit is written.
  ch.mod->write_slots[0] = {1194, 1, 0, 17, nullptr, {1, 2, 3, 4}};
  ch.mod->entry_sizes[17] = 4;
  ch.process();
  ch.answer(1, std::vector<uint8_t>(18, 0x55));
  ch.process();
  EXPECT_EQ(dest, 0);
  EXPECT_EQ(ch.to[19], 0);
}

// Eight bytes per object: an int32 position, then a float velocity. The second object's data
// follow at offset 8.
void put_monitor(uint8_t* m, int32_t pos, float vel) {
  std::memcpy(m, &pos, 4);
  std::memcpy(m + 4, &vel, 4);
}

TEST(MonitorData, GiveTheModuloPositionAndActualVelocityOfBothAxes) {
  Channel ch;
  McObj& axis = ch.objs[0];
  McObj& virt = ch.objs[1];
  axis.modulo.period = 1000;
  axis.modulo.factor = 10;
  axis.modulo.inv_factor = 0.1f;
  // 1500 with a period of 1000 splits into offset 1000 and position 500; times 0.1 this gives 50
  // user units, and the velocity 250 gives 25. The second object has period 0, so its -7 passes
  // through without wrapping.
  put_monitor(ch.monitor, 1500, 250.0f);
  put_monitor(ch.monitor + 8, -7, -2.0f);
  mc::ProcessMonitorData(0, &ch.entry, &ch.headers[0]);
  EXPECT_EQ(axis.modulo.act_pos_in_period, 500);
  EXPECT_EQ(axis.modulo.act_period_offset, 1000);
  EXPECT_EQ(axis.modulo.act_user_pos, 50.0f);
  EXPECT_EQ(axis.act_vel, 25.0f);
  EXPECT_EQ(std::memcmp(axis.monitor, ch.monitor, 8), 0);
  EXPECT_EQ(virt.modulo.act_pos_in_period, -7);
  EXPECT_EQ(virt.act_vel, -2.0f);
}

TEST(MonitorData, SkipObjectsHomingPendingOrUnmappedAndChannelsNotServed) {
  Channel ch;
  put_monitor(ch.monitor, 1500, 250.0f);
  put_monitor(ch.monitor + 8, 1500, 250.0f);
  ch.objs[0].PLCopenAxisState = 768;
  ch.objs[1].position_pending = 1;
  mc::ProcessMonitorData(0, &ch.entry, &ch.headers[0]);
  EXPECT_EQ(ch.objs[0].modulo.act_pos_in_period, 0);
  EXPECT_EQ(ch.objs[1].modulo.act_pos_in_period, 0);
  // Each step lifts the previous obstacle before it sets the next, so one condition at a time
  // explains why velocity stays 0.
  ch.objs[0].PLCopenAxisState = 512;
  ch.headers[0].mapped = 0;
  mc::ProcessMonitorData(0, &ch.entry, &ch.headers[0]);
  EXPECT_EQ(ch.objs[0].act_vel, 0.0f);
  ch.headers[0].mapped = 1;
  ch.nc_mod->cyc_cfg[0].monitor_served = 0;
  mc::ProcessMonitorData(0, &ch.entry, &ch.headers[0]);
  EXPECT_EQ(ch.objs[0].act_vel, 0.0f);
  ch.nc_mod->cyc_cfg[0].monitor_served = 1;
  // The first object's 8 bytes would fit, but the buffer must hold both objects, or neither is
  // processed.
  ch.nc_mod->cyc_cfg[0].monitor_length = 8;  // shorter than two objects
  mc::ProcessMonitorData(0, &ch.entry, &ch.headers[0]);
  EXPECT_EQ(ch.objs[0].act_vel, 0.0f);
}

TEST(TaskClassWork, ServesTheChannelsOfItsClassOnceTheModuleRuns) {
  Channel ch;
  ch.nc_mod->cyc_cfg[0].task_class = 3;
  put_monitor(ch.monitor, 42, 0.0f);
  const auto list = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ch.list));
  mc::TcFunctCyclicPlkData(2, list);
  // A call for another task class must leave the channel alone, so its telegram counter is still
  // 0.
  EXPECT_EQ(ch.to[0], 0);
  mc::TcFunctCyclicPlkData(3, list);
  EXPECT_EQ(ch.to[0], 1);
  EXPECT_EQ(ch.objs[0].modulo.act_pos_in_period, 42);
  // From here on the counter staying at 1 is the proof that a call did nothing. Each of the three
  // conditions alone has to stop the work.
  ch.nc_mod->cyc_task_byte = 0;  // cyclic operation stopped
  mc::TcFunctCyclicPlkData(3, list);
  EXPECT_EQ(ch.to[0], 1);
  ch.nc_mod->cyc_task_byte = 1;
  ch.headers[0].channel_exists = 0;  // the drive lost the channel
  mc::TcFunctCyclicPlkData(3, list);
  EXPECT_EQ(ch.to[0], 1);
  ch.headers[0].channel_exists = 1;
  ch.mod->excluded = 1;
  mc::TcFunctCyclicPlkData(3, list);
  EXPECT_EQ(ch.to[0], 1);
}

}  // namespace
