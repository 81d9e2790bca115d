// The cam data slots of a started drive: downloads through ParIDs 500 and
// 432 with their format checks and what ParID 500 then reads back, the
// holders that keep replaced profiles while they are used, the heap that
// the profiles take, the polynomial limit check of ParID 770, and the
// profile evaluation functions.
#include "drive/motion/cam/cam_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/vtr_malloc.h"
#include "cam_download.h"
#include "drive_heap.h"
#include "frame_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::cam_block;
using drvtest::cam_line;
using drvtest::cat;
using drvtest::f32le;
using drvtest::heap_used;
using drvtest::i32le;
using drvtest::PolyRow;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The smallest block: one polynomial, 48 bytes, slave period 500 over a
// master period of 1000.
Bytes smallest() { return cam_block(1000, 500, {cam_line(0, 0.5f, 1000)}); }

uint32_t chunk_size(const void* p) { return static_cast<const uint32_t*>(p)[-1] >> drv::kHeapSizeShift; }

class CamData : public drvtest::CamDownloads<drvtest::FrameDrive> {
 protected:
  drv::CamDataSlots& slots() { return axis->cam_data; }

  // What ParID 500 reads back for the present index: the block, or the
  // error that refused the upload.
  struct Upload {
    uint16_t error;
    Bytes bytes;
  };
  Upload upload() {
    const Answer a = read(id::camaut_cam_poly_data, kAcyc);
    if (a.parid == 0xFFFF) return {a.error(), {}};
    const uint32_t length = moviq::get_u32le(a.data.data());
    Bytes all;
    for (uint32_t left = length;;) {
      const bool last = left <= kAcyc;
      const Answer s = read(last ? id::blk_read_last_segment : id::blk_read_segment, kAcyc);
      if (s.parid == 0xFFFF) return {s.error(), {}};
      all.insert(all.end(), s.data.begin(), s.data.end());
      if (last) break;
      left -= kAcyc;
    }
    all.resize(length);
    return {0, all};
  }

  // The heap taken by the profiles in the holders of all slots.
  uint32_t held_bytes() {
    uint32_t sum = 0;
    for (const auto& slot : slots().holder)
      for (const drv::CamDataHolder& h : slot)
        if (h.profile != nullptr) sum += chunk_size(h.profile);
    return sum;
  }
};

// ---- downloads ----

