// The per-cycle begin work and the axis start-up against the manager's
// records, with the module's library entry (MC_ncaction_hw) played by the
// test: it answers every NC action at once, as a manager whose drive does
// everything asked of it. Each call of the begin function is one manager
// cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mc_axis_startup.h"
#include "mc_boot.h"
#include "mc_channel_setup.h"
#include "mc_cycle_begin.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "moviq/byte_access.h"
#include "oz/vc.h"

namespace {

// What the played manager was asked.
struct NcCall {
  uint16_t subject;
  uint16_t action;
  uint16_t fb;
  uint16_t obj_type;
  uint16_t par_id;           // ParID of a service write
  uint32_t value;            // its value (the command data's first 4 bytes)
  // Filled for parameter lists only (subject 567, action 512); entry i of list_values holds the
  // value sent for entry i here. Both stay empty for other actions.
  std::vector<uint16_t> list;  // ParIDs of a parameter list
  std::vector<uint32_t> list_values;
};

// The settings are read at the moment an action is answered, so a test may change them between
// cycles; the calls pile up until a test clears them.
struct PlayedManager {
  std::vector<NcCall> calls;
  uint16_t wrong_answer_for = 0;  // a ParID the drive answers with another
  // Zero answers a list with done 1; another value becomes the list's error and leaves done at 0.
  uint8_t list_fails = 0;
};
// The module's entry is a plain function pointer and can't carry the fixture, so the played
// manager is reached through this pointer. It is set in SetUp and null again after TearDown.
PlayedManager* g_manager = nullptr;

// Every result is written into the axis structure or the request before the call returns, and the
// return value is 0 throughout. A refusal by return code therefore needs another entry put in
// front of this one.
uint16_t played_ncaction_hw(void* object, uint16_t subject, uint16_t action, uint16_t fb) {
  auto* h = static_cast<NcObjRecord*>(object);
  auto* a = static_cast<MOVIQAXIS_typ*>(h->user);
  NcCall c{subject, action, fb, h->type, 0, 0, {}, {}};
  // Clearing the flag inside the call makes the acknowledgement take effect at once, which lets
  // the tests expect exactly one such call per restart.
  if (subject == 33171 && action == 257) a->net_restart = 0;
  if (subject == 4 && action == 512) a->global_initialised = 1;
  if (subject == 165 && action == 264) {
    c.par_id = a->request.par_id;
    c.value = moviq::get_u32le(static_cast<const uint8_t*>(a->request.data));
    // A service write is answered with its own ParID in the status. The ParID named in
    // wrong_answer_for gets 1 instead, which the start-up has to take as a failure.
    a->request.status = c.par_id == g_manager->wrong_answer_for ? 1 : c.par_id;
  }
  if (subject == 567 && action == 512) {
    auto* l = static_cast<ParList*>(a->request.data);
    // The length counts bytes, so it is divided by the entry size to get the number of entries to
    // walk.
    const uint32_t n = l->length / sizeof(ParListEntry);
    for (uint32_t i = 0; i < n; ++i) {
      c.list.push_back(l->entries[i].par_id);
      c.list_values.push_back(moviq::get_u32le(l->entries[i].value));
    }
    // The full count is reported as transferred even when the list fails; done and error alone
    // tell the two outcomes apart.
    l->transferred = n;
    l->done = g_manager->list_fails == 0 ? 1 : 0;
    l->error = g_manager->list_fails;
  }
  g_manager->calls.push_back(c);
  return 0;
}

MOVIQAXIS_typ* axis_of(NcObjRecord* h) { return static_cast<MOVIQAXIS_typ*>(h->user); }

// The offset counts bytes from the start of the axis structure. Copying the bytes avoids forming a
// float pointer into a structure of another type.
void put_f32(MOVIQAXIS_typ* a, uint32_t offset, float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

// Node 5's axis and virtual axis on channel 0, their drive reachable: the
// network initialised, the drive just restarted, a sound telegram
// configuration.
class AxisStartup : public ::testing::Test {
 protected:
  // All of this has to stand before the first cycle. The entry is replaced first so that every NC
  // action the start-up issues lands in the played manager.
  void SetUp() override {
    g_manager = &manager_;
    m_ = mctest::module_at(vc_.boot.list(), mctest::kNode5);
    m_->mc_ncaction_hw = &played_ncaction_hw;
    // 400 us times the multiple 1 is the drive cycle of 0.0004 s that the start-up later records
    // for the node.
    m_->lib_cycle_us = 400;
    m_->lib_cycle_multiple = 1;
    real_ = mc::getP_ObjEle(m_, ncAXIS, 0);
    virt_ = mc::getP_ObjEle(m_, ncV_AXIS, 0);
    virt_->mapped = 1;  // the deployment names the virtual axis as well
    for (NcObjRecord* h : {real_, virt_}) {
      h->channel_exists = 1;
      MOVIQAXIS_typ* a = axis_of(h);
      a->net_initialised = 1;
      // A restart is left pending, so the first run-up has to acknowledge it with subject 33171.
      a->net_restart = 1;
      a->homed = 1;
      // Overrides count in ten-thousandths: 10000 becomes 1.0, and 5000 would become 0.5.
      a->override_a = 10000;
      a->override_b = 10000;
    }
    MOVIQAXIS_typ* r = axis_of(real_);
    put_f32(r, mc::mcAX_MAX_SPEED_POS, 3000.0f);
    put_f32(r, mc::mcAX_MAX_SPEED_NEG, 2500.0f);
    put_f32(r, mc::mcAX_MAX_ACC_POS, 40000.0f);
    // The jolt time of 0.01 s is larger than the 0.0004 s drive cycle, so it is the divisor for
    // the jerk: 40000 / 0.01 gives 4000000 before the modulo scaling.
    put_f32(r, mc::mcAX_JOLT_TIME, 0.01f);
    // Six different values, 100 to 105, so that a shadow taken from the wrong place shows up in
    // the comparison.
    for (uint32_t i = 0; i < 6; ++i) put_f32(r, mc::mcAX_BASIS_MOVE + 4 * i, 100.0f + i);
    configure(0);
    ml_ = mc::globals().mc_list;
  }
  void TearDown() override { g_manager = nullptr; }

  // The configuration points into the fixture's own buffers: 20 bytes each way and 16 bytes of
  // monitor data. Tests that need a bad telegram alter these fields after SetUp.
  void configure(uint8_t channel) {
    NcModCycCfg& c = m_->cyc_cfg[channel];
    c.to_drv_configured = 1;
    c.to_drv_data = to_drv_;
    c.to_drv_length = sizeof to_drv_;
    c.fr_drv_configured = 1;
    c.fr_drv_data = fr_drv_;
    c.fr_drv_length = sizeof fr_drv_;
    c.monitor_data = monitor_;
    c.monitor_length = sizeof monitor_;
  }
  mc::McObj* obj(NcObjRecord* h) const { return static_cast<mc::McObj*>(h->mc_obj); }
  mc::McMod* mod() const { return obj(real_)->mc_mod; }
  // The begin function takes the list's address as a plain word, hence the conversion.
  void cycle() { mc::cyclicBeginFunction(moviq::address_word(ml_)); }
  // Runs cycles until both objects are running, at most `limit`; the
  // McInitState of `watched` after every cycle, repeats left out.
  std::vector<uint16_t> run_up(NcObjRecord* watched, int limit = 60) {
    std::vector<uint16_t> seen;
    for (int i = 0; i < limit; ++i) {
      cycle();
      const uint16_t s = obj(watched)->McInitState;
      // Only neighbouring repeats are dropped: a state held over several cycles appears once, but
      // one that is entered again later appears again.
      if (seen.empty() || seen.back() != s) seen.push_back(s);
      // Checked after the cycle, so at least one cycle runs even if both objects already stand at
      // 19. Reaching the limit is not reported here; callers check the state themselves.
      if (obj(real_)->McInitState == 19 && obj(virt_)->McInitState == 19) break;
    }
    return seen;
  }
  // The pointers lead into manager_.calls. Another cycle may grow that vector and clear() empties
  // it, so use the result before either happens.
  std::vector<const NcCall*> calls(uint16_t subject, uint16_t obj_type) const {
    std::vector<const NcCall*> out;
    for (const NcCall& c : manager_.calls) {
      if (c.subject == subject && c.obj_type == obj_type) out.push_back(&c);
    }
    return out;
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const oz::LogEntry& e : vc_.boot.controller().logbook()) {
      // Only event 29499 counts as a warning here; the texts keep the order of the logbook.
      if (e.event == 29499) out.push_back(e.text);
    }
    return out;
  }

  mctest::McBoot vc_;
  PlayedManager manager_;
  NcModRecord* m_ = nullptr;
  NcObjRecord* real_ = nullptr;
  NcObjRecord* virt_ = nullptr;
  mc::McList* ml_ = nullptr;
  uint8_t to_drv_[20] = {};
  uint8_t fr_drv_[20] = {};
  uint8_t monitor_[16] = {};
};

// ---- the start-up steps ----

struct StepCase {
  const char* name;
  bool virtual_axis;
  int32_t period;  // drive units, 0 none
  // The McInitState values in the order they are first seen, as run_up collects them, with waiting
  // cycles folded together.
  std::vector<uint16_t> states;
  std::vector<uint16_t> written;  // ParIDs written by the service writes, in order
};

class AxisStartupSteps : public AxisStartup, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AxisStartupSteps, OneStepPerCycleThroughEveryStateOfItsKind) {
  const StepCase& c = GetParam();
  NcObjRecord* h = c.virtual_axis ? virt_ : real_;
  // The period is set before the first cycle because it decides the real axis's path: 1000 takes
  // it through states 9 and 16 with three writes, 0 skips both states and leaves one write.
  obj(h)->modulo.period = c.period;
  // run_up ends only when both objects are at 19, so the calls counted below belong to a finished
  // start-up whichever object is watched.
  EXPECT_EQ(run_up(h), c.states);
  std::vector<uint16_t> written;
  for (const NcCall* call : calls(165, h->type)) {
    // Every service write of the start-up is issued under function block number 1.
    EXPECT_EQ(call->fb, 1);
    written.push_back(call->par_id);
  }
  EXPECT_EQ(written, c.written);
  // The restart acknowledged and the drive globally initialised, once each.
  EXPECT_EQ(calls(33171, h->type).size(), 1u);
  EXPECT_EQ(calls(4, h->type).size(), 1u);
  // The virtual axis comes out of the start-up in Standstill (512), the real one in its off state
  // (256).
  EXPECT_EQ(obj(h)->PLCopenAxisState, c.virtual_axis ? 512 : 256);
  EXPECT_EQ(mc::initDone(axis_of(h)), 1);
  EXPECT_EQ(obj(h)->startup_count, 1);
  // The comparison and the || bind before the ?:, so this reads as (three writes or virtual) ? 1 :
  // 0. The real axis with a period and the virtual axis give 1, the real axis without a period
  // gives 0.
  EXPECT_EQ(obj(h)->sw_ends_ignored, c.written.size() == 3 || c.virtual_axis ? 1 : 0);
}

