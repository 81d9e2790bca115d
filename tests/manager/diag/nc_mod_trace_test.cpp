// The module object's trace commands and the drives' hardware information,
// seen through a recording acyclic request: the start list the drive gets,
// the double-buffer upload of the trace data, the status poll, refused
// actions, a failing segment, a high-priority command run between the
// segments of an upload, and the hardware information of a drive with two
// slots in the network trace.
#include "nc_mod_trace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "acyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_cmd_record.h"
#include "nc_drive_hw_trace.h"
#include "nc_err_rec.h"
#include "nc_list_fixture.h"
#include "trace_entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the module object's commands through run() and plays the drive with record(), which keeps
// a copy of each request and answers from global tables. A test fills those tables, runs commands
// and then compares the ParIDs, the data and the state left in the object. The globals are shared
// by all tests here, so the fixture's constructor or the test itself has to reset them. Failures
// are chosen by request index, which ties them to the last time g_sent was emptied.
struct Sent {
  uint16_t par_id;
  uint8_t kind;
  Bytes data;
  uint8_t channel;
};

std::vector<Sent> g_sent;
std::map<uint16_t, Bytes> g_reads;          // answer data by ParID
std::map<size_t, NcErrRecord> g_failures;   // error answers by request index
// Runs on from one read to the next, so the bytes of successive segments form one counting
// sequence, modulo 256, and a lost or repeated segment would break it.
uint32_t g_segment_seed = 0;

uint16_t record(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                uint16_t length, uint16_t response_length, uint8_t, uint8_t channel, uint8_t) {
  const uint8_t* d = man::acyc_request_data(module);
  // The data is copied because the request area belongs to the module and is used again for the
  // next request.
  g_sent.push_back({par_id, kind, Bytes(d, d + length), channel});
  auto* answer = const_cast<uint8_t*>(man::acyc_response_data(module));
  std::memset(answer, 0, 252);
  if (kind == 0) {
    // A ParID with a prepared answer gets just that, whatever length was asked for, and does not
    // move the counter. Other reads are filled with counting bytes.
    if (auto r = g_reads.find(par_id); r != g_reads.end()) {
      std::memcpy(answer, r->second.data(), r->second.size());
    } else {
      for (uint16_t i = 0; i < response_length; ++i) answer[i] = static_cast<uint8_t>(g_segment_seed++);
    }
  }
  // The request is already in g_sent, so its index is the size minus one. Emptying g_sent restarts
  // the count, and an entry for 1 then hits the second request after that.
  if (auto f = g_failures.find(g_sent.size() - 1); f != g_failures.end()) {
    *error = f->second;
    return 1;
  }
  return 0;
}

std::vector<uint16_t> par_ids() {
  std::vector<uint16_t> p;
  for (const Sent& s : g_sent) p.push_back(s.par_id);
  return p;
}

Bytes u32_bytes(uint32_t v) {
  Bytes b(4);
  moviq::put_u32le(b.data(), v);
  return b;
}

class ModuleTrace : public ::testing::Test {
 protected:
  ModuleTrace() {
    g_sent.clear();
    g_reads.clear();
    g_failures.clear();
    g_segment_seed = 0;
    M_ = fx_.object(0, ncMODULE, 1);
    u_ = static_cast<NcModuleObj*>(M_->user);
    // Two 512-byte buffers of the trace upload.
    list()->area9_10 = buffers_[0];
    // The two addresses in the list are the halves of the double buffer, which the upload fills in
    // turn.
    list()->area9_end = buffers_[1];
    // This size counts the data without the 4 bytes of state, error and length in front of it,
    // hence the 4 + 512 of the arrays.
    moviq::put_u16le(u_->area9 + ncUPL_BUFFER_SIZE, 512);
  }
  NcList* list() { return fx_.list(); }
  void run(uint16_t command, uint16_t argument = 0) {
    fixtures::queue_command(M_, command, argument);
    // Step 1 marks the command as ready to run and step 2 as executed, also when the drive has
    // refused it; the outcome itself is in cmd_error.
    M_->cmd.step = 1;
    man::rzt_command_execute(list(), moviq::address_word(fx_.module(0)), moviq::address_word(M_),
                             moviq::address_word(u_), &record);
    EXPECT_EQ(M_->cmd.step, 2) << command;
  }
  uint8_t* buffer(uint32_t i) { return buffers_[i]; }
  uint32_t remaining() const { return moviq::get_u32le(list_block() + ncUPL_DB_REMAINING); }
  const uint8_t* list_block() const { return u_->list_block; }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  NcObjRecord* M_ = nullptr;
  NcModuleObj* u_ = nullptr;
  alignas(4) uint8_t buffers_[2][4 + 512] = {};
};

