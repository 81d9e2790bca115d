// The EEPROM rows of the drive-over-I/O build: one empty image without
// identity, one power stage and no module slots, and one EPROM block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/service_par.h"
#include "started_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kEpromPar(unsigned p, unsigned instance = 0) {
  return static_cast<uint16_t>(drv::kFbTypeEprom * 512u + p * 8u + instance);
}
constexpr uint16_t kReadLastSegment = 1061;
constexpr uint16_t kWriteLastSegment = 1071;
constexpr uint16_t kGuardParId = 499;
constexpr uint16_t kAcyc = drv::kAcycCapacity;

class KpdEprom : public drvtest::StartedDrive {
 protected:
  uint32_t u32_of(const drvtest::Answer& a) {
    uint32_t v = 0;
    for (size_t i = 0; i < a.data.size() && i < 4; ++i) v |= uint32_t{a.data[i]} << (8 * i);
    return v;
  }
  // A text longer than one message comes as a data block.
  Bytes block_of(uint16_t parid, uint32_t length) {
    EXPECT_EQ(read(parid, kAcyc).data, u32le(length));
    const drvtest::Answer a = read(kReadLastSegment, kAcyc);
    return Bytes(a.data.begin(), a.data.begin() + std::min<long>(length, static_cast<long>(a.data.size())));
  }
};

TEST_F(KpdEprom, OneEmptyImageWithoutIdentity) {
  ASSERT_EQ(write(kEpromPar(0), u16le(0)).error(), 0);
  EXPECT_EQ(u32_of(read(kEpromPar(3))), 0u);  // product code
  EXPECT_EQ(u32_of(read(kEpromPar(4))), 0u);  // serial number
  EXPECT_EQ(u32_of(read(kEpromPar(8))), drv::kEpromStatusStart);
  EXPECT_EQ(block_of(id::order_text, 32), Bytes(32, 0));
  EXPECT_EQ(block_of(id::fb_eprom_serial_id, 16), Bytes(16, 0));
  EXPECT_EQ(u32_of(read(id::inverter_num_power_stages)), 1u);
  EXPECT_EQ(u32_of(read(id::num_module_slots)), 0u);
  // The image reads empty, whole or as its first block.
  EXPECT_EQ(block_of(kEpromPar(2), 128), Bytes(128, 0));
  ASSERT_EQ(write(kEpromPar(1), u16le(1)).error(), 0);
  EXPECT_EQ(block_of(kEpromPar(2), 16), Bytes(16, 0));
}

TEST_F(KpdEprom, OnlyTheOneImageItsTwoBlocksAndOneBlockInstanceExist) {
  EXPECT_EQ(write(kEpromPar(0), u16le(1)).error(), drv::kErrAboveMaxU);
  EXPECT_EQ(write(kEpromPar(1), u16le(2)).error(), drv::kErrAboveMaxU);
  for (unsigned instance : {1u, 2u, 3u}) {
    SCOPED_TRACE(instance);
    EXPECT_NE(write(kEpromPar(0, instance), u16le(0)).error(), 0);
    EXPECT_NE(read(kEpromPar(3, instance)).error(), 0);
  }
}

TEST_F(KpdEprom, AGuardedBlockWriteReadsBack) {
  ASSERT_EQ(write(kEpromPar(1), u16le(1)).error(), 0);
  // Without the guard the image is read-only.
  EXPECT_EQ(write(kEpromPar(2), u32le(16), kAcyc).error(), drv::kErrReadOnly);
  ASSERT_EQ(write(kGuardParId, u32le(static_cast<uint32_t>(drv::debug_write_guard))).error(), 0);
  ASSERT_EQ(write(kEpromPar(2), u32le(16), kAcyc).error(), 0);
  const Bytes data = {'K', 'P', 'D', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  ASSERT_EQ(write(kWriteLastSegment, data, kAcyc).error(), 0);
  EXPECT_EQ(block_of(kEpromPar(2), 16), data);
}

}  // namespace
