// The encoder compensation table on Encoder1 of a started drive, its
// operations bound by the test as an encoder interface would bind ParIDs
// 1173..1177 (the simulated interface answers them without effect): the
// coefficient rows, the refusals, the generator's states against a direct
// evaluation of the harmonic sum, the rebuild rules, and the memory fault
// point.
#include "drive/ident/pienc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "drive/runtime/parid_msg.h"
#include "drive/runtime/vtr_malloc.h"
#include "encoder_drive.h"

namespace {

namespace id = parid::id;
constexpr uint16_t kErrParMissing = 67;
constexpr uint16_t kErrNoMemory = 1009;

struct Term {
  float f, a, b;
};
const Term kTerms[drv::kPiencTerms] = {{1.0f, 0.5f, 0.2f}, {2.0f, -0.25f, 0.1f}, {3.0f, 0.0f, 0.05f},
                                       {0.5f, 0.1f, 0.0f}, {7.0f, 0.02f, -0.03f}};

class EncComp : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    drv::glax = axis;
  }
  drv::EncoderInterface* e() { return &enc(0); }
  const drv::PiencGen& gen() const { return axis->pienc; }
  // The error a call answered and its information.
  struct Refusal {
    uint16_t error;
    uint32_t info;
  };
  template <class F>
  Refusal refusal(F call) {
    drv::resp_error_no = 0;
    drv::resp_error_add_info = 0;
    const uint16_t result = call();
    EXPECT_EQ(result, drv::resp_error_no);
    return {drv::resp_error_no, drv::resp_error_add_info};
  }
  void write_terms() {
    for (uint32_t j = 0; j < drv::kPiencTerms; ++j) {
      ASSERT_EQ(drv::pienc_wr_dat_idx(e(), static_cast<int32_t>(j)), 0);
      ASSERT_EQ(drv::pienc_wr_dat_a(e(), 0, kTerms[j].f), 0);
      ASSERT_EQ(drv::pienc_wr_dat_a(e(), 1, kTerms[j].a), 0);
      ASSERT_EQ(drv::pienc_wr_dat_a(e(), 2, kTerms[j].b), 0);
    }
  }
  // Cycles until the generator has reached `state` (at most `limit` cycles):
  // the cycles it took.
  int until_state(uint32_t state, int limit = 5000) {
    int n = 0;
    while (gen().state != state && n < limit) {
      cycle();
      ++n;
    }
    return n;
  }
  // Runs out of memory: the heap full and the OS without a new segment.
  void exhaust_memory() {
    vc->inject_fault("memory", UINT32_MAX);
    for (uint32_t size = drv::segment_size; size >= 4; size /= 2)
      while (void* p = drv::vtr_malloc(size)) filled_.push_back(p);
  }
  void restore_memory() {
    vc->inject_fault("memory", 0);
    for (void* p : filled_) drv::vtr_free(p);
    filled_.clear();
  }
  std::vector<void*> filled_;
};

TEST_F(EncComp, CoefficientsNeedAnIndexAndAreFrozenWhileTheCorrectionIsOn) {
  // Without an index there is no coefficient table.
  Refusal r = refusal([&] { return drv::pienc_wr_dat_a(e(), 0, 1.0f); });
  EXPECT_EQ(r.error, kErrParMissing);
  EXPECT_EQ(r.info, id::enc1_data_idx);
  r = refusal([&] { return drv::pienc_wr_comp_mode(e(), 1); });
  EXPECT_EQ(r.error, kErrParMissing);
  EXPECT_EQ(r.info, id::enc1_data_idx);
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  // Index range, then the row it selects.
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_dat_idx(e(), 5); }).error, drv::kErrAboveMaxI);
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_dat_idx(e(), -1); }).error, drv::kErrBelowMinI);
  EXPECT_EQ(e()->comp_coef, nullptr);
  ASSERT_EQ(drv::pienc_wr_dat_idx(e(), 3), 0);
  ASSERT_NE(e()->comp_coef, nullptr);
  for (uint32_t i = 0; i < drv::kPiencTerms * drv::kPiencColumns; ++i) EXPECT_EQ(e()->comp_coef[i], 0.0f);
  ASSERT_EQ(drv::pienc_wr_dat_a(e(), 1, -0.75f), 0);
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_dat_a(e(), 2, std::numeric_limits<float>::infinity()); }).error,
            drv::kErrInvalidFloat);
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_dat_a(e(), 2, std::numeric_limits<float>::quiet_NaN()); }).error,
            drv::kErrInvalidFloat);
  drv::pienc_rd_dat_a(e(), 1);
  drv::pienc_rd_dat_a(e(), 2);
  EXPECT_EQ(e()->comp_readback[1], -0.75f);
  EXPECT_EQ(e()->comp_readback[2], 0.0f);
  EXPECT_EQ(e()->comp_coef[3 * 3 + 1], -0.75f);
  // Mode 8 is out of range; mode 3 answers 1002 for bit 1 and still
  // starts the table.
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_comp_mode(e(), 8); }).error, drv::kErrAboveMaxU);
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  EXPECT_EQ(refusal([&] { return drv::pienc_wr_comp_mode(e(), 3); }).error, drv::kErrOutsideRange);
  EXPECT_EQ(gen().state, drv::kPiencAlloc);
  until_state(drv::kPiencIdle);
  ASSERT_EQ(e()->comp_mode, drv::kPiencModeOn);
  // While the correction is on the coefficients are refused.
  r = refusal([&] { return drv::pienc_wr_dat_a(e(), 1, 0.5f); });
  EXPECT_EQ(r.error, kErrParMissing);
  EXPECT_EQ(r.info, id::enc1_comp_mode);
  EXPECT_EQ(e()->comp_coef[3 * 3 + 1], -0.75f);
  // Mode 4: off, with the option bit; the tables go.
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 4), 0);
  EXPECT_EQ(e()->comp_mode, drv::kPiencModeOption);
  EXPECT_EQ(e()->comp_table, nullptr);
  EXPECT_EQ(e()->comp_slope, nullptr);
  EXPECT_EQ(drv::pienc_wr_dat_a(e(), 1, 0.5f), 0);
}