// The points in use are numbered without gaps: places 0 and 3 become the drive's entries 0 and 1.
// A further entry 2 with ParID 0 ends the list, since fewer points are set than the list can hold.
TEST_F(ModuleTrace, TheStartListNamesTheSetPointsInOrderAndEndsShortLists) {
  u_->test_par_ids[0] = 111;
  u_->test_par_ids[3] = 247;
  u_->trigger_par_id = 91;
  u_->trigger_event = 3;
  u_->trigger_threshold = 1.5f;
  u_->rec_time = 0.5f;
  u_->sample_time = 0.001f;
  run(man::ncMODCMD_TRACE_START);
  // Each point is a pair, its number in 140 and its ParID in 135. The trigger and the times
  // follow, and the start itself, value 260 in 137, is sent last, when everything it depends on
  // has been set.
  const std::vector<uint16_t> expected = {140, 135, 140, 135, 140, 135, 131, 132,
                                          133, 134, 142, 143, 141, 1062, 137};
  ASSERT_EQ(par_ids(), expected);
  const auto u16_at = [](size_t i) { return moviq::get_u16le(g_sent[i].data.data()); };
  EXPECT_EQ(u16_at(0), 0);
  EXPECT_EQ(u16_at(1), 111);
  EXPECT_EQ(u16_at(2), 1);
  EXPECT_EQ(u16_at(3), 247);
  EXPECT_EQ(u16_at(4), 2);  // the count
  EXPECT_EQ(u16_at(5), 0);
  EXPECT_EQ(u16_at(6), 91);
  EXPECT_EQ(g_sent[7].data, Bytes{3});
  float threshold = 0;
  std::memcpy(&threshold, g_sent[8].data.data(), 4);
  EXPECT_EQ(threshold, 1.5f);
  EXPECT_TRUE(g_sent[13].data.empty());
  EXPECT_EQ(u16_at(14), 260);
  for (const Sent& s : g_sent) EXPECT_EQ(s.channel, 1);  // the object's channel
  EXPECT_EQ(u_->trace_state, 20);
  // The start is marked both as running and as made by this controller.
  EXPECT_EQ(u_->trace_flags & (ncMTF_RUNNING | ncMTF_OWN_START), ncMTF_RUNNING | ncMTF_OWN_START);
  EXPECT_EQ(u_->trace_start_cycle, list()->cycle_counter);
  EXPECT_EQ(u_->cmd_error.error, 0);
}

// A point with an address sends its type in 136 and the address in 451 in place of 135. An address
// trigger likewise uses 136 and 458 in place of 131.
TEST_F(ModuleTrace, AddressPointsAndAnAddressTriggerGoByTypeAndAddress) {
  u_->test_addr[2] = {7, {}, 0x1000};
  u_->test_par_ids[2] = 55;  // the address wins over the ParID
  u_->test_addr[4] = {7, {}, 0};  // no address: by ParID
  u_->test_par_ids[4] = 66;
  u_->trigger_addr_type = 4;
  u_->trigger_address = 0x2000;
  run(man::ncMODCMD_TRACE_START);
  const std::vector<uint16_t> head = {140, 136, 451, 140, 135, 140, 135, 136, 458, 132};
  const std::vector<uint16_t> sent = par_ids();
  ASSERT_GE(sent.size(), head.size());
  // Compares the first ten requests, up to the trigger event; the rest of the list does not depend
  // on how points are named.
  EXPECT_EQ(std::vector<uint16_t>(sent.begin(), sent.begin() + 10), head);
  EXPECT_EQ(g_sent[1].data, Bytes{7});
  EXPECT_EQ(moviq::get_u32le(g_sent[2].data.data()), 0x1000u);
  EXPECT_EQ(moviq::get_u16le(g_sent[4].data.data()), 66);
  EXPECT_EQ(g_sent[7].data, Bytes{4});
  EXPECT_EQ(moviq::get_u32le(g_sent[8].data.data()), 0x2000u);
}

