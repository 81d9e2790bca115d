// The acyclic parameter channel of a simulated node: the mailbox ends, the
// sequence byte that matches a response to its request, the polling form
// with its time-out, error answers, the broadcast handle, the length limits
// and the trace entries.
#include "acyc_par_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "kpd_node_if.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "trace_entries.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::TraceEntry;

constexpr uint8_t kChannel = 0;
constexpr uint32_t kCycleUs = 1000;
constexpr uint32_t kTimeoutCycles = 30;
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;

// A test plays both sides: send() and poll() act as the caller, drive_serves() fills the mailbox
// as the drive would. The time-out runs on the list's cycle counter, which a test advances with
// cycles().
class AcycChannel : public ::testing::Test {
 protected:
  AcycChannel() {
    NcModRecord* m = module();
    m->cycle_time_us = kCycleUs;
    m->acyc.virtual_if = 1;
    m->acyc.self = m;
    // Cut to the low 32 bits on a 64-bit host. send() passes this value as its handle; a handle of
    // 0 selects the broadcast form instead.
    m->acyc.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
    m->acyc.timeout = kTimeoutCycles;
    m->frames[kChannel].mailbox = &mailbox_;
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  }
  NcModRecord* module() { return fx_.module(0); }
  void cycles(uint32_t n) { fx_.list()->cycle_counter += n; }
  uint16_t send(uint8_t kind, uint16_t par_id, uint16_t length = 0) {
    return man::acyc_requ(module(), &error_, par_id, kind, length, module()->acyc.handle, 7,
                          kChannel);
  }
  // Returns 1 while the answer is outstanding and 0 once the exchange is over, also after an error
  // answer or a time-out, so a test must look at error_ for the outcome.
  uint16_t poll(uint8_t kind, uint16_t par_id, uint16_t length = 4) {
    return man::acyc_resp(module(), &error_, par_id, kind, length, kChannel);
  }
  // The drive serves the pending request: sequence and flags echoed, the
  // ParID (or 0xFFFF with number and information) and 4 data bytes.
  void drive_serves(uint32_t value = 0, uint16_t error = 0, uint32_t info = 0,
                    int sequence = -1) {
    AcycRequest& q = mailbox_.request;
    AcycResponse& r = mailbox_.response;
    r.message[0] = sequence < 0 ? q.message[0] : static_cast<uint8_t>(sequence);
    r.message[1] = q.message[1];
    if (error != 0) {
      // An error answer has 0xFFFF in place of the ParID, then the error number in bytes 4 and 5
      // and the information in bytes 6 to 9.
      moviq::put_u16le(r.message + 2, 0xFFFF);
      moviq::put_u16le(r.message + 4, error);
      moviq::put_u32le(r.message + 6, info);
    } else {
      std::memcpy(r.message + 2, q.message + 2, 2);
      moviq::put_u32le(r.message + 4, value);
    }
    r.length = kpdACYC_ANSWER_LENGTH;
    // Clearing pending frees the request side for the next send, which would otherwise fail as
    // busy; valid hands the answer to the reading side.
    q.pending = 0;
    r.valid = 1;
  }
  std::vector<TraceEntry> trace() { return fixtures::trace_entries(fx_.list()); }
  // Four consecutive tags: 0 write request, 1 write answer, 2 read request, 3 read answer.
  uint32_t tag(uint32_t k) { return module()->trace_ids[ncTRID_2410 + k]; }

  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  AcycMailbox mailbox_{};
  NcErrRecord error_{};
};

