// The order of one cycle of every node (communication start, eight
// sub-cycles each followed by the current loop, communication end), the
// sixteen slow slots in turn, PLC simulation mode, and the order in which an
// axis is initialised.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/kpd_module.h"
#include "kpd_test_config.h"
#include "oz/vc.h"
#include "recording_steps.h"

namespace {

using drvtest::call_names;
using drvtest::calls;
using Names = std::vector<std::string>;

class Schedule : public ::testing::Test {
 protected:
  void start(const std::vector<std::vector<uint16_t>>& nodes) {
    drvtest::reset_drive_module();
    config = std::make_unique<drvtest::TestKpdConfig>(nodes);
    vc = std::make_unique<oz::Controller>();
    vc->boot();
    calls().clear();
    ASSERT_EQ(drv::ncKpdStart(&config->cfg), kpdSTART_OK);
  }

  // Starts one node, leaves PLC simulation mode and records from here on.
  drv::DrvAxisRecord* start_one_axis(uint32_t cycle_time_mode) {
    start({{1}});
    drv::DrvAxisRecord* axis = drv::kpd_if_cfg.ifs[0].nodes[0].axis;
    drvtest::install_recording_hooks(axis);
    axis->sched.plc_simulation = 0;
    axis->sched.cycle_time_mode = cycle_time_mode;
    calls().clear();
    return axis;
  }

  std::unique_ptr<drvtest::TestKpdConfig> config;
  std::unique_ptr<oz::Controller> vc;
};

const Names kInitOrder = {"kpd_init_com",
                          "init_target_first",
                          "lca_init",
                          "eprom_file_read",
                          "init_eprom_fub",
                          "init_pmod_first",
                          "dcd_init",
                          "init_udc_mod_first",
                          "init_ctrl_var",
                          "init_sctrl_first",
                          "init_pwm_var",
                          "init_ireg_var",
                          "init_ufc_var",
                          "init_motor_mod_first",
                          "init_ios_var",
                          "slot_init",
                          "init_udc_ax_first",
                          "init_motor_first",
                          "init_brake_ax_first",
                          "init_trac_first",
                          "init_sgen_first",
                          "init_vax1_first",
                          "init_lreg_first",
                          "init_ireg_first",
                          "init_temp_ax_first",
                          "init_signalgen",
                          "init_msg_first",
                          "init_pident_first",
                          "init_isq_ripple_first",
                          "init_slfoc_first",
                          "init_tctrl_first",
                          "init_tlim_first",
                          "init_pmet_first",
                          "init_plc_simulation_mode(1)"};

TEST_F(Schedule, EveryAxisIsInitialisedInTheFixedOrder) {
  start({{1, 2}, {3}});
  const std::vector<drvtest::Call>& recorded = calls();
  ASSERT_EQ(recorded.size(), 3 * kInitOrder.size());
  size_t at = 0;
  for (uint16_t i = 0; i < 2; ++i) {
    const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[i];
    for (uint16_t n = 0; n < rec.node_count; ++n) {
      for (const std::string& name : kInitOrder) {
        const drvtest::Call& c = recorded[at++];
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.glax, rec.nodes[n].axis) << name;
        EXPECT_EQ(c.glob_ax, rec.nodes[0].axis) << name;
        EXPECT_EQ(c.glob_kpd_ptr, &rec.nodes[n]) << name;
      }
      EXPECT_EQ(rec.nodes[n].axis->sched.sub_cycle_count, 0u);
      EXPECT_EQ(rec.nodes[n].axis->sched.slow_slot_count, 0u);
    }
  }
}