TEST_F(ModuleTrace, ARefusedStartLeavesTheTraceStateZeroAndItsError) {
  u_->test_par_ids[0] = 111;
  // Hits the second request, the ParID of the first point, so the list has to stop there and send
  // neither trigger nor start.
  g_failures[1] = NcErrRecord{135, 1002, 7};
  run(man::ncMODCMD_TRACE_START);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{140, 135}));
  EXPECT_EQ(u_->trace_state, 0);
  EXPECT_EQ(u_->trace_flags & ncMTF_RUNNING, 0);
  EXPECT_EQ(u_->cmd_error, (NcErrRecord{135, 1002, 7}));
  // A warning answer does not stop the list.
  g_sent.clear();
  g_failures.clear();
  u_->cmd_error = {};
  // The request function returns 1 for this answer too, so the decision to go on rests on the
  // error number, not on the return value.
  g_failures[0] = NcErrRecord{140, 0x8001, 0};
  run(man::ncMODCMD_TRACE_START);
  EXPECT_EQ(g_sent.back().par_id, 137);
  EXPECT_EQ(u_->trace_state, 20);
}

TEST_F(ModuleTrace, StopStatusAndARefusedAction) {
  run(601);
  ASSERT_EQ(par_ids(), (std::vector<uint16_t>{137}));
  // Stopping uses the same parameter as starting: 261 in 137, where the start sent 260.
  EXPECT_EQ(moviq::get_u16le(g_sent[0].data.data()), 261);
  // The status: 3 is recording, 1 finished.
  u_->trace_flags = ncMTF_RUNNING;
  g_reads[129] = Bytes{3};
  run(605);
  EXPECT_EQ(u_->trace_state, 3);
  EXPECT_EQ(u_->trace_flags, ncMTF_RUNNING);
  g_reads[129] = Bytes{1};
  run(605);
  EXPECT_EQ(u_->trace_state, 1);
  // The poll itself ends the running state once the drive reports that it has finished.
  EXPECT_EQ(u_->trace_flags, 0);
  // 604 enters its argument as the command's error; nothing goes to the drive.
  g_sent.clear();
  run(604, 32049);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(u_->cmd_error.error, 32049);
}

// A segment carries up to 252 bytes and a buffer takes whole segments only. Two make 504, a third
// would need 756 of the 512 bytes, so 600 - 504 = 96 bytes are left for the other buffer.
TEST_F(ModuleTrace, A600ByteUploadFillsOneBufferWith504BytesThenTheOtherWith96) {
  g_reads[1100] = u32_bytes(600);
  u_->area9[ncUPL_ENABLE] = 1;
  run(602);
  // The length comes from a prepared answer and leaves the counter alone, so the first uploaded
  // byte is 0.
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1062, 1100}));
  EXPECT_EQ(moviq::get_u32le(u_->area9 + ncUPL_LENGTH), 600u);
  EXPECT_EQ(remaining(), 600u);
  EXPECT_NE(u_->trace_flags & ncMTF_DATA_AVAILABLE, 0);

  g_sent.clear();
  run(603);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1060, 1060}));
  EXPECT_EQ(buffer(0)[ncUPL_BUF_STATE], ncUPL_MORE);
  EXPECT_EQ(moviq::get_u16le(buffer(0) + ncUPL_BUF_LENGTH), 504);
  for (uint32_t i = 0; i < 504; ++i) ASSERT_EQ(buffer(0)[4 + i], static_cast<uint8_t>(i)) << i;
  // The index has moved to the other buffer, which the next 603 fills.
  EXPECT_EQ(moviq::get_u32le(list_block() + ncUPL_DB_INDEX), 1u);

  g_sent.clear();
  run(603);
  ASSERT_EQ(par_ids(), (std::vector<uint16_t>{1061}));
  EXPECT_EQ(buffer(1)[ncUPL_BUF_STATE], ncUPL_LAST);
  EXPECT_EQ(moviq::get_u16le(buffer(1) + ncUPL_BUF_LENGTH), 96);
  // The sequence continues across the buffers: 504 modulo 256 is 248.
  EXPECT_EQ(buffer(1)[4], static_cast<uint8_t>(504));
  EXPECT_EQ(remaining(), 0u);
}