TEST_F(AcycChannel, WriteAndReadRoundTripThroughTheMailbox) {
  // The data goes into the module's request buffer before the send, which fills in the four header
  // bytes (sequence, flags, ParID) in front of it. Hence the length of 8 for 4 data bytes.
  moviq::put_u32le(man::acyc_request_data(module()), 0x01020304);
  ASSERT_EQ(send(kWrite, 586, 4), 0);
  const uint8_t sequence = mailbox_.request.message[0];
  EXPECT_EQ(mailbox_.request.pending, 1u);
  EXPECT_EQ(mailbox_.request.length, 8u);
  EXPECT_EQ(mailbox_.request.message[1], kWrite + 16 * kChannel);
  EXPECT_EQ(moviq::get_u16le(mailbox_.request.message + 2), 586);
  EXPECT_EQ(moviq::get_u32le(mailbox_.request.message + 4), 0x01020304u);
  EXPECT_EQ(poll(kWrite, 586), 1);  // nothing yet
  cycles(1);
  drive_serves();
  EXPECT_EQ(poll(kWrite, 586), 0);
  EXPECT_EQ(module()->acyc.answer_par_id, 586);
  EXPECT_EQ(mailbox_.response.valid, 0u);  // taken
  EXPECT_EQ(module()->acyc.lock, 0);

  ASSERT_EQ(send(kRead, 586), 0);
  EXPECT_EQ(mailbox_.request.message[0], static_cast<uint8_t>(sequence + 1));
  cycles(1);
  drive_serves(0x01020304);
  EXPECT_EQ(poll(kRead, 586), 0);
  EXPECT_EQ(moviq::get_u32le(man::acyc_response_data(module())), 0x01020304u);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));

  const std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ((std::array<uint32_t, 4>{t[0].tag, t[1].tag, t[2].tag, t[3].tag}),
            (std::array<uint32_t, 4>{tag(0), tag(1), tag(2), tag(3)}));
  EXPECT_EQ(t[0].marks, (std::array<uint8_t, 4>{kWrite, sequence, 7, kChannel}));
  EXPECT_EQ(t[0].data, (std::array<uint8_t, 8>{0x4A, 0x02, 4, 3, 2, 1, 0, 0}));
}

TEST_F(AcycChannel, AResponseWithAForeignSequenceIsIgnored) {
  ASSERT_EQ(send(kRead, 586), 0);
  const uint8_t sequence = mailbox_.request.message[0];
  cycles(1);
  drive_serves(5, 0, 0, static_cast<uint8_t>(sequence - 1));
  EXPECT_EQ(poll(kRead, 586), 1);
  EXPECT_EQ(module()->acyc.outstanding, 1);
  // drive_serves() cleared pending, so it is set again by hand. The request bytes with their
  // sequence are still in the mailbox, so the second answer echoes the right one.
  mailbox_.request.pending = 1;  // as if the drive had not yet served it
  drive_serves(9);
  EXPECT_EQ(poll(kRead, 586), 0);
  EXPECT_EQ(moviq::get_u32le(man::acyc_response_data(module())), 9u);
}

TEST_F(AcycChannel, TimeOutInCyclesReportsMicroseconds) {
  for (const uint8_t kind : {kRead, kWrite}) {
    // No drive serves the requests here, so the first one is still pending; without the reset the
    // second round would meet a busy mailbox.
    mailbox_ = {};
    ASSERT_EQ(send(kind, 586, kind), 0);
    cycles(kTimeoutCycles);
    // After exactly 30 cycles the request still waits; cycle 31 ends it. The information is then
    // 30 * 1000 = 30000 microseconds, the configured time-out and not the 31 cycles that passed.
    EXPECT_EQ(poll(kind, 586), 1);
    cycles(1);
    EXPECT_EQ(poll(kind, 586), 0);
    EXPECT_EQ(error_, (NcErrRecord{586, kind == kWrite ? uint16_t{32205} : uint16_t{32204},
                                   kTimeoutCycles * kCycleUs}));
    EXPECT_EQ(module()->acyc.answer_par_id, 0);
    EXPECT_EQ(module()->acyc.outstanding, 0);
  }
}

