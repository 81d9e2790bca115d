// The set-up engines of the cyclic data channels on node 5's axis, with the
// manager taking their parameter lists and a scripted drive answering them:
// the engines' answers as a table, the lists they build, and how slots are
// given back and used again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mc_block_frame.h"
#include "mc_boot.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_cyclic_slots.h"
#include "mc_zk_cyclic.h"
#include "mc_frame.h"
#include "moviq/nc_constants.h"
#include "nc_command.h"
#include "net_phase.h"
#include "par_desc_fixture.h"
#include "scripted_drive.h"

namespace {

using mc::CyclicChannelRequest;
using mc::CyclicWriteRequest;

constexpr uint16_t kPlainFb = 90;  // a block kind in none of the engines' lists
constexpr uint16_t kMovementFb = 23;
constexpr uint8_t kTypeI32 = 4;
constexpr uint8_t kTypeU16 = 6;
constexpr uint8_t kTypeF32 = 8;

// Each test gets a fresh fixture, so locks, slots and counters left by one scenario can't reach
// the next. The engines run against the tables in mod_ and the parameter list in obj_, and the
// tests set drive-side state there by hand wherever the manager and the scripted drive don't
// produce it.
class ChannelSetup : public ::testing::Test {
 protected:
  ChannelSetup() {
    NcModRecord* m = mctest::module_at(axes_.vc.boot.list(), mctest::kNode5);
    axis_ = axes_.real;
    obj_ = mctest::McAxes::obj(axis_);
    mod_ = obj_->mc_mod;
    // What the axis start-up leaves: the telegram up with 18 user bytes
    // each way, the list free, the network operational.
    mod_->read_capacity = 18;
    // The two capacities limit how many bytes the slots may take. write_full lowers this one to 6
    // to make a second 4-byte entry fail.
    mod_->write_capacity = 18;
    // With this flag at 0 a read set-up stays BUSY, which read_waits_for_the_telegram relies on.
    mod_->telegram_setup_done = 1;
    // The data blocks report Valid with state 9. The tests put 6 here to show a channel whose
    // cyclic data do not run.
    mod_->channel_setup_state = 9;
    obj_->par_list.transferred = 1;
    man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
    fixtures::set_par_desc(axes_.vc.boot.list(), descriptors_);
  }

  // Builds a request that is ready for its configure step. command and latched_command are both 1,
  // so the engine sees no new start; read_start_again clears the latched one to provoke RESTART.
  // Entries beyond par_ids keep ParID 0 and count as unused.
  CyclicChannelRequest read(std::vector<uint16_t> par_ids, uint8_t size = 4, uint16_t mode = 0) {
    CyclicChannelRequest q{};
    q.axis = axis_;
    q.step = mc::mcCYC_STEP_READ_CONFIGURE;
    q.mode = mode;
    q.enable = 1;
    q.latched_command = 1;
    q.command = 1;
    q.expected_type = mc::mcCYC_ANY_TYPE;
    // The engine's results go through pointers into the fixture's arrays, by entry number. Two
    // requests from one test therefore share offsets_[0], and the later set-up overwrites what the
    // earlier one stored. The list may hold at most mcCYC_ENTRIES ParIDs, as nothing checks the
    // index.
    for (size_t i = 0; i < par_ids.size(); ++i) {
      q.entries[i].par_id = par_ids[i];
      q.entries[i].size = size;
      q.entries[i].image_offset = &offsets_[i];
      q.entries[i].record = &records_[i];
    }
    return q;
  }
  // The write counterpart has no enable or command to set, and gets a slot index back where a read
  // gets an image offset and a record. A size of 0 is for blocks whose length comes from the
  // parameter description, as in write_list_error_own_input.
  CyclicWriteRequest write(std::vector<uint16_t> par_ids, uint8_t size = 4) {
    CyclicWriteRequest q{};
    q.axis = axis_;
    q.step = mc::mcCYC_STEP_WRITE_CONFIGURE;
    q.expected_type = mc::mcCYC_ANY_TYPE;
    for (size_t i = 0; i < par_ids.size(); ++i) {
      q.entries[i].par_id = par_ids[i];
      q.entries[i].size = size;
      q.entries[i].slot_index = &slots_[i];
    }
    return q;
  }
  // Runs the manager's command machine for the axis until it is idle, and
  // takes the command off the object as the manager's scheduler does, so
  // that the object takes the next one.
  void run_manager() {
    NcObjRecord* h = axis_->nc_obj;
    // The limit of 200 steps keeps a command that never finishes from hanging the test. Reaching
    // it raises no failure here; the scenario then fails at its next expectation.
    for (int i = 0; i < 200 && man::command_execute(h->module, h) != 0; ++i) {
    }
    h->cmd.step = 0;
    h->cmd.pending = 0;
    h->cmd.semaphore = 0;
  }
  // The entries of the list last sent, as {ParID, first value byte(s)}.
  std::vector<std::pair<uint16_t, uint16_t>> list() const {
    // Reduces each entry to its ParID and the low 16 bits of its value, which is enough for the
    // record numbers and ParIDs in these lists. Value bytes F4 01 give 0x01F4 = 500; a one-byte
    // entry leaves the high byte 0.
    std::vector<std::pair<uint16_t, uint16_t>> v;
    const ParList& l = obj_->par_list;
    // length counts bytes, not entries, hence the division.
    for (uint32_t i = 0; i < l.length / sizeof(ParListEntry); ++i) {
      const ParListEntry& e = l.entries[i];
      v.emplace_back(e.par_id, static_cast<uint16_t>(e.value[0] | (e.length > 1 ? e.value[1] << 8 : 0)));
    }
    return v;
  }
  // The drive has echoed a whole rotation after the configuration.
  void echo_rotation() { mod_->last_counter_echoed = mod_->wait_target; }
  // Covers the three locks a set-up can take: the parameter list, the object and the module's
  // cyclic tables.
  bool locks_free() const {
    return obj_->par_list_lock == 0 && obj_->obj_lock == 0 && mod_->cycl_lock == 0;
  }

