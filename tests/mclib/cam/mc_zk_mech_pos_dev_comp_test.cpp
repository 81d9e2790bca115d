// MC_ZK_MechPosDeviationComp on the block bench: the refusals before
// anything is sent, a constant backlash in the variable block, the tables
// as profiles in slots 16..20 with the negative one first and the curve
// blocks over them, the named data objects of CreateOnly, no free slot, and
// the switch-off when the block is disabled.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_save_datmod.h"
#include "mc_vkl.h"
#include "mc_zk_mech_pos_dev_comp.h"
#include "named_profile.h"
#include "oz/vc.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

// Ten drive units per user unit, so the expected values can be worked out by hand: a backlash of
// 5.0 goes out as 50, a start at 100.0 becomes 1000.
constexpr uint32_t kFactor = 10;

fixtures::BenchOptions options() {
  fixtures::BenchOptions o;
  o.factor = kFactor;
  return o;
}

// Joins the low two bytes of an entry, low byte first: 0x34, 0x12 gives 0x1234. The shift binds
// tighter than the OR, and higher bytes are ignored.
uint16_t u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }

// The table inputs hold pointers to these arrays, not copies, so the arrays must outlive each call
// of a block that was filled from them.
const float kPositions[4] = {100.0f, 110.0f, 120.0f, 130.0f};
// Differs from the positive table in sign and size, so that a swap of the two tables shows up in
// SlaveTable.
const float kNegDeviations[4] = {0.0f, 0.2f, 0.3f, 0.1f};
const float kPosDeviations[4] = {0.0f, -0.1f, -0.4f, -0.2f};

