// The network cycle in the default cell: a drive on a POWERLINK node of a
// 400 µs interface, the manager at 2 ms. The I/O-scheduler task sends a
// 20-entry list to the node's firmware at the network rate; the values are
// read back by ParID over the ordinary cyclic parameter channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "cyc_par_channel.h"
#include "drive/node/plk_drive_node.h"
#include "drive/runtime/kpd_module.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/par_list.h"
#include "net_if.h"
#include "netcyc.h"
#include "oz/plk.h"
#include "oz/vc.h"

namespace {

namespace node = drv::node;

// Twenty writable ParIDs of the firmware without side effects on an axis
// that is switched off: f32 but for the two user i4 variables.
constexpr uint16_t kParIds[20] = {64,  65,  66,  67,  68,  69,  70,  71,  72,  73,
                                  584, 585, 586, 587, 720, 721, 878, 972, 977, 978};
bool is_i32(uint16_t id) { return id == 584 || id == 585; }

// The manager in task class 3 at 2 ms, a drive on node 3 of a 400 µs
// interface, the scheduler's network cycle wanted; `root` replaces the NC configuration's root attributes.
std::string netcyc_cell_store(const std::string& name, const std::string& root) {
  const std::string axis =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n";
  return cfgtest::cell_store(
      name, {{"moviqmap.xml", "</NcDeployment>", axis + "</NcDeployment>"},
             // The deployment wants the scheduler's network cycle.
             {"moviqmap.xml", "<NcObject Type=\"ncMANAGER\" Name=\"gMoviqMan\"/>",
              "<NcObject Type=\"ncMANAGER\" Name=\"gMoviqMan\" NcManCtrl=\"80000000\"/>"},
             {"nc_config.xml", "ManagerTaskClass=\"1\"", root},
             {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
             {"project.cfg", "taskclass 3 cycle 10ms\n",
              "taskclass 3 cycle 2ms\npowerlink IF1 bus 1 cycle 400us\n"
              "plk-node IF1 3 input 228 output 96\n"}});
}

// The value of entry k of a list as the drive stores it.
std::array<uint8_t, 4> value_bytes(uint16_t id, int k, int format) {
  std::array<uint8_t, 4> b{};
  if (is_i32(id)) {
    moviq::put_u32le(b.data(), static_cast<uint32_t>(1000 * format + k));
  } else {
    const float f = 0.5f + static_cast<float>(k) + 100.0f * static_cast<float>(format);
    std::memcpy(b.data(), &f, 4);
  }
  return b;
}

class NetCycCell : public ::testing::Test {
 protected:
  void SetUp() override {
    boot("plk_netcyc", "ManagerTaskClass=\"3\" ParallelCamTransfer=\"1\"");
  }
  void boot(const std::string& name, const std::string& root) {
    const std::string store = netcyc_cell_store(name, root);
    ASSERT_FALSE(store.empty());
    std::string error;
    c_ = oz::Controller::load_store(store, &error);
    ASSERT_NE(c_, nullptr) << error;
    drive_ = std::make_unique<node::PlkDriveNode>();
    node::PlkNodeConfig cfg;
    cfg.bus = 1;
    cfg.node = 3;
    cfg.channels = 1;
    cfg.boot.identity.vantor_id = 4;
    cfg.boot.identity.hw_version = 2;
    cfg.boot.identity.bsl = {0x100, 0x0512, {1, 2, 3, 4, 5, 6}, 4, 2};
    cfg.boot.identity.nc_sys = {0x1000, 0x5085, {7, 8, 9, 10, 11, 12}, 4, 2};
    ASSERT_TRUE(node::plk_node_init(drive_.get(), cfg, {&drv::ncKpdNodeStart}));
    ASSERT_TRUE(oz::set_plk_device(1, 3, node::plk_node_device(drive_.get())));
    c_->boot();
    list_ = cfgtest::published_list(*c_);
    ASSERT_NE(list_, nullptr);
    for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      if (m->node == 3) m_ = m;
    }
    ASSERT_NE(m_, nullptr);
    NcModRecord* m = m_;
    c_->run_until([m] { return m->net_phase == ncNET_PHASE_OPERATIONAL || m->net_phase == 0; },
                  60000000);
    ASSERT_EQ(m_->net_phase, ncNET_PHASE_OPERATIONAL);
    // The channel's start-up commands are done: a channel in the network
    // cycle is not served by the ordinary command path at the same time.
    c_->run_for(200000);
    const NcModChannelArea& ch = m_->channels[0];
    ASSERT_EQ(ch.cmd_in_progress + ch.cmd_queued + ch.hprio_queued, 0);
  }

  // The start-up put the module's channel 0 into the network cycle of the
  // I/O-scheduler task (the interface runs faster than the manager's 2 ms)
  // and installed that task.
  void expect_netcyc() {
    const man::NcModNetIf& net = man::net_if(m_);
    EXPECT_EQ(list_->man_class, 3);
    ASSERT_EQ(net.netcyc_on, 1);
    EXPECT_EQ(net.netcyc_class, 0);
    EXPECT_EQ(m_->own_output_class, 1);
    EXPECT_EQ(m_->output_class, 0);
    EXPECT_EQ(net.netcyc_spacing, 1);
    // The cyclic time-out of 8 manager cycles in network cycles.
    EXPECT_EQ(net.netcyc_timeout, 40);
    ASSERT_EQ(m_->netcyc[0].enabled, 1);
    EXPECT_NE(list_->sios_task.ident, 0u);
    EXPECT_EQ(list_->sios_tick, 400u);
    EXPECT_NE(list_->net_flags & man::ncNET_FLAG_NETCYC, 0);
    ASSERT_NE(m_->netcyc_images->input, nullptr);
    bool handled = false;
    bool installed = false;
    for (const oz::LogEntry& e : c_->logbook()) {
      handled = handled || e.text == "IF1: NetCyc handled by 'MoviqNetCycSIOS'";
      installed = installed || e.text == "MoviqNetCycSIOS: Install OK";
    }
    EXPECT_TRUE(handled);
    EXPECT_TRUE(installed);
  }

  // Reads a ParID over the ordinary cyclic parameter channel.
  std::array<uint8_t, 4> read_back(uint16_t id) {
    NcCycParRequest& r = m_->channels[0].cyc_request;
    r.par_id = id;
    r.length = 0;
    NcErrRecord error{};
    std::array<uint8_t, 4> out{};
    if (man::cyc_par_requ(m_, &error, man::ncACCESS_READ, 0, 0) != 0) return out;
    for (int i = 0; i < 100 && man::cyc_par_resp(m_, &error, 0) != 0; ++i) c_->run_for(2000);
    EXPECT_EQ(r.answer_par_id, id) << error.error;
    std::memcpy(out.data(), r.answer, 4);
    return out;
  }

  std::unique_ptr<oz::Controller> c_;
  std::unique_ptr<node::PlkDriveNode> drive_;
  NcList* list_ = nullptr;
  NcModRecord* m_ = nullptr;
};

TEST_F(NetCycCell, ListsReachTheDriveAtTheNetworkRate) {
  expect_netcyc();
  NcNetCycChannel& n = m_->netcyc[0];
  for (const int format : {0, 1, 3, 255}) {
    const uint16_t size = format == 0 ? 8 : format == 1 ? 12 : format == 3 ? 16 : 20;
    std::vector<uint8_t> list(20u * size, 0);
    std::vector<std::array<uint8_t, 4>> values(20);
    std::vector<ParShadow> shadows(20);
    for (int k = 0; k < 20; ++k) {
      uint8_t* e = &list[static_cast<size_t>(k) * size];
      const uint16_t id = kParIds[k];
      values[k] = value_bytes(id, k, format);
      moviq::put_u16le(e, id);
      if (format == 0) {
        moviq::put_u32le(e + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(values[k].data())));
      } else if (format == 1 || format == 3) {
        char text[16];
        if (is_i32(id)) {
          std::snprintf(text, sizeof text, "%d", static_cast<int>(moviq::get_u32le(values[k].data())));
        } else {
          float f = 0;
          std::memcpy(&f, values[k].data(), 4);
          std::snprintf(text, sizeof text, "%.1f", static_cast<double>(f));
        }
        std::strcpy(reinterpret_cast<char*>(e + 2), text);
      } else {
        std::memcpy(e + 4, values[k].data(), 4);
        moviq::put_u32le(e + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&shadows[k])));
        e[16] = 4;
      }
    }
    ASSERT_EQ(man::NcNetCyc_StartList(m_, 0, nullptr, list.data(), &list[19u * size],
                                      static_cast<uint16_t>(format), 0),
              0);
    const uint64_t start = c_->now_us();
    c_->run_until([&n] { return n.active == 0; }, 200000);
    const uint64_t took = c_->now_us() - start;
    EXPECT_EQ(n.active, 0) << format;
    EXPECT_EQ(n.error.error, 0) << format << ": " << n.error.par_id << " " << n.error.info;
    EXPECT_EQ(n.confirmed, 20) << format;
    // At the network rate: about one entry per 400 µs cycle, far less than
    // the 20 manager cycles (40 ms) one entry per cycle would take.
    EXPECT_LT(took, 12000u) << format;
    if (format == 255) {
      for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(std::memcmp(shadows[k].value, values[k].data(), 4), 0) << k;
      }
    }
    // Back to the ordinary channel to read the values by ParID.
    list_->net_flags = 0;
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(read_back(kParIds[k]), values[k]) << "format " << format << " ParID " << kParIds[k];
    }
    list_->net_flags = man::ncNET_FLAG_NETCYC;
  }
}

// With the scheduler functions bound the cam transfer task installs in a
// cell with POWERLINK drives, so that parallel cam downloads stay possible.
TEST_F(NetCycCell, TheCamTransferTaskInstallsBesidePowerlinkDrives) {
  EXPECT_NE(list_->parallel_cam, 0);
  EXPECT_NE(list_->cam_task.ident, 0u);
  // The network-cycle task runs the transfer's control, not the manager's cycle.
  EXPECT_EQ(list_->cam_in_sios, 1);
  bool ok = false;
  for (const oz::LogEntry& e : c_->logbook()) {
    ok = ok || e.text == "MoviqCamTrfTsk: Install OK";
    EXPECT_NE(e.text, "Parallel transfer of CAM data not possible");
  }
  EXPECT_TRUE(ok);
}

}  // namespace
