// Data-block transfer of a started drive over both channels: uploads and
// downloads in segments, the protocol's refusals, and the block ParIDs
// whose first segment rides in the opening message.
#include "drive/runtime/blk_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "drive/runtime/parid_tab.h"
#include "started_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::cat;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kUploadParId = id::trace_data;     // a data block read with a before-read handler
constexpr uint16_t kDownloadParId = id::parseq_data;  // a data block written

// What the test handlers see.
Bytes g_source;
// One entry for each handler call, in call order, so comparing the whole vector also shows that no
// extra call happened, for instance one for each segment.
std::vector<uint8_t> g_stages;
Bytes g_received;
// Non-zero makes the download handler refuse the length with this error; SetUp returns it to 0 so
// that a refusal cannot leak into the next test.
uint16_t g_length_error = 0;
// A copy, so that a test can look at the record after the handler has returned. SetUp does not
// clear it, so it means something only once a download of the same test has reached the handler.
drv::ParIdWrRec g_last_rec;

// The length is taken from g_source at this call, so a test has to fill g_source before it reads
// kUploadParId.
void open_test_upload(drv::ParIdWrRec*) {
  drv::init_upload_parid(nullptr, static_cast<uint32_t>(g_source.size()), g_source.data());
}

// Runs once when the length is known and again when the block is complete; the stage tells the two
// calls apart. Both calls are recorded, including one that ends in a refusal.
void take_test_download(drv::ParIdWrRec* rec) {
  g_stages.push_back(drv::blk_download_stage());
  g_last_rec = *rec;
  if (drv::blk_download_stage() == drv::kDownloadCheckLength && g_length_error != 0) {
    drv::pmod_write_error_resp(g_length_error, nullptr);
    return;
  }
  // The bytes are taken at completion only, which is why an empty g_received stands for "no block
  // was completed" in the tests below.
  if (drv::blk_download_stage() == drv::kDownloadComplete)
    g_received.assign(drv::blk_download_data(), drv::blk_download_data() + drv::blk_download_length());
}

// The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, they repeat only after 256 bytes, so
// neighbouring segments of 6 or 252 bytes differ and a swapped or repeated one shows up in the
// comparison.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

class BlkTransfer : public drvtest::StartedDrive {
 protected:
  void SetUp() override {
    StartedDrive::SetUp();
    drv::parid_tab[kUploadParId].handler = &open_test_upload;
    drv::parid_tab[kDownloadParId].handler = &take_test_download;
    drv::parid_tab[id::camaut_idx_and_data_poly_cam].handler = &take_test_download;
    g_stages.clear();
    g_received.clear();
    g_length_error = 0;
  }

  // Writes a block's segments; the answers' ParIDs.
  std::vector<uint16_t> send_segments(const Bytes& block, size_t from, uint16_t capacity) {
    std::vector<uint16_t> answers;
    // Starts behind the bytes that the opening message already carried; 0 when it carried none.
    size_t pos = from;
    while (pos < block.size()) {
      const size_t n = std::min<size_t>(capacity, block.size() - pos);
      // The segment that ends the block needs the last-segment ParID even when it is full: 6 bytes
      // by 6 go out as one last segment, 13 bytes by 6 as 6, 6 and a last one of 1.
      const bool last = pos + n == block.size();
      const Bytes part(block.begin() + static_cast<long>(pos), block.begin() + static_cast<long>(pos + n));
      answers.push_back(
          write(last ? id::blk_write_last_segment : id::blk_write_segment, part, capacity).parid);
      pos += n;
    }
    return answers;
  }

  // Reads a block's segments after its length; all answer bytes.
  Bytes receive_segments(uint32_t length, uint16_t capacity) {
    Bytes all;
    // Left only through the returns. The subtraction cannot wrap, because it is reached only while
    // more than one capacity is left: 13 by 6 goes 13, 7, 1.
    for (uint32_t left = length;;) {
      const bool last = left <= capacity;
      const Answer a = read(last ? id::blk_read_last_segment : id::blk_read_segment, capacity);
      EXPECT_NE(a.parid, 0xFFFF) << "error " << a.error();
      if (a.parid == 0xFFFF) return all;
      all.insert(all.end(), a.data.begin(), a.data.end());
      if (last) return all;
      left -= capacity;
    }
  }
};

struct RoundTrip {
  uint32_t length;
  uint16_t capacity;
};
// GoogleTest finds this overload by the argument's type and uses it to show the parameter in its
// messages.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.length << " bytes by " << c.capacity; }

class BlockRoundTrip : public BlkTransfer, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(BlockRoundTrip, DownloadDeliversTheBlock) {
  const RoundTrip& c = GetParam();
  const Bytes block = pattern(c.length);
  EXPECT_EQ(write(kDownloadParId, u32le(c.length), c.capacity).parid, kDownloadParId);
  const std::vector<uint16_t> answers = send_segments(block, 0, c.capacity);
  // Division rounded up: 13 bytes by 6 take 3 segments, 253 by 252 take 2.
  EXPECT_EQ(answers.size(), (c.length + c.capacity - 1) / c.capacity);
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], i + 1 < answers.size() ? id::blk_write_segment : id::blk_write_last_segment);
  EXPECT_EQ(g_received, block);
  EXPECT_EQ(g_stages, (std::vector<uint8_t>{drv::kDownloadCheckLength, drv::kDownloadComplete}));
  EXPECT_EQ(g_last_rec.parid, kDownloadParId);
  EXPECT_EQ(axis->blk.dl_parid, 0);
  EXPECT_EQ(axis->blk.dl_buffer, nullptr);
}

