// The cyclic drive data of the default cell in the virtual controller, with
// the function-block library added: an application gives a virtual axis a
// period with MC_ZK_InitModPos, the test turns the drive's virtual axis one
// way and then the other, and after every manager cycle the axis object
// holds the drive's latest monitor values, split into period offset and
// position within the period, through many periods and in both directions,
// while the channel's cyclic telegram goes out and is echoed by the drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_zk_initmodpos.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "moviq/par_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr int32_t kPeriod = 36000;     // drive units
constexpr uint32_t kFactor = 100;      // drive units per user unit
constexpr float kSpeed = 360000.0f;    // drive units/s: ten periods a second

float axis_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}
int32_t axis_i32(const MOVIQAXIS_typ* a, uint32_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

// The application: MC_ZK_InitModPos on one axis, called every cycle.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  void (*init_mod_pos)(MC_ZK_InitModPos_typ*) = nullptr;
  MC_ZK_InitModPos_typ imp{};
  void init() {
    void* address = nullptr;
    EXPECT_EQ(sysSymFindByName("MC_ZK_InitModPos", &address), 0);
    init_mod_pos = reinterpret_cast<decltype(init_mod_pos)>(address);
  }
  void cyclic() {
    if (axis == nullptr || init_mod_pos == nullptr) return;
    imp.Axis = axis;
    init_mod_pos(&imp);
  }
};

