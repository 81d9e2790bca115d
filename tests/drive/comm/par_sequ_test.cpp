// Parameter sequences of a started drive: downloads and uploads as data
// blocks, starts on the real and the virtual axis, one record per cycle,
// the status bits, and the runs that end with an error.
#include "drive/runtime/par_sequ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "drive_heap.h"
#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;

constexpr uint16_t kData = 750;
constexpr uint16_t kIndex = 751;
constexpr uint16_t kIndexData = 544;
constexpr uint16_t kStartReal = 752;
constexpr uint16_t kStartVax = 636;
// Writable targets of the records.
constexpr uint16_t kUserI4a = 584;
constexpr uint16_t kUserI4b = 585;
constexpr uint16_t kUserR4 = 586;
constexpr uint16_t kCycleFactor = 626;  // 1..10000
constexpr uint16_t kStopAfterTrigger = 416;  // {i32 rest, u16 event}: six bytes

// A short record is six bytes, the ParID and a value of four bytes. The helper does not check the
// width, so the callers must pass exactly four bytes.
Bytes short_record(uint16_t parid, const Bytes& value) { return cat(u16le(parid), value); }
// A long record is twelve bytes, laid out as two slots of six. The ParID 0 in the second slot
// marks it as the continuation of the first. For ParID 416 the first slot carries the i32 rest,
// the second the u16 event, and two zero bytes fill it up.
Bytes long_record(uint16_t parid, const Bytes& six) {
  return cat(cat(cat(u16le(parid), Bytes(six.begin(), six.begin() + 4)), u16le(0)),
             cat(Bytes(six.begin() + 4, six.end()), u16le(0)));
}

// Walks the ring from the read index to the write index, where equal indexes mean empty. The read
// index is not moved, so a second call returns the same entries again.
std::vector<drv::ErrorFifoEntry> entries(const drv::ErrorFifo& f) {
  std::vector<drv::ErrorFifoEntry> out;
  for (uint16_t i = f.read_index; i != f.write_index; i = static_cast<uint16_t>((i + 1) % drv::kErrorFifoEntries))
    out.push_back(f.entry[i]);
  return out;
}

std::vector<std::pair<uint16_t, uint32_t>> numbers(const drv::ErrorFifo& f) {
  std::vector<std::pair<uint16_t, uint32_t>> out;
  for (const drv::ErrorFifoEntry& e : entries(f)) out.emplace_back(e.number, e.info);
  return out;
}

class ParSequ : public drvtest::FrameDrive {
 protected:
  // The block goes to whichever index was selected last, so the index is written first. It stays
  // selected afterwards, and a later transfer on ParID 750 acts on the same sequence.
  uint16_t download(uint16_t index, const Bytes& b) {
    EXPECT_EQ(write(kIndex, u16le(index)).error(), 0);
    return download_block(kData, b).error();
  }
  // The start only arms the run. The first record is written by the next cycle(), which lets a
  // test look at the state between the two.
  uint16_t start(uint16_t parid, uint16_t index) { return write(parid, u16le(index)).error(); }
  uint32_t status() { return axis->sgen.status_cyclic; }
  int32_t user_i4(unsigned i) { return axis->svc.user_i4[i]; }
  const drv::ErrorFifo& real_fifo() { return axis->msgs.error_fifo; }
  const drv::ErrorFifo& vax_fifo() { return axis->vax.error_fifo; }
};

TEST_F(ParSequ, ThreeShortRecordsAreWrittenInThreeCycles) {
  const Bytes seq = cat(cat(short_record(kUserI4a, i32le(11)), short_record(kUserI4b, i32le(22))),
                        short_record(kUserR4, f32le(2.5f)));
  ASSERT_EQ(download(1, seq), 0);
  ASSERT_EQ(start(kStartReal, 1), 0);
  cycle();
  // One record per cycle: after the first cycle the second target must still hold its initial 0.
  EXPECT_EQ(user_i4(0), 11);
  EXPECT_EQ(user_i4(1), 0);
  EXPECT_EQ(status() & drv::kParSequStatusReal, 0u);
  cycle();
  EXPECT_EQ(user_i4(1), 22);
  EXPECT_EQ(axis->svc.user_r4[0], 0.0f);
  EXPECT_EQ(status() & drv::kParSequStatusReal, 0u);
  cycle();
  EXPECT_EQ(axis->svc.user_r4[0], 2.5f);
  // The bit is set in the same cycle that writes the last record, not one cycle later. An active
  // index of 0 means an idle runner, which is unambiguous because sequences are numbered from 1.
  EXPECT_EQ(status() & drv::kParSequStatusReal, drv::kParSequStatusReal);
  EXPECT_EQ(axis->parseq.runner[drv::kParSequRunnerReal].active_index, 0);
  EXPECT_TRUE(entries(real_fifo()).empty());

  // A new start clears the bit until the run has ended again.
  ASSERT_EQ(start(kStartReal, 1), 0);
  cycle();
  EXPECT_EQ(status() & drv::kParSequStatusReal, 0u);
}