TEST_P(BlockRoundTrip, UploadSendsTheBlockWithZeroFiller) {
  const RoundTrip& c = GetParam();
  g_source = pattern(c.length);
  const Answer opened = read(kUploadParId, c.capacity);
  ASSERT_EQ(opened.parid, kUploadParId);
  EXPECT_EQ(opened.data, u32le(c.length));
  const Bytes got = receive_segments(c.length, c.capacity);
  if (c.capacity == drv::kCycCapacity) {
    // Every cyclic segment carries 6 bytes; the last one's filler is 0.
    ASSERT_EQ(got.size(), (c.length + 5) / 6 * 6);
    // For 13 bytes, 18 arrive and the last 5 have to be 0.
    EXPECT_TRUE(std::all_of(got.begin() + c.length, got.end(), [](uint8_t b) { return b == 0; }));
  } else {
    ASSERT_EQ(got.size(), c.length);
    // Size of the final segment. Taking 1 off first keeps a full one from counting as 0: 252 by
    // 252 gives 252, and 601 by 252 gives 601 - 504 = 97. The sent size is 4 more than that.
    const uint32_t last = c.length - (c.length - 1) / c.capacity * c.capacity;
    EXPECT_EQ(drv::acycsend_size, last + 4);
  }
  EXPECT_EQ(Bytes(got.begin(), got.begin() + c.length), g_source);
  EXPECT_EQ(axis->blk.up_parid, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockRoundTrip,
                         ::testing::Values(RoundTrip{10, 6}, RoundTrip{6, 6}, RoundTrip{13, 6},
                                           RoundTrip{100, 6}, RoundTrip{252, 252},
                                           RoundTrip{253, 252}, RoundTrip{601, 252}));

TEST_F(BlkTransfer, DiagnosisDataIsAFourByteBlock) {
  drv::diagnosis_data = 0x11223344;
  const Answer opened = read(id::diagnosis_data);
  EXPECT_EQ(opened.data, u32le(4));
  // Four bytes, low byte first, then two bytes of filler up to the cyclic segment's 6.
  EXPECT_EQ(read(id::blk_read_last_segment).data, (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0}));
}

TEST_F(BlkTransfer, ByteStringRowTravelsAsAFixedLengthBlock) {
  // ParID 40 holds 32 bytes: the write opens a download of its fixed length.
  const Bytes text = pattern(32);
  EXPECT_EQ(write(id::motor_order_text, {}, drv::kAcycCapacity).parid, id::motor_order_text);
  EXPECT_EQ(write(id::blk_write_last_segment, text, drv::kAcycCapacity).parid,
            id::blk_write_last_segment);
  EXPECT_EQ(read(id::motor_order_text).data, u32le(32));
  // 32 bytes need six cyclic segments of 6, hence 36 with the filler; the acyclic read below
  // returns exactly 32.
  EXPECT_EQ(Bytes(receive_segments(32, drv::kCycCapacity)).size(), 36u);
  EXPECT_EQ(read(id::motor_order_text, drv::kAcycCapacity).data, u32le(32));
  EXPECT_EQ(receive_segments(32, drv::kAcycCapacity), text);
}