// One cycle per cycle-time mode. "S" stands for the whole speed path, "R"
// for the speed path after its encoder read; "P" for the position
// sub-cycle's work around slow slot 0. Every sub-cycle is followed by the
// current loop and the drive trace.
struct ModeCase {
  uint32_t mode;
  std::vector<Names> sub_cycles;  // 8
  size_t speed_paths;             // runs of the speed path in the cycle
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

const Names kRest = {"get_enc_speed", "speed_ctrl", "ref_gen", "tune_trace", "flux"};

Names expand(const Names& steps, bool speed_path_in_position_sub_cycle) {
  Names out;
  for (const std::string& s : steps) {
    if (s == "S") {
      out.push_back("speed_enc_read");
      out.insert(out.end(), kRest.begin(), kRest.end());
    } else if (s == "R") {
      out.insert(out.end(), kRest.begin(), kRest.end());
    } else if (s == "P") {
      const Names before = {"cyclic_low_prio_input", "pctrl_cycle",  "ctrl_cycle_low",
                            "ctrl_task_middle",      "temp_cycle_0", "brake_task",
                            "execute_cycfctlist",    "vax_state",    "sgen_cycle"};
      out.insert(out.end(), before.begin(), before.end());
      if (speed_path_in_position_sub_cycle) {
        const Names sp = expand({"S"}, false);
        out.insert(out.end(), sp.begin(), sp.end());
      }
      out.push_back("udc_ax_timint");
      out.push_back("ident_tune");
    } else {
      out.push_back(s);
    }
  }
  return out;
}

class CycleTimeModes : public Schedule, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CycleTimeModes, RunTheSubCyclesInTheirOrder) {
  const ModeCase& c = GetParam();
  drv::DrvAxisRecord* axis = start_one_axis(c.mode);
  config->cfg.cyclic();

  const bool fast = c.mode == 1 || c.mode == 2;
  Names expected = {"kpd_com_cycle_start"};
  for (const Names& sub : c.sub_cycles) {
    const Names steps = expand(sub, fast);
    expected.insert(expected.end(), steps.begin(), steps.end());
    expected.push_back("ictrl_timint");
    expected.push_back("trace_state");
  }
  expected.push_back("kpd_com_cycle_end");
  EXPECT_EQ(call_names(), expected);

