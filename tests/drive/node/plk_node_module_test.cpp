// The device module of drives on POWERLINK nodes reading the words of a
// plk-node line (the store's line, and the project entry that moviq-cfg
// passes on): the hardware that the node's firmware reports, and the words
// it refuses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/node/plk_drive_node.h"
#include "drive/runtime/kpd_module.h"
#include "oz/plk.h"

namespace {

namespace node = drv::node;

using Make = bool (*)(const oz::PlkDeviceHost* host, uint32_t bus, uint32_t node,
                      const char* arguments, oz::PlkDevice* device, std::string* error);

// The firmware load the module asks for: this test's own firmware.
void* test_firmware(const char* /*library*/, const char* /*symbol*/, std::string* /*error*/) {
  return reinterpret_cast<void*>(&drv::ncKpdNodeStart);
}

class PlkNodeModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(MOVIQNODE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    make_ = reinterpret_cast<Make>(dlsym(handle_, oz::kPlkDeviceMakeEntry));
    ASSERT_NE(make_, nullptr);
    host_.load_copy = &test_firmware;
  }
  void TearDown() override {
    for (oz::PlkDevice& d : devices_) d.release(d.context);
    if (handle_ != nullptr) dlclose(handle_);
  }

  // The node that the line's device words make; null (and *error) when
  // they are refused.
  const node::PlkDriveNode* make(const char* words, std::string* error) {
    oz::PlkDevice d;
    if (!make_(&host_, 1, 3, words, &d, error)) return nullptr;
    devices_.push_back(d);
    return static_cast<const node::PlkDriveNode*>(d.context);
  }

  void* handle_ = nullptr;
  Make make_ = nullptr;
  oz::PlkDeviceHost host_;
  std::vector<oz::PlkDevice> devices_;
};

TEST_F(PlkNodeModuleTest, TheLineSetsTheHardwareTheFirmwareReports) {
  std::string error;
  const node::PlkDriveNode* n = make(
      "vantor 8 hw 3 power-stage 0x328 power-stages 3 product-code 8123 serial 9999999 "
      "order 8V1016.50-2",
      &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->config.boot.identity.vantor_id, 8);
  EXPECT_EQ(n->config.boot.identity.hw_version, 3);
  EXPECT_EQ(n->config.hardware.power_stage_model, 808);
  EXPECT_EQ(n->config.hardware.power_stages, 3);
  EXPECT_EQ(n->config.hardware.product_code, 8123);
  EXPECT_EQ(n->config.hardware.serial_number, 9999999u);
  EXPECT_STREQ(n->config.hardware.order_text, "8V1016.50-2");
  // Power-stage kind 0 is a value of its own, apart from "built-in".
  n = make("vantor 8 power-stage-kind 0", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->config.hardware.power_stage_kind_given, 1);
  EXPECT_EQ(n->config.hardware.power_stage_kind, 0);
  n = make("power-stage-kind 2", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->config.hardware.power_stage_kind, 2);
  // Without hardware words the firmware keeps its own.
  n = make("vantor 4", &error);
  ASSERT_NE(n, nullptr) << error;
  const drv::KpdNodeHardware none{};
  EXPECT_EQ(std::memcmp(&n->config.hardware, &none, sizeof none), 0);
  // An order text of the field's full 32 characters.
  const std::string order32(32, 'A');
  n = make(("order " + order32).c_str(), &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(std::string(n->config.hardware.order_text, 32), order32);
  // The plates of a card and of a motor, both fields full for the motor.
  const std::string serial16(16, 'S');
  n = make(("card 3 9999 9999999 motor 2 " + serial16 + " " + order32).c_str(), &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->config.hardware.cards[3].product_code, 9999);
  EXPECT_EQ(n->config.hardware.cards[3].serial_number, 9999999u);
  EXPECT_EQ(std::string(n->config.boot.motors[2].serial, 16), serial16);
  EXPECT_EQ(std::string(n->config.boot.motors[2].order, 32), order32);
}

TEST_F(PlkNodeModuleTest, TheLineSetsTheDownloadFaults) {
  std::string error;
  const node::PlkDriveNode* n = make("burn-fails lost-segment 7 burn-polls 0", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_TRUE(n->config.boot.faults.burn_fails);
  EXPECT_FALSE(n->config.boot.faults.burn_never_ends);
  EXPECT_EQ(n->config.boot.faults.lost_segment, 7u);
  EXPECT_EQ(n->config.boot.faults.burn_polls, 0u);
  n = make("burn-never-ends", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_TRUE(n->config.boot.faults.burn_never_ends);
  EXPECT_EQ(n->config.boot.faults.lost_segment, 0u);
  EXPECT_EQ(n->config.boot.faults.burn_polls, 3u);
}

// What a node's device keeps through the controller's power cycle is its
// flash: the next device made for the node holds those modules rather than
// the line's, and kept bytes of another form are not taken.
TEST_F(PlkNodeModuleTest, TheKeptFlashReplacesTheLinesModules) {
  std::string error;
  const node::PlkDriveNode* n = make("ncsys 0x5082 bsl 0x0512", &error);
  ASSERT_NE(n, nullptr) << error;
  auto* live = static_cast<node::PlkDriveNode*>(devices_.back().context);
  live->boot.config.identity.nc_sys.version = 0x5086;
  live->boot.config.identity.nc_sys.length = 5000;
  std::vector<uint8_t> kept;
  devices_.back().keep(live, &kept);
  host_.kept = kept.data();
  host_.kept_length = static_cast<uint32_t>(kept.size());
  n = make("ncsys 0x5082 bsl 0x0512", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->boot.config.identity.nc_sys.version, 0x5086);
  EXPECT_EQ(n->boot.config.identity.nc_sys.length, 5000u);
  EXPECT_EQ(n->boot.config.identity.bsl.version, 0x0512);
  host_.kept_length = 3;
  n = make("ncsys 0x5082", &error);
  ASSERT_NE(n, nullptr) << error;
  EXPECT_EQ(n->boot.config.identity.nc_sys.version, 0x5082);
}

TEST_F(PlkNodeModuleTest, HardwareWordsOutOfRangeAreRefused) {
  for (const std::string& words :
       {std::string("power-stage 0"), std::string("power-stage 65536"), std::string("power-stage"),
        std::string("power-stages 0"), std::string("power-stages 4"), std::string("power-stages"),
        std::string("power-stage-kind 3"), std::string("power-stage-kind -1"),
        std::string("power-stage-kind"),
        std::string("product-code 0"), std::string("product-code 10000"), std::string("serial 0"),
        std::string("serial 10000000"), std::string("serial -1"), std::string("order"),
        "order " + std::string(33, 'A'), std::string("lost-segment 0"),
        std::string("lost-segment"), std::string("burn-polls x"),
        std::string("burn-polls 1000001"), std::string("card 4 1 1"), std::string("card 0 0 1"),
        std::string("card 0 10000 1"), std::string("card 0 1 0"), std::string("card 0 1"),
        std::string("motor 3 S O"), std::string("motor 0 ") + std::string(17, 'S') + " O",
        "motor 0 S " + std::string(33, 'O'), std::string("motor 0 S")}) {
    std::string error;
    EXPECT_EQ(make(words.c_str(), &error), nullptr) << words;
    EXPECT_NE(error.find("is not understood"), std::string::npos) << words << ": " << error;
  }
}

}  // namespace
