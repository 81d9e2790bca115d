// The web diagnostics of the default cell (examples/cell), asked by the
// virtual controller's test client as the controller's web diagnostics
// service asks them: the object list with each object's ident, the axis
// information of one axis and of all, and the basic information before and
// after an axis shows an error; the parameter trace loaded from a
// configuration module, started, followed and stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "dgx_client.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/modstore.h"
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

// The default cell booted to operation, with the service's client.
class DgxCell : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = cfgtest::boot_until_operating(cfgtest::cell_store("dgx_cell"), &list_);
    ASSERT_NE(list_, nullptr);
    client_ = std::make_unique<DgxClient>(*controller_);
    ASSERT_EQ(client_->open(), 0);
  }

  NcList* list_ = nullptr;
  std::unique_ptr<oz::Controller> controller_;
  std::unique_ptr<DgxClient> client_;
};

TEST_F(DgxCell, TheDefaultCellAnswersItsObjectListAxisAndBasicInformation) {

  const DgxAnswer objects = client_->exchange(0, 2);
  ASSERT_EQ(objects.status, 0) << objects.error;
  const std::vector<std::string> ids = idents(objects.text);
  ASSERT_EQ(ids.size(), 4u) << objects.text;
  char version[man::ncVERSION_TEXT_SIZE];
  man::nc_version_to_string(list_->man_version, version);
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
    const DgxAnswer a = client_->exchange(static_cast<uint32_t>(std::stoul(ids[i], nullptr, 16)), 3);
    ASSERT_EQ(a.status, 0) << a.error;
    infos.push_back(a.text);
  }
  EXPECT_EQ(infos[0], "<DGX_Motion_AxisInfo Name=\"gAxis01\" Drive=\"VANTOR Simulation\">" +
                          status_of_idle_axis() + "</DGX_Motion_AxisInfo>");
  EXPECT_EQ(infos[1], "<DGX_Motion_AxisInfo Name=\"gVAxis01\" Drive=\"VANTOR Simulation\">" +
                          status_of_idle_axis() + "</DGX_Motion_AxisInfo>");
  const DgxAnswer all = client_->exchange(0, 3);
  ASSERT_EQ(all.status, 0) << all.error;
  EXPECT_EQ(all.text, infos[0] + infos[1] + infos[2] + infos[3]);

  const std::string basic = "<DGX_Motion_BasicInfo ParTraceStatus=\"0\" ParTraceZkModName=\"-\" "
                            "AxesConfigured=\"4\" AxesInError=\"";
  DgxAnswer a = client_->exchange(0, 12);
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
  reinterpret_cast<Enter>(static_cast<uintptr_t>(enter))(list_, &axis->nc_obj, &lag);
  controller_->run_for(20000);
  a = client_->exchange(0, 12);
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(a.text, basic + "1\" />");
  const DgxAnswer second = client_->exchange(static_cast<uint32_t>(std::stoul(ids[2], nullptr, 16)), 3);
  EXPECT_NE(second.text.find(" Alarm=\"1\" /> "), std::string::npos) << second.text;
}

// The data modules whose names the trace's generated name pattern gives.
std::vector<std::string> generated_trace_modules() {
  static const std::regex kName("[0-3][0-9][0-2][0-9][0-5][0-9][0-5][0-9]_j");
  std::vector<std::string> names;
  MO_HANDLE h = 0;
  for (uint16_t s = oz_moGetFirst(&h); s == 0; s = oz_moGetNext(h, &h)) {
    const char* name = oz_moGetNameRef(h);
    if (name != nullptr && std::regex_match(name, kName)) names.push_back(name);
  }
  return names;
}

