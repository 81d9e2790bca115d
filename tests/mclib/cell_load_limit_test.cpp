// The load-limit blocks in the default cell in complete simulation, run by
// an application program: MC_LimitLoad holds the drive's q current within
// the limit (through the torque characteristic) during a fast acceleration,
// shows TorqueLimited meanwhile, the move still ends at its target, a new
// Load reaches the drive's variable without a list, and Enable FALSE gives
// the limiter its defaults back; MC_ZK_LimitLoad takes one limit from a
// value and one from a drive ParID and an update; MC_ZK_LimitLoadCam takes
// the limit from a cam profile in a cam data slot of the drive, following
// the axis position; a lost communication while a limit is in force leaves
// the block in 29265 and the next start-up gives the limiter its defaults
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_move_list.h"
#include "mc_load_limit.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_parlist.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kMaxAccTorquePos = 248;
constexpr uint16_t kMotorTorqueConstant = 55;  // Nm per A rms
constexpr uint16_t kSetIsq = 213;              // A amplitude: the set q current
constexpr uint16_t kUserR4 = 586;              // a user variable of the drive, REAL
constexpr uint16_t kTypeReal = 8;
constexpr float kRms = 0.70710677f;

// The relative R4 result (parameter 8) of the curve block in a slot.
constexpr uint16_t curve_output(uint16_t slot) { return static_cast<uint16_t>(0x9800 + 8 * 8 + slot); }

// Variable 0 of the variable block in a slot (the blocks' shared one).
constexpr uint16_t variable0(uint16_t slot) { return static_cast<uint16_t>(0x8820 + slot); }

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAdditive) move = nullptr;
  decltype(&MC_LimitLoad) limit = nullptr;
  decltype(&MC_ZK_LimitLoad) zk_limit = nullptr;
  decltype(&MC_ZK_InitCyclicRead) read = nullptr;
  decltype(&MC_ZK_LimitLoadCam) cam_limit = nullptr;
  decltype(&MC_ZK_InitParList) write_list = nullptr;
  MC_ZK_LimitLoadCam_typ cam{};
  MC_ZK_InitParList_typ wl{};
  uint8_t limiter_reset_seen = 0;  // the channel's TorqueLimiterReset, once set
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveAdditive_typ mv{};
  MC_LimitLoad_typ ll{};
  MC_ZK_LimitLoad_typ zk{};
  MC_ZK_InitCyclicRead_typ isq_read{};
  float isq = 0.0f;  // A, the set q current read every cycle
  float max_isq = 0.0f;  // A, the largest accelerating q current of the move
  bool limited_seen = false;
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move = bind_block<decltype(move)>("MC_MoveAdditive");
    limit = bind_block<decltype(limit)>("MC_LimitLoad");
    zk_limit = bind_block<decltype(zk_limit)>("MC_ZK_LimitLoad");
    read = bind_block<decltype(read)>("MC_ZK_InitCyclicRead");
    cam_limit = bind_block<decltype(cam_limit)>("MC_ZK_LimitLoadCam");
    write_list = bind_block<decltype(write_list)>("MC_ZK_InitParList");
  }
  void cyclic() {
    if (axis == nullptr || read == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = hm.Axis = mv.Axis = ll.Axis = zk.Axis = isq_read.Axis = cam.Axis = wl.Axis = axis;
    power(&pwr);
    home(&hm);
    read(&isq_read);
    limit(&ll);
    zk_limit(&zk);
    cam_limit(&cam);
    write_list(&wl);
    move(&mv);
    const auto* obj = static_cast<const mc::McObj*>(axis->nc_obj->mc_obj);
    limiter_reset_seen = static_cast<uint8_t>(limiter_reset_seen | obj->mc_mod->TorqueLimiterReset);
    if (mv.Busy != 0) {
      // The accelerating current of the positive move; braking may take
      // more, up to the deceleration limit.
      max_isq = std::max(max_isq, isq);
      limited_seen = limited_seen || ll.TorqueLimited != 0;
    }
  }
};

