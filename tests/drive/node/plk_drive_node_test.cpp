// A drive on a POWERLINK node in the virtual controller, with the drive
// firmware behind its boot loader: the stand-in clocks it, the boot loader
// answers its own ParIDs over both channels, everything else reaches the
// firmware's axis of the channel the frame names, and the frames lie in the
// images where the basic layout or the node's PDO mapping place them.
#include "drive/node/plk_drive_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive/runtime/kpd_module.h"
#include "moviq/byte_access.h"
#include "moviq/ncsys_module.h"
#include "moviq/plk_frames.h"
#include "oz/plk.h"
#include "oz/vc.h"

namespace {

namespace node = drv::node;

constexpr uint32_t kBus = 1;
constexpr uint32_t kNode = 3;
constexpr uint16_t kGeneralStatus = 178;

oz::ControllerConfig controller() {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 400;
  return c;
}

class PlkDriveNodeTest : public ::testing::Test {
 protected:
  void start(uint8_t channels, bool with_firmware, bool mapped = false,
             const drv::KpdNodeHardware& hardware = {}) {
    oz::PlkInterfaceConfig i;
    i.name = "IF1";
    i.bus = kBus;
    i.cycle_us = 400;
    oz::PlkNodeConfig n;
    n.node = kNode;
    n.input_size = 3 * plkFR_DRV_STRIDE + 16;
    n.output_size = 3 * plkTO_DRV_STRIDE + 16;
    n.state_script = {PLK_STATE_OPERATIONAL};
    i.nodes.push_back(n);
    ASSERT_TRUE(oz::add_plk_interface(i));
    node::PlkNodeConfig cfg;
    cfg.bus = kBus;
    cfg.node = kNode;
    cfg.channels = channels;
    cfg.boot.identity.vantor_id = 8;
    cfg.boot.identity.nc_sys = {0x1000, 0x5085, {}, 8, 1};
    cfg.boot.identity.bsl = {0x100, 0x0512, {}, 8, 1};
    cfg.hardware = hardware;
    if (mapped) {
      // Channel 0's parts in reverse order at the end of the images.
      cfg.pdo_mapped = true;
      uint16_t at = 16;
      for (int k = plkTO_DRV_PARTS - 1; k >= 0; --k) {
        cfg.to_drv[0][k] = {at, plkTO_DRV_PART_SIZE[k]};
        at = static_cast<uint16_t>(at + plkTO_DRV_PART_SIZE[k]);
      }
      at = 16;
      for (int k = plkFR_DRV_PARTS - 1; k >= 0; --k) {
        cfg.fr_drv[0][k] = {at, plkFR_DRV_PART_SIZE[k]};
        at = static_cast<uint16_t>(at + plkFR_DRV_PART_SIZE[k]);
      }
      to_at_ = cfg.to_drv[0][0].offset;
      fr_at_ = cfg.fr_drv[0][0].offset;
      status_at_ = cfg.fr_drv[0][1].offset;
    }
    node::PlkNodeFirmware fw;
    if (with_firmware) fw.start = &drv::ncKpdNodeStart;
    ASSERT_TRUE(node::plk_node_init(node_.get(), cfg, fw));
    ASSERT_TRUE(oz::set_plk_device(kBus, kNode, node::plk_node_device(node_.get())));
    ASSERT_EQ(plAcycOpen("PL1/3/253", 2, &channel_), PLK_OK);
    vc_.boot();
  }

  // One acyclic request: the answer (empty when none came within `cycles`).
  std::vector<uint8_t> acyclic(uint16_t par_id, bool write, std::vector<uint8_t> data = {},
                               uint8_t channel = 0, uint32_t cycles = 3) {
    std::vector<uint8_t> frame{++sequence_, static_cast<uint8_t>((channel << 4) | (write ? 1 : 0)),
                               0, 0};
    moviq::put_u16le(frame.data() + 2, par_id);
    frame.insert(frame.end(), data.begin(), data.end());
    uint32_t n = 0;
    EXPECT_EQ(plAcycWrite(channel_, frame.data(), static_cast<uint32_t>(frame.size()), &n), PLK_OK);
    // Not before the node's next cycle.
    uint8_t answer[PLK_ACYC_FRAME_MAX] = {};
    EXPECT_EQ(plAcycRead(channel_, answer, sizeof answer, &n), PLK_ERR_NO_DATA);
    for (uint32_t c = 0; c < cycles; ++c) {
      vc_.run_cycles(1, 1);
      if (plAcycRead(channel_, answer, sizeof answer, &n) == PLK_OK) {
        EXPECT_EQ(answer[0], sequence_);
        return std::vector<uint8_t>(answer, answer + n);
      }
    }
    return {};
  }

