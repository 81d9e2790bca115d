// The cam-transfer task's installation in a virtual controller: the FIFO
// and the task below the class's cyclic priority, and each failure with its
// logbook line.
#include "cam_transfer_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_lines.h"
#include "nc_list_fixture.h"
#include "nc_mod_command.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"
#include "oz/vc.h"

namespace {

using fixtures::LogLine;

// One table row: setup spoils a single precondition right before the install, result is the
// expected return value, and lines is the whole expected logbook, so an extra line fails the case
// too.
struct InstallCase {
  const char* name;
  std::function<void(NcList*)> setup;
  uint16_t result;
  std::vector<LogLine> lines;
};

class CamTaskInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(CamTaskInstall, CreatesFifoAndTaskOrSaysWhatFailed) {
  const InstallCase& c = GetParam();
  fixtures::NcListFixture fx({fixtures::FixtureModule{}});
  NcList* list = fx.list();
  // The class number has to match the entry of config.task_classes filled in below, which gives
  // that class its cycle time of 10000 µs.
  list->man_class = 3;
  list->oz.TcNo2Name = &oz_TcNo2Name;
  list->oz.TcGetHandle = &oz_TcGetHandle;
  std::strcpy(list->cam_task.name, "MoviqCamTrfTsk");
  oz::ControllerConfig config;
  config.task_classes[3].cycle_us = 10000;
  oz::Controller controller(config);
  // No row expects 0xFFFF, so the comparison after boot fails if the installation was never
  // reached.
  uint16_t result = 0xFFFF;
  controller.add_module("t", [&](uint32_t phase) {
    // Setup and installation run together in phase 0, inside the controller's boot, and are not
    // repeated in later phases.
    if (phase != 0) return;
    c.setup(list);
    result = man::CamTransfer_TaskInstall(list);
  });
  controller.boot();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(fixtures::log_lines(controller), c.lines);
  // The FIFO identifier doubles as the success mark: non-zero after result 0, and still 0 after
  // each failing row.
  EXPECT_EQ(list->cam_fifo != 0, c.result == 0);
  if (c.result == 0) {
    EXPECT_NE(list->cam_task.ident, 0u);
    EXPECT_EQ(list->cam_task.task_class, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CamTaskInstall,
    ::testing::Values(
        InstallCase{"Installed", [](NcList*) {}, 0, {}},
        InstallCase{"NoClassName", [](NcList* l) { l->oz.TcNo2Name = nullptr; }, 1,
                    {{10560, 0, 1, "TcNo2Name returned NULL"}}},
        InstallCase{"NoHandle",
                    [](NcList* l) { l->oz.TcGetHandle = [](const char*) -> uint32_t { return 0; }; },
                    1, {{10560, 0, 1, "TcGetHandle returned NULL"}}},
        InstallCase{"FifoExists",
                    [](NcList*) {
                      // Takes the FIFO's name beforehand, so the creation inside the installation
                      // fails and its RTK status appears in the logbook line.
                      RTK_IDENT f = 0;
                      RtkCreateFifo("MoviqCamTrfFifo", 40, 0, &f);
                    },
                    1, {{10560, RTK_ERR_EXISTS, 1, "CreateFifo MoviqCamTrfFifo"}}},
        InstallCase{"TaskExists",
                    [](NcList*) {
                      RTK_IDENT task = 0;
                      // Uses the same name the test copies into cam_task.name. The expected
                      // logbook line carries number 0 here, not an RTK status.
                      RtkCreateTask("MoviqCamTrfTsk", 10, 4096, 4096, 0, [](void*) {}, nullptr, &task);
                    },
                    1, {{10560, 0, 1, "MoviqCamTrfTsk already exists"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