struct DownloadCase {
  const char* name;
  Bytes bytes;
  uint32_t announced;  // 0: the block's length
  uint16_t slot;
  uint16_t error;      // 0, 5304 or the warning 37111
  uint32_t info;       // the format error, or the difference as f32 bits
  bool stored;         // ParID 500 reads the bytes back (else 5300)
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class CamDownload : public CamData, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(CamDownload, IsCheckedAndReadBack) {
  const DownloadCase& c = GetParam();
  ASSERT_EQ(select(c.slot), 0);
  const uint32_t heap_before = heap_used();
  const Answer a = download(c.bytes, c.announced);
  EXPECT_EQ(a.error(), c.error);
  if (c.error != 0) {
    EXPECT_EQ(a.info(), c.info);
  }
  const Upload u = upload();
  if (c.stored) {
    EXPECT_EQ(u.error, 0);
    EXPECT_EQ(u.bytes, c.bytes);
    EXPECT_EQ(heap_used(), heap_before + ((c.bytes.size() + 3) & ~size_t{3}));
  } else {
    EXPECT_EQ(u.error, drv::kErrCamUploadMissing);
    EXPECT_EQ(heap_used(), heap_before);  // the refused block is returned
  }
  EXPECT_EQ(axis->blk.dl_parid, 0);
  EXPECT_EQ(slots().announced, 0u);
}

Bytes with_reserved(uint32_t reserved) {
  PolyRow p = cam_line(0, 0.5f, 1000);
  p.reserved = reserved;
  return cam_block(1000, 500, {p});
}
Bytes largest() {
  std::vector<PolyRow> polys;
  for (int i = 1; i <= 128; ++i) polys.push_back(cam_line(static_cast<float>(i - 1), 1.0f, static_cast<float>(i)));
  Bytes b = cam_block(128, 128, polys);
  b.resize(drv::kCamDataLengthMax, 0);  // the announced maximum carries 4 bytes more
  return b;
}
uint32_t f32bits(float v) { return std::bit_cast<uint32_t>(v); }

constexpr uint16_t kFmt = drv::kErrCamFormat;
INSTANTIATE_TEST_SUITE_P(
    Table, CamDownload,
    ::testing::Values(
        DownloadCase{"Smallest48Bytes", smallest(), 0, 1, 0, 0, true},
        DownloadCase{"Largest4624Bytes", largest(), 0, 1, 0, 0, true},
        DownloadCase{"Announced47", smallest(), 47, 1, kFmt, 8, false},
        DownloadCase{"Announced4625", smallest(), 4625, 1, kFmt, 8, false},
        DownloadCase{"MasterPeriod0", cam_block(0, 500, {cam_line(0, 0.5f, 0)}), 0, 1, kFmt, 7, false},
        DownloadCase{"Count0", cam_block(1000, 500, {cam_line(0, 0.5f, 1000)}, 0), 0, 1, kFmt, 1, false},
        DownloadCase{"Count129", cam_block(1000, 500, {cam_line(0, 0.5f, 1000)}, 129), 0, 1, kFmt, 1, false},
        DownloadCase{"CountBeyondTheBlock", cam_block(1000, 500, {cam_line(0, 0.5f, 1000)}, 2), 0, 1, kFmt, 1, false},
        DownloadCase{"Count128In48Bytes", cam_block(1000, 500, {cam_line(0, 0.5f, 1000)}, 128), 0, 1, kFmt, 1, false},
        DownloadCase{"StartNot0InAutomatSlot", cam_block(1000, 500, {cam_line(7, 0.5f, 1000)}), 0, 14, kFmt, 2, false},
        DownloadCase{"StartNot0InCurveSlot", cam_block(1000, 500, {cam_line(7, 0.5f, 1000)}), 0, 15, 0, 0, true},
        DownloadCase{"EqualEndX", cam_block(1000, 500, {cam_line(0, 0.5f, 400), cam_line(200, 0, 400), cam_line(200, 0.5f, 1000)}),
                     0, 1, 0, 0, true},
        DownloadCase{"DecreasingEndX", cam_block(1000, 500, {cam_line(0, 0.5f, 600), cam_line(300, 0.5f, 400), cam_line(200, 0.5f, 1000)}),
                     0, 1, kFmt, 4, false},
        DownloadCase{"NegativeEndX", cam_block(1000, 500, {cam_line(0, 0.5f, -1), cam_line(0, 0.5f, 1000)}), 0, 1, kFmt, 4, false},
        DownloadCase{"NaNEndX", cam_block(1000, 500, {cam_line(0, 0.5f, kNaN), cam_line(0, 0.5f, 1000)}), 0, 1, kFmt, 4, false},
        DownloadCase{"ReservedNot0", with_reserved(1), 0, 1, kFmt, 9, false},
        DownloadCase{"LastEndXNotMasterPeriod", cam_block(1000, 500, {cam_line(0, 0.5f, 999)}), 0, 1, kFmt, 5, false},
        DownloadCase{"NaNCoefficient", cam_block(1000, 500, {PolyRow{{0, 0.5f, 0, kNaN, 0, 0, 0}, 1000}}), 0, 1, kFmt, 6,
                     false},
        // Over a master period of 1024 the slopes give y(end) exactly.
        DownloadCase{"SlavePeriodOff1_5", cam_block(1024, 512, {cam_line(0, 0.50146484375f, 1024)}), 0, 1, kFmt, 6, false},
        DownloadCase{"SlavePeriodOff0_5Warns", cam_block(1024, 512, {cam_line(0, 0.50048828125f, 1024)}), 0, 1,
                     drv::kWarnCamSlavePeriod, f32bits(0.5f), true},
        DownloadCase{"SlavePeriodOff0_0625IsAccepted", cam_block(1024, 512, {cam_line(0, 0.50006103515625f, 1024)}), 0, 1,
                     0, 0, true}),
    [](const ::testing::TestParamInfo<DownloadCase>& i) { return std::string(i.param.name); });

TEST_F(CamData, IndexAndGroupDownloadSelectTheSlot) {
  EXPECT_EQ(slots().index, 1u);  // after start-up
  EXPECT_EQ(write(id::camaut_idx_cam_data_upload_download, u16le(21)).error(), drv::kErrAboveMaxU);
  EXPECT_EQ(write(id::camaut_idx_cam_data_upload_download, u16le(0)).error(), drv::kErrBelowMinU);
  EXPECT_EQ(slots().index, 1u);

  // 432 downloads into the slot of its index member, which becomes the index.
  EXPECT_EQ(download_group(15, cam_block(1000, 500, {cam_line(7, 0.5f, 1000)})).error(), 0);
  EXPECT_EQ(slots().index, 15u);
  EXPECT_EQ(upload().bytes, cam_block(1000, 500, {cam_line(7, 0.5f, 1000)}));
  // Index 0 keeps the present index; a longer block takes further segments.
  const Bytes longer = cam_block(1000, 500, {cam_line(7, 0.5f, 300), cam_line(157, 0.5f, 600), cam_line(307, 0.5f, 700),
                                        cam_line(357, 0.5f, 800), cam_line(407, 0.5f, 900), cam_line(457, 0.5f, 950),
                                        cam_line(482, 0.5f, 980), cam_line(497, 0.5f, 1000)});
  ASSERT_GT(longer.size(), kAcyc - drv::kGroupSegmentOffset);
  EXPECT_EQ(download_group(0, longer).error(), 0);
  EXPECT_EQ(slots().index, 15u);
  EXPECT_EQ(upload().bytes, longer);
  // An index above 20 is refused before the download opens; a refused
  // opening keeps the index.
  const Answer high = download_group(21, smallest());
  EXPECT_EQ(high.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(high.info(), 20u);
  EXPECT_EQ(axis->blk.dl_parid, 0);
  EXPECT_EQ(write(id::camaut_idx_and_data_poly_cam, cat(u16le(3), u32le(4625)), kAcyc).info(), 8u);
  EXPECT_EQ(slots().index, 15u);
  // A format error in slot 3 (an automat slot) after a good opening: the
  // index has moved, the slot stays empty.
  EXPECT_EQ(download_group(3, cam_block(1000, 500, {cam_line(7, 0.5f, 1000)})).info(), 2u);
  EXPECT_EQ(slots().index, 3u);
  EXPECT_EQ(upload().error, drv::kErrCamUploadMissing);
  // The download set both automats' refresh flags.
  EXPECT_EQ(axis->camaut[drv::kCamAutReal].slot_refresh, 1);
  EXPECT_EQ(axis->camaut[drv::kCamAutVirtual].slot_refresh, 1);
}

TEST_F(CamData, ARefusedDownloadKeepsTheSlotsProfile) {
  ASSERT_EQ(download(smallest()).error(), 0);
  const CamPolyData* stored = slots().slot[1];
  EXPECT_EQ(download(cam_block(1000, 500, {cam_line(0, 0.5f, 999)})).info(), 5u);
  EXPECT_EQ(slots().slot[1], stored);
  EXPECT_EQ(upload().bytes, smallest());
}

// A profile of eight polynomials (300 bytes: two acyclic segments).
Bytes eight_polys(float a0) {
  std::vector<PolyRow> polys;
  for (int i = 1; i <= 8; ++i) polys.push_back(cam_line(a0 + 50.0f * static_cast<float>(i - 1), 0.5f, 100.0f * static_cast<float>(i)));
  return cam_block(800, 400, polys);
}

TEST_F(CamData, AnOpenUploadKeepsTheProfileItReads) {
  ASSERT_EQ(select(16), 0);
  const Bytes first = eight_polys(3);
  ASSERT_EQ(download(first).error(), 0);
  const Answer opened = read(id::camaut_cam_poly_data, kAcyc);
  ASSERT_EQ(moviq::get_u32le(opened.data.data()), first.size());
  const Answer head = read(id::blk_read_segment, kAcyc);
  ASSERT_EQ(head.data.size(), kAcyc);
  // While the rest is still to be read, the slot is written again and the
  // heap reused by a download into another slot.
  ASSERT_EQ(download(eight_polys(5)).error(), 0);
  ASSERT_EQ(select(17), 0);
  ASSERT_EQ(download(eight_polys(9)).error(), 0);
  const Answer tail = read(id::blk_read_last_segment, kAcyc);
  ASSERT_EQ(tail.parid, id::blk_read_last_segment);
  Bytes all = cat(head.data, tail.data);
  all.resize(first.size());
  EXPECT_EQ(all, first);
  // Once the upload is done, the first profile is released by the next
  // download into its slot.
  ASSERT_EQ(select(16), 0);
  CamPolyData* old = slots().holder[16][0].profile;
  ASSERT_EQ(download(eight_polys(7)).error(), 0);
  EXPECT_NE(slots().holder[16][0].profile, old);
  EXPECT_EQ(upload().bytes, eight_polys(7));
}

// ---- holders, use counts and the heap ----

// A download of a profile distinct by its slope's last digits; its bytes.
Bytes profile(int n) { return cam_block(1000, 500, {PolyRow{{0, 0.5f, 0, 0, 0, 0, static_cast<float>(n) * 1e-30f}, 1000}}); }

TEST_F(CamData, ReplacedProfilesStayWhileUsedAndTheHeapFollowsTheHolders) {
  constexpr uint16_t kSlot = 3;
  ASSERT_EQ(select(kSlot), 0);
  const uint32_t baseline = heap_used();
  auto heap_consistent = [&] { EXPECT_EQ(heap_used(), baseline + held_bytes()); };

  // The first profile stays in the real automat's slot copy.
  ASSERT_EQ(download(profile(1)).error(), 0);
  CamPolyData* p1 = slots().slot[kSlot];
  axis->camaut[drv::kCamAutReal].slot_copy[kSlot] = p1;
  // The second is counted by a curve block.
  ASSERT_EQ(download(profile(2)).error(), 0);
  CamPolyData* p2 = slots().slot[kSlot];
  EXPECT_NE(p2, p1);
  EXPECT_EQ(drv::get_curve_fb_data_ptr(0, nullptr, kSlot), p2);
  EXPECT_EQ(slots().holder[kSlot][1].use_count, 1);
  // The third takes the free holder, a fourth replaces the third.
  ASSERT_EQ(download(profile(3)).error(), 0);
  CamPolyData* p3 = slots().slot[kSlot];
  EXPECT_EQ(slots().holder[kSlot][2].profile, p3);
  ASSERT_EQ(download(profile(4)).error(), 0);
  CamPolyData* p4 = slots().slot[kSlot];
  EXPECT_EQ(slots().holder[kSlot][2].profile, p4);
  heap_consistent();

  // With the fourth in the virtual automat's copy, a fifth finds no holder.
  axis->camaut[drv::kCamAutVirtual].slot_copy[kSlot] = p4;
  const Answer busy = download(profile(5));
  EXPECT_EQ(busy.error(), drv::kErrCamDataInUse);
  EXPECT_EQ(slots().slot[kSlot], p4);
  EXPECT_EQ(upload().bytes, profile(4));
  heap_consistent();  // the refused block went back to the heap

  // Nor does a download for which the heap has no memory: 1009 when it opens.
  {
    const drvtest::HeapExhausted full(*vc);
    EXPECT_EQ(download(profile(6)).error(), drv::kErrNoMemory);
  }
  EXPECT_EQ(slots().slot[kSlot], p4);
  heap_consistent();

  // The curve block moves to the linear profile: the second is free again,
  // but the first holder comes first once the automat lets go of it.
  EXPECT_EQ(drv::get_curve_fb_data_ptr(kSlot, p2, drv::kCamIndexLinear), as_cam_poly_data(drv::one_mod_curve));
  EXPECT_EQ(slots().holder[kSlot][1].use_count, 0);
  axis->camaut[drv::kCamAutReal].slot_copy[kSlot] = nullptr;
  ASSERT_EQ(download(profile(7)).error(), 0);
  EXPECT_EQ(slots().holder[kSlot][0].profile, slots().slot[kSlot]);
  EXPECT_EQ(slots().holder[kSlot][1].profile, p2);
  heap_consistent();
  // Every later download reuses the first holder: however often the slot
  // is written, it holds three profiles and the heap nothing else.
  for (int i = 8; i < 20; ++i) ASSERT_EQ(download(profile(i)).error(), 0);
  EXPECT_EQ(upload().bytes, profile(19));
  int held = 0;
  for (const drv::CamDataHolder& h : slots().holder[kSlot]) held += h.profile != nullptr;
  EXPECT_EQ(held, 3);
  heap_consistent();
}

TEST_F(CamData, CurveBlockBindingChecksTheSlotAndMovesTheUseCounts) {
  ASSERT_EQ(select(16), 0);
  ASSERT_EQ(download(smallest()).error(), 0);
  CamPolyData* p16 = slots().slot[16];
  for (const uint16_t bad : {uint16_t{0}, uint16_t{21}, uint16_t{17}}) {
    SCOPED_TRACE(bad);
    drv::resp_error_no = 0;
    EXPECT_EQ(drv::get_curve_fb_data_ptr(16, p16, bad), nullptr);
    EXPECT_EQ(drv::resp_error_no, bad == 0 ? drv::kErrBelowMinU : bad == 21 ? drv::kErrAboveMaxU : drv::kErrCamDataMissing);
  }
  // Two blocks on slot 16; one rebinds to the same slot: the count holds.
  EXPECT_EQ(drv::get_curve_fb_data_ptr(0, nullptr, 16), p16);
  EXPECT_EQ(drv::get_curve_fb_data_ptr(0xFFFF, nullptr, 16), p16);
  EXPECT_EQ(drv::get_curve_fb_data_ptr(16, p16, 16), p16);
  EXPECT_EQ(slots().holder[16][0].use_count, 2);
  // A block that leaves a profile no holder holds, or leaves twice, never
  // takes another block's count below what it holds.
  EXPECT_NE(drv::get_curve_fb_data_ptr(16, as_cam_poly_data(drv::one_mod), 0xFFFC), nullptr);
  EXPECT_EQ(slots().holder[16][0].use_count, 2);
  for (int i = 0; i < 3; ++i) drv::get_curve_fb_data_ptr(16, p16, 0xFFFF);
  EXPECT_EQ(slots().holder[16][0].use_count, 0);
}

// ---- the polynomial limit check (ParID 770) ----

struct CheckCase {
  const char* name;
  std::vector<PolyRow> polys;
  int32_t y_period;
  uint16_t n;
  uint16_t limit_parid;  // written with `limit` (0: none)
  float limit;
  uint32_t code;         // 0: accepted
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CamCheck : public CamData, public ::testing::WithParamInterface<CheckCase> {};

// The master runs at 100 units/s; the axis limits stay at their defaults
// (far away) except the one a case lowers.
TEST_P(CamCheck, ReportsTheLimitThePolynomialExceeds) {
  const CheckCase& c = GetParam();
  ASSERT_EQ(write(id::camaut_max_speed_master, f32le(100.0f)).error(), 0);
  if (c.limit_parid != 0) {
    ASSERT_EQ(write(c.limit_parid, f32le(c.limit)).error(), 0);
  }
  const Answer d = download(cam_block(1000, c.y_period, c.polys));
  ASSERT_TRUE(d.error() == 0 || d.error() == drv::kWarnCamSlavePeriod) << d.error();
  const Answer a = write(id::camaut_check_cam_poly_data, u16le(c.n));
  if (c.code == 0) {
    EXPECT_EQ(a.parid, id::camaut_check_cam_poly_data);
  } else {
    EXPECT_EQ(a.error(), drv::kWarnCamPolyLimit);
    EXPECT_EQ(a.info(), c.code);
  }
}

const std::vector<PolyRow> kJump = {cam_line(0, 1, 500), cam_line(500.5f, 1, 1000)};
PolyRow quad(float a1, float a2) { return {{0, a1, a2, 0, 0, 0, 0}, 1000}; }

INSTANTIATE_TEST_SUITE_P(
    Table, CamCheck,
    ::testing::Values(
        CheckCase{"Within", {quad(1, 0.0001f)}, 1100, 1, 0, 0, 0},
        CheckCase{"JumpBefore", kJump, 1000, 2, 0, 0, 1},
        CheckCase{"JumpAfter", kJump, 1000, 1, 0, 0, 2},
        // s >= 0, k = 0.02 (200 units/s² at 100 units/s) above 150.
        CheckCase{"AccPos", {quad(0, 0.01f)}, 10000, 1, id::lim_max_acc_pos_dir, 150, 3},
        CheckCase{"AccPosAtLimit", {quad(0, 0.01f)}, 10000, 1, id::lim_max_acc_pos_dir, 200, 0},
        // s >= 0 on the samples, k = -0.0008 (8) above 5.
        CheckCase{"DecPos", {quad(1, -0.0004f)}, 600, 1, id::lim_max_dec_pos_dir, 5, 4},
        // s < 0 (u > 0), k = -0.02 (200) above 150.
        CheckCase{"AccNeg", {quad(0, -0.01f)}, -10000, 1, id::lim_max_acc_neg_dir, 150, 5},
        // s < 0, k = 0.0008 (8) above 5.
        CheckCase{"DecNeg", {quad(-1, 0.0004f)}, -600, 1, id::lim_max_dec_neg_dir, 5, 6},
        // slope 2 (200 units/s) above 150, either way.
        CheckCase{"SpeedPos", {quad(2, 0)}, 2000, 1, id::lim_max_speed_pos_dir, 150, 7},
        CheckCase{"SpeedNeg", {quad(-2, 0)}, -2000, 1, id::lim_max_speed_neg_dir, 150, 8},
        // Slope 0.002 u is sampled at u = 0, 100, .. 900: the tenth point
        // (1.8, 180 units/s) is above 170; the end (2, 200) is not sampled.
        CheckCase{"TenthPointIsSampled", {quad(0, 0.001f)}, 1000, 1, id::lim_max_speed_pos_dir, 170, 7},
        CheckCase{"EndIsNotSampled", {quad(0, 0.001f)}, 1000, 1, id::lim_max_speed_pos_dir, 195, 0},
        CheckCase{"ZeroLengthIsNotSampled", {cam_line(0, 5, 0), cam_line(0, 1, 1000)}, 1000, 1,
                  id::lim_max_speed_pos_dir, 150, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

TEST_F(CamData, CheckNeedsAProfileAndAPolynomialNumber) {
  Answer a = write(id::camaut_check_cam_poly_data, u16le(1));
  EXPECT_EQ(a.error(), drv::kErrCamDataMissing);
  EXPECT_EQ(a.info(), 1u);
  download(cam_block(1000, 1000, kJump));  // stored with 37111
  ASSERT_NE(slots().slot[1], nullptr);
  a = write(id::camaut_check_cam_poly_data, u16le(3));
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(a.info(), 2u);
  EXPECT_EQ(write(id::camaut_check_cam_poly_data, u16le(0)).error(), drv::kErrBelowMinU);
  // The master speed it uses refuses what no speed is.
  for (const float v : {0.0f, kNaN, std::numeric_limits<float>::infinity()}) {
    EXPECT_NE(write(id::camaut_max_speed_master, f32le(v)).error(), 0) << v;
    EXPECT_EQ(axis->camaut[drv::kCamAutReal].active->max_master_speed, 1.0f);
  }
}

// ---- evaluation ----

// A profile with a jump at x = 10, a zero-length polynomial at 20 and a
// polynomial of degree 6 last.
CamPolyDataN<4> eval_profile() {
  return {40, 0, 4,
          {CamPoly{{1, 1, 0, 0, 0, 0, 0}, 10, 0},           // [0, 10): 1 + u
           CamPoly{{20, -0.5f, 0.25f, 0, 0, 0, 0}, 20, 0},  // [10, 20): 20 - u/2 + u²/4
           CamPoly{{99, 0, 0, 0, 0, 0, 0}, 20, 0},          // [20, 20): never picked
           CamPoly{{40, 2, -0.1f, 0.01f, 0, 0, 1e-6f}, 40, 0}}};
}

// The expected value and slope at x, from the polynomial that holds x.
void expected_at(double x, double* y, double* s) {
  struct Polynomial { double start; std::array<double, 7> a; };
  const Polynomial polys[] = {{0, {1, 1, 0, 0, 0, 0, 0}},
                              {10, {20, -0.5, 0.25, 0, 0, 0, 0}},
                              {20, {40, 2, -0.1, 0.01, 0, 0, 1e-6}}};
  const Polynomial& p = x < 10 ? polys[0] : x < 20 ? polys[1] : polys[2];
  const double u = x - p.start;
  *y = 0;
  *s = 0;
  for (int k = 6; k >= 0; --k) *y = *y * u + static_cast<double>(static_cast<float>(p.a[k]));
  for (int k = 6; k >= 1; --k) *s = *s * u + k * static_cast<double>(static_cast<float>(p.a[k]));
}

TEST(CamEval, ValueAndSlopeAgreeInBothPrecisionsAcrossPolynomials) {
  const CamPolyDataN<4> prof = eval_profile();
  const CamPolyData* p = as_cam_poly_data(prof);
  drv::CamAutomat automat{};
  automat.sec.function_mode = drv::kFctNegativeX;
  automat.sec.polys = prof.poly;
  automat.sec.poly_count = prof.poly_count;
  // Inside, at the joins (the polynomial that begins there), and beyond the
  // ends (the first and last extrapolated).
  for (const double x : {-3.0, 0.0, 2.5, 9.999, 10.0, 15.0, 20.0, 33.3, 40.0, 55.0}) {
    SCOPED_TRACE(x);
    double y = 0;
    double s = 0;
    expected_at(x, &y, &s);
    const double tol = 1e-5 * std::max(1.0, std::fabs(y));
    double slope = 0;
    EXPECT_NEAR(drv::diff_poly_modp(&automat, x, p, &slope), y, 1e-9 * std::max(1.0, std::fabs(y)));
    EXPECT_NEAR(slope, s, 1e-9 * std::max(1.0, std::fabs(s)));
    double slope_aut = 0;
    EXPECT_EQ(drv::diff_poly_func(&automat, x, &slope_aut), drv::diff_poly_modp(&automat, x, p, &slope));
    EXPECT_EQ(slope_aut, slope);
    EXPECT_EQ(drv::poly_function(&automat, x), drv::diff_poly_modp(&automat, x, p, &slope));
    EXPECT_NEAR(drv::polynom_function(static_cast<float>(x), p), y, tol);
  }
  // The value of each polynomial at its end, f32 and f64 alike.
  for (int32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const double end = prof.poly[n - 1].x_end;
    const double start = n == 1 ? 0.0 : prof.poly[n - 2].x_end;
    double slope = 0;
    drv::CamAutomat one = automat;
    one.sec.polys = &prof.poly[n - 1];
    one.sec.poly_count = 1;
    const double y = drv::diff_poly_func(&one, end - start, &slope);
    EXPECT_NEAR(drv::polynom_xe(n, prof.poly), y, 1e-6 * std::max(1.0, std::fabs(y)));
    EXPECT_NEAR(drv::diff_polynom_xe(n, prof.poly), slope, 1e-6 * std::max(1.0, std::fabs(slope)));
  }
}

TEST(CamEval, NegativeMasterDistanceCountsAsZeroUnlessTheFunctionModeAllowsIt) {
  const CamPolyDataN<4> prof = eval_profile();
  drv::CamAutomat automat{};
  automat.sec.polys = prof.poly;
  automat.sec.poly_count = prof.poly_count;
  double slope = 0;
  EXPECT_EQ(drv::diff_poly_func(&automat, -3.0, &slope), 1.0);
  EXPECT_EQ(slope, 1.0);
  EXPECT_EQ(drv::poly_function(&automat, -3.0), 1.0);
  EXPECT_EQ(drv::diff_poly_modp(&automat, -3.0, as_cam_poly_data(prof), &slope), 1.0);
  automat.sec.function_mode = drv::kFctNegativeX;
  EXPECT_EQ(drv::poly_function(&automat, -3.0), -2.0);
}

TEST(CamEval, BuiltInProfiles) {
  // The curve block's linear profile gives x itself, the automat's is y = x
  // over one unit, the zero profile has slope 1 from x = 0.
  for (const float x : {-5.0f, 0.25f, 1.0e9f}) EXPECT_EQ(drv::polynom_function(x, as_cam_poly_data(drv::one_mod_curve)), x);
  EXPECT_EQ(drv::polynom_function(0.25f, as_cam_poly_data(drv::one_mod)), 0.25f);
  EXPECT_EQ(drv::one_mod.x_period, 1);
  EXPECT_EQ(drv::one_mod.poly[0].x_end, 1.0f);
  EXPECT_EQ(drv::zero_mod.x_period, 0);
  EXPECT_EQ(drv::zero_mod.poly[0].x_end, 0.0f);
  EXPECT_EQ(drv::polynom_function(3.0f, as_cam_poly_data(drv::zero_mod)), 3.0f);
}

}  // namespace