class CellLoadLimit : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("load_limit", kPeriod), "LoadLimit",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.read, nullptr);
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
    app_.isq_read.ParID = kSetIsq;
    app_.isq_read.DataAddress = &app_.isq;
    app_.isq_read.DataType = kTypeReal;
    app_.isq_read.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.isq_read.Done != 0 || app_.isq_read.Error != 0; }));
    ASSERT_EQ(app_.isq_read.ErrorID, 0);
  }
  uint32_t read(uint16_t parid) {
    return fixtures::read_drive_par_id(
        axis_, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float read_f32(uint16_t parid) {
    const uint32_t bits = read(parid);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A move at most of the axis's speed with its maximum acceleration and
  // deceleration; true when it ended at its target.
  bool move() {
    const float start = obj_->modulo.act_user_pos;
    const float factor = static_cast<float>(obj_->modulo.factor);
    const float speed = 0.8f * fixtures::axis_f32(axis_, mc::mcAX_LIMIT_VALUES.v_pos) / factor;
    const float distance = 0.2f * speed;
    app_.mv.Distance = distance;
    app_.mv.Velocity = speed;
    app_.mv.Acceleration = app_.mv.Deceleration = fixtures::axis_f32(axis_, mc::mcAX_LIMIT_VALUES.a_pos) / factor;
    app_.mv.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.mv.Done != 0 || app_.mv.Error != 0; }, 5000000));
    EXPECT_EQ(app_.mv.ErrorID, 0);
    app_.mv.Execute = 0;
    run_until([this] { return app_.mv.Done == 0; });
    const float period = static_cast<float>(kPeriod) / factor;
    const float moved = std::fmod(obj_->modulo.act_user_pos - start + period, period);
    EXPECT_NEAR(moved, distance, 1.0f);
    return app_.mv.Error == 0 && std::fabs(moved - distance) < 1.0f;
  }

  App app_;
};

TEST_F(CellLoadLimit, LimitLoadHoldsTheCurrentWithinTheLimitAndGivesTheDefaultsBack) {
  const float kt = read_f32(kMotorTorqueConstant);
  const float full = read_f32(kMaxAccTorquePos);
  ASSERT_GT(kt, 0.0f);
  ASSERT_GT(full, 0.0f);
  // Unlimited, the fast acceleration takes more current than the limit
  // will allow.
  ASSERT_TRUE(move());
  // The limit: 85 % of the torque the move took unlimited.
  const float load = 0.85f * app_.max_isq * kt * kRms;
  const float isq_limit = load / (kt * kRms);
  ASSERT_LT(load, full);

  app_.ll.Load = load;
  app_.ll.Direction = 2;
  app_.ll.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.ll.Active != 0 || app_.ll.Error != 0; }));
  ASSERT_EQ(app_.ll.ErrorID, 0);
  EXPECT_EQ(obj_->LoadLimitUse, 0x1F);
  app_.max_isq = 0.0f;
  app_.limited_seen = false;
  EXPECT_TRUE(move()) << "axis error " << axis_->err.displayed.error;
  EXPECT_LE(app_.max_isq, isq_limit * 1.01f);
  EXPECT_GT(app_.max_isq, isq_limit * 0.9f);
  EXPECT_TRUE(app_.limited_seen);

  // A new Load reaches the drive's variable through the write channel.
  const uint16_t variable = variable0(app_.ll.VarSlot);
  app_.ll.Load = 0.5f * full;
  controller_->run_cycles(kAppTaskClass, 3);
  EXPECT_FLOAT_EQ(read_f32(variable), 0.5f * full);
  EXPECT_EQ(app_.ll.State, mc::mcLL_ACTIVE);

  app_.ll.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.ll.State == mc::mcLL_IDLE || app_.ll.Error != 0; }));
  EXPECT_EQ(app_.ll.Error, 0);
  EXPECT_EQ(obj_->LoadLimitUse, 0);
  EXPECT_EQ(read(1484) & 0xFFFF, 248u);
  EXPECT_EQ(read(1485) & 0xFFFF, 249u);
  EXPECT_EQ(read(1480) & 0xFFFF, 1u);
}

