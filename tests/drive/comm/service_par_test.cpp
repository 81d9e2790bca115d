// Service ParIDs: boot state per drive, debug memory, system-variable
// addresses, cross-link, background memory requests and EEPROM values.
#include "drive/runtime/service_par.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::u16le;
using drvtest::u32le;

class ServicePar : public drvtest::FrameDrive {
 protected:
  // The ParIDs take an address as 32 bits, so on a 64-bit host the upper half of the pointer is
  // dropped here.
  uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
};

class TwoDrives : public drvtest::FrameDrive {
 protected:
  // Replaces the single drive of the base fixture; the helpers then address the two drives as 0
  // and 1.
  void SetUp() override { start({{1, 2}}); }
  uint16_t boot_state(size_t n) { return moviq::get_u16le(cread(1052, n).data.data()); }
};

TEST_F(TwoDrives, EachDriveHasItsOwnBootState) {
  EXPECT_EQ(boot_state(0), drv::kBootStateLoader);
  EXPECT_EQ(boot_state(1), drv::kBootStateLoader);
  // An answer that repeats the ParID means the write was accepted. The value does not matter for
  // the state: 0x1234 here and 0 further down both lead to operational.
  EXPECT_EQ(cwrite(1051, u16le(0x1234), 1).parid, 1051);
  EXPECT_EQ(boot_state(1), drv::kBootStateOperational);
  EXPECT_EQ(boot_state(0), drv::kBootStateLoader);
  EXPECT_EQ(cwrite(1051, u16le(0), 0).parid, 1051);
  // ParID 1050 takes drive 1 back to the loader state, while drive 0 keeps the state it has just
  // reached.
  EXPECT_EQ(cwrite(1050, {}, 1).parid, 1050);
  EXPECT_EQ(boot_state(1), drv::kBootStateLoader);
  EXPECT_EQ(boot_state(0), drv::kBootStateOperational);
}

TEST_F(ServicePar, ADebugWriteNeedsTheGuardEachTime) {
  ASSERT_EQ(cwrite(177, u32le(address_of(&axis->svc.user_i4[1]))).parid, 177);
  EXPECT_EQ(cwrite(414, u32le(7)).error(), drv::kErrOutsideRange);
  EXPECT_EQ(axis->svc.user_i4[1], 0);
  // The guard opens ParID 414 for one write: the 7 goes through, and the 8 is refused because the
  // guard is used up. Reading needs no guard.
  ASSERT_EQ(cwrite(499, u32le(static_cast<uint32_t>(drv::debug_write_guard))).parid, 499);
  EXPECT_EQ(cwrite(414, u32le(7)).parid, 414);
  EXPECT_EQ(axis->svc.user_i4[1], 7);
  EXPECT_EQ(cwrite(414, u32le(8)).error(), drv::kErrOutsideRange);
  EXPECT_EQ(axis->svc.user_i4[1], 7);
  EXPECT_EQ(moviq::get_u32le(cread(414).data.data()), 7u);
}

TEST_F(ServicePar, TheGuardIsASetting) {
  drv::debug_write_guard = 0x1234;
  ASSERT_EQ(cwrite(177, u32le(address_of(&axis->svc.user_i4[1]))).parid, 177);
  ASSERT_EQ(cwrite(499, u32le(0x1234)).parid, 499);
  EXPECT_EQ(cwrite(414, u32le(9)).parid, 414);
  EXPECT_EQ(axis->svc.user_i4[1], 9);
}

struct DebugRead {
  uint8_t type;
  int32_t expected;
};

class DebugReads : public ServicePar, public ::testing::WithParamInterface<DebugRead> {};

TEST_P(DebugReads, FetchTheTypesWidth) {
  // The low byte 0x80 and the low word 0xF680 both have their top bit set, so signed and unsigned
  // types give different results: 128 against -128, and 63104 against -2432.
  axis->svc.user_i4[0] = static_cast<int32_t>(0x1234F680u);
  ASSERT_EQ(cwrite(177, u32le(address_of(&axis->svc.user_i4[0]))).parid, 177);
  ASSERT_EQ(cwrite(1577, {GetParam().type}).parid, 1577);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(cread(414).data.data())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugReads,
                         ::testing::Values(DebugRead{1, 0x80}, DebugRead{2, -128}, DebugRead{3, -2432},
                                           DebugRead{6, 0xF680}, DebugRead{4, 0x1234F680}));

TEST_F(ServicePar, RefusedDebugAccess) {
  EXPECT_EQ(cwrite(1577, {0}).error(), drv::kErrOutsideRange);
  EXPECT_EQ(cwrite(1577, {9}).error(), drv::kErrOutsideRange);
  static int32_t outside = 0;
  // Any address can be set; the check comes with the access through ParID 414. The system-variable
  // ParIDs below differ and refuse a bad address at once.
  ASSERT_EQ(cwrite(177, u32le(address_of(&outside))).parid, 177);
  EXPECT_EQ(cread(414).error(), drv::kErrOutsideRange);
  ASSERT_EQ(cwrite(177, u32le(0)).parid, 177);
  EXPECT_EQ(cread(414).error(), drv::kErrOutsideRange);
}