// The virtual axis passes state 16 but not 9, and writes ParIDs of its own, 1079 and 799, where
// the real axis starts with 798.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AxisStartupSteps,
    ::testing::Values(
        StepCase{"real_with_period", false, 1000,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 18, 19}, {798, 928, 128}},
        StepCase{"real_without_period", false, 0, {1, 2, 3, 4, 5, 6, 7, 8, 15, 18, 19}, {798}},
        StepCase{"virtual", true, 0, {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 18, 19}, {1079, 799}}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST_F(AxisStartup, TheValuesItGivesTheAxisAndTheTelegramItSetsUp) {
  // Two different overrides, to show which field feeds which value: 5000 / 10000 gives 0.5 for the
  // velocity, 2500 / 10000 gives 0.25 for the acceleration.
  axis_of(real_)->override_a = 5000;
  axis_of(real_)->override_b = 2500;
  obj(real_)->modulo.period = 1000;
  run_up(real_);
  const mc::McObj* r = obj(real_);
  const mc::McObj* v = obj(virt_);
  EXPECT_EQ(r->override_vel, 0.5f);
  EXPECT_EQ(r->override_acc, 0.25f);
  EXPECT_EQ(r->speed_limit_pos, 3000.0f);
  EXPECT_EQ(r->speed_limit_neg, 2500.0f);
  // SetUp gives speed limits to the real axis only; the virtual axis ends up with 2^32 in both
  // directions.
  EXPECT_EQ(v->speed_limit_pos, 4294967296.0f);
  EXPECT_EQ(v->speed_limit_neg, 4294967296.0f);
  // The shadows in role order 14..19: the axis structure's deceleration
  // positive (its fourth value) is role 18, acceleration negative role 17.
  EXPECT_EQ(std::vector<float>(r->basis_shadow, r->basis_shadow + 6),
            (std::vector<float>{100.0f, 101.0f, 102.0f, 104.0f, 103.0f, 105.0f}));
  // Jerk: acceleration over the larger of jolt time and drive cycle.
  EXPECT_EQ(r->max_jerk, 40000.0f / 0.01f * r->modulo.inv_factor);
  // The written values: message-mode bits 2, the period, role 1 := 1.
  const auto writes = calls(165, ncAXIS);
  // An ASSERT, since the lines below index the three writes.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0]->value, 2u);
  EXPECT_EQ(writes[1]->value, 1000u);
  // The played manager records four bytes of command data whatever the width of the write, so only
  // the low byte is compared.
  EXPECT_EQ(writes[2]->value & 0xFF, 1u);
  // The record request sits in write slot 0 (byte 0 of the to-drive
  // entries), and the drive learned it through one list.
  const auto lists = calls(567, ncAXIS);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->list, (std::vector<uint16_t>{232, 207}));
  // The first entry carries the slot position, 0, in its low byte; the second carries in its low
  // word the ParID placed there, 234, the same pair that write_slots[0] holds below.
  EXPECT_EQ(lists[0]->list_values[0] & 0xFF, 0u);
  EXPECT_EQ(lists[0]->list_values[1] & 0xFFFF, 234u);
  const mc::McMod* md = mod();
  EXPECT_EQ(md->write_slots[0].par_id, 234);
  EXPECT_EQ(md->write_slots[0].position, 0u);
  EXPECT_EQ(md->entry_sizes[0], 1);
  // The 20 configured bytes in each direction leave a capacity of 18.
  EXPECT_EQ(md->write_capacity, 18);
  EXPECT_EQ(md->read_capacity, 18);
  EXPECT_EQ(md->telegram_setup_done, 1);
  EXPECT_EQ(md->cyclic_running, 1);
  EXPECT_EQ(md->divisor, 1);
  // The entries are indexed by node number. The cycle is 400 us x 1, expressed in seconds.
  EXPECT_EQ(ml_->mod_entries[mctest::kNode5].drive_cycle_s, 0.0004f);
}

