// MC_ZK_HomeVtrEncoder on the block bench: the encoder slot by the drive's
// hardware type, the homing modes' values, the bit block created once per
// drive channel, the wait for 'home position valid', the homing offset read
// back, the endless-position slot set up from the encoder's position data
// block and its record written, the restore from the record, a second
// homing of the encoder aborting the first, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_home_vtr_encoder.h"
#include "mc_modulo.h"
#include "moviq/byte_access.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The parameters of the bit block in the upper bank's first slot (7).
constexpr uint16_t bit(uint8_t p) { return static_cast<uint16_t>(0xAA00 + 8 * p + 7); }
constexpr uint16_t kCreate = 777;
constexpr uint16_t kCommandParIDs[4] = {1310, 1414, 1073, 1074};

uint16_t entry_u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

class HomeVtrEncoderTest : public ::testing::Test {
 protected:
  HomeVtrEncoderTest() { fixtures::plk_telegram_up(b_, entry_); }
  MOVIQAXIS_typ* axis() { return b_.real(); }
  mc::McMod* mod() { return BlockBench::obj(axis())->mc_mod; }
  mc::EndlessPosExtEncSlot& slot(uint8_t s) { return mod()->ext_enc_slots[s]; }
  MC_ZK_HomeVtrEncoder_typ block(uint8_t encoder, uint8_t mode = 1, float position = 0.0f) {
    MC_ZK_HomeVtrEncoder_typ p{};
    p.Axis = axis();
    p.Encoder = encoder;
    p.HomingMode = mode;
    p.Position = position;
    return p;
  }
  // The drive's bit block output as the cyclic read shows it.
  void status(const MC_ZK_HomeVtrEncoder_typ& p, uint8_t bits) { mod()->read_image[p.StatusOffset] = bits; }
  std::vector<BenchAction> lists() { return b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST); }
  std::vector<BenchAction> lib_lists() { return b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_LIB); }
  // The homing command sent last.
  const ParListEntry* command_entry() {
    static std::vector<BenchAction> kept;
    kept = lists();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      for (const ParListEntry& e : it->entries) {
        for (uint16_t id : kCommandParIDs) {
          if (e.par_id == id) return &e;
        }
      }
    }
    return nullptr;
  }
  // Calls the block, answering whatever it waits for as the drive and the
  // manager would (lists done, telegrams echoed, the offset read answered
  // with `offset`, the data block read as `data`), until it reaches
  // `until` or ends.
  void run(MC_ZK_HomeVtrEncoder_typ& p, uint8_t until, int32_t offset = 0,
           const mc::EncPosDataBlock* data = nullptr) {
    p.Execute = 1;
    for (int i = 0; i < 60; ++i) {
      MC_ZK_HomeVtrEncoder(&p);
      if (p.State == until || p.Error != 0 || p.Done != 0 || p.CommandAborted != 0) return;
      switch (p.State) {
        case mc::mcHVE_DATA_WAIT:
          if (data != nullptr) BlockBench::obj(axis())->mc_mod->ext_enc_slots[p.Slot].EncData = *data;
          [[fallthrough]];
        case mc::mcHVE_BIT_BLOCK_WAIT:
        case mc::mcCYC_STEP_READ_WAIT_LIST:
        case mc::mcHVE_COMMAND_WAIT:
        case mc::mcHVE_DATA_INDEX_WAIT:
          b_.complete_list(axis(), ListOutcome::kDone);
          break;
        case mc::mcCYC_STEP_READ_WAIT_TELEGRAM:
          mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 16);
          break;
        case mc::mcHVE_OFFSET_WAIT:
          b_.answer_read(axis(), offset);
          break;
        case mc::mcHVE_OLD_STATUS:
          status(p, 0);  // the drive took the command: the old status goes
          break;
        default:
          break;
      }
    }
    ADD_FAILURE() << "state " << int{p.State};
  }
  // The block's requests in the order it made them.
  std::vector<std::string> requests() const {
    std::vector<std::string> r;
    for (const BenchAction& a : b_.actions()) {
      const auto has = [&a](uint16_t id) {
        return std::any_of(a.entries.begin(), a.entries.end(), [id](const ParListEntry& e) { return e.par_id == id; });
      };
      if (a.subject == 165 && a.action == 265) {
        r.emplace_back("offset");
      } else if (a.subject != mc::mcSUBJECT_PAR_LIST) {
        r.emplace_back("other");
      } else if (a.action == mc::mcACTION_PAR_LIST_LIB) {
        r.emplace_back("bit block");
      } else if (a.action == mc::mcACTION_PAR_LIST_READ) {
        r.emplace_back("data block");
      } else if (has(236)) {
        r.emplace_back("channel");
      } else if (has(mc::mcPAR_POS_DATA_INDEX)) {
        r.emplace_back("index");
      } else {
        r.emplace_back(std::any_of(std::begin(kCommandParIDs), std::end(kCommandParIDs), has) ? "command" : "other");
      }
    }
    return r;
  }
  // A registered record for slot s with a valid copy of the given words.
  void register_record(uint8_t s, int64_t position, uint32_t frac, int32_t offset) {
    mc::EndlessPosExtEncSlot& e = slot(s);
    e.RecordAddress = address(record_.data());
    e.Position = position;
    e.Frac = frac;
    e.Offset = offset;
    mc::write_ext_enc_record(&e);
    e.Position = 0;
    e.Frac = 0;
    e.Offset = 0;
  }
  int64_t record_position() const {
    return static_cast<int64_t>(moviq::get_u32le(record_.data()) |
                                uint64_t{moviq::get_u32le(record_.data() + 4)} << 32);
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  std::array<uint8_t, mcEXT_ENC_RECORD_SIZE> record_{};
};