TEST_F(BlkTransfer, SegmentRulesCloseTheTransfer) {
  g_source = pattern(6);
  read(kUploadParId);
  // A 6-byte block must be read with 1061 at once.
  EXPECT_EQ(read(id::blk_read_segment).error(), drv::kErrUploadAlreadyLast);
  // The refusal before this has already closed the upload, so even the right ParID now finds none
  // open.
  EXPECT_EQ(read(id::blk_read_last_segment).error(), drv::kErrUploadNotOpen);

  g_source = pattern(10);
  read(kUploadParId);
  EXPECT_EQ(read(id::blk_read_last_segment).error(), drv::kErrUploadNotLast);
  EXPECT_EQ(axis->blk.up_parid, 0);

  write(kDownloadParId, u32le(10));
  // With 10 bytes announced, 6 cannot be the end of the block.
  EXPECT_EQ(write(id::blk_write_last_segment, pattern(6)).error(), drv::kErrDownloadNotLast);
  EXPECT_EQ(axis->blk.dl_buffer, nullptr);
  EXPECT_EQ(write(id::blk_write_segment, pattern(6)).error(), drv::kErrDownloadNotOpen);

  write(kDownloadParId, u32le(6));
  EXPECT_EQ(write(id::blk_write_segment, pattern(6)).error(), drv::kErrDownloadAlreadyLast);
  EXPECT_EQ(axis->blk.dl_parid, 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(BlkTransfer, OneUploadAndOneDownloadAtATime) {
  g_source = pattern(20);
  read(kUploadParId);
  // The second opening is refused and an abort is needed before the ParID can be read again.
  EXPECT_EQ(read(kUploadParId).error(), drv::kErrUploadOpen);
  EXPECT_EQ(write(id::blk_abort_read_access).parid, id::blk_abort_read_access);
  EXPECT_EQ(read(kUploadParId).parid, kUploadParId);

  write(kDownloadParId, u32le(20));
  EXPECT_EQ(write(kDownloadParId, u32le(20)).error(), drv::kErrDownloadOpen);
  EXPECT_EQ(write(id::blk_abort_write_access).parid, id::blk_abort_write_access);
  EXPECT_EQ(axis->blk.dl_buffer, nullptr);
  EXPECT_EQ(write(kDownloadParId, u32le(20)).parid, kDownloadParId);
}

TEST_F(BlkTransfer, DownloadIsNotOpenedForABadLengthOrWithoutMemory) {
  g_length_error = drv::kErrBlockLength;
  EXPECT_EQ(write(kDownloadParId, u32le(8)).error(), drv::kErrBlockLength);
  EXPECT_EQ(axis->blk.dl_parid, 0);
  g_length_error = 0;
  // The handler accepts both lengths here, so these refusals come after its check: nothing is
  // opened for 0 bytes or for 0xFFFFFFFF.
  EXPECT_EQ(write(kDownloadParId, u32le(0)).error(), drv::kErrNoMemory);
  EXPECT_EQ(write(kDownloadParId, u32le(0xFFFFFFFF)).error(), drv::kErrNoMemory);
  EXPECT_EQ(axis->blk.dl_parid, 0);
}

TEST_F(BlkTransfer, ShortAcyclicSegmentIsRefusedAndClosesTheDownload) {
  write(kDownloadParId, u32le(100), drv::kAcycCapacity);
  // All 100 bytes would fit one acyclic segment, so the last-segment ParID is the right one; the
  // refusal is for bringing only 60.
  EXPECT_EQ(write(id::blk_write_last_segment, pattern(60), drv::kAcycCapacity).error(),
            drv::kErrOutsideRange);
  EXPECT_EQ(axis->blk.dl_parid, 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(BlkTransfer, GroupWithABlockMemberCarriesItsFirstSegmentAcyclically) {
  // 432 = {501 cam data index (u16), 500 cam polynomial data (length)}; the
  // block's bytes start at data offset 12 of the same message.
  const Bytes block = pattern(300);
  Bytes message = cat(u16le(7), u32le(300));
  // The two members take 6 bytes; zeros fill the gap up to the offset where the block begins.
  message.resize(drv::kGroupSegmentOffset, 0);
  message.insert(message.end(), block.begin(), block.begin() + 240);
  EXPECT_EQ(write(id::camaut_idx_and_data_poly_cam, message, drv::kAcycCapacity).parid,
            id::camaut_idx_and_data_poly_cam);
  EXPECT_TRUE(g_received.empty());
  // The opening message held 12 + 240 = 252 bytes, so the remaining 60 follow as a single last
  // segment.
  send_segments(block, 240, drv::kAcycCapacity);
  EXPECT_EQ(g_received, block);
  EXPECT_EQ(g_last_rec.parid, id::camaut_idx_and_data_poly_cam);
  // Both members are still readable from the record at completion, after the segment that followed
  // the opening message.
  EXPECT_EQ(drv::rec_u16(&g_last_rec, 0), 7);
  EXPECT_EQ(drv::rec_u32(&g_last_rec, 1), 300u);
}

TEST_F(BlkTransfer, GroupBlockThatFitsTheFirstMessageCompletesAtOnce) {
  const Bytes block = pattern(20);
  Bytes message = cat(u16le(2), u32le(20));
  message.resize(drv::kGroupSegmentOffset, 0);
  message.insert(message.end(), block.begin(), block.end());
  write(id::camaut_idx_and_data_poly_cam, message, drv::kAcycCapacity);
  EXPECT_EQ(g_received, block);
  // Both stages run within the one write, with no segment ParID sent.
  EXPECT_EQ(g_stages, (std::vector<uint8_t>{drv::kDownloadCheckLength, drv::kDownloadComplete}));
  EXPECT_EQ(axis->blk.dl_parid, 0);
}

// Unlike a plain block ParID, which answers kErrDownloadOpen while a download is open, a group
// write replaces it.
TEST_F(BlkTransfer, GroupDownloadStartsOverAnOpenOne) {
  write(id::camaut_idx_and_data_poly_cam, cat(u16le(1), u32le(12)));
  write(id::blk_write_segment, pattern(6));
  // A second group write discards the first download.
  write(id::camaut_idx_and_data_poly_cam, cat(u16le(2), u32le(8)));
  const Bytes block = pattern(8);
  send_segments(block, 0, drv::kCycCapacity);
  // The 6 bytes sent for the first download must not appear here, and the index below must be the
  // second write's.
  EXPECT_EQ(g_received, block);
  EXPECT_EQ(drv::rec_u16(&g_last_rec, 0), 2);
}

}  // namespace