// With the flag already set, the call with subject 4 is left out. The limits, shadows and jerk
// must not depend on that call having been made.
TEST_F(AxisStartup, ADriveAlreadyGloballyInitialisedStillGetsItsLimitsAndShadows) {
  axis_of(real_)->global_initialised = 1;
  run_up(real_);
  EXPECT_TRUE(calls(4, ncAXIS).empty());
  EXPECT_EQ(obj(real_)->McInitState, 19);
  EXPECT_EQ(obj(real_)->speed_limit_pos, 3000.0f);
  EXPECT_EQ(obj(real_)->basis_shadow[5], 105.0f);
  EXPECT_GT(obj(real_)->max_jerk, 0.0f);
}

TEST_F(AxisStartup, ADriveRestartWhileRunningBringsItUpAgainWithItsShadowsReset) {
  run_up(real_);
  ASSERT_EQ(obj(real_)->McInitState, 19);
  mc::McObj* r = obj(real_);
  // What the running axis has by now: shadows of values the drive took,
  // locks of blocks, the manager's stop fields.
  r->enabled = 1;
  // Every value written from here on differs from what the start-up leaves behind (7 against 100,
  // 0xAB against the default image, nonzero locks), so a field it forgets to reset is caught
  // below.
  r->basis_shadow[0] = 7.0f;
  std::memset(&r->cam_shadow, 0xAB, sizeof r->cam_shadow);
  r->obj_lock = 1;
  r->par_list_lock = 1;
  r->phase_lock = 1;
  r->offset_owner = 2;
  r->phase_prepared = r->offset_reset = 1;
  mod()->cycl_lock = 1;
  // The stop fields have no members of their own here and are reached by byte offset: single bytes
  // at 9, 10 and 92, and a 32-bit word at 96.
  auto* data = static_cast<uint8_t*>(real_->data);
  data[9] = 1;
  data[10] = 1;
  data[92] = 2;
  moviq::put_u32le(data + 96, 0x12345678);

  // The network drops.
  axis_of(real_)->net_initialised = 0;
  // One cycle without the network is enough to put the axis into Errorstop (1024), take its init
  // state back to 1 and drop enabled.
  cycle();
  EXPECT_EQ(r->PLCopenAxisState, 1024);
  EXPECT_EQ(r->McInitState, 1);
  EXPECT_EQ(r->enabled, 0);
  // The channel's set-up falls back to its beginning too; this is why the telegram list is sent a
  // second time after the restart.
  EXPECT_EQ(mod()->channel_setup_state, 0);

  // The drive comes back restarted.
  manager_.calls.clear();
  axis_of(real_)->net_initialised = 1;
  axis_of(real_)->net_restart = 1;
  // A restarted drive has lost its global initialisation. If the flag stayed at 1, the start-up
  // would skip the call with subject 4 that is counted below.
  axis_of(real_)->global_initialised = 0;
  run_up(real_);
  EXPECT_EQ(r->McInitState, 19);
  EXPECT_EQ(calls(33171, ncAXIS).size(), 1u);
  EXPECT_EQ(calls(4, ncAXIS).size(), 1u);
  EXPECT_EQ(calls(567, ncAXIS).size(), 1u);  // the telegram was set up again
  // The 7 written above has given way to the value from the axis structure.
  EXPECT_EQ(r->basis_shadow[0], 100.0f);
  // The cam automat shadows: the default image with the axis's limits in
  // the three words of every state record.
  EXPECT_EQ(std::memcmp(&r->cam_shadow.global, r->default_image, mc::mcCAM_GLOBAL_SIZE), 0);
  for (const mc::CamAutShadowState& st : r->cam_shadow.state) {
    // The slave velocity limit comes from the positive speed limit, 3000, not from the negative
    // one, 2500.
    EXPECT_EQ(st.max_slave_vel, 3000.0f);   // role 87
    EXPECT_EQ(st.max_slave_acc1, 40000.0f);  // role 84
    EXPECT_EQ(st.max_slave_acc2, 40000.0f);  // role 85
    // Roles 70..72 keep the default image's values.
    EXPECT_EQ(st.master_factor, 1);
    EXPECT_EQ(st.slave_factor, 1);
    EXPECT_EQ(st.master_comp, 0);
    EXPECT_EQ(st.min_master_comp, 1);
  }
  EXPECT_EQ(r->obj_lock, 0);
  EXPECT_EQ(r->par_list_lock, 0);
  EXPECT_EQ(r->phase_lock, 0);
  EXPECT_EQ(r->offset_owner, 0);
  EXPECT_EQ(r->phase_prepared, 0);
  EXPECT_EQ(r->offset_reset, 0);
  EXPECT_EQ(mod()->cycl_lock, 0);
  EXPECT_EQ(data[9], 0);
  EXPECT_EQ(data[10], 0);
  EXPECT_EQ(data[92], 0);
  EXPECT_EQ(moviq::get_u32le(data + 96), 0u);
  // One for the first run-up and one for this one; the network drop by itself does not count.
  EXPECT_EQ(r->startup_count, 2);
}