class MechPosDevComp : public ::testing::Test {
 protected:
  MechPosDevComp() : vc_(), b_(options()) {
    MOVIQAXIS_typ* a = b_.real();
    a->ctrl_on = 1;
    a->homed = 1;
    obj()->enabled = 1;
    obj()->PLCopenAxisState = 512;
    fixtures::plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    fill(p_);
  }
  // Takes the instance as a parameter because some tests start a second block on the same axis. It
  // sets only these inputs; Enable, Backlash, the names and the internal state keep what they had,
  // so a used instance has to be value-initialized first.
  void fill(MC_ZK_MechPosDeviationComp_typ& p) {
    p.Axis = b_.real();
    p.Mode = 1;
    p.TablePositive = {kPositions, kPosDeviations, 4, {}};
    p.TableNegative = {kPositions, kNegDeviations, 4, {}};
    p.Table = {kPositions, kPosDeviations, 4, {}};
    p.MaxFlangeChangeSpeed = 3.0f;
    p.CompensationTime = 0.01f;
    p.NoiseLimit = 0.2f;
    p.BacklashInertia = 0.5f;
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  void call() { MC_ZK_MechPosDeviationComp(&p_); }
  // Copies the command lists out of the recorded actions in the order they were sent, so back() is
  // the newest. Callers use back() directly, which needs at least one list since the last
  // clear_actions().
  std::vector<BenchAction> lists() {
    std::vector<BenchAction> v;
    for (const BenchAction& a : b_.actions()) {
      if (a.subject == 567 && a.action == 2560) v.push_back(a);
    }
    return v;
  }
  // Plays the drive's status feedback: writes the word where the block looks for it in the read
  // image. StatusOffset comes from the block itself, so call this only after the block has set up
  // its cyclic data; the value takes effect at the next call().
  uint16_t status_value(uint16_t v) {
    std::memcpy(&obj()->mc_mod->read_image[p_.StatusOffset], &v, sizeof v);
    return v;
  }
  // Ends the downloads the block asks for; the slots it used.
  std::vector<uint16_t> downloads(int n) {
    std::vector<uint16_t> slots;
    // Each pass lets the block raise one request (step 4), notes the slot, reports the download
    // done and lets the block take that in.
    for (int i = 0; i < n; ++i) {
      call();
      // Ends early when no download is requested; the result is then shorter than n, which the
      // caller's comparison reports.
      if (p_.Step != 4) break;
      slots.push_back(obj()->cam_download.SlotIndex);
      obj()->cam_download.DoneFlag = 1;
      call();
      // Must be cleared again, or the next request would look finished before it was served.
      obj()->cam_download.DoneFlag = 0;
    }
    return slots;
  }
  // Runs the cyclic set-up (and the encoder read) up to the command list.
  void to_command() {
    // Before each call it answers what the current step waits for: a list in steps 7 and 9, the
    // echoed telegram counter in step 8. The limit of 10 passes keeps a stuck block from hanging
    // the test.
    for (int i = 0; i < 10 && p_.Step != 11 && p_.Error == 0; ++i) {
      if (p_.Step == 9 || p_.Step == 7) b_.complete_list(p_.Axis, ListOutcome::kDone);
      if (p_.Step == 8) obj()->mc_mod->last_counter_echoed = obj()->mc_mod->wait_target;
      call();
    }
    // A fatal failure leaves only this helper, not the test that called it.
    ASSERT_EQ(p_.Step, 11) << p_.ErrorID;
  }

  // Declared before the bench, so it is constructed first and destroyed last.
  oz::Controller vc_;  // the store of named cam data objects
  BlockBench b_;
  mc::McModEntry entry_{};
  MC_ZK_MechPosDeviationComp_typ p_{};
};

TEST_F(MechPosDevComp, BadInputsAreRefusedBeforeAnythingIsSent) {
  using P = MC_ZK_MechPosDeviationComp_typ;
  // Each row breaks one input of an otherwise valid block. Mode 262 is 256 + 6: adding 256 is
  // accepted for modes 1 and 3 in other tests, but does not make base mode 6 valid. The count of
  // 1001 comes with arrays of four points, so it has to be refused before the points are read. A
  // flange speed of 3e38 is still a float, but times 10 it exceeds the largest one, about 3.4e38.
  const struct {
    const char* name;
    void (*set)(P&);
    uint16_t error;
  } cases[] = {
      {"mode 0", [](P& p) { p.Mode = 0; }, 29217},
      {"mode 6", [](P& p) { p.Mode = 6; }, 29217},
      {"mode 262", [](P& p) { p.Mode = 262; }, 29217},
      {"mode 513", [](P& p) { p.Mode = 513; }, 29217},
      {"position source 3", [](P& p) { p.PositionSource = 3; }, 29217},
      {"negative backlash", [](P& p) { p.Backlash = -1.0f; }, 29217},
      {"backlash nan", [](P& p) { p.Backlash = std::numeric_limits<float>::quiet_NaN(); }, 29217},
      {"constant backlash in mode 3", [](P& p) { p.Mode = 3; p.Backlash = 5.0f; }, 29217},
      {"compensation time inf", [](P& p) { p.CompensationTime = std::numeric_limits<float>::infinity(); },
       29217},
      {"name without terminator", [](P& p) { std::memset(p.PositiveObjectName, 'a', 13); }, 29217},
      {"name too long for the drive slot", [](P& p) { std::strcpy(p.NegativeObjectName, "abcdefghijkl"); },
       29217},
      {"no positions", [](P& p) { p.TableNegative.Positions = nullptr; }, 29257},
      {"no deviations", [](P& p) { p.TableNegative.Deviations = nullptr; }, 29257},
      {"1001 points", [](P& p) { p.TableNegative.Count = 1001; }, 29217},
      {"a deviation that is no number",
       [](P& p) {
         // Static because the block reads the array through the pointer after this lambda has
         // returned.
         static const float bad[4] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
         p.TableNegative.Deviations = bad;
       },
       29217},
      {"flange speed beyond a float once scaled", [](P& p) { p.MaxFlangeChangeSpeed = 3e38f; }, 29217},
      {"the virtual axis", nullptr, 29235},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh instance per row; otherwise the bad input of the row before would still be set.
    p_ = P{};
    fill(p_);
    if (c.set != nullptr) {
      c.set(p_);
    } else {
      // The setters capture nothing and so cannot reach the bench; a null setter marks the row
      // that needs its virtual axis.
      p_.Axis = b_.virt();
    }
    p_.Enable = 1;
    call();
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    // The actions are not cleared between rows, so anything sent in an earlier row, or while it
    // was disabled, fails here too.
    EXPECT_TRUE(b_.actions().empty());
    // A refused block must not keep the semaphore, or it would lock out other instances on the
    // axis.
    EXPECT_EQ(obj()->mc_mod->comp_semaphore[0], 0);
    EXPECT_EQ(b_.traces().back().event, 65470);
    p_.Enable = 0;
    call();
    EXPECT_EQ(p_.Error, 0);
    EXPECT_EQ(p_.Step, 0);
  }
}

TEST_F(MechPosDevComp, AConstantBacklashRunsFromTheVariableBlockAndIsSwitchedOffWhenDisabled) {
  p_.Mode = 2;
  p_.Backlash = 5.0f;
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 9) << p_.ErrorID;  // the encoder's ParID is read first
  to_command();
  EXPECT_TRUE(b_.actions(282, 339).empty());  // no profile
  const BenchAction l = lists().back();
  const auto s = static_cast<uint8_t>(p_.VariableSlot);
  auto var = [s](uint8_t p) { return mc::VklParID(mc::mcVKL_VAR, s, p); };
  // The order matters: 1510 is written 0 first and gets the mode only as the last entry, so the
  // drive starts compensating after the variables and their links are in place.
  const std::vector<uint16_t> ids{1510, 777, var(4), var(5), 1514, 1515, 1511, 1513, 1512, 1510};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags, 0x8000);
  EXPECT_EQ(u16(l.entries[0]), 0);
  EXPECT_EQ(u16(l.entries[1]), var(4));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[2]), 0.0f);
  // The positive side (1514) reads variable 4, which holds 0; the negative side (1515) reads
  // variable 5 with the whole backlash, 5.0 * 10 = 50.
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[3]), 5.0f * kFactor);
  EXPECT_EQ(u16(l.entries[4]), var(4));
  EXPECT_EQ(u16(l.entries[5]), var(5));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[6]), 0.01f);
  EXPECT_EQ(u16(l.entries[9]), 2);
  b_.complete_list(p_.Axis, ListOutcome::kDone);
  call();
  // An accepted list is not enough: Active waits for the status word from the drive.
  EXPECT_EQ(p_.Active, 0);
  status_value(7);
  call();
  EXPECT_EQ(p_.Active, 1);
  EXPECT_EQ(p_.Busy, 1);

  // A second instance on the drive channel waits for the first.
  MC_ZK_MechPosDeviationComp_typ second{};
  fill(second);
  second.Enable = 1;
  MC_ZK_MechPosDeviationComp(&second);
  EXPECT_EQ(second.ErrorID, 29302);
  // Clears the refusal, so that the same instance can make a new start further down.
  second.Enable = 0;
  MC_ZK_MechPosDeviationComp(&second);

  b_.clear_actions();
  p_.Enable = 0;
  call();
  const BenchAction off = lists().back();
  const std::vector<uint16_t> off_ids{1510};
  EXPECT_EQ(fixtures::par_ids(off), off_ids);
  EXPECT_EQ(u16(off.entries[0]), 0);
  b_.complete_list(p_.Axis, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Active, 1);  // until the drive reports it off
  EXPECT_EQ(p_.Step, 15);
  status_value(0);
  call();
  EXPECT_EQ(p_.Active, 0);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Step, 0);
  // The semaphore is held until the drive has reported off; only now can the second instance start
  // without 29302.
  EXPECT_EQ(obj()->mc_mod->comp_semaphore[0], 0);
  second.Enable = 1;
  MC_ZK_MechPosDeviationComp(&second);
  EXPECT_EQ(second.Error, 0);
}

