// The trace blocks on the block bench, with a multi-axis trace object bound
// beside the bench's network-global object: each block's commands and what
// the object must show to end them, the errors, the acknowledgement of the
// trace object's errors one per call, the three endings of the start with
// upload, and the trace lock byte back at 0 after every ending.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_zk_trace.h"

namespace {

using fixtures::BlockBench;
using mc::McTraceLocks;

constexpr uint16_t kRefused = 10722;  // any refusal of the manager

// Clears all 34 bytes before copying, so a shorter name ends in zeros. The copy is capped at the
// field size and adds no terminator of its own: the 32-character names of the refusal cases still
// fit with one, while a name of 34 or more characters would leave the field unterminated.
void set_name(char (&field)[34], const std::string& s) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, s.data(), s.size() < sizeof field ? s.size() : sizeof field);
}

// Builds the request by value. Members it does not name stay zero through the value
// initialisation.
mc::McTraceSave save_of(const std::string& name, const std::string& device, uint16_t format) {
  mc::McTraceSave s{};
  set_name(s.Name, name);
  set_name(s.Device, device);
  s.Format = format;
  return s;
}

// The bench with the multi-axis trace object and the trace lock bytes.
class TraceBench : public ::testing::Test {
 protected:
  // Lays locks_ over the list's reserved area, so a lock the blocks take there shows up directly
  // in locks_. The record and the object must point at each other (header_.user to trace_,
  // trace_.head.nc_obj to header_), and err_section leads to the object's own error section.
  // Publishing trace_obj comes last; the tests for an unbound object set it back to null.
  void SetUp() override {
    mc::McList* ml = mc::globals().mc_list;
    ml->reserved_area = reinterpret_cast<uint8_t*>(&locks_);
    header_.user = &trace_;
    header_.self = &header_;
    header_.owner = 0x80;
    header_.type = ncMULTI_AX_TRACE;
    // Borrowed from the network-global object, so both objects sit on the same module.
    header_.module = bench_.net_global_header()->module;
    header_.err_section = &trace_.err;
    trace_.head.nc_obj = &header_;
    trace_.head.size = sizeof(NcMultiAxTraceObj);
    trace_.head.obj_type = ncMULTI_AX_TRACE;
    ml->trace_obj = &trace_;
  }

  // Counts the commands recorded for a subject and action, which includes commands the manager
  // answered with a retry or a refusal. A test that loops over cases has to clear the actions or
  // count across the rounds.
  size_t count(uint16_t subject, uint16_t action) const {
    return bench_.actions(subject, action).size();
  }
  // Collects the error numbers one kind of block has traced, in order. Comparing the whole vector
  // also catches an error that is traced twice.
  std::vector<uint16_t> traced_errors(uint16_t fb) const {
    std::vector<uint16_t> out;
    for (const fixtures::BenchTrace& t : bench_.traces()) {
      if (t.fb == fb && t.event == mc::McTraceFbError) out.push_back(static_cast<uint16_t>(t.info));
    }
    return out;
  }

  BlockBench bench_;
  McTraceLocks locks_{};
  NcMultiAxTraceObj trace_{};
  NcObjRecord header_{};
};

// ---- MC_ZK_NetTrace ----

struct NetCase {
  uint16_t command;
  // A pointer to member lets one loop drive commands that end on different bytes of the object.
  uint8_t ncNET_GLOBAL::*byte;  // the byte that shows the command's end
  uint8_t before;
  uint8_t after;
};