// A load-limit block that lost the drive asked for a limiter reset: the
// channel's next start-up gives the limiter its default sources back in
// one list and clears the axis's load-limit shares.
TEST_F(AxisStartup, ALimiterResetRequestRestoresTheLimiterDefaults) {
  run_up(real_);
  ASSERT_EQ(obj(real_)->McInitState, 19);
  axis_of(real_)->net_initialised = 0;
  cycle();
  // Both fields are set while the channel is down, so the next start-up is the one that finds the
  // request.
  obj(real_)->LoadLimitUse = 0x1F;
  mod()->TorqueLimiterReset = 1;
  manager_.calls.clear();
  // net_restart stays 0 here because the first run-up acknowledged it. The limiter is restored on
  // the return of the network alone, without a drive restart.
  axis_of(real_)->net_initialised = 1;
  run_up(real_);
  EXPECT_EQ(obj(real_)->McInitState, 19);
  const NcCall* restore = nullptr;
  for (const NcCall* c : calls(567, ncAXIS)) {
    // The telegram set-up may send a list as well, so the restoring list is picked out by its
    // first ParID, 1488. The pointer stays valid because no further cycle runs in this test.
    if (!c->list.empty() && c->list.front() == 1488) restore = c;
  }
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->list, (std::vector<uint16_t>{1488, 1483, 1484, 1485, 1486, 1487, 1480}));
  // The values pair up with the ParIDs above by position: 1488 gets 281, 1483 gets 0, and so on to
  // 1480, which is written last and gets 1.
  EXPECT_EQ(restore->list_values, (std::vector<uint32_t>{281, 0, 248, 249, 348, 349, 1}));
  EXPECT_EQ(obj(real_)->LoadLimitUse, 0);
  EXPECT_EQ(mod()->TorqueLimiterReset, 0);
}