TEST_F(MechPosDevComp, TablesBecomeProfilesNegativeFirstAndTheCurveBlocksRunOverThem) {
  p_.Mode = 1;
  p_.ModeOptions = 0x80;
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 4) << p_.ErrorID;
  // The negative table, turned into drive units over the distance from its
  // first point, its deviations negated for the load position.
  for (int i = 0; i < 4; ++i) {
    // For the second point: master 10 * (110 - 100) = 100, slave -(10 * 0.2) = -2.
    EXPECT_FLOAT_EQ(p_.MasterTable[i], kFactor * (kPositions[i] - kPositions[0]));
    EXPECT_FLOAT_EQ(p_.SlaveTable[i], -(kFactor * kNegDeviations[i]));
  }
  EXPECT_EQ(p_.NegativeStart, 1000);
  const mc::CamDownloadRequest& q = obj()->cam_download;
  EXPECT_EQ(q.SlotIndex, 16);
  // The block passes its own buffer, which serves both tables in turn. The positive table may be
  // calculated only after the negative download has ended.
  EXPECT_EQ(q.DataAddress, &p_.Profile);
  EXPECT_EQ(q.DataLength, cam_poly_data_size(static_cast<uint32_t>(p_.Profile.poly_count)));
  EXPECT_EQ(q.ObjectName[0], 0);
  const auto first = b_.actions(282, 339);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].fb, 147);
  obj()->cam_download.DoneFlag = 1;
  call();
  obj()->cam_download.DoneFlag = 0;
  // Slots count from 1 and the array from 0: slot 16 is element 15.
  EXPECT_STREQ(obj()->mc_mod->cam_table_slots[15].Name, "pbc_neg");
  EXPECT_EQ(downloads(1), std::vector<uint16_t>{17});
  EXPECT_STREQ(obj()->mc_mod->cam_table_slots[16].Name, "pbc_pos");
  // The same array now holds the positive table: -(10 * -0.4) = 4.
  EXPECT_FLOAT_EQ(p_.SlaveTable[2], -(kFactor * kPosDeviations[2]));
  to_command();
  const BenchAction l = lists().back();
  const auto s = static_cast<uint8_t>(p_.CurveSlot);
  auto curve = [](uint8_t slot, uint8_t p) { return mc::VklParID(mc::mcVKL_CURVE, slot, p); };
  // The two curve blocks take neighbouring slots, the positive side first, although the negative
  // profile is downloaded first.
  const auto t = static_cast<uint8_t>(s + 1);
  const std::vector<uint16_t> ids{1510,         777,          curve(s, 0), curve(s, 2), curve(s, 24),
                                  curve(s, 1),  curve(s, 0),  1514,        777,         curve(t, 0),
                                  curve(t, 2),  curve(t, 24), curve(t, 1), curve(t, 0), 1515,
                                  1541,         1510};
  ASSERT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(u16(l.entries[3]), 17);                          // the positive profile
  EXPECT_EQ(fixtures::entry_i32(l.entries[4]), -1000);       // from its start
  EXPECT_EQ(u16(l.entries[5]), 113);                         // over the set position
  EXPECT_EQ(u16(l.entries[6]), 1);                           // not cyclic
  EXPECT_EQ(u16(l.entries[7]), curve(s, 8));
  EXPECT_EQ(u16(l.entries[10]), 16);
  EXPECT_EQ(u16(l.entries[14]), curve(t, 8));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[15]), 3.0f * kFactor);
  // Mode 1 combined with ModeOptions 0x80.
  EXPECT_EQ(u16(l.entries[16]), 0x81);
  b_.complete_list(p_.Axis, ListOutcome::kDone);
  call();
  status_value(6);
  call();
  EXPECT_EQ(p_.Active, 1);
  // The starts are reported in user units again: 1000 / 10.
  EXPECT_FLOAT_EQ(p_.ProfileInfo.PositiveStart, 100.0f);
  EXPECT_FLOAT_EQ(p_.ProfileInfo.NegativeStart, 100.0f);

  // Enabled again: the same slots, the curve blocks not created again.
  p_.Enable = 0;
  call();
  b_.complete_list(p_.Axis, ListOutcome::kDone);
  status_value(0);
  call();
  call();
  ASSERT_EQ(p_.Step, 0);
  b_.clear_actions();
  p_.Enable = 1;
  EXPECT_EQ(downloads(2), (std::vector<uint16_t>{16, 17}));
  to_command();
  const BenchAction again = lists().back();
  for (const ParListEntry& e : again.entries) EXPECT_NE(e.par_id, 777);
}

