// The cyclic parameter channel: request and answer through a channel's
// frames, the toggle and its echo, the answer time-out in cycles, the
// refusal of a second request, error answers and the trace entries.
#include "cyc_par_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "trace_entries.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::TraceEntry;

constexpr uint8_t kChannel = 1;
constexpr uint32_t kCycleUs = 400;
// Counted in cycles, while the time-out error reports microseconds: 20 cycles of 400 µs give 8000.
constexpr uint16_t kTimeoutCycles = 20;
constexpr uint8_t kRequester = 0x42;

class CycChannel : public ::testing::Test {
 protected:
  CycChannel() {
    module()->cycle_time_us = kCycleUs;
    module()->acyc.cyc_timeout = kTimeoutCycles;
    // Tracing must be on before the first request, because the tests count the entries written
    // from then on.
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  }
  NcModRecord* module() { return fx_.module(0); }
  NcCycParRequest& request() { return module()->channels[kChannel].cyc_request; }
  NcChanFrames& frames() { return module()->frames[kChannel]; }
  // Moves only the manager's counter. No other code runs, so a test decides exactly how many
  // cycles lie between a request and its check.
  void cycles(uint32_t n) { fx_.list()->cycle_counter += n; }

  // Fills the channel's request record and then starts it. The return value is 0 when the request
  // went out and 1 when it was refused; a refusal leaves its reason in error_.
  uint16_t send(uint8_t kind, uint16_t par_id, std::initializer_list<uint8_t> data = {}) {
    request().par_id = par_id;
    request().length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), request().data);
    return man::cyc_par_requ(module(), &error_, kind, kRequester, kChannel);
  }
  // The drive's answer as a drive writes it: data, ParID, echoes, the toggle
  // echo last.
  void drive_answers(uint16_t par_id, std::array<uint8_t, 6> data) {
    // The echoes are copied from the outgoing frame as it stands now, so this must be called after
    // the send it answers. Called earlier, it would echo the previous toggle.
    CycFrameFrDrv& fr = frames().fr_drv;
    std::memcpy(fr.data, data.data(), 6);
    fr.par_id = par_id;
    fr.command_echo = frames().to_drv.command;
    fr.toggle_echo = frames().to_drv.toggle;
  }
  // Forms an error answer: the number in bytes 0 and 1, the info in bytes 2 to 5, both low byte
  // first. Number 1 with info 7 becomes 1, 0, 7, 0, 0, 0.
  void drive_fails(uint16_t number, uint32_t info) {
    std::array<uint8_t, 6> d{};
    moviq::put_u16le(d.data(), number);
    moviq::put_u32le(d.data() + 2, info);
    drive_answers(man::ncCYC_ERROR_ANSWER, d);
  }
  // Returns 1 while the answer is outstanding and 0 once the request has ended, whether by an
  // answer, an error answer or the time-out. error_ tells these apart.
  uint16_t check() { return man::cyc_par_resp(module(), &error_, kChannel); }
  std::vector<TraceEntry> trace() { return fixtures::trace_entries(fx_.list()); }
  // The module's cyclic tags: write request, write answer, read request, read answer.
  uint32_t tag(uint32_t k) { return module()->trace_ids[ncTRID_1282 + k]; }

  NcListFixture fx_{{FixtureModule{0x8001, 3, 0}}};
  NcErrRecord error_{};
};

TEST_F(CycChannel, WriteGoesOutWithTheToggleAndIsAnsweredTheNextCycle) {
  // The base must survive in the command byte: with 0x10 here, the write goes out as 0x11.
  frames().command_base = 0x10;
  const uint8_t toggle = frames().to_drv.toggle;
  ASSERT_EQ(send(man::ncACCESS_WRITE, 584, {0x44, 0x33, 0x22, 0x11}), 0);
  const CycFrameToDrv& to = frames().to_drv;
  EXPECT_EQ(to.par_id, 584);
  EXPECT_EQ(moviq::get_u32le(to.data), 0x11223344u);
  // The request has four data bytes, so the fifth byte of the frame must be sent as 0.
  EXPECT_EQ(to.data[4], 0);
  EXPECT_EQ(to.command, 0x11);
  // The cast keeps the comparison in eight bits, where 255 is followed by 0.
  EXPECT_EQ(to.toggle, static_cast<uint8_t>(toggle + 1));
  EXPECT_EQ(request().outstanding, 1);
  // Not answered yet: the manager waits.
  EXPECT_EQ(check(), 1);
  cycles(1);
  drive_answers(584, {});
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(request().answer_par_id, 584);
  EXPECT_EQ(request().outstanding, 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));

  const std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].tag, tag(0));
  // An entry holds the ParID low byte first, then the six data bytes: 584 is 0x0248, hence 0x48,
  // 0x02, followed by the value and two zeros.
  EXPECT_EQ(t[0].data, (std::array<uint8_t, 8>{0x48, 0x02, 0x44, 0x33, 0x22, 0x11, 0, 0}));
  EXPECT_EQ(t[0].marks, (std::array<uint8_t, 4>{0x11, to.toggle, kRequester, kChannel}));
  EXPECT_EQ(t[1].tag, tag(1));
  // The answer repeats the marks of its request (command, toggle, requester, channel), which lets
  // the two entries be paired.
  EXPECT_EQ(t[1].marks, (std::array<uint8_t, 4>{0x11, to.toggle, kRequester, kChannel}));
}

