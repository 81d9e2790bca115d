// The cam-controller programming of the digital cam switches: start
// position and interval for each kind of master and period, the switch
// points and their cam count, the first configuration in its order, and the
// inputs refused before any entry is built.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_cam_switch.h"
#include "mc_frame.h"

namespace {

using fixtures::BenchOptions;
using fixtures::BlockBench;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The entries a build left in the list of the bench's real axis.
struct Built {
  uint16_t par_id;
  int64_t value;  // the value's bytes as an integer, floats as their bits
  uint8_t length;
};

// Reads the axis's list from entry 0 up to the build's count, so it shows everything written
// through this build in write order.
std::vector<Built> built(const mc::ListBuild& l) {
  std::vector<Built> out;
  for (uint16_t i = 0; i < l.count; ++i) {
    const ParListEntry& e = l.obj->par_list.entries[i];
    // The value starts at 0 and only the entry's own bytes are copied over it, so shorter values
    // are zero-extended, never sign-extended: four bytes of 0xFF read as 4294967295, not -1. An
    // entry length above 8 would overrun the field.
    Built b{e.par_id, 0, e.length};
    std::memcpy(&b.value, e.value, e.length);
    out.push_back(b);
  }
  return out;
}

// The bit pattern is widened from unsigned, which matches how built() zero-extends a four-byte
// entry, even for a float with its sign bit set.
int64_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The size assertion comes before the loop because the loop indexes both vectors by the expected
// size. A failed ASSERT only leaves this helper; the calling test runs on.
void expect_entries(const mc::ListBuild& l, const std::vector<Built>& want) {
  ASSERT_FALSE(l.full);
  const std::vector<Built> got = built(l);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].par_id, want[i].par_id) << "entry " << i;
    EXPECT_EQ(got[i].value, want[i].value) << "entry " << i;
    EXPECT_EQ(got[i].length, want[i].length) << "entry " << i;
  }
}

// Fixed to slot 3, so the tests that use it must pass slot 3 to the builders.
uint16_t par(uint8_t p) { return mc::camcon_par(3, p); }

// The period is scaled by the factor and rounded: 36.04 gives 360.4 and so 360, 36.06 gives 361. A
// period of 0.1, one drive unit, counts as none, as do zero and negative ones; the interval is
// then the master period, or 0x40000000 with selection mode 2 if the master has none either.
TEST(CamSwitchTest, StartAndIntervalFollowPeriodAndMasterPeriod) {
  struct Case {
    const char* name;
    int32_t master_period;  // drive units, 0 none
    float period;           // user units
    int32_t start;
    int32_t interval;
    uint8_t selection_mode;
  };
  // Factor 10, whole-period offset 7000: one drive unit is 0.1 user units.
  const Case cases[] = {
      {"period, master period", 3600, 36.04f, 3600 + 7000, 360, 4},
      {"period, no master period", 0, 36.04f, 0, 360, 4},
      {"half unit rounds up", 0, 36.06f, 0, 361, 4},
      {"no period, master period", 3600, 0.1f, 3600 + 7000, 3600, 4},
      {"negative period, master period", 3600, -5.0f, 3600 + 7000, 3600, 4},
      {"no period at all", 0, 0.0f, 0, 0x40000000, 2},
  };
  for (const Case& c : cases) {
    BlockBench bench(BenchOptions{.period = c.master_period, .factor = 10});
    mc::McObj* master = BlockBench::obj(bench.virt());
    // Set for the masters without a period too, where the expected start of 0 shows that the
    // offset is added only together with a master period.
    master->modulo.act_period_offset = 7000;
    mc::CamSwitchTiming t{};
    ASSERT_EQ(mc::cam_switch_timing(*master, c.period, &t), 0) << c.name;
    EXPECT_EQ(t.start, c.start) << c.name;
    EXPECT_EQ(t.interval, c.interval) << c.name;
    EXPECT_EQ(t.selection_mode, c.selection_mode) << c.name;
  }
}

TEST(CamSwitchTest, PeriodThatIsNoNumberOrExceedsTheDriveRangeIsRefused) {
  // With this factor the finite 3.0e6 becomes 3e9 drive units, more than the int32_t interval can
  // hold.
  BlockBench bench(BenchOptions{.factor = 1000});
  const mc::McObj* master = BlockBench::obj(bench.virt());
  for (float p : {kNaN, kInf, -kInf, 3.0e6f}) {
    mc::CamSwitchTiming t{};
    EXPECT_EQ(mc::cam_switch_timing(*master, p, &t), mc::mcERR_INVALID_INPUT) << p;
  }
}

