// Data-block modules written into a drive over the acyclic channel, seen
// through a recording request.
#include "nc_dbl_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixtures.h"
#include "nc_list_fixture.h"
#include "oz/plk.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;

struct Request {
  uint16_t par_id;
  Bytes data;
  bool operator==(const Request&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Request& r) {
  return os << "{" << r.par_id << ", " << r.data.size() << " bytes}";
}

std::vector<Request> g_requests;
size_t g_fail_at = SIZE_MAX;  // index of the request that fails

uint16_t record_request(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                        uint16_t length, uint16_t response_length, uint8_t requester,
                        uint8_t channel, uint8_t max_retries) {
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(response_length, 6);
  EXPECT_EQ(requester, 0);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(max_retries, 3);
  const uint8_t* data = man::acyc_request_data(module);
  g_requests.push_back({par_id, Bytes(data, data + length)});
  if (g_requests.size() - 1 == g_fail_at) {
    *error = NcErrRecord{par_id, 32205, 0};
    return 1;
  }
  return 0;
}

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}
Bytes slice(const Bytes& b, size_t from, size_t n, size_t size) {
  Bytes out(size, 0);
  for (size_t i = 0; i < n; ++i) out[i] = b[from + i];
  return out;
}
Bytes length_of(uint32_t n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

class DataBlockModules : public ::testing::Test {
 protected:
  DataBlockModules() : nc_({{0x8001, 1, 0}, {0x8001, 2, 0}}) {}
  void SetUp() override {
    ASSERT_EQ(man::InitOzFunct(&nc_.list()->oz), 0);
    nc_.list()->drive_answered = 1;
    g_requests.clear();
    g_fail_at = SIZE_MAX;
  }
  void install(const Bytes& image) {
    std::string error;
    ASSERT_TRUE(controller_.install_module(image, &error)) << error;
  }
  uint16_t transfer(size_t module) {
    e_ = NcErrRecord{};
    return man::transfer_dbl_mod_dat(nc_.list(), nc_.module(module), &e_, &record_request);
  }
  oz::Controller controller_;
  fixtures::NcListFixture nc_;
  NcErrRecord e_{};
};

TEST_F(DataBlockModules, LengthFirstThenSegmentsTheLastFilledWithZeros) {
  const Bytes data = pattern(600);
  install(fixtures::data_block_image("dbl_node1", 1, 1200, data));
  install(fixtures::data_block_image("dbl_node2", 2, 1300, pattern(10)));
  EXPECT_EQ(transfer(0), 0);
  EXPECT_EQ(g_requests, (std::vector<Request>{{1200, length_of(600)},
                                              {1070, slice(data, 0, 252, 252)},
                                              {1070, slice(data, 252, 252, 252)},
                                              {1071, slice(data, 504, 96, 252)}}));
}

TEST(DataBlockSegments, SegmentBoundaries) {
  const struct {
    size_t length;
    std::vector<uint16_t> par_ids;
  } cases[] = {
      {1, {1200, 1071}},
      {252, {1200, 1071}},
      {253, {1200, 1070, 1071}},
      {504, {1200, 1070, 1071}},
  };
  for (const auto& c : cases) {
    oz::Controller controller;
    fixtures::NcListFixture nc({{0x8001, 1, 0}});
    ASSERT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
    nc.list()->drive_answered = 1;
    std::string error;
    const Bytes data = pattern(c.length);
    ASSERT_TRUE(
        controller.install_module(fixtures::data_block_image("dbl", 1, 1200, data), &error));
    g_requests.clear();
    g_fail_at = SIZE_MAX;
    NcErrRecord e{};
    ASSERT_EQ(man::transfer_dbl_mod_dat(nc.list(), nc.module(0), &e, &record_request), 0);
    std::vector<uint16_t> par_ids;
    Bytes sent;
    for (const Request& r : g_requests) {
      par_ids.push_back(r.par_id);
      if (r.par_id != 1200) sent.insert(sent.end(), r.data.begin(), r.data.end());
    }
    EXPECT_EQ(par_ids, c.par_ids) << c.length;
    // What the drive received: the data, then zeros up to a whole segment.
    ASSERT_EQ(sent.size() % 252, 0u);
    EXPECT_EQ(sent, slice(data, 0, c.length, sent.size())) << c.length;
  }
}

TEST_F(DataBlockModules, NothingBeforeADriveAnswered) {
  install(fixtures::data_block_image("dbl_node1", 1, 1200, pattern(10)));
  nc_.list()->drive_answered = 0;
  EXPECT_EQ(transfer(0), 0);
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(DataBlockModules, AFailedRequestEndsTheTransfer) {
  install(fixtures::data_block_image("dbl_a", 2, 1200, pattern(600)));
  install(fixtures::data_block_image("dbl_b", 2, 1300, pattern(10)));
  g_fail_at = 1;
  EXPECT_EQ(transfer(1), 1);
  EXPECT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(e_, (NcErrRecord{1070, 32205, 0}));
}

TEST_F(DataBlockModules, WithoutAnAcyclicChannelTheFirstRequestFails) {
  install(fixtures::data_block_image("dbl_node1", 1, 1200, pattern(10)));
  NcErrRecord e{};
  EXPECT_EQ(man::transfer_dbl_mod_dat(nc_.list(), nc_.module(0), &e), 1);
  // A POWERLINK node whose acyclic channel was never opened.
  EXPECT_EQ(e, (NcErrRecord{1200, 32201, PLK_ERR_HANDLE}));
}

}  // namespace
