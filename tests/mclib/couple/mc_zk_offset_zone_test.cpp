// MC_ZK_OffsetZone on the block bench (the slave its real axis, the master
// its virtual axis). The zone in the master's drive units: the zone's master
// by the master source, the interval from its input or the master's period,
// the zone's start and end, the end wrapped over the interval's boundary, and
// the zones the drive cannot run. The block: its drive blocks, the zone mode
// with its limits and zone sent when they change, a shift up to ShiftDone,
// the stop, the coupling's end, and its errors.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_slots.h"
#include "mc_zk_offset_zone.h"
#include "mc_zk_shift.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(OffsetZone, TheZoneInTheMastersDriveUnits) {
  // Rows with a nonzero result leave zone empty, since the loop does not read it for them.
  struct Case {
    const char* name;
    float start, end, interval;
    mc::OffsetZoneMaster master;
    uint16_t result;
    mc::OffsetZone zone;
  };
  // The fields are factor, rounding and period. In these rows the rounding is half a drive unit
  // expressed in axis units, 0.5 / factor, so factor 10 goes with 0.05. A period of 0 means the
  // master has none to fall back on when the interval input is 0.
  const mc::OffsetZoneMaster unit{1, 0.5f, 0};
  const mc::OffsetZoneMaster modulo{1, 0.5f, 8000};
  const mc::OffsetZoneMaster tenths{10, 0.05f, 0};
  // An end at or before the start moves on by one interval: 350..10 in 360 becomes 350..370, 5..5
  // becomes 5..365 and an end of -10 becomes 350. Only one interval is added, so -400 becomes -40,
  // still before the start of 10, and is refused. An end after the start is not wrapped: 10..400
  // is 390 long, more than 360. The end must also fit after the wrap: 1.0e9 + 2.1e9 = 3.1e9 lies
  // beyond 2^31. In tenths, 1.05 gives 10.5 and then 370.5, with the fraction kept.
  const Case cases[] = {
      {"inside the interval", 10.0f, 200.0f, 360.0f, unit, 0, {360, 10.0f, 200.0f}},
      {"over the boundary: the end one interval on", 350.0f, 10.0f, 360.0f, unit, 0,
       {360, 350.0f, 370.0f}},
      {"start and end equal: the whole interval", 5.0f, 5.0f, 360.0f, unit, 0, {360, 5.0f, 365.0f}},
      {"in tenths, rounded interval, unrounded zone", 35.0f, 1.05f, 36.0f, tenths, 0,
       {360, 350.0f, 370.5f}},
      {"interval 0: the master's period", 100.0f, 7900.0f, 0.0f, modulo, 0, {8000, 100.0f, 7900.0f}},
      {"a given interval before the period", 10.0f, 20.0f, 360.0f, modulo, 0, {360, 10.0f, 20.0f}},
      {"ZoneStart beyond the interval", 400.0f, 10.0f, 360.0f, unit, 29217, {}},
      {"a zone longer than the interval", 10.0f, 400.0f, 360.0f, unit, 29217, {}},
      {"interval 0 without a period", 0.1f, 0.4f, 0.0f, {1000, 0.0005f, 0}, 29217, {}},
      {"negative interval", 0.0f, 10.0f, -360.0f, unit, 29217, {}},
      {"interval beyond the drive's", 0.0f, 10.0f, 3.0e9f, unit, 29217, {}},
      {"negative ZoneStart", -10.0f, 10.0f, 360.0f, unit, 29217, {}},
      {"negative ZoneEnd: one interval on", 10.0f, -10.0f, 360.0f, unit, 0, {360, 10.0f, 350.0f}},
      {"ZoneEnd more than an interval back", 10.0f, -400.0f, 360.0f, unit, 29217, {}},
      {"wrapped end beyond 2^31", 2.0e9f, 1.0e9f, 2.1e9f, unit, 29217, {}},
      {"NaN ZoneStart", kNaN, 10.0f, 360.0f, unit, 29217, {}},
      {"infinite ZoneEnd", 10.0f, kInf, 360.0f, unit, 29217, {}},
      {"NaN interval", 10.0f, 20.0f, kNaN, modulo, 29217, {}},
      {"infinite interval", 10.0f, 20.0f, -kInf, modulo, 29217, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The -7 values mark the output before the call. A refused zone must leave all three as they
    // were, so a caller never finds a half-written zone.
    mc::OffsetZone zone{-7, -7.0f, -7.0f};
    EXPECT_EQ(mc::offset_zone_of(k.start, k.end, k.interval, k.master, &zone), k.result);
    const mc::OffsetZone want = k.result == 0 ? k.zone : mc::OffsetZone{-7, -7.0f, -7.0f};
    EXPECT_EQ(zone.interval, want.interval);
    EXPECT_FLOAT_EQ(zone.start, want.start);
    EXPECT_FLOAT_EQ(zone.end, want.end);
  }
}