// Each point takes three entries, index, first and last, and a count follows only if the list ends
// before the maximum. The three cases therefore give 1, 7 and 48 entries.
TEST(CamSwitchTest, PointsEndAtTheFirstLastPositionZeroWithTheirCount) {
  BlockBench bench;
  struct Case {
    const char* name;
    uint16_t points_written;
    int count;  // -1: no count entry
  };
  const Case cases[] = {{"first last-on 0", 0, 0}, {"two points", 2, 2}, {"all sixteen", 16, -1}};
  for (const Case& c : cases) {
    float first[16];
    float last[16];
    for (int i = 0; i < 16; ++i) {
      first[i] = 1.0f + static_cast<float>(i);
      // Only the last-on position marks the end; the first-on positions stay nonzero throughout.
      // With two points, last holds 1.5, 2.5 and then zeros.
      last[i] = i < c.points_written || c.points_written == 16 ? 1.5f + static_cast<float>(i) : 0.0f;
    }
    mc::ListBuild l{BlockBench::obj(bench.real())};
    mc::switch_point_entries(l, 3, first, last, 16, 4);
    const std::vector<Built> e = built(l);
    const size_t points = c.points_written;
    ASSERT_EQ(e.size(), 3 * points + (c.count >= 0 ? 1 : 0)) << c.name;
    for (size_t k = 0; k < points; ++k) {
      EXPECT_EQ(e[3 * k].par_id, par(mc::kCamconIndex)) << c.name;
      // Point indices in the drive start at 1, the arrays at 0.
      EXPECT_EQ(e[3 * k].value, static_cast<int64_t>(k + 1)) << c.name;
      EXPECT_EQ(e[3 * k + 1].par_id, par(mc::kCamconFirst)) << c.name;
      EXPECT_EQ(e[3 * k + 1].value, bits(4.0f * first[k])) << c.name;
      EXPECT_EQ(e[3 * k + 2].par_id, par(mc::kCamconLast)) << c.name;
      EXPECT_EQ(e[3 * k + 2].value, bits(4.0f * last[k])) << c.name;
    }
    // With all sixteen points the final entry is a last-on position, so there is no count to look
    // at.
    if (c.count >= 0) {
      EXPECT_EQ(e.back().par_id, par(mc::kCamconCount)) << c.name;
      EXPECT_EQ(e.back().value, c.count) << c.name;
    }
  }
}

TEST(CamSwitchTest, PointsAndHysteresisThatAreNoNumberInDriveUnitsAreRefused) {
  struct Case {
    const char* name;
    float first;
    float last;
    uint16_t result;
  };
  const Case cases[] = {
      {"NaN first", kNaN, 2.0f, mc::mcERR_INVALID_INPUT},
      {"inf last", 1.0f, kInf, mc::mcERR_INVALID_INPUT},
      {"-inf first", -kInf, 2.0f, mc::mcERR_INVALID_INPUT},
      {"overflow with the factor", 1.0f, 3.0e38f, mc::mcERR_INVALID_INPUT},
      // Finite values outside the drive's range go to the drive, which refuses them.
      {"negative", -1.0f, 2.0f, 0},
  };
  for (const Case& c : cases) {
    // The case sits in the second point, so the check has to go beyond the first. The zero in the
    // third ends the list, and the NaN behind it must not turn the accepted negative case into an
    // error.
    float first[4] = {1.0f, c.first, 0.0f, kNaN};
    float last[4] = {1.5f, c.last, 0.0f, kNaN};
    EXPECT_EQ(mc::check_switch_points(first, last, 4, 10), c.result) << c.name;
  }
  // Behind the first last-on position 0 nothing is written, so nothing is checked.
  const float first[3] = {1.0f, 0.0f, kNaN};
  const float last[3] = {2.0f, 0.0f, kInf};
  EXPECT_EQ(mc::check_switch_points(first, last, 3, 10), 0);
  // 3.0e38 is itself a finite float; only its product with the factor 10 overflows.
  for (float h : {kNaN, kInf, 3.0e38f}) {
    EXPECT_EQ(mc::check_track_options(h, 10), mc::mcERR_INVALID_INPUT) << h;
  }
  EXPECT_EQ(mc::check_track_options(0.5f, 10), 0);
}