TEST_F(AxisStartup, ARestartAcknowledgementRefusedEndsTheStartUpForGood) {
  // A lambda without captures converts to the entry's function pointer type. The refused call
  // never reaches the played manager, so it is not recorded and net_restart stays 1.
  m_->mc_ncaction_hw = [](void* o, uint16_t s, uint16_t a, uint16_t fb) -> uint16_t {
    return s == 33171 ? 10733 : played_ncaction_hw(o, s, a, fb);
  };
  // A fixed number of cycles, since the real axis settles at 255 and never reaches the 19 that
  // run_up waits for.
  for (int i = 0; i < 30; ++i) cycle();
  EXPECT_EQ(obj(real_)->McInitState, 255);
  // The off state starts a new attempt after a failure such as 29490, but 255 is final.
  obj(real_)->PLCopenAxisState = 256;  // the off state does not retry it
  cycle();
  EXPECT_EQ(obj(real_)->McInitState, 255);
}

// ---- failures and the retry ----

struct WriteFailCase {
  const char* name;
  uint16_t wrong_par_id;
  // The failure code expected as the object's init state, which initDone hands out as well.
  uint16_t state;
};
class AxisStartupWriteFails : public AxisStartup,
                              public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(AxisStartupWriteFails, AWriteAnsweredWithAnotherParIdFailsTheStartUp) {
  // With a period the real axis writes 798, 928 and 128; without one the cases for 928 and 128
  // would have no write to fail.
  obj(real_)->modulo.period = 1000;
  // The wrong answer applies to both objects, but the virtual axis writes only 1079 and 799 and so
  // comes through.
  manager_.wrong_answer_for = GetParam().wrong_par_id;
  for (int i = 0; i < 40; ++i) cycle();
  EXPECT_EQ(obj(real_)->McInitState, GetParam().state);
  // initDone gives 1 for an axis that is up; after a failed start-up it gives the failure code
  // itself.
  EXPECT_EQ(mc::initDone(axis_of(real_)), GetParam().state);
  EXPECT_EQ(obj(real_)->PLCopenAxisState, 1024);
  // The failed write must not leave its request marked as pending.
  EXPECT_EQ(obj(real_)->request_pending, 0);
  // The virtual axis is not held up by it.
  EXPECT_EQ(obj(virt_)->McInitState, 19);
}

