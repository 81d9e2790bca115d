// The block frame: the axis check, the admission table (axis state and kind
// against the checks a block asks for), and the try-lock rules.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "mc_boot.h"
#include "mc_frame.h"
#include "mc_globals.h"

namespace {

using Axes = mctest::McAxes;

// The error word tells apart two refusals: mcERR_AXIS_STRUCT for a structure whose header pointer
// is null, and mcERR_AXIS_INVALID for a null, foreign or unreadable address and for an axis whose
// channel is missing or excluded. The steps share one axis, so the header pointer and
// channel_exists are put back before the next condition is broken; otherwise an earlier check
// would answer first.
TEST(McAxisValid, ChecksInTheirOrder) {
  Axes ax;
  uint16_t e = 1;
  EXPECT_EQ(mc::axisValid(nullptr, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  EXPECT_EQ(mc::axisValid(ax.real, nullptr, &e), 1);
  EXPECT_EQ(e, 0);
  MOVIQAXIS_typ copy = *ax.real;  // a copy: the header does not point back to it
  EXPECT_EQ(mc::axisValid(&copy, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  // Some other variable: without a first word 29489, with one refused
  // without reading through that word.
  copy.nc_obj = nullptr;
  EXPECT_EQ(mc::axisValid(&copy, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_STRUCT);
  copy.nc_obj = reinterpret_cast<NcObjRecord*>(uintptr_t{0x10});
  EXPECT_EQ(mc::axisValid(&copy, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  // An address that is no variable at all is not read.
  EXPECT_EQ(mc::axisValid(reinterpret_cast<MOVIQAXIS_typ*>(uintptr_t{0x1000}), nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  // Nor is an aligned address in a page that is not mapped.
  const long page = sysconf(_SC_PAGESIZE);
  // Mapping a page and giving it back yields an address that is page-aligned and non-null and was
  // readable a moment ago. A check of the pointer's value alone cannot refuse it, so axisValid has
  // to find out whether the memory is there before it reads the first word.
  void* gone = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(gone, MAP_FAILED);
  ASSERT_EQ(munmap(gone, static_cast<size_t>(page)), 0);
  EXPECT_EQ(mc::axisValid(static_cast<MOVIQAXIS_typ*>(gone), nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  // The manager's own structure that lost its header.
  NcObjRecord* header = ax.real->nc_obj;
  ax.real->nc_obj = nullptr;
  EXPECT_EQ(mc::axisValid(ax.real, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_STRUCT);
  // Without the header back in place the next call would answer mcERR_AXIS_STRUCT again and not
  // reach the channel check.
  ax.real->nc_obj = header;
  ax.real->nc_obj->channel_exists = 0;
  EXPECT_EQ(mc::axisValid(ax.real, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  ax.real->nc_obj->channel_exists = 1;
  // This stays set to the end of the test. The last call passes the same excluded axis as its own
  // latched axis and gets 1, which shows that the latched comparison comes before the other
  // checks.
  Axes::obj(ax.real)->mc_mod->excluded = 1;
  EXPECT_EQ(mc::axisValid(ax.real, nullptr, &e), 0);
  EXPECT_EQ(e, mc::mcERR_AXIS_INVALID);
  // The latched axis passes without a check.
  EXPECT_EQ(mc::axisValid(ax.real, ax.real, &e), 1);
}

// One row of the admission table: the axis condition, the checks asked for, and the two outputs.
// The answer says whether the request is decided, the error says how. Answer 1 with error 0 admits
// the block, answer 1 with an error refuses it, and answer 0 leaves it waiting with no error.
struct AdmissionCase {
  const char* name;
  bool virtual_axis;
  uint32_t flags;
  uint16_t state;        // PLCopenAxisState
  uint8_t ctrl_on;
  uint8_t homed;
  uint8_t sw_ends_ignored;
  uint16_t move_subject;
  uint16_t init_state;   // McInitState
  uint8_t startup_done;
  uint8_t answer;        // CheckFunctSingle's result
  uint16_t error;        // the request's result
};

class McAdmission : public ::testing::TestWithParam<AdmissionCase> {};

// The row is written straight into the axis structure and its McObj, so no start-up or drive has
// to produce the state. The latched axis and the axis are the same here, which keeps
// mcCHK_AXIS_CHANGED from firing in the rows that ask for it.
TEST_P(McAdmission, Table) {
  const AdmissionCase& c = GetParam();
  Axes ax;
  MOVIQAXIS_typ* a = c.virtual_axis ? ax.virt : ax.real;
  mc::McObj* o = Axes::obj(a);
  o->PLCopenAxisState = c.state;
  a->ctrl_on = c.ctrl_on;
  a->homed = c.homed;
  o->sw_ends_ignored = c.sw_ends_ignored;
  a->move_subject = c.move_subject;
  o->McInitState = c.init_state;
  o->startup_done = c.startup_done;
  mc::McCheckSingle r{};
  r.latched = a;
  r.axis = a;
  r.flags = c.flags;
  // No row expects 0xFFFF, so a check that returned without writing the result would fail, also in
  // the row that answers 0.
  r.result = 0xFFFF;
  EXPECT_EQ(mc::CheckFunctSingle(&r), c.answer);
  EXPECT_EQ(r.result, c.error);
}

// The set of checks a movement asks for. The start-up check decides ahead of the others: in
// startup_failed the init state 29491 itself comes back as the result, although the controller is
// on and the axis is homed.
constexpr uint32_t kMove = mc::mcCHK_AXIS_CHANGED | mc::mcCHK_STARTUP | mc::mcCHK_CONTROLLER_ON |
                           mc::mcCHK_HOMED;
// Rows differ in few fields, so the pairs show the rules. With kMove a real axis needs the
// controller on and homing, where sw_ends_ignored replaces homing; a virtual axis passes with both
// at 0. For mcCHK_DISABLED_OR_STANDSTILL a real axis in state 512 is refused and passes in 256,
// while a virtual axis passes in 512 and is refused in 513. Move subject 3 fails mcCHK_NO_MOVEMENT
// but passes mcCHK_NOT_HOMING, which refuses 106. The row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, McAdmission,
    ::testing::Values(
        AdmissionCase{"real_ready", false, kMove, 512, 1, 1, 0, 0, 0, 1, 1, 0},
        AdmissionCase{"startup_running_stays", false, kMove, 0, 1, 1, 0, 0, 5, 0, 0, 0},
        AdmissionCase{"startup_failed", false, kMove, 0, 1, 1, 0, 0, 29491, 1, 1, 29491},
        AdmissionCase{"real_controller_off", false, kMove, 256, 0, 1, 0, 0, 0, 1, 1, 29206},
        AdmissionCase{"real_not_homed", false, kMove, 512, 1, 0, 0, 0, 0, 1, 1, 29205},
        AdmissionCase{"real_sw_ends_ignored", false, kMove, 512, 1, 0, 1, 0, 0, 1, 1, 0},
        AdmissionCase{"virtual_off_not_homed", true, kMove, 512, 0, 0, 0, 0, 0, 1, 1, 0},
        AdmissionCase{"real_standstill_needs_disabled", false, mc::mcCHK_DISABLED_OR_STANDSTILL,
                      512, 1, 1, 0, 0, 0, 1, 1, 29238},
        AdmissionCase{"real_disabled", false, mc::mcCHK_DISABLED_OR_STANDSTILL, 256, 0, 1, 0, 0,
                      0, 1, 1, 0},
        AdmissionCase{"virtual_standstill", true, mc::mcCHK_DISABLED_OR_STANDSTILL, 512, 0, 0, 0,
                      0, 0, 1, 1, 0},
        AdmissionCase{"virtual_moving", true, mc::mcCHK_DISABLED_OR_STANDSTILL, 513, 0, 0, 0, 0,
                      0, 1, 1, 29238},
        AdmissionCase{"virtual_refused_by_kind", true, mc::mcCHK_REAL_AXIS, 512, 0, 0, 0, 0, 0,
                      1, 1, 29235},
        AdmissionCase{"controller_must_be_off", false, mc::mcCHK_CONTROLLER_OFF, 256, 1, 1, 0, 0,
                      0, 1, 1, 29238},
        AdmissionCase{"no_movement", false, mc::mcCHK_NO_MOVEMENT, 512, 1, 1, 0, 3, 0, 1, 1,
                      29238},
        AdmissionCase{"not_homing", false, mc::mcCHK_NOT_HOMING, 512, 1, 1, 0, 106, 0, 1, 1,
                      29238},
        AdmissionCase{"other_movement_while_not_homing", false, mc::mcCHK_NOT_HOMING, 512, 1, 1,
                      0, 3, 0, 1, 1, 0}),
    [](const ::testing::TestParamInfo<AdmissionCase>& i) { return std::string(i.param.name); });

// One request is reused and its flags replaced each time, so each check runs alone. The result is
// rewritten by every call: the last one turns mcERR_SEND_CHANNEL_LOST back into 0.
TEST(McAdmissionInputs, AChangedAxisOrInputIsRefused) {
  Axes ax;
  mc::McCheckSingle r{};
  r.latched = ax.real;
  r.axis = ax.virt;
  r.flags = mc::mcCHK_AXIS_CHANGED;
  EXPECT_EQ(mc::CheckFunctSingle(&r), 1);
  EXPECT_EQ(r.result, mc::mcERR_AXIS_CHANGED);
  r.axis = ax.real;
  r.flags = mc::mcCHK_INPUT2;
  r.input[1][0] = 5;
  r.input[1][1] = 6;
  EXPECT_EQ(mc::CheckFunctSingle(&r), 1);
  EXPECT_EQ(r.result, mc::mcERR_INPUT_CHANGED);
  // The input pair still holds 5 and 6, but without mcCHK_INPUT2 it is not compared. The slot
  // selects the entry of master_send whose active byte decides, so setting entry 1 below admits
  // the same request.
  r.flags = mc::mcCHK_SEND_CHANNEL;
  r.slot = 1;
  EXPECT_EQ(mc::CheckFunctSingle(&r), 1);
  EXPECT_EQ(r.result, mc::mcERR_SEND_CHANNEL_LOST);
  Axes::obj(ax.real)->mc_mod->master_send[1].active = 1;
  EXPECT_EQ(mc::CheckFunctSingle(&r), 1);
  EXPECT_EQ(r.result, 0);
}

// The real and the virtual axis belong to one McMod. The test marks no send channel active, yet
// the request with mcCHK_SEND_CHANNEL is admitted, because master and slave on one channel need
// none.
TEST(McAdmissionMulti, SameChannelSkipsTheSendChannel) {
  Axes ax;
  mc::McCheckMulti r{};
  r.latched_slave = r.slave = ax.virt;
  r.latched_master = r.master = ax.real;  // the same drive channel
  r.flags = mc::mcCHK_SEND_CHANNEL | mc::mcCHK_MASTER | mc::mcCHK_SLAVE;
  EXPECT_EQ(mc::CheckFunctMulti(&r), 1);
  EXPECT_EQ(r.result, 0);
  // Both axes still equal their latched ones; the ParID alone moves from 0 to 7, and that is
  // enough for a refusal.
  r.master_par_id = 7;
  EXPECT_EQ(mc::CheckFunctMulti(&r), 1);
  EXPECT_EQ(r.result, mc::mcERR_MASTER_PARID_CHANGED);
}

// The network is down in all three calls. The first is inert because busy is 0, the second because
// the axis state is 0; both answer 1. The third has busy set and state 512, so it answers 0 and
// ends the block: busy cleared, error and id set, and the state moved from 3 to 255.
TEST(McNetworkCheck, InertWhileIdleAndForAnAxisInState0) {
  Axes ax;
  ax.real->net_initialised = 0;
  uint8_t busy = 0, error = 0, state = 3, active = 0;
  uint16_t id = 0;
  Axes::obj(ax.real)->PLCopenAxisState = 512;
  EXPECT_EQ(mc::checkNWStatus(ax.real, ax.real, &busy, &error, &id, &state, &active), 1);
  busy = 1;
  Axes::obj(ax.real)->PLCopenAxisState = 0;
  EXPECT_EQ(mc::checkNWStatus(ax.real, ax.real, &busy, &error, &id, &state, &active), 1);
  Axes::obj(ax.real)->PLCopenAxisState = 512;
  EXPECT_EQ(mc::checkNWStatus(ax.real, ax.real, &busy, &error, &id, &state, &active), 0);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(id, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(state, 255);
}

// Lock rules, as a sequence of operations on one lock.
TEST(McLocks, PlainLockTakesFrom0To1AndLeavesABusyLockAsItWas) {
  uint8_t lock = 0;
  EXPECT_EQ(mc::try_lock(&lock), 1);
  EXPECT_EQ(lock, 1);
  EXPECT_EQ(mc::try_lock(&lock), 0);
  EXPECT_EQ(lock, 1);
  EXPECT_EQ(mc::unlock(&lock), 1);
  EXPECT_EQ(lock, 0);
  // An unmatched unlock never wraps the byte to 255.
  EXPECT_EQ(mc::unlock(&lock), 0);
  EXPECT_EQ(lock, 0);
  EXPECT_EQ(mc::try_lock(&lock), 1);
}

// The steps run on one lock and depend on each other, so their order matters. A foreign token
// leaves the lock taken, and a second release with the right token answers 0 and leaves the byte
// at 0 rather than wrapping it.
TEST(McLocks, TokenLocks) {
  struct Step {
    const char* what;
    int op;  // 0 lock, 1 unlock with the holder's token, 2 unlock with another token
    uint8_t answer;
    uint8_t lock_after;
  };
  const Step steps[] = {
      {"first holder", 0, 1, 1},      {"second caller busy", 0, 0, 1},
      {"foreign token", 2, 0, 1},     {"holder releases", 1, 1, 0},
      {"released twice", 1, 0, 0},    {"taken again", 0, 1, 1},
  };
  uint8_t lock = 0, token_byte = 0, held = 0;
  for (const Step& s : steps) {
    uint8_t token = 0;
    uint8_t answer = 0;
    switch (s.op) {
      case 0:
        answer = mc::try_lock_token(&lock, &token_byte, &token);
        // The token is kept only from a successful take. The busy second caller must not replace
        // the holder's token, which the later release still needs.
        if (answer != 0) held = token;
        break;
      case 1: answer = mc::unlock_token(&lock, &token_byte, held); break;
      // The cast wraps 255 + 1 to 0, so this token differs from the held one for every value.
      default: answer = mc::unlock_token(&lock, &token_byte, static_cast<uint8_t>(held + 1)); break;
    }
    EXPECT_EQ(answer, s.answer) << s.what;
    EXPECT_EQ(lock, s.lock_after) << s.what;
  }
}

TEST(McLocks, TokensSkip0WhenTheyWrapSoAZeroInstanceOwnsNothing) {
  // Starting at 254 reaches the wrap in two takes: the first gives 255, and the next would give 0
  // but gives 1.
  uint8_t lock = 0, token_byte = 254, token = 0;
  ASSERT_EQ(mc::try_lock_token(&lock, &token_byte, &token), 1);
  EXPECT_EQ(token, 255);
  EXPECT_EQ(mc::unlock_token(&lock, &token_byte, 0), 0);
  ASSERT_EQ(mc::unlock_token(&lock, &token_byte, 255), 1);
  ASSERT_EQ(mc::try_lock_token(&lock, &token_byte, &token), 1);
  EXPECT_EQ(token, 1);
  // A zero-filled instance neither releases nor renews the lock.
  uint8_t zero = 0;
  EXPECT_EQ(mc::unlock_token(&lock, &token_byte, zero), 0);
  EXPECT_EQ(mc::try_lock_renewable(&lock, &token_byte, &zero), 0);
  EXPECT_EQ(lock, 1);
}

// The holder byte is both input and output. On a free lock the call takes it; on a taken one it
// compares the byte with the current token and, if they match, hands out a new one while the lock
// stays at 1. A renewal therefore makes the previous token worthless.
TEST(McLocks, APositionLockHolderRenewsWithItsToken) {
  uint8_t lock = 0, token_byte = 0, holder = 0, other = 0;
  ASSERT_EQ(mc::try_lock_renewable(&lock, &token_byte, &holder), 1);
  const uint8_t first = holder;
  EXPECT_EQ(mc::try_lock_renewable(&lock, &token_byte, &holder), 1);
  EXPECT_NE(holder, first);
  EXPECT_EQ(lock, 1);
  other = first;  // an old token of an earlier holding
  EXPECT_EQ(mc::try_lock_renewable(&lock, &token_byte, &other), 0);
  EXPECT_EQ(lock, 1);
}

TEST(McLocks, ShiftUnlockClearsItsOwnerAndAnswers1) {
  mc::McObj o{};
  uint8_t t = 0;
  ASSERT_EQ(mc::lockShiftFB(&o, 36, &t), 1);
  // The test enters the owner itself, so the 0 expected at the end shows that the matching unlock
  // cleared it.
  o.phase_owner = 36;
  EXPECT_EQ(mc::lockShiftFB(&o, 59, &t), 0);  // the other phasing block finds it busy
  uint8_t offset_token = 0;
  EXPECT_EQ(mc::lockShiftFB(&o, 58, &offset_token), 1);  // the offset lock is separate
  // The answer is 1 even for a foreign token that releases nothing. A caller cannot learn from it
  // whether the lock is free; phase_lock has to be read for that.
  EXPECT_EQ(mc::unlockShiftFB(&o, 36, static_cast<uint8_t>(t + 1)), 1);
  EXPECT_EQ(o.phase_lock, 1);
  EXPECT_EQ(mc::unlockShiftFB(&o, 36, t), 1);
  EXPECT_EQ(o.phase_lock, 0);
  EXPECT_EQ(o.phase_owner, 0);
}

TEST(McLocks, PositionLocksOfAPowerlinkAxisAreItsChannelsOwn) {
  Axes ax;
  uint8_t holder = 0, other = 0;
  ASSERT_EQ(mc::lockPositionSend(ax.real, &holder), 1);
  // The virtual axis of the same channel shares the channel's lock.
  EXPECT_EQ(mc::lockPositionSend(ax.virt, &other), 0);
  // Sending and receiving have separate locks, so this succeeds while the real axis still holds
  // the channel's send lock.
  EXPECT_EQ(mc::lockPositionReceive(ax.virt, &other), 1);
  EXPECT_EQ(Axes::obj(ax.real)->mc_mod->send_lock, 1);
  EXPECT_EQ(mc::unlockPositionSend(ax.real, static_cast<uint8_t>(holder + 1)), 0);
  EXPECT_EQ(mc::unlockPositionSend(ax.real, holder), 1);
  EXPECT_EQ(Axes::obj(ax.real)->mc_mod->send_lock, 0);
}

// The rows stand on both edges of the range 29200 to 29699, which gives type 2, and just outside
// it, which gives 0. A value with the top bit set gives type 1. The type is preset to 9 so that a
// 0 must have been written.
TEST(McHelpers, ErrorTypes) {
  struct Row {
    uint16_t error;
    uint8_t type;
  };
  for (const Row& r : {Row{29200, 2}, Row{29699, 2}, Row{29700, 0}, Row{29199, 0},
                       Row{0x8000 | 12, 1}, Row{6036, 0}}) {
    mc::McErrorView v{};
    v.error = r.error;
    v.type = 9;
    mc::GetErrorType(&v);
    EXPECT_EQ(v.type, r.type) << r.error;
  }
  EXPECT_EQ(mc::min(1.0, 2.0), 1.0);
  EXPECT_EQ(mc::min(2.0, -0.0), -0.0);
}

// Each decimal digit becomes one hex digit: 1234 turns into 0x1234, which is 4660. Five digits
// need 20 bits, so the result for 65535 does not fit the 16 bits that its input does.
TEST(McHelpers, Dec2HexAndErrorstop) {
  EXPECT_EQ(mc::dec2hex(0), 0u);
  EXPECT_EQ(mc::dec2hex(1234), 0x1234u);
  EXPECT_EQ(mc::dec2hex(9999), 0x9999u);
  EXPECT_EQ(mc::dec2hex(10000), 0x10000u);
  EXPECT_EQ(mc::dec2hex(65535), 0x65535u);
  EXPECT_EQ(mc::errorstop_error(35), mc::mcERR_CONTINUOUS_MOVE);
  EXPECT_EQ(mc::errorstop_error(27), mc::mcERR_SYNC_MOVE);
  EXPECT_EQ(mc::errorstop_error(32), mc::mcERR_DISCRETE_MOVE);
}

// CopyDecelLimit by limit substitution mode, axis kind and direction, with
// the axis limits 1000 (positive) and 900 (negative) and the basis-move
// decelerations 500 and 400.
struct DecelCase {
  const char* name;
  uint8_t mode;
  bool virtual_axis;
  float last_velocity;  // its sign is the direction
  float in;
  float out;
};

class McCopyDecelLimit : public ::testing::TestWithParam<DecelCase> {};

TEST_P(McCopyDecelLimit, Table) {
  const DecelCase& c = GetParam();
  Axes ax;
  MOVIQAXIS_typ* a = c.virtual_axis ? ax.virt : ax.real;
  // Writes a float at a byte offset of the axis structure. Copying the bytes avoids reaching the
  // field through a pointer of another type. The offsets must match the structure's layout.
  auto put = [a](uint32_t offset, float v) {
    std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
  };
  // The four limits all differ, so the value that comes out tells which of them was used.
  put(388, 1000.0f);
  put(396, 900.0f);
  put(772, 500.0f);
  put(780, 400.0f);
  mc::McObj* o = Axes::obj(a);
  o->limit_subst_mode = c.mode;
  o->last_act_vel = c.last_velocity;
  float d = c.in;
  EXPECT_EQ(mc::CopyDecelLimit(a, &d), 1);
  EXPECT_EQ(d, c.out);
}

// In mode 255 the direction does not matter: 2000 at velocity -1 is clamped to 1000, not 900. Mode
// 1 follows the direction, and velocity 0 counts as positive, so -5 becomes 1000. Mode 2 on a real
// axis uses two sources: at velocity -3 an input of 0 takes the basis-move value 400, while 950 is
// clamped to the axis limit 900. A virtual axis gets 500 for a too small input and keeps a large
// one such as 5000. Mode 7 passes even 0 through.
INSTANTIATE_TEST_SUITE_P(
    Rows, McCopyDecelLimit,
    ::testing::Values(DecelCase{"m255_real_small", 255, false, 1, 0.1f, 1000},
                      DecelCase{"m255_real_clamped", 255, false, -1, 2000, 1000},
                      DecelCase{"m255_real_kept", 255, false, 1, 300, 300},
                      DecelCase{"m255_virtual_small", 255, true, 1, 0.05f, 500},
                      DecelCase{"m255_virtual_never_clamped", 255, true, 1, 2000, 2000},
                      DecelCase{"m1_negative_small", 1, false, -3, 0, 900},
                      DecelCase{"m1_negative_clamped", 1, false, -3, 950, 900},
                      DecelCase{"m1_positive_small", 1, false, 0, -5, 1000},
                      DecelCase{"m2_real_negative_small", 2, false, -3, 0, 400},
                      DecelCase{"m2_real_negative_clamped", 2, false, -3, 950, 900},
                      DecelCase{"m2_real_positive_clamped", 2, false, 3, 1200, 1000},
                      DecelCase{"m2_virtual_small", 2, true, 3, 0.1f, 500},
                      DecelCase{"m2_virtual_never_clamped", 2, true, 3, 5000, 5000},
                      DecelCase{"other_mode_unchanged", 7, false, 3, 0, 0}),
    [](const ::testing::TestParamInfo<DecelCase>& i) { return std::string(i.param.name); });

// The busy and lock bytes lie in the axis's object data record. While busy is set, the lock is
// refused and its byte stays 0. This lock has no token: a second take answers 0 even for the
// holder, and so does a second release.
TEST(McLocks, StopConfigIsRefusedWhileTheManagerWorksAStop) {
  Axes ax;
  auto* data = static_cast<uint8_t*>(ax.real->nc_obj->data);
  data[mc::mcAXDATA_STOP_BUSY] = 1;
  EXPECT_EQ(mc::LockStopConfig(ax.real), 0);
  EXPECT_EQ(data[mc::mcAXDATA_STOP_LOCK], 0);
  data[mc::mcAXDATA_STOP_BUSY] = 0;
  EXPECT_EQ(mc::LockStopConfig(ax.real), 1);
  EXPECT_EQ(data[mc::mcAXDATA_STOP_LOCK], 1);
  EXPECT_EQ(mc::LockStopConfig(ax.real), 0);
  EXPECT_EQ(mc::UnlockStopConfig(ax.real), 1);
  EXPECT_EQ(mc::UnlockStopConfig(ax.real), 0);
  EXPECT_EQ(data[mc::mcAXDATA_STOP_LOCK], 0);
  // The virtual axis has its own record and lock.
  EXPECT_EQ(mc::LockStopConfig(ax.real), 1);
  // The real axis's lock was taken again just before, so success here shows two locks, unlike the
  // position send lock, which both axes of a channel share.
  EXPECT_EQ(mc::LockStopConfig(ax.virt), 1);
}

TEST(McMasterReceive, ClearsTheChannelsThatReceiveFromTheChannelsAxes) {
  Axes ax;
  mc::McList* ml = mc::globals().mc_list;
  // Node 5 channel 0 sends; node 6's two channels receive from it and from
  // node 6 itself.
  mc::McMod& sender = ml->mc_mods[0];
  MOVIQAXIS_typ* other = static_cast<MOVIQAXIS_typ*>(ml->mc_mods[1].axis->nc_obj->user);
  // Fills a channel as a configured receiver. The ParID is set to 1 as well, so that the test can
  // see it survive the clearing.
  auto receive = [](mc::MasterReceiveChannel& r, MOVIQAXIS_typ* master) {
    r.master = master;
    r.par_id = 1;
    r.configured = 1;
    r.chosen = 1;
  };
  // A channel whose axis is marked not usable is skipped, so this one has to be usable for its
  // entries to be cleared.
  ml->mc_mods[1].axis->nc_obj->not_usable = 0;
  receive(ml->mc_mods[1].master_receive[0], ax.real);
  receive(ml->mc_mods[1].master_receive[4], ax.virt);
  receive(ml->mc_mods[1].master_receive[2], other);
  receive(ml->mc_mods[2].master_receive[1], ax.virt);
  receive(ml->mc_mods[2].master_receive[3], nullptr);
  ml->mc_mods[2].axis->nc_obj->not_usable = 1;  // not served: left alone
  mc::ClearMasterInInformation(&sender);
  const mc::MasterReceiveChannel& a = ml->mc_mods[1].master_receive[0];
  const mc::MasterReceiveChannel& v = ml->mc_mods[1].master_receive[4];
  // The bytes are unsigned and add up as int, so the sum is 0 only if all four are 0.
  EXPECT_EQ(a.configured + a.chosen + v.configured + v.chosen, 0);
  EXPECT_EQ(a.par_id, 1);  // only the two bytes are cleared
  EXPECT_EQ(ml->mc_mods[1].master_receive[2].configured, 1);
  EXPECT_EQ(ml->mc_mods[2].master_receive[1].configured, 1);
  EXPECT_EQ(ml->mc_mods[2].master_receive[3].chosen, 1);
  // Nothing but this flag changes before the second call, so the entry cleared now was spared
  // before because of the flag. The entry without a master stays configured in both calls.
  ml->mc_mods[2].axis->nc_obj->not_usable = 0;
  mc::ClearMasterInInformation(&sender);
  EXPECT_EQ(ml->mc_mods[2].master_receive[1].configured, 0);
  EXPECT_EQ(ml->mc_mods[2].master_receive[3].chosen, 1);  // no master: untouched
}

}  // namespace
