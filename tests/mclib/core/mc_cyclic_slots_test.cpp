// The slot tables of a drive channel's cyclic telegram on a POWERLINK axis
// (8 read records of 6 slots, at most four one-byte and two two-byte
// entries each; 6 write slots), with the capacities the start-up gives a
// 20-byte telegram in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mc_boot.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"

namespace {

using mc::CyclicReadAlloc;
using mc::CyclicReadDealloc;
using mc::CyclicReadValid;

class CyclicSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    NcModRecord* m = mctest::module_at(vc_.boot.list(), mctest::kNode5);
    axis_ = static_cast<MOVIQAXIS_typ*>(mc::getP_ObjEle(m, ncAXIS, 0)->user);
    mod_ = mc::mc_obj_of(axis_)->mc_mod;
    mod_->read_capacity = 18;
    mod_->write_capacity = 18;
  }
  struct Placed {
    uint16_t result;
    uint16_t image_offset;
    uint8_t record;
    uint8_t position;
    uint8_t confirmed;
  };
  Placed read(uint16_t par_id, uint8_t size, uint16_t mode = 0, void* dest = nullptr) {
    Placed p{};
    p.result = CyclicReadAlloc(axis_, par_id, size, dest, &p.image_offset, &p.record, &p.position,
                               &p.confirmed, mode);
    return p;
  }

  mctest::McBoot vc_;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McMod* mod_ = nullptr;
};