  const Names names = call_names();
  auto count = [&](const char* name) { return std::count(names.begin(), names.end(), name); };
  EXPECT_EQ(count("get_enc_speed"), static_cast<long>(c.speed_paths));
  EXPECT_EQ(count("flux"), static_cast<long>(c.speed_paths));  // once per speed-loop cycle
  EXPECT_EQ(count("speed_enc_read"), static_cast<long>(c.mode == 3 ? 1 : c.speed_paths - 1));
  EXPECT_EQ(count("observer"), 2);
  EXPECT_EQ(count("ident_tune"), 2);
  EXPECT_EQ(count("ictrl_timint"), 8);
  EXPECT_EQ(axis->sched.sub_cycle_count, 8u);
  EXPECT_EQ(axis->sched.slow_slot_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CycleTimeModes,
    ::testing::Values(ModeCase{0,
                               {{"observer"},
                                {"speed_enc_read", "R"},
                                {},
                                {"P"},
                                {"observer"},
                                {"enc_pos_loop_read", "R"},
                                {},
                                {"motor_model", "udc_ax_timint", "ident_tune"}},
                               2},
                      ModeCase{1,
                               {{"observer"},
                                {"speed_enc_read", "R"},
                                {},
                                {"P"},
                                {"observer"},
                                {"enc_pos_loop_read", "R"},
                                {},
                                {"S", "motor_model", "udc_ax_timint", "ident_tune"}},
                               4},
                      ModeCase{2,
                               {{"S", "observer"},
                                {"speed_enc_read", "R"},
                                {"S"},
                                {"P"},
                                {"S", "observer"},
                                {"enc_pos_loop_read", "R"},
                                {"S"},
                                {"S", "motor_model", "udc_ax_timint", "ident_tune"}},
                               8},
                      ModeCase{3,
                               {{"observer"},
                                {"speed_enc_read"},
                                {},
                                {"P"},
                                {"observer"},
                                {"enc_pos_loop_read", "R"},
                                {},
                                {"motor_model", "udc_ax_timint", "ident_tune"}},
                               1}),
    [](const ::testing::TestParamInfo<ModeCase>& i) {
      return "Mode" + std::to_string(i.param.mode);
    });

// The steps of each slow slot.
const std::vector<Names> kSlowSlots = {
    {"ctrl_task_middle", "temp_cycle_0", "brake_task"},
    {"udc_cycle", "temp_cycle_1"},
    {"ctrl_task_middle", "temp_cycle_2", "brake_task"},
    {"temp_cycle_3"},
    {"ctrl_task_middle", "temp_cycle_4", "brake_task"},
    {"temp_cycle_5"},
    {"ctrl_task_middle", "temp_cycle_6", "brake_task", "ctrl_task_low"},
    {"temp_cycle_7"},
    {"ctrl_task_middle", "temp_cycle_8", "brake_task"},
    {"udc_cycle", "temp_cycle_9"},
    {"ctrl_task_middle", "temp_cycle_10", "brake_task"},
    {"temp_cycle_11"},
    {"ctrl_task_middle", "temp_cycle_12", "brake_task"},
    {"temp_cycle_13"},
    {"ctrl_task_middle", "temp_cycle_14", "brake_task", "ctrl_task_low"},
    {"temp_cycle_15"}};

TEST_F(Schedule, TheSlowSlotsRunInTurnOnePerCycle) {
  drv::DrvAxisRecord* axis = start_one_axis(0);
  // The slot is chosen by the counter's low 4 bits: the counter may wrap.
  axis->sched.slow_slot_count = 0xFFFFFFF8u;
  for (uint32_t cycle = 0; cycle < 16; ++cycle) {
    calls().clear();
    config->cfg.cyclic();
    const Names names = call_names();
    const auto from = std::find(names.begin(), names.end(), "ctrl_cycle_low") + 1;
    const auto to = std::find(names.begin(), names.end(), "execute_cycfctlist");
    EXPECT_EQ(Names(from, to), kSlowSlots[(8 + cycle) % 16]) << cycle;
  }
  EXPECT_EQ(axis->sched.slow_slot_count, 8u);
}

TEST_F(Schedule, PlcSimulationModeRunsOnePassWithoutLoopsOrSlowSlots) {
  drv::DrvAxisRecord* axis = start_one_axis(2);
  axis->sched.plc_simulation = 1;
  axis->sched.sub_cycle_count = 40;
  axis->sched.slow_slot_count = 5;
  config->cfg.cyclic();
  const Names expected = {"kpd_com_cycle_start", "execute_cycfctlist",     "vax_state",
                          "sgen_cycle",          "pctrl_simulation_cycle", "trace_state",
                          "kpd_com_cycle_end"};
  EXPECT_EQ(call_names(), expected);
  EXPECT_EQ(axis->sched.sub_cycle_count, 40u);
  EXPECT_EQ(axis->sched.slow_slot_count, 5u);
}

TEST_F(Schedule, TheCycleRunsEveryNodeInConfigurationOrderOnItsOwnAxis) {
  start({{1, 2}, {3}});
  std::vector<const drv::KpdNodeCom*> order;
  for (uint16_t i = 0; i < drv::kpd_if_cfg.if_count; ++i) {
    const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[i];
    for (uint16_t n = 0; n < rec.node_count; ++n) order.push_back(&rec.nodes[n]);
  }
  calls().clear();
  config->cfg.cyclic();

  std::vector<const drv::KpdNodeCom*> started;
  const drv::KpdNodeCom* current = nullptr;
  for (const drvtest::Call& c : calls()) {
    if (c.name == "kpd_com_cycle_start") {
      current = c.glob_kpd_ptr;
      started.push_back(current);
    }
    // Everything of a node's cycle runs on that node's axis.
    ASSERT_NE(current, nullptr) << c.name;
    EXPECT_EQ(c.glob_kpd_ptr, current) << c.name;
    EXPECT_EQ(c.glax, current->axis) << c.name;
    EXPECT_EQ(c.glob_ax, current->if_rec->nodes[0].axis) << c.name;
  }
  EXPECT_EQ(started, order);
  EXPECT_EQ(calls().back().name, "kpd_com_cycle_end");
}

}  // namespace