// An encoder whose data block gives 4096 revolutions of 1000 units: the
// encoder at revolution 10 plus a quarter.
mc::EncPosDataBlock encoder_data() {
  mc::EncPosDataBlock e{};
  e.SingleTurn = 1024;
  e.RevCount = 10;
  e.ActPos = 10250;
  e.MtRangeRevs = 4096;
  e.EncRevsPerLoadRev = 1;
  e.UnitsPerLoadRev = 1000;
  e.IncrPerEncRev = 4096;
  return e;
}

TEST_F(HomeVtrEncoderTest, TheEncoderSelectsItsSlotByTheDrivesHardwareType) {
  struct Row {
    uint8_t hw, encoder;
    int slot;  // -1: refused with 29217
  } rows[] = {{0, 0, 0},   {0, 1, -1},   {0, 2, 1},   {0, 4, 3},   {0, 5, -1},  {1, 3, 2},
              {4, 1, 1},   {9, 0, 0},    {9, 2, -1},  {12, 1, 2},  {12, 0, -1}, {128, 2, 2},
              {128, 1, -1}, {129, 1, 1}, {129, 0, -1}, {129, 4, 3}, {200, 3, 3}, {200, 4, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "hardware " << int{r.hw} << " encoder " << int{r.encoder});
    axis()->hw_kind = static_cast<int8_t>(r.hw);
    MC_ZK_HomeVtrEncoder_typ p = block(r.encoder);
    p.Execute = 1;
    MC_ZK_HomeVtrEncoder(&p);
    if (r.slot < 0) {
      EXPECT_EQ(p.Error, 1);
      EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT);
      EXPECT_EQ(p.Busy, 0);
    } else {
      EXPECT_EQ(p.ErrorID, 0);
      EXPECT_EQ(p.Slot, r.slot);
      EXPECT_EQ(p.Busy, 1);
    }
  }
}

