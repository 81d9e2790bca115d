// Parameter lists, axis-parameter initialisation and cam data objects in
// the virtual controller: the main job's project (both axes with a position
// period, their drives in complete simulation) without its program, and a
// test program in the 10 ms task class that calls the blocks on the first
// axis. An application list writes drive parameters and reads them back; a
// list the manager refuses ends with the block's error and the manager's
// reason in the axis's error list; a group initialised again with changed
// basis-move values reaches the drive, and the next move sends only what
// differs from it; a group the drive refuses makes the next move send its
// values again; the global initialisation needs the axis Disabled; a cam
// profile in controller memory becomes a data object found by its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_save_datmod.h"
#include "mc_zk_axis_par.h"
#include "mc_zk_parlist.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/dataobj.h"
#include "oz/vc.h"

namespace {

using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint32_t kAxActPosition = 1104;  // i32, drive units
constexpr uint32_t kAxBasisMove = 760;     // 6 x f32: speed +/-, acc +, dec +, acc -, dec -
constexpr uint16_t kBasisParIds[6] = {161, 162, 163, 164, 165, 166};
constexpr uint16_t kMotorTestDate = 32;    // u32
constexpr uint16_t kUnknownFormat = 32184;  // the manager's "entry format not known"

// SaveDatModFun from the library's code linked into the test, run in the
// test program and bound to the cell's manager as the library binds itself
// at its start: the NcList, the manager's parameter-structure entry and a
// data-object request record of its own.
class DatModEngine {
 public:
  bool bind() {
    uint32_t word = 0;
    constexpr uint16_t kIf = 0x8000, kSvc = 0xFFFF;
    if (ncalloc(kIf, kSvc, kSvc, 0xFFFF, &word) != 0) return false;
    mc::McGlobals& g = mc::globals();
    g.nc_list = reinterpret_cast<NcList*>(static_cast<uintptr_t>(word));
    if (ncalloc(kIf, kSvc, kSvc, 0xFFFC, &word) != 0) return false;
    g.McNcaction_pParStruct = reinterpret_cast<mc::McParStructFn>(static_cast<uintptr_t>(word));
    list_.data_obj_request = request_;
    g.mc_list = &list_;
    g.failed = 0;
    return true;
  }
  mc::SaveDatModRecord record{};
  void call() { mc::SaveDatModFun(&record, mc::mcFB_SAVE_CAM_PROFILE_OBJ); }

 private:
  mc::McList list_{};
  alignas(4) uint8_t request_[mc::mcDATA_OBJ_RECORD_SIZE] = {};
};

// The test program: MC_Power, MC_MoveAbsolute and the blocks under test on
// the first axis, each called once per cycle.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_InitParList) init_list = nullptr;
  decltype(&MC_ZK_ReadParList) read_list = nullptr;
  decltype(&MC_ZK_InitAxisPar) init_axis = nullptr;
  decltype(&MC_ZK_InitAxisSubjectPar) init_subject = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_InitParList_typ wl{};
  MC_ZK_ReadParList_typ rl{};
  MC_ZK_InitAxisPar_typ ia{};
  MC_ZK_InitAxisSubjectPar_typ is{};
  DatModEngine engine;
  bool engine_bound = false;
  bool engine_running = false;
  // Runs in the program's cycle before the blocks, once.
  std::function<void()> once;
  // The ParIDs of the first axis object's list when the move's list went to
  // the manager (the move left its command state).
  std::vector<uint16_t> move_list;
  uint8_t move_state_before = 0;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    init_list = bind_block<decltype(init_list)>("MC_ZK_InitParList");
    read_list = bind_block<decltype(read_list)>("MC_ZK_ReadParList");
    init_axis = bind_block<decltype(init_axis)>("MC_ZK_InitAxisPar");
    init_subject = bind_block<decltype(init_subject)>("MC_ZK_InitAxisSubjectPar");
  }
  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(axis->nc_obj->mc_obj); }
  void cyclic() {
    if (axis == nullptr || init_subject == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = abs.Axis = wl.Axis = rl.Axis = ia.Axis = is.Axis = axis;
    power(&pwr);
    const uint16_t sent_before = abs.counter;
    move_absolute(&abs);
    if (abs.counter != sent_before) {
      // The move's list was accepted in this call: its entries as sent.
      const ParList& l = obj()->par_list;
      move_list.clear();
      for (uint32_t i = 0; i < l.length / sizeof(ParListEntry); ++i) {
        move_list.push_back(l.entries[i].par_id);
      }
    }
    init_list(&wl);
    read_list(&rl);
    init_axis(&ia);
    init_subject(&is);
    if (engine_running) {
      if (!engine_bound) engine_bound = engine.bind();
      engine.call();
    }
  }
};

class CellParTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::project_store_without(
        "par_transfer", FIRST_MOTION_PROJECT, "program motion 3 first_motion.so\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "ParTransfer", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.init_subject, nullptr);
    uint32_t user = 0;
    constexpr uint8_t kAccessLookUp = 0x40;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << state() << ", McInitState " << app_.obj()->McInitState;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 5000000) {
    return controller_->run_until(done, limit_us);
  }
  void run_cycles(uint64_t n) { controller_->run_cycles(kAppTaskClass, n); }
  uint16_t state() const { return app_.obj()->PLCopenAxisState; }
  // Runs an Execute block to its end: its ErrorID, 0 when Done; then
  // Execute falls and the block goes quiet.
  template <class Instance>
  uint16_t run_block(Instance& p) {
    p.Execute = 1;
    EXPECT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; })) << "busy " << int{p.Busy};
    const uint16_t result = p.Error != 0 ? p.ErrorID : 0;
    p.Execute = 0;
    EXPECT_TRUE(run_until([&p] { return p.Done == 0 && p.Error == 0 && p.Busy == 0; }));
    return result;
  }
  void power(bool on) {
    app_.pwr.Enable = on ? 1 : 0;
    const uint16_t want = on ? mc::mcSTATE_STANDSTILL : mc::mcSTATE_DISABLED;
    ASSERT_TRUE(run_until([this, want] { return state() == want || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  }
  uint32_t drive_value(uint16_t par_id) {
    return fixtures::read_drive_par_id(
        app_.axis, par_id, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float drive_f32(uint16_t par_id) {
    const uint32_t w = drive_value(par_id);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  // How often an error number stands in the axis's error list.
  uint32_t listed(uint16_t error) const {
    uint32_t n = 0;
    for (const NcErrFifoEntry& e : app_.axis->nc_obj->err_fifo.entries) {
      n += e.record.error == error ? 1 : 0;
    }
    return n;
  }
  void set_basis_move(const float (&v)[6]) {
    app_.once = [this, v] {
      std::memcpy(reinterpret_cast<uint8_t*>(app_.axis) + kAxBasisMove, v, sizeof v);
    };
    run_cycles(2);
  }
  // A move of 1000 units with the given ramps: the ParIDs its list carried.
  std::vector<uint16_t> move(float speed, float acc, float dec) {
    MC_MoveAbsolute_typ& m = app_.abs;
    m.Position = static_cast<float>(fixtures::axis_i32(app_.axis, kAxActPosition) + 1000);
    m.Velocity = speed;
    m.Acceleration = acc;
    m.Deceleration = dec;
    app_.move_list.clear();
    EXPECT_EQ(run_block(m), 0);
    return app_.move_list;
  }
  static uint32_t basis_entries(const std::vector<uint16_t>& ids) {
    uint32_t n = 0;
    for (uint16_t id : ids) {
      for (uint16_t b : kBasisParIds) n += id == b ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

TEST_F(CellParTransfer, AnApplicationListWritesDriveParIdsAndReadsThemBack) {
  float speed_pos = 12345.0f;
  float speed_neg = 23456.0f;
  uint32_t date = 20240607;
  MC_ZK_ParListAddressEntry_typ written[3] = {{161, {}, &speed_pos}, {162, {}, &speed_neg},
                             {kMotorTestDate, {}, &date}};
  MC_ZK_ParList_typ wl{};
  wl.length = sizeof written;
  wl.first_entry = written;
  wl.flags = 0x8000;
  app_.wl.DataAddress = &wl;
  ASSERT_EQ(run_block(app_.wl), 0);
  EXPECT_EQ(drive_f32(161), 12345.0f);
  EXPECT_EQ(drive_value(kMotorTestDate), 20240607u);

  // Read back into the application's own variables.
  float read_pos = 0.0f;
  float read_neg = 0.0f;
  uint32_t read_date = 0;
  MC_ZK_ParListAddressEntry_typ read[3] = {{161, {}, &read_pos}, {162, {}, &read_neg},
                          {kMotorTestDate, {}, &read_date}};
  MC_ZK_ParList_typ rl = wl;
  rl.first_entry = read;
  app_.rl.DataAddress = &rl;
  ASSERT_EQ(run_block(app_.rl), 0);
  EXPECT_EQ(read_pos, 12345.0f);
  EXPECT_EQ(read_neg, 23456.0f);
  EXPECT_EQ(read_date, 20240607u);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
}

TEST_F(CellParTransfer, AListTheManagerRefusesEndsWithTheBlocksErrorAndTheReasonListed) {
  uint32_t value = 0;
  MC_ZK_ParListAddressEntry_typ entry{kMotorTestDate, {}, &value};
  MC_ZK_ParList_typ l{};
  l.length = sizeof entry;
  l.first_entry = &entry;
  l.format = 7;
  app_.rl.DataAddress = &l;
  EXPECT_EQ(run_block(app_.rl), 29217);
  EXPECT_EQ(listed(kUnknownFormat), 1u);
  app_.wl.DataAddress = &l;
  EXPECT_EQ(run_block(app_.wl), 29252);
  EXPECT_EQ(listed(kUnknownFormat), 2u);
  // A list longer than an axis's list is refused by the block itself.
  l.format = 0;
  l.length = 135 * sizeof entry;
  EXPECT_EQ(run_block(app_.wl), 29217);
  EXPECT_EQ(listed(kUnknownFormat), 2u);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
}

TEST_F(CellParTransfer, ChangedBasisMovesReachTheDriveAndTheNextMoveSendsNoneOfThem) {
  ASSERT_NO_FATAL_FAILURE(power(true));
  const float basis[6] = {12000.0f, 12000.0f, 150000.0f, 160000.0f, 150000.0f, 160000.0f};
  set_basis_move(basis);
  app_.is.Subject = 130;
  ASSERT_EQ(run_block(app_.is), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(drive_f32(kBasisParIds[i]), basis[i]) << kBasisParIds[i];

  const std::vector<uint16_t> sent = move(12000.0f, 150000.0f, 160000.0f);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(basis_entries(sent), 0u);
  // A move with other ramps sends what differs.
  EXPECT_EQ(basis_entries(move(12000.0f, 170000.0f, 160000.0f)), 2u);  // acc + and -
}

TEST_F(CellParTransfer, AGroupTheDriveRefusesEndsWith29274AndTheNextMoveSendsItsValuesAgain) {
  ASSERT_NO_FATAL_FAILURE(power(true));
  // The values the drive already holds: a move with them sends none.
  EXPECT_EQ(basis_entries(move(10000.0f, 100000.0f, 100000.0f)), 0u);
  const float refused[6] = {-1.0f, 10000.0f, 100000.0f, 100000.0f, 100000.0f, 100000.0f};
  set_basis_move(refused);
  app_.is.Subject = 130;
  EXPECT_EQ(run_block(app_.is), 29274);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
  EXPECT_EQ(drive_f32(161), 10000.0f);  // the drive kept its value
  EXPECT_EQ(basis_entries(move(10000.0f, 100000.0f, 100000.0f)), 6u);
}

TEST_F(CellParTransfer, TheGlobalInitialisationNeedsTheAxisDisabled) {
  ASSERT_NO_FATAL_FAILURE(power(true));
  EXPECT_EQ(run_block(app_.ia), 29238);
  ASSERT_NO_FATAL_FAILURE(power(false));
  EXPECT_EQ(run_block(app_.ia), 0);
  EXPECT_EQ(app_.axis->global_initialised, 1);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
  // The axis is ready for the next movement.
  ASSERT_NO_FATAL_FAILURE(power(true));
  EXPECT_FALSE(move(10000.0f, 100000.0f, 100000.0f).empty());
}

TEST_F(CellParTransfer, ACamProfileInControllerMemoryBecomesADataObjectFoundByItsName) {
  CamPolyDataN<2> profile{};
  profile.x_period = 3600;
  profile.y_period = 1000;
  profile.poly_count = 2;
  profile.poly[0].a[1] = 0.25f;
  profile.poly[0].x_end = 1800.0f;
  profile.poly[1].a[0] = 450.0f;
  profile.poly[1].a[1] = 0.3f;
  profile.poly[1].x_end = 3600.0f;
  mc::SaveDatModRecord& r = app_.engine.record;
  std::strcpy(r.Name, "CamProf1");
  r.DataAddress = &profile;
  r.Index = 12;
  r.Execute = 1;
  app_.engine_running = true;
  ASSERT_TRUE(run_until([&r] { return r.Done != 0 || r.Error != 0; }));
  ASSERT_EQ(r.ErrorID, 0) << r.ErrorRecord.error;
  ASSERT_NE(r.DataObjectIdent, 0u);
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(mc::mcDATOBJ_TYPE_CAM, "CamProf1", &ident), 0);
  EXPECT_EQ(ident, r.DataObjectIdent);
  void* data = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  ASSERT_EQ(ncda_inf(ident, &data, &length, &type), 0);
  EXPECT_EQ(type, mc::mcDATOBJ_TYPE_CAM);
  ASSERT_EQ(length, cam_poly_data_size(2));
  EXPECT_EQ(std::memcmp(data, &profile, length), 0);
  r.Execute = 0;
  run_cycles(2);
  EXPECT_EQ(r.Done + r.DataObjectIdent, 0u);
}

}  // namespace
