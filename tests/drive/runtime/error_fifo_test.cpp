// The error FIFO of a started drive, written by the firmware and read by the
// manager through ParID 183.
#include "drive/runtime/error_fifo.h"

#include <gtest/gtest.h>

#include "started_drive.h"

namespace {

using drvtest::Answer;
using drvtest::cat;
using drvtest::u16le;
using drvtest::u32le;

class ErrorFifoTest : public drvtest::StartedDrive {
 protected:
  // The pending bits are read straight from the axis record, so looking at them does not use up a
  // FIFO entry.
  uint32_t status() const { return axis->msgs.error_status_word; }
  // The next record through ParID 183: {number, info}.
  std::pair<uint16_t, uint32_t> read_record() {
    // Each read takes one entry: two bytes of number, then four bytes of info, both low byte
    // first. An answer of another size yields 0xFFFF, which matches no number expected here,
    // instead of indexing past the data.
    const Answer a = read(parid::id::msg_error_record);
    EXPECT_EQ(a.parid, parid::id::msg_error_record);
    EXPECT_EQ(a.data.size(), 6u);
    if (a.data.size() != 6) return {0xFFFF, 0};
    return {static_cast<uint16_t>(a.data[0] | a.data[1] << 8),
            uint32_t{a.data[2]} | uint32_t{a.data[3]} << 8 | uint32_t{a.data[4]} << 16 |
                uint32_t{a.data[5]} << 24};
  }
};

TEST_F(ErrorFifoTest, ReportsComeOutInOrderWithTheirInfo) {
  const uint32_t info = 0xDEADBEEF;
  drv::pmod_write_error_fifo(5001, &info);
  drv::pmod_write_error_fifo(5002, nullptr);
  EXPECT_EQ(status() & drv::kErrorPendingMask, drv::kErrorPendingMask);
  EXPECT_EQ(read_record(), std::make_pair(uint16_t{5001}, 0xDEADBEEFu));
  // One entry is still queued, so the error bit has to outlast the first read.
  EXPECT_EQ(status() & drv::kErrorPendingMask, drv::kErrorPendingMask);
  EXPECT_EQ(read_record(), std::make_pair(uint16_t{5002}, 0u));
  EXPECT_EQ(status() & drv::kErrorPendingMask, 0u);
  // The current record stays readable through 180 and 181.
  EXPECT_EQ(read(parid::id::msg_error_number).data, u16le(5002));
  EXPECT_EQ(read(parid::id::msg_additional_error_info).data, u32le(0));
}

TEST_F(ErrorFifoTest, OverflowKeepsFifteenThenOneThousandOneAndDropsTheRest) {
  // Every report carries its own index as info, so the 16 read back below tells which report
  // became the overflow entry. The reads come after the loop, so the value must have been taken at
  // the call and not the pointer.
  for (uint32_t i = 1; i <= 17; ++i) drv::pmod_write_error_fifo(static_cast<uint16_t>(5000 + i), &i);
  for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(read_record().first, 5000 + i);
  // The 16th report became 1001 with its own info; the 17th was dropped.
  EXPECT_EQ(read_record(), std::make_pair(drv::kErrFifoOverflow, 16u));
  // Number 0 is the answer of an empty FIFO, which proves that the 17th report left no entry.
  EXPECT_EQ(read_record().first, 0);

  // After a read reports are accepted again.
  for (uint32_t i = 1; i <= 17; ++i) drv::pmod_write_error_fifo(6000, nullptr);
  // Two reads leave thirteen 6000s and the 1001, so 6001 fits as the 15th entry and comes out
  // behind the overflow entry.
  EXPECT_EQ(read_record().first, 6000);
  EXPECT_EQ(read_record().first, 6000);
  drv::pmod_write_error_fifo(6001, nullptr);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(read_record().first, 6000);
  EXPECT_EQ(read_record().first, drv::kErrFifoOverflow);
  EXPECT_EQ(read_record().first, 6001);
  EXPECT_EQ(status(), 0u);
}

TEST_F(ErrorFifoTest, EmptyReadAnswersZeroAndClearsBothBits) {
  // The bits are set by hand with nothing queued. The extra 0x4 checks that the read clears the
  // two pending bits and no others.
  axis->msgs.error_status_word = drv::kErrorPendingMask | drv::kWarningPendingMask | 0x4;
  EXPECT_EQ(read_record(), std::make_pair(uint16_t{0}, 0u));
  EXPECT_EQ(status(), 0x4u);
}

TEST_F(ErrorFifoTest, WarningAndErrorBitsClearWithTheirKindsLastEntry) {
  // Numbers with bit 0x8000 set count as warnings, the others as errors. With the error between
  // two warnings, the first read may clear neither bit and the second clears the error bit alone.
  drv::pmod_write_error_fifo(0x8001, nullptr);  // warning
  drv::pmod_write_error_fifo(1234, nullptr);    // error
  drv::pmod_write_error_fifo(0x8002, nullptr);  // warning
  const uint32_t both = drv::kErrorPendingMask | drv::kWarningPendingMask;
  EXPECT_EQ(status(), both);
  read_record();
  EXPECT_EQ(status(), both);
  read_record();  // the only error
  EXPECT_EQ(status(), drv::kWarningPendingMask);
  read_record();
  EXPECT_EQ(status(), 0u);
}

TEST_F(ErrorFifoTest, OverflowEntryCountsAsAnError) {
  for (int i = 0; i < 15; ++i) drv::pmod_write_error_fifo(1234, nullptr);
  drv::pmod_write_error_fifo(0x8003, nullptr);  // a warning, replaced by 1001
  // The entry is classed by the number stored, not the one reported: 1001 lacks bit 0x8000, so no
  // warning bit appears.
  EXPECT_EQ(status(), drv::kErrorPendingMask);
  for (int i = 0; i < 15; ++i) read_record();
  // Only the overflow entry is left now, so it alone holds the error bit.
  EXPECT_EQ(status(), drv::kErrorPendingMask);
  EXPECT_EQ(read_record().first, drv::kErrFifoOverflow);
  EXPECT_EQ(status(), 0u);
}

}  // namespace