// The bit block: created once per drive channel with the four 'home
// position valid' ParIDs in bits 0..3, read as one byte; a second homing
// (on another encoder) finds it created and goes straight to the reads.
TEST_F(HomeVtrEncoderTest, TheBitBlockIsCreatedOncePerDriveChannel) {
  axis()->hw_kind = 0;
  MC_ZK_HomeVtrEncoder_typ p = block(0);
  run(p, mc::mcHVE_NEW_STATUS);
  ASSERT_EQ(lib_lists().size(), 1u);
  const BenchAction l = lib_lists()[0];
  EXPECT_EQ(l.fb, mc::mcFB_HOME_VTR_ENCODER);
  EXPECT_EQ(l.format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{kCreate, bit(1), bit(9), bit(2), bit(10), bit(17), bit(18), bit(3),
                                               bit(4), bit(11), bit(12), bit(19), bit(20), bit(0)}));
  EXPECT_EQ(entry_u16(l.entries[0]), bit(0));
  EXPECT_EQ(fixtures::entry_i32(l.entries[4]), 1);  // input 1 shifted to bit 1
  EXPECT_EQ(entry_u16(l.entries[5]), 1326);
  EXPECT_EQ(entry_u16(l.entries[6]), 1415);
  EXPECT_EQ(fixtures::entry_i32(l.entries[10]), 3);
  EXPECT_EQ(entry_u16(l.entries[11]), 427);
  EXPECT_EQ(entry_u16(l.entries[12]), 709);
  EXPECT_EQ(entry_u16(l.entries[13]), 4);
  // The read channel carries the packed output only: the virtual encoder
  // has no position to read.
  std::vector<uint16_t> layout;
  for (const BenchAction& a : lists()) {
    for (const ParListEntry& x : a.entries) {
      if (x.par_id == 236) layout.push_back(entry_u16(x));
    }
  }
  EXPECT_EQ(layout, std::vector<uint16_t>{bit(25)});
  ASSERT_NE(command_entry(), nullptr);
  EXPECT_EQ(command_entry()->par_id, 1310);

  b_.clear_actions();
  MC_ZK_HomeVtrEncoder_typ q = block(4);
  run(q, mc::mcHVE_NEW_STATUS);
  EXPECT_TRUE(lib_lists().empty());
  EXPECT_EQ(q.BlockIndex, p.BlockIndex);
  ASSERT_NE(command_entry(), nullptr);
  EXPECT_EQ(command_entry()->par_id, 1074);
}

// On hardware with Encoder2 only the block watches 292 (zero) and 427, and
// Encoder2 (slot 2) shows in bit 1.
TEST_F(HomeVtrEncoderTest, HardwareWithEncoder2OnlyWatchesBit1) {
  axis()->hw_kind = static_cast<int8_t>(128);
  MC_ZK_HomeVtrEncoder_typ p = block(2);
  run(p, mc::mcHVE_NEW_STATUS);
  const BenchAction l = lib_lists().at(0);
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{kCreate, bit(1), bit(9), bit(2), bit(10), bit(17), bit(18), bit(0)}));
  EXPECT_EQ(entry_u16(l.entries[5]), 292);
  EXPECT_EQ(entry_u16(l.entries[6]), 427);
  EXPECT_EQ(command_entry()->par_id, 1073);
  status(p, 0x04);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 0) << "bit 2 is not this encoder's";
  status(p, 0x02);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(p.Busy, 0);
}

TEST_F(HomeVtrEncoderTest, EachHomingModeSendsItsValueModeAndBits) {
  struct Row {
    uint8_t mode;
    float position;
    int32_t offset_value;
    int32_t value;
    uint8_t drive_mode, bits;
  } rows[] = {{1, 2.4f, 0, 2, 0, 0}, {1, -2.5f, 0, -3, 0, 0}, {1, 2.5f, 0, 3, 0, 0},
              {4, 100.0f, 777, 777, 5, 0}, {5, -2.5f, 0, -3, 0, 8}};
  axis()->hw_kind = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int{r.mode} << " position " << r.position);
    MC_ZK_HomeVtrEncoder_typ p = block(2, r.mode, r.position);
    p.OffsetValue = r.offset_value;
    b_.clear_actions();
    run(p, mc::mcHVE_NEW_STATUS);
    const ParListEntry* e = command_entry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->par_id, 1414);
    EXPECT_EQ(e->length, 6);
    EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(e->value)), r.value);
    EXPECT_EQ(e->value[4], r.drive_mode);
    EXPECT_EQ(e->value[5], r.bits);
    p.Execute = 0;
    MC_ZK_HomeVtrEncoder(&p);
  }
}

