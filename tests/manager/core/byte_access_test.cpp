// Byte helpers for unaligned and big-endian fields.
#include "moviq/byte_access.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteAccess, ByteOrderAtAnUnalignedPlace) {
  uint8_t bytes[8];
  std::memset(bytes, 0, sizeof bytes);
  moviq::put_u32le(bytes + 1, 0x12345678);
  EXPECT_EQ(bytes[1], 0x78);
  EXPECT_EQ(bytes[4], 0x12);
  EXPECT_EQ(moviq::get_u32le(bytes + 1), 0x12345678u);
  moviq::put_u32be(bytes + 3, 0xA1B2C3D4);
  EXPECT_EQ(bytes[3], 0xA1);
  EXPECT_EQ(bytes[6], 0xD4);
  EXPECT_EQ(moviq::get_u32be(bytes + 3), 0xA1B2C3D4u);
  moviq::put_u16le(bytes + 1, 0xBEEF);
  EXPECT_EQ(bytes[1], 0xEF);
  EXPECT_EQ(moviq::get_u16le(bytes + 1), 0xBEEF);
  moviq::put_u16be(bytes + 5, 0xBEEF);
  EXPECT_EQ(bytes[5], 0xBE);
  EXPECT_EQ(moviq::get_u16be(bytes + 5), 0xBEEF);
  // High bits survive (no sign extension of the top byte).
  const uint8_t top[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(moviq::get_u32le(top), 0xFFFFFFFFu);
  EXPECT_EQ(moviq::get_u32be(top), 0xFFFFFFFFu);
}

TEST(ByteAccess, AddressWords) {
  int value = 0;
  uint8_t bytes[5] = {};
  moviq::put_ptr_le(bytes + 1, &value);
  EXPECT_EQ(moviq::get_ptr_le<int>(bytes + 1), &value);
  moviq::put_ptr_le(bytes + 1, nullptr);
  EXPECT_EQ(moviq::get_ptr_le<int>(bytes + 1), nullptr);
}

}  // namespace
