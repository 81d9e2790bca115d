// Endless-position records on the block bench, the records as plain byte
// buffers in memory: the CRC-32 check values, the choice of the intact copy
// (and the repair of the other), the registration and check blocks, the
// drive encoders' slots by hardware type, and the cyclic refreshes of the
// axis record and of the drive encoders' records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "block_bench.h"
#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "moviq/byte_access.h"

namespace {

using fixtures::BlockBench;

using Record = std::array<uint8_t, mcENDLESS_RECORD_SIZE>;

// A record with both copies holding the four words and their CRC.
Record make_record(int32_t w0, int32_t w1, uint32_t w2, int32_t w3) {
  Record r{};
  const uint32_t words[4] = {static_cast<uint32_t>(w0), static_cast<uint32_t>(w1), w2,
                             static_cast<uint32_t>(w3)};
  for (uint32_t i = 0; i < 4; ++i) moviq::put_u32le(r.data() + 4 * i, words[i]);
  moviq::put_u32le(r.data() + 16, mc::CalculateChecksum(r.data(), 16));
  std::memcpy(r.data() + 20, r.data(), 20);
  return r;
}

int32_t word(const Record& r, uint32_t copy, uint32_t i) {
  return static_cast<int32_t>(moviq::get_u32le(r.data() + 20 * copy + 4 * i));
}

bool copy_ok(const Record& r, uint32_t copy) {
  return mc::CalculateChecksum(r.data() + 20 * copy, 16) ==
         moviq::get_u32le(r.data() + 20 * copy + 16);
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(EndlessCrc, CheckValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {{"", 0x00000000u},
                        {"a", 0xE8B7BE43u},
                        {"123456789", 0xCBF43926u},
                        {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const Case& c : cases) {
    EXPECT_EQ(mc::CalculateChecksum(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.crc)
        << '"' << c.text << '"';
  }
}

TEST(EndlessRecord, TheIntactCopyWinsAndRepairsTheOther) {
  struct Case {
    bool damage1, damage2, valid;
  };
  for (const Case c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, true},
                       Case{true, true, false}}) {
    Record r = make_record(11, 22, 33, 44);
    if (c.damage1) r[2] ^= 0x40;
    if (c.damage2) r[20 + 12] ^= 0x01;
    const Record before = r;
    EXPECT_EQ(mc::select_endless_pos_copy(r.data()), c.valid) << c.damage1 << c.damage2;
    if (c.valid) {
      EXPECT_TRUE(copy_ok(r, 0) && copy_ok(r, 1));
      EXPECT_EQ(word(r, 0, 0), 11);
      EXPECT_EQ(word(r, 1, 3), 44);
    } else {
      EXPECT_EQ(r, before) << "nothing is written when neither copy is intact";
    }
  }
}

class EndlessBlocks : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  void init(uint32_t data_address) {
    ini_.Axis = axis_;
    ini_.DataAddress = data_address;
    ini_.Execute = 1;
    MC_ZK_InitEndlessPosition(&ini_);
  }
  size_t traces(uint16_t event, uint16_t fb) const {
    size_t n = 0;
    for (const auto& t : b_.traces()) n += t.event == event && t.fb == fb ? 1 : 0;
    return n;
  }

  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_ZK_InitEndlessPosition_typ ini_{};
};

TEST_F(EndlessBlocks, RegistrationRepairsADamagedCopyAndTheCheckRepairsNothing) {
  Record r = make_record(1000, 2, 3, 4);
  r[20] ^= 0xFF;  // copy 2 damaged
  MC_ZK_CheckEndlessPosition_typ chk{};
  chk.Axis = axis_;
  chk.DataAddress = address(r.data());
  chk.Execute = 1;
  MC_ZK_CheckEndlessPosition(&chk);
  EXPECT_TRUE(chk.Done && chk.DataValid);
  EXPECT_FALSE(chk.IsRegistered);
  EXPECT_FALSE(copy_ok(r, 1)) << "the check repairs nothing";

  init(address(r.data()));
  EXPECT_TRUE(ini_.Done);
  EXPECT_FALSE(ini_.Error);
  EXPECT_EQ(obj()->modulo.endless_record, r.data());
  EXPECT_EQ(obj()->modulo.endless_valid, 1);
  EXPECT_TRUE(copy_ok(r, 1)) << "the registration repairs copy 2";
  EXPECT_EQ(traces(mc::McTraceFbExecuted, mc::mcFB_INIT_ENDLESS_POSITION), 1u);

  // Done is held while Execute stays TRUE, then cleared.
  MC_ZK_InitEndlessPosition(&ini_);
  EXPECT_TRUE(ini_.Done);
  ini_.Execute = 0;
  MC_ZK_InitEndlessPosition(&ini_);
  EXPECT_FALSE(ini_.Done);
  EXPECT_EQ(ini_.State, mc::mcEP_IDLE);

  // The registered record: DataAddress 0 checks it.
  MC_ZK_CheckEndlessPosition_typ reg{};
  reg.Axis = axis_;
  reg.Execute = 1;
  MC_ZK_CheckEndlessPosition(&reg);
  EXPECT_TRUE(reg.Done && reg.DataValid && reg.IsRegistered);
}

TEST_F(EndlessBlocks, BothCopiesDamagedRegisterWithoutAValidCopy) {
  Record r = make_record(1, 2, 3, 4);
  r[0] ^= 1;
  r[20] ^= 1;
  const Record before = r;
  init(address(r.data()));
  EXPECT_TRUE(ini_.Done);
  EXPECT_EQ(obj()->modulo.endless_valid, 0);
  EXPECT_EQ(r, before);
  // Nothing is refreshed while the record holds no valid copy.
  axis_->homed = 1;
  mc::refresh_endless_position(obj(), axis_);
  EXPECT_EQ(r, before);
}

TEST_F(EndlessBlocks, RefusalsOfTheRegistration) {
  init(0);
  EXPECT_TRUE(ini_.Error);
  EXPECT_EQ(ini_.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(traces(mc::McTraceFbError, mc::mcFB_INIT_ENDLESS_POSITION), 1u);
  // The error is held until Execute falls, then cleared.
  MC_ZK_InitEndlessPosition(&ini_);
  EXPECT_EQ(ini_.ErrorID, mc::mcERR_INVALID_INPUT);
  ini_.Execute = 0;
  MC_ZK_InitEndlessPosition(&ini_);
  EXPECT_FALSE(ini_.Error);
  EXPECT_EQ(ini_.ErrorID, 0);

  Record r = make_record(1, 2, 3, 4);
  obj()->PLCopenAxisState = mc::mcAXSTATE_DISCRETE;
  init(address(r.data()));
  EXPECT_EQ(ini_.ErrorID, mc::mcERR_AXIS_STATE);
  EXPECT_EQ(obj()->modulo.endless_record, nullptr);
}

TEST_F(EndlessBlocks, CheckWithoutAnyRecordIsDoneAtOnce) {
  MC_ZK_CheckEndlessPosition_typ chk{};
  chk.Axis = axis_;
  chk.Execute = 1;
  MC_ZK_CheckEndlessPosition(&chk);
  EXPECT_TRUE(chk.Done);
  EXPECT_FALSE(chk.DataValid || chk.IsRegistered || chk.Busy || chk.Error);
  chk.Execute = 0;
  MC_ZK_CheckEndlessPosition(&chk);
  EXPECT_FALSE(chk.Done);
}

TEST_F(EndlessBlocks, DriveEncoderSlotsByHardwareType) {
  struct Case {
    uint8_t hw;
    uint8_t encoder;
    uint16_t error;
    uint8_t slot;
  };
  const Case cases[] = {
      {12, 1, 0, 2},       {0, 1, mc::mcERR_INVALID_INPUT, 0}, {0, 4, 0, 3},
      {1, 2, 0, 1},        {4, 1, mc::mcERR_AXIS_TYPE, 0},     {128, 2, mc::mcERR_AXIS_TYPE, 0},
      {5, 1, 0, 1},        {9, 2, mc::mcERR_INVALID_INPUT, 0}, {129, 1, 0, 1},
      {129, 3, 0, 2},      {129, 5, mc::mcERR_INVALID_INPUT, 0},
      {200, 3, 0, 3},      {200, 4, mc::mcERR_INVALID_INPUT, 0},
  };
  std::array<uint8_t, mcEXT_ENC_RECORD_SIZE> rec{};
  for (const Case& c : cases) {
    axis_->hw_kind = static_cast<int8_t>(c.hw);
    MC_ZK_InitEndlessPosVtrEnc_typ v{};
    v.Axis = axis_;
    v.Encoder = c.encoder;
    v.DataAddress = address(rec.data());
    v.Execute = 1;
    MC_ZK_InitEndlessPosVtrEnc(&v);
    EXPECT_EQ(v.ErrorID, c.error) << int{c.hw} << "/" << int{c.encoder};
    if (c.error == 0) {
      EXPECT_TRUE(v.Done);
      EXPECT_EQ(v.Slot, c.slot) << int{c.hw} << "/" << int{c.encoder};
      EXPECT_FALSE(v.DataValid) << "a zero-filled record has no valid copy";
      EXPECT_EQ(obj()->mc_mod->ext_enc_slots[c.slot].RecordAddress, address(rec.data()));
    } else {
      EXPECT_TRUE(v.Error);
      EXPECT_FALSE(v.Done || v.Busy || v.DataValid);
    }
  }
  MC_ZK_InitEndlessPosVtrEnc_typ v{};
  v.Axis = b_.virt();
  v.Encoder = 2;
  v.DataAddress = address(rec.data());
  v.Execute = 1;
  MC_ZK_InitEndlessPosVtrEnc(&v);
  EXPECT_EQ(v.ErrorID, mc::mcERR_AXIS_TYPE);
}

// The cyclic refresh of a homed real axis with a period: the working word 0
// follows the actual position, whole encoder ranges go into the endless
// offset and words 1 and 2, and a damaged copy 1 is reported once and
// repaired by the same write.
TEST_F(EndlessBlocks, CyclicRefreshOfAnAxisRecord) {
  Record r = make_record(0, 0, 0, 0);
  init(address(r.data()));
  mc::McModuloData& m = obj()->modulo;
  m.period = 3600;
  m.enc_range = 4000;
  m.red_enc_revs = 1;
  m.enc_range_mod_period = 400;  // 4000 modulo 3600
  m.endless_offset = 0;
  axis_->homed = 1;
  obj()->PLCopenAxisState = mc::mcAXSTATE_STANDSTILL;
  auto move_to = [&](int32_t x) {
    moviq::put_u32le(reinterpret_cast<uint8_t*>(axis_) + mc::mcAX_MON_POSITION,
                     static_cast<uint32_t>(x));
    mc::refresh_endless_position(obj(), axis_);
  };
  move_to(1500);
  EXPECT_EQ(word(r, 0, 0), 1500);
  EXPECT_TRUE(copy_ok(r, 0) && copy_ok(r, 1));
  move_to(4100);  // one encoder range passed
  EXPECT_EQ(word(r, 0, 0), 100);
  EXPECT_EQ(word(r, 0, 1), 400);
  EXPECT_EQ(m.endless_offset, 4000);
  EXPECT_EQ(std::memcmp(r.data(), r.data() + 20, 20), 0) << "copy 2 equals copy 1";

  r[5] ^= 0x10;  // copy 1 overwritten
  move_to(4200);
  move_to(4300);
  EXPECT_EQ(traces(mc::McTraceFbError, mc::mcFB_INIT_FUNCTION), 1u);
  ASSERT_FALSE(b_.traces().empty());
  EXPECT_EQ(b_.traces().back().info, mc::mcERR_ENDLESS_OVERWRITTEN);
  EXPECT_TRUE(copy_ok(r, 0));
  EXPECT_EQ(word(r, 0, 0), 300);

  // Not while the axis homes, nor while it is not homed.
  obj()->PLCopenAxisState = mc::mcAXSTATE_HOMING;
  move_to(4400);
  EXPECT_EQ(word(r, 0, 0), 300);
  obj()->PLCopenAxisState = mc::mcAXSTATE_STANDSTILL;
  axis_->homed = 0;
  move_to(4500);
  EXPECT_EQ(word(r, 0, 0), 300);
}

// The drive encoders' records: the raw position from the channel's read
// image, summed as it moves, into copy 1 with its CRC and copy 2.
TEST_F(EndlessBlocks, CyclicRefreshOfADriveEncoderRecord) {
  std::array<uint8_t, mcEXT_ENC_RECORD_SIZE> rec{};
  mc::McMod* mod = obj()->mc_mod;
  mc::EndlessPosExtEncSlot& s = mod->ext_enc_slots[1];
  s.RecordAddress = address(rec.data());
  s.ImageOffset = 40;
  s.PreviousRaw = 1000;
  s.Position = 1000;
  s.Spare[0] = 7;
  auto image = [&](int32_t raw) {
    moviq::put_u32le(mod->read_image + 40, static_cast<uint32_t>(raw));
    mc::refresh_ext_encoder_records(mod);
  };
  image(1500);
  EXPECT_EQ(moviq::get_u32le(rec.data()), 0u) << "an inactive slot is not refreshed";
  s.Active = 1;
  image(1500);
  EXPECT_EQ(moviq::get_u32le(rec.data()), 0u) << "nor one whose position the channel does not read";
  s.PositionRead = 1;
  image(1500);
  image(-500);  // moved 2000 back
  EXPECT_EQ(s.Position, -500);
  EXPECT_EQ(moviq::get_u32le(rec.data()), static_cast<uint32_t>(-500));
  EXPECT_EQ(moviq::get_u32le(rec.data() + 4), 0xFFFFFFFFu);
  EXPECT_EQ(moviq::get_u32le(rec.data() + 16), 0u) << "spares are written 0";
  EXPECT_EQ(moviq::get_u32le(rec.data() + 28), mc::CalculateChecksum(rec.data(), 28));
  EXPECT_EQ(std::memcmp(rec.data(), rec.data() + 32, 32), 0);
  EXPECT_EQ(s.Valid, 1);

  // A slot whose image position lies outside the read image is left alone.
  s.ImageOffset = mc::mcREAD_IMAGE_SIZE - 2;
  const auto before = rec;
  mc::refresh_ext_encoder_records(mod);
  EXPECT_EQ(rec, before);
}

}  // namespace