// Without ReadOffset and without a record the homing ends once the
// encoder's 'home position valid' is set again; no time-out while it waits.
TEST_F(HomeVtrEncoderTest, AHomingEndsWhenHomePositionValidIsSetAgain) {
  axis()->hw_kind = 0;
  MC_ZK_HomeVtrEncoder_typ p = block(4, 1, 500.0f);
  p.Execute = 1;
  run(p, mc::mcHVE_COMMAND_WAIT);
  b_.complete_list(axis(), ListOutcome::kDone);
  status(p, 0x08);  // still set from before
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.State, mc::mcHVE_OLD_STATUS);
  status(p, 0);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.State, mc::mcHVE_NEW_STATUS);
  b_.advance_us(60000000);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.State, mc::mcHVE_NEW_STATUS);
  EXPECT_EQ(p.Busy, 1);
  status(p, 0x08);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(p.HomingOffset, 0);
  EXPECT_EQ(slot(3).Active, 1);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 1) << "held while Execute is TRUE";
  p.Execute = 0;
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.State, mc::mcHVE_IDLE);
}

// A status that stays set from before the command counts as gone once the
// read data aged by a rotation of the channel's records: the network cycle
// x the channel's cycle ratio x the records in turn, in time words.
TEST_F(HomeVtrEncoderTest, AStatusThatStaysSetAgesOut) {
  auto nc_mod = std::make_unique<NcModRecord>();
  nc_mod->cycle_time_us = 10000;
  entry_.nc_mod = nc_mod.get();
  axis()->hw_kind = 0;
  MC_ZK_HomeVtrEncoder_typ p = block(0);
  run(p, mc::mcHVE_COMMAND_WAIT);
  mod()->divisor = 2;
  mod()->records_in_use = 3;
  b_.complete_list(axis(), ListOutcome::kDone);
  status(p, 0x01);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.State, mc::mcHVE_OLD_STATUS);
  b_.advance_us(60000);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.State, mc::mcHVE_OLD_STATUS) << "6 time words do not exceed the limit";
  b_.advance_us(10000);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 1);
  entry_.nc_mod = nullptr;
}

TEST_F(HomeVtrEncoderTest, ReadOffsetGivesTheEncodersHomingOffset) {
  axis()->hw_kind = 0;
  MC_ZK_HomeVtrEncoder_typ p = block(4);
  p.ReadOffset = 1;
  run(p, mc::mcHVE_NEW_STATUS);
  status(p, 0x08);
  run(p, 0xFE, -4321);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(axis()->request.par_id, 1059);
  EXPECT_EQ(p.HomingOffset, -4321);

  // An answer for another ParID is a transfer error.
  p.Execute = 0;
  MC_ZK_HomeVtrEncoder(&p);
  run(p, mc::mcHVE_NEW_STATUS);
  status(p, 0x08);
  run(p, mc::mcHVE_OFFSET_WAIT);
  b_.answer_service(axis(), 1058);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(p.HomingOffset, 0);
}

// A second homing on the same encoder while the first waits for the status
// makes the first report CommandAborted, without error, and leaves the
// slot to the second.
TEST_F(HomeVtrEncoderTest, ASecondHomingOfTheEncoderAbortsTheFirst) {
  axis()->hw_kind = 0;
  MC_ZK_HomeVtrEncoder_typ first = block(2);
  run(first, mc::mcHVE_NEW_STATUS);
  MC_ZK_HomeVtrEncoder_typ other = block(3);
  run(other, mc::mcHVE_NEW_STATUS);
  MC_ZK_HomeVtrEncoder_typ second = block(2);
  run(second, mc::mcHVE_NEW_STATUS);
  MC_ZK_HomeVtrEncoder(&first);
  EXPECT_EQ(first.CommandAborted, 1);
  EXPECT_EQ(first.Error, 0);
  EXPECT_EQ(first.Busy, 0);
  EXPECT_EQ(slot(1).Active, 0) << "the running homing keeps the refresh away";
  MC_ZK_HomeVtrEncoder(&other);
  EXPECT_EQ(other.CommandAborted, 0) << "another encoder's homing runs on";
  EXPECT_EQ(other.Busy, 1);
  status(second, 0x02);
  MC_ZK_HomeVtrEncoder(&second);
  EXPECT_EQ(second.Done, 1);
  EXPECT_EQ(slot(1).Active, 1);
  const auto aborted = std::count_if(b_.traces().begin(), b_.traces().end(), [](const fixtures::BenchTrace& t) {
    return t.event == mc::McTraceFbAborted && t.fb == mc::mcFB_HOME_VTR_ENCODER;
  });
  EXPECT_EQ(aborted, 1);
}