// The master source picks whose units and period the zone is measured in: 0 takes the slave's own,
// 256 the coupling's master. Success returns 0 and fills the result, and a missing master returns
// 29217 and leaves it alone.
TEST(OffsetZone, TheZonesMasterByItsSource) {
  struct Case {
    const char* name;
    uint16_t source;
    uint16_t set_value_par_id;
    bool master_par_id;
    bool master_axis;
    uint16_t result;
    mc::OffsetZoneMaster want;
  };
  // A master given as ParID wins over a master axis that is also set, and counts in plain drive
  // units: factor 1 and no period. A set-value ParID matters only for source 0, where it removes
  // the period but keeps the slave's factor. For source 256 the same 0x2345 changes nothing.
  const Case cases[] = {
      {"the slave's automat position", 0, 0, false, true, 0, {10, 0.05f, 3600}},
      {"the same under a set-value ParID: no period", 0, 0x2345, false, true, 0, {10, 0.05f, 0}},
      {"the coupling's master axis", 256, 0x2345, false, true, 0, {100, 0.005f, 36000}},
      {"a master given as ParID", 256, 0, true, true, 0, {1, 0.5f, 0}},
      {"no master axis", 256, 0, false, false, 29217, {7, 7.0f, 7}},
      {"no master axis needed over the slave", 0, 0, false, false, 0, {10, 0.05f, 3600}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixtures::BlockBench b;
    mc::McObj* slave = fixtures::BlockBench::obj(b.real());
    mc::McObj* master = fixtures::BlockBench::obj(b.virt());
    // Slave and master get different factors and periods, so a result taken from the wrong axis
    // shows up in the comparison.
    slave->units_factor = 10;
    slave->period = 3600;
    master->units_factor = 100;
    master->period = 36000;
    slave->cam_master.MasterAxis = k.master_axis ? b.virt() : nullptr;
    slave->cam_master.MasterParID = k.master_par_id ? 1500 : 0;
    // The sevens are the values the refused row expects back, which proves that the call wrote
    // nothing.
    mc::OffsetZoneMaster got{7, 7.0f, 7};
    EXPECT_EQ(mc::offset_zone_master(slave, k.source, k.set_value_par_id, &got), k.result);
    EXPECT_EQ(got.factor, k.want.factor);
    EXPECT_FLOAT_EQ(got.rounding, k.want.rounding);
    EXPECT_EQ(got.period, k.want.period);
  }
}

// The slave gear-coupled with its telegram up, units factor 10 and a
// period of 3600; a block enabled with a zone of 35..1 in an interval of 36.
struct ZoneBench {
  // The telegram is brought up before the first block call, since the block sets up a cyclic read
  // on it. The block's inputs are filled last, and nothing is sent until a test makes the first
  // call.
  ZoneBench() {
    obj()->PLCopenAxisState = 2049;
    obj()->units_factor = 10;
    obj()->period = 3600;
    fixtures::plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    z_ = zone_block();
  }
  mc::McObj* obj() { return fixtures::BlockBench::obj(b_.real()); }
  // With the units factor of 10 these inputs become a shift of 25, a speed of 1000, an
  // acceleration of 10000, a master speed of 500 and a zone of 350..370 in 360. Mode stays 0 from
  // the zero initialisation, so the zone's master is the slave's own automat position.
  MC_ZK_OffsetZone_typ zone_block() {
    MC_ZK_OffsetZone_typ z{};
    z.Slave = b_.real();
    z.Shift = 2.5f;
    z.Velocity = 100.0f;
    z.Acceleration = 1000.0f;
    z.ZoneStart = 35.0f;
    z.ZoneEnd = 1.0f;
    z.MasterMaxVelocity = 50.0f;
    z.MasterInterval = 36.0f;
    z.ShiftMode = 1;
    z.Enable = 1;
    return z;
  }
  // Plays the drive's side of the cyclic read: status and output position go where the block will
  // look for them. The offsets come from the block's read set-up, so call this only after the
  // block has been ready once. The output is copied bytewise because its offset need not be
  // aligned for an int32_t.
  void drive_block(uint8_t status, int32_t output) {
    mc::McMod* mod = obj()->mc_mod;
    mod->read_image[z_.StatusOffset] = status;
    std::memcpy(&mod->read_image[z_.OutputOffset], &output, sizeof output);
  }
  // Calls the block with every list accepted and the cyclic read set up,
  // until it is ready with its profile block initialised (or fails).
  void to_ready() {
    mc::McMod* mod = obj()->mc_mod;
    // State 20 alone does not end the loop, as the profile block must have been started too. The
    // limit of 12 calls turns a block that hangs into a failed test instead of an endless loop.
    for (int i = 0; i < 12 && !(z_.State == 20 && z_.BlockStarted != 0) && z_.Error == 0; ++i) {
      mc::OffsetZoneFunction(&z_);
      // In states 150 and 7 the block waits for a parameter list, which is accepted here. In state
      // 8 it waits for the telegram counter, so the drive's echo is set to the awaited value.
      // Without these answers the block would not move on.
      if (z_.State == 150 || z_.State == 7) done();
      if (z_.State == 8) mod->last_counter_echoed = mod->wait_target;
    }
    // A failed ASSERT leaves only this helper, not the calling test, so the checks after the call
    // still run and may fail as a consequence.
    ASSERT_EQ(z_.State, 20) << "error " << z_.ErrorID;
  }
  // Accepting a list changes nothing in the block by itself. The block sees the outcome on its
  // next call, which is why the tests call the function again after done().
  void done() { b_.complete_list(b_.real(), fixtures::ListOutcome::kDone); }
  // At least one list must have been sent since the start or the last clear_actions(), because
  // back() on an empty vector is undefined.
  fixtures::BenchAction last_list() { return b_.actions(567, 2560).back(); }
  // The ParIDs are grouped by parameter, with eight slots to each: in slot 0 parameter 17 is
  // 0x8C00 + 136 = 0x8C88 and parameter 18 is 0x8C90. The slot is read from the block, so use this
  // only after the call that assigned it.
  uint16_t profile(uint8_t par) const { return uint16_t(0x8C00 + par * 8 + z_.ProfileSlot); }
  uint16_t variable() const { return uint16_t(0x8800 + z_.VarSlot); }
  // Returns the first entry with this ParID, or nothing if the list has none. A ParID may occur
  // twice in a list, as 777 does in the one that creates the drive blocks.
  static std::optional<ParListEntry> entry(const fixtures::BenchAction& l, uint16_t par_id) {
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == par_id) return e;
    }
    return std::nullopt;
  }

  fixtures::BlockBench b_;
  mc::McModEntry entry_{};
  MC_ZK_OffsetZone_typ z_{};
};

