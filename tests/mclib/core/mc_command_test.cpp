// The command path: a probe block that sends its values as a parameter list
// (only those that differ from their shadows) through McNcaction to the
// manager, and waits for the list to be done.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mc_boot.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "moviq/nc_constants.h"
#include "nc_command.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "scripted_drive.h"

namespace {

// This number goes out with each list the probe sends, ends up in last_cmd_fb and is the `info` of
// the errors entered below.
constexpr uint16_t kProbeFb = 15;

// A list-sending block reduced to the list sequence: idle, wait for the
// list, finished or error.
struct ProbeBlock {
  enum : uint8_t { kIdle = 0, kPolling = 1, kDone = 7, kError = 255 };
  uint8_t state = kIdle;
  uint8_t token = 0;
  uint16_t error_id = 0;
  uint16_t last_result = 0;
  bool sent = false;

  struct Value {
    uint8_t role;
    float value;
  };

  // Makes one step per call, as a cyclic block does. Idle takes the ParList lock, then the object
  // lock, and fills and sends the list. The object lock is given back before each return, while
  // the ParList lock is kept from a successful send until polling sees the list end.
  void call(MOVIQAXIS_typ* axis, const std::vector<Value>& values) {
    mc::McObj* obj = mc::mc_obj_of(axis);
    switch (state) {
      case kIdle: {
        if (!mc::par_list_free(obj)) return;
        if (mc::lockMcObjParArray(obj, &token) == 0) return;
        if (mc::lockMcObj(obj) == 0) {
          // The state is still idle, so the next call starts over; keeping the ParList lock here
          // would make the probe block itself.
          mc::unlockMcObjParArray(obj, token);
          return;
        }
        uint16_t count = 0;
        for (const Value& v : values) {
          const uint16_t par_id = obj->par_id_table[v.role];
          // Roles 14 to 19 map to shadows 0 to 5 and then wrap: role 16 gives (16 - 14) % 6 = 2. A
          // role below 14 would give a negative index.
          auto* shadow = reinterpret_cast<ParShadow*>(&obj->basis_shadow[(v.role - 14) % 6]);
          // A value equal to its shadow is left out and does not raise `count`. With more than six
          // values the last argument forces each one in, so the tests of the list's capacity do
          // not depend on what the shadows hold.
          if (mc::enterNewParamValueToParListForce(obj, &count, &v.value, shadow, 4, par_id,
                                                   values.size() > 6 ? 1 : 0) ==
              mc::mcENTER_FULL) {
            mc::unlockMcObj(obj);
            mc::unlockMcObjParArray(obj, token);
            error_id = mc::mcERR_INVALID_INPUT;
            state = kError;
            return;
          }
        }
        if (count == 0) {  // every value is already in the drive
          mc::unlockMcObj(obj);
          mc::unlockMcObjParArray(obj, token);
          state = kDone;
          return;
        }
        last_result = mc::send_par_list(axis, obj, count, mc::mcPARLIST_FORMAT_SHADOW, 0, 0,
                                        kProbeFb);
        mc::unlockMcObj(obj);
        // A send that was not accepted leaves the state idle, so the next call builds the list
        // afresh. The result stays in last_result for the test to see.
        if (last_result != 0) {
          mc::unlockMcObjParArray(obj, token);
          return;
        }
        sent = true;
        obj->last_cmd_fb = kProbeFb;
        ++obj->cmd_counter;
        state = kPolling;
        return;
      }
      case kPolling:
        // When the object lock is taken, the check waits for the next call and the ParList lock
        // stays held.
        if (mc::lockMcObj(obj) == 0) return;
        if (obj->par_list.done != 0 || obj->par_list.error != 0 || obj->par_list.refused != 0) {
          // `done` wins if it is set together with `error` or `refused`.
          state = obj->par_list.done != 0 ? kDone : kError;
          if (state == kError) error_id = mc::mcERR_INVALID_INPUT;
          mc::unlockMcObjParArray(obj, token);
        }
        mc::unlockMcObj(obj);
        return;
      default:
        return;
    }
  }
};

class McCommandPath : public ::testing::Test {
 protected:
  McCommandPath() {
    NcModRecord* m = mctest::module_at(vc_.boot.list(), mctest::kNode5);
    header_ = mc::getP_ObjEle(m, ncAXIS, 0);
    axis_ = static_cast<MOVIQAXIS_typ*>(header_->user);
    obj_ = mc::mc_obj_of(axis_);
    // What the axis start-up leaves: the list free.
    obj_->par_list.transferred = 1;
    // What the network start-up leaves: the drive has the channel and the
    // module is operational, so its objects take commands.
    header_->channel_exists = 1;
    man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  }
  // Runs the manager's command machine for the axis until it is idle.
  void run_manager() {
    // Zero means the machine is idle. The limit of 200 steps lets a command that never ends fail
    // the test's expectations instead of hanging it.
    for (int i = 0; i < 200 && man::command_execute(header_->module, header_) != 0; ++i) {
    }
  }
  void run_manager_stop() {
    // A stop is worked by the high-priority machine, which run_manager does not step.
    for (int i = 0; i < 200 && man::hprio_command_execute(header_->module, header_) != 0; ++i) {
    }
  }