// With a record on a real node: the offset is read, then the encoder's
// position data block (selected by its slot), and the slot and its record
// are set up from it.
TEST_F(HomeVtrEncoderTest, WithARecordTheSlotIsSetUpAndTheRecordWritten) {
  axis()->hw_kind = 0;
  slot(1).RecordAddress = address(record_.data());
  MC_ZK_HomeVtrEncoder_typ p = block(2);
  run(p, mc::mcHVE_NEW_STATUS);
  // The read channel carries Encoder1's actual position as well.
  std::vector<uint16_t> layout;
  for (const BenchAction& a : lists()) {
    for (const ParListEntry& x : a.entries) {
      if (x.par_id == 236) layout.push_back(entry_u16(x));
    }
  }
  EXPECT_EQ(layout, (std::vector<uint16_t>{bit(25), 91}));
  EXPECT_EQ(slot(1).PositionRead, 1);
  status(p, 0x02);
  const mc::EncPosDataBlock data = encoder_data();
  run(p, 0xFE, 250, &data);
  ASSERT_EQ(p.Done, 1) << p.ErrorID << " in " << int{p.State};
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"bit block", "channel", "command", "offset", "index", "data block"}));
  const BenchAction index = lists().back();
  ASSERT_EQ(index.entries.size(), 1u);
  EXPECT_EQ(index.entries[0].par_id, mc::mcPAR_POS_DATA_INDEX);
  EXPECT_EQ(entry_u16(index.entries[0]), 1);
  const mc::EndlessPosExtEncSlot& s = slot(1);
  EXPECT_EQ(static_cast<int64_t>(s.Range), 4096000);
  EXPECT_EQ(s.RangeRemainder, 0u);
  EXPECT_EQ(static_cast<int64_t>(s.Position), 10250);
  EXPECT_EQ(s.PreviousRaw, 10250);
  EXPECT_EQ(s.Offset, 250);
  EXPECT_EQ(record_position(), 10250);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(record_.data() + 12)), 250);
  EXPECT_EQ(moviq::get_u32le(record_.data() + 28), mc::CalculateChecksum(record_.data(), 28));
  EXPECT_EQ(std::memcmp(record_.data(), record_.data() + 32, 32), 0);
  EXPECT_EQ(s.Valid, 1);
  EXPECT_EQ(s.Active, 1);
}

// The restore on a real node: the data block first, the slot corrected
// from the record, the homing command with the restored offset, then the
// status.
TEST_F(HomeVtrEncoderTest, ModeElevenRestoresTheSlotFromTheRecord) {
  axis()->hw_kind = 0;
  // The encoder passed the end of its range (4096000) while the
  // controller was off: the record says near the end, the encoder near 0.
  register_record(1, 4095000, 0, 700);
  MC_ZK_HomeVtrEncoder_typ p = block(2, mc::mcHOMING_MODE_ENC_RESTORE);
  const mc::EncPosDataBlock data = encoder_data();
  run(p, mc::mcHVE_NEW_STATUS, 0, &data);
  EXPECT_EQ(requests(), (std::vector<std::string>{"bit block", "channel", "index", "data block", "command"}));
  const ParListEntry* e = command_entry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->par_id, 1414);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(e->value)), 700 + 4096000);
  EXPECT_EQ(e->value[4], 5);
  EXPECT_EQ(static_cast<int64_t>(slot(1).Position), 10250);
  EXPECT_EQ(record_position(), 10250);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(record_.data() + 12)), 700 + 4096000);
  status(p, 0x02);
  MC_ZK_HomeVtrEncoder(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(p.State, mc::mcHVE_FINISHED);
}

// The virtual encoder keeps its record without a position channel: no
// offset read, and the refresh leaves the slot alone.
TEST_F(HomeVtrEncoderTest, TheVirtualEncoderHasNoOffsetReadAndNoPositionChannel) {
  axis()->hw_kind = 0;
  slot(0).RecordAddress = address(record_.data());
  MC_ZK_HomeVtrEncoder_typ p = block(0);
  p.ReadOffset = 1;
  run(p, mc::mcHVE_NEW_STATUS);
  EXPECT_EQ(slot(0).PositionRead, 0);
  status(p, 0x01);
  const mc::EncPosDataBlock data = encoder_data();
  run(p, 0xFE, 0, &data);
  ASSERT_EQ(p.Done, 1) << p.ErrorID;
  EXPECT_EQ(requests(), (std::vector<std::string>{"bit block", "channel", "command", "index", "data block"}));
  EXPECT_EQ(record_position(), 10250);
  const auto before = record_;
  mod()->read_image[0] = 0x55;
  mc::refresh_ext_encoder_records(mod());
  EXPECT_EQ(record_, before);
}