  // 500 and 501 are I32, 502 is U16 and 600 is F32. ParIDs such as 601 or 700 are missing on
  // purpose or by need: they appear only with kPlainFb, where the request brings its own size. The
  // vector is declared before axes_, so it is built first and destroyed last.
  std::vector<uint8_t> descriptors_ = fixtures::par_desc_table(
      {{500, kTypeI32, 0}, {501, kTypeI32, 0}, {502, kTypeU16, 0}, {600, kTypeF32, 0}}, {});
  mctest::McAxes axes_;
  fixtures::ScriptedDrive drive_;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McObj* obj_ = nullptr;
  mc::McMod* mod_ = nullptr;
  // Output cells for the requests of read() and write(), one per entry. They live in the fixture
  // so that the pointers stay valid when a request is returned by value.
  uint16_t offsets_[mc::mcCYC_ENTRIES] = {};
  uint8_t records_[mc::mcCYC_ENTRIES] = {};
  uint8_t slots_[mc::mcCYC_ENTRIES] = {};
};

// One row: a scenario that drives an engine to the answer under test and
// checks what goes with that answer.
class EngineAnswers;
// run is a plain function pointer, so a scenario is a free function that gets the running test as
// its argument. It returns the engine's last answer and makes its other checks itself.
struct AnswerCase {
  const char* name;
  uint16_t answer;
  uint16_t (*run)(EngineAnswers&);
};

// The scenarios are not members of the fixture and can't reach its protected part. The
// using-declarations and the accessors below make public just what they need.
class EngineAnswers : public ChannelSetup, public ::testing::WithParamInterface<AnswerCase> {
 public:
  using ChannelSetup::echo_rotation;
  using ChannelSetup::list;
  using ChannelSetup::read;
  using ChannelSetup::run_manager;
  using ChannelSetup::write;
  mc::McObj* obj() { return obj_; }
  mc::McMod* mod() { return mod_; }
  MOVIQAXIS_typ* axis() { return axis_; }
  fixtures::ScriptedDrive& drive() { return drive_; }
};

TEST_P(EngineAnswers, AnswerAndWhatGoesWithIt) {
  const AnswerCase& c = GetParam();
  // The scenario runs completely inside this call, and a failed EXPECT in it counts against the
  // same row.
  EXPECT_EQ(c.run(*this), c.answer);
  // BUSY is left out because a waiting set-up may rightly hold a lock: read_ready_after_rotation
  // sees cycl_lock at 1 between its calls, and read_list_busy takes the list lock itself.
  if (c.answer != mc::mcCYC_BUSY) {
    EXPECT_TRUE(locks_free()) << "a finished set-up holds no lock";
  }
}

// Walks the whole read set-up: the first call takes the slot and sends the list, the second finds
// the list transferred and starts the echo wait, the third still waits, and the fourth finds the
// echo and confirms the slot.
uint16_t read_ready_after_rotation(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_READ_WAIT_LIST);
  // One read slot takes three entries: 234 with the record number, 235, and 236 with the ParID.
  // The order matters, since the ParID is written for the place named before it.
  EXPECT_EQ(t.list(), (std::vector<std::pair<uint16_t, uint16_t>>{{234, 0}, {235, 0}, {236, 500}}));
  EXPECT_EQ(t.obj()->par_list.flags, 0x8000);
  EXPECT_EQ(t.obj()->par_list.format, 254);
  t.run_manager();
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_READ_WAIT_TELEGRAM);
  EXPECT_EQ(t.obj()->par_list_lock, 0);  // the list is back
  EXPECT_EQ(t.mod()->cycl_lock, 1);      // the tables stay held until the drive answered
  // The target lies one full rotation ahead. With one record in use it is the last sent counter
  // plus 1, so an echo of that value comes from after the new configuration.
  EXPECT_EQ(t.mod()->wait_target, t.mod()->records_in_use + t.mod()->last_counter_sent);
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  t.echo_rotation();
  // Success also clears wait_target, so that no old target is left in the module for the next
  // set-up.
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(t.mod()->read_slots[0].confirmed, 1);
  EXPECT_EQ(t.mod()->wait_target, 0);
  return answer;
}

// On a CAN axis the slots are confirmed as soon as the drive took the list.
uint16_t read_can_ready_after_list(EngineAnswers& t) {
  t.axis()->network_type = 0;
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  t.run_manager();
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(t.mod()->read_slots[0].confirmed, 1);
  // The step never reaches READ_WAIT_TELEGRAM here, which shows that the echo wait was skipped and
  // not just satisfied at once.
  EXPECT_EQ(q.step, mc::mcCYC_STEP_READ_WAIT_LIST);
  return answer;
}

// Allocates and confirms the slot through the table functions first, so the engine finds nothing
// left to configure and is READY in its first call, without the manager.
uint16_t read_all_confirmed(EngineAnswers& t) {
  uint16_t offset;
  uint8_t record, position, confirmed;
  EXPECT_EQ(mc::CyclicReadAlloc(t.axis(), 500, 4, nullptr, &offset, &record, &position, &confirmed,
                                0),
            0);
  EXPECT_EQ(mc::CyclicReadValid(t.axis(), 500, 0), 0);
  CyclicChannelRequest q = t.read({500});
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(q.entries[0].configured, 1);
  EXPECT_EQ(t.obj()->par_list.length, 0u) << "no list sent";
  return answer;
}

