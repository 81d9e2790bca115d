// The default cell with the function-block library added, in the virtual
// controller, cycle by cycle: once the drives are at network phase 90 the
// channels set their cyclic telegrams up through the manager and the
// simulated drives, and every axis object starts up; a bad cyclic telegram
// configuration fails the start-up of both objects of the channel until the
// off state lets it try again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "mc_list.h"
#include "moviq/byte_access.h"
#include "oz/vc.h"

namespace {

class CellStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::cell_store("startup", "project.cfg", "deliverable moviqman\n",
                                                  "deliverable moviqman\ndeliverable moviq_mc\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_);
    ASSERT_NE(list_, nullptr);
    ml_ = reinterpret_cast<mc::McList*>(static_cast<uintptr_t>(list_->cycle_begin_arg));
    ASSERT_NE(ml_, nullptr);
  }

  // The start-up of an object of the cell: the restart acknowledged (the
  // manager clears the restart byte), the global initialisation with the
  // cell's init parameters, the message mode; no period, so an axis skips
  // the period and its software ends while a virtual axis has them ignored;
  // then started up, not homed.
  static std::vector<uint16_t> startup_states(const mc::McObj* o) {
    if (o->nc_obj->type == ncV_AXIS) return {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 18};
    return {1, 2, 3, 4, 5, 6, 7, 8, 15, 18};
  }
  std::vector<mc::McObj*> objects() const {
    std::vector<mc::McObj*> out;
    for (uint32_t k = 0; k < 2u * ml_->channel_count; ++k) {
      if (ml_->mc_objs[k].nc_obj != nullptr) out.push_back(&ml_->mc_objs[k]);
    }
    return out;
  }
  // The McInitState of every object after each of `n` manager cycles,
  // repeats left out.
  std::vector<std::vector<uint16_t>> run(int n) {
    const std::vector<mc::McObj*> objs = objects();
    std::vector<std::vector<uint16_t>> seen(objs.size());
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(controller_->run_cycles(1, 1));
      for (size_t k = 0; k < objs.size(); ++k) {
        const uint16_t s = objs[k]->McInitState;
        if (seen[k].empty() || seen[k].back() != s) seen[k].push_back(s);
      }
    }
    return seen;
  }
  uint32_t warnings(const char* text) const {
    uint32_t n = 0;
    for (const oz::LogEntry& e : controller_->logbook()) {
      if (e.event == 29499 && e.text == text) ++n;
    }
    return n;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  mc::McList* ml_ = nullptr;
};

TEST_F(CellStartup, TheTelegramsComeUpThroughTheDrivesAndTheAxesStartUp) {
  const std::vector<std::vector<uint16_t>> seen = run(400);
  const std::vector<mc::McObj*> objs = objects();
  ASSERT_EQ(objs.size(), 4u);  // two drives, an axis and a virtual axis each
  for (size_t k = 0; k < objs.size(); ++k) {
    // The channel's record-request entry went through the manager's list
    // channel to the drive, which accepted it.
    EXPECT_EQ(objs[k]->mc_mod->channel_setup_state, 9);
    EXPECT_EQ(objs[k]->mc_mod->telegram_setup_done, 1);
    EXPECT_EQ(objs[k]->mc_mod->write_slots[0].par_id, 234);
    const bool virtual_axis = objs[k]->nc_obj->type == ncV_AXIS;
    EXPECT_EQ(seen[k], startup_states(objs[k])) << k;
    EXPECT_EQ(objs[k]->PLCopenAxisState, virtual_axis ? 512 : 256) << k;
    const auto* a = static_cast<const MOVIQAXIS_typ*>(objs[k]->nc_obj->user);
    EXPECT_EQ(a->net_restart, 0);
    EXPECT_EQ(a->net_initialised, 1);
    EXPECT_EQ(a->global_initialised, 1);
    EXPECT_EQ(a->err.errors, 0);
  }
}

TEST_F(CellStartup, ABadTelegramConfigurationFailsBothObjectsUntilTheOffState) {
  NcModRecord* m = ml_->mod_entries[0].nc_mod;
  const uint8_t good = m->cyc_cfg[0].monitor_length;
  m->cyc_cfg[0].monitor_length = 8;
  run(50);
  mc::McObj* axis = objects()[0];
  ASSERT_EQ(axis->nc_obj->module, m);
  for (mc::McObj* o : {axis, axis + 1}) {
    EXPECT_EQ(o->McInitState, 29490);
    EXPECT_EQ(o->PLCopenAxisState, 1024);
  }
  EXPECT_EQ(warnings("Monitor data from drive reduced"), 1u);
  // The other drive's channel is not held up.
  EXPECT_EQ(objects()[2]->mc_mod->channel_setup_state, 9);

  // Mended, and the off state set as MC_Reset leaves it: the start-up runs
  // again from state 1.
  m->cyc_cfg[0].monitor_length = good;
  axis->PLCopenAxisState = 256;
  const std::vector<std::vector<uint16_t>> seen = run(400);
  ASSERT_GE(seen[0].size(), 2u);
  EXPECT_EQ(seen[0][0], 1);
  EXPECT_EQ(axis->mc_mod->channel_setup_state, 9);
  EXPECT_EQ(axis->McInitState, 18);
  EXPECT_EQ(axis->PLCopenAxisState, 256);
  EXPECT_EQ((axis + 1)->McInitState, 29490);  // the virtual axis waits for its own
}

TEST_F(CellStartup, ARepeatedNetworkInitialisationBringsTheAxesUpAgain) {
  run(400);
  mc::McObj* axis = objects()[0];
  ASSERT_EQ(axis->McInitState, 18);
  axis->basis_shadow[0] = 7.0f;  // a value the drive took before
  // Every module initialised again, as the network-global object is asked
  // to: the drives go down and come back restarted.
  constexpr uint16_t kNetworkSubject = 403;
  constexpr uint16_t kActionAll = 832;
  const auto* head = static_cast<const NcUserHead*>(list_->net_global);
  ASSERT_EQ(head->nc_obj->action_table->ncaction_hw(head->nc_obj, kNetworkSubject, kActionAll), 0);
  const std::vector<std::vector<uint16_t>> seen = run(25000);
  for (size_t k = 0; k < seen.size(); ++k) {
    // Back to waiting for the network, then the whole start-up again.
    EXPECT_EQ(seen[k], startup_states(objects()[k])) << k;
  }
  // The lost network left the axis in Errorstop until it is reset.
  EXPECT_EQ(axis->PLCopenAxisState, 1024);
  EXPECT_EQ(axis->basis_shadow[0], 10000.0f);  // the drive's value again, from the init parameters
}

}  // namespace