TEST_F(AcycChannel, AnErrorAnswerArrivesWholeEvenForAShortExpectedAnswer) {
  ASSERT_EQ(send(kRead, 1052), 0);
  cycles(1);
  drive_serves(0, 5003, 0x12345678);
  // The caller expects two data bytes, but an error answer carries six: two for the number and
  // four for the information. Cut to two, it would lose 0x12345678.
  EXPECT_EQ(poll(kRead, 1052, 2), 0);
  EXPECT_EQ(error_, (NcErrRecord{1052, 5003, 0x12345678}));
}

TEST_F(AcycChannel, TheSameSequenceTwiceIsMovedOnAndMatchedAsMoved) {
  ASSERT_EQ(send(kRead, 586), 0);
  const uint8_t first = mailbox_.request.message[0];
  cycles(1);
  drive_serves(1);
  EXPECT_EQ(poll(kRead, 586), 0);
  // The module's counter is turned back, so the next request would carry
  // the sequence still in the request buffer.
  --module()->acyc_sequence;
  // If the first sequence was 5, the counter is now back at 4 and this send would use 5 again. As
  // 5 is still in the request buffer, it moves on to 6, and the counter must follow, because the
  // drive echoes 6 and the poll has to match that.
  ASSERT_EQ(send(kRead, 586), 0);
  EXPECT_EQ(mailbox_.request.message[0], static_cast<uint8_t>(first + 1));
  EXPECT_EQ(module()->acyc_sequence, static_cast<uint8_t>(first + 1));
  cycles(1);
  drive_serves(2);
  EXPECT_EQ(poll(kRead, 586), 0);
  EXPECT_EQ(moviq::get_u32le(man::acyc_response_data(module())), 2u);
}

TEST_F(AcycChannel, MoreDataThanTheMessageHoldsIsRefused) {
  // 253 data bytes and the 4 header bytes make 257, one more than the message holds; 252 fill it
  // exactly. The information 20901 is the code KPD_AcycWrite returns for a length of 257.
  EXPECT_EQ(send(kWrite, 1070, 253), 1);
  EXPECT_EQ(error_, (NcErrRecord{1070, 32201, 20901}));
  EXPECT_EQ(mailbox_.request.pending, 0u);
  EXPECT_EQ(module()->acyc.outstanding, 0);
  EXPECT_EQ(send(kWrite, 1070, 252), 0);
  EXPECT_EQ(mailbox_.request.length, 256u);
}

TEST_F(AcycChannel, TheBroadcastHandleTakesWritesOnlyAndKeepsTheSequence) {
  const uint8_t sequence = module()->acyc_sequence;
  mailbox_.request.message[0] = static_cast<uint8_t>(sequence + 5);  // no repeated sequence
  EXPECT_EQ(man::acyc_requ(module(), &error_, 1100, kWrite, 4, 0, 7, kChannel), 0);
  EXPECT_EQ(module()->acyc_sequence, sequence);
  EXPECT_EQ(module()->acyc.outstanding, 0);
  ASSERT_EQ(trace().size(), 1u);
  EXPECT_EQ(trace()[0].tag, module()->trace_ids[ncTRID_IF_OWN]);
  // A broadcast awaits no answer, so no poll follows it. The mailbox is freed by hand so that the
  // read below is refused for its kind and not for a busy mailbox.
  mailbox_.request.pending = 0;
  EXPECT_EQ(man::acyc_requ(module(), &error_, 1100, kRead, 0, 0, 7, kChannel), 1);
  EXPECT_EQ(error_, (NcErrRecord{1100, 32217, 2}));
}

TEST_F(AcycChannel, ABusyMailboxFailsTheRequest) {
  mailbox_.request.pending = 1;
  EXPECT_EQ(send(kRead, 586), 1);
  EXPECT_EQ(error_, (NcErrRecord{586, 32200, 20919}));
}