// The write of ParID 128 fails with a code of its own, 29491; the other two share 29490.
INSTANTIATE_TEST_SUITE_P(Writes, AxisStartupWriteFails,
                         ::testing::Values(WriteFailCase{"message_mode", 798, 29490},
                                           WriteFailCase{"period", 928, 29490},
                                           WriteFailCase{"software_ends", 128, 29491}),
                         [](const ::testing::TestParamInfo<WriteFailCase>& i) {
                           return std::string(i.param.name);
                         });

struct TelegramCase {
  const char* name;
  // Called on the live configuration of channel 0 before the first cycle. A plain function
  // pointer, so the cases can only use lambdas without captures.
  void (*spoil)(NcModCycCfg&);
  const char* warning;
};
class AxisStartupTelegram : public AxisStartup,
                            public ::testing::WithParamInterface<TelegramCase> {};

TEST_P(AxisStartupTelegram, ABadTelegramFailsBothObjectsUntilTheOffStateRetries) {
  // Copied before the spoiling, so the whole configuration can be put back for the retry.
  NcModCycCfg good = m_->cyc_cfg[0];
  GetParam().spoil(m_->cyc_cfg[0]);
  for (int i = 0; i < 10; ++i) cycle();
  // The channel set-up is shared, so its failure (255) reaches both objects, unlike a failed
  // write, which stops only the object that made it.
  EXPECT_EQ(mod()->channel_setup_state, 255);
  for (NcObjRecord* h : {real_, virt_}) {
    EXPECT_EQ(mc::initDone(axis_of(h)), 29490) << h->type;
    EXPECT_EQ(obj(h)->PLCopenAxisState, 1024);
  }
  const std::vector<std::string> w = warnings();
  // An ASSERT, because w[0] and w.back() need entries; the axis name and the warning text are
  // separate logbook entries.
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], "X1");  // the axis name first
  EXPECT_EQ(w.back(), GetParam().warning);

  // The configuration mended, MC_Reset leaves the real axis in its off
  // state: the start-up begins again and comes through.
  m_->cyc_cfg[0] = good;
  obj(real_)->PLCopenAxisState = 256;
  // A single cycle in the off state takes the failed object from 29490 back to 1; the following
  // cycles then run the normal sequence.
  cycle();
  EXPECT_EQ(obj(real_)->McInitState, 1);
  // Watches the real axis alone. run_up would use up its whole limit here, as the virtual axis is
  // still in its failed state.
  for (int i = 0; i < 40 && obj(real_)->McInitState != 19; ++i) cycle();
  EXPECT_EQ(obj(real_)->McInitState, 19);
  EXPECT_EQ(mc::initDone(axis_of(real_)), 1);
  // The virtual axis waits for its own off state (Standstill).
  EXPECT_EQ(obj(virt_)->McInitState, 29490);
  // Standstill does for the virtual axis what 256 does for the real one: it allows the retry. The
  // channel is already set up by then.
  obj(virt_)->PLCopenAxisState = 512;
  for (int i = 0; i < 40 && obj(virt_)->McInitState != 19; ++i) cycle();
  EXPECT_EQ(obj(virt_)->McInitState, 19);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, AxisStartupTelegram,
    ::testing::Values(
        TelegramCase{"to_drive_short", [](NcModCycCfg& c) { c.to_drv_length = 3; },
                     "Cyc. data to drive < 4Byte?"},
        TelegramCase{"to_drive_error",
                     [](NcModCycCfg& c) {
                       // A direction that is not configured and carries an error gives the same
                       // warning as a length of 3.
                       c.to_drv_configured = 0;
                       c.to_drv_error = 1;
                     },
                     "Cyc. data to drive < 4Byte?"},
        TelegramCase{"from_drive_error",
                     [](NcModCycCfg& c) {
                       c.fr_drv_configured = 0;
                       c.fr_drv_error = 5;
                     },
                     "Cyc. data from drive error"},
        TelegramCase{"monitor_reduced", [](NcModCycCfg& c) { c.monitor_length = 8; },
                     "Monitor data from drive reduced"}),
    [](const ::testing::TestParamInfo<TelegramCase>& i) { return std::string(i.param.name); });

