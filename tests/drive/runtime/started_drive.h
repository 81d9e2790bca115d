// A freshly started simulated drive with one node, and the requests a
// parameter channel hands it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "kpd_test_config.h"
#include "oz/vc.h"

namespace drvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes u16le(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes u32le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline Bytes i32le(int32_t v) { return u32le(static_cast<uint32_t>(v)); }
inline Bytes f32le(float v) { return u32le(std::bit_cast<uint32_t>(v)); }
inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Answer {
  uint16_t parid;
  Bytes data;
  // An error answer's number and information.
  uint16_t error() const { return parid == 0xFFFF ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0; }
  uint32_t info() const {
    return uint32_t{data[2]} | uint32_t{data[3]} << 8 | uint32_t{data[4]} << 16 |
           uint32_t{data[5]} << 24;
  }
};

class StartedDrive : public ::testing::Test {
 protected:
  void SetUp() override { start({{1}}); }
  // Starts the module with these node numbers per interface, in a task
  // class of `cycle_us`; `axis` is the first node's axis.
  void start(const std::vector<std::vector<uint16_t>>& node_numbers, uint32_t cycle_us = 1000) {
    ASSERT_EQ(start_drive_module(node_numbers, cycle_us, &config, &vc, &manager), kpdSTART_OK);
    axis = drv::kpd_if_cfg.ifs[0].nodes[0].axis;
    drv::glax = axis;
  }

  // One request over the cyclic channel (6 data bytes, the rest of the
  // frame 0) or the acyclic one (exactly the bytes given).
  Answer request(bool write, uint16_t parid, const Bytes& data, uint16_t capacity) {
    Bytes message = cat(u16le(parid), data);
    if (capacity == drv::kCycCapacity) message.resize(2 + drv::kCycCapacity, 0);
    uint8_t answer[2 + drv::kAcycCapacity] = {};
    const uint16_t length = drv::serve_parid_msg(
        message.data(), static_cast<uint16_t>(message.size() - 2), write, answer, capacity);
    return {static_cast<uint16_t>(answer[0] | answer[1] << 8), Bytes(answer + 2, answer + 2 + length)};
  }
  Answer write(uint16_t parid, const Bytes& data = {}, uint16_t capacity = drv::kCycCapacity) {
    return request(true, parid, data, capacity);
  }
  Answer read(uint16_t parid, uint16_t capacity = drv::kCycCapacity) {
    return request(false, parid, {}, capacity);
  }

  // Declared so that the manager goes before the controller, and the
  // controller (whose exit entries write into the record) before the record.
  std::unique_ptr<TestKpdConfig> config;
  std::unique_ptr<oz::Controller> vc;
  std::unique_ptr<FakeManager> manager;
  drv::DrvAxisRecord* axis = nullptr;
};

}  // namespace drvtest