// A trace configuration made and loaded through the web, its trace started
// (saved at its end under a generated name), its information read while it
// records, and a second, long trace stopped.
TEST_F(DgxCell, TheParameterTraceIsLoadedStartedFollowedAndStoppedThroughTheWeb) {
  auto* own = static_cast<NcMultiAxTraceObj*>(list_->trace_user2);
  ASSERT_NE(own, nullptr);
  auto make = [&](const std::string& name, const std::string& tracing_time) {
    const std::string mtc =
        "<Trace>\n<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling SamplingTime=\"0.002\" "
        "TracingTime=\"" + tracing_time + "\">\n<Trigger Delay=\"0\" Threshold=\"-1000\" Window=\"0\" "
        "Condition=\"ncABOVE_WINDOW\" NetTriggerDelay=\"0\" NcObject=\"gAxis01\" ID=\"113\" />\n"
        "</Sampling>\n<Channels>\n<Channel Traced=\"True\" NcObject=\"gAxis01\" ID=\"113\" />\n"
        "<Channel Traced=\"True\" NcObject=\"gAxis02\" ID=\"111\" />\n</Channels>\n</Configuration>\n"
        "</Trace>";
    ASSERT_EQ(DgxClient::hand_over(mtc), 0);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08lX", static_cast<unsigned long>(moviq::address_word(mtc.data())));
    const DgxAnswer a = client_->ask_with(
        0, 6, "<DGX_Motion_CreateParTraceConfig FileName=\"cell\" ZkModName=\"" + name + "\" DataLen=\"" +
                  std::to_string(mtc.size()) + "\" DataAddress=\"" + address + "\" />");
    EXPECT_EQ(a.status, 0) << a.error;
    EXPECT_EQ(DgxClient::take_back(mtc), 0);
  };
  auto load = [&](const std::string& name) {
    return client_->ask_with(0, 7, "<DGX_Motion_LoadParTraceConfig ZkModName=\"" + name + "\" />");
  };
  auto info = [&](const std::string& name, int status) {
    return "<DGX_Motion_ParTraceInfo ZkModName=\"" + name + "\" TraceStatus=\"" + std::to_string(status) +
           "\" TraceError=\"0\" />";
  };
  auto run_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) controller_->run_for(1000);
    return done();
  };
  ASSERT_NO_FATAL_FAILURE(make("TrcShort", "0.1"));
  ASSERT_NO_FATAL_FAILURE(make("TrcLong", "5"));
  ASSERT_TRUE(generated_trace_modules().empty());

  DgxAnswer a = load("TrcShort");
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcShort", 0));
  a = client_->exchange(0, 8);
  ASSERT_EQ(a.status, 0) << a.error;
  // Recording: the drives report their traces running.
  ASSERT_TRUE(run_until([&] { return own->trace_state >= 2; })) << int{own->trace_state};
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcShort", 1));
  EXPECT_NE(load("TrcLong").error.find("Number=\"32746\""), std::string::npos);
  // At its end the trace is uploaded into a module of a generated name.
  ASSERT_TRUE(run_until([&] { return list_->mtrace_owner == 0 && own->save_done + own->save_error != 0; }));
  EXPECT_EQ(own->save_done, 1);
  EXPECT_NE(own->save_request, 0u);
  const std::vector<std::string> saved = generated_trace_modules();
  ASSERT_EQ(saved.size(), 1u);
  void* head = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read(saved[0].c_str(), 0, &head, &length), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(head)[28], 31);  // a multi-axis trace's data
  void* data = nullptr;
  ASSERT_EQ(MO_read(saved[0].c_str(), 2, &data, &length), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(data)), "MTrcBinDat01");
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcShort", 0));

  // A long trace, stopped while it records: nothing more is saved.
  a = load("TrcLong");
  ASSERT_EQ(a.status, 0) << a.error;
  ASSERT_EQ(client_->exchange(0, 8).status, 0);
  ASSERT_TRUE(run_until([&] { return own->trace_state >= 2; }));
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcLong", 1));
  // While a status poll holds the object's command slot the stop is
  // refused (32743), as every NC action then is; the service asks again.
  a = client_->exchange(0, 9);
  for (int i = 0; i < 100 && a.status != 0; ++i) {
    EXPECT_NE(a.error.find("Number=\"32743\""), std::string::npos) << a.error;
    controller_->run_for(100);
    a = client_->exchange(0, 9);
  }
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(own->head.nc_obj->cmd.command, 601);
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcLong", 3));
  ASSERT_TRUE(run_until([&] { return list_->mtrace_owner == 0; }));
  EXPECT_EQ(client_->exchange(0, 10).text, info("TrcLong", 0));
  EXPECT_EQ(generated_trace_modules(), saved);
}

}  // namespace
