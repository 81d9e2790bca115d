// The web diagnostics of the default cell (examples/cell), asked by the
// virtual controller's test client as the controller's web diagnostics
// service asks them: the object list with each object's ident, the axis
// information of one axis and of all, and the basic information before and
// after an axis shows an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "dgx_client.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "text_utils.h"

namespace {

using fixtures::DgxAnswer;
using fixtures::DgxClient;

// The idents of an object list, in order.
std::vector<std::string> idents(const std::string& list) {
  static const std::regex kIdent("Ident=\"(0x[0-9A-F]{8})\"");
  std::vector<std::string> out;
  for (std::sregex_iterator i(list.begin(), list.end(), kIdent), end; i != end; ++i) {
    out.push_back((*i)[1]);
  }
  return out;
}

// The status of an axis at rest whose drive has not been switched to
// simulation mode by a block.
std::string status_of_idle_axis() {
  return std::string(" <Status HomingOK=\"0\" ControllerON=\"0\" SimulationON=\"0") +
         "\" MovementActive=\"0\" Position=\"0\" Speed=\"0\" DigInEnable=\"0\" DigInTrigger1=\"0\" "
         "DigInTrigger2=\"0\" DigInPosHwLimit=\"0\" DigInNegHwLimit=\"0\" DigInRefSwitch=\"0\" "
         "Alarm=\"0\" /> ";
}

TEST(DgxCell, TheDefaultCellAnswersItsObjectListAxisAndBasicInformation) {
  NcList* list = nullptr;
  auto controller = cfgtest::boot_until_operating(cfgtest::cell_store("dgx_cell"), &list);
  ASSERT_NE(list, nullptr);
  DgxClient client(*controller);
  ASSERT_EQ(client.open(), 0);

  const DgxAnswer objects = client.exchange(0, 2);
  ASSERT_EQ(objects.status, 0) << objects.error;
  const std::vector<std::string> ids = idents(objects.text);
  ASSERT_EQ(ids.size(), 4u) << objects.text;
  char version[man::ncVERSION_TEXT_SIZE];
  man::nc_version_to_string(list->man_version, version);
  const char* names[4] = {"gAxis01", "gVAxis01", "gAxis02", "gVAxis02"};
  std::string expected = std::string("<DGX_Motion_NcObjList NcSwId=\"MOVIQ\" NcSwVersionString=\"") +
                         version + "\" NcObjNum=\"4\" NcObjErrorListLen=\"20\">";
  for (int i = 0; i < 4; ++i) {
    expected += std::string("<NcObject Name=\"") + names[i] +
                "\" InterfaceName=\"IF1\" InterfaceType=\"POWERLINK\" Type=\"" +
                (i % 2 == 0 ? "ncAXIS" : "ncV_AXIS") + "\" NodeNumber=\"" + std::to_string(1 + i / 2) +
                "\" Channel=\"1\" NcSwId=\"MOVIQ\" Ident=\"" + ids[i] +
                "\" HwNameDrive=\"VANTOR Simulation\" />";
  }
  expected += "</DGX_Motion_NcObjList>";
  EXPECT_EQ(objects.text, expected);

  // One axis by its ident, a virtual axis, and all of them.
  std::vector<std::string> infos;
  for (int i = 0; i < 4; ++i) {
    const DgxAnswer a = client.exchange(static_cast<uint32_t>(std::stoul(ids[i], nullptr, 16)), 3);
    ASSERT_EQ(a.status, 0) << a.error;
    infos.push_back(a.text);
  }
  EXPECT_EQ(infos[0], "<DGX_Motion_AxisInfo Name=\"gAxis01\" Drive=\"VANTOR Simulation\">" +
                          status_of_idle_axis() + "</DGX_Motion_AxisInfo>");
  EXPECT_EQ(infos[1], "<DGX_Motion_AxisInfo Name=\"gVAxis01\" Drive=\"VANTOR Simulation\">" +
                          status_of_idle_axis() + "</DGX_Motion_AxisInfo>");
  const DgxAnswer all = client.exchange(0, 3);
  ASSERT_EQ(all.status, 0) << all.error;
  EXPECT_EQ(all.text, infos[0] + infos[1] + infos[2] + infos[3]);

  const std::string basic = "<DGX_Motion_BasicInfo ParTraceStatus=\"0\" ParTraceZkModName=\"-\" "
                            "AxesConfigured=\"4\" AxesInError=\"";
  DgxAnswer a = client.exchange(0, 12);
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(a.text, basic + "0\" />");

  // The second axis's drive reports a lag error: the manager enters it, and
  // the axis counts as in error.
  uint32_t user = 0;
  ASSERT_EQ(ncaccess(0x40, "gAxis02", &user), 0);
  auto* axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  uint32_t enter = 0;
  ASSERT_EQ(ncalloc(ncSVC_INTERFACE, ncSVC_NODE, ncSVC_TYPE, ncSVC_ENTER_ERROR, &enter), 0);
  using Enter = uint16_t (*)(NcList*, NcObjRecord* const*, const NcErrRecord*);
  const NcErrRecord lag{0, 4007, 0};
  reinterpret_cast<Enter>(static_cast<uintptr_t>(enter))(list, &axis->nc_obj, &lag);
  controller->run_for(20000);
  a = client.exchange(0, 12);
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(a.text, basic + "1\" />");
  const DgxAnswer second = client.exchange(static_cast<uint32_t>(std::stoul(ids[2], nullptr, 16)), 3);
  EXPECT_NE(second.text.find(" Alarm=\"1\" /> "), std::string::npos) << second.text;
}

}  // namespace