TEST_F(ServicePar, ASystemVariableAddressRepointsItsParId) {
  axis->svc.test_i4 = 4711;
  // ParID 1083 fills slot 3 of the address table, and ParID 1093 then reads the variable that the
  // slot points to.
  ASSERT_EQ(cwrite(1083, u32le(address_of(&axis->svc.test_i4))).parid, 1083);
  EXPECT_EQ(moviq::get_u32le(cread(1093).data.data()), 4711u);
  EXPECT_EQ(drv::sysvar_addr[3], address_of(&axis->svc.test_i4));
  EXPECT_EQ(cwrite(1084, u32le(0)).error(), drv::kErrOutsideRange);
  static int32_t outside = 0;
  EXPECT_EQ(cwrite(1084, u32le(address_of(&outside))).error(), drv::kErrOutsideRange);
}

TEST_F(ServicePar, CrosslinkAxisNumberIsChecked) {
  if (drv::kSimulationBuild) {
    EXPECT_EQ(cwrite(1197, u16le(0)).error(), drv::kErrBelowMinU);
    EXPECT_EQ(cwrite(1197, u16le(4)).error(), drv::kErrAboveMaxU);
  } else {
    // A node number on the interface: the fixture's only node is 1.
    EXPECT_EQ(cwrite(1197, u16le(2)).error(), 1013);
    EXPECT_EQ(cwrite(1197, u16le(256)).error(), drv::kErrOutsideRange);
    EXPECT_EQ(cwrite(1197, u16le(1)).error(), 0);
    EXPECT_EQ(axis->svc.crosslink.axis_index, 1);
  }
}

TEST_F(ServicePar, ABackgroundMemoryRequestIsServedByTheCyclicSide) {
  // Atomic because one thread polls it while the other sets it. The chunk pointer can stay plain,
  // since it is read only after the join.
  std::atomic<bool> done{false};
  void* chunk = nullptr;
  std::thread background([&] {
    chunk = drv::lowlevel_malloc(64);
    drv::lowlevel_free(chunk);
    drv::lowlevel_free(nullptr);
    done = true;
  });
  while (!done) drv::execute_memory_cycle();
  background.join();
  EXPECT_NE(chunk, nullptr);
  EXPECT_EQ(axis->mem_request.code, drv::kMemRequestNone);
}

struct EpromCase {
  const char* name;
  uint32_t descriptor;
  // Scaled results are floats, compared by their bit pattern and therefore exactly.
  uint32_t bits;  // the 4 bytes of the result
};

class EpromValues : public ::testing::TestWithParam<EpromCase> {};

TEST_P(EpromValues, ReadBigEndianByDescriptor) {
  uint8_t image[drv::kEpromImageSize] = {};
  image[10] = 0xFF;
  image[11] = 0x80;
  image[12] = 0x12;
  image[13] = 0x34;
  image[127] = 0x5A;
  drv::eprom_image[0] = image;
  uint32_t out = 0;
  drv::eprom2var(0, GetParam().descriptor, &out);
  // The image is a local array, so the slot is cleared before the array goes away.
  drv::eprom_image[0] = nullptr;
  EXPECT_EQ(out, GetParam().bits);
}

// The descriptor takes offset, type and a power of two. The word at 10 is 0xFF80, signed -128, and
// times 2^-8 gives -0.5; 0x1234 is 4660, and times 2^-4 gives 291.25. Four bytes from offset 126
// run past the end, so the result is 0xFFFF and the 0x5A at 127 does not appear in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpromValues,
    ::testing::Values(EpromCase{"SignedWordScaled", drv::eprom_desc(10, 14, -8), std::bit_cast<uint32_t>(-0.5f)},
                      EpromCase{"UnsignedWordScaled", drv::eprom_desc(12, 15, -4), std::bit_cast<uint32_t>(291.25f)},
                      EpromCase{"Word", drv::eprom_desc(12, 6, 0), 0x1234},
                      EpromCase{"DoubleWord", drv::eprom_desc(10, 7, 0), 0xFF801234},
                      EpromCase{"Byte", drv::eprom_desc(127, 5, 0), 0x5A},
                      EpromCase{"PastTheImage", drv::eprom_desc(126, 7, 0), 0xFFFF}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EpromImage, AMissingImageReadsAsFFFF) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "the EEPROM images of the simulation build";
  // Other tests of this binary install images; this one needs slot 1 empty.
  const auto saved = drv::eprom_image[1];
  drv::eprom_image[1] = nullptr;
  // Starts at 0, so the 0xFFFF checked below must have been written by the call.
  uint32_t out = 0;
  drv::eprom2var(1, drv::eprom_desc(0, 7, 0), &out);
  // Put back before the check, so the other tests find their image whatever the result is.
  drv::eprom_image[1] = saved;
  EXPECT_EQ(out, 0xFFFFu);
}

}  // namespace