  // One cyclic request on channel 0 through the images: the from-drive frame.
  CycFrameFrDrv cyclic(uint16_t par_id, bool write, uint32_t value = 0) {
    CycFrameToDrv to{};
    to.par_id = par_id;
    moviq::put_u32le(to.data, value);
    to.command = write ? 1 : 0;
    to.toggle = ++toggle_;
    std::memcpy(out_ + to_at_, &to, sizeof to);
    CycFrameFrDrv fr{};
    for (int c = 0; c < 5; ++c) {
      vc_.run_cycles(1, 1);
      std::memcpy(&fr, in_ + fr_at_, sizeof fr);
      if (fr.toggle_echo == toggle_) break;
    }
    return fr;
  }
  void map_images() {
    ASSERT_EQ(plCECreate("%QBPL1.3.0:SINT[112]", out_, 1, &h_out_), PLK_OK);
    ASSERT_EQ(plCECreate("%IBPL1.3.0:SINT[244]", in_, 1, &h_in_), PLK_OK);
  }

  oz::Controller vc_{controller()};
  std::unique_ptr<node::PlkDriveNode> node_ = std::make_unique<node::PlkDriveNode>();
  uint32_t channel_ = 0;
  uint8_t sequence_ = 0;
  uint8_t toggle_ = 0;
  uint8_t out_[112] = {};
  uint8_t in_[244] = {};
  uint32_t h_out_ = 0;
  uint32_t h_in_ = 0;
  uint16_t to_at_ = 0;
  uint16_t fr_at_ = 0;
  uint16_t status_at_ = plkFR_DRV_PART_AT[1];
};

TEST_F(PlkDriveNodeTest, TheBootLoaderAnswersAloneWithoutFirmware) {
  start(1, false);
  EXPECT_EQ(acyclic(1052, false), (std::vector<uint8_t>{1, 0, 0x1C, 0x04, 16, 0, 0, 0, 0, 0}));
  // 1438: its length, then the block.
  const std::vector<uint8_t> length = acyclic(1438, false);
  ASSERT_GE(length.size(), 8u);
  EXPECT_EQ(moviq::get_u32le(&length[4]), 28u);
  const std::vector<uint8_t> block = acyclic(1061, false);
  ASSERT_EQ(block.size(), 4u + 28u);
  EXPECT_EQ(block[4], 8);
  // A ParID of the firmware: error 1 from the node itself.
  const std::vector<uint8_t> refused = acyclic(kGeneralStatus, false);
  ASSERT_GE(refused.size(), 6u);
  EXPECT_EQ(moviq::get_u16le(&refused[2]), 0xFFFF);
  EXPECT_EQ(moviq::get_u16le(&refused[4]), node::kErrInvalidParId);
  // A frame for a channel the node does not have is not taken.
  EXPECT_TRUE(acyclic(1052, false, {}, 1).empty());
}

TEST_F(PlkDriveNodeTest, TheFirmwareServesTheRestOnEachChannel) {
  start(2, true);
  ASSERT_TRUE(node_->started) << node_->start_status;
  map_images();
  // Boot state over the acyclic channel of channel 1: the boot loader.
  EXPECT_EQ(acyclic(1052, false, {}, 1).at(4), 16);
  // ParID 178 from the firmware's axis of each channel.
  for (uint8_t c = 0; c < 2; ++c) {
    const std::vector<uint8_t> a = acyclic(kGeneralStatus, false, {}, c);
    ASSERT_GE(a.size(), 4u) << int{c};
    EXPECT_EQ(moviq::get_u16le(&a[2]), kGeneralStatus) << int{c};
    EXPECT_EQ(a[1] >> 4, c);
  }
  // Over the cyclic slot: the boot loader's boot state, and the firmware's
  // 178; the firmware reports itself synchronous with the network.
  CycFrameFrDrv fr = cyclic(1052, false);
  EXPECT_EQ(fr.par_id, 1052);
  EXPECT_EQ(moviq::get_u16le(fr.data), 16);
  fr = cyclic(kGeneralStatus, false);
  EXPECT_EQ(fr.par_id, kGeneralStatus);
  EXPECT_NE(fr.status & 0x100000u, 0u);
  // 1051 starts the operating system.
  EXPECT_EQ(cyclic(1051, true, 24).par_id, 1051);
  EXPECT_EQ(node_->boot.boot_state, node::kBootStateOperating);
}

// A new NC operating system: its length and last segment over the node's
// channel, the other segments on the network's broadcast channel; burnt,
// installed by the SW reset and kept across a power cycle.
TEST_F(PlkDriveNodeTest, ADownloadOverTheBroadcastChannelIsBurntAndKeptAcrossPower) {
  namespace ncsys = moviq::ncsys;
  start(1, false);
  std::vector<uint8_t> image(ncsys::kBlockSize + 300, 0x33);
  std::fill(image.begin(), image.begin() + ncsys::kBlockSize, 0);
  image[ncsys::kBlockType] = ncsys::kTypeModule;
  moviq::put_u32be(&image[ncsys::kModuleLength], static_cast<uint32_t>(image.size()));
  moviq::put_u32be(&image[ncsys::kDescOffset], 64);
  image[64 + ncsys::kDescVersionHigh] = 0x50;
  image[64 + ncsys::kDescVersionLow] = 0x86;
  image[64 + ncsys::kDescHwType] = 0x88;
  moviq::put_u16be(&image[64 + ncsys::kDescParId], 1002);
  image[64 + ncsys::kDescHwVersion] = 0x0F;
  std::vector<uint8_t> length(4);
  moviq::put_u32le(length.data(), static_cast<uint32_t>(image.size()));
  ASSERT_EQ(moviq::get_u16le(&acyclic(1002, true, length).at(2)), 1002);
  uint32_t broadcast = 0;
  ASSERT_EQ(plAcycOpen("PL1/255/253", 1, &broadcast), PLK_OK);
  for (uint8_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> frame{k, 1, 0, 0};
    moviq::put_u16le(&frame[2], 1070);
    frame.insert(frame.end(), image.begin() + 252 * k, image.begin() + 252 * (k + 1));
    uint32_t n = 0;
    ASSERT_EQ(plAcycWrite(broadcast, frame.data(), static_cast<uint32_t>(frame.size()), &n),
              PLK_OK);
    vc_.run_cycles(1, 2);
  }
  ASSERT_EQ(node_->boot.received.size(), 3u * 252);
  std::vector<uint8_t> last(image.begin() + 3 * 252, image.end());
  last.resize(252, 0);
  ASSERT_EQ(moviq::get_u16le(&acyclic(1071, true, last).at(2)), 1071);
  ASSERT_EQ(moviq::get_u16le(&acyclic(1053, true).at(2)), 1053);
  uint8_t status = node::kBurnRunning;
  for (int i = 0; i < 10 && status == node::kBurnRunning; ++i) status = acyclic(1054, false).at(4);
  EXPECT_EQ(status, node::kBurnDone);
  acyclic(1050, true);
  EXPECT_EQ(node_->boot.config.identity.nc_sys.version, 0x5086);
  ASSERT_TRUE(oz::set_plk_device_power(kBus, kNode, false));
  ASSERT_TRUE(oz::set_plk_device_power(kBus, kNode, true));
  EXPECT_EQ(node_->boot.config.identity.nc_sys.version, 0x5086);
  EXPECT_EQ(node_->boot.config.identity.nc_sys.length, image.size());
}

TEST_F(PlkDriveNodeTest, TheNodesPdoMappingPlacesTheFrames) {
  start(1, true, true);
  map_images();
  const CycFrameFrDrv fr = cyclic(1052, false);
  EXPECT_EQ(fr.par_id, 1052);
  EXPECT_EQ(moviq::get_u16le(fr.data), 16);
  EXPECT_NE(moviq::get_u32le(in_ + status_at_) & 0x100000u, 0u);
  // Nothing lies in the basic layout's place.
  EXPECT_EQ(moviq::get_u16le(in_), 0);
}

// The node's hardware reaches the firmware's EEPROM images: the controller
// board's identity through the EPROM block (file 0) and ParID 1171, the
// power stage's model through its number of module slots (1170).
TEST_F(PlkDriveNodeTest, TheFirmwareReportsTheNodesHardware) {
  drv::KpdNodeHardware hw;
  hw.power_stage_model = 808;
  hw.product_code = 8123;
  hw.serial_number = 4567;
  std::memcpy(hw.order_text, "8V1016.50-2", 11);
  start(1, true, false, hw);
  ASSERT_TRUE(node_->started) << node_->start_status;
  const auto u32_of = [this](uint16_t par_id) {
    const std::vector<uint8_t> a = acyclic(par_id, false);
    EXPECT_GE(a.size(), 8u) << par_id;
    EXPECT_EQ(moviq::get_u16le(&a[2]), par_id);
    return a.size() >= 8 ? moviq::get_u32le(&a[4]) : 0u;
  };
  EXPECT_EQ(u32_of(1170) & 0xFF, 2u);
  ASSERT_EQ(moviq::get_u16le(&acyclic(10240, true, {0, 0})[2]), 10240);
  EXPECT_EQ(u32_of(10264), 8123u);
  EXPECT_EQ(u32_of(10272), 4567u);
  // 1171 opens the upload of its 32 bytes, which the last segment reads.
  ASSERT_EQ(u32_of(1171), 32u);
  const std::vector<uint8_t> order = acyclic(1061, false);
  ASSERT_EQ(order.size(), 4u + 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&order[4]), 12),
            std::string("8V1016.50-2\0", 12));
}

