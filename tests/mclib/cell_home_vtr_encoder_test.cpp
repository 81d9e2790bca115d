// MC_ZK_HomeVtrEncoder in the default cell in complete simulation, run by an
// application program: the drive's Encoder2, which the simulation feeds as
// the load encoder (ParID 1622), and its virtual encoder are homed; the
// encoder's endless-position record, kept in a remanent process variable of
// the controller, follows the encoder as the axis moves and restores the
// encoder's position after a power cycle of the controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_endless_pos.h"
#include "mc_home.h"
#include "mc_home_vtr_encoder.h"
#include "mc_power.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "oz/pv.h"
#include "oz/vc.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr const char* kRecordName = "gAxis01_enc2";
constexpr uint16_t kLoadEncoderParID = 1622;
constexpr uint16_t kEnc2ActPos = 423;
constexpr uint16_t kEnc2HomingOffset = 1058;
constexpr uint16_t kVencHomeValid = 1326;
constexpr uint16_t kVencMode = 1320;
constexpr uint16_t kVencUnits = 1323;

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  uint8_t* record = nullptr;  // the remanent variable
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAdditive) move_additive = nullptr;
  decltype(&MC_ZK_InitEndlessPosVtrEnc) init_record = nullptr;
  decltype(&MC_ZK_HomeVtrEncoder) home_encoder = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveAdditive_typ add{};
  MC_ZK_InitEndlessPosVtrEnc_typ ini{};
  MC_ZK_HomeVtrEncoder_typ enc{};
  std::function<void()> once;  // runs in the program's cycle before the blocks

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_additive = bind_block<decltype(move_additive)>("MC_MoveAdditive");
    init_record = bind_block<decltype(init_record)>("MC_ZK_InitEndlessPosVtrEnc");
    home_encoder = bind_block<decltype(home_encoder)>("MC_ZK_HomeVtrEncoder");
    void* address = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(PVx_access(kRecordName, &address, &size, nullptr), 0);
    EXPECT_EQ(size, mcEXT_ENC_RECORD_SIZE);
    record = static_cast<uint8_t*>(address);
  }
  void cyclic() {
    if (axis == nullptr || home_encoder == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = add.Axis = ini.Axis = enc.Axis = axis;
    ini.DataAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    power(&pwr);
    home(&hm);
    move_additive(&add);
    init_record(&ini);
    home_encoder(&enc);
  }
};

class CellHomeVtrEncoder : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::complete_sim_store("home_vtr_encoder", kPeriod);
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_variable(kRecordName, mcEXT_ENC_RECORD_SIZE, 1, true);
      c.add_program(kAppTaskClass, "HomeVtrEncoder", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NO_FATAL_FAILURE(axis_up());
  }
  // The axis at Disabled and the simulation feeding Encoder2 as the load
  // encoder.
  void axis_up() {
    axis_ = disabled_axis("gAxis01");
    ASSERT_NE(axis_, nullptr);
    obj_ = static_cast<mc::McObj*>(axis_->nc_obj->mc_obj);
    app_.axis = axis_;
    ASSERT_NE(app_.home_encoder, nullptr);
    ASSERT_TRUE(write(kLoadEncoderParID, kEnc2ActPos));
  }
  std::function<void(std::function<void()>)> post_fn() {
    return [this](std::function<void()> f) { app_.once = std::move(f); };
  }
  std::function<bool(const std::function<bool()>&)> run_fn() {
    return [this](const std::function<bool()>& done) { return run_until(done); };
  }
  bool write(uint16_t par_id, uint32_t value) {
    return fixtures::write_drive_par_id(axis_, par_id, value, post_fn(), run_fn());
  }
  int32_t read(uint16_t par_id) {
    return static_cast<int32_t>(fixtures::read_drive_par_id(axis_, par_id, post_fn(), run_fn()));
  }
  // The encoder number of the drive's Encoder2 (slot 2) on its hardware.
  uint8_t encoder2() const {
    const auto hw = static_cast<uint8_t>(axis_->hw_kind);
    return hw == 0 || hw == 1 || hw == 129 ? 3 : 2;
  }
  // Registers the record; record_valid_ says whether it held a valid copy.
  void register_record() {
    app_.ini.Encoder = encoder2();
    app_.ini.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.ini.Done != 0 || app_.ini.Error != 0; }));
    ASSERT_EQ(app_.ini.Error, 0) << app_.ini.ErrorID;
    record_valid_ = app_.ini.DataValid != 0;
    app_.ini.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  }
  // Homes the encoder; false when it did not end Done.
  bool home_encoder(uint8_t encoder, uint8_t mode, float position, bool read_offset = false) {
    MC_ZK_HomeVtrEncoder_typ& e = app_.enc;
    e.Encoder = encoder;
    e.HomingMode = mode;
    e.Position = position;
    e.ReadOffset = read_offset ? 1 : 0;
    e.Execute = 1;
    const bool ended = run_until([&e] { return e.Done != 0 || e.Error != 0 || e.CommandAborted != 0; });
    EXPECT_EQ(e.ErrorID, 0) << "state " << int{e.State};
    return ended && e.Done != 0;
  }
  void release_encoder_block() {
    app_.enc.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    EXPECT_EQ(app_.enc.Done, 0);
  }
  void move_by(float distance) {
    app_.add.Distance = distance;
    app_.add.Velocity = 20000.0f;
    app_.add.Acceleration = app_.add.Deceleration = 200000.0f;
    app_.add.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.add.Done != 0 || app_.add.Error != 0; }, 5000000));
    ASSERT_EQ(app_.add.ErrorID, 0);
    app_.add.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  }
  int64_t record_position() const {
    return static_cast<int64_t>(moviq::get_u32le(app_.record) | uint64_t{moviq::get_u32le(app_.record + 4)} << 32);
  }

  App app_;
  bool record_valid_ = false;
};