// Each round walks one command through accept, wait, end and release. For example, 258 is sent
// with trace_state 0, stays Busy over a second call, and is Done in the first call that sees
// trace_state 1.
TEST_F(TraceBench, NetTraceCommandsEndWhenTheObjectShowsTheirState) {
  const NetCase cases[] = {
      {258, &ncNET_GLOBAL::trace_state, 0, 1},
      {259, &ncNET_GLOBAL::trace_state, 1, 0},
      {320, &ncNET_GLOBAL::trace_reset_requested, 1, 0},
      {4437, &ncNET_GLOBAL::kept_start_index_set, 0, 1},
      {4416, &ncNET_GLOBAL::kept_start_index_set, 1, 0},
  };
  ncNET_GLOBAL* g = bench_.net_global();
  for (const NetCase& c : cases) {
    SCOPED_TRACE(c.command);
    bench_.clear_actions();
    // Must be set before the first call: a byte that already shows the end state would finish the
    // command in the call that sends it.
    g->*c.byte = c.before;
    MC_ZK_NetTrace_typ p{};
    p.Command = c.command;
    p.Execute = 1;
    MC_ZK_NetTrace(&p);
    // An assertion that stops the test, because the next line indexes the first recorded action.
    ASSERT_EQ(count(404, c.command), 1u);
    EXPECT_EQ(bench_.actions(404, c.command)[0].fb, 78);
    EXPECT_EQ(p.Busy, 1);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(locks_.net_trace, 1);
    MC_ZK_NetTrace(&p);  // waits; sends nothing more
    EXPECT_EQ(p.Busy, 1);
    EXPECT_EQ(count(404, c.command), 1u);
    // Nothing else changes between the waiting call and this one, so Done can only come from the
    // object's byte.
    g->*c.byte = c.after;
    MC_ZK_NetTrace(&p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(locks_.net_trace, 0);
    // The falling edge clears Done. The lock was given back with Done and must still read 0 here.
    p.Execute = 0;
    MC_ZK_NetTrace(&p);
    EXPECT_EQ(p.Done, 0);
    EXPECT_EQ(locks_.net_trace, 0);
  }
}

// With trace_state already 1 the end condition of 258 holds from the start, so the call in which
// the manager accepts the command is also the one that reports Done.
TEST_F(TraceBench, NetTraceStartWhileRunningIsDoneInTheAcceptingCall) {
  bench_.net_global()->trace_state = 1;
  MC_ZK_NetTrace_typ p{};
  p.Command = 258;
  p.Execute = 1;
  // The scripted answer serves one command. The first call gets the retry and keeps Busy without
  // the lock; the second sends 258 again, which makes two recorded commands.
  bench_.answer(404, 258, mc::mcNC_RETRY);  // the manager is busy once
  MC_ZK_NetTrace(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(locks_.net_trace, 0);  // released for the retry
  MC_ZK_NetTrace(&p);
  EXPECT_EQ(count(404, 258), 2u);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(locks_.net_trace, 0);
}

TEST_F(TraceBench, NetTraceSaveWritesTheRequestAndEndsWithTheManagersAnswer) {
  ncNET_GLOBAL* g = bench_.net_global();
  // 31 characters is the longest name the block takes; the refusal test shows that 32 is one too
  // many.
  const std::string longest(31, 'n');
  MC_ZK_NetTrace_typ p{};
  p.Command = 341;
  p.Parameters.Save = save_of(longest, "USER", 1);
  p.Execute = 1;
  MC_ZK_NetTrace(&p);
  ASSERT_EQ(count(404, 341), 1u);
  EXPECT_EQ(std::string(g->save_name), longest);
  EXPECT_EQ(std::string(g->save_device), "USER");
  // The block's Format input lands in save_kind, while save_format stays 0.
  EXPECT_EQ(g->save_kind, 1);
  EXPECT_EQ(g->save_format, 0);
  EXPECT_EQ(locks_.net_trace, 1);

  // A second block waits for the lock and sends nothing.
  MC_ZK_NetTrace_typ q{};
  q.Command = 341;
  q.Parameters.Save = save_of("other", "", 0);
  q.Execute = 1;
  MC_ZK_NetTrace(&q);
  EXPECT_EQ(q.Busy, 1);
  EXPECT_EQ(count(404, 341), 1u);
  EXPECT_EQ(std::string(g->save_name), longest);

  // The test plays the manager here: the block ends its save on save_done. The byte goes back to 0
  // below, so that the second block's save does not find it already set.
  g->save_done = 1;
  MC_ZK_NetTrace(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(locks_.net_trace, 0);
  g->save_done = 0;

  // The second block's save fails: 29295 with the manager's record.
  MC_ZK_NetTrace(&q);
  // The first block's release lets the waiting block take the lock and send in its next call,
  // without a new edge on Execute.
  ASSERT_EQ(count(404, 341), 2u);
  EXPECT_EQ(locks_.net_trace, 1);
  // The first block, done, leaves the second block's lock alone.
  MC_ZK_NetTrace(&p);
  // The lock is a shared byte without an owner, so a block has to remember whether it holds it. An
  // unconditional release on the falling edge would free the lock under the second block's running
  // save.
  p.Execute = 0;
  MC_ZK_NetTrace(&p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(locks_.net_trace, 1);
  g->save_error = 1;
  // The initialiser order is par_id, error, info, as the checks below read it back.
  g->save_error_record = NcErrRecord{7, 32133, 0x1E1F};
  MC_ZK_NetTrace(&q);
  EXPECT_EQ(q.Error, 1);
  EXPECT_EQ(q.ErrorID, 29295);
  EXPECT_EQ(q.ErrorRecord.par_id, 7);
  EXPECT_EQ(q.ErrorRecord.error, 32133);
  EXPECT_EQ(q.ErrorRecord.info, 0x1E1Fu);
  // The block sets the type itself from the error number: 32133 gives 0 here, while 29250 gives 2
  // in the configuration save test.
  EXPECT_EQ(q.ErrorRecord.type, 0);
  EXPECT_EQ(locks_.net_trace, 0);
  EXPECT_EQ(traced_errors(78), std::vector<uint16_t>{29295});
  // The falling edge clears the error record together with the error output.
  q.Execute = 0;
  MC_ZK_NetTrace(&q);
  EXPECT_EQ(q.Error, 0);
  EXPECT_EQ(q.ErrorRecord.error, 0);
}

// The first three cases are refused by the block's own input checks, the last two by the manager's
// answer. Both kinds end in 29217 with the lock free.
TEST_F(TraceBench, NetTraceRefusesBadInputAndRefusedCommands) {
  struct Case {
    const char* what;
    uint16_t command;
    mc::McTraceSave save;
    uint32_t zero;
    uint16_t refusal;  // the manager's answer to the command
    uint16_t error;
  };
  const Case cases[] = {
      {"must-be-zero word", 258, {}, 1, 0, 29217},
      {"name of 32 characters", 341, save_of(std::string(32, 'n'), "", 0), 0, 0, 29217},
      {"device of 32 characters", 341, save_of("t", std::string(32, 'd'), 0), 0, 0, 29217},
      {"command the manager refuses", 999, {}, 0, kRefused, 29217},
      {"save the manager refuses", 341, save_of("t", "", 0), 0, kRefused, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal of 0 means that no answer is scripted, since the block should not get as far as
    // sending.
    if (c.refusal != 0) bench_.answer(404, c.command, c.refusal);
    // A fresh zeroed instance per case, so that Execute = 1 is a rising edge each time.
    MC_ZK_NetTrace_typ p{};
    p.Command = c.command;
    p.Parameters.Save = c.save;
    p.Parameters.Zero = c.zero;
    p.Execute = 1;
    MC_ZK_NetTrace(&p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(locks_.net_trace, 0);
    MC_ZK_NetTrace(&p);  // held, not retried
    EXPECT_EQ(p.ErrorID, c.error);
  }
  // Three cases use 341, but the two with an overlong name or device stop before the send.
  EXPECT_EQ(count(404, 341), 1u);  // only the save that reached the manager
  // Five cases with two calls each leave five entries, so the held error is reported once and not
  // again in the second call.
  EXPECT_EQ(bench_.net_global_errors().size(), std::size(cases));

  // Without a network-global object the block must answer 29490 instead of reaching through the
  // pointer.
  mc::globals().mc_list->net_global = nullptr;
  MC_ZK_NetTrace_typ p{};
  p.Command = 258;
  p.Execute = 1;
  MC_ZK_NetTrace(&p);
  EXPECT_EQ(p.ErrorID, 29490);
}

// ---- MC_ZK_ParTrace ----

MC_ZK_ParTrace_typ par_trace(uint16_t command) {
  // Returns a block that is ready to start: Execute is already set, so inputs a test wants to
  // change must be set before the first call.
  MC_ZK_ParTrace_typ p{};
  p.Command = command;
  p.Parameters.Params.Save = save_of("mtrace", "", 0);
  for (uint32_t i = 0; i < mc::mcTRC_CONFIG_SIZE; ++i) {
    // A pattern of 1, 8, 15 and so on, cut to 8 bits. It differs from the zeroed object, so
    // comparing the configuration later proves that it was copied.
    p.Parameters.Configuration[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  p.Execute = 1;
  return p;
}

// Two queued errors need two acknowledgements. The first call sends one and no start; the second
// sends the other and, with the queue empty, the start in the same call.
TEST_F(TraceBench, ParTraceAcknowledgesOneErrorPerCallThenStarts) {
  bench_.push_error(&header_, NcErrRecord{0, 32049, 0});
  bench_.push_error(&header_, NcErrRecord{0, 0x8000 | 12, 0});
  MC_ZK_ParTrace_typ p = par_trace(260);
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(count(1, 257), 1u);
  EXPECT_EQ(count(304, 260), 0u);
  EXPECT_EQ(p.Busy, 1);
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(count(1, 257), 2u);
  ASSERT_EQ(count(304, 260), 1u);  // sent once the last error is gone
  // The acknowledgement carries no block number.
  EXPECT_EQ(bench_.actions(1, 257)[0].fb, 0);
  EXPECT_EQ(std::memcmp(trace_.config, p.Parameters.Configuration, sizeof trace_.config), 0);
  EXPECT_EQ(locks_.par_trace, 1);

  trace_.trace_state = 20;  // started, not yet running
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.Busy, 1);
  // Waiting for the trace to run must not send further acknowledgements.
  EXPECT_EQ(count(1, 257), 2u);
  trace_.trace_state = 3;
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(locks_.par_trace, 0);
}

TEST_F(TraceBench, ParTraceStartThatNeverRunsGivesTheObjectsRecord) {
  MC_ZK_ParTrace_typ p = par_trace(260);
  MC_ZK_ParTrace(&p);
  ASSERT_EQ(count(304, 260), 1u);
  // Pushed after the start was sent. An error queued before it would be acknowledged, as in the
  // test above, instead of ending the block. The trace state is still 0, so the start has not run.
  bench_.push_error(&header_, NcErrRecord{0, 32049, 4});
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.ErrorID, 29217);
  EXPECT_EQ(p.ErrorRecord.error, 32049);
  EXPECT_EQ(p.ErrorRecord.info, 4u);
  EXPECT_EQ(locks_.par_trace, 0);
}

// A stop has to work while a save holds the lock. It is sent although the byte is 1, and the byte
// is still 1 after Done, because it belongs to the other block.
TEST_F(TraceBench, ParTraceStopNeitherTakesNorReleasesTheLock) {
  locks_.par_trace = 1;  // another block's save holds it
  trace_.trace_state = 5;
  MC_ZK_ParTrace_typ p = par_trace(261);
  MC_ZK_ParTrace(&p);
  ASSERT_EQ(count(304, 261), 1u);
  EXPECT_EQ(p.Busy, 1);
  // The stop ends when the state leaves 5 for 1, not when the manager accepts the command.
  trace_.trace_state = 1;
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(locks_.par_trace, 1);
}

TEST_F(TraceBench, ParTraceSaveGoesThroughTheSaveRequest) {
  MC_ZK_ParTrace_typ p = par_trace(341);
  p.Parameters.Params.Save = save_of("chart", "DISK", 2);
  MC_ZK_ParTrace(&p);
  ASSERT_EQ(count(304, 341), 1u);
  EXPECT_EQ(std::string(trace_.save_name), "chart");
  EXPECT_EQ(std::string(trace_.save_device), "DISK");
  // As in the network trace, Format ends up in save_kind.
  EXPECT_EQ(trace_.save_kind, 2);
  EXPECT_EQ(locks_.par_trace, 1);
  trace_.save_done = 1;
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(locks_.par_trace, 0);
}

// The three endings of the start with upload, and its failed upload.
TEST_F(TraceBench, ParTraceStartWithUploadEndings) {
  struct Case {
    const char* what;
    // One call is made per entry. {20, 4, 0} means started, then running, then ended; {20, 0}
    // never passes through running, and that is what separates an error from a normal stop.
    std::vector<uint8_t> states;  // the trace state in the calls after the start
    bool uploaded;                // the manager confirms the upload in the last call
    bool upload_failed;
    // In the stopped case these are 0, 1, 0: the block stays Busy without Done or Error, although
    // it has already given the lock back.
    uint8_t done, busy, error;
    uint16_t error_id;
  };
  const Case cases[] = {
      {"uploaded while running", {20, 4, 4}, true, false, 1, 0, 0, 0},
      {"uploaded as the trace ends", {20, 4, 0}, true, false, 1, 0, 0, 0},
      {"stopped after running", {20, 4, 0}, false, false, 0, 1, 0, 0},
      {"never ran", {20, 0}, false, false, 0, 0, 1, 29217},
      {"upload failed", {4, 0}, false, true, 0, 0, 1, 29295},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the state, save_done and save_error of the previous round. The object is assigned in
    // place, so header_.user and err_section stay valid, but the link back to the header is wiped
    // and has to be set again.
    trace_ = NcMultiAxTraceObj{};
    trace_.head.nc_obj = &header_;
    bench_.clear_actions();
    MC_ZK_ParTrace_typ p = par_trace(601);
    p.Parameters.Params.Save = save_of("upl", "", 0);
    MC_ZK_ParTrace(&p);
    ASSERT_EQ(count(304, 601), 1u);
    EXPECT_EQ(std::string(trace_.save_name), "upl");
    EXPECT_EQ(locks_.par_trace, 1);
    for (size_t i = 0; i < c.states.size(); ++i) {
      trace_.trace_state = c.states[i];
      // The upload's result appears only in the last call, so the earlier calls must stay Busy on
      // the trace state alone.
      const bool last = i + 1 == c.states.size();
      if (last && c.uploaded) trace_.save_done = 1;
      // In the failed upload the state also drops to 0. The save error must win over the ending as
      // a stopped trace: the result is 29295, not Busy.
      if (last && c.upload_failed) {
        trace_.save_error = 1;
        bench_.push_error(&header_, NcErrRecord{0, 32200, 9});
      }
      MC_ZK_ParTrace(&p);
      if (!last) {
        EXPECT_EQ(p.Busy, 1) << i;
      }
    }
    EXPECT_EQ(p.Done, c.done);
    EXPECT_EQ(p.Busy, c.busy);
    EXPECT_EQ(p.Error, c.error);
    EXPECT_EQ(p.ErrorID, c.error_id);
    EXPECT_EQ(locks_.par_trace, 0);
    locks_.par_trace = 1;  // another block takes the lock: the ended one releases nothing more
    MC_ZK_ParTrace(&p);    // the ending is held while Execute stays
    // The stopped case keeps its Busy here and drops it only with Execute.
    EXPECT_EQ(p.Busy, c.busy);
    p.Execute = 0;
    MC_ZK_ParTrace(&p);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(p.Error, 0);
    EXPECT_EQ(locks_.par_trace, 1);
    // Undoes the other block's lock, so the next round's start finds it free.
    locks_.par_trace = 0;
  }
}

// Dropping Execute does not end the upload: Busy and the lock stay. The new edge then sends a
// second 601 in the same call and leaves the lock held for the new command.
TEST_F(TraceBench, ParTraceNewEdgeDuringUploadReleasesAndRestarts) {
  MC_ZK_ParTrace_typ p = par_trace(601);
  MC_ZK_ParTrace(&p);
  trace_.trace_state = 4;
  MC_ZK_ParTrace(&p);
  p.Execute = 0;
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(locks_.par_trace, 1);
  // Without this the new start would meet a busy trace; states 2, 19 and 20 are refused with 29282
  // in the test below.
  trace_.trace_state = 0;  // the start can be taken again
  p.Execute = 1;
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(count(304, 601), 2u);
  EXPECT_EQ(locks_.par_trace, 1);  // released once, taken once
}

// Bad inputs give 29217, and starts into a trace that is already active give 29282. All six are
// decided before a command is sent, which the empty action list confirms after the loop.
TEST_F(TraceBench, ParTraceRefusesBadInputAndBusyStarts) {
  struct Case {
    const char* what;
    uint16_t command;
    uint8_t state;
    uint32_t zero;
    std::string name;
    uint16_t error;
  };
  const Case cases[] = {
      {"must-be-zero word", 261, 0, 5, "t", 29217},
      {"command 258", 258, 0, 0, "t", 29217},
      {"upload name of 32 characters", 601, 0, 0, std::string(32, 'x'), 29217},
      {"start while uploading", 260, 2, 0, "t", 29282},
      {"start with upload while uploading", 601, 19, 0, "t", 29282},
      {"start while started", 260, 20, 0, "t", 29282},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.trace_state = c.state;
    MC_ZK_ParTrace_typ p = par_trace(c.command);
    // par_trace has already set Execute, so these inputs must be in place before the call.
    p.Parameters.Params.Zero = c.zero;
    p.Parameters.Params.Save = save_of(c.name, "", 0);
    MC_ZK_ParTrace(&p);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(locks_.par_trace, 0);
  }
  EXPECT_TRUE(bench_.actions().empty());
  trace_.trace_state = 0;
  // This start passes the block's checks and is sent; the manager's refusal must still free the
  // lock.
  bench_.answer(304, 260, kRefused);
  MC_ZK_ParTrace_typ p = par_trace(260);
  MC_ZK_ParTrace(&p);
  EXPECT_EQ(p.ErrorID, 29217);
  EXPECT_EQ(locks_.par_trace, 0);

  // An unbound trace object gives 29490.
  mc::globals().mc_list->trace_obj = nullptr;
  MC_ZK_ParTrace_typ q = par_trace(260);
  MC_ZK_ParTrace(&q);
  EXPECT_EQ(q.ErrorID, 29490);
}

// ---- MC_ZK_ParTraceConfig ----

struct ConfigRecord {
  // The block sees this record only as a raw byte address, so the layout is a contract: the word
  // at offset 0, the configuration at offset 8. A finished load sets the word to 0.
  uint32_t word;
  uint8_t reserved[4];
  uint8_t config[mc::mcTRC_CONFIG_SIZE];
};
// Catches a changed configuration size or unexpected padding at compile time; otherwise the
// block's copy through the address would miss the fields.
static_assert(sizeof(ConfigRecord) == mc::mcTRC_CONFIG_RECORD_SIZE);

// The block keeps only the address, so the record must outlive the calls. A null record gives the
// null address that the refusal test needs.
MC_ZK_ParTraceConfig_typ config_block(uint16_t command, ConfigRecord* record) {
  MC_ZK_ParTraceConfig_typ p{};
  p.Command = command;
  p.DataAddress = reinterpret_cast<uint8_t*>(record);
  p.Parameters = save_of("cfg", "USER", 1);
  p.Execute = 1;
  return p;
}

// With a single queued error, the acknowledgement and the save go out in the same call.
TEST_F(TraceBench, ParTraceConfigSaveCopiesTheRecordsConfiguration) {
  ConfigRecord record{};
  for (uint32_t i = 0; i < sizeof record.config; ++i) record.config[i] = static_cast<uint8_t>(i);
  bench_.push_error(&header_, NcErrRecord{0, 32049, 0});
  MC_ZK_ParTraceConfig_typ p = config_block(341, &record);
  MC_ZK_ParTraceConfig(&p);
  EXPECT_EQ(count(1, 257), 1u);
  ASSERT_EQ(count(305, 341), 1u);
  EXPECT_EQ(std::memcmp(trace_.config, record.config, sizeof record.config), 0);
  EXPECT_EQ(std::string(trace_.save_name), "cfg");
  EXPECT_EQ(std::string(trace_.save_device), "USER");
  EXPECT_EQ(trace_.save_kind, 1);
  EXPECT_EQ(locks_.par_trace, 1);
  MC_ZK_ParTraceConfig(&p);
  EXPECT_EQ(p.Busy, 1);
  // The flag ends the save and the queued record supplies the details; the block reports 29295 and
  // passes the object's own error 29250 on in the record.
  trace_.save_error = 1;
  bench_.push_error(&header_, NcErrRecord{0, 29250, 3});
  MC_ZK_ParTraceConfig(&p);
  EXPECT_EQ(p.ErrorID, 29295);
  EXPECT_EQ(p.ErrorRecord.error, 29250);
  EXPECT_EQ(p.ErrorRecord.type, 2);
  EXPECT_EQ(locks_.par_trace, 0);
}

// Loading is allowed in states 0, 1 and 21. States 5 and 20 are refused in the next test, because
// a load replaces the object's configuration.
TEST_F(TraceBench, ParTraceConfigLoadFillsTheRecordInStateHeldOrIdle) {
  for (uint8_t state : {uint8_t{0}, uint8_t{1}, uint8_t{21}}) {
    SCOPED_TRACE(int{state});
    trace_.trace_state = state;
    // The previous round left it at 1, which would stand for a finished load before the manager
    // has answered.
    trace_.save_done = 0;
    ConfigRecord record{};
    // A marker that shows when the block writes the record: it must survive the waiting call and
    // be 0 after Done.
    record.word = 0xDEADBEEF;
    MC_ZK_ParTraceConfig_typ p = config_block(276, &record);
    MC_ZK_ParTraceConfig(&p);
    ASSERT_EQ(locks_.par_trace, 1);
    // Written after the command, as the manager would. Adding the state makes each round's bytes
    // differ (starting at 0, 1 and 21), so data left over from an earlier round fails the
    // comparison.
    for (uint32_t i = 0; i < sizeof trace_.config; ++i) trace_.config[i] = static_cast<uint8_t>(i + state);
    MC_ZK_ParTraceConfig(&p);
    EXPECT_EQ(p.Busy, 1);
    EXPECT_EQ(record.word, 0xDEADBEEFu);
    trace_.save_done = 1;
    MC_ZK_ParTraceConfig(&p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_EQ(record.word, 0u);
    EXPECT_EQ(std::memcmp(record.config, trace_.config, sizeof record.config), 0);
    EXPECT_EQ(locks_.par_trace, 0);
  }
  // Three rounds with one command each: the waiting calls send nothing.
  EXPECT_EQ(count(305, 276), 3u);
}

TEST_F(TraceBench, ParTraceConfigRefusesBadInput) {
  ConfigRecord record{};
  struct Case {
    const char* what;
    uint16_t command;
    bool address;
    uint8_t state;
    std::string device;
    uint16_t error;
  };
  const Case cases[] = {
      {"command 260", 260, true, 0, "", 29217},
      {"no data address", 276, false, 0, "", 29257},
      {"device of 32 characters", 341, true, 0, std::string(32, 'd'), 29217},
      {"load while the trace runs", 276, true, 5, "", 29282},
      {"load while started", 276, true, 20, "", 29282},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.trace_state = c.state;
    MC_ZK_ParTraceConfig_typ p = config_block(c.command, c.address ? &record : nullptr);
    // Replaces the device that config_block filled in; 32 characters is one more than the block
    // accepts.
    set_name(p.Parameters.Device, c.device);
    MC_ZK_ParTraceConfig(&p);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(locks_.par_trace, 0);
  }
  EXPECT_TRUE(bench_.actions().empty());
}

// ---- the status blocks ----

TEST_F(TraceBench, StatusBlocksFollowTheStateByteEveryCall) {
  // Both blocks are level-driven by Enable: each call copies the state byte again, so 20 and then
  // 7 must come through without a new edge.
  ncNET_GLOBAL* g = bench_.net_global();
  MC_ZK_ReadNetTraceStatus_typ n{};
  MC_ZK_ReadParTraceStatus_typ s{};
  n.Enable = s.Enable = 1;
  g->trace_state = 1;
  trace_.trace_state = 20;
  MC_ZK_ReadNetTraceStatus(&n);
  MC_ZK_ReadParTraceStatus(&s);
  EXPECT_EQ(n.Valid, 1);
  EXPECT_EQ(n.Busy, 1);
  EXPECT_EQ(n.TraceStatus, 1);
  EXPECT_EQ(s.Valid, 1);
  EXPECT_EQ(s.TraceStatus, 20);
  g->trace_state = 0;
  trace_.trace_state = 7;
  MC_ZK_ReadNetTraceStatus(&n);
  MC_ZK_ReadParTraceStatus(&s);
  EXPECT_EQ(n.TraceStatus, 0);
  EXPECT_EQ(s.TraceStatus, 7);
  size_t executed = 0;
  for (const fixtures::BenchTrace& t : bench_.traces()) {
    if (t.event == mc::McTraceFbExecuted) {
      ++executed;
      // Block number 79 is the network trace status, which must be traced against the
      // network-global object; the other one belongs to the trace object.
      EXPECT_EQ(t.axis, t.fb == 79 ? static_cast<void*>(g) : static_cast<void*>(&trace_));
    }
  }
  EXPECT_EQ(executed, 2u);  // once per enable
  n.Enable = s.Enable = 0;
  MC_ZK_ReadNetTraceStatus(&n);
  MC_ZK_ReadParTraceStatus(&s);
  EXPECT_EQ(n.Valid + n.Busy + n.TraceStatus + s.Valid + s.Busy + s.TraceStatus, 0);
}

// A refused status block shows neither Valid nor Busy, and dropping Enable clears its error.
TEST_F(TraceBench, StatusBlocksRefuseTheWordAndAnUnboundObject) {
  MC_ZK_ReadNetTraceStatus_typ n{};
  n.Parameters.Zero = 1;
  n.Enable = 1;
  MC_ZK_ReadNetTraceStatus(&n);
  EXPECT_EQ(n.ErrorID, 29217);
  EXPECT_EQ(n.Valid, 0);
  EXPECT_EQ(n.Busy, 0);
  n.Enable = 0;
  MC_ZK_ReadNetTraceStatus(&n);
  EXPECT_EQ(n.Error, 0);
  EXPECT_EQ(n.ErrorID, 0);

  // Only the trace object is unbound here, so the 29490 comes from the status block that needs it.
  mc::globals().mc_list->trace_obj = nullptr;
  MC_ZK_ReadParTraceStatus_typ s{};
  s.Enable = 1;
  MC_ZK_ReadParTraceStatus(&s);
  EXPECT_EQ(s.ErrorID, 29490);
  EXPECT_EQ(s.Valid, 0);
  EXPECT_EQ(traced_errors(81), std::vector<uint16_t>{29490});
}

}  // namespace