class CellCyclicData : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::cell_store("cyclic", "project.cfg", "deliverable moviqman\n",
                                                  "deliverable moviqman\ndeliverable moviq_mc\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "Modulo", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.init_mod_pos, nullptr);
    NcObjRecord* v = find_virtual_axis();
    ASSERT_NE(v, nullptr);
    axis_ = static_cast<MOVIQAXIS_typ*>(v->user);
    obj_ = static_cast<mc::McObj*>(v->mc_obj);
    ASSERT_NE(obj_, nullptr);
    ASSERT_TRUE(controller_->run_until(
        [this] { return obj_->PLCopenAxisState == mc::mcSTATE_STANDSTILL; }, 5000000))
        << "McInitState " << obj_->McInitState << "\n"
        << controller_->logbook_text();
  }
  NcObjRecord* find_virtual_axis() {
    for (const NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      for (NcObjRecord* o = m->first_object; o != nullptr && o->module == m; o = o->next) {
        if (o->type == ncV_AXIS && o->mc_obj != nullptr && o->user != nullptr) return o;
      }
    }
    return nullptr;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us) {
    return controller_->run_until(done, limit_us);
  }

  // What an application's velocity move hands the drive's virtual axis:
  // acceleration and deceleration both ways and the start in one direction
  // with its speed (VAX ParIDs 406..409, then 402 or 403).
  void start_virtual_axis(bool positive) {
    ASSERT_TRUE(run_until([this] { return obj_->par_list_lock == 0; }, 100000));
    ParList& l = obj_->par_list;
    const float acc = 20.0f * kSpeed;
    const uint16_t ids[] = {406, 407, 408, 409, static_cast<uint16_t>(positive ? 402 : 403)};
    for (uint32_t i = 0; i < 5; ++i) {
      ParListEntry& e = l.entries[i];
      e = ParListEntry{};
      e.par_id = ids[i];
      const float value = i < 4 ? acc : kSpeed;
      std::memcpy(e.value, &value, sizeof value);
      e.length = sizeof value;
    }
    l.first_entry = &l.entries[0];
    l.length = 5 * sizeof(ParListEntry);
    l.format = 254;
    l.flags = 0x8000;
    l.tail_count = 0;
    axis_->request.data = &l;
    NcObjRecord* h = axis_->nc_obj;
    ASSERT_EQ(h->module->mc_ncaction_hw(h, 567, 512, 99), 0);
    ASSERT_TRUE(run_until([&] { return l.done != 0 || l.error != 0; }, 1000000));
    ASSERT_EQ(l.error, 0);
  }

  // One manager cycle at a time until `periods` periods have passed (or a
  // bound of cycles). The periods passed, signed by their direction.
  int32_t follow(int32_t periods) {
    const mc::McModuloData& m = obj_->modulo;
    const mc::McMod* mod = obj_->mc_mod;
    const NcModCycCfg& cfg = axis_->nc_obj->module->cyc_cfg[axis_->channel];
    EXPECT_NE(cfg.to_drv_data, nullptr);
    if (cfg.to_drv_data == nullptr) return 0;
    int32_t passed = 0;
    int32_t last_offset = m.act_period_offset;
    int cycles = 0;
    int telegrams = 0;
    int echoes = 0;
    for (; cycles < 20000 && std::abs(passed) < periods; ++cycles) {
      const uint8_t echoed = mod->last_counter_echoed;
      const uint8_t counter = cfg.to_drv_data[0];
      EXPECT_TRUE(controller_->run_cycles(1, 1));
      const int32_t raw = axis_i32(axis_, 1104);
      EXPECT_GE(m.act_pos_in_period, 0) << cycles;
      EXPECT_LT(m.act_pos_in_period, kPeriod) << cycles;
      EXPECT_EQ(static_cast<uint32_t>(m.act_period_offset) +
                    static_cast<uint32_t>(m.act_pos_in_period),
                static_cast<uint32_t>(raw))
          << cycles;
      EXPECT_EQ(m.act_user_pos,
                static_cast<float>(m.act_pos_in_period) / static_cast<float>(kFactor));
      EXPECT_EQ(obj_->act_vel, axis_f32(axis_, 1108) * m.inv_factor) << cycles;
      const auto sent = static_cast<uint8_t>(cfg.to_drv_data[0] - counter);
      EXPECT_LE(sent, 1) << cycles;  // one telegram every divisor-th cycle
      telegrams += sent;
      EXPECT_EQ(mod->last_counter_sent, cfg.to_drv_data[0]);
      if (mod->last_counter_echoed != echoed) ++echoes;
      if (::testing::Test::HasFailure()) return passed;
      if (m.act_period_offset != last_offset) {
        passed += (m.act_period_offset - last_offset) / kPeriod;
        last_offset = m.act_period_offset;
      }
    }
    EXPECT_GE(mod->divisor, 1);
    EXPECT_GE(telegrams, cycles / (mod->divisor != 0 ? mod->divisor : 1) - 1);
    EXPECT_GE(echoes, telegrams - 1);  // the drive answers every telegram
    return passed;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McObj* obj_ = nullptr;
};

TEST_F(CellCyclicData, TheAxisFollowsTheDriveThroughManyPeriodsBothWays) {
  app_.imp.Period = kPeriod;
  app_.imp.Factor = kFactor;
  app_.imp.Execute = 1;
  app_.axis = axis_;
  ASSERT_TRUE(run_until([this] { return app_.imp.Done != 0 || app_.imp.Error != 0; }, 1000000));
  ASSERT_EQ(app_.imp.Error, 0) << app_.imp.ErrorID;
  EXPECT_EQ(obj_->modulo.period, kPeriod);
  EXPECT_EQ(obj_->modulo.factor, kFactor);
  EXPECT_EQ(obj_->sw_ends_ignored, 1);
  const mc::McMod* mod = obj_->mc_mod;
  EXPECT_EQ(mod->telegram_setup_done, 1);
  EXPECT_NE(axis_->nc_obj->module->cyc_task_byte, 0);  // the channel's telegram runs
  EXPECT_NE(mod->last_counter_echoed, 0);  // the drive echoes the telegrams

  start_virtual_axis(true);
  EXPECT_GE(follow(5), 5);
  start_virtual_axis(false);
  EXPECT_LE(follow(10), -5);  // back through the start, then on below it
}

}  // namespace