TEST_F(ParSequ, ALongRecordWritesSixBytes) {
  ASSERT_EQ(download(4, cat(long_record(kStopAfterTrigger, cat(i32le(1234), u16le(22))),
                             short_record(kUserI4a, i32le(5)))),
            0);
  ASSERT_EQ(start(kStartReal, 4), 0);
  // The long record takes one cycle although it fills two slots: both parts arrive together, and
  // the short record behind it follows in the next cycle.
  cycle();
  EXPECT_EQ(axis->sgen.trig_rest, 1234);
  EXPECT_EQ(axis->sgen.trig_event, 22);
  cycle();
  EXPECT_EQ(user_i4(0), 5);
  EXPECT_NE(status() & drv::kParSequStatusReal, 0u);
}

TEST_F(ParSequ, ARefusedRecordStopsTheRunInItsAxisFifo) {
  ASSERT_EQ(download(2, cat(cat(short_record(kUserI4a, i32le(5)), short_record(kCycleFactor, u32le(20000))),
                             short_record(kUserI4b, i32le(7)))),
            0);
  // The last request's answer in the frame stays as it was.
  ASSERT_EQ(cread(kUserI4a).parid, kUserI4a);
  // A copy of the answer, taken before the run. The runner writes its records inside the drive,
  // and neither an accepted nor a refused one may show up as an answer to the master.
  const CycFrameFrDrv before = node().fr_drv;
  ASSERT_EQ(start(kStartVax, 2), 0);
  // One cycle more than the sequence has records, so a run that went on after the refusal would
  // have written 7 to the third target.
  for (int i = 0; i < 4; ++i) cycle();
  EXPECT_EQ(user_i4(0), 5);
  EXPECT_EQ(user_i4(1), 0);
  // The abort comes first, then its cause. The abort's info holds the records written before the
  // stop in the low word and the sequence index in the high word: one record of sequence 2 gives
  // 0x00020001. The second info is the limit that 20000 exceeded.
  const std::vector<std::pair<uint16_t, uint32_t>> expected = {
      {drv::kErrParSequAborted, 1u | 2u << 16}, {drv::kErrAboveMaxU, 10000}};
  EXPECT_EQ(numbers(vax_fifo()), expected);
  EXPECT_TRUE(entries(real_fifo()).empty());
  EXPECT_EQ(status() & drv::kParSequStatusVax, 0u);
  EXPECT_EQ(node().fr_drv.par_id, before.par_id);
  EXPECT_EQ(0, std::memcmp(node().fr_drv.data, before.data, sizeof before.data));
}

TEST_F(ParSequ, BothRunnersWriteInOneCycle) {
  ASSERT_EQ(download(1, short_record(kUserI4a, i32le(1))), 0);
  ASSERT_EQ(download(2, short_record(kUserI4b, i32le(2))), 0);
  ASSERT_EQ(start(kStartReal, 1), 0);
  ASSERT_EQ(start(kStartVax, 2), 0);
  // Each sequence has a single record, so this one cycle both writes the two values and ends both
  // runs.
  cycle();
  EXPECT_EQ(user_i4(0), 1);
  EXPECT_EQ(user_i4(1), 2);
  EXPECT_EQ(status() & (drv::kParSequStatusReal | drv::kParSequStatusVax),
            drv::kParSequStatusReal | drv::kParSequStatusVax);
}

TEST_F(ParSequ, StartsAndIndexesAreChecked) {
  ASSERT_EQ(download(1, cat(short_record(kUserI4a, i32le(1)), short_record(kUserI4a, i32le(2)))), 0);
  struct Case {
    uint16_t parid;
    Bytes value;
    uint16_t error;
    uint32_t info;
  };
  // For a range error the info is the limit that was broken, 1 or 10; for a missing sequence it is
  // the index asked for. Index 3 is in range but has no data here.
  const Case cases[] = {{kStartReal, u16le(11), drv::kErrAboveMaxU, 10},
                        {kStartVax, u16le(0), drv::kErrBelowMinU, 1},
                        {kStartReal, u16le(3), drv::kErrParSequMissing, 3},
                        {kIndex, u16le(11), drv::kErrAboveMaxU, 10},
                        {kIndexData, cat(u16le(11), u32le(6)), drv::kErrAboveMaxU, 10}};
  for (const Case& c : cases) {
    const auto a = write(c.parid, c.value, drv::kAcycCapacity);
    EXPECT_EQ(a.error(), c.error) << c.parid;
    EXPECT_EQ(a.info(), c.info) << c.parid;
  }
  // The refused index writes must not move the selection, which still stands at 1 from the
  // download.
  EXPECT_EQ(axis->parseq.index, 1);
  ASSERT_EQ(start(kStartReal, 1), 0);
  // No cycle has run since the start, so the sequence still counts as active and the same runner
  // refuses it.
  EXPECT_EQ(write(kStartReal, u16le(1)).error(), drv::kErrParSequActive);
  // The other runner may run the same sequence.
  EXPECT_EQ(start(kStartVax, 1), 0);
}