TEST_F(MechPosDevComp, MotorSideTablesAndTheEncoderPositionShapeTheProfileAndItsCurveBlock) {
  // The first deviation is not zero, so the motor-side start visibly moves: 10 * 100 + 10 * 0.5 =
  // 1005.
  static const float deviations[4] = {0.5f, 0.7f, 0.6f, 0.5f};
  const struct {
    const char* name;
    uint16_t mode, source;
    int32_t start, x_offset;
    bool negated;
    uint16_t input;
  } cases[] = {
      // Motor positions looked up at the load position: start and master
      // values include the deviation.
      {"motor side over the set position", 259, 0, 1005, -5000 - 1005, false, 113},
      {"motor side over the encoder", 259, 2, 1000, -5000, false, 0x1234},
      {"load side over the load position", 3, 1, 1000, -5000, true, 1516},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-zero period offset shows that it enters the curve block's x offset (-5000 - 1005 =
    // -6005) but not PositiveStart.
    BlockBench::obj(b_.real())->modulo.act_period_offset = 5000;
    p_ = MC_ZK_MechPosDeviationComp_typ{};
    fill(p_);
    p_.Mode = c.mode;
    p_.PositionSource = c.source;
    p_.CyclicProfile = 1;
    p_.Table = {kPositions, deviations, 4, {}};
    p_.Enable = 1;
    call();
    ASSERT_EQ(p_.Step, 4) << p_.ErrorID;
    EXPECT_EQ(p_.PositiveStart, c.start);
    for (int i = 0; i < 4; ++i) {
      const float d = kFactor * deviations[i];
      const float x = kFactor * (kPositions[i] - kPositions[0]);
      const bool motor = c.mode > 255 && c.source != 2;
      // With motor-side tables the master values carry the deviation, taken relative to the first
      // point: the second is 7 + 100 - 5 = 102 instead of 100. Over the encoder they stay plain
      // distances.
      EXPECT_FLOAT_EQ(p_.MasterTable[i], i == 0 ? 0.0f : motor ? d + x - kFactor * deviations[0] : x);
      EXPECT_FLOAT_EQ(p_.SlaveTable[i], c.negated ? -d : d);
    }
    EXPECT_FLOAT_EQ(p_.ProfileInfo.ProfileMasterPeriod, static_cast<float>(p_.Profile.x_period) / kFactor);
    obj()->cam_download.DoneFlag = 1;
    call();
    obj()->cam_download.DoneFlag = 0;
    // Position source 2 needs the ParID of the encoder from the drive; the answer given here must
    // come back as the curve block's input.
    if (c.source == 2) {
      ASSERT_EQ(p_.Step, 9);
      const uint16_t encoder = 0x1234;
      b_.answer_list_read(p_.Axis, 230, &encoder, 2);
    }
    to_command();
    const BenchAction l = lists().back();
    const auto s = static_cast<uint8_t>(p_.CurveSlot);
    auto curve = [s](uint8_t p) { return mc::VklParID(mc::mcVKL_CURVE, s, p); };
    int32_t x_offset = 0;
    uint16_t input = 0;
    // Starts at a value the block should not send, so that a missing 1515 entry is not mistaken
    // for one written as 0.
    uint16_t negative = 0xFFFF;
    uint16_t curve_mode = 0;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == curve(0)) curve_mode = u16(e);  // the last one counts
      if (e.par_id == curve(24)) x_offset = fixtures::entry_i32(e);
      if (e.par_id == curve(1)) input = u16(e);
      if (e.par_id == 1515) negative = u16(e);
    }
    EXPECT_EQ(x_offset, c.x_offset);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(negative, 0);  // one table
    EXPECT_EQ(curve_mode, 2);  // cyclic
    // Only the low byte of the mode reaches the drive: 259 - 256 = 3.
    EXPECT_EQ(u16(l.entries.back()), 3);
    b_.complete_list(p_.Axis, ListOutcome::kDone);
    call();
    p_.Enable = 0;
    call();
    b_.complete_list(p_.Axis, ListOutcome::kDone);
    call();
    // The next row overwrites p_. An instance that had not finished would leave the semaphore
    // taken and block that row.
    ASSERT_EQ(p_.Step, 0);
    b_.clear_actions();
  }
}

