// Devices on POWERLINK nodes: the stand-in powers them, clocks them once
// per POWERLINK cycle of their interface with the node's images, and hands
// them the frames of their node's acyclic channel and the interface's
// broadcast frames; their answers arrive after their next cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oz/plk.h"
#include "oz/vc.h"
#include "plk_support.h"

namespace {

using plk_test::config_with;
using plk_test::interface;
using plk_test::node_config;

// A station that counts its cycles into input byte 0, copies output byte 0
// to input byte 1, and answers each frame in its next cycle with the frame
// and one byte more.
struct EchoStation {
  uint32_t bus = 1;
  uint32_t node = 3;
  std::vector<bool> powered;
  uint32_t cycles = 0;
  std::vector<uint64_t> cycle_numbers;
  std::vector<std::vector<uint8_t>> pending;
  std::vector<std::vector<uint8_t>> broadcasts;

  oz::PlkDevice device() {
    oz::PlkDevice d;
    d.context = this;
    d.power = [](void* c, bool on) { static_cast<EchoStation*>(c)->powered.push_back(on); };
    d.cycle = [](void* c, const oz::PlkDeviceCycle& cyc) {
      auto* s = static_cast<EchoStation*>(c);
      ++s->cycles;
      s->cycle_numbers.push_back(cyc.cycle);
      cyc.input[0] = static_cast<uint8_t>(s->cycles);
      cyc.input[1] = cyc.output[0];
      for (std::vector<uint8_t> f : s->pending) {
        f.push_back(0xEE);
        oz::plk_answer(s->bus, s->node, f);
      }
      s->pending.clear();
    };
    d.frame = [](void* c, const uint8_t* f, uint32_t n, bool broadcast) {
      auto* s = static_cast<EchoStation*>(c);
      (broadcast ? s->broadcasts : s->pending).emplace_back(f, f + n);
    };
    return d;
  }
};

class PlkDeviceTest : public ::testing::Test {
 protected:
  PlkDeviceTest() {
    oz::PlkInterfaceConfig c = interface("IF1", 1, 400);
    c.nodes.push_back(node_config(3, 8, 8));
    c.nodes.push_back(node_config(4, 8, 8));
    EXPECT_TRUE(oz::add_plk_interface(c));
  }
  oz::Controller vc_{config_with({{1, 400}})};
  EchoStation station_;
};

TEST_F(PlkDeviceTest, ADeviceRunsOncePerPowerlinkCycleOnTheNodesImages) {
  ASSERT_TRUE(oz::set_plk_device(1, 3, station_.device()));
  EXPECT_EQ(station_.powered, (std::vector<bool>{true}));
  uint8_t out = 0x5A;
  uint8_t in[2] = {};
  uint32_t h_out = 0;
  uint32_t h_in = 0;
  ASSERT_EQ(plCECreate("%QBPL1.3.0:SINT[1]", &out, 1, &h_out), PLK_OK);
  ASSERT_EQ(plCECreate("%IBPL1.3.0:SINT[2]", in, 1, &h_in), PLK_OK);
  vc_.boot();
  ASSERT_TRUE(vc_.run_cycles(1, 10));
  // One device cycle per class cycle of 400 µs, numbered without gaps.
  EXPECT_EQ(station_.cycles, 10u);
  for (size_t c = 0; c < station_.cycle_numbers.size(); ++c) {
    EXPECT_EQ(station_.cycle_numbers[c], c);
  }
  // The class saw the inputs of the device's cycle at its own cycle start,
  // and the device the outputs of the class's previous cycle.
  EXPECT_EQ(in[0], 10);
  EXPECT_EQ(in[1], 0x5A);
  // Powered off it stands still; the node's other station never ran.
  ASSERT_TRUE(oz::set_plk_device_power(1, 3, false));
  ASSERT_TRUE(vc_.run_cycles(1, 3));
  EXPECT_EQ(station_.cycles, 10u);
  EXPECT_EQ(station_.powered, (std::vector<bool>{true, false}));
  EXPECT_FALSE(oz::set_plk_device_power(1, 4, true));
  EXPECT_FALSE(oz::set_plk_device(1, 5, station_.device()));
}

TEST(PlkDevice, AClassSlowerThanTheNetworkRunsTheCyclesItMissed) {
  oz::Controller vc(config_with({{2, 1000}}));
  EchoStation station_;
  oz::PlkInterfaceConfig c = interface("IF2", 2, 250);
  c.nodes.push_back(node_config(3, 8, 8));
  ASSERT_TRUE(oz::add_plk_interface(c));
  station_.bus = 2;
  ASSERT_TRUE(oz::set_plk_device(2, 3, station_.device()));
  vc.boot();
  ASSERT_TRUE(vc.run_cycles(2, 4));
  // Four class cycles of 1 ms: the cycles of 0..3 ms and the first one of
  // the fourth.
  EXPECT_EQ(station_.cycles, 13u);
  EXPECT_EQ(station_.cycle_numbers.back(), 12u);
}

TEST_F(PlkDeviceTest, FramesGoToTheDeviceAndItsAnswersComeAfterItsCycle) {
  ASSERT_TRUE(oz::set_plk_device(1, 3, station_.device()));
  std::vector<oz::PlkRequest> to_responder;
  ASSERT_TRUE(oz::set_plk_responder(1, [&](const oz::PlkRequest& r, oz::PlkReply&) {
    to_responder.push_back(r);
  }));
  vc_.boot();
  uint32_t node = 0;
  uint32_t other = 0;
  uint32_t bc = 0;
  ASSERT_EQ(plAcycOpen("PL1/3/253", 2, &node), PLK_OK);
  ASSERT_EQ(plAcycOpen("PL1/4/253", 2, &other), PLK_OK);
  ASSERT_EQ(plAcycOpen("PL1/255/253", 1, &bc), PLK_OK);
  const uint8_t frame[4] = {1, 0x10, 0x1C, 0x04};
  uint32_t n = 0;
  ASSERT_EQ(plAcycWrite(node, frame, sizeof frame, &n), PLK_OK);
  uint8_t answer[16] = {};
  EXPECT_EQ(plAcycRead(node, answer, sizeof answer, &n), PLK_ERR_NO_DATA);  // not before its cycle
  ASSERT_TRUE(vc_.run_cycles(1, 1));
  ASSERT_EQ(plAcycRead(node, answer, sizeof answer, &n), PLK_OK);
  EXPECT_EQ(std::vector<uint8_t>(answer, answer + n), (std::vector<uint8_t>{1, 0x10, 0x1C, 4, 0xEE}));
  // A node without a device is still the responder's; a broadcast frame
  // reaches the device and the responder.
  ASSERT_EQ(plAcycWrite(other, frame, sizeof frame, &n), PLK_OK);
  ASSERT_EQ(plAcycWrite(bc, frame, 2, &n), PLK_OK);
  EXPECT_EQ(station_.broadcasts, (std::vector<std::vector<uint8_t>>{{1, 0x10}}));
  ASSERT_EQ(to_responder.size(), 2u);
  EXPECT_EQ(to_responder[0].node, 4u);
  EXPECT_EQ(to_responder[1].kind, oz::PlkChannelKind::broadcast);
  // A device that is off does not listen: the frame is lost.
  ASSERT_TRUE(oz::set_plk_device_power(1, 3, false));
  ASSERT_EQ(plAcycWrite(node, frame, sizeof frame, &n), PLK_OK);
  ASSERT_TRUE(oz::set_plk_device_power(1, 3, true));
  ASSERT_TRUE(vc_.run_cycles(1, 2));
  EXPECT_EQ(plAcycRead(node, answer, sizeof answer, &n), PLK_ERR_NO_DATA);
  EXPECT_EQ(to_responder.size(), 2u);
  // Removed, it is powered off and the node is the responder's again.
  ASSERT_TRUE(oz::set_plk_device(1, 3, oz::PlkDevice{}));
  EXPECT_EQ(station_.powered.back(), false);
  ASSERT_EQ(plAcycWrite(node, frame, sizeof frame, &n), PLK_OK);
  EXPECT_EQ(to_responder.size(), 3u);
}

}  // namespace