TEST_F(AcycChannel, AnIdentificationEndIsTracedAsAnAnswerWithoutError) {
  ASSERT_EQ(send(kRead, 1438), 0);
  cycles(1);
  // Error number 1 with information 0 marks the end of an identification: the trace shows ParID
  // 1438 (0x059E) followed by zeros, not the error number.
  drive_serves(0, 1, 0);
  EXPECT_EQ(poll(kRead, 1438), 0);
  std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].tag, tag(3));
  EXPECT_EQ(t[1].data, (std::array<uint8_t, 8>{0x9E, 0x05, 0, 0, 0, 0, 0, 0}));
  // With the trace suppressed only that entry is written, no request first.
  module()->acyc.suppress_trace = 1;
  ASSERT_EQ(send(kRead, 1438), 0);
  cycles(1);
  drive_serves(0, 1, 0);
  EXPECT_EQ(poll(kRead, 1438), 0);
  t = trace();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].tag, tag(3));
}

TEST_F(AcycChannel, ASuppressedRequestIsTracedOnlyWithItsErrorAnswer) {
  module()->acyc.suppress_trace = 1;
  ASSERT_EQ(send(kRead, 586), 0);
  cycles(1);
  drive_serves(3);
  EXPECT_EQ(poll(kRead, 586), 0);
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(module()->acyc.suppress_trace, 0);  // released with the answer
  // The answer cleared the flag, so suppression lasts for one exchange and must be set again
  // before the next send.
  module()->acyc.suppress_trace = 1;
  ASSERT_EQ(send(kRead, 586), 0);
  cycles(1);
  drive_serves(0, 1002, 4);
  EXPECT_EQ(poll(kRead, 586), 0);
  const std::vector<TraceEntry> t = trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].tag, tag(2));
  EXPECT_EQ(t[1].tag, tag(3));
}

// ---- the multi-channel form ----

class AcycMulti : public AcycChannel {
 protected:
  // Runs after the base constructor and replaces the mailbox that one gave channel 0, so that each
  // channel has its own.
  AcycMulti() {
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) module()->frames[c].mailbox = &boxes_[c];
  }
  // nc_net_AcycMultiRequ takes no ParID; it must already stand in bytes 2 and 3 of the channel's
  // own message buffer.
  uint16_t request(uint8_t channel, uint8_t kind, uint16_t par_id) {
    moviq::put_u16le(module()->acyc_multi[channel].message + 2, par_id);
    return man::nc_net_AcycMultiRequ(module(), &error_, kind, kind != 0 ? 4 : 0, 9, channel);
  }
  // The drive of `channel` answers its pending request (an error answer
  // when `error` is not 0).
  void answer(uint8_t channel, uint16_t error = 0) {
    AcycMailbox& b = boxes_[channel];
    std::memcpy(b.response.message, b.request.message, 4);
    if (error != 0) {
      moviq::put_u16le(b.response.message + 2, 0xFFFF);
      moviq::put_u16le(b.response.message + 4, error);
      moviq::put_u32le(b.response.message + 6, 3);
    }
    b.response.length = kpdACYC_ANSWER_LENGTH;
    b.request.pending = 0;
    b.response.valid = 1;
  }
  uint16_t resp(uint8_t channel, uint8_t kind) {
    return man::nc_net_AcycMultiResp(module(), &error_, kind, channel);
  }
  std::array<AcycMailbox, ncMOD_CHANNELS> boxes_{};
};