// Homed with its offset read back; the record follows the encoder as the
// axis moves and, after a power cycle, restores the encoder's position.
TEST_F(CellHomeVtrEncoder, TheLoadEncoderIsHomedAndRestoredFromItsRecordAfterAPowerCycle) {
  ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  ASSERT_NO_FATAL_FAILURE(register_record());
  EXPECT_FALSE(record_valid_) << "nothing written yet";
  ASSERT_TRUE(home_encoder(encoder2(), 1, 5000.0f, true));
  EXPECT_EQ(app_.enc.HomingOffset, read(kEnc2HomingOffset));
  EXPECT_EQ(read(kEnc2ActPos), 5000);
  ASSERT_NO_FATAL_FAILURE(release_encoder_block());

  ASSERT_NO_FATAL_FAILURE(move_by(30000.0f));
  const int32_t moved = read(kEnc2ActPos);
  EXPECT_NE(moved, 5000) << "the simulation feeds the encoder";
  EXPECT_EQ(record_position(), moved);
  EXPECT_EQ(std::memcmp(app_.record, app_.record + 32, 32), 0) << "both copies written";

  // Switched off and on: the drive's encoder starts unhomed, the record
  // brings its position back.
  app_ = App{};
  controller_->power_cycle();
  list_ = cfgtest::published_list(*controller_);
  ASSERT_NE(list_, nullptr);
  ASSERT_NO_FATAL_FAILURE(axis_up());
  ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  EXPECT_NE(read(kEnc2ActPos), moved);
  ASSERT_NO_FATAL_FAILURE(register_record());
  EXPECT_TRUE(record_valid_) << "the record kept its copies";
  ASSERT_TRUE(home_encoder(encoder2(), mc::mcHOMING_MODE_ENC_RESTORE, 0.0f));
  EXPECT_EQ(read(kEnc2ActPos), moved);
}

// The simulated drive reports hardware type 129, whose encoder numbers do
// not reach the virtual encoder; the test plays a drive of hardware type 0,
// on which Encoder 0 is the virtual encoder (as the I/O tests play a drive
// with its I/O on slot 1).
TEST_F(CellHomeVtrEncoder, TheVirtualEncoderIsHomed) {
  axis_->hw_kind = 0;
  ASSERT_TRUE(write(kVencUnits, 360));
  ASSERT_TRUE(write(kVencMode, 1));
  ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  EXPECT_EQ(read(kVencHomeValid) & 0xFF, 0);
  ASSERT_TRUE(home_encoder(0, 1, 1234.0f));
  EXPECT_EQ(read(kVencHomeValid) & 0xFF, 1);
  EXPECT_EQ(app_.enc.HomingOffset, 0) << "the virtual encoder has no offset to read";
  ASSERT_NO_FATAL_FAILURE(release_encoder_block());
  // A restore of an encoder without a record is refused.
  app_.enc.Encoder = 0;
  app_.enc.HomingMode = mc::mcHOMING_MODE_ENC_RESTORE;
  app_.enc.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.enc.Error != 0 || app_.enc.Done != 0; }));
  EXPECT_EQ(app_.enc.ErrorID, mc::mcERR_PERMANENT_VARIABLE);
}

}  // namespace