uint16_t read_list_busy(EngineAnswers& t) {
  // The lock call takes a step variable of its holder. Using a separate one makes the lock belong
  // to somebody other than the request under test.
  uint8_t other = 0;
  EXPECT_EQ(mc::lockMcObjParArray(t.obj(), &other), 1);
  CyclicChannelRequest q = t.read({500});
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  // The engine stays in its configure step and has taken neither a slot nor the table lock, so the
  // same call can simply be repeated in the next cycle.
  EXPECT_EQ(q.step, mc::mcCYC_STEP_READ_CONFIGURE);
  EXPECT_EQ(t.mod()->read_slots[0].par_id, 0);
  EXPECT_EQ(t.mod()->cycl_lock, 0);
  return answer;
}

// A size of 3 is rejected, and with two entries in the request the check on read_slots_allocated
// shows that neither of them leaves a slot behind.
uint16_t read_bad_size(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500, 501}, 3);
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(q.ErrorID, mc::mcERR_CYC_SIZE);
  EXPECT_EQ(q.error, 1);
  EXPECT_EQ(q.busy, 0);
  EXPECT_EQ(t.mod()->read_slots_allocated, 0);
  return answer;
}

uint16_t read_refused(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  // Set by hand in place of a manager run. The request is already in its list-wait step, so the
  // next call reads the flag directly.
  t.obj()->par_list.refused = 1;
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(q.busy, 0);
  // A refusal is an answer of its own: busy falls, but no error is reported.
  EXPECT_EQ(q.error, 0);
  EXPECT_EQ(t.mod()->read_slots[0].par_id, 0) << "the entry is given back";
  return answer;
}

// The abort check compares the object's last command kind, 27, with the caller's kind, 23. As they
// differ, the request ends before it takes a slot, with both abort outputs set.
uint16_t read_aborted(EngineAnswers& t) {
  t.obj()->last_cmd_fb = 27;  // another block's movement took the axis
  CyclicChannelRequest q = t.read({500});
  const uint16_t answer = mc::CyclicReadInit(&q, kMovementFb);
  EXPECT_EQ(q.aborted, 1);
  EXPECT_EQ(q.aborted2, 1);
  EXPECT_EQ(t.mod()->read_slots_allocated, 0);
  return answer;
}

uint16_t read_errorstop(EngineAnswers& t) {
  t.obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  // Makes the caller the owner of the last command. Otherwise the difference between the kinds
  // would call for the abort answer of read_aborted, and the axis state would not be what is
  // tested.
  t.obj()->last_cmd_fb = kMovementFb;
  CyclicChannelRequest q = t.read({500});
  const uint16_t answer = mc::CyclicReadInit(&q, kMovementFb);
  EXPECT_EQ(q.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  return answer;
}

// Uses the block kind that works on a level: with enable at 0 the first call answers RELEASED and
// leaves the tables as they were.
uint16_t read_released_before_anything(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  q.enable = 0;
  const uint16_t answer = mc::CyclicReadInit(&q, mc::mcFB_CYCLIC_READ);
  EXPECT_EQ(t.mod()->read_slots_allocated, 0);
  return answer;
}

uint16_t read_released_while_waiting(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, mc::mcFB_CYCLIC_READ), mc::mcCYC_BUSY);
  t.run_manager();
  EXPECT_EQ(mc::CyclicReadInit(&q, mc::mcFB_CYCLIC_READ), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_READ_WAIT_TELEGRAM);
  // Enable falls at the most delicate point: the drive has taken the list, the slot is not
  // confirmed yet and cycl_lock is held. The release has to undo the slot and the record count and
  // free the lock, or later set-ups would stay blocked.
  q.enable = 0;
  const uint16_t answer = mc::CyclicReadInit(&q, mc::mcFB_CYCLIC_READ);
  EXPECT_EQ(t.mod()->read_slots[0].par_id, 0);
  EXPECT_EQ(t.mod()->records_in_use, 0);
  return answer;
}

uint16_t read_start_again(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  q.latched_command = 0;  // Execute fell and rose again while the set-up waited
  return mc::CyclicReadInit(&q, mc::mcFB_INIT_CYCLIC_READ);
}