// A from-drive length of 2 gives a read capacity of 0 and a warning, yet the axis reaches 19. An
// error code in the same direction fails the start-up instead, as the telegram cases show.
TEST_F(AxisStartup, NoFromDriveDataIsOnlyAWarningTheSetUpGoesOn) {
  m_->cyc_cfg[0].fr_drv_length = 2;
  run_up(real_);
  EXPECT_EQ(obj(real_)->McInitState, 19);
  EXPECT_EQ(mod()->read_capacity, 0);
  EXPECT_EQ(warnings().back(), "Cyc. data from drive off");
}

TEST_F(AxisStartup, AChannelThatWasSeenAndIsGoneFailsTheStartUp) {
  run_up(real_);
  real_->channel_exists = 0;
  // As long as the initialisation runs, the missing channel is not yet a failure and the object
  // waits in state 1. Only when the flag falls with the channel still absent does it go to 29490.
  axis_of(real_)->net_init_started = 1;  // a network initialisation runs
  cycle();
  EXPECT_EQ(obj(real_)->McInitState, 1);
  axis_of(real_)->net_init_started = 0;  // and ends without the channel
  cycle();
  EXPECT_EQ(obj(real_)->McInitState, 29490);
  EXPECT_EQ(obj(real_)->PLCopenAxisState, 1024);
}

TEST_F(AxisStartup, AnAxisStructureThatLostItsHeaderIsMarkedEveryCycle) {
  run_up(real_);
  // The object is still reached through real_->mc_obj, so the mark can be read although the axis
  // structure no longer points back.
  axis_of(real_)->nc_obj = nullptr;
  cycle();
  EXPECT_EQ(obj(real_)->McInitState, 29489);
  // The link is put back before the fixture is torn down.
  axis_of(real_)->nc_obj = real_;
}

// ---- the state the library derives from the drive ----

struct DeriveCase {
  const char* name;
  uint16_t subject, detail;
  uint16_t owner;
  uint16_t before;
  uint16_t after;
  // True when the call must clear owner_fb; the owner counter then goes up by one.
  bool owner_dropped;
};
class AxisStateDerive : public AxisStartup, public ::testing::WithParamInterface<DeriveCase> {};

// setAxisState is called directly, with no cycle before it, so only the fields set here decide the
// outcome.
TEST_P(AxisStateDerive, FromTheDrivesMovementStatus) {
  const DeriveCase& c = GetParam();
  MOVIQAXIS_typ* a = axis_of(real_);
  mc::McObj* o = obj(real_);
  // With the controller off an idle axis would go to 256 and the movement cases would not be
  // tested.
  a->ctrl_on = 1;
  a->move_subject = c.subject;
  a->move_detail = c.detail;
  o->owner_fb = c.owner;
  o->PLCopenAxisState = c.before;
  const uint8_t counter = o->owner_counter;
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, c.after);
  // The first half alone would also hold for cases that begin without an owner, so a drop counts
  // only where there was one.
  EXPECT_EQ(o->owner_fb == 0 && c.owner != 0, c.owner_dropped);
  EXPECT_EQ(o->owner_counter, counter + (c.owner_dropped ? 1 : 0));
}

// Subject 130 is told apart by its detail: 8323 gives 1536, 134 gives 1792, 219 gives 1537, and 99
// changes nothing. A movement that belongs to the owner leaves state and owner alone, such as a
// stop under owner 49; the same stop under owner 5 gives 1280 and drops the owner.
INSTANTIATE_TEST_SUITE_P(
    Movements, AxisStateDerive,
    ::testing::Values(DeriveCase{"idle", 0, 0, 0, 1536, 512, false},
                      DeriveCase{"idle_errorstop_kept", 0, 0, 0, 1024, 1024, false},
                      DeriveCase{"idle_owned_kept", 0, 0, 5, 1536, 1536, false},
                      DeriveCase{"stop_by_other", 261, 261, 5, 1536, 1280, true},
                      DeriveCase{"stop_by_mc_stop", 261, 261, 49, 1536, 1536, false},
                      DeriveCase{"basis_discrete", 130, 8323, 5, 512, 1536, true},
                      DeriveCase{"basis_continuous", 130, 134, 0, 512, 1792, false},
                      DeriveCase{"basis_halt", 130, 219, 0, 1536, 1537, false},
                      DeriveCase{"basis_other_detail", 130, 99, 0, 512, 512, false},
                      DeriveCase{"homing", 106, 0, 0, 512, 768, false},
                      DeriveCase{"homing_by_mc_home", 106, 0, 31, 512, 512, false},
                      DeriveCase{"drive_move", 1, 0, 0, 512, 2304, false},
                      DeriveCase{"drive_move_event_block", 1, 0, 62, 1538, 1538, false}),
    [](const ::testing::TestParamInfo<DeriveCase>& i) { return std::string(i.param.name); });