TEST_F(EncComp, TheGeneratorBuildsTheHarmonicSumAndItsSlopesOneEntryPerCycle) {
  ASSERT_NO_FATAL_FAILURE(write_terms());
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  EXPECT_EQ(gen().state, drv::kPiencAlloc);
  EXPECT_EQ(e()->comp_mode & drv::kPiencModeOn, 0);
  cycle();
  EXPECT_EQ(gen().state, drv::kPiencClear);
  ASSERT_NE(e()->comp_table, nullptr);
  ASSERT_NE(e()->comp_slope, nullptr);
  EXPECT_EQ(until_state(drv::kPiencSum), 1024);
  EXPECT_EQ(until_state(drv::kPiencSlope), 1024);
  EXPECT_EQ(gen().pos, 1u);
  for (uint32_t p = 0; p < drv::kPiencPoints; ++p) {
    double expected = 0.0;
    for (const Term& t : kTerms) {
      const double w = p * static_cast<double>(t.f) * 2.0 * std::numbers::pi / 1024.0;
      expected += t.a * std::cos(w) - t.b * std::sin(w);
    }
    ASSERT_NEAR(e()->comp_table[p], expected, 2e-4) << p;
  }
  EXPECT_EQ(until_state(drv::kPiencEnd), 1024);
  EXPECT_EQ(e()->comp_mode, drv::kPiencModeOn);
  const float* t = e()->comp_table;
  for (uint32_t p = 1; p < drv::kPiencPoints; ++p) ASSERT_EQ(e()->comp_slope[p - 1], (t[p] - t[p - 1]) * 0.0625f) << p;
  EXPECT_EQ(e()->comp_slope[1023], (t[0] - t[1023]) * 0.0625f);
  cycle();
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  EXPECT_EQ(gen().el.function, nullptr);  // out of the system list

  // Mode 1 again with the table valid: nothing is rebuilt.
  const float* table = e()->comp_table;
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  EXPECT_EQ(e()->comp_table, table);
  // Off, then on: built again.
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 0), 0);
  EXPECT_EQ(e()->comp_table, nullptr);
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  EXPECT_EQ(gen().state, drv::kPiencAlloc);
  // Mode 1 while it builds keeps that build; mode 0 ends it, and it does
  // not switch the correction on later.
  cycle();
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  EXPECT_EQ(gen().state, drv::kPiencClear);
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 0), 0);
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  EXPECT_EQ(e()->comp_table, nullptr);
  for (int i = 0; i < 10; ++i) cycle();
  EXPECT_EQ(e()->comp_mode, 0);
}

TEST_F(EncComp, WithoutMemory) {
  // The coefficient table.
  exhaust_memory();
  const Refusal r = refusal([&] { return drv::pienc_wr_dat_idx(e(), 0); });
  restore_memory();
  EXPECT_EQ(r.error, kErrNoMemory);
  EXPECT_EQ(e()->comp_coef, nullptr);
  // The tables: 1009 into the error FIFO, the generator ends without them.
  ASSERT_NO_FATAL_FAILURE(write_terms());
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  exhaust_memory();
  cycle();
  restore_memory();
  EXPECT_EQ(gen().state, drv::kPiencEnd);
  EXPECT_EQ(e()->comp_table, nullptr);
  EXPECT_EQ(e()->comp_slope, nullptr);
  const std::vector<uint16_t> errors = fifo_errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), kErrNoMemory), errors.end());
  cycle();
  EXPECT_EQ(gen().state, drv::kPiencIdle);
  EXPECT_EQ(e()->comp_mode, 0);
  // With memory again, the next mode 1 builds the table.
  ASSERT_EQ(drv::pienc_wr_comp_mode(e(), 1), 0);
  EXPECT_EQ(until_state(drv::kPiencIdle), 3 * 1024 + 2);  // allocation, three passes, the end
  EXPECT_EQ(e()->comp_mode, drv::kPiencModeOn);
}

}  // namespace