// The same drive failure is reported in two ways. A plain block kind gets the general transfer
// error, while read_list_error_own_input gets INVALID_INPUT, as there the ParID came straight from
// the block's input.
uint16_t read_list_error(EngineAnswers& t) {
  // Must come before run_manager, where the drive answers the list. The failure is put on 236, the
  // entry that carries the ParID.
  t.drive().answer_par_id(236, fixtures::DriveAnswer::fail(1017, 500));
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  t.run_manager();
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(q.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(t.mod()->read_slots[0].par_id, 0);
  return answer;
}

uint16_t read_list_error_own_input(EngineAnswers& t) {
  t.drive().answer_par_id(236, fixtures::DriveAnswer::fail(1017, 500));
  CyclicChannelRequest q = t.read({500});
  EXPECT_EQ(mc::CyclicReadInit(&q, mc::mcFB_INIT_CYCLIC_READ), mc::mcCYC_BUSY);
  EXPECT_EQ(q.entries[0].size, 4);  // the drive's length of an I32
  t.run_manager();
  const uint16_t answer = mc::CyclicReadInit(&q, mc::mcFB_INIT_CYCLIC_READ);
  EXPECT_EQ(q.ErrorID, mc::mcERR_INVALID_INPUT);
  return answer;
}

uint16_t read_wrong_type(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({500});
  // 500 is described as I32, so asking for F32 fails in the configure step, before a list is
  // built.
  q.expected_type = kTypeF32;
  const uint16_t answer = mc::CyclicReadInit(&q, mc::mcFB_INIT_CYCLIC_READ);
  EXPECT_EQ(q.ErrorID, mc::mcERR_CYC_DATA_TYPE);
  return answer;
}

// For a block whose own input is the ParID, none at all is an input error. For the other kinds an
// empty request is simply finished, as read_no_parid shows.
uint16_t read_no_parid_own_input(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({});
  const uint16_t answer = mc::CyclicReadInit(&q, mc::mcFB_CYCLIC_READ);
  EXPECT_EQ(q.ErrorID, mc::mcERR_INVALID_INPUT);
  return answer;
}

uint16_t read_no_parid(EngineAnswers& t) {
  CyclicChannelRequest q = t.read({});
  return mc::CyclicReadInit(&q, kPlainFb);
}

uint16_t read_waits_for_the_telegram(EngineAnswers& t) {
  t.mod()->telegram_setup_done = 0;
  CyclicChannelRequest q = t.read({500});
  return mc::CyclicReadInit(&q, mc::mcFB_INIT_CYCLIC_READ);
}

// Six mode-1 entries would need 6 x 8 records x 3 = 144 list entries.
uint16_t read_list_too_long(EngineAnswers& t) {
  // In bytes the request would fit: 4 x 1 + 2 x 2 = 8 of the 18 in each record. So the length of
  // the list is what stops it, and not the capacity.
  CyclicChannelRequest q = t.read({700, 701, 702, 703, 704, 705}, 1, 1);
  q.entries[4].size = 2;
  q.entries[5].size = 2;
  const uint16_t answer = mc::CyclicReadInit(&q, kPlainFb);
  EXPECT_EQ(q.ErrorID, mc::mcERR_INVALID_INPUT);
  // Both counts must be back at 0, because a list found too long must not leave slots of any
  // record reserved.
  EXPECT_EQ(t.mod()->read_slots_allocated, 0);
  EXPECT_EQ(t.mod()->records_in_use, 0);
  return answer;
}

uint16_t write_ready(EngineAnswers& t) {
  CyclicWriteRequest q = t.write({600});
  EXPECT_EQ(mc::CyclicWriteInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_WRITE_WAIT_LIST);
  // A write slot takes two entries, 232 and then 207 with the ParID. Unlike a read on POWERLINK,
  // there is no echo wait afterwards: the call after the transfer confirms the slot.
  EXPECT_EQ(t.list(), (std::vector<std::pair<uint16_t, uint16_t>>{{232, 0}, {207, 600}}));
  t.run_manager();
  const uint16_t answer = mc::CyclicWriteInit(&q, kPlainFb);
  EXPECT_EQ(t.mod()->write_slots[0].confirmed, 1);
  return answer;
}

uint16_t write_all_confirmed(EngineAnswers& t) {
  uint8_t slot, confirmed;
  EXPECT_EQ(mc::CyclicWriteAlloc(t.axis(), 600, 4, nullptr, &slot, &confirmed), 0);
  EXPECT_EQ(mc::CyclicWriteValid(t.axis(), 600), 0);
  CyclicWriteRequest q = t.write({600});
  const uint16_t answer = mc::CyclicWriteInit(&q, kPlainFb);
  EXPECT_EQ(q.entries[0].configured, 1);
  return answer;
}

uint16_t write_object_busy(EngineAnswers& t) {
  // Holds only the object lock. The parameter list is still free, so the engine can get one lock
  // and then miss the other; keeping the first would block the list for everybody else.
  EXPECT_EQ(mc::lockMcObj(t.obj()), 1);
  CyclicWriteRequest q = t.write({600});
  const uint16_t answer = mc::CyclicWriteInit(&q, kPlainFb);
  EXPECT_EQ(t.obj()->par_list_lock, 0) << "what was taken is given back";
  mc::unlockMcObj(t.obj());
  return answer;
}

uint16_t write_full(EngineAnswers& t) {
  // Two 4-byte entries need 8 bytes. The first fits into 6, the second does not, and the set-up
  // fails as a whole, so slot and size of the first entry must be cleared again.
  t.mod()->write_capacity = 6;
  CyclicWriteRequest q = t.write({600, 601});
  const uint16_t answer = mc::CyclicWriteInit(&q, kPlainFb);
  EXPECT_EQ(q.ErrorID, mc::mcERR_CYC_WRITE_FULL);
  EXPECT_EQ(t.mod()->write_slots[0].par_id, 0) << "the first entry is given back too";
  EXPECT_EQ(t.mod()->entry_sizes[0], 0);
  return answer;
}

uint16_t write_refused(EngineAnswers& t) {
  CyclicWriteRequest q = t.write({600});
  EXPECT_EQ(mc::CyclicWriteInit(&q, kPlainFb), mc::mcCYC_BUSY);
  t.obj()->par_list.refused = 1;
  const uint16_t answer = mc::CyclicWriteInit(&q, kPlainFb);
  EXPECT_EQ(t.mod()->write_slots[0].par_id, 0);
  return answer;
}

uint16_t write_list_error_own_input(EngineAnswers& t) {
  t.drive().answer_par_id(207, fixtures::DriveAnswer::fail(1018, 600));
  // The size goes in as 0 and comes back as 4, the length of the F32 described for 600, because
  // this block kind has the engine look it up.
  CyclicWriteRequest q = t.write({600}, 0);
  EXPECT_EQ(mc::CyclicWriteInit(&q, mc::mcFB_CYCLIC_WRITE), mc::mcCYC_BUSY);
  EXPECT_EQ(q.entries[0].size, 4);
  t.run_manager();
  const uint16_t answer = mc::CyclicWriteInit(&q, mc::mcFB_CYCLIC_WRITE);
  EXPECT_EQ(q.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(t.mod()->write_slots[0].par_id, 0);
  return answer;
}

// The name of each row becomes part of the test name, so it must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EngineAnswers,
    ::testing::Values(
        AnswerCase{"read_ready_after_rotation", mc::mcCYC_READY, read_ready_after_rotation},
        AnswerCase{"read_can_ready_after_list", mc::mcCYC_READY, read_can_ready_after_list},
        AnswerCase{"read_all_confirmed_no_list", mc::mcCYC_READY, read_all_confirmed},
        AnswerCase{"read_no_parid", mc::mcCYC_READY, read_no_parid},
        AnswerCase{"read_list_busy", mc::mcCYC_BUSY, read_list_busy},
        AnswerCase{"read_waits_for_the_telegram", mc::mcCYC_BUSY, read_waits_for_the_telegram},
        AnswerCase{"read_bad_size", mc::mcCYC_ERROR, read_bad_size},
        AnswerCase{"read_errorstop", mc::mcCYC_ERROR, read_errorstop},
        AnswerCase{"read_list_error", mc::mcCYC_ERROR, read_list_error},
        AnswerCase{"read_list_error_own_input", mc::mcCYC_ERROR, read_list_error_own_input},
        AnswerCase{"read_wrong_type", mc::mcCYC_ERROR, read_wrong_type},
        AnswerCase{"read_no_parid_own_input", mc::mcCYC_ERROR, read_no_parid_own_input},
        AnswerCase{"read_list_too_long", mc::mcCYC_ERROR, read_list_too_long},
        AnswerCase{"read_refused", mc::mcCYC_REFUSED, read_refused},
        AnswerCase{"read_aborted", mc::mcCYC_REFUSED, read_aborted},
        AnswerCase{"read_released_before_anything", mc::mcCYC_RELEASED,
                   read_released_before_anything},
        AnswerCase{"read_released_while_waiting", mc::mcCYC_RELEASED, read_released_while_waiting},
        AnswerCase{"read_start_again", mc::mcCYC_RESTART, read_start_again},
        AnswerCase{"write_ready", mc::mcCYC_READY, write_ready},
        AnswerCase{"write_all_confirmed_no_list", mc::mcCYC_READY, write_all_confirmed},
        AnswerCase{"write_object_busy", mc::mcCYC_BUSY, write_object_busy},
        AnswerCase{"write_full", mc::mcCYC_ERROR, write_full},
        AnswerCase{"write_list_error_own_input", mc::mcCYC_ERROR, write_list_error_own_input},
        AnswerCase{"write_refused", mc::mcCYC_REFUSED, write_refused}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// Mode 1 puts the ParID in all eight records, so the list has 8 x 3 = 24 entries, against 3 for
// the single slot of mode 0.
TEST_F(ChannelSetup, AModeOneReadNamesItsParIdInEveryRecord) {
  CyclicChannelRequest q = read({500}, 4, 1);
  ASSERT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  const auto l = list();
  // Has to be an ASSERT, as the loop below indexes the list up to entry 23.
  ASSERT_EQ(l.size(), 24u);
  for (uint16_t r = 0; r < 8; ++r) {
    EXPECT_EQ(l[3 * r], (std::pair<uint16_t, uint16_t>{234, r}));
    EXPECT_EQ(l[3 * r + 1], (std::pair<uint16_t, uint16_t>{235, 0}));
    EXPECT_EQ(l[3 * r + 2], (std::pair<uint16_t, uint16_t>{236, 500}));
  }
  // Although eight records name the ParID, only one counts as in use, so the echo wait still
  // covers a rotation of one telegram.
  EXPECT_EQ(mod_->records_in_use, 1);
  run_manager();
  ASSERT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  echo_rotation();
  ASSERT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_READY);
  // The first slot of record r has index r * 6, so the loop looks at 0, 6, 12 and on to 42.
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(mod_->read_slots[r * 6].confirmed, 1) << r;
}

TEST_F(ChannelSetup, TheEchoWaitComparesAsASignedByteAcrossTheCounterWrap) {
  // With one record in use the target becomes 254 + 1 = 255, right before the counter wraps.
  mod_->last_counter_sent = 254;
  CyclicChannelRequest q = read({500});
  ASSERT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  run_manager();
  ASSERT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(mod_->wait_target, 255);
  // 250 - 255 is -5 as a signed byte, so the drive is still behind. The later echo of 2 gives 2 -
  // 255 = -253, which is +3 in a byte and so past the target; a plain comparison of 2 with 255
  // would go on waiting.
  mod_->last_counter_echoed = 250;
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_BUSY);
  mod_->last_counter_echoed = 2;  // past the target, the counter wrapped
  EXPECT_EQ(mc::CyclicReadInit(&q, kPlainFb), mc::mcCYC_READY);
}

TEST_F(ChannelSetup, AGivenBackSlotIsUsedAgainAndAConfirmedOneIsShared) {
  // A refused set-up gives its slot back...
  CyclicChannelRequest first = read({500});
  ASSERT_EQ(mc::CyclicReadInit(&first, kPlainFb), mc::mcCYC_BUSY);
  run_manager();
  // The manager run has just completed the list. With done left set, the engine would see a
  // finished transfer beside the refusal.
  obj_->par_list.done = 0;  // as a refusal of the list leaves it
  obj_->par_list.refused = 1;
  ASSERT_EQ(mc::CyclicReadInit(&first, kPlainFb), mc::mcCYC_REFUSED);
  EXPECT_EQ(mod_->read_slots_allocated, 0);
  EXPECT_EQ(mod_->records_in_use, 0);
  // ...which the next set-up takes, at the same place.
  CyclicChannelRequest second = read({502}, 2);
  ASSERT_EQ(mc::CyclicReadInit(&second, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(mod_->read_slots[0].par_id, 502);
  EXPECT_EQ(offsets_[0], 0);
  run_manager();
  ASSERT_EQ(mc::CyclicReadInit(&second, kPlainFb), mc::mcCYC_BUSY);
  echo_rotation();
  ASSERT_EQ(mc::CyclicReadInit(&second, kPlainFb), mc::mcCYC_READY);
  // A confirmed slot is never given back, and a later set-up of the same
  // ParID shares it without a list.
  EXPECT_EQ(mc::CyclicReadDealloc(axis_, 502, 0), 0);
  EXPECT_EQ(mod_->read_slots[0].par_id, 502);
  CyclicChannelRequest third = read({502}, 2);
  EXPECT_EQ(mc::CyclicReadInit(&third, kPlainFb), mc::mcCYC_READY);
  EXPECT_EQ(third.entries[0].configured, 1);
  EXPECT_EQ(mod_->read_slots_allocated, 1);
  // run_manager cleared pending after the last list, so a 1 here could only come from the third
  // set-up.
  EXPECT_EQ(axis_->nc_obj->cmd.pending, 0) << "no list went to the manager";
}

TEST_F(ChannelSetup, AFailedWriteListIsUndoneAndTheConfigureStepRetried) {
  // The header's busy flag makes McNcaction answer "again next cycle".
  axis_->nc_obj->flags |= 0x01;
  CyclicWriteRequest q = write({600});
  EXPECT_EQ(mc::CyclicWriteInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_WRITE_CONFIGURE);
  EXPECT_EQ(mod_->write_slots[0].par_id, 0);
  EXPECT_TRUE(locks_free());
  axis_->nc_obj->flags &= static_cast<uint8_t>(~0x01);
  EXPECT_EQ(mc::CyclicWriteInit(&q, kPlainFb), mc::mcCYC_BUSY);
  EXPECT_EQ(q.step, mc::mcCYC_STEP_WRITE_WAIT_LIST);
}

}  // namespace

// ---- The cyclic data blocks on the same axis ----

namespace {

constexpr uint16_t kTypeAnyI32 = kTypeI32;

// Adds a to-drive buffer on channel 0, so that a test can see whether a block wrote into the
// telegram itself or only into its slot.
class CyclicBlocks : public ChannelSetup {
 protected:
  CyclicBlocks() {
    NcModRecord* m = mctest::module_at(axes_.vc.boot.list(), mctest::kNode5);
    cfg_ = &m->cyc_cfg[0];
    cfg_->to_drv_data = to_drive_;
    cfg_->to_drv_length = sizeof to_drive_;
  }
  // Calls the block until its set-up sent its list, lets the manager and the
  // drive work it, and calls again until the answer is in (bounded).
  template <class Block, class Fn>
  void run_setup(Block* b, Fn fn, bool wait_echo) {
    // The first call sends the list. In the loop the first echo comes too early, as wait_target is
    // not set yet; that round's call sets it, and the second round's echo meets it. The remaining
    // calls run on the finished block, and the caller checks Done or Valid.
    fn(b);
    run_manager();
    for (int i = 0; i < 4; ++i) {
      if (wait_echo) echo_rotation();
      fn(b);
    }
  }
  // The data type agrees with the description of 500, and Execute is already 1, so the first call
  // of the block sees a rising edge.
  MC_ZK_InitCyclicRead_typ init_read(void* data, uint16_t mode = 0) {
    MC_ZK_InitCyclicRead_typ b{};
    b.Axis = axis_;
    b.ParID = 500;
    b.DataAddress = data;
    b.DataType = kTypeAnyI32;
    b.Mode = mode;
    b.Execute = 1;
    return b;
  }

  NcModCycCfg* cfg_ = nullptr;
  // Two leading bytes and the 18 user bytes of write_capacity, which is why the tests look for a
  // slot's value at to_drive_ + 2 + position.
  uint8_t to_drive_[20] = {};
};

// data tells whether the blocks get the address of a variable or a null pointer.
struct InputCase {
  const char* name;
  uint16_t network_type;
  uint16_t mode;
  bool data;
  uint16_t error_id;
};

class CyclicBlockInputs : public CyclicBlocks, public ::testing::WithParamInterface<InputCase> {};

// Each row runs through both read blocks, the one started by Execute and the one held by Enable,
// as they must reject the same inputs with the same ErrorID.
TEST_P(CyclicBlockInputs, BadInputsEndInTheirErrorWithoutTouchingTheDrive) {
  const InputCase& c = GetParam();
  axis_->network_type = c.network_type;
  int32_t value = 0;
  MC_ZK_InitCyclicRead_typ a = init_read(c.data ? &value : nullptr, c.mode);
  MC_ZK_InitCyclicRead(&a);
  EXPECT_EQ(a.Error, 1);
  EXPECT_EQ(a.ErrorID, c.error_id);
  MC_ZK_CyclicRead_typ b{};
  b.Axis = axis_;
  b.ParID = 500;
  b.DataAddress = c.data ? &value : nullptr;
  b.Mode = c.mode;
  b.Enable = 1;
  MC_ZK_CyclicRead(&b);
  EXPECT_EQ(b.Error, 1);
  EXPECT_EQ(b.ErrorID, c.error_id);
  EXPECT_EQ(b.Busy, 0);
  EXPECT_EQ(mod_->read_slots_allocated, 0);
  EXPECT_EQ(axis_->nc_obj->cmd.pending, 0);
  // The error stays until the input falls.
  a.Execute = 0;
  MC_ZK_InitCyclicRead(&a);
  EXPECT_EQ(a.Error, 0);
  EXPECT_EQ(a.State, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CyclicBlockInputs,
    ::testing::Values(InputCase{"mode_2", 1, 2, true, mc::mcERR_INVALID_INPUT},
                      InputCase{"every_record_on_can", 0, 1, true, mc::mcERR_NOT_ON_CAN},
                      InputCase{"no_data_address", 1, 0, false, mc::mcERR_DATA_ADDRESS}),
    [](const ::testing::TestParamInfo<InputCase>& i) { return std::string(i.param.name); });

TEST_F(CyclicBlocks, ASecondInitCyclicReadOfTheSameParIdIsDoneInItsFirstCall) {
  int32_t value = 0;
  MC_ZK_InitCyclicRead_typ first = init_read(&value);
  MC_ZK_InitCyclicRead(&first);
  EXPECT_EQ(first.Busy, 1);
  EXPECT_EQ(first.State, mc::mcCYC_STEP_READ_WAIT_LIST);
  run_setup(&first, MC_ZK_InitCyclicRead, true);
  ASSERT_EQ(first.Done, 1) << first.ErrorID;
  EXPECT_EQ(first.Busy, 0);
  // The slot keeps the address of the caller's variable, so that variable must exist as long as
  // the channel is served.
  EXPECT_EQ(mod_->read_slots[0].destination, &value);
  int32_t other = 0;
  MC_ZK_InitCyclicRead_typ second = init_read(&other);
  MC_ZK_InitCyclicRead(&second);
  EXPECT_EQ(second.Done, 1);
  EXPECT_EQ(second.ImageOffset, first.ImageOffset);
  EXPECT_EQ(mod_->read_slots[0].destination, &other);  // a new destination replaces the old
  EXPECT_EQ(axis_->nc_obj->cmd.pending, 0);
  // Done while Execute stays; a falling Execute ends it, the channel stays.
  MC_ZK_InitCyclicRead(&second);
  EXPECT_EQ(second.Done, 1);
  second.Execute = 0;
  MC_ZK_InitCyclicRead(&second);
  EXPECT_EQ(second.Done, 0);
  EXPECT_EQ(mod_->read_slots[0].par_id, 500);
}

TEST_F(CyclicBlocks, ARefusedSetUpParksTheBlockUntilExecuteFalls) {
  int32_t value = 7;
  MC_ZK_InitCyclicWrite_typ b{};
  b.Axis = axis_;
  b.ParID = 600;
  b.DataAddress = &value;
  // 600 is described as F32 while the variable is an int32_t, so the type check has to be switched
  // off.
  b.DataType = mc::mcCYC_ANY_TYPE;
  b.Execute = 1;
  MC_ZK_InitCyclicWrite(&b);
  ASSERT_EQ(b.State, mc::mcCYC_STEP_WRITE_WAIT_LIST);
  run_manager();
  obj_->par_list.done = 0;
  obj_->par_list.refused = 1;
  // Several calls with Execute still high, since a block that ran its set-up again would be Busy
  // and hold a slot after one of them. State is mcFB_ERROR, yet Error and ErrorID stay 0.
  for (int i = 0; i < 3; ++i) {
    MC_ZK_InitCyclicWrite(&b);
    EXPECT_EQ(b.Busy, 0);
    EXPECT_EQ(b.Done, 0);
    EXPECT_EQ(b.Error, 0);
    EXPECT_EQ(b.ErrorID, 0);
    EXPECT_EQ(b.State, mc::mcFB_ERROR) << "parked, the set-up is not run again";
  }
  EXPECT_EQ(mod_->write_slots[0].par_id, 0);
  EXPECT_TRUE(locks_free());
  b.Execute = 0;
  MC_ZK_InitCyclicWrite(&b);
  EXPECT_EQ(b.State, mc::mcFB_IDLE);
  // A new Execute starts a new set-up.
  b.Execute = 1;
  MC_ZK_InitCyclicWrite(&b);
  EXPECT_EQ(b.Busy, 1);
  EXPECT_EQ(b.State, mc::mcCYC_STEP_WRITE_WAIT_LIST);
}

TEST_F(CyclicBlocks, CyclicWriteWritesAtOnceOnlyInItsImmediateMode) {
  int32_t value = 0x01020304;
  MC_ZK_CyclicWrite_typ b{};
  b.Axis = axis_;
  b.ParID = 500;
  b.DataAddress = &value;
  b.DataType = kTypeAnyI32;
  b.Mode = mc::mcCYC_WRITE_AT_ONCE;
  b.Enable = 1;
  // No echo is needed, as write slots are confirmed when the drive has taken the list.
  run_setup(&b, MC_ZK_CyclicWrite, false);
  ASSERT_EQ(b.Valid, 1) << b.ErrorID;
  EXPECT_EQ(b.Busy, 1);
  EXPECT_EQ(b.EntrySize, 4);
  const mc::CyclicWriteSlot& slot = mod_->write_slots[b.SlotIndex];
  int32_t sent;
  std::memcpy(&sent, slot.value, 4);
  EXPECT_EQ(sent, value);
  std::memcpy(&sent, to_drive_ + 2 + slot.position, 4);
  EXPECT_EQ(sent, value) << "in the telegram in the same call";
  // A new non-zero address moves the copying; 0 keeps the latched one.
  int32_t other = 99;
  b.DataAddress = &other;
  MC_ZK_CyclicWrite(&b);
  std::memcpy(&sent, slot.value, 4);
  EXPECT_EQ(sent, 99);
  b.DataAddress = nullptr;
  // The variable changes after the address input went to null, so finding 100 in the slot proves
  // that the block still reads through the latched address.
  other = 100;
  MC_ZK_CyclicWrite(&b);
  std::memcpy(&sent, slot.value, 4);
  EXPECT_EQ(sent, 100);
  // Without the immediate mode (as set up with Mode 0) only the slot takes
  // the value.
  b.Mode = b.LatchedMode = 0;
  other = 5;
  MC_ZK_CyclicWrite(&b);
  std::memcpy(&sent, to_drive_ + 2 + slot.position, 4);
  EXPECT_EQ(sent, 100);
  // While the channel's cyclic data do not run, Valid is FALSE.
  mod_->channel_setup_state = 6;
  MC_ZK_CyclicWrite(&b);
  EXPECT_EQ(b.Valid, 0);
  EXPECT_EQ(b.Error, 0);
}

TEST_F(CyclicBlocks, CyclicReadIsValidOnlyWhileTheChannelRuns) {
  int32_t value = 0;
  MC_ZK_CyclicRead_typ b{};
  b.Axis = axis_;
  b.ParID = 500;
  b.DataAddress = &value;
  b.DataType = kTypeAnyI32;
  // With the ParID in every record, the value can be read from whichever record came last; below
  // that is record 3, whose first slot is 3 * 6 = 18.
  b.Mode = 1;
  b.Enable = 1;
  run_setup(&b, MC_ZK_CyclicRead, true);
  ASSERT_EQ(b.Valid, 1) << b.ErrorID;
  // The image of the record received last holds the value.
  mod_->last_record_received = 3;
  const int32_t arrived = 4242;
  std::memcpy(&mod_->read_image[mod_->read_slots[3 * 6].image_offset], &arrived, 4);
  MC_ZK_CyclicRead(&b);
  EXPECT_EQ(value, arrived);
  mod_->channel_setup_state = 6;
  // A different value is put into the image while the channel is stopped. If the block still
  // copied, the variable would change from 4242 to 1.
  const int32_t later = 1;
  std::memcpy(&mod_->read_image[mod_->read_slots[3 * 6].image_offset], &later, 4);
  MC_ZK_CyclicRead(&b);
  EXPECT_EQ(b.Valid, 0);
  EXPECT_EQ(value, arrived) << "the variable keeps its last value";
  // Enable FALSE: quiet, the slot stays for the next reader.
  b.Enable = 0;
  MC_ZK_CyclicRead(&b);
  EXPECT_EQ(b.Busy, 0);
  EXPECT_EQ(b.State, 0);
  EXPECT_EQ(mod_->read_slots[0].par_id, 500);
}

TEST_F(CyclicBlocks, ReadDataInfoShowsTheRecordsAndTheRecordRequestedLast) {
  MC_ZK_CyclicReadDataInfo_typ b{};
  b.Axis = axis_;
  b.Enable = 1;
  MC_ZK_CyclicReadDataInfo(&b);
  ASSERT_EQ(b.Valid, 1) << b.ErrorID;
  EXPECT_EQ(b.NumberOfRecords, 0);
  EXPECT_EQ(b.Records[0].BytesUsed, 0);
  // Three records with a ParID each.
  for (uint16_t p : {500, 501, 502}) {
    uint16_t offset;
    uint8_t position;
    ASSERT_EQ(mc::CycReadPMAlloc(axis_, p, 4, static_cast<uint8_t>(p - 500), &offset, &position),
              0);
  }
  mod_->divisor = 2;
  // record_next names the request to come, and the record asked for last is the one before it in
  // the rotation: 0 gives 2 with three records, and 2 gives 1.
  mod_->record_next = 0;  // the request just wrapped
  MC_ZK_CyclicReadDataInfo(&b);
  EXPECT_EQ(b.NumberOfRecords, 3);
  EXPECT_EQ(b.NumberOfEntries, 3);
  EXPECT_EQ(b.LastRecord, 2);
  EXPECT_EQ(b.Records[1].ParID[0], 501);
  EXPECT_EQ(b.Records[1].FourByteEntries, 1);
  EXPECT_EQ(b.Records[1].BytesUsed, 4);
  EXPECT_EQ(b.RecordCycleTime, b.CycleTime * 2);
  // Three records, each requested every second cycle, make a rotation of 3 x 2 = 6 cycles.
  EXPECT_EQ(b.RotationTime, b.CycleTime * 6);
  mod_->record_next = 2;
  MC_ZK_CyclicReadDataInfo(&b);
  EXPECT_EQ(b.LastRecord, 1);
  EXPECT_EQ(mod_->cycl_lock, 0);
  b.Enable = 0;
  MC_ZK_CyclicReadDataInfo(&b);
  EXPECT_EQ(b.Valid, 0);
  EXPECT_EQ(b.NumberOfRecords, 0);
}

}  // namespace