TEST_F(PlkDriveNodeTest, WithoutHardwareTheFirmwareKeepsItsOwn) {
  start(1, true);
  ASSERT_TRUE(node_->started) << node_->start_status;
  const std::vector<uint8_t> slots = acyclic(1170, false);
  ASSERT_GE(slots.size(), 5u);
  EXPECT_EQ(slots[4], 4);  // the built-in power stage's slots
  ASSERT_EQ(moviq::get_u16le(&acyclic(10240, true, {0, 0})[2]), 10240);
  const std::vector<uint8_t> code = acyclic(10264, false);
  ASSERT_GE(code.size(), 8u);
  EXPECT_EQ(moviq::get_u32le(&code[4]), 8001u);
}

// A power-stage model the firmware's table lacks: the firmware does not
// start and the boot loader answers alone.
TEST_F(PlkDriveNodeTest, AnUnknownPowerStageRunsNoFirmware) {
  drv::KpdNodeHardware hw;
  hw.power_stage_model = 999;
  start(1, true, false, hw);
  EXPECT_FALSE(node_->started);
  EXPECT_EQ(node_->start_status, kpdSTART_AXIS_INIT);
  EXPECT_EQ(acyclic(1052, false).at(4), 16);
  const std::vector<uint8_t> refused = acyclic(kGeneralStatus, false);
  ASSERT_GE(refused.size(), 6u);
  EXPECT_EQ(moviq::get_u16le(&refused[4]), node::kErrInvalidParId);
}

TEST(PlkDriveNode, ConfigurationsItCannotRunAreRefused) {
  node::PlkDriveNode n;
  node::PlkNodeConfig c;
  c.node = 3;
  c.channels = 0;
  EXPECT_FALSE(node::plk_node_init(&n, c, {}));
  c.channels = 4;
  EXPECT_FALSE(node::plk_node_init(&n, c, {}));
  c.channels = 1;
  c.node = 254;
  EXPECT_FALSE(node::plk_node_init(&n, c, {}));
  c.node = 3;
  c.pdo_mapped = true;
  c.to_drv[0][0] = {0, 11};  // a part of the wrong size
  EXPECT_FALSE(node::plk_node_init(&n, c, {}));
  c.to_drv[0][0] = {0, 12};
  EXPECT_TRUE(node::plk_node_init(&n, c, {}));
}

}  // namespace