  mctest::McBoot vc_;
  fixtures::ScriptedDrive drive_;
  NcObjRecord* header_ = nullptr;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McObj* obj_ = nullptr;
};

TEST_F(McCommandPath, AListCarriesOnlyChangedValuesReachesTheManagerAndEndsDone) {
  obj_->basis_shadow[2] = 2000.0f;  // role 16 is already in the drive
  ProbeBlock probe;
  // Role 16 equals the shadow set above, so only role 14, which is ParID 161 here, goes into the
  // list: one entry of 20 bytes.
  const std::vector<ProbeBlock::Value> values = {{14, 150.0f}, {16, 2000.0f}};
  probe.call(axis_, values);
  ASSERT_EQ(probe.last_result, 0);
  ASSERT_EQ(probe.state, ProbeBlock::kPolling);
  EXPECT_EQ(axis_->request.data, &obj_->par_list);
  EXPECT_EQ(obj_->par_list.length, 20u);
  EXPECT_EQ(obj_->par_list.format, 255);
  EXPECT_EQ(obj_->par_list.entries[0].par_id, 161);
  EXPECT_EQ(obj_->par_list_lock, 1);  // held while the manager works the list
  // The manager took the list as command subject 567, action 512.
  EXPECT_EQ(header_->cmd.argument, mc::mcACTION_PAR_LIST);
  run_manager();
  // The manager has ended the list, but the lock is released only when the block polls and sees
  // it.
  probe.call(axis_, values);
  EXPECT_EQ(probe.state, ProbeBlock::kDone);
  EXPECT_EQ(obj_->par_list_lock, 0);
  EXPECT_EQ(drive_.sent_par_ids(), std::vector<uint16_t>{161});
  EXPECT_EQ(obj_->basis_shadow[0], 150.0f);  // the manager refreshed the shadow
  EXPECT_EQ(obj_->last_cmd_fb, kProbeFb);

  // The same values again: nothing to send.
  drive_.clear_sent();
  // A new probe starts idle. Both shadows now match, 150 from the manager and 2000 from the test,
  // so `count` stays 0 and the probe finishes without sending.
  ProbeBlock again;
  again.call(axis_, values);
  EXPECT_EQ(again.state, ProbeBlock::kDone);
  EXPECT_FALSE(again.sent);
  run_manager();
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(McCommandPath, MoreThan134EntriesAreRefusedWith29217) {
  ProbeBlock probe;
  // The repeated role does not matter, as more than six values are forced in. The 135th gets
  // mcENTER_FULL.
  std::vector<ProbeBlock::Value> values(135, {14, 1.0f});
  probe.call(axis_, values);
  EXPECT_EQ(probe.state, ProbeBlock::kError);
  EXPECT_EQ(probe.error_id, mc::mcERR_INVALID_INPUT);
  EXPECT_FALSE(probe.sent);
  // The full list is given up after both locks were taken, so both must be free again.
  EXPECT_EQ(obj_->par_list_lock, 0);
  EXPECT_EQ(obj_->obj_lock, 0);
  // 134 still fit.
  values.resize(134);
  // The first probe stays in its error state, which call() never leaves, so a fresh one is needed.
  ProbeBlock full;
  full.call(axis_, values);
  EXPECT_EQ(full.last_result, 0);
  EXPECT_EQ(full.state, ProbeBlock::kPolling);
  EXPECT_EQ(obj_->par_list.length, 134u * 20);
}

TEST_F(McCommandPath, ABusyOrDamagedHeaderIsRetriedWithoutCallingTheManager) {
  header_->flags |= 0x01;
  EXPECT_EQ(mc::McNcaction(axis_, 567, 512, kProbeFb), mc::mcNC_RETRY);
  EXPECT_EQ(header_->cmd.pending, 0);
  // The flag is cleared so that the next refusal can come only from the header.
  header_->flags &= static_cast<uint8_t>(~0x01);
  MOVIQAXIS_typ copy = *axis_;
  NcObjRecord fake = *header_;
  copy.nc_obj = &fake;  // its self address is the real header's
  EXPECT_EQ(mc::McNcaction(&copy, 567, 512, kProbeFb), mc::mcERR_HEADER_INVALID);
}

TEST_F(McCommandPath, ABlockErrorLandsInTheAxisErrorListOrTheNetworkGlobalObjects) {
  // The low half is the error and the high half another number, 32. The entry's `info` is expected
  // to be 15, from the high half of the event, and not this 32.
  const uint32_t info = mc::mcERR_INVALID_INPUT | (uint32_t{32} << 16);
  mc::writeNetTraceInfo(mc::McTraceFbError | (uint32_t{kProbeFb} << 16), axis_, info);
  std::vector<NcErrRecord> errors = fixtures::error_list(header_);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().error, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(errors.back().info, kProbeFb);
  // Without an axis the network-global object takes the error.
  NcObjRecord* global = *static_cast<NcObjRecord* const*>(mc::globals().mc_list->net_global);
  mc::writeNetTraceInfo(mc::McTraceFbError | (uint32_t{kProbeFb} << 16), nullptr, 29200);
  errors = fixtures::error_list(global);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().error, 29200);
  // Events the trace does not know enter nothing.
  const size_t before = fixtures::error_list(header_).size();
  mc::writeNetTraceInfo(12345, axis_, 29200);
  EXPECT_EQ(fixtures::error_list(header_).size(), before);
}

TEST_F(McCommandPath, AParIdReadThroughTheCommandDataAddressIsAnsweredWithItsValue) {
  // The first four bytes are a little-endian float: 0x43480000 is 1.5625 * 128 = 200.0.
  drive_.answer_par_id(162, fixtures::DriveAnswer::echo({0x00, 0x00, 0x48, 0x43, 0, 0}));
  // The object lock is held around the request, as the probe block does around its send.
  ASSERT_EQ(mc::lockMcObj(obj_), 1);
  EXPECT_EQ(mc::request_par_id_read(axis_, obj_, 162, 21), 0);
  mc::unlockMcObj(obj_);
  EXPECT_EQ(axis_->request.data, obj_->read_area);
  EXPECT_FALSE(mc::par_id_read_answered(axis_));
  run_manager();
  ASSERT_TRUE(mc::par_id_read_answered(axis_));
  float value = 0;
  std::memcpy(&value, obj_->read_area, sizeof value);
  EXPECT_EQ(value, 200.0f);
  ASSERT_FALSE(drive_.sent().empty());
  EXPECT_EQ(drive_.sent().back().par_id, 162);
  EXPECT_EQ(drive_.sent().back().access, 0);
}

TEST_F(McCommandPath, TheStopConfigurationLockIsHeldUntilTheManagersStopEnds) {
  ASSERT_EQ(mc::LockStopConfig(axis_), 1);
  ASSERT_EQ(mc::McNcaction(axis_, 3, 261, 49), 0);
  const auto* data = static_cast<const uint8_t*>(header_->data);
  EXPECT_EQ(data[mc::mcAXDATA_STOP_BUSY], 1);  // the manager's commanded-stop byte
  // While this byte is set a second lock attempt gets 0; once the stop has run, the lock can be
  // taken again.
  EXPECT_EQ(mc::LockStopConfig(axis_), 0);
  run_manager_stop();
  EXPECT_EQ(data[mc::mcAXDATA_STOP_BUSY], 0);
  EXPECT_EQ(data[mc::mcAXDATA_STOP_LOCK], 0);
  EXPECT_EQ(mc::LockStopConfig(axis_), 1);
}

struct EnterCase {
  const char* name;
  uint8_t length;
  uint64_t value;
  uint64_t shadow;
  uint8_t force;
  // This is the expected return code and not a flag: 0 for an equal value, 1 for an entry made, 2
  // for a length that is refused.
  uint8_t added;
};

class McEnter : public ::testing::TestWithParam<EnterCase> {};

TEST_P(McEnter, ComparesWithTheShadowByWidth) {
  const EnterCase& c = GetParam();
  mc::McObj obj{};
  ParShadow shadow{};
  // All eight bytes are filled whatever the length, so bytes beyond it can differ: 0x1205 and
  // 0x3405 are equal at length 1, where only 0x05 is compared.
  std::memcpy(shadow.value, &c.shadow, 8);
  const ParShadow before = shadow;
  uint16_t count = 0;
  EXPECT_EQ(mc::enterNewParamValueToParListForce(&obj, &count, &c.value, &shadow, c.length, 161,
                                                 c.force),
            c.added);
  // Both 0 and 2 leave the count at 0.
  EXPECT_EQ(count, c.added == mc::mcENTER_ADDED ? 1 : 0);
  EXPECT_EQ(std::memcmp(&shadow, &before, sizeof shadow), 0);  // shadows stay as they are
  if (c.added == mc::mcENTER_ADDED) {
    EXPECT_EQ(obj.par_list.entries[0].shadow, &shadow);
    EXPECT_EQ(obj.par_list.entries[0].length, c.length);
  }
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, McEnter,
    ::testing::Values(EnterCase{"equal_u32", 4, 7, 7, 0, 0},
                      // -0.0f and 0.0f differ in the sign bit.
                      EnterCase{"sign_bit", 4, 0x80000000u, 0, 0, 1},
                      EnterCase{"u8_ignores_higher_bytes", 1, 0x1205, 0x3405, 0, 0},
                      EnterCase{"u16_differs", 2, 0x0102, 0x0103, 0, 1},
                      EnterCase{"six_bytes_equal", 6, 0x010203040506, 0x010203040506, 0, 0},
                      EnterCase{"force", 4, 7, 7, 1, 1},
                      EnterCase{"too_long", 9, 0, 1, 0, 2}),
    [](const ::testing::TestParamInfo<EnterCase>& i) { return std::string(i.param.name); });

}  // namespace