TEST(CamSwitchTest, FirstConfigurationAllocatesEveryRecordAndSelectsRecordZeroLast) {
  BlockBench bench;
  // The elements not listed are zero, so the last-on position 0 at index 2 ends the list after two
  // points.
  const float first[16] = {10.0f, 40.0f};
  const float last[16] = {20.0f, 50.0f};
  mc::CamSwitchSetup s{};
  s.slot = 3;
  s.input_par_id = 542;
  s.timing = {3600, 360, 4};
  // Delays are given in milliseconds and written in seconds as floats, so 20 becomes 0.02. The
  // hysteresis is scaled by the factor like the positions: 0.25 times 2 is 0.5.
  s.on_ms = 20;
  s.off_ms = 5;
  s.hysteresis = 0.25f;
  s.factor = 2;
  s.first = first;
  s.last = last;
  s.max_points = 16;
  s.mode = mc::mcCAMCON_POSITION;
  mc::ListBuild l{BlockBench::obj(bench.real())};
  mc::camcon_config_entries(l, s);
  std::vector<Built> want = {
      {par(mc::kCamconMode), 0, 2},
      {par(mc::kCamconInput), 542, 2},
      {par(mc::kCamconStart), 3600, 4},
      {par(mc::kCamconInterval), 360, 4},
      {par(mc::kCamconOnDelay), bits(0.02f), 4},
      {par(mc::kCamconOffDelay), bits(0.005f), 4},
      {par(mc::kCamconHysteresis), bits(0.5f), 4},
  };
  // Each of the records 0 to 4 gets the full count of 16 once. The loop leaves record 4 as the one
  // being written, so record 0 has to be chosen again before its points follow.
  for (int r = 0; r < 5; ++r) {
    want.push_back({par(mc::kCamconRecordWritten), r, 1});
    want.push_back({par(mc::kCamconCount), 16, 2});
  }
  want.push_back({par(mc::kCamconRecordWritten), 0, 1});
  for (int k = 0; k < 2; ++k) {
    want.push_back({par(mc::kCamconIndex), k + 1, 2});
    want.push_back({par(mc::kCamconFirst), bits(2.0f * first[k]), 4});
    want.push_back({par(mc::kCamconLast), bits(2.0f * last[k]), 4});
  }
  // Replaces the 16 written to record 0 above with the number of points actually in use.
  want.push_back({par(mc::kCamconCount), 2, 2});
  want.push_back({par(mc::kCamconSelectionMode), 4, 1});  // before the selection: see below
  want.push_back({par(mc::kCamconRecordSelected), 0, 1});
  // The list opens with mode 0 and sets the working mode only here, after timing, points and
  // selection are all in place.
  want.push_back({par(mc::kCamconMode), 2, 2});
  expect_entries(l, want);
}

// The rows fit a turn through records 0 to 3 that moves one further when it meets the active
// record. Written 3 with active 0 wraps to 0 and moves on to 1; written 2 with active 3 moves on
// to 4. After record 4 the turn starts again at 0.
TEST(CamSwitchTest, UpdatesTakeTheRecordsInTurnAndSkipTheActiveOne) {
  struct Case {
    uint8_t written;
    uint8_t active;
    uint8_t next;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 1}, {4, 0, 1},
                        {0, 1, 2}, {2, 3, 4}, {3, 1, 0}, {4, 1, 0}, {1, 2, 3}};
  for (const Case& c : cases) {
    // The unary plus promotes the uint8_t values to int, so a failure prints numbers instead of
    // characters.
    EXPECT_EQ(mc::next_switch_record(c.written, c.active), c.next)
        << "written " << +c.written << " active " << +c.active;
  }
}