TEST_F(AxisStartup, AxisStateWithTheControllerOffOrASetupRunning) {
  MOVIQAXIS_typ* a = axis_of(real_);
  mc::McObj* o = obj(real_);
  auto* b = reinterpret_cast<uint8_t*>(a);
  a->ctrl_on = 0;
  o->PLCopenAxisState = 512;
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, 256);
  // Homing (768) survives the controller being off, whereas Standstill falls to the off state.
  o->PLCopenAxisState = 768;
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, 768);
  // A controller setup that has not both done bits, or a motor setup.
  moviq::put_u16le(b + mc::mcAX_SETUP_KIND_RUNNING, 105);
  // 0x04 is only one of the two done bits, so the setup still counts as running and the state
  // becomes 769.
  moviq::put_u32le(b + mc::mcAX_CTRL_SETUP_RESULT, 0x04);
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, 769);
  // 0x24 has both bits, 0x20 and 0x04: the setup is finished, and with the controller off the
  // state falls to 256.
  moviq::put_u32le(b + mc::mcAX_CTRL_SETUP_RESULT, 0x24);
  o->PLCopenAxisState = 512;
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, 256);
  // The result still holds both done bits, yet kind 143 gives 769: for this kind they do not end
  // the setup.
  moviq::put_u16le(b + mc::mcAX_SETUP_KIND_RUNNING, 143);
  mc::setAxisState(a);
  EXPECT_EQ(o->PLCopenAxisState, 769);
}

struct UpdateErrorCase {
  const char* name;
  uint16_t subject;
  uint16_t owner;
  uint16_t before;
  uint16_t after;
  // owner_failure starts at 1 in every case, so 0 means the call cleared it and 1 means it was
  // left standing.
  uint8_t flag_after;
};
class AxisStateAfterError : public AxisStartup,
                            public ::testing::WithParamInterface<UpdateErrorCase> {};

TEST_P(AxisStateAfterError, SettlesTheStateAfterTheOwnerFailed) {
  const UpdateErrorCase& c = GetParam();
  mc::McObj* o = obj(real_);
  axis_of(real_)->move_subject = c.subject;
  o->owner_fb = c.owner;
  o->PLCopenAxisState = c.before;
  o->owner_failure = 1;
  mc::setAxisStateAfterUpdateError(axis_of(real_));
  EXPECT_EQ(o->PLCopenAxisState, c.after);
  EXPECT_EQ(o->owner_failure, c.flag_after);
}

// At rest, 1536 and 2050 settle to Standstill and the flag is cleared, while 1538 keeps both. In
// movement 1538 becomes 1536 with the flag kept. For 1792 and 2050 the state stays, and the owner
// decides about the flag: 20 at rest and 23 in movement keep it, 5 loses it.
INSTANTIATE_TEST_SUITE_P(
    States, AxisStateAfterError,
    ::testing::Values(UpdateErrorCase{"idle_discrete", 0, 0, 1536, 512, 0},
                      UpdateErrorCase{"idle_cam", 0, 0, 2050, 512, 0},
                      UpdateErrorCase{"idle_event", 0, 0, 1538, 1538, 1},
                      UpdateErrorCase{"idle_velocity_trigger_stop", 0, 20, 1792, 1792, 1},
                      UpdateErrorCase{"idle_velocity", 0, 5, 1792, 1792, 0},
                      UpdateErrorCase{"moving_event", 130, 0, 1538, 1536, 1},
                      UpdateErrorCase{"moving_discrete", 130, 0, 1536, 1536, 1},
                      UpdateErrorCase{"moving_cam_in", 130, 23, 2050, 2050, 1},
                      UpdateErrorCase{"moving_cam_other", 130, 5, 2050, 2050, 0},
                      UpdateErrorCase{"moving_other", 130, 0, 512, 512, 0}),
    [](const ::testing::TestParamInfo<UpdateErrorCase>& i) { return std::string(i.param.name); });

}  // namespace