TEST_F(CellLoadLimit, ZkLimitLoadFromAValueAndADriveParID) {
  const float full = read_f32(kMaxAccTorquePos);
  ASSERT_GT(full, 0.0f);
  const float user = 0.3f * full;
  uint32_t bits = 0;
  std::memcpy(&bits, &user, sizeof bits);
  ASSERT_TRUE(fixtures::write_drive_par_id(
      axis_, kUserR4, bits, [this](std::function<void()> f) { app_.once = std::move(f); },
      [this](const std::function<bool()>& done) { return run_until(done); }));
  MC_ZK_LimitLoad_typ& zk = app_.zk;
  zk.LoadPosAccel = 0.25f * full;
  zk.LoadPosDecel = zk.LoadNegDecel = full;
  zk.LoadNegAccelParID = kUserR4;
  zk.Enable = 1;
  ASSERT_TRUE(run_until([&zk] { return zk.Active != 0 || zk.Error != 0; }));
  ASSERT_EQ(zk.ErrorID, 0);
  EXPECT_EQ(obj_->LoadLimitUse, 0xF);
  const uint16_t var0 = variable0(zk.VarSlot);
  EXPECT_EQ(read(1484) & 0xFFFF, var0);
  EXPECT_EQ(read(1485) & 0xFFFF, kUserR4);
  EXPECT_FLOAT_EQ(read_f32(var0), 0.25f * full);
  EXPECT_EQ(read(1480) & 0xFFFF, 2u);

  zk.LoadPosAccel = 0.4f * full;
  zk.Update = 1;
  ASSERT_TRUE(run_until([&zk] { return zk.UpdateDone != 0 || zk.Error != 0; }));
  EXPECT_FLOAT_EQ(read_f32(var0), 0.4f * full);
  zk.Update = 0;

  zk.Enable = 0;
  ASSERT_TRUE(run_until([&zk] { return zk.State == 0 || zk.Error != 0; }));
  EXPECT_EQ(zk.Error, 0);
  EXPECT_EQ(obj_->LoadLimitUse, 0);
  EXPECT_EQ(read(1484) & 0xFFFF, 248u);
  EXPECT_EQ(read(1485) & 0xFFFF, 249u);
  EXPECT_EQ(read(1480) & 0xFFFF, 1u);
}

// A linear profile y = a0 + x / 65536 over x in [0, 131072], put into cam
// data slot 17 of the drive (above the automat's slots, whose profiles
// start at 0) by an application parameter list through the
// drive's cam data transfer (the slot's index, the announced length, the
// block's segments), as long as the library has no cam download blocks.
// The positive acceleration limit then follows the axis position.
TEST_F(CellLoadLimit, ZkLimitLoadCamTakesTheLimitFromTheCamProfileAtThePosition) {
  constexpr uint16_t kCamIndex = 17;
  constexpr int32_t kXPeriod = 131072;
  constexpr float kSlope = 1.0f / 65536.0f;
  const float a0 = 0.5f * read_f32(kMaxAccTorquePos);
  ASSERT_GT(a0, 0.0f);
  // The block: x period, y period, count, then a0..a6, x end and a spare.
  std::vector<uint8_t> block(48, 0);
  auto put = [&block](size_t at, const void* v) { std::memcpy(block.data() + at, v, 4); };
  const int32_t y_period = 2;
  const int32_t count = 1;
  const float x_end = static_cast<float>(kXPeriod);
  put(0, &kXPeriod);
  put(4, &y_period);
  put(8, &count);
  put(12, &a0);
  put(16, &kSlope);
  put(40, &x_end);
  uint16_t index = kCamIndex;
  auto length = static_cast<uint32_t>(block.size());
  std::vector<MC_ZK_ParListAddressEntry_typ> entries = {{501, {}, &index}, {500, {}, &length}};
  for (size_t at = 0; at < block.size(); at += 6) {
    entries.push_back({static_cast<uint16_t>(at + 6 < block.size() ? 1070 : 1071), {}, block.data() + at});
  }
  MC_ZK_ParList_typ list{};
  list.length = static_cast<uint32_t>(entries.size() * sizeof entries[0]);
  list.first_entry = entries.data();
  list.flags = 0x8000;
  app_.wl.DataAddress = &list;
  app_.wl.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.wl.Done != 0 || app_.wl.Error != 0; }));
  ASSERT_EQ(app_.wl.ErrorID, 0);
  app_.wl.Execute = 0;

  MC_ZK_LimitLoadCam_typ& cam = app_.cam;
  cam.PosCamDataIndex = kCamIndex;
  cam.PosInputFactor = 1;
  cam.PosOutputFactor = 1;
  cam.Enable = 1;
  ASSERT_TRUE(run_until([&cam] { return cam.Active != 0 || cam.Error != 0; }));
  ASSERT_EQ(cam.ErrorID, 0);
  EXPECT_EQ(read(1484) & 0xFFFF, curve_output(cam.CurveSlot));
  EXPECT_EQ(read(1480) & 0xFFFF, 2u);
  // At two positions inside the profile the limit is the profile's value.
  for (const int32_t x : {32768, 98304}) {
    app_.mv.Distance = static_cast<float>(x - fixtures::axis_i32(axis_, mc::mcAX_MON_POSITION));
    app_.mv.Velocity = 20000.0f;
    app_.mv.Acceleration = app_.mv.Deceleration = 200000.0f;
    app_.mv.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.mv.Done != 0 || app_.mv.Error != 0; }, 5000000));
    ASSERT_EQ(app_.mv.ErrorID, 0);
    app_.mv.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    const int32_t at = fixtures::axis_i32(axis_, mc::mcAX_MON_POSITION);
    EXPECT_NEAR(at, x, 2);
    EXPECT_NEAR(read_f32(curve_output(cam.CurveSlot)), a0 + static_cast<float>(at) * kSlope, 1e-4f * a0) << x;
  }

  cam.Enable = 0;
  ASSERT_TRUE(run_until([&cam] { return cam.State == 0 || cam.Error != 0; }));
  EXPECT_EQ(cam.Error, 0);
  EXPECT_EQ(read(1484) & 0xFFFF, 248u);
  EXPECT_EQ(read(1480) & 0xFFFF, 1u);
}