TEST_F(ModuleTrace, UploadFailuresGoIntoTheUploadRecord) {
  // Without the upload enable byte nothing is read.
  g_reads[1100] = u32_bytes(600);
  // The start of the upload still runs without the enable byte; it is the reading by 603 that
  // depends on it.
  run(602);
  g_sent.clear();
  run(603);
  EXPECT_TRUE(g_sent.empty());
  // A failing second segment: the buffer ends with its error.
  u_->area9[ncUPL_ENABLE] = 1;
  // The 603 before it sent nothing, so index 1 is the second segment of the next upload step.
  g_failures[1] = NcErrRecord{1060, 1052, 0};
  run(603);
  EXPECT_EQ(buffer(0)[ncUPL_BUF_STATE], ncUPL_LAST);
  EXPECT_EQ(buffer(0)[ncUPL_BUF_ERROR], 1);
  // The first segment stays valid: the buffer is closed with its 252 bytes, and the error byte
  // tells the reader that the rest is missing.
  EXPECT_EQ(moviq::get_u16le(buffer(0) + ncUPL_BUF_LENGTH), 252);
  EXPECT_EQ(moviq::get_u16le(u_->area9 + ncUPL_ERROR), 1052);
  EXPECT_EQ(u_->cmd_error.error, 1052);
  // A buffer that cannot take one segment is not filled.
  g_sent.clear();
  // 100 bytes are less than one segment of 252, so the command is refused before anything is asked
  // of the drive.
  moviq::put_u16le(u_->area9 + ncUPL_BUFFER_SIZE, 100);
  run(603);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(u_->cmd_error.error, 32328);
  moviq::put_u16le(u_->area9 + ncUPL_BUFFER_SIZE, 512);
  // A refused upload start.
  g_sent.clear();
  // The first request of the start is 1062 and the second reads the length from 1100, which is the
  // one refused here.
  g_failures = {{1, NcErrRecord{1100, 1001, 0}}};
  run(602);
  EXPECT_EQ(moviq::get_u16le(u_->area9 + ncUPL_ERROR), 1001);
}

TEST_F(ModuleTrace, AQueuedHighPriorityCommandRunsBetweenTheSegments) {
  g_reads[1100] = u32_bytes(600);
  u_->area9[ncUPL_ENABLE] = 1;
  run(602);
  // A setup save of the channel's axis waits in the high-priority FIFO.
  NcObjRecord* other = fx_.object(0, ncMODULE, 2);
  // The command belongs to the module object of another channel, so running it must not disturb
  // the upload of M_ that it interrupts.
  other->hprio.command = ncMODCMD_SETUP_SAVE;
  other->hprio.step = 1;
  uint8_t* entry = nullptr;
  uint16_t next = 0;
  NcFifo* fifo = list()->hprio_fifo;
  // Gives the place for the entry and the write offset that follows it. The entry is filled first
  // and becomes visible to the reader when the offset is stored.
  ASSERT_EQ(man::nc_fifo_get_p_wr_data(fifo, &entry, &next), 0);
  const NcIdleMsg message{ncIDLE_HPRIO_MODULE_CMDS, moviq::address_word(fx_.module(0)),
                          moviq::address_word(other), moviq::address_word(other->user)};
  std::memcpy(entry, &message, sizeof message);
  fifo->wr_offset = next;
  run(603);
  // run() executes commands of M_ alone, so the step of the other object can only have been
  // advanced by the upload taking the message out of the FIFO.
  EXPECT_EQ(other->hprio.step, 2);
  EXPECT_EQ(fifo->rd_offset, fifo->wr_offset);
}

// ---- the drives' hardware information ----

