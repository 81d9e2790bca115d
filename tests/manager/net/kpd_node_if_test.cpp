// The node interfaces of simulated drives: the time-outs derived from the
// settings and the cycle time, and the call of the drive module's start
// function with its log entries.
#include "kpd_node_if.h"

#include <gtest/gtest.h>

#include "log_lines.h"
#include "nc_list_fixture.h"
#include "oz/vc.h"

namespace {

using fixtures::FixtureModule;
using fixtures::LogLine;
using fixtures::NcListFixture;

struct TimeoutCase {
  const char* name;
  uint32_t acyc_setting_us;
  uint32_t cyc_setting_us;
  uint32_t cycle_us;
  uint32_t acyc_cycles;
  uint16_t cyc_cycles;
};

class NodeTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(NodeTimeouts, FromTheSettingsAndTheCycleTime) {
  const TimeoutCase& c = GetParam();
  KpdNcCfg cfg{};
  cfg.timeout_acyc_resp_usec = c.acyc_setting_us;
  cfg.timeout_cyc_resp_usec = c.cyc_setting_us;
  EXPECT_EQ(man::kpd_acyc_timeout_cycles(&cfg, c.cycle_us), c.acyc_cycles);
  EXPECT_EQ(man::kpd_cyc_timeout_cycles(&cfg, c.cycle_us), c.cyc_cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeTimeouts,
    ::testing::Values(
        // No settings, 400 µs: 20 cycles and 30,000 µs / 400 µs.
        TimeoutCase{"Defaults", 0, 0, 400, 75, 20},
        // 45,000 µs is rounded down to 40,000 µs.
        TimeoutCase{"AcyclicRoundedDown", 45000, 0, 1000, 40, 20},
        // Ten cycles of 5 ms are 50,000 µs.
        TimeoutCase{"TenCycles", 0, 0, 5000, 10, 20},
        // A cyclic setting below the cycle time gives 0 cycles.
        TimeoutCase{"CyclicBelowTheCycle", 0, 300, 400, 75, 0},
        TimeoutCase{"CyclicSetting", 0, 8000, 400, 75, 20}),
    [](const auto& p) { return std::string(p.param.name); });

uint16_t g_start_result = 0;
int g_starts = 0;
void cycle_fn() {}
uint16_t start_fn(KpdNcCfg* cfg) {
  ++g_starts;
  if (g_start_result == 0) cfg->cyclic = &cycle_fn;
  return g_start_result;
}

TEST(StartFunction, MissingOrFailingIsLoggedAsManagerError32230) {
  struct Case {
    const char* name;
    bool present;
    uint16_t result;
    std::vector<LogLine> log;
    uint16_t answer;
  };
  const Case cases[] = {
      {"Starts", true, 0, {}, 0},
      {"Missing", false, 0, {{10560, 0, 1, "moviqsim StartFunction missing"}}, 32230},
      {"Fails", true, 13, {{10560, 13, 1, "moviqsim StartFunction error"}}, 32230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oz::Controller vc;
    NcListFixture fx{{FixtureModule{}}};
    KpdNcCfg& cfg = fx.list()->sim_cfg;
    cfg.start = c.present ? &start_fn : nullptr;
    g_start_result = c.result;
    g_starts = 0;
    EXPECT_EQ(man::KPD_CallStartFunction(fx.list(), &cfg, "moviqsim"), c.answer);
    EXPECT_EQ(fixtures::log_lines(vc), c.log);
    EXPECT_EQ(fx.list()->man_error, c.answer);
    EXPECT_EQ(g_starts, c.present ? 1 : 0);
    // Only a module that started is ever cycled.
    EXPECT_EQ(cfg.cyclic != nullptr, c.answer == 0);
  }
}

TEST(StartFunction, NonZeroSettingsAreLogged) {
  oz::Controller vc;
  NcListFixture fx{{FixtureModule{}}};
  fx.list()->sim_cfg.timeout_cyc_resp_usec = 8000;
  fx.list()->kpd_cfg[0].timeout_acyc_resp_usec = 45000;
  man::KPD_NcCfg_SpecialPar_Info(fx.list());
  EXPECT_EQ(fixtures::log_lines(vc),
            (std::vector<LogLine>{{10561, 45000, 2, "KPD CFG timeout_acyc_resp_usec"},
                                  {10561, 8000, 2, "SIM CFG timeout_cyc_resp_usec"}}));
}

}  // namespace
