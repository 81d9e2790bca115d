// The boot loader and identity layer of a drive on a POWERLINK node, on its
// own: the boot states, requests that are malformed or come in the wrong
// order, and what it leaves to the firmware.
#include "drive/node/node_boot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "moviq/byte_access.h"

namespace {

namespace node = drv::node;

struct Result {
  node::NodeServed served;
  uint16_t par_id;
  std::vector<uint8_t> data;
  uint16_t error() const { return data.size() >= 2 ? moviq::get_u16le(data.data()) : 0; }
};

class NodeBootTest : public ::testing::Test {
 protected:
  NodeBootTest() {
    node::NodeBootConfig c;
    c.identity.vantor_id = 5;
    c.identity.bsl = {0x1000, 0x0512, {}, 5, 1};
    c.identity.nc_sys = {0x2000, 0x5085, {}, 5, 1};
    node::node_boot_power_on(&boot_, c);
  }
  Result serve(uint16_t par_id, bool write, std::vector<uint8_t> data = {},
               uint32_t capacity = 252) {
    uint8_t answer[2 + 252] = {};
    uint32_t n = 0;
    const node::NodeServed s = node::node_boot_serve(&boot_, par_id, write, data.data(),
                                                     static_cast<uint32_t>(data.size()), answer,
                                                     capacity, &n);
    return {s, moviq::get_u16le(answer), std::vector<uint8_t>(answer + 2, answer + 2 + n)};
  }
  static std::vector<uint8_t> u32(uint32_t v) {
    std::vector<uint8_t> b(4);
    moviq::put_u32le(b.data(), v);
    return b;
  }
  node::NodeBoot boot_{};
};

TEST_F(NodeBootTest, TheBootStateFollowsResetAndStart) {
  EXPECT_EQ(serve(node::kParBootState, false).data, (std::vector<uint8_t>{16, 0}));
  EXPECT_EQ(serve(node::kParChangeBootState, true, {24, 0}).par_id, node::kParChangeBootState);
  EXPECT_EQ(boot_.boot_state, node::kBootStateOperating);
  serve(node::kParSwReset, true);
  EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
  // Another value than 24, or none, is refused and changes nothing.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{25, 0}, std::vector<uint8_t>{}}) {
    const Result r = serve(node::kParChangeBootState, true, bad);
    EXPECT_EQ(r.par_id, node::kErrAnswerParId);
    EXPECT_EQ(r.error(), node::kErrOutOfRange);
    EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
  }
  // Without an NC operating system the drive stays in its boot loader.
  boot_.config.identity.nc_sys = {};
  serve(node::kParChangeBootState, true, {24, 0});
  EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
}

TEST_F(NodeBootTest, ReadsInTheWrongOrderAreRefused) {
  const struct {
    uint16_t par_id;
    bool write;
    std::vector<uint8_t> data;
    uint16_t error;
  } cases[] = {
      {node::kParModVersion, false, {}, node::kErrReadNotOpen},  // no module opened
      {node::kParModDate, false, {}, node::kErrReadNotOpen},
      {node::kParModSection, true, u32(0), node::kErrReadNotOpen},
  };
  for (const auto& c : cases) {
    const Result r = serve(c.par_id, c.write, c.data);
    EXPECT_EQ(r.par_id, node::kErrAnswerParId) << c.par_id;
    EXPECT_EQ(r.error(), c.error) << c.par_id;
  }
  // An opened module: a section other than 0, a short value, an offset
  // past the section.
  serve(node::kParModBsl, false);
  EXPECT_EQ(serve(node::kParModSection, true, u32(1)).error(), node::kErrOutOfRange);
  EXPECT_EQ(serve(node::kParModSection, true, {0, 0}).error(), node::kErrOutOfRange);
  serve(node::kParModSection, true, u32(0));
  EXPECT_EQ(serve(node::kParReadOffset, true, u32(node::kDescriptionSize + 1)).error(),
            node::kErrOutOfRange);
  // A second block read while one is open.
  EXPECT_EQ(serve(node::kParIdentData, false).error(), node::kErrReadAlreadyOpen);
  EXPECT_EQ(serve(node::kParModNcSys, false).error(), node::kErrReadAlreadyOpen);
}

TEST_F(NodeBootTest, ALastSegmentThatDoesNotFitClosesTheUpload) {
  boot_.config.faults.ident_extra = 10;  // 38 bytes
  serve(node::kParIdentData, false);
  const Result r = serve(node::kParReadLastSegment, false, {}, 6);
  EXPECT_EQ(r.error(), node::kErrOutOfRange);
  EXPECT_EQ(boot_.upload, 0);
  // Segments of the carrier's size read it whole.
  serve(node::kParIdentData, false);
  std::vector<uint8_t> block;
  while (boot_.upload != 0) {
    const Result s = serve(node::kParReadSegment, false, {}, 6);
    block.insert(block.end(), s.data.begin(), s.data.end());
  }
  ASSERT_EQ(block.size(), 38u);
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(moviq::get_u16le(&block[8]), 0x5085);   // the NC system's entry
  EXPECT_EQ(moviq::get_u16le(&block[20]), 0x0512);  // the boot loader's
}

TEST_F(NodeBootTest, WhatTheLayerDoesNotServeGoesToTheFirmware) {
  for (const uint16_t par_id : {uint16_t{178}, node::kParReadSegment, node::kParReadRemaining,
                                node::kParReadAbort, uint16_t{1072}}) {
    EXPECT_EQ(serve(par_id, par_id == node::kParReadAbort || par_id == 1072).served,
              node::NodeServed::firmware)
        << par_id;
  }
  // A buffer too small for an error answer, or data missing behind a length.
  uint8_t answer[8] = {};
  uint32_t n = 0;
  EXPECT_EQ(node::node_boot_serve(&boot_, node::kParBootState, false, nullptr, 0, answer, 5, &n),
            node::NodeServed::firmware);
  EXPECT_EQ(node::node_boot_serve(&boot_, node::kParChangeBootState, true, nullptr, 2, answer, 6,
                                  &n),
            node::NodeServed::firmware);
}

}  // namespace