TEST(DriveHwTrace, ADriveWithTwoSlotsIsReadSlotBySlotIntoTheTrace) {
  fixtures::NcListFixture fx{{fixtures::FixtureModule{}, fixtures::FixtureModule{0x8001, 2}}};
  // This test does not use the fixture, so it resets the shared tables itself.
  g_sent.clear();
  g_failures.clear();
  g_reads = {{10280, u32_bytes(77)}, {10264, u32_bytes(1234)}, {10272, u32_bytes(99)},
             {1162, Bytes{1}},         {1170, Bytes{2}},          {10288, Bytes{'B', 'A'}}};
  fx.module(0)->boot_state = 40;
  fx.module(1)->boot_state = 16;  // not booted: not asked
  // The list has either the 32-bit or the 16-bit ring; tracing has to be enabled before the call,
  // or there would be no entries to compare.
  uint8_t* ring = fx.list()->trace32 != nullptr ? fx.list()->trace32 : fx.list()->trace16;
  ASSERT_NE(ring, nullptr);
  ring[offsetof(NetTraceHeader16, enabled)] = 1;
  // Counts the entries present before the call, so they can be passed over below.
  const size_t before = fixtures::trace_entries(fx.list()).size();
  man::rzt_read_drive_hw_info_all_ncmod(fx.list(), &record);
  const std::vector<uint16_t> slot = {10240, 10280, 10264, 10272, 10288};
  // The drive itself is read first under number 0, with six requests. The two slots follow with
  // five each under the numbers 2 and 3, so their first requests have the indexes 6 and 11.
  std::vector<uint16_t> expected = {10240, 10280, 10264, 10272, 1162, 1170};
  expected.insert(expected.end(), slot.begin(), slot.end());
  expected.insert(expected.end(), slot.begin(), slot.end());
  ASSERT_EQ(par_ids(), expected);
  EXPECT_EQ(moviq::get_u16le(g_sent[0].data.data()), 0);
  EXPECT_EQ(moviq::get_u16le(g_sent[6].data.data()), 2);
  EXPECT_EQ(moviq::get_u16le(g_sent[11].data.data()), 3);
  // The entries: identification, product type, then per slot its number,
  // product code and revision as texts.
  std::vector<std::pair<uint16_t, std::string>> entries;
  const std::vector<fixtures::TraceEntry> all = fixtures::trace_entries(fx.list());
  for (size_t i = before; i < all.size(); ++i) {
    const uint16_t id = moviq::get_u16le(all[i].data.data());
    if (id < 0xFF00) continue;  // the requests themselves
    // The text starts behind the 2-byte identifier and has up to 6 characters; a shorter one ends
    // at its first zero.
    entries.emplace_back(id, std::string(reinterpret_cast<const char*>(all[i].data.data() + 2),
                                         strnlen(reinterpret_cast<const char*>(all[i].data.data() + 2), 6)));
  }
  // The product type 77 is the character code of M. The slots are numbered from 1 in the trace
  // although the drive knows them as 2 and 3, and the revision bytes B, A appear in reverse order
  // as "AB".
  const std::vector<std::pair<uint16_t, std::string>> expected_entries = {
      {65475, ""},    {65474, ""},     {65464, "M"},  // product type 77
      {65460, "\x01"}, {65458, "1234"}, {65457, "AB"},
      {65460, "\x02"}, {65458, "1234"}, {65457, "AB"}};
  ASSERT_EQ(entries.size(), expected_entries.size());
  // The first two entries are covered by the count alone; from the product type on, identifier and
  // text must both agree.
  for (size_t i = 2; i < entries.size(); ++i) EXPECT_EQ(entries[i], expected_entries[i]) << i;
  // A skipped module and a failed request end the module.
  g_sent.clear();
  fx.module(0)->hw_info_skip = 1;
  man::rzt_read_drive_hw_info_all_ncmod(fx.list(), &record);
  EXPECT_TRUE(g_sent.empty());
  fx.module(0)->hw_info_skip = 0;
  // The skipped call sent nothing, so index 1 is the second request of the next call. Its failure
  // ends the reading at once, with no slot requests after it.
  g_failures[1] = NcErrRecord{10280, 1001, 0};
  man::rzt_read_drive_hw_info_all_ncmod(fx.list(), &record);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{10240, 10280}));
}

}  // namespace