TEST(CamSwitchTest, RecordUpdateAndSwitchOffLists) {
  BlockBench bench;
  const float first[16] = {1.0f};
  const float last[16] = {2.0f};
  mc::ListBuild l{BlockBench::obj(bench.real())};
  // Record 2 is filled completely, points and count, before it is selected, so the selection never
  // names a half-written record.
  mc::camcon_record_entries(l, 3, 2, first, last, 16, 1, mc::mcCAMCON_SELECT_AT_BOUNDARY);
  // Appends to the same list, so the expected entries below cover both calls in sequence.
  mc::camcon_off_entries(l, 3, 2, 5);
  const std::vector<Built> want = {
      {par(mc::kCamconSelectionMode), 0, 1},
      {par(mc::kCamconRecordWritten), 2, 1},
      {par(mc::kCamconIndex), 1, 2},
      {par(mc::kCamconFirst), bits(1.0f), 4},
      {par(mc::kCamconLast), bits(2.0f), 4},
      {par(mc::kCamconCount), 1, 2},
      // The drive takes a selection by the mode in force at its write.
      {par(mc::kCamconSelectionMode), 4, 1},
      {par(mc::kCamconRecordSelected), 2, 1},
      // Switching off: mode 0, value 0, module 2 channel 5 onto the constant zero.
      {par(mc::kCamconMode), 0, 2},
      {par(mc::kCamconValue), 0, 1},
      {5776 + 8 * 4 + 2, 292, 2},
  };
  expect_entries(l, want);
}

// The list starts with three block creations and ends with the connections, the logic block's
// value 8 and the variable's value. Between them, type 9 gets parameter 97 on channel 3 but not on
// channel 5, and type 12 gets neither optional entry.
TEST(CamSwitchTest, WiringCreatesTheBlocksAndConfiguresTheOutputByHardwareType) {
  struct Case {
    uint8_t hw_kind;
    uint8_t module;
    uint8_t channel;
    bool encoder_type;
    bool out_config;
  };
  const Case cases[] = {{5, 1, 4, true, true},  {6, 1, 1, true, true},   {9, 1, 3, true, true},
                        {9, 1, 5, false, true}, {12, 1, 2, false, false}, {3, 2, 9, false, true}};
  for (const Case& c : cases) {
    BlockBench bench;
    mc::ListBuild l{BlockBench::obj(bench.real())};
    mc::cam_switch_wiring_entries(l, {3, 1, 6, c.hw_kind, c.module, c.channel, 0xFFFFFFFFu});
    std::vector<Built> want = {
        {777, mc::camcon_par(3, 0), 2},
        {777, mc::logic_par(1, 0), 2},
        {777, mc::variable_par(6, 0), 2},
    };
    if (c.encoder_type) want.push_back({97, 2, 1});
    if (c.out_config) {
      // For type 9, module 1, channel 3 this is parameter 6009 with mask 0xC, following the entry
      // for 97.
      want.push_back({static_cast<uint16_t>(6008 + c.module), mc::cam_switch_output_mask(c.channel), 2});
    }
    // Channels count from 1 and lie 8 apart, with the module as the offset: module 1, channel 3
    // gives 5776 + 16 + 1 = 5793. The output takes its source from the logic block, whose two
    // inputs are the cam controller's parameter 12 and the variable.
    want.push_back({static_cast<uint16_t>(5776 + 8 * (c.channel - 1) + c.module), mc::logic_par(1, 3), 2});
    want.push_back({mc::logic_par(1, 1), mc::camcon_par(3, 12), 2});
    want.push_back({mc::logic_par(1, 2), mc::variable_par(6, 0), 2});
    want.push_back({mc::logic_par(1, 0), 8, 2});
    want.push_back({mc::variable_par(6, 0), 0xFFFFFFFF, 4});
    // expect_entries reports its own lines, so the trace is what tells which hardware case failed.
    SCOPED_TRACE(testing::Message() << "hardware type " << +c.hw_kind << " channel " << +c.channel);
    expect_entries(l, want);
  }
}

// Parameters lie 8 apart with the slot as the offset, on a base of 41472, so slot 7, parameter 18
// gives 41472 + 144 + 7 = 41623.
TEST(CamSwitchTest, CamControllerParIdsAndOutputMasks) {
  EXPECT_EQ(mc::camcon_par(0, 0), 0x7800 + 21 * 512);
  EXPECT_EQ(mc::camcon_par(7, 18), 0x7800 + 21 * 512 + 8 * 18 + 7);
  // Neighbouring channels share a two-bit mask: 1 and 2 give 0x3, 9 and 10 give 0x300. Channels 0
  // and 11 lie outside the range and give 0.
  const uint16_t masks[] = {0, 0x3, 0x3, 0xC, 0xC, 0x30, 0x30, 0xC0, 0xC0, 0x300, 0x300, 0};
  for (uint8_t ch = 0; ch <= 11; ++ch) EXPECT_EQ(mc::cam_switch_output_mask(ch), masks[ch]) << +ch;
}

}  // namespace