// Gives the one long test direct access to the bench and its helpers. The table tests build a
// ZoneBench for each row instead, so no state passes from one row to the next.
class OffsetZoneBlock : public ::testing::Test, public ZoneBench {};

// One continuous run in which each step builds on the state the last one left: the target goes
// from 0 to 25 to 50 and is still 50 after a stop and a new start. Steps cannot be reordered or
// dropped without changing the numbers expected later.
TEST_F(OffsetZoneBlock, AShiftRunsInZoneModeUpToShiftDoneAndStaysWhenTheBlockStops) {
  EXPECT_EQ(mc::OffsetZoneFunction(&z_), 0);
  EXPECT_EQ(obj()->offset_lock, 1);  // the offset record, as MC_ZK_Offset's
  EXPECT_EQ(obj()->offset_owner, 1);
  // The drive blocks: the profile block and the variable as its target, no
  // target speed, the automat's additive slave input on the output.
  const fixtures::BenchAction create = last_list();
  EXPECT_EQ(fixtures::par_ids(create),
            (std::vector<uint16_t>{777, profile(0), 777, profile(11), obj()->par_id_table[45]}));
  // The value of profile parameter 11 is itself a ParID, the variable's, held in the low 16 bits.
  // This ties the profile block's target to the variable, so a later shift needs to write only the
  // variable.
  EXPECT_EQ(fixtures::entry_i32(create.entries[3]) & 0xFFFF, variable());
  to_ready();
  // The first list: the limits in drive units (factor 10), the zone 350..370
  // of 360, the initial target from the output, the slave's automat position
  // as the master and the zone mode last.
  const std::vector<uint16_t> all = {profile(7), profile(9),  profile(8), profile(17), profile(18),
                                     profile(16), variable(), profile(6), profile(0)};
  const fixtures::BenchAction first = last_list();
  EXPECT_EQ(fixtures::par_ids(first), all);
  // The indexes follow the order of the list above, so a change to that order must be made here as
  // well.
  EXPECT_FLOAT_EQ(fixtures::entry_f32(first.entries[0]), 500.0f);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(first.entries[1]), 10000.0f);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(first.entries[2]), 1000.0f);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(first.entries[3]), 350.0f);
  // ZoneEnd 1 gives 10 drive units, which lies before the start of 350, so one interval is added:
  // 10 + 360 = 370.
  EXPECT_FLOAT_EQ(fixtures::entry_f32(first.entries[4]), 370.0f);
  EXPECT_EQ(fixtures::entry_i32(first.entries[5]), 360);
  EXPECT_EQ(fixtures::entry_i32(first.entries[6]), 0);
  EXPECT_EQ(fixtures::entry_i32(first.entries[7]) & 0xFFFF, obj()->par_id_table[93]);
  EXPECT_EQ(fixtures::entry_i32(first.entries[8]) & 0xFFFF, 5);
  drive_block(1, 0);
  mc::OffsetZoneFunction(&z_);
  EXPECT_TRUE(z_.Valid);
  // A relative shift: only the new target goes, the rest is unchanged.
  z_.StartShift = 1;
  mc::OffsetZoneFunction(&z_);
  // The shift of 2.5 times the factor 10 is added to the previous target of 0. Target holds the
  // sum of the shifts in drive units, not the last shift.
  EXPECT_EQ(z_.Target, 25);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{variable()});
  done();
  mc::OffsetZoneFunction(&z_);
  EXPECT_TRUE(z_.ShiftStarted);
  drive_block(4, 0);  // waiting for the zone
  mc::OffsetZoneFunction(&z_);
  drive_block(1, 10);
  mc::OffsetZoneFunction(&z_);
  // Status 1 alone does not finish a shift; the output must also have reached the target. Here it
  // is 10 against 25, so ActualOffset reads 10 / 10 = 1.0 and ShiftDone waits until status 1 comes
  // with output 25.
  EXPECT_FALSE(z_.ShiftDone);  // at rest short of the target
  EXPECT_FLOAT_EQ(z_.ActualOffset, 1.0f);
  drive_block(2, 20);
  mc::OffsetZoneFunction(&z_);
  drive_block(1, 25);
  mc::OffsetZoneFunction(&z_);
  EXPECT_TRUE(z_.ShiftDone);
  EXPECT_FLOAT_EQ(z_.ActualOffset, 2.5f);
  // A new speed and zone end go out with the next shift, alone.
  z_.StartShift = 0;
  // This call lets the block see StartShift FALSE. Without it the next TRUE would not be a new
  // edge and no second shift would start.
  mc::OffsetZoneFunction(&z_);
  z_.Velocity = 20.0f;
  z_.ZoneEnd = 2.0f;
  z_.StartShift = 1;
  mc::OffsetZoneFunction(&z_);
  const fixtures::BenchAction next = last_list();
  // Unchanged values are left out, such as the acceleration, the zone start and the interval.
  // Speed 20 becomes 200 and the zone end 2 becomes 20 + 360 = 380. The second shift adds another
  // 25, which makes the target 50.
  EXPECT_EQ(fixtures::par_ids(next), (std::vector<uint16_t>{profile(8), profile(18), variable()}));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(next.entries[0]), 200.0f);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(next.entries[1]), 380.0f);
  EXPECT_EQ(z_.Target, 50);
  done();
  mc::OffsetZoneFunction(&z_);
  drive_block(1, 50);
  // Enable FALSE: mode 0 only, the offset stays; the record goes back.
  z_.Enable = 0;
  // The stop takes two calls: this one sends mode 0 and stays Busy, and the one after the list is
  // accepted clears the outputs and gives the offset record back.
  mc::OffsetZoneFunction(&z_);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(0)});
  EXPECT_TRUE(z_.Busy);
  done();
  mc::OffsetZoneFunction(&z_);
  EXPECT_FALSE(z_.Busy);
  EXPECT_FALSE(z_.Valid);
  EXPECT_EQ(z_.State, 0);
  EXPECT_EQ(obj()->offset_lock, 0);
  EXPECT_EQ(obj()->offset_owner, 0);
  // Enabled again: every limit and the zone go out again, and the shift
  // goes on from the output the block kept.
  drive_block(0, 50);
  z_.Enable = 1;
  // StartShift is taken back so that enabling does not also start a shift, which would move the
  // target on from 50.
  z_.StartShift = 0;
  to_ready();
  EXPECT_EQ(fixtures::par_ids(last_list()), all);
  EXPECT_EQ(fixtures::entry_i32(last_list().entries[6]), 50);
  EXPECT_EQ(z_.Target, 50);
}