TEST_F(MechPosDevComp, AnExistingObjectIsDownloadedByNameFromTheGivenStarts) {
  // The smallest usable profile: one polynomial whose end, 100, is also the period.
  CamPolyDataN<1> profile{};
  profile.x_period = 100;
  profile.poly_count = 1;
  profile.poly[0].x_end = 100.0f;
  cam_checks::store_named(vc_, "pbc_table", profile);
  p_.Mode = 257;  // the negative start is its own with motor-side tables
  std::strcpy(p_.PositiveObjectName, "pbc_table");
  std::strcpy(p_.NegativeObjectName, "pbc_table");
  p_.PositiveStartPosition = 12.34f;
  p_.NegativeStartPosition = -5.0f;
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 4) << p_.ErrorID;
  EXPECT_EQ(p_.MasterTable[1], 0.0f);  // nothing calculated
  // 12.34 * 10 = 123.4, kept as a whole drive unit; the starts come from the inputs because no
  // table is evaluated.
  EXPECT_EQ(p_.PositiveStart, 123);
  EXPECT_EQ(p_.NegativeStart, -50);
  const mc::CamDownloadRequest& q = obj()->cam_download;
  EXPECT_STREQ(q.ObjectName, "pbc_table");
  // A request carries either a name or an address: here the name with a null address, for
  // calculated tables the address with an empty name.
  EXPECT_EQ(q.DataAddress, nullptr);
  EXPECT_TRUE(b_.actions(301, 341).empty());

  // Only to create it, an existing object is an invalid input.
  p_.Enable = 0;
  call();
  MC_ZK_MechPosDeviationComp_typ other{};
  fill(other);
  std::strcpy(other.PositiveObjectName, "pbc_table");
  other.Mode = 3;
  other.CreateOnly = 1;
  // The first instance was disabled in the middle of a download. It is given the end of that
  // download and a few calls to get back to step 0, so that the second is refused for its name and
  // not for a busy axis.
  obj()->cam_download.DoneFlag = 1;
  call();  // the first instance's download ends
  obj()->cam_download.DoneFlag = 0;
  p_.Enable = 0;
  for (int i = 0; i < 4 && p_.Step != 0; ++i) call();
  other.Enable = 1;
  MC_ZK_MechPosDeviationComp(&other);
  EXPECT_EQ(other.ErrorID, 29217);
}

