// A simulated drive for the drive's fuzz targets, started afresh for each
// input as the manager starts it (so that an input found is an input
// reproduced), and the parameter requests an input spells: each is
//   u8 kind (bit 0 write, bit 1 over the acyclic channel), u16 ParID (little
//   endian), u8 n, n data bytes
// served one after the other as the parameter channels hand them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "fuzz_input.h"
#include "kpd_test_config.h"
#include "oz/vc.h"
#include "parid/catalogue.h"
#include "parid/drive_table.h"

namespace fuzz {

struct DriveBench {
  std::unique_ptr<drvtest::TestKpdConfig> config;
  std::unique_ptr<oz::Controller> vc;
  std::unique_ptr<drvtest::FakeManager> manager;
  drv::DrvAxisRecord* axis = nullptr;

  void start() {
    if (drvtest::start_drive_module({{1}}, 1000, &config, &vc, &manager) != kpdSTART_OK) {
      __builtin_trap();
    }
    axis = drv::kpd_if_cfg.ifs[0].nodes[0].axis;
    drv::glax = axis;
  }
};

inline constexpr size_t kRequestsMax = 64;

struct Request {
  bool write;
  bool acyclic;
  uint16_t parid;
  const uint8_t* data;
  uint8_t length;
};

// Calls `serve` with each request of the input, at most kRequestsMax.
template <typename Serve>
void for_each_request(const uint8_t* data, size_t size, Serve serve) {
  size_t at = 0;
  for (size_t k = 0; k < kRequestsMax && size - at >= 4; ++k) {
    Request r{(data[at] & 1) != 0, (data[at] & 2) != 0,
              static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8), nullptr, data[at + 3]};
    at += 4;
    if (r.length > size - at) r.length = static_cast<uint8_t>(size - at);
    r.data = data + at;
    at += r.length;
    serve(r);
  }
}

// Serves one request as its channel carries it: the cyclic channel's 6 data
// bytes (zeros behind what the input gives), or exactly the bytes given on
// the acyclic one. The answer must fit its channel's frame.
inline void serve_request(const Request& r, uint16_t parid) {
  uint8_t message[2 + 255] = {};
  message[0] = static_cast<uint8_t>(parid);
  message[1] = static_cast<uint8_t>(parid >> 8);
  const uint16_t capacity = r.acyclic ? drv::kAcycCapacity : drv::kCycCapacity;
  uint16_t n = r.length;
  if (!r.acyclic) n = drv::kCycCapacity;
  if (r.acyclic && n > drv::kAcycCapacity) n = drv::kAcycCapacity;
  for (uint16_t i = 0; i < n && i < r.length; ++i) message[2 + i] = r.data[i];
  uint8_t answer[2 + drv::kAcycCapacity] = {};
  const uint16_t length = drv::serve_parid_msg(message, n, r.write, answer, capacity);
  if (length > (capacity > drv::kErrorAnswerBytes ? capacity : drv::kErrorAnswerBytes)) {
    __builtin_trap();
  }
}

// The ParIDs that move data blocks: the segment ParIDs 1060, 1061, 1070 and
// 1071 (in this order), then the block ParIDs of the ParID table.
inline std::vector<uint16_t> block_parids() {
  std::vector<uint16_t> ids = {1060, 1061, 1070, 1071};
  for (uint16_t p = 0; p < drv::kParIdTabSize; ++p) {
    const auto type = parid::ParIdAttr::type(drv::parid_attr(p));
    if (type == parid::ParIdDataType::data_block || type == parid::ParIdDataType::data_block_14 ||
        type == parid::ParIdDataType::segment) {
      ids.push_back(p);
    }
  }
  return ids;
}

}  // namespace fuzz