TEST(OffsetZoneBlockZones, TheZoneAsSentOrRefusedAfterTheStop) {
  struct Case {
    const char* name;
    float start, end, interval;
    uint16_t source;
    uint16_t error;
    float sent_start, sent_end;
    int32_t sent_interval;
  };
  // The factor follows the source. With the slave's 10, a zone of 10..350 is sent as 100..3500;
  // with the master axis's 100, one of 1..2 is sent as 100..200. An interval of 0 takes the period
  // of that same axis, 3600 or 36000. In the refused rows 400 becomes 4000, beyond the interval of
  // 3600, and the sent fields are not read.
  const Case cases[] = {
      {"over the boundary", 35.0f, 1.0f, 36.0f, 0, 0, 350.0f, 370.0f, 360},
      {"interval 0: the slave's period", 10.0f, 350.0f, 0.0f, 0, 0, 100.0f, 3500.0f, 3600},
      {"interval 0: the master axis's period", 1.0f, 2.0f, 0.0f, 256, 0, 100.0f, 200.0f, 36000},
      {"ZoneStart 400 in 360", 400.0f, 10.0f, 360.0f, 0, 29217, 0, 0, 0},
      {"ZoneEnd 400 in 360", 10.0f, 400.0f, 360.0f, 0, 29217, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZoneBench t;
    mc::McObj* master = fixtures::BlockBench::obj(t.b_.virt());
    master->units_factor = 100;
    master->period = 36000;
    t.obj()->cam_master.MasterAxis = t.b_.virt();
    // A ParID of 0 makes the master axis count; any other value would put the ParID in its place
    // and take away the factor and the period.
    t.obj()->cam_master.MasterParID = 0;
    MC_ZK_OffsetZone_typ& z = t.z_;
    z.ZoneStart = k.start;
    z.ZoneEnd = k.end;
    z.MasterInterval = k.interval;
    z.Mode = k.source;
    if (k.error == 0) {
      t.to_ready();
      const fixtures::BenchAction first = t.last_list();
      const auto start = ZoneBench::entry(first, t.profile(17));
      const auto end = ZoneBench::entry(first, t.profile(18));
      const auto interval = ZoneBench::entry(first, t.profile(16));
      const auto master_par = ZoneBench::entry(first, t.profile(6));
      // All four entries must be present before they are dereferenced below. The failure also ends
      // the test here, since this ASSERT stands in the test body.
      ASSERT_TRUE(start && end && interval && master_par);
      EXPECT_FLOAT_EQ(fixtures::entry_f32(*start), k.sent_start);
      EXPECT_FLOAT_EQ(fixtures::entry_f32(*end), k.sent_end);
      EXPECT_EQ(fixtures::entry_i32(*interval), k.sent_interval);
      // The zone's master: the slave's automat position, or the coupling's
      // master source.
      EXPECT_EQ(fixtures::entry_i32(*master_par) & 0xFFFF,
                k.source == 0 ? t.obj()->par_id_table[93] : t.obj()->cam_master.MasterSource);
      continue;
    }
    // Refused in the send state: the error shows once the stop (mode 0
    // alone) is accepted.
    uint16_t error = 0;
    // to_ready() cannot be used for these rows, because it demands state 20 at its end. This loop
    // gives the same answers but runs until the block returns an error.
    for (int i = 0; i < 12 && error == 0; ++i) {
      error = mc::OffsetZoneFunction(&z);
      if (z.State == 150 || z.State == 7) t.done();
      if (z.State == 8) t.obj()->mc_mod->last_counter_echoed = t.obj()->mc_mod->wait_target;
    }
    EXPECT_EQ(error, k.error);
    const fixtures::BenchAction stop = t.last_list();
    EXPECT_EQ(stop.format, 254);
    EXPECT_EQ(fixtures::par_ids(stop), std::vector<uint16_t>{t.profile(0)});
    EXPECT_TRUE(z.Error);
    // The error stays while Enable is TRUE; the offset record goes back.
    EXPECT_EQ(mc::OffsetZoneFunction(&z), k.error);
    EXPECT_EQ(t.obj()->offset_lock, 0);
    z.Enable = 0;
    mc::OffsetZoneFunction(&z);
    EXPECT_FALSE(z.Error);
  }
}

// Inputs that can be judged on their own are checked before anything is taken or sent. The error
// therefore shows on the very first call, with no stop to wait for, unlike a finite zone that does
// not fit its interval, which is found only when it is about to be sent.
TEST(OffsetZoneBlockErrors, BadInputsAtEnableTakeNothing) {
  struct Case {
    const char* name;
    void (*spoil)(MC_ZK_OffsetZone_typ&);
  };
  // Mode 257 differs from the accepted 256 only in its low byte, so the whole value has to be
  // compared.
  const Case cases[] = {
      {"ShiftMode 4", [](MC_ZK_OffsetZone_typ& z) { z.ShiftMode = 4; }},
      {"Mode 1", [](MC_ZK_OffsetZone_typ& z) { z.Mode = 1; }},
      {"Mode 257", [](MC_ZK_OffsetZone_typ& z) { z.Mode = 257; }},
      {"NaN Velocity", [](MC_ZK_OffsetZone_typ& z) { z.Velocity = kNaN; }},
      {"infinite Acceleration", [](MC_ZK_OffsetZone_typ& z) { z.Acceleration = kInf; }},
      {"NaN MasterMaxVelocity", [](MC_ZK_OffsetZone_typ& z) { z.MasterMaxVelocity = kNaN; }},
      {"infinite MasterInterval", [](MC_ZK_OffsetZone_typ& z) { z.MasterInterval = kInf; }},
      {"NaN ZoneStart", [](MC_ZK_OffsetZone_typ& z) { z.ZoneStart = kNaN; }},
      {"infinite ZoneEnd", [](MC_ZK_OffsetZone_typ& z) { z.ZoneEnd = -kInf; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZoneBench t;
    k.spoil(t.z_);
    EXPECT_EQ(mc::OffsetZoneFunction(&t.z_), 29217);
    EXPECT_TRUE(t.z_.Error);
    EXPECT_EQ(t.obj()->offset_lock, 0);
    EXPECT_TRUE(t.b_.actions(567, 2560).empty());
    t.z_.Enable = 0;
    mc::OffsetZoneFunction(&t.z_);
    EXPECT_FALSE(t.z_.Error);
  }
}

// A full cyclic read telegram: the read set-up's error, the record back;
// the profile block was never put into a mode.
TEST(OffsetZoneBlockErrors, AFullReadTelegramFailsTheSetUp) {
  ZoneBench t;
  uint16_t result = 0;
  // Fills the read telegram with other ParIDs until an allocation is refused. The upper limit of
  // the ids ends the loop even if that never happens, and the ASSERT then reports it.
  for (uint16_t id = 11000; result == 0 && id < 11200; ++id) {
    uint8_t record = 0, position = 0, confirmed = 0;
    uint16_t offset = 0;
    result = mc::CyclicReadAlloc(t.b_.real(), id, 4, nullptr, &offset, &record, &position,
                                 &confirmed, 1);
  }
  ASSERT_EQ(result, 29242);
  uint16_t error = 0;
  for (int i = 0; i < 8 && error == 0; ++i) {
    error = mc::OffsetZoneFunction(&t.z_);
    if (t.z_.State == 150 || t.z_.State == 7) t.done();
  }
  EXPECT_EQ(error, 29242);
  EXPECT_TRUE(t.z_.Error);
  mc::OffsetZoneFunction(&t.z_);
  EXPECT_EQ(t.obj()->offset_lock, 0);
  for (const fixtures::BenchAction& l : t.b_.actions(567, 2560)) {
    for (const ParListEntry& e : l.entries) {
      // The list that creates the drive blocks also writes the mode, so the test cannot demand
      // that this ParID is missing. It checks that each mode written is 0.
      if (e.par_id == t.profile(0)) {
        EXPECT_EQ(fixtures::entry_i32(e) & 0xFFFF, 0);
      }
    }
  }
}

// Both blocks use the same offset record of the slave, so whichever is called first holds it and
// the other gets 29277. Both orders are run, since each block makes its own check.
TEST(OffsetZoneBlockErrors, TheOffsetRecordExcludesMcZkOffset) {
  for (const bool zone_first : {true, false}) {
    SCOPED_TRACE(zone_first ? "the zone block first" : "MC_ZK_Offset first");
    ZoneBench t;
    MC_ZK_Shift_typ offset{};
    offset.Slave = t.b_.real();
    offset.Velocity = 100.0f;
    offset.Acceleration = 1000.0f;
    offset.Mode = 1;
    offset.Enable = 1;
    if (zone_first) {
      EXPECT_EQ(mc::OffsetZoneFunction(&t.z_), 0);
      EXPECT_EQ(mc::ShiftFunction(&offset, mcFB_ZK_OFFSET), 29277);
    } else {
      EXPECT_EQ(mc::ShiftFunction(&offset, mcFB_ZK_OFFSET), 0);
      EXPECT_EQ(mc::OffsetZoneFunction(&t.z_), 29277);
      EXPECT_EQ(t.obj()->offset_lock, 1);  // still MC_ZK_Offset's
    }
  }
}

// Once the profile block runs, an error may not show before the drive has stopped. The call that
// finds the error sends mode 0 alone and leaves Error FALSE; the call after that list is accepted
// returns the error and clears Valid.
TEST(OffsetZoneBlockErrors, ErrorsOnceReadyStopTheShiftFirst) {
  struct Case {
    const char* name;
    void (*spoil)(MC_ZK_OffsetZone_typ&);
    bool refuse_next_list;
    uint16_t error;
  };
  // Changing ShiftMode or Mode while enabled gives 29275, and values that cannot be used give
  // 29217. A NaN Velocity is caught without a shift being started, while the rows named "at the
  // edge" also set StartShift. The Shift of 3.0e9 becomes 3.0e10 drive units, more than an int32_t
  // holds.
  const Case cases[] = {
      {"ShiftMode changed", [](MC_ZK_OffsetZone_typ& z) { z.ShiftMode = 3; }, false, 29275},
      {"Mode changed", [](MC_ZK_OffsetZone_typ& z) { z.Mode = 256; }, false, 29275},
      {"NaN Velocity", [](MC_ZK_OffsetZone_typ& z) { z.Velocity = kNaN; }, false, 29217},
      {"NaN Shift at the edge",
       [](MC_ZK_OffsetZone_typ& z) {
         z.Shift = kNaN;
         z.StartShift = 1;
       },
       false, 29217},
      {"a Shift beyond 32 bits at the edge",
       [](MC_ZK_OffsetZone_typ& z) {
         z.Shift = 3.0e9f;
         z.StartShift = 1;
       },
       false, 29217},
      {"infinite MasterInterval at the edge",
       [](MC_ZK_OffsetZone_typ& z) {
         z.MasterInterval = kInf;
         z.StartShift = 1;
       },
       false, 29217},
      {"the shift's list refused", [](MC_ZK_OffsetZone_typ& z) { z.StartShift = 1; }, true, 29217},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZoneBench t;
    MC_ZK_OffsetZone_typ& z = t.z_;
    t.to_ready();
    t.drive_block(1, 0);
    mc::OffsetZoneFunction(&z);
    ASSERT_TRUE(z.Valid);
    k.spoil(z);
    // Forgets the start-up lists, so the count below covers only the reaction to the error.
    t.b_.clear_actions();
    mc::OffsetZoneFunction(&z);
    if (k.refuse_next_list) {
      // The drive refuses the shift's own list. That list is then dropped from the record, so the
      // single list expected below is the stop sent by the next call.
      t.b_.complete_list(t.b_.real(), fixtures::ListOutcome::kError);
      t.b_.clear_actions();
      mc::OffsetZoneFunction(&z);
    }
    EXPECT_FALSE(z.Error);  // not before the stop is accepted
    const std::vector<fixtures::BenchAction> lists = t.b_.actions(567, 2560);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(fixtures::par_ids(lists.front()), std::vector<uint16_t>{t.profile(0)});
    t.done();
    EXPECT_EQ(mc::OffsetZoneFunction(&z), k.error);
    EXPECT_TRUE(z.Error);
    EXPECT_FALSE(z.Valid);
    EXPECT_EQ(z.ActualOffset, 0.0f);
  }
}

// ShiftMode decides what is left of a finished shift when the coupling ends: mode 1 takes it away
// and the target returns to 0, mode 2 keeps it at 25. The block stays enabled throughout and
// starts the zone mode again by itself once the slave is coupled.
TEST(OffsetZoneBlockCoupling, TheCouplingsEndTakesAnUnkeptShiftAwayAndItsReturnStartsAgain) {
  struct Case {
    uint16_t shift_mode;
    bool removed;
  };
  for (const Case& k : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(testing::Message() << "ShiftMode " << k.shift_mode);
    ZoneBench t;
    MC_ZK_OffsetZone_typ& z = t.z_;
    z.ShiftMode = k.shift_mode;
    t.to_ready();
    t.drive_block(1, 0);
    z.StartShift = 1;
    mc::OffsetZoneFunction(&z);
    t.done();
    mc::OffsetZoneFunction(&z);
    t.drive_block(1, 25);
    mc::OffsetZoneFunction(&z);
    ASSERT_TRUE(z.ShiftDone);
    // The coupling ends: the profile block stops (and the unkept shift goes).
    t.obj()->PLCopenAxisState = 0;
    t.b_.clear_actions();
    mc::OffsetZoneFunction(&z);
    EXPECT_FALSE(z.Valid);
    const fixtures::BenchAction stop = t.last_list();
    std::vector<uint16_t> ids = {t.profile(0)};
    // Only the unkept shift adds entries to the stop, and they follow the mode, so the zone mode
    // is switched off before the variable is changed.
    if (k.removed) ids.insert(ids.end(), {t.profile(1), t.variable()});
    EXPECT_EQ(fixtures::par_ids(stop), ids);
    EXPECT_EQ(z.Target, k.removed ? 0 : 25);
    t.done();
    mc::OffsetZoneFunction(&z);
    // The image still holds status 1 from the finished shift, so the block keeps waiting however
    // often it is called. It goes on only when the drive reports 0.
    EXPECT_EQ(z.State, 60);  // until the block's status is 0
    mc::OffsetZoneFunction(&z);
    EXPECT_EQ(z.State, 60);
    t.drive_block(0, k.removed ? 0 : 25);
    mc::OffsetZoneFunction(&z);
    // Back in state 20 the block is ready but sends no zone mode while the slave is uncoupled.
    // Busy stays TRUE because Enable does.
    EXPECT_EQ(z.State, 20);
    EXPECT_TRUE(z.Busy);
    // Coupled again: the block is initialised as at its first start.
    t.obj()->PLCopenAxisState = 2049;
    t.b_.clear_actions();
    mc::OffsetZoneFunction(&z);
    const fixtures::BenchAction again = t.last_list();
    EXPECT_EQ(again.entries.back().par_id, t.profile(0));
    EXPECT_EQ(fixtures::entry_i32(again.entries.back()) & 0xFFFF, 5);
    // StartShift has been TRUE since the first shift, and the return of the coupling does not
    // count as a new edge. Otherwise the target would have moved on by another 25.
    EXPECT_EQ(z.Target, k.removed ? 0 : 25);
  }
}

}  // namespace