TEST_F(ParSequ, DownloadsAreKeptUploadedAndReplaced) {
  EXPECT_EQ(write(kIndex, u16le(3)).error(), 0);
  EXPECT_EQ(upload_block(kData).first, drv::kErrParSequUploadMissing);

  // The group selects the index and carries the data.
  const Bytes first = short_record(kUserI4a, i32le(9));
  ASSERT_EQ(download_block(kIndexData, first, cat(u16le(3), u32le(static_cast<uint32_t>(first.size())))).error(), 0);
  EXPECT_EQ(axis->parseq.index, 3);
  EXPECT_EQ(upload_block(kData), std::make_pair(uint16_t{0}, first));

  // A new download replaces the old data; the heap holds only the new.
  const uint32_t used = drvtest::heap_used();
  const Bytes second = short_record(kUserI4a, i32le(10));
  ASSERT_EQ(download(3, second), 0);
  EXPECT_EQ(drvtest::heap_used(), used);
  EXPECT_EQ(upload_block(kData).second, second);
  EXPECT_EQ(download_block(kData, {}).error(), drv::kErrBlockLength);
}

TEST_F(ParSequ, ADownloadOfARunningSequenceIsRefusedAndFreed) {
  const Bytes seq = cat(short_record(kUserI4a, i32le(1)), short_record(kUserI4b, i32le(2)));
  ASSERT_EQ(download(5, seq), 0);
  ASSERT_EQ(start(kStartVax, 5), 0);
  // The start alone makes sequence 5 active, before any cycle. The refused block below must leave
  // the heap at this level.
  const uint32_t used = drvtest::heap_used();
  const auto a = download_block(kData, short_record(kUserI4a, i32le(77)));
  EXPECT_EQ(a.error(), drv::kErrParSequActive);
  EXPECT_EQ(a.info(), 5u);
  EXPECT_EQ(drvtest::heap_used(), used);
  cycle();
  cycle();
  // The run finishes on the data it was started with; the refused 77 never reaches the target.
  EXPECT_EQ(user_i4(0), 1);
  EXPECT_EQ(user_i4(1), 2);
  EXPECT_EQ(upload_block(kData).second, seq);
}

struct TruncatedCase {
  const char* name;
  Bytes block;
  int32_t written;   // ParID 584 afterwards
  uint16_t records;  // records written before the one that does not fit
  // Counts from the start of the record that does not fit, not from the point where its data ends.
  uint32_t left;     // bytes left when the run stopped
};

class Truncated : public ParSequ, public ::testing::WithParamInterface<TruncatedCase> {};

// The sequence lies in a block of exactly its length, so that a read past
// it shows in the sanitized build.
TEST_P(Truncated, ARecordThatDoesNotFitEndsTheRun) {
  const TruncatedCase& c = GetParam();
  auto block = std::make_unique<uint8_t[]>(c.block.size());
  std::memcpy(block.get(), c.block.data(), c.block.size());
  // Puts the block straight into the table, past the download and its checks. The test keeps
  // ownership; the drive only borrows the pointer.
  axis->parseq.seq[6] = {block.get(), static_cast<uint32_t>(c.block.size())};
  ASSERT_EQ(start(kStartReal, 6), 0);
  // At most one record fits in these blocks, so three cycles are enough for each run to stop.
  for (int i = 0; i < 3; ++i) cycle();
  // The entry is cleared before the block is released at the end of the test, or the drive would
  // keep a pointer to freed memory.
  axis->parseq.seq[6] = {};
  EXPECT_EQ(user_i4(0), c.written);
  const std::vector<std::pair<uint16_t, uint32_t>> expected = {
      {drv::kErrParSequAborted, c.records | 6u << 16}, {drv::kErrBlockLength, c.left}};
  EXPECT_EQ(numbers(real_fifo()), expected);
  EXPECT_EQ(status() & drv::kParSequStatusReal, 0u);
  EXPECT_EQ(axis->parseq.runner[drv::kParSequRunnerReal].active_index, 0);
}

// The two cases with 8 bytes left hold a short record and a ParID 0 behind it. That makes it a
// long record needing 12 bytes, so not even its first four value bytes are written.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Truncated,
    ::testing::Values(TruncatedCase{"TooShortForARecord", {0x48, 0x02, 1, 0}, 0, 0, 4},
                      TruncatedCase{"LongRecordCut", cat(short_record(kUserI4a, i32le(3)), u16le(0)), 0, 0, 8},
                      TruncatedCase{"ByteLeftBehindAShortRecord", cat(short_record(kUserI4a, i32le(3)), {7}), 3, 1, 1},
                      TruncatedCase{"HalfALongRecordBehindAShortOne",
                                    cat(short_record(kUserI4a, i32le(4)), cat(short_record(kUserI4b, i32le(1)), u16le(0))),
                                    4, 1, 8}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