TEST_F(CyclicSlots, ImagePositionsAreAlignedFramePositionsPacked) {
  const Placed a = read(500, 1);
  const Placed b = read(501, 4);
  const Placed c = read(502, 1);
  for (const Placed& p : {a, b, c}) EXPECT_EQ(p.result, 0);
  EXPECT_EQ(a.image_offset, 0);
  EXPECT_EQ(b.image_offset, 4);
  EXPECT_EQ(c.image_offset, 1);
  EXPECT_EQ(mod_->read_slots[0].frame_pos, 0);
  EXPECT_EQ(mod_->read_slots[1].frame_pos, 1);
  EXPECT_EQ(mod_->read_slots[2].frame_pos, 5);
  EXPECT_EQ((std::vector<uint8_t>{a.position, b.position, c.position}),
            (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(mod_->records_in_use, 1);
  EXPECT_EQ(mod_->read_slots_allocated, 3);
}

TEST_F(CyclicSlots, ARecordTakesSixEntriesFourOfOneByteAndTwoOfTwo) {
  // Six two-byte entries: two fit a record, so they fill records 0..2.
  std::vector<uint8_t> records;
  for (uint16_t p = 0; p < 6; ++p) records.push_back(read(600 + p, 2).record);
  EXPECT_EQ(records, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2}));
  // One-byte entries fill up record 0 to four, then its slot count of six.
  std::vector<uint8_t> ones;
  for (uint16_t p = 0; p < 5; ++p) ones.push_back(read(700 + p, 1).record);
  EXPECT_EQ(ones, (std::vector<uint8_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(mod_->record_counts[0].one_byte, 4);
  EXPECT_EQ(mod_->record_counts[0].two_byte, 2);
  // The record's six slots are used: a four-byte entry goes on.
  EXPECT_EQ(read(800, 4).record, 1);
  EXPECT_EQ(mod_->records_in_use, 3);
}

TEST_F(CyclicSlots, AnEntryNeverLeavesItsRecordsImageAreaNorItsCapacity) {
  // A capacity above the record's 20 image bytes: the image area bounds the
  // record to five four-byte entries, where the slot count would allow six.
  mod_->read_capacity = 40;
  std::vector<uint8_t> records;
  for (uint16_t p = 0; p < 7; ++p) records.push_back(read(900 + p, 4).record);
  EXPECT_EQ(records, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(mod_->read_slots[4].image_offset, 16);
  EXPECT_EQ(mod_->read_slots[6].image_offset, 20);
  mod_->read_capacity = 8;
  EXPECT_EQ(read(950, 4).record, 2);
  EXPECT_EQ(read(951, 4).record, 2);
  EXPECT_EQ(read(952, 2).record, 3);
}

TEST_F(CyclicSlots, SharingAndTheEveryRecordMode) {
  const Placed first = read(400, 2);
  const Placed again = read(400, 2);
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.image_offset, first.image_offset);
  EXPECT_EQ(mod_->read_slots_allocated, 1);
  // A ParID in one record cannot be read in every record.
  EXPECT_EQ(read(400, 2, 1).result, mc::mcERR_CYC_READ_MODE);
  // Mode 1 places the ParID once in each of the eight records.
  const Placed every = read(401, 4, 1);
  EXPECT_EQ(every.result, 0);
  for (uint32_t r = 0; r < mc::mcREAD_RECORDS; ++r) {
    bool found = false;
    for (uint32_t k = 0; k < 6; ++k) found = found || mod_->read_slots[r * 6 + k].par_id == 401;
    EXPECT_TRUE(found) << r;
  }
  EXPECT_EQ(mod_->records_in_use, 1);
  // A mode-0 request for it shares the first slot found.
  const Placed shared = read(401, 4);
  EXPECT_EQ(shared.image_offset, every.image_offset);
  EXPECT_EQ(CyclicReadValid(axis_, 401, 1), 0);
  EXPECT_EQ(mod_->read_slots[1].confirmed, 1);
  EXPECT_EQ(CyclicReadValid(axis_, 400, 1), mc::mcERR_CYC_CONFIG);  // in one record only
}

TEST_F(CyclicSlots, ReleaseOnlyTheLastEntryOfARecordAndNeverAConfirmedOne) {
  read(300, 4);
  read(301, 4);
  EXPECT_EQ(CyclicReadDealloc(axis_, 300, 0), mc::mcERR_CYC_CONFIG);  // 301 follows it
  EXPECT_EQ(mod_->read_slots[0].par_id, 300);
  EXPECT_EQ(CyclicReadDealloc(axis_, 301, 0), 0);
  EXPECT_EQ(CyclicReadDealloc(axis_, 300, 0), 0);
  EXPECT_EQ(mod_->records_in_use, 0);  // the slot that opened record 0 is gone
  EXPECT_EQ(mod_->record_counts[0].bytes_used, 0);
  EXPECT_EQ(CyclicReadDealloc(axis_, 300, 0), mc::mcERR_CYC_CONFIG);  // empty tables
  read(302, 2);
  ASSERT_EQ(CyclicReadValid(axis_, 302, 0), 0);
  EXPECT_EQ(CyclicReadDealloc(axis_, 302, 0), 0);
  EXPECT_EQ(mod_->read_slots[0].par_id, 302);  // confirmed: it stays
}

TEST_F(CyclicSlots, SizesOtherThanOneTwoOrFourAreRefused) {
  uint8_t slot = 0, confirmed = 0;
  EXPECT_EQ(read(100, 3).result, mc::mcERR_CYC_SIZE);
  EXPECT_EQ(mc::CyclicWriteAlloc(axis_, 100, 0, nullptr, &slot, &confirmed), mc::mcERR_CYC_SIZE);
  uint16_t offset = 0;
  uint8_t position = 0;
  EXPECT_EQ(mc::CycReadPMAlloc(axis_, 100, 8, 0, &offset, &position), mc::mcERR_CYC_SIZE);
  EXPECT_EQ(mc::CycReadPMAlloc(axis_, 100, 4, 8, &offset, &position), mc::mcERR_CYC_SIZE);
}

TEST_F(CyclicSlots, WriteEntriesChainThroughTheToDriveData) {
  uint8_t slot = 0, confirmed = 0;
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 234, 1, nullptr, &slot, &confirmed), 0);
  EXPECT_EQ(slot, 0);
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 700, 4, nullptr, &slot, &confirmed), 0);
  EXPECT_EQ(mod_->write_slots[1].position, 1u);
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 701, 4, nullptr, &slot, &confirmed), 0);
  EXPECT_EQ(mod_->write_slots[2].position, 5u);
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 702, 4, nullptr, &slot, &confirmed), 0);
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 703, 4, nullptr, &slot, &confirmed), 0);  // ends at 17
  EXPECT_EQ(mc::CyclicWriteAlloc(axis_, 704, 2, nullptr, &slot, &confirmed),
            mc::mcERR_CYC_WRITE_FULL);  // 17 + 2 > 18
  EXPECT_EQ(mc::CyclicWriteAlloc(axis_, 704, 1, nullptr, &slot, &confirmed), 0);
  EXPECT_EQ(mod_->write_slots_in_use, 6);
  EXPECT_EQ(mc::CyclicWriteAlloc(axis_, 705, 1, nullptr, &slot, &confirmed),
            mc::mcERR_CYC_WRITE_FULL);  // all six slots used
  // Shared, released only from the end, confirmed ones kept.
  int source = 0;
  ASSERT_EQ(mc::CyclicWriteAlloc(axis_, 700, 4, &source, &slot, &confirmed), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(mod_->write_slots[1].source, &source);
  EXPECT_EQ(mc::CyclicWriteDealloc(axis_, 700), mc::mcERR_CYC_CONFIG);
  EXPECT_EQ(mc::CyclicWriteValid(axis_, 704), 0);
  EXPECT_EQ(mc::CyclicWriteDealloc(axis_, 704), 0);
  EXPECT_EQ(mod_->write_slots[5].par_id, 704);
  EXPECT_EQ(mc::CyclicWriteValid(axis_, 999), mc::mcERR_CYC_CONFIG);
  EXPECT_EQ(mc::CyclicWriteDealloc(axis_, 999), 0);  // not in the table
}

