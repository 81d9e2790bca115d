// The moviqsim shared object as the OS loads it (its own globals, its OS
// entries), and the configuration access of another NC product, which the
// drive module prefers to the manager's ncalloc.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/kpd_module.h"
#include "kpd_test_config.h"
#include "oz/image.h"
#include "oz/pv.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

using drvtest::entries_with_text;
using drvtest::FakeManager;
using drvtest::TestKpdConfig;

std::vector<uint8_t> plugin_image(const std::string& name) {
  oz::image::ModuleSpec plan;
  plan.name = name;
  plan.type = 'P';
  plan.sections = {{}, {0}};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(oz::image::build(plan, &bytes, &error)) << error;
  return bytes;
}

oz::ControllerConfig one_task_class() {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 1000;
  return c;
}

TEST(MoviqsimModule, RegistersThroughItsOsEntryRunsAndClearsItsSlotsAtExit) {
  TestKpdConfig config({{1, 2}, {3}});
  {
    oz::Controller vc(one_task_class());
    FakeManager manager(vc, &config.cfg);
    std::string error;
    ASSERT_TRUE(vc.add_code_module(plugin_image("moviqsim"), MOVIQSIM_SO, 0, &error)) << error;
    vc.boot();
    EXPECT_TRUE(vc.init_failures().empty());
    ASSERT_NE(config.cfg.start, nullptr);
    // The loaded module's own start function, not this program's copy.
    EXPECT_NE(config.cfg.start, &drv::ncKpdStart);
    EXPECT_EQ(config.cfg.mark, kpdCFG_MARK);
    ASSERT_EQ(config.cfg.start(&config.cfg), kpdSTART_OK);
    ASSERT_NE(config.cfg.cyclic, nullptr);
    RTK_IDENT ident = 0;
    EXPECT_EQ(RtkGetIdent("VtrSimBack", &ident), RTK_OK);
    for (int i = 0; i < 10; ++i) {
      config.system_time_us += 1000;
      config.cfg.cyclic();
      vc.run_for(1000);
    }
    EXPECT_EQ(drv::pKPD_NcCfg, nullptr);  // this program's copy was never started
  }
  // The controller's exit entries ran.
  EXPECT_EQ(config.cfg.start, nullptr);
  EXPECT_EQ(config.cfg.cyclic, nullptr);
}

struct QmxCase {
  const char* name;
  uint16_t answer;
  bool registered;
  const char* logged;
};
void PrintTo(const QmxCase& c, std::ostream* os) { *os << c.name; }

class QmxAccess : public ::testing::TestWithParam<QmxCase> {
 protected:
  void SetUp() override { drvtest::reset_drive_module(); }
};

TEST_P(QmxAccess, IsPreferredToTheManagersNcalloc) {
  const QmxCase& c = GetParam();
  TestKpdConfig config(std::vector<std::vector<uint16_t>>{{1}});
  oz::Controller vc(one_task_class());
  FakeManager manager(vc, &config.cfg);
  std::string error;
  ASSERT_TRUE(vc.add_code_module(plugin_image("qmxcfg"), QMX_CFG_SO, 0, &error)) << error;
  const uint32_t record = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&config.cfg));
  std::memcpy(vc.add_variable("qmx_answer", 2), &c.answer, 2);
  std::memcpy(vc.add_variable("qmx_record", 4), &record, 4);
  void* asked = vc.add_variable("qmx_asked", 4);
  vc.add_module(
      "moviqsim", [](uint32_t phase) { MOVIQKPD_init(phase); },
      [](uint32_t phase) { MOVIQKPD_exit(phase); });
  vc.boot();

  uint32_t asked_for = 0;
  std::memcpy(&asked_for, asked, 4);
  EXPECT_EQ(asked_for, uint32_t{kpdCFG_ID_SIM} << 16 | 1);
  EXPECT_TRUE(FakeManager::requests().empty());
  EXPECT_EQ(config.cfg.start != nullptr, c.registered);
  if (c.logged != nullptr) {
    const auto logged = entries_with_text(vc, c.logged);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].event, 10560);
    EXPECT_EQ(logged[0].info, c.answer);
    EXPECT_EQ(logged[0].severity, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmxAccess,
    ::testing::Values(QmxCase{"HandsOutTheRecord", 0, true, nullptr},
                      QmxCase{"Fails", 7, false, "VtrSim: Error when accessing VtrDrv NcConfig"},
                      QmxCase{"NoMotionConfiguration", 10690, false, nullptr}),
    [](const ::testing::TestParamInfo<QmxCase>& i) { return std::string(i.param.name); });

}  // namespace
