// The process-variable interfaces of a drive-over-I/O axis: the binding of
// its configuration variable, the encoder cycle with its checks, the drive,
// trigger and digital-I/O supervision, the trigger edge times and the
// switches. The tests play the I/O modules: between cycles they write the
// variables' bytes (life signs, status, time stamps, counters, levels).
#include "kpd/kpd_pv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/error_fifo.h"
#include "drive/control/ctrl_state.h"
#include "kpd/kpd_brake.h"
#include "kpd/kpd_init.h"
#include "moviq/byte_access.h"
#include "kpd_pv_fixture.h"
#include "started_drive.h"

namespace {

using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

using kpdtest::Error;
using kpdtest::HwPv;
using kpdtest::kHwPvName;
using kpdtest::kNode;
using kpdtest::KpdPv;

// ---- binding ----

struct BindCase {
  // Not owned. The text must live as long as the case, which binding_cases() sees to for the names
  // it builds.
  const char* name;
  unsigned itf;
  uint16_t type;
  int variable_size;  // 0: none made; negative: an array of two of that size
  uint16_t result;
  // The logged lines after "NodeNr of Axis NC Object" and the name; a type
  // refusal logs its line alone.
  std::vector<std::pair<std::string, uint32_t>> lines;
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

class Binding : public KpdPv, public ::testing::WithParamInterface<BindCase> {};

// Makes the variable in the size the case asks for, starts the axis and compares the logbook. A
// good start must log nothing and leave a record for the interface. A refused start must log
// exactly the expected lines, in order, each with severity 1.
TEST_P(Binding, GivesTheResultAndTheLogbookLines) {
  const BindCase& c = GetParam();
  HwPv hw;
  hw.itf[c.itf] = {c.type, "Axis3_Interface_variable_of_34_ch"};
  static_assert(sizeof "Axis3_Interface_variable_of_34_ch" - 1 == 33);
  if (c.variable_size > 0) variable("Axis3_Interface_variable_of_34_ch", static_cast<uint32_t>(c.variable_size));
  // The size given to the controller is that of the whole array: -12 makes 24 bytes in two
  // elements of 12, and 24 is also the size the log line reports.
  if (c.variable_size < 0) variable("Axis3_Interface_variable_of_34_ch", static_cast<uint32_t>(-2 * c.variable_size), 2);
  EXPECT_EQ(start_with(&hw), c.result);
  const std::vector<oz::LogEntry> lines = module_lines();
  if (c.result == kpdSTART_OK) {
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(drv::kpd_if_cfg.ifs[0].nodes[0].if_records[c.itf], nullptr);
    return;
  }
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (const oz::LogEntry& e : lines) {
    seen.emplace_back(e.text, e.info);
    EXPECT_EQ(e.severity, 1);
  }
  EXPECT_EQ(seen, c.lines);
}

const std::pair<std::string, uint32_t> kNodeLine{"NodeNr of Axis NC Object", kNode};
const std::pair<std::string, uint32_t> kNameLine{"Axis3_Interface_variable_of_34_ch", 0};
const std::pair<std::string, uint32_t> kNotFound{"PV not found", 0};

// Builds four cases for each kind of interface and then adds the type refusals. The four pushes
// must stay in the order of the suffix list further down, because a case's position modulo 4 picks
// its suffix.
std::vector<BindCase> binding_cases() {
  struct Kind {
    const char* name;
    unsigned itf;
    uint16_t type;
    uint32_t size;
    const char* pv;
  };
  const Kind kinds[] = {
      {"Enc16", drv::kIfEnc1, 100, 12, "EncIf"},   {"Enc32", drv::kIfEnc2, 101, 16, "EncIf"},
      {"Stepper16", drv::kIfDrv, 110, 12, "DrvIf"}, {"Stepper32", drv::kIfDrv, 111, 12, "DrvIf"},
      {"StepperEnc16", drv::kIfDrv, 112, 12, "DrvIf"}, {"StepperEnc32", drv::kIfDrv, 113, 12, "DrvIf"},
      {"Servo", drv::kIfDrv, 120, 12, "DrvIf"},     {"Trig130", drv::kIfTrig1, 130, 8, "TrigIf"},
      {"Trig131", drv::kIfTrig2, 131, 4, "TrigIf"}, {"DiDo", drv::kIfDiDo, 140, 12, "DiDoIf"},
  };
  std::vector<BindCase> cases;
  for (const Kind& k : kinds) {
    const std::string missing = std::string("PVx_access: AX_HwPv/") + k.pv + "-PV";
    const std::string size = std::string("Error (Size): AX_HwPv/") + k.pv + "-PV";
    cases.push_back({k.name, k.itf, k.type, static_cast<int>(k.size), kpdSTART_OK, {}});
    cases.push_back({k.name, k.itf, k.type, 0, kpdSTART_AXIS_INIT,
                     {kNodeLine, kNameLine, kNotFound, {missing, 14710}}});
    // Four bytes too many: a 12-byte interface is refused with 16 in the log line.
    cases.push_back({k.name, k.itf, k.type, static_cast<int>(k.size) + 4, kpdSTART_AXIS_INIT,
                     {kNodeLine, kNameLine, {size, k.size + 4}}});
    cases.push_back({k.name, k.itf, k.type, -static_cast<int>(k.size), kpdSTART_AXIS_INIT,
                     {kNodeLine, kNameLine, {size, 2 * k.size}}});
  }
  const char* suffix[] = {"Present", "Missing", "WrongSize", "Array"};
  // Static, because the cases only point to these strings and are used after this function has
  // returned. A second call would clear them and leave the names of the first call's cases
  // dangling.
  static std::vector<std::string> names;
  names.clear();
  // Reserved up front so that no push_back moves the strings. A moved short string keeps its
  // characters inside the object, so a c_str() taken earlier would dangle.
  names.reserve(cases.size() + 8);
  for (size_t i = 0; i < cases.size(); ++i) {
    names.push_back(std::string(cases[i].name) + suffix[i % 4]);
    cases[i].name = names.back().c_str();
  }
  // Types that no variable can make right.
  cases.push_back({"EncUnknown", drv::kIfEnc1, 55, 12, kpdSTART_AXIS_INIT, {{"KPD - Unknown EncIf_Typ", 55}}});
  // A variable of a plausible size exists in these cases, yet the type's line is the only one
  // logged: the type is judged before the variable is looked at. Type 0 is refused for the drive
  // and the digital I/O, while encoder 2 and the triggers may have it.
  cases.push_back({"DrvOff", drv::kIfDrv, 0, 12, kpdSTART_AXIS_INIT,
                   {{"KPD - DrvIf_Typ ncOFF is not possible", 0}}});
  cases.push_back({"DrvUnknown", drv::kIfDrv, 114, 12, kpdSTART_AXIS_INIT, {{"KPD - Unknown DrvIf_Typ", 114}}});
  // 1000 is accepted for the drive and the digital I/O but is no trigger type.
  cases.push_back({"TrigUnknown", drv::kIfTrig1, 1000, 8, kpdSTART_AXIS_INIT, {{"KPD - Unknown TrigIf_Typ", 1000}}});
  cases.push_back({"DiDoOff", drv::kIfDiDo, 0, 12, kpdSTART_AXIS_INIT,
                   {{"KPD - DiDoIf_Typ ncOFF is not possible", 0}}});
  cases.push_back({"DiDoUnknown", drv::kIfDiDo, 141, 12, kpdSTART_AXIS_INIT, {{"KPD - Unknown DiDoIf_Typ", 141}}});
  // The highest 16-bit type must be logged as 65535, not sign-extended.
  cases.push_back({"EncUnknownHighType", drv::kIfEnc2, 0xFFFF, 12, kpdSTART_AXIS_INIT,
                   {{"KPD - Unknown EncIf_Typ", 0xFFFF}}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Binding, ::testing::ValuesIn(binding_cases()),
                         [](const ::testing::TestParamInfo<BindCase>& i) { return std::string(i.param.name); });

TEST_F(KpdPv, TheConfigurationVariableMustBeOneRecordOf256Bytes) {
  const HwPv hw;
  const std::pair<std::string, uint32_t> node{"NodeNr of Axis NC Object", kNode};
  const std::pair<std::string, uint32_t> name{kHwPvName, 0};
  struct Case {
    uint32_t size, dimension;
    std::pair<std::string, uint32_t> line;
  };
  // 512 bytes in two elements are refused as an array although each element has the right 256
  // bytes. 70000 does not fit 16 bits and must still be logged in full.
  for (const Case& c : {Case{512, 2, {"AX_HwPv may not be an array", 0}},
                        Case{128, 1, {"Size AX_HwPv (byte)", 128}},
                        Case{70000, 1, {"Size AX_HwPv (byte)", 70000}}}) {
    SCOPED_TRACE(c.size);
    pending_.clear();
    // Each start builds a new controller, so the logbook read below holds the lines of this start
    // only.
    ASSERT_EQ(start_with(&hw, 1000, c.size, c.dimension), kpdSTART_AXIS_INIT);
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (const oz::LogEntry& e : module_lines()) seen.emplace_back(e.text, e.info);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{node, name, c.line}));
  }
}

TEST_F(KpdPv, ANameOfAll34BytesIsReadWithinItsField) {
  HwPv hw;
  // The drive's name runs into trigger 1's field, which holds more text.
  const std::string name34(34, 'D');
  // The interface keeps only the pointer, so name34 has to outlive the start. All 34 bytes are
  // copied without a terminator.
  hw.itf[drv::kIfDrv] = {120, name34.c_str()};
  hw.itf[drv::kIfTrig1] = {0, "tail"};
  // Reading past the field would look for the 34 letters followed by "tail", find no such variable
  // and refuse the start.
  variable(name34, 12);
  ASSERT_EQ(start_with(&hw), kpdSTART_OK);
  EXPECT_EQ(com->if_hooks[drv::kIfDrv], &drv::kpd_cyc_DrvIf);
}

TEST_F(KpdPv, WithoutAConfigurationVariableTheAxisRunsSimulated) {
  ASSERT_EQ(start_with(nullptr), kpdSTART_OK);
  EXPECT_EQ(axis->kpd.HwPvMissing, 1);
  const drv::EncoderInterface& enc1 = axis->enc.itf[0];
  EXPECT_EQ(enc1.incr, 10000);
  EXPECT_EQ(enc1.err_state, 0);
  EXPECT_EQ(axis->enc.itf[1].err_state, 1);  // no second encoder
  EXPECT_EQ(com->if_records[drv::kIfEnc1], nullptr);
  EXPECT_EQ(com->if_records[drv::kIfEnc2], nullptr);
  // Unlike the encoders, the drive has a record even when simulated, with type 1000, and the axis
  // runs the simulation's cycle hook.
  const auto* drv_if = static_cast<const drv::KpdDrvIf*>(com->if_records[drv::kIfDrv]);
  ASSERT_NE(drv_if, nullptr);
  EXPECT_EQ(drv_if->type, 1000);
  EXPECT_EQ(com->lreg_hook, &drv::kpd_lreg_simulation_cycle);
  // Triggers off: their state follows a level of 0; the digital I/O simulated.
  ASSERT_NE(com->if_records[drv::kIfTrig1], nullptr);
  ASSERT_NE(com->if_records[drv::kIfDiDo], nullptr);
  EXPECT_NE(com->if_hooks[drv::kIfTrig1], &drv::kpd_cyc_TrigIf);
  // Cycles run without errors.
  for (uint32_t t = 1000; t <= 5000; t += 1000) cycle(t);
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(module_lines().empty());
}

// ---- encoders ----

class KpdEncoder : public KpdPv {
 protected:
  // Starts an axis with encoder 1 as its only real interface. The counter is written into the
  // variable before the start, so the drive finds it there when it binds. Stamp and time go back
  // to 0, which lets one test start several encoders in turn.
  void start_encoder(uint16_t type, uint32_t counter_at_start = 0, uint32_t cycle_us = 1000) {
    HwPv hw;
    hw.itf[drv::kIfEnc1] = {type, "Enc1"};
    pending_.clear();
    stamp_ = 0;
    now_ = 0;
    wide_ = type == 101;
    // Large enough for both widths; the fixture copies no more than the variable's own size. The
    // counter sits at byte 4 in both layouts, as 16 or 32 bits.
    std::vector<uint8_t> start(16, 0);
    if (wide_) {
      moviq::put_u32le(start.data() + 4, counter_at_start);
    } else {
      moviq::put_u16le(start.data() + 4, static_cast<uint16_t>(counter_at_start));
    }
    variable("Enc1", wide_ ? 16 : 12, 1, start);
    cycle_us_ = cycle_us;
    ASSERT_EQ(start_with(&hw, cycle_us), kpdSTART_OK);
    pv_ = bytes("Enc1");
    e_ = static_cast<drv::KpdEncIf*>(com->if_records[drv::kIfEnc1]);
    enc_ = &axis->enc.itf[0];
    // The switch-on's check lets the encoders report again.
    enc_->reported[0] = enc_->reported[1] = 0;
  }
  // The module's sample: a new life sign, status OK, the stamp `stamp_step`
  // after the last one, and the counter.
  void sample(uint32_t counter, uint16_t stamp_step = 0, bool alive = true, uint8_t status = 1) {
    // The life sign is one byte and wraps from 255 to 0, so a change is what shows the module
    // alive, not a larger value.
    if (alive) ++pv_[0];
    pv_[1] = status;
    // A step of 0 stands for one cycle. The stamp adds up modulo 65536 and moves on even when the
    // life sign is frozen, so a test can fail one check without the other.
    stamp_ = static_cast<uint16_t>(stamp_ + (stamp_step != 0 ? stamp_step : cycle_us_));
    moviq::put_u16le(pv_ + 2, stamp_);
    if (wide_) {
      moviq::put_u32le(pv_ + 4, counter);
    } else {
      moviq::put_u16le(pv_ + 4, static_cast<uint16_t>(counter));
    }
    // The cycle comes last, so it sees the sample complete.
    now_ += cycle_us_;
    cycle(now_);
  }
  uint32_t state() const { return enc_->status & drv::kEncIfErrorMask; }