TEST_F(CyclicSlots, PowerMeterPlacementAndRelease) {
  uint16_t offset = 0;
  uint8_t position = 0;
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 1143, 4, 3, &offset, &position), 0);
  EXPECT_EQ(offset, 3 * 20);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(mod_->records_in_use, 4);
  EXPECT_EQ(mc::CycReadPMDeAlloc(axis_, 3, 1143), 0);
  EXPECT_EQ(mod_->records_in_use, 3);
  EXPECT_EQ(mod_->read_slots_allocated, 0);
  EXPECT_EQ(mc::CycReadPMDeAlloc(axis_, 3, 1143), 0);  // not there: left alone
}

TEST_F(CyclicSlots, AnEntryGivenBackInTheMiddleOfARecordLeavesTheOthersInPlace) {
  // Record 0: 600 (2 bytes), 601 (4), 602 (1); the middle one goes back.
  uint16_t offset = 0;
  uint8_t position = 0;
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 600, 2, 0, &offset, &position), 0);
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 601, 4, 0, &offset, &position), 0);
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 602, 1, 0, &offset, &position), 0);
  const mc::CyclicReadSlot kept = mod_->read_slots[2];
  ASSERT_EQ(mc::CycReadPMDeAlloc(axis_, 0, 601), 0);

  // The entry after the freed one is still found and confirmed, and the
  // next entry goes after it, behind its data (the drive keeps the freed
  // entry's place until it is written again).
  EXPECT_EQ(CyclicReadValid(axis_, 602, 0), 0);
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 603, 4, 0, &offset, &position), 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(mod_->read_slots[2].par_id, 602);
  EXPECT_EQ(mod_->read_slots[2].frame_pos, kept.frame_pos);
  EXPECT_EQ(mod_->read_slots[2].image_offset, kept.image_offset);
  EXPECT_EQ(mod_->read_slots[3].frame_pos, 7);
  EXPECT_NE(mod_->read_slots[3].image_offset, kept.image_offset);
  EXPECT_EQ(mc::CycReadPMDeAlloc(axis_, 0, 602), 0);
  EXPECT_EQ(mod_->read_slots[2].par_id, 0);
  EXPECT_EQ(mod_->read_slots[3].par_id, 603);

  // A shared read finds an entry behind a free slot instead of placing it
  // again.
  const Placed again = read(603, 4);
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.position, 3);

  // No room after the last entry: the record takes nothing more, though
  // slots before it are free.
  ASSERT_EQ(mc::CycReadPMAlloc(axis_, 604, 4, 0, &offset, &position), 0);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(mc::CycReadPMAlloc(axis_, 605, 4, 0, &offset, &position), mc::mcERR_CYC_SIZE);
}

}  // namespace