TEST_F(MechPosDevComp, NoFreeSlotIsADownloadError) {
  // Foreign names in all five slots the block may use leave it none to take or to reuse.
  for (uint16_t s = 16; s <= 20; ++s) std::strcpy(obj()->mc_mod->cam_table_slots[s - 1].Name, "other");
  p_.Mode = 3;
  p_.Enable = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29222);
  EXPECT_TRUE(b_.actions(282, 339).empty());
  // The failure must give back both the download lock and the semaphore, or later starts on this
  // axis would be blocked.
  EXPECT_EQ(obj()->cam_download.DownloadLock[0], 0);
  EXPECT_EQ(obj()->mc_mod->comp_semaphore[0], 0);
}

TEST_F(MechPosDevComp, CreateOnlyMakesTheNamedObjectsNegativeFirstAndCommandsNothing) {
  p_.Mode = 5;
  p_.CreateOnly = 1;
  std::strcpy(p_.PositiveObjectName, "pos_table");
  std::strcpy(p_.NegativeObjectName, "neg_table");
  // A view of the bench's request memory: the block writes the request there, and the test answers
  // in place through ident and done.
  auto& r = *reinterpret_cast<mc::McDataObjRequest*>(b_.data_obj_request());
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 2) << p_.ErrorID;
  EXPECT_STREQ(r.name, "neg_table");
  EXPECT_EQ(r.type, 27);
  EXPECT_EQ(r.option, 0x8000);
  EXPECT_EQ(r.index_bcd, 4096);
  EXPECT_EQ(r.length, cam_poly_data_size(static_cast<uint32_t>(p_.Profile.poly_count)));
  // Different idents for the two objects, so that swapped results would show in ProfileInfo.
  r.ident = 41;
  r.done = 1;
  call();
  ASSERT_EQ(p_.Step, 2) << p_.ErrorID;
  EXPECT_STREQ(r.name, "pos_table");
  r.ident = 42;
  r.done = 1;
  call();
  EXPECT_EQ(p_.ProfileInfo.NegativeObjectIdent, 41);
  EXPECT_EQ(p_.ProfileInfo.PositiveObjectIdent, 42);
  EXPECT_EQ(p_.ProfileInfo.ProfilesCreated, 1);
  EXPECT_EQ(p_.Active, 0);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_TRUE(b_.actions(282, 339).empty());
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(obj()->mc_mod->comp_semaphore[0], 0);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Step, 0);
  EXPECT_EQ(p_.Busy, 0);
  // Disabling sends no switch-off list either, since the compensation was never commanded on.
  EXPECT_TRUE(lists().empty());
}

}  // namespace