TEST_F(CycChannel, ReadAnswerDataArriveInTheRequest) {
  ASSERT_EQ(send(man::ncACCESS_READ, 151), 0);
  cycles(1);
  drive_answers(151, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(request().answer_par_id, 151);
  EXPECT_EQ((std::array<uint8_t, 6>{request().answer[0], request().answer[1], request().answer[2],
                                    request().answer[3], request().answer[4], request().answer[5]}),
            (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  const std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].tag, tag(2));
  EXPECT_EQ(t[1].tag, tag(3));
}

struct TimeoutCase {
  const char* name;
  uint8_t kind;
  uint32_t answer_after;  // cycles after the request; 0 never
  // The expected error when no answer comes: 32010 for a read, 32011 for a write. Rows that are
  // answered carry 0 and return before it is compared.
  uint16_t error;
};

class CycTimeout : public CycChannel, public ::testing::WithParamInterface<TimeoutCase> {};

// The time-out is exceeded only when more cycles than it have passed: the
// answer seen 20 cycles after the request still counts, the check after 21
// reports the time-out (in µs) and leaves the answer ParID 0.
TEST_P(CycTimeout, MoreCyclesThanTheTimeOutEndTheRequest) {
  const TimeoutCase& c = GetParam();
  ASSERT_EQ(send(c.kind, 93, {1}), 0);
  // The count starts at 1, so answer_after 0 never matches and the drive stays silent through all
  // 20 cycles.
  for (uint32_t k = 1; k <= kTimeoutCycles; ++k) {
    cycles(1);
    if (k == c.answer_after) drive_answers(93, {});
    const uint16_t more = check();
    if (k == c.answer_after) {
      EXPECT_EQ(more, 0);
      EXPECT_EQ(request().answer_par_id, 93);
      return;
    }
    ASSERT_EQ(more, 1) << "cycle " << k;
  }
  // This is cycle 21, the first one where the cycles passed (21) exceed the time-out (20).
  cycles(1);
  EXPECT_EQ(check(), 0);
  // The info value is 20 * 400 = 8000 µs, and the record names the ParID that got no answer.
  EXPECT_EQ(error_, (NcErrRecord{93, c.error, kTimeoutCycles * kCycleUs}));
  EXPECT_EQ(request().answer_par_id, 0);
  EXPECT_EQ(request().outstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycTimeout,
    ::testing::Values(TimeoutCase{"ReadAnsweredAtTheTimeOut", man::ncACCESS_READ, 20, 0},
                      TimeoutCase{"WriteAnsweredAtTheTimeOut", man::ncACCESS_WRITE, 20, 0},
                      TimeoutCase{"ReadNeverAnswered", man::ncACCESS_READ, 0, 32010},
                      TimeoutCase{"WriteNeverAnswered", man::ncACCESS_WRITE, 0, 32011}),
    [](const auto& p) { return std::string(p.param.name); });

// The comparison is strictly greater: 0 cycles passed do not exceed 0, but 1 does. The reported
// time is then 0 * 400 = 0.
TEST_F(CycChannel, TimeOutZeroFailsTheFirstCheckAfterTheRequestCycle) {
  module()->acyc.cyc_timeout = 0;
  ASSERT_EQ(send(man::ncACCESS_READ, 93), 0);
  EXPECT_EQ(check(), 1);  // the same cycle: nothing has passed yet
  cycles(1);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(error_, (NcErrRecord{93, 32010, 0}));
}

TEST_F(CycChannel, ASecondRequestIsRefusedAndTheFirstStaysValid) {
  for (const uint8_t kind : {man::ncACCESS_READ, man::ncACCESS_WRITE}) {
    // Clears the answer ParID 93 left by the first round, so that the second round has to obtain
    // its own.
    request() = {};
    ASSERT_EQ(send(man::ncACCESS_WRITE, 93, {2, 1}), 0);
    // A copy, not a reference, because it is compared byte for byte with the frame after the
    // refusal.
    const CycFrameToDrv sent = frames().to_drv;
    frames().deferred_trace = 1;
    request().par_id = 115;  // what the second command machine would ask for
    EXPECT_EQ(man::cyc_par_requ(module(), &error_, kind, kRequester, kChannel), 1);
    const uint16_t busy = kind == man::ncACCESS_WRITE ? 32207 : 32206;
    // The error names the refused request's ParID 115, while the frame and the outstanding mark
    // still belong to 93.
    EXPECT_EQ(error_, (NcErrRecord{115, busy, 0}));
    // The refusal also consumes the deferred trace flag that was set just before it.
    EXPECT_EQ(frames().deferred_trace, 0);
    EXPECT_EQ(std::memcmp(&frames().to_drv, &sent, sizeof sent), 0);
    EXPECT_EQ(request().outstanding, 1);
    // The outstanding request is answered as it was sent.
    cycles(1);
    drive_answers(93, {});
    EXPECT_EQ(check(), 0);
    // The answer is matched against what was sent, not against par_id in the request, which by now
    // reads 115.
    EXPECT_EQ(request().answer_par_id, 93);
  }
}

TEST_F(CycChannel, AnErrorAnswerCarriesTheRequestedParId) {
  ASSERT_EQ(send(man::ncACCESS_READ, 1052), 0);
  cycles(1);
  drive_fails(1, 7);
  EXPECT_EQ(check(), 0);
  // The answer's own ParID field holds the error mark, so the record has to take 1052 from the
  // request. The mark itself remains visible in answer_par_id.
  EXPECT_EQ(error_, (NcErrRecord{1052, 1, 7}));
  EXPECT_EQ(request().answer_par_id, 0xFFFF);
  const std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 2u);
  // The trace shows the answer as the drive wrote it: the mark 0xFFFF, then number 1 and info 7.
  EXPECT_EQ(t[1].data, (std::array<uint8_t, 8>{0xFF, 0xFF, 1, 0, 7, 0, 0, 0}));
}

TEST_F(CycChannel, DeferredTraceWritesNothingOnSuccessAndBothOnAnError) {
  frames().deferred_trace = 1;
  ASSERT_EQ(send(man::ncACCESS_READ, 179), 0);
  cycles(1);
  drive_answers(179, {});
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(trace().empty());
  // The flag holds for one request only, which is why it is set again before the failing read
  // below.
  EXPECT_EQ(frames().deferred_trace, 0);

  frames().deferred_trace = 1;
  ASSERT_EQ(send(man::ncACCESS_READ, 179), 0);
  cycles(1);
  drive_fails(5, 0);
  EXPECT_EQ(check(), 0);
  const std::vector<TraceEntry> t = trace();
  // The request entry was held back at sending and is written together with the error answer,
  // still in the order request, answer.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].tag, tag(2));
  EXPECT_EQ(t[1].tag, tag(3));
  EXPECT_EQ(moviq::get_u16le(t[1].data.data()), 0xFFFF);
}

TEST_F(CycChannel, AnAnswerAfterTheTimeOutIsIgnored) {
  module()->acyc.cyc_timeout = 1;
  ASSERT_EQ(send(man::ncACCESS_WRITE, 93, {1}), 0);
  // Copied by value, since the next send changes the toggle in the frame.
  const uint8_t old_toggle = frames().to_drv.toggle;
  // Two cycles exceed the time-out of one, so the first write ends here and frees the channel for
  // the next send.
  cycles(2);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(error_.error, 32011);
  ASSERT_EQ(send(man::ncACCESS_WRITE, 94, {2}), 0);
  // The drive's late echo of the old request.
  frames().fr_drv.par_id = 93;
  frames().fr_drv.toggle_echo = old_toggle;
  // The old toggle does not match the one now sent, so the late echo neither ends the new request
  // nor raises an error.
  EXPECT_EQ(check(), 1);
  cycles(1);
  drive_answers(94, {});
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(request().answer_par_id, 94);
}

}  // namespace