TEST_F(AcycMulti, EveryChannelHasItsRequestOutstandingAtOnce) {
  ASSERT_EQ(request(0, kWrite, 1070), 0);
  ASSERT_EQ(request(1, kWrite, 1070), 0);
  ASSERT_EQ(request(2, kRead, 586), 0);
  EXPECT_EQ(module()->acyc_multi_outstanding, 3);
  // Each with its own sequence and its channel in the flags.
  EXPECT_NE(boxes_[0].request.message[0], boxes_[1].request.message[0]);
  EXPECT_EQ(boxes_[2].request.message[1], kRead + 16 * 2);

  cycles(1);
  // The answers come in another order than the requests, and channel 1 gets none; polling one
  // channel must not take or disturb the answer of another.
  answer(2);
  answer(0, 5030);
  EXPECT_EQ(resp(1, kWrite), 1);
  EXPECT_EQ(resp(2, kRead), 0);
  EXPECT_EQ(module()->acyc_multi[2].answer_par_id, 586);
  error_ = {};
  EXPECT_EQ(resp(0, kWrite), 0);
  EXPECT_EQ(error_, (NcErrRecord{1070, 5030, 3}));
  EXPECT_EQ(module()->acyc_multi_outstanding, 1);

  // Channel 1's drive stays silent.
  cycles(kTimeoutCycles);
  // One cycle passed before and 30 now, 31 in all, just past the limit of 30.
  EXPECT_EQ(resp(1, kWrite), 0);
  EXPECT_EQ(error_, (NcErrRecord{1070, 32205, kTimeoutCycles * kCycleUs}));
  EXPECT_EQ(module()->acyc_multi[1].answer_par_id, 0);
  EXPECT_EQ(module()->acyc_multi_outstanding, 0);
}

TEST_F(AcycMulti, AFailedSendTakesTheSequenceBack) {
  const uint8_t sequence = module()->acyc_sequence;
  boxes_[1].request.pending = 1;
  EXPECT_EQ(request(1, kWrite, 1070), 1);
  EXPECT_EQ(error_, (NcErrRecord{1070, 32201, 20919}));
  EXPECT_EQ(module()->acyc_sequence, sequence);
  EXPECT_EQ(module()->acyc_multi_outstanding, 0);
  // A channel still waiting for its answer sends nothing more.
  boxes_[1].request.pending = 0;
  ASSERT_EQ(request(1, kWrite, 1070), 0);
  // As if the drive had taken the request but not yet answered: the mailbox is free, so the
  // refusal comes from the channel's own outstanding answer.
  boxes_[1].request.pending = 0;
  EXPECT_EQ(request(1, kWrite, 1071), 1);
  EXPECT_EQ(module()->acyc_multi_outstanding, 1);
}

// ---- the mailbox ends ----

TEST_F(AcycChannel, MailboxEnds) {
  uint8_t message[260] = {5, 1, 0x48, 0x02};
  uint32_t n = 0;
  EXPECT_EQ(man::KPD_AcycWrite(module(), kChannel, message, 257, &n), 20901);
  EXPECT_EQ(mailbox_.request.pending, 0u);
  EXPECT_EQ(man::KPD_AcycWrite(module(), kChannel, message, 8, &n), 0);
  EXPECT_EQ(n, 8u);
  message[0] = 9;
  // The request written just before is still pending, so this one gets 20919 and must leave the
  // message bytes alone.
  EXPECT_EQ(man::KPD_AcycWrite(module(), kChannel, message, 8, &n), 20919);
  EXPECT_EQ(mailbox_.request.message[0], 5);  // nothing written

  uint8_t buffer[300] = {};
  EXPECT_EQ(man::KPD_AcycRead(module(), kChannel, buffer, sizeof buffer, &n), 20917);
  mailbox_.response.valid = 1;
  mailbox_.response.length = 10;
  std::memset(mailbox_.response.message, 0xAB, sizeof mailbox_.response.message);
  // The caller's length is copied, whatever the drive stored, but never
  // more than the mailbox holds.
  EXPECT_EQ(man::KPD_AcycRead(module(), kChannel, buffer, sizeof buffer, &n), 0);
  // The count reports the length the drive stored, 10, although 256 bytes were copied, so a caller
  // cannot take it as the number of bytes written to its buffer.
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(buffer[255], 0xAB);
  EXPECT_EQ(buffer[256], 0);
  EXPECT_EQ(mailbox_.response.valid, 0u);
}

}  // namespace