  bool wide_ = false;
  uint32_t cycle_us_ = 1000;
  uint8_t* pv_ = nullptr;
  uint16_t stamp_ = 0;
  uint32_t now_ = 0;
  drv::KpdEncIf* e_ = nullptr;
  drv::EncoderInterface* enc_ = nullptr;
};

TEST_F(KpdEncoder, TheBoundEncoderCountsTenThousandAndReportsThroughItsInterface) {
  start_encoder(100);
  EXPECT_EQ(enc_->incr, 10000);
  EXPECT_EQ(enc_->err_mask, 7u);
  EXPECT_EQ(enc_->error_report, &drv::kpd_error_info_EncIf);
  // A fifth of the 1000 µs cycle.
  EXPECT_EQ(e_->stamp_tolerance, 200);
  EXPECT_EQ(e_->range, 65536);
  // Differs from the 0 the variable starts with and from the 1 of the first sample.
  EXPECT_EQ(e_->prev_life, 0xFF);
  // Faulty until the first good sample of the module clears it.
  EXPECT_EQ(enc_->err_state, 1);
  sample(0, 1000);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(enc_->err_state, 0);
}

TEST_F(KpdEncoder, CounterWrapsInBothWidths) {
  // 65530 to 4 is 6 counts up to the wrap and 4 beyond it, so the step is 10 and the wrap 1. The
  // last case passes 2^31, where a signed 32-bit counter would change sign, and must not count as
  // a wrap.
  struct Case {
    uint16_t type;
    uint32_t from, to;
    int32_t delta, wrap;
  };
  const Case cases[] = {
      {100, 65530, 4, 10, 1},           {100, 4, 65530, -10, -1},
      {101, 4294967290u, 4, 10, 1},     {101, 4, 4294967290u, -10, -1},
      {100, 30000, 30100, 100, 0},      {101, 2147483600u, 2147483700u, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.from) + " -> " + std::to_string(c.to));
    start_encoder(c.type, c.from);
    // Repeats the start counter: this good sample clears the start fault and fixes the position,
    // so the next one shows the step alone.
    sample(c.from);
    ASSERT_EQ(enc_->pos_diff, 0);
    sample(c.to);
    EXPECT_EQ(enc_->pos_diff, c.delta);
    EXPECT_EQ(e_->wrap, c.wrap);
    EXPECT_EQ(state(), 0u);
  }
}

TEST_F(KpdEncoder, AStepOfHalfARevolutionIsTooLarge) {
  start_encoder(100);
  sample(0);
  sample(4999);
  EXPECT_EQ(state(), 0u);
  // The limit is half of the 10000 increments and belongs to the error: 4999 passed, 5000 does
  // not.
  sample(9999);  // + 5000
  EXPECT_EQ(state(), drv::kEncIfStepTooLarge);
  EXPECT_EQ(enc_->err_state, 1);
  // The info is the number of the encoder.
  EXPECT_EQ(errors(), (std::vector<Error>{{7033, 1}}));
  // Half of an odd count is not a whole increment; at one increment per
  // revolution a standstill is no step.
  struct Case {
    uint32_t increments;
    uint32_t step;
    uint32_t state;
  };
  // Half of 10001 is 5000.5, so 5000 passes and 5001 fails. With one increment a halving in
  // integers would give a limit of 0 and make a standstill an error.
  for (const Case& c : {Case{10001, 5000, 0}, Case{10001, 5001, 4}, Case{1, 0, 0}, Case{1, 1, 4}}) {
    SCOPED_TRACE(std::to_string(c.increments) + "/" + std::to_string(c.step));
    ASSERT_EQ(drv::enc_set_inc(enc_, c.increments), 0);
    // Brings the counter to a known value first; only the state after the second sample is judged.
    sample(20000);
    sample(20000 + c.step);
    EXPECT_EQ(state(), c.state);
  }
}

TEST_F(KpdEncoder, LifeSignStatusAndTimeStampChecks) {
  struct Case {
    const char* name;
    uint32_t cycle_us;
    uint16_t stamp_step;
    bool alive;
    uint8_t status;
    uint32_t state;
    std::vector<Error> reported;
  };
  // The tolerance is a fifth of the cycle and includes its ends: 800 and 1200 pass at 1000, 750
  // and 1250 fail. At 40000 it is 8000, so 48001 is one too many.
  const Case cases[] = {
      {"stamp 1200 at 1000", 1000, 1200, true, 1, 0, {}},
      {"stamp 800 at 1000", 1000, 800, true, 1, 0, {}},
      {"stamp 1250 at 1000", 1000, 1250, true, 1, 2, {{31221, 1}}},
      {"stamp 750 at 1000", 1000, 750, true, 1, 2, {{31221, 1}}},
      {"frozen life sign", 1000, 1000, false, 1, 1, {{31224, 1}}},
      {"module status 0", 1000, 1000, true, 0, 2, {{31221, 1}}},
      {"module status 2", 1000, 1000, true, 2, 2, {{31221, 1}}},
      // An i16 difference would read 40000 as negative.
      {"stamp 40000 at 40000", 40000, 40000, true, 1, 0, {}},
      {"stamp 48001 at 40000", 40000, 48001, true, 1, 2, {{31221, 1}}},
      // From 65,536 µs on the stamp cannot show the cycle: not checked.
      {"stamp 7 at 100000", 100000, 7, true, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_encoder(100, 0, c.cycle_us);
    // Two good samples clear the start fault and give the life sign and stamp checks a previous
    // value to compare with.
    sample(0);
    sample(0);
    ASSERT_EQ(state(), 0u);
    ASSERT_TRUE(errors().empty());
    sample(0, c.stamp_step, c.alive, c.status);
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(enc_->err_state, c.state != 0 ? 1 : 0);
    // Reported once, however long it lasts.
    sample(0, c.stamp_step, c.alive, c.status);
    sample(0, c.stamp_step, c.alive, c.status);
    // Reading empties the error FIFO, so this covers all three faulty samples together.
    EXPECT_EQ(errors(), c.reported);
  }
}

TEST_F(KpdEncoder, TheTimeStampCheckOffIsLoggedOnceAtStart) {
  start_encoder(100, 0, 100000);
  const auto lines = drvtest::entries_with_text(*vc, "Encoder time stamp check off: cycle of 65536 us or more");
  ASSERT_EQ(lines.size(), 1u);
  // The info is the cycle time in microseconds.
  EXPECT_EQ(lines[0].info, 100000u);
  pending_.clear();
  // The longest cycle whose time still fits the 16-bit stamp, so the check stays on and nothing is
  // logged.
  start_encoder(100, 0, 65535);
  EXPECT_TRUE(drvtest::entries_with_text(*vc, "Encoder time stamp check off: cycle of 65536 us or more").empty());
}

TEST_F(KpdEncoder, AClearedErrorRestartsThePositionFromTheCounter) {
  start_encoder(100);
  sample(1000);
  sample(1100);
  EXPECT_EQ(enc_->raw_pos, 1100);
  // The module stops; its counter moves on meanwhile.
  sample(1200, 0, false);
  ASSERT_EQ(enc_->err_state, 1);
  // A jump of 30034 counts, far over half a revolution. It must neither count as a step nor reach
  // the position while the encoder is faulty.
  sample(31234, 0, false);
  // Back: the position restarts from the counter, no step from the old one.
  sample(31300);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(enc_->err_state, 0);
  // 31300 counts are 3 revolutions of 10000 and 1300 increments.
  EXPECT_EQ(enc_->rev_count, 3);
  EXPECT_EQ(enc_->raw_pos, 1300);
  EXPECT_EQ(e_->prev_counter, 31300);
  // Counting continues from the counter stored at the restart, 31300, so the step is 10.
  sample(31310);
  EXPECT_EQ(enc_->pos_diff, 10);
  EXPECT_EQ(enc_->raw_pos, 1310);
}

TEST_F(KpdEncoder, TheLatchGivesTheReferencePosition) {
  start_encoder(100, 100);
  sample(100);
  sample(2500);
  // Counted relative to this value, since the start may already have changed it.
  const int32_t marks = enc_->mark_count;
  // Latched at counter 2000: 500 increments before the sample.
  moviq::put_u16le(pv_ + 6, 2000);
  // A change of the latch count in byte 8 announces a new latch. It is written together with the
  // latched counter before the cycle that reads both.
  pv_[8] = 1;
  sample(2600);
  EXPECT_EQ(enc_->mark_count, marks + 1);
  EXPECT_EQ(enc_->mark_raw, 2000);
  // Latched across the counter's wrap: 65530 is 606 increments before 600.
  moviq::put_u16le(pv_ + 6, 65530);
  pv_[8] = 2;
  sample(600);
  EXPECT_EQ(enc_->raw_pos, 600);
  EXPECT_EQ(enc_->mark_count, marks + 2);
  // 600 - 606 = -6, brought back into the revolution: 10000 - 6 = 9994.
  EXPECT_EQ(enc_->mark_raw, 9994);
  // No new latch count: nothing latched.
  sample(700);
  EXPECT_EQ(enc_->mark_count, marks + 2);
}

TEST_F(KpdEncoder, TheRevolutionCountAfterAWrapOfARangeOfPartRevolutions) {
  // 65,536 counts are 6 revolutions and a part: a wrap takes 7.
  start_encoder(100, 30000);
  sample(30000);
  EXPECT_EQ(enc_->rev_count, 3);
  EXPECT_EQ(enc_->raw_pos, 0);
  // Climbs in steps of 4000, below the limit of half a revolution, and ends at 62000. The next
  // sample adds the remaining 3530.
  for (uint32_t c = 34000; c < 65530; c += 4000) sample(c);
  sample(65530);
  ASSERT_EQ(state(), 0u);
  EXPECT_EQ(enc_->rev_count, 6);
  EXPECT_EQ(enc_->raw_pos, 5530);
  sample(4);
  EXPECT_EQ(e_->wrap, 1);
  EXPECT_EQ(enc_->rev_count, 0);  // max(0, 6 - 7)
  // The increments run on through the wrap, 5530 + 10 = 5540; only the revolution count is
  // corrected by the range.
  EXPECT_EQ(enc_->raw_pos, 5540);
  sample(65530);
  EXPECT_EQ(e_->wrap, -1);
  EXPECT_EQ(enc_->rev_count, 6);  // min(-1 + 7, 7 - 1)
  EXPECT_EQ(enc_->raw_pos, 5530);
}

TEST_F(KpdEncoder, SimulationModeLeavesTheCounterAlone) {
  start_encoder(100);
  sample(100);
  // Sets the flag alone, without enc_simu_on(). The counter is then no longer taken over, while
  // the life sign and status checks go on.
  axis->pctrl.simulation = 1;
  sample(4000);
  EXPECT_EQ(e_->prev_counter, 100);
  EXPECT_EQ(enc_->raw_pos, 100);
  EXPECT_EQ(state(), 0u);  // the module is still supervised
}

TEST_F(KpdEncoder, AnEncoderWithoutInterfaceIsNotConfigured) {
  start_encoder(100);
  // Clearing the flag lets the error be reported again. The next cycle does so, with encoder
  // number 2 as the info.
  axis->enc.itf[1].reported[0] = 0;
  sample(0);
  EXPECT_EQ(errors(), (std::vector<Error>{{31220, 2}}));
  // A record that is neither encoder 1 nor 2.
  drv::fct_err_enc_interface_id_invalid(&axis->enc.itf[2], 0, 0);
  EXPECT_EQ(errors(), (std::vector<Error>{{31220, 0xFFFFFFFFu}}));
}

TEST_F(KpdEncoder, SimulatedTheEncoderStartsFromZeroAndBackItCountsOnFromItsCounter) {
  start_encoder(100, 23456);
  sample(23456);
  ASSERT_EQ(enc_->rev_count, 2);
  axis->pctrl.simulation = 1;
  // Zeroes the position and clears the error at once, before any cycle.
  drv::enc_simu_on(enc_);
  EXPECT_EQ(enc_->simulated, 1);
  EXPECT_EQ(enc_->raw_pos, 0);
  EXPECT_EQ(enc_->rev_count, 0);
  EXPECT_EQ(enc_->err_state, 0);
  sample(30000, 0, false);  // the module is not read or judged
  EXPECT_EQ(enc_->raw_pos, 0);
  EXPECT_EQ(enc_->err_state, 0);
  axis->pctrl.simulation = 0;
  // Takes the position from the counter left in the variable, 30000, again without a cycle: 3
  // revolutions and 0 increments.
  drv::enc_simu_off(enc_, 0);
  EXPECT_EQ(enc_->simulated, 0);
  EXPECT_EQ(enc_->rev_count, 3);
  EXPECT_EQ(enc_->raw_pos, 0);
  // Only 10 counts after the 30000 taken over; the time spent simulated leaves no step.
  sample(30010);
  EXPECT_EQ(enc_->pos_diff, 10);
  EXPECT_EQ(enc_->err_state, 0);
}

TEST_F(KpdEncoder, ReScalingTakesThePositionIntoThePositionController) {
  start_encoder(100, 25000);
  sample(25000);
  // The same counter is split anew: 25000 / 5000 = 5 revolutions, nothing left over.
  ASSERT_EQ(drv::enc_set_inc(enc_, 5000), 0);
  EXPECT_EQ(enc_->rev_count, 5);
  EXPECT_EQ(enc_->raw_pos, 0);
  EXPECT_EQ(enc_->act_int, static_cast<int32_t>(5 * enc_->units));
  // Holds right after the call, with no cycle between, so the position controller does not see the
  // change of scale as a movement.
  EXPECT_EQ(axis->pctrl.act_int, enc_->act_int);
  // Zero increments are refused.
  EXPECT_EQ(drv::enc_set_inc(enc_, 0), 1);
}

// ---- drive, digital I/O and trigger supervision ----

class KpdSupervision : public KpdPv {
 protected:
  // Starts an axis with real drive, trigger and digital-I/O variables while encoder 1 stays
  // simulated, so no encoder error mixes with the errors tested here. The variables must be named
  // before start_with(), which creates them.
  void SetUp() override {
    HwPv hw;
    hw.itf[drv::kIfDrv] = {120, "Drv"};
    hw.itf[drv::kIfTrig1] = {131, "Trig1"};
    hw.itf[drv::kIfTrig2] = {130, "Trig2"};
    hw.itf[drv::kIfDiDo] = {140, "DiDo"};
    variable("Drv", 12);
    variable("Trig1", 4);
    variable("Trig2", 8);
    variable("DiDo", 12);
    ASSERT_EQ(start_with(&hw), kpdSTART_OK);
    drv_ = bytes("Drv");
    trig1_ = bytes("Trig1");
    trig2_ = bytes("Trig2");
    dido_ = bytes("DiDo");
    // Both bytes are 0 after the start and would be errors on an armed, active axis.
    drv_[1] = 1;  // DrvOK
    dido_[5] = 1;  // drive ready
  }
  // One cycle with every module alive except those named.
  void step(bool drv_alive = true, bool trig1_alive = true, bool trig2_alive = true,
            unsigned dido_frozen = 99) {
    if (drv_alive) ++drv_[0];
    if (trig1_alive) ++trig1_[0];
    if (trig2_alive) ++trig2_[0];
    // Bytes 0 to 4 are five separate life signs; byte 5 and those after it are inputs and stay as
    // the test set them. The default of 99 matches none of the five, so all of them move.
    for (unsigned i = 0; i < 5; ++i)
      if (i != dido_frozen) ++dido_[i];
    now_ += 1000;
    cycle(now_);
  }
  uint8_t* drv_ = nullptr;
  uint8_t* trig1_ = nullptr;
  uint8_t* trig2_ = nullptr;
  uint8_t* dido_ = nullptr;
  uint32_t now_ = 0;
};

TEST_F(KpdSupervision, EachHardwareErrorIsReportedOncePerArming) {
  struct Case {
    const char* name;
    bool drv_alive, trig1_alive, trig2_alive;
    unsigned dido_frozen;
    uint8_t drv_ok, drive_ready;
    Error error;
  };
  const Case cases[] = {
      {"drive life sign", false, true, true, 99, 1, 1, {31249, 0}},
      {"DrvOK", true, true, true, 99, 0, 1, {31247, 0}},
      {"digital I/O life sign", true, true, true, 3, 1, 1, {31250, 0}},
      {"drive not ready", true, true, true, 99, 1, 0, {31201, 0}},
      {"trigger 1 life sign", true, false, true, 99, 1, 1, {31248, 1}},
      {"trigger 2 life sign", true, true, false, 99, 1, 1, {31248, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Good cycles first, so that the supervision has seen every life sign move.
    step();
    step();
    ASSERT_TRUE(errors().empty());
    // Not armed: nothing is reported.
    drv_[1] = c.drv_ok;
    dido_[5] = c.drive_ready;
    axis->pctrl.state = drv::kPctrlActive;
    // The fault is present and the controller active, but without arming neither may lead to a
    // report.
    step(c.drv_alive, c.trig1_alive, c.trig2_alive, c.dido_frozen);
    EXPECT_TRUE(errors().empty());
    // The second arming, with the fault still there, must report it again.
    for (int arming = 0; arming < 2; ++arming) {
      drv::kpd_arm_supervision(com);
      // A switched-on controller, which a stop ramp can stop.
      axis->ctrl.state = drv::kCtrlStateRunning;
      axis->pctrl.state = drv::kPctrlActive;
      // A recognisable number, found again in the running stop ramp's code below.
      axis->stop_ramp.err_code = 20;
      step(c.drv_alive, c.trig1_alive, c.trig2_alive, c.dido_frozen);
      // The stop ramp of ParID 197 started (a drive ramp from a zero output
      // ends in its first cycle).
      EXPECT_TRUE(axis->pctrl.state == drv::kPctrlStopRamp || axis->pctrl.state == drv::kPctrlSwitchingOff)
          << axis->pctrl.state;
      EXPECT_EQ(axis->stop_ramp.code, 20);
      // Two more faulty cycles: the FIFO must still hold a single entry.
      for (int i = 0; i < 2; ++i) step(c.drv_alive, c.trig1_alive, c.trig2_alive, c.dido_frozen);
      EXPECT_EQ(errors(), std::vector<Error>{c.error});
    }
    // Puts the inputs right and disarms, so that the next case starts without a fault.
    drv_[1] = 1;
    dido_[5] = 1;
    drv::kpd_disarm_supervision(com);
  }
}

TEST_F(KpdSupervision, DrvOkAndDriveReadyCountOnlyWithTheControllerActive) {
  drv::kpd_arm_supervision(com);
  drv_[1] = 0;
  dido_[5] = 0;
  // The supervision is armed and both signals are bad, but the controller is off. The life signs
  // keep moving in step(), so they cannot be the cause of a report.
  axis->pctrl.state = drv::kPctrlOff;
  for (int i = 0; i < 3; ++i) step();
  EXPECT_TRUE(errors().empty());
}

TEST_F(KpdSupervision, TheDriveHookWritesTheOutputStampAndTheBrake) {
  // Five cycles ahead at start.
  EXPECT_EQ(axis->kpd.setpos_out_delay_us, 5000);
  // Chosen so that the stamp wraps: step() makes it 261608, plus 5000 is 266608, and its lower 16
  // bits are 4464.
  now_ = 65536u * 3 + 64000;
  step();
  EXPECT_EQ(moviq::get_u16le(drv_ + 2), static_cast<uint16_t>(now_ + 5000));
  EXPECT_EQ(drv_[9], drv::kBrakeOutEngaged);
  axis->kpd.brake.out = drv::kBrakeOutReleased;
  step();
  EXPECT_EQ(drv_[9], drv::kBrakeOutReleased);
}

TEST_F(KpdSupervision, TheDriveInputByteIsStatusBit20) {
  step();
  EXPECT_EQ(axis->sgen.status & 0x20u, 0u);
  drv_[8] = 1;
  step();
  EXPECT_EQ(axis->sgen.status & 0x20u, 0x20u);
  drv_[8] = 0;
  step();
  EXPECT_EQ(axis->sgen.status & 0x20u, 0u);
}

TEST_F(KpdSupervision, LimitAndReferenceSwitchesFollowTheActiveLevel) {
  struct Case {
    uint8_t active_level;
    uint8_t level;
    bool active;
  };
  // The mask has one bit per input. A set bit makes level 1 active, a cleared bit makes level 0
  // active.
  const Case cases[] = {{0x1F, 0, false}, {0x1F, 1, true}, {0, 0, true}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.active_level) + "/" + std::to_string(c.level));
    ASSERT_EQ(write(id::din_active_level_bits, {c.active_level}).error(), 0);
    dido_[6] = dido_[7] = dido_[8] = c.level;
    step();
    // Each state holds the input's own bit, 1, 2 or 4, and the status word has the same three
    // bits.
    EXPECT_EQ(axis->sgen.ref_switch, c.active ? 1 : 0);
    EXPECT_EQ(axis->sgen.pos_limit_switch, c.active ? 2 : 0);
    EXPECT_EQ(axis->sgen.neg_limit_switch, c.active ? 4 : 0);
    EXPECT_EQ(axis->sgen.status & 0x7u, c.active ? 0x7u : 0u);
  }
  // A forced input keeps its state; the force bits are only stored.
  ASSERT_EQ(write(id::din_force_enable_bits, {0x02}).error(), 0);
  EXPECT_EQ(axis->din.force_enable, 0x02);
  ASSERT_EQ(write(id::din_active_level_bits, {0x1F}).error(), 0);
  dido_[6] = dido_[7] = dido_[8] = 1;
  step();
  EXPECT_EQ(axis->sgen.ref_switch, 1);
  EXPECT_EQ(axis->sgen.pos_limit_switch, 0);  // forced: kept from before
  EXPECT_EQ(axis->sgen.neg_limit_switch, 4);
  // Five inputs use the bits up to 0x1F, so 32 is the first value refused.
  EXPECT_EQ(write(id::din_force_enable_bits, {32}).error(), drv::kErrOutsideRange);
}

// ---- triggers ----

TEST_F(KpdSupervision, AStampedTriggerTakesTheFullTimeOfItsStamps) {
  struct Case {
    uint32_t now;
    uint16_t stamp;
    uint32_t time;
  };
  // The 16-bit stamp is extended backwards from the cycle's time. At 65552 the lower half is 16; a
  // stamp of 65520 is 32 µs older and gives 65520, while a stamp of 16 is the present moment and
  // gives 65552.
  const Case cases[] = {{65552, 65520, 65520}, {65552, 16, 65552}, {65536 * 5 + 100, 65500, 65536 * 5 - 36},
                        {200, 150, 150}};
  uint8_t count = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    // The first cycle makes this count the old one, so the increment after it is the edge
    // measured. Both cycles run at the same time to keep the reference for the stamp.
    trig2_[1] = count;
    ++trig2_[0];
    cycle(c.now);
    trig2_[1] = ++count;
    moviq::put_u16le(trig2_ + 4, c.stamp);
    ++trig2_[0];
    cycle(c.now);
    EXPECT_EQ(axis->din.edge_time[drv::kEdgeTrig2Rising], c.time);
  }
  // A falling edge of its counter goes to the falling slot.
  trig2_[2] = 1;
  moviq::put_u16le(trig2_ + 6, 300);
  ++trig2_[0];
  cycle(400);
  EXPECT_EQ(axis->din.edge_time[drv::kEdgeTrig2Falling], 300u);
}

TEST_F(KpdSupervision, APlainTriggerTakesTheCycleTimeAndFollowsItsActiveLevel) {
  uint32_t* slots = axis->din.edge_time;
  step();
  EXPECT_EQ(axis->sgen.trigger1, 0);
  trig1_[1] = 1;
  step();
  EXPECT_EQ(axis->sgen.trigger1, 8);
  EXPECT_EQ(axis->sgen.status & 0x08u, 0x08u);
  // This type has no stamp, so the edge gets the time of the cycle that saw the level change.
  EXPECT_EQ(slots[drv::kEdgeTrig1Rising], now_);
  trig1_[1] = 0;
  step();
  EXPECT_EQ(axis->sgen.trigger1, 0);
  EXPECT_EQ(slots[drv::kEdgeTrig1Falling], now_);
  // Active low: a level of 1 is the input becoming inactive, and its edge
  // is still the rising one.
  ASSERT_EQ(write(id::din_active_level_bits, {0x17}).error(), 0);
  // The level has not moved: the new active level alone turns the state active. The time goes to
  // the falling slot, because the level is 0.
  step();  // level 0: active
  EXPECT_EQ(axis->sgen.trigger1, 8);
  EXPECT_EQ(slots[drv::kEdgeTrig1Falling], now_);
  trig1_[1] = 1;
  step();
  EXPECT_EQ(axis->sgen.trigger1, 0);
  EXPECT_EQ(slots[drv::kEdgeTrig1Rising], now_);
}

TEST_F(KpdSupervision, AnEdgeAtTheStoredTimeIsStoredOneLater) {
  trig1_[1] = 1;
  ++trig1_[0];
  cycle(5000);
  ASSERT_EQ(axis->din.edge_time[drv::kEdgeTrig1Rising], 5000u);
  // A second edge with the time already stored. It is moved on by one, so the slot's value still
  // changes.
  drv::get_trigger_time(1, drv::kEdgeRising, 5000);
  EXPECT_EQ(axis->din.edge_time[drv::kEdgeTrig1Rising], 5001u);
}

TEST_F(KpdSupervision, AForcedTriggerHasNoEdgesAndNoState) {
  // Bits 0x08 and 0x10 are the two triggers.
  ASSERT_EQ(write(id::din_force_enable_bits, {0x18}).error(), 0);
  trig1_[1] = 1;
  // A new edge count, a high level and a stamp, each of which would show on an input that is not
  // forced.
  trig2_[1] = 1;
  trig2_[3] = 1;
  moviq::put_u16le(trig2_ + 4, 800);
  step();
  EXPECT_EQ(axis->sgen.trigger2, 0);
  EXPECT_EQ(axis->sgen.trigger1, 0);
  EXPECT_EQ(axis->din.edge_time[drv::kEdgeTrig1Rising], 0u);
  EXPECT_EQ(axis->din.edge_time[drv::kEdgeTrig2Rising], 0u);
}

TEST_F(KpdPv, ATriggerOfType0NeverReportsAnEdge) {
  ASSERT_EQ(start_with(nullptr), kpdSTART_OK);
  for (uint32_t t = 1000; t <= 3000; t += 1000) cycle(t);
  EXPECT_EQ(axis->sgen.trigger1, 0);
  EXPECT_EQ(axis->sgen.trigger2, 0);
  // Its active level cleared: the level of 0 is active, still without time.
  ASSERT_EQ(write(id::din_active_level_bits, {0x07}).error(), 0);
  cycle(4000);
  EXPECT_EQ(axis->sgen.trigger1, 8);
  EXPECT_EQ(axis->sgen.trigger2, 16);
  // The states have just changed, and still no slot gets a time, unlike a plain trigger with a
  // variable, whose change of active level is stored as an edge.
  for (uint32_t t : axis->din.edge_time) EXPECT_EQ(t, 0u);
}

}  // namespace