TEST_F(HomeVtrEncoderTest, ErrorsEndTheHoming) {
  axis()->hw_kind = 0;
  {
    SCOPED_TRACE("bad inputs");
    struct Row {
      uint8_t mode;
      float position;
    } rows[] = {{0, 0.0f}, {2, 0.0f}, {12, 0.0f}, {1, kNaN}, {1, kInf}, {4, -kInf}, {5, 3e9f}, {1, -2.2e9f}};
    for (const Row& r : rows) {
      MC_ZK_HomeVtrEncoder_typ p = block(2, r.mode, r.position);
      p.Execute = 1;
      MC_ZK_HomeVtrEncoder(&p);
      EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT) << int{r.mode} << " " << r.position;
      p.Execute = 0;
      MC_ZK_HomeVtrEncoder(&p);
      EXPECT_EQ(p.Error, 0);
    }
    MC_ZK_HomeVtrEncoder_typ v = block(0);
    v.Axis = b_.virt();
    v.Execute = 1;
    MC_ZK_HomeVtrEncoder(&v);
    EXPECT_EQ(v.ErrorID, mc::mcERR_AXIS_TYPE);
    EXPECT_TRUE(lib_lists().empty());
  }
  {
    SCOPED_TRACE("a restore without a valid record");
    MC_ZK_HomeVtrEncoder_typ p = block(2, mc::mcHOMING_MODE_ENC_RESTORE);
    p.Execute = 1;
    MC_ZK_HomeVtrEncoder(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_PERMANENT_VARIABLE);
    p.Execute = 0;
    MC_ZK_HomeVtrEncoder(&p);
    register_record(1, 5, 0, 0);
    record_[2] ^= 0x5A;
    record_[34] ^= 0x5A;
    p.Execute = 1;
    MC_ZK_HomeVtrEncoder(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_PERMANENT_VARIABLE);
    p.Execute = 0;
    MC_ZK_HomeVtrEncoder(&p);
    slot(1).RecordAddress = 0;
  }
  {
    SCOPED_TRACE("the bit block's list fails");
    MC_ZK_HomeVtrEncoder_typ p = block(2);
    p.Execute = 1;
    MC_ZK_HomeVtrEncoder(&p);
    ASSERT_EQ(p.State, mc::mcHVE_BIT_BLOCK_WAIT);
    b_.complete_list(axis(), ListOutcome::kError);
    MC_ZK_HomeVtrEncoder(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
    p.Execute = 0;
    MC_ZK_HomeVtrEncoder(&p);
    EXPECT_EQ(p.State, mc::mcHVE_IDLE);
  }
  {
    SCOPED_TRACE("the homing command fails");
    MC_ZK_HomeVtrEncoder_typ p = block(2);
    run(p, mc::mcHVE_COMMAND_WAIT);
    b_.complete_list(axis(), ListOutcome::kError);
    MC_ZK_HomeVtrEncoder(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
    EXPECT_EQ(p.Busy, 0);
    p.Execute = 0;
    MC_ZK_HomeVtrEncoder(&p);
  }
  {
    SCOPED_TRACE("a data block without encoder revolutions per load revolution");
    slot(1).RecordAddress = address(record_.data());
    record_ = {};
    MC_ZK_HomeVtrEncoder_typ p = block(2);
    run(p, mc::mcHVE_NEW_STATUS);
    status(p, 0x02);
    mc::EncPosDataBlock data = encoder_data();
    data.EncRevsPerLoadRev = 0;
    run(p, 0xFE, 0, &data);
    EXPECT_EQ(p.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
    EXPECT_EQ(record_position(), 0) << "nothing written";
    EXPECT_EQ(BlockBench::obj(axis())->par_list_lock, 0) << "the list lock is released";
  }
}

}  // namespace