// The default cell (drives in standard simulation) with the axis left off:
// its network comes back after it was initialised again (an axis switched on
// before stays down, a matter of the network's start-up). The limits need
// no controller on.
class CellLoadLimitStandard : public CellLoadLimit {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_library_cell("load_limit_lost", [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.read, nullptr);
    app_.axis = axis_;
  }
};

// The network initialised again while MC_LimitLoad holds a limit (the lost
// communication, on purpose): the drive goes down, the block ends with 29265 and asks for a limiter reset, and the
// start-up that brings the axis back gives the limiter its defaults and
// frees the limits.
TEST_F(CellLoadLimitStandard, ALostCommunicationWhileActiveGivesTheLimiterItsDefaultsAtTheNextStartUp) {
  MC_LimitLoad_typ& ll = app_.ll;
  ll.Load = 0.5f * read_f32(kMaxAccTorquePos);
  ll.Enable = 1;
  ASSERT_TRUE(run_until([&ll] { return ll.Active != 0 || ll.Error != 0; }));
  ASSERT_EQ(ll.ErrorID, 0);
  ASSERT_EQ(read(1480) & 0xFFFF, 2u);
  ASSERT_NE(obj_->LoadLimitUse, 0);

  constexpr uint16_t kNetworkSubject = 403;
  constexpr uint16_t kActionAll = 832;
  const auto* head = static_cast<const NcUserHead*>(list_->net_global);
  ASSERT_EQ(head->nc_obj->action_table->ncaction_hw(head->nc_obj, kNetworkSubject, kActionAll), 0);
  ASSERT_TRUE(run_until([&ll] { return ll.Error != 0; }, 5000000));
  EXPECT_EQ(ll.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(app_.limiter_reset_seen, 1);
  ll.Enable = 0;
  // The axis back: started up again after the drive's restart.
  ASSERT_TRUE(run_until([this] { return obj_->McInitState == 18 && axis_->net_initialised == 1; }, 30000000))
      << "McInitState " << obj_->McInitState;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  EXPECT_EQ(obj_->mc_mod->TorqueLimiterReset, 0);
  EXPECT_EQ(obj_->LoadLimitUse, 0);
  EXPECT_EQ(read(1484) & 0xFFFF, 248u);
  EXPECT_EQ(read(1485) & 0xFFFF, 249u);
  EXPECT_EQ(read(1480) & 0xFFFF, 1u);
}

}  // namespace
