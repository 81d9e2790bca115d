// The motor identification's step machine on the default cell's closed
// loop with the controller off, driven through the drive's ParID protocol:
// the default masks of the three runs, the start refusals, the test set-up
// and the restore of every changed setting (also after an abort, a drive
// error and a failed measurement), the settling time and the measured
// phase; the measurements of the stator resistance and time constant, the
// voltage limit and the inverter characteristic on the simulated motor,
// held at standstill, and their evaluations on prepared points.
#include "drive/ident/pimot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/load_sim.h"
#include "drive/runtime/error_fifo.h"
#include "drive/ident/pident.h"
#include "drive/ident/typeplate.h"
#include "drive/runtime/parid_tab.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

struct Value {
  uint16_t parid;
  double value;
};
using Values = std::vector<Value>;

// Type plates the calculation turns into complete motor data.
const Values kInductionPlate = {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1450.0},
                                {989, 0.82}, {976, 2},  {1283, 100.0}};
const Values kSynchronousPlate = {{975, 2},  {986, 5.0},  {977, 400.0}, {979, 3000.0}, {976, 3},
                                  {982, 6.0}, {983, 18.0}, {987, 15.0}, {984, 1.3},   {1283, 4.0}};

// The settings the run changes, with values of their own before the start.
struct Setting {
  uint16_t parid;
  float value;
};
const Setting kSettings[] = {
    {id::inverter_adjustment_amp_factor, 0.25f},
    {id::inverter_adjustment_exponent, 0.5f},
    {id::vobs_inverter_adjustment_amp_factor, 0.125f},
    {id::vobs_inverter_adjustment_exponent, 0.75f},
};

bool has(const std::vector<uint16_t>& v, uint16_t e) { return std::find(v.begin(), v.end(), e) != v.end(); }

class PimotSeq : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(controller_off());
    for (const Setting& s : kSettings) ASSERT_EQ(err(s.parid, f32le(s.value)), 0) << s.parid;
    switch_freq = read_f32(id::inverter_switch_freq);
    // The run's own switching frequency differs from the present one.
    run_freq = switch_freq == 10000.0f ? 5000.0f : 10000.0f;
    ASSERT_EQ(err(id::ident_switch_freq, f32le(run_freq)), 0);
    obs_bits = read_u32(id::obs_mode_bits);
    isd_parid = read_u32(id::cctrl_parid_set_val_isd);
    mode = read_u32(id::ctrl_mode);
    // The identification measures at standstill: the load's static
    // friction holds the rotor against the test currents' torque (the
    // simulated current loop makes torque of every q current, whatever the
    // test angle).
    // (A single mass of its own parameters, so that no change of the motor
    // data puts the motor's default friction back.)
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(1.0e4f)), 0);
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
  }
  void give(const Values& values) {
    for (const Value& v : values) {
      Bytes b = v.parid == id::ident_motor_type  ? u16le(static_cast<uint16_t>(v.value))
                : v.parid == id::ident_motor_pole_pairs ? Bytes{static_cast<uint8_t>(v.value)}
                                                      : f32le(static_cast<float>(v.value));
      ASSERT_EQ(err(v.parid, b), 0) << v.parid;
    }
  }
  drvtest::Answer start(uint8_t m, uint32_t sub, uint32_t mask) {
    EXPECT_EQ(err(id::ident_mode, Bytes{m}), 0);
    EXPECT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
    EXPECT_EQ(err(id::ident_method_mask, u32le(mask)), 0);
    return cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart));
  }
  // Drive cycles, with the background task after each, until the run has
  // ended or the step `until` is reached; the steps seen (read from the
  // record: every ParID request is a drive cycle of its own).
  std::vector<uint32_t> run(uint32_t until = 0, int cycles = 2000) {
    std::vector<uint32_t> steps;
    for (int i = 0; i < cycles && axis->pident.state != 0; ++i) {
      const uint32_t step = axis->pident.step;
      if (steps.empty() || steps.back() != step) steps.push_back(step);
      if (until != 0 && step == until) break;
      cycle();
      if (step != 11 || !hold_background) background();
    }
    return steps;
  }
  // Reads the error records out as the manager does (ParID 183): a pending
  // error is a drive error, which stops the next run at once.
  void read_out_errors() {
    for (int i = 0; i < 32 && (axis->msgs.error_status_word & drv::kErrorPendingMask) != 0; ++i)
      cread(id::msg_error_record);
    ASSERT_EQ(axis->msgs.error_status_word & drv::kErrorPendingMask, 0u);
  }
  void background() {
    drv::glax = axis;
    axis->background_hook();
    drv::glax = axis;
  }
  // Every setting the run changed is back, the voltage controller has its
  // set values, the signal generator is off and nothing of the run stays.
  void expect_restored() {
    for (const Setting& s : kSettings) EXPECT_EQ(read_f32(s.parid), s.value) << s.parid;
    EXPECT_EQ(read_f32(id::inverter_switch_freq), switch_freq);
    EXPECT_EQ(read_u32(id::obs_mode_bits), obs_bits);
    EXPECT_EQ(read_u32(id::cctrl_parid_set_val_isd), isd_parid);
    EXPECT_EQ(read_u32(id::ctrl_mode), mode);
    EXPECT_EQ(read_u32(id::vltctrl_parid_set_val_usd), 221u);
    EXPECT_EQ(read_u32(id::vltctrl_parid_set_val_usq), 216u);
    for (const uint16_t p : {id::siggen_offset, id::siggen_amplitude, id::siggen_freq})
      EXPECT_EQ(read_f32(p), 0.0f) << p;
    EXPECT_EQ(read_u32(id::siggen_type), 0u);
    EXPECT_EQ(read_f32(id::hwt_set_usq), 0.0f);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
    EXPECT_EQ(read_u32(id::ident_step), 0u);
    EXPECT_EQ(read_u32(id::ident_motor_status) & drv::kPimotActive, 0u);
    EXPECT_EQ(read_u32(id::ident_method_mask) & drv::kPimotMaskUser, 0u);
    EXPECT_EQ(drv::pimot_work.el.function, nullptr);
    EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
    EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
    EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  }
  // Settling time of the motor data in force: five electrical time
  // constants in cycles of 400 us.
  static double time_constant(const drv::MotorData& m) {
    if (m.kind == drv::kMotorKindInduction)
      return (double{m.mutual_ind} + m.stator_ind) / m.stator_res + (double{m.mutual_ind} + m.rotor_ind) / m.rotor_res;
    return double{m.stator_ind} / m.stator_res;
  }
  bool hold_background = false;
  float switch_freq = 0.0f, run_freq = 0.0f;
  uint32_t obs_bits = 0, isd_parid = 0, mode = 0;
};

// ---- the whole sequence without measurements ----

struct SeqCase {
  const char* name;
  uint8_t mode;
  uint32_t sub;
  const Values* plate;
  uint32_t mask;
  bool quality;  // the type-plate method gives the run its quality
};
void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.name; }

const SeqCase kSeqCases[] = {
    {"UserMaskAloneInduction", 1, 0, &kInductionPlate, 0x1, false},
    {"UserMaskAloneSynchronousMode10", 10, 10, &kSynchronousPlate, 0x1, false},
    {"DataCheckUserMaskAlone", 10, 12, nullptr, 0x1, false},
    {"TypePlateInduction", 1, 0, &kInductionPlate, 0x3, true},
    {"TypePlateSynchronous", 10, 10, &kSynchronousPlate, 0x3, true},
};

class PimotSeqCases : public PimotSeq, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(PimotSeqCases, SetUpMethodsRestoreAndEnd) {
  const SeqCase& c = GetParam();
  if (c.plate != nullptr) {
    ASSERT_NO_FATAL_FAILURE(give(*c.plate));
  }
  ASSERT_EQ(start(c.mode, c.sub, c.mask).error(), 0);
  // (Read from the record: every ParID request is a drive cycle.)
  EXPECT_EQ(axis->pident.state, 1u);
  EXPECT_EQ(axis->pimot.status, drv::kPimotActive);
  EXPECT_EQ(axis->sched.ident_tune, &drv::pi_fct_irq);

  // The test set-up: the inverter adjustments off, the observer's test
  // mode, the run's switching frequency.
  std::vector<uint32_t> steps = run(8);
  for (const Setting& s : kSettings) EXPECT_EQ(read_f32(s.parid), 0.0f) << s.parid;
  EXPECT_EQ(read_u32(id::obs_mode_bits), 1u);
  const float f = c.sub == 12 ? switch_freq : run_freq;
  EXPECT_EQ(read_f32(id::inverter_switch_freq), f);

  const std::vector<uint32_t> rest = run();
  steps.insert(steps.end(), rest.begin(), rest.end());
  ASSERT_EQ(read_u32(id::ident_state), 0u) << "the run did not end";
  const std::vector<uint32_t> expected = [&] {
    std::vector<uint32_t> v = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12};
    for (uint32_t s = 101; s <= 116; ++s) v.push_back(s);
    return v;
  }();
  std::vector<uint32_t> seen;
  for (const uint32_t s : steps)
    if (seen.empty() || seen.back() != s) seen.push_back(s);
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.front(), 2u);  // the start's own request may run step 1
  EXPECT_EQ(seen, std::vector<uint32_t>(std::find(expected.begin(), expected.end(), seen.front()), expected.end()));
  expect_restored();
  EXPECT_EQ(read_u32(id::ident_error_bits), 0u);
  EXPECT_EQ(has(fifo_errors(), drv::kErrIdentQuality), !c.quality);
  EXPECT_EQ(read_f32(id::ident_quality), c.quality ? 100.0f : 0.0f);

  // The settling time follows the motor data in force (the type plate's
  // when its method ran).
  const drv::MotorData& m = axis->motor.active;
  const double tc = std::max(time_constant(m), 0.006);
  EXPECT_NEAR(read_f32(id::ident_electrical_tc), tc, 1e-6 * tc);
  EXPECT_NEAR(drv::pimot_work.tau, tc * 5 * 2500, 1.0);
  const double stall = m.stator_res * m.stall_current * 0.7071068 * (m.kind == drv::kMotorKindSynchronous ? 0.5 : 1);
  EXPECT_NEAR(drv::pimot_work.us_stall, stall, 1e-5 * stall);
  EXPECT_FLOAT_EQ(drv::pimot_work.us_max, 2 * drv::pimot_work.us_stall);
  if (c.plate != nullptr && c.quality) {
    EXPECT_EQ(m.kind, c.plate == &kInductionPlate ? 1 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PimotSeqCases, ::testing::ValuesIn(kSeqCases),
                         [](const ::testing::TestParamInfo<SeqCase>& p) { return std::string(p.param.name); });

// A given time constant is taken as it is; 0 still leaves a settling time.
TEST_F(PimotSeq, AGivenTimeConstant) {
  ASSERT_NO_FATAL_FAILURE(give(kInductionPlate));
  for (const float given : {0.02f, 0.0f}) {
    ASSERT_EQ(err(id::ident_electrical_tc, f32le(given)), 0);
    ASSERT_EQ(start(1, 0, 0x1).error(), 0);
    run();
    ASSERT_EQ(read_u32(id::ident_state), 0u);
    EXPECT_EQ(read_f32(id::ident_electrical_tc), given);
    EXPECT_EQ(drv::pimot_work.tau, given == 0.0f ? 75u : 250u) << given;
    ASSERT_NO_FATAL_FAILURE(read_out_errors());
  }
}

// ---- the start ----

// The default masks of the runs start on both motor kinds, and so does a
// user mask (with its bit 0x1); an abort ends each run with every setting
// restored.
TEST_F(PimotSeq, TheDefaultsAndAUserMaskStart) {
  ASSERT_EQ(axis->motor.active.kind, drv::kMotorKindSynchronous);
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t sub;
    const Values* plate;
    uint32_t mask;      // written before the start
    uint32_t expected;  // ParID 1280 after it
  };
  const Case cases[] = {
      {"MotorInduction", 1, 0, &kInductionPlate, 0, 0x7E},
      {"UserMaskWithTheMutualInductance", 1, 0, &kInductionPlate, 0x41, 0x41},
      {"MotorSynchronous", 10, 10, &kSynchronousPlate, 0x100, 0x31E},
      {"DataCheckSynchronous", 10, 12, nullptr, 0x100, 0x318},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plate != nullptr) {
      ASSERT_NO_FATAL_FAILURE(give(*c.plate));
    }
    ASSERT_EQ(start(c.mode, c.sub, c.mask).error(), 0);
    EXPECT_EQ(read_u32(id::ident_method_mask), c.expected);
    EXPECT_NE(drv::pimot_work.el.function, nullptr);
    ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
    run();
    ASSERT_EQ(read_u32(id::ident_state), 0u);
    EXPECT_EQ(drv::pimot_work.el.function, nullptr);
    for (const Setting& s : kSettings) EXPECT_EQ(read_f32(s.parid), s.value) << s.parid;
  }
}

TEST_F(PimotSeq, StartRefusals) {
  // Without the type plate: its first missing value.
  drvtest::Answer a = start(1, 0, 0x1);
  EXPECT_EQ(a.error(), drv::kErrIdentParMissing);
  EXPECT_EQ(a.info(), id::ident_motor_type);
  EXPECT_EQ(read_u32(id::ident_motor_status), drv::kPimotMethodFailed);

  // Both limit switches closed: the data check and the inverter
  // characteristic, not while the switches are ignored.
  axis->sgen.pos_limit_switch = 1;
  axis->sgen.neg_limit_switch = 1;
  for (const uint8_t m : {uint8_t{10}, uint8_t{3}}) {
    start(m, 12, 0x1);
    EXPECT_TRUE(has(fifo_errors(), drv::kErrBothLimitSwitches)) << int{m};
    EXPECT_EQ(read_u32(id::ident_error_bits), drv::kPidentErrStartCheck) << int{m};
    EXPECT_EQ(read_u32(id::ident_state), 0u);
  }
  axis->sgen.pos_limit_switch = 0;
  axis->sgen.neg_limit_switch = 0;

  // The controller in its error state.
  ASSERT_NO_FATAL_FAILURE(read_out_errors());
  drv::glax = axis;
  drv::ctrl_error_set(drv::kCtrlErrUdc);
  cycle();
  a = start(10, 12, 0x1);
  EXPECT_TRUE(has(fifo_errors(), drv::kErrCtrlInErrorState));
  EXPECT_EQ(read_u32(id::ident_error_bits), drv::kPidentErrStartCheck);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(drv::pimot_work.el.function, nullptr);
}

// ParID 991 selects the measured phase.
TEST_F(PimotSeq, TheMeasuredPhase) {
  ASSERT_NO_FATAL_FAILURE(give(kInductionPlate));
  struct Phase {
    uint8_t phase;
    uint16_t current, voltage;
    float rho;
  };
  for (const Phase& p : {Phase{1, 209, 1295, -1.0471976f}, Phase{2, 210, 1296, 1.0471976f},
                         Phase{3, 863, 1297, 3.1415927f}}) {
    ASSERT_EQ(err(id::ident_motor_phase, Bytes{p.phase}), 0);
    ASSERT_EQ(start(1, 0, 0x1).error(), 0);
    drv::glax = axis;
    EXPECT_EQ(static_cast<const void*>(drv::pimot_work.current), drv::parid_var_ptr(p.current));
    EXPECT_EQ(static_cast<const void*>(drv::pimot_work.voltage), drv::parid_var_ptr(p.voltage));
    EXPECT_EQ(drv::pimot_work.rho, p.rho);
    run();
    ASSERT_EQ(read_u32(id::ident_state), 0u);
    ASSERT_NO_FATAL_FAILURE(read_out_errors());  // 10100 would abort the next run
  }
}

// ---- the end after an abort, a drive error and a failed measurement ----

struct StopCase {
  const char* name;
  uint32_t at_step;
  int how;  // 0 abort command, 1 drive error, 2 measurement failure
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kStopCases[] = {
    {"AbortWhileSettling", 8, 0},
    {"AbortWhileTheCalculationWaits", 11, 0},
    {"DriveErrorWhileSettling", 8, 1},
    {"MeasurementFailure", 11, 2},
};

class PimotStops : public PimotSeq, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PimotStops, EverySettingIsRestored) {
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(give(kSynchronousPlate));
  const drv::MotorData before = axis->motor.active;
  const float tc = read_f32(id::ident_electrical_tc);
  ASSERT_EQ(start(1, 0, 0x3).error(), 0);  // with the type-plate method
  hold_background = true;                  // step 11's calculation waits
  run(c.at_step);
  ASSERT_EQ(read_u32(id::ident_step), c.at_step);
  if (c.at_step == 11) {
    EXPECT_EQ(axis->background_hook, &drv::pimot_post_init);
  }
  switch (c.how) {
    case 0: ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0); break;
    case 1: {  // an error entered by another module is a drive error
      drv::glax = axis;
      const uint32_t info = 0;
      drv::pmod_write_error_fifo(drv::kErrMotorData, &info);
      break;
    }
    default: axis->pimot.status |= drv::kPimotMeasureFailed; break;
  }
  hold_background = false;
  const std::vector<uint32_t> steps = run();
  ASSERT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(std::find(steps.begin(), steps.end(), 12u), steps.end()) << "the methods went on";
  for (const Setting& s : kSettings) EXPECT_EQ(read_f32(s.parid), s.value) << s.parid;
  EXPECT_EQ(read_f32(id::inverter_switch_freq), switch_freq);
  EXPECT_EQ(read_u32(id::obs_mode_bits), obs_bits);
  EXPECT_EQ(read_u32(id::ident_step), 0u);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(drv::pimot_work.el.function, nullptr);
  EXPECT_EQ(read_u32(id::ident_error_bits) & drv::kPidentErrAborted, drv::kPidentErrAborted);
  EXPECT_EQ(read_u32(id::ident_motor_status) & (drv::kPimotActive | drv::kPimotMethodFailed), drv::kPimotMethodFailed);
  // The failed run puts the motor data back, and its quality is 0; only
  // the run that was not aborted raises 10100.
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  EXPECT_EQ(axis->motor.active.stator_res, before.stator_res);
  EXPECT_EQ(axis->motor.active.kind, before.kind);
  EXPECT_EQ(read_f32(id::ident_electrical_tc), tc);
  EXPECT_EQ(has(fifo_errors(), drv::kErrIdentQuality), c.how == 2);
}

INSTANTIATE_TEST_SUITE_P(Stops, PimotStops, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// ---- the measurements on the simulated motor ----

// The per-phase resistance the current loop simulates, and the electrical
// time constant of its current plant.
double plant_r(const drv::DrvAxisRecord* a) { return a->ctrl.plant_r; }
double plant_tau(const drv::DrvAxisRecord* a) { return 1.0 / (double{a->ctrl.plant_r} * a->ctrl.plant_inv_l); }

struct MeasureCase {
  const char* name;
  uint8_t mode;
  uint32_t sub;
  const Values* plate;
  uint32_t mask;      // written before the start
  uint32_t selected;  // ParID 1280 after the start
};
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

const MeasureCase kMeasureCases[] = {
    {"ResistanceCellMotor", 1, 0, &kSynchronousPlate, 0x5, 0x5},
    {"TypePlateAndResistanceInduction", 1, 0, &kInductionPlate, 0x7, 0x7},
    {"TypePlateAndResistanceSynchronous", 10, 10, &kSynchronousPlate, 0x7, 0x7},
    {"InverterMode3", 3, 0, nullptr, 0, 0x18},
    {"InverterMode20WithUserMask", 20, 10, nullptr, 0x3, 0x18},
    {"AllBuiltMethodsInduction", 1, 0, &kInductionPlate, 0x1F, 0x1F},
    {"DataCheckBuiltMethods", 10, 12, nullptr, 0x1D, 0x1D},
};

class PimotMeasure : public PimotSeq, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(PimotMeasure, ResultsOfTheSimulatedMotor) {
  const MeasureCase& c = GetParam();
  if (c.plate != nullptr) {
    ASSERT_NO_FATAL_FAILURE(give(*c.plate));
  }
  ASSERT_EQ(start(c.mode, c.sub, c.mask).error(), 0);
  EXPECT_EQ(read_u32(id::ident_method_mask), c.selected);
  // Up to the first measurement: the motor data in force while it measures.
  run(c.selected & 0x4 ? 13 : 16, 5000);
  ASSERT_NE(read_u32(id::ident_state), 0u);
  const drv::MotorData plant = axis->motor.active;
  const double r_phase = plant_r(axis), tau = plant_tau(axis);
  // The replay hands the inverter points to the drive trace, one a cycle.
  std::vector<std::pair<float, float>> replayed;
  for (int i = 0; i < 400000 && axis->pident.state != 0; ++i) {
    const bool replay = axis->pident.step == 20;
    cycle();
    background();
    if (replay) replayed.emplace_back(axis->pident.trace_var1, axis->pident.trace_var2);
  }
  ASSERT_EQ(read_u32(id::ident_state), 0u) << "the run did not end, step " << read_u32(id::ident_step);
  expect_restored();
  EXPECT_EQ(read_u32(id::ident_error_bits), 0u);
  EXPECT_EQ(read_u32(id::ident_motor_status), 0u);
  EXPECT_FALSE(has(fifo_errors(), drv::kErrIdentQuality));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(read_u32(id::ident_method_mask), 0u);

  const drv::MotorData& m = axis->motor.active;
  const drv::PimotWork& w = drv::pimot_work;
  const bool sm = plant.kind == drv::kMotorKindSynchronous;
  if ((c.selected & 0x4) != 0) {
    const double tc = read_f32(id::ident_electrical_tc);
    EXPECT_NEAR(w.tau, tc * 5 / 0.0004, 1.0);
    if (sm) {
      // The resistance of the motor data in force, and the time constant of
      // the simulated current plant (at least the shortest settling time,
      // 75 cycles for five time constants).
      EXPECT_NEAR(m.stator_res, plant.stator_res, 0.02 * plant.stator_res);
      const double expected = std::max(tau, 75 * 0.0004 / 5);
      EXPECT_NEAR(tc, expected, 0.05 * expected + 0.0004);
    } else {
      // The simulated induction motor takes a q voltage at a fixed angle as
      // torque-producing (its slip follows the q current), so its DC
      // response is not that of the stator resistance alone.
      EXPECT_GT(m.stator_res, 0.5f * plant.stator_res);
      EXPECT_LT(m.stator_res, 2.0f * plant.stator_res);
      EXPECT_GT(tc, 0.0);
    }
  } else {
    EXPECT_EQ(m.stator_res, plant.stator_res);
  }
  if (c.mode == 3 || c.mode == 20) {
    EXPECT_EQ(m.simulation, plant.simulation);  // the motor data as they were
  }
  if ((c.selected & 0x18) != 0) {
    // The voltage limit: the first level whose current passed 1.5 x the
    // stall current amplitude.
    EXPECT_GT(w.us_max / r_phase, 2.12132 * plant.stall_current);
    EXPECT_LT(w.us_max, w.us_stall * 3.5f);
    // The simulated inverter: the line through the last points, the
    // per-phase resistance of the simulated current loop (see above for
    // the induction motor).
    if (sm) {
      EXPECT_NEAR(w.pk_inv[0], r_phase, 0.02 * r_phase);
    } else {
      EXPECT_GT(w.pk_inv[0], 0.0f);
    }
    EXPECT_EQ(w.pk_inv[1], 0.0f);
    EXPECT_EQ(w.pk_inv[2], 0.0f);
    EXPECT_EQ(read_f32(id::ident_inverter_amp_factor), 0.0f);
    EXPECT_EQ(read_f32(id::ident_inverter_exponent), 0.0f);
    ASSERT_GE(w.points, 3);
    ASSERT_EQ(replayed.size(), static_cast<size_t>(w.points) + 1);
    for (int32_t k = 0; k < w.points; ++k) {
      EXPECT_EQ(replayed[static_cast<size_t>(k)].first, w.yk[k]) << k;
      EXPECT_EQ(replayed[static_cast<size_t>(k)].second, w.uk[k]) << k;
      if (sm) {
        EXPECT_NEAR(w.uk[k] / w.yk[k], r_phase, 0.05 * r_phase) << k;
      }
    }
    EXPECT_NEAR(w.uk[w.points - 1], w.us_max, 0.05 * w.us_max);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PimotMeasure, ::testing::ValuesIn(kMeasureCases),
                         [](const ::testing::TestParamInfo<MeasureCase>& p) { return std::string(p.param.name); });

struct MeasureStop {
  const char* name;
  uint32_t sub_step;  // of the resistance measurement
  int how;            // 0 abort command, 1 drive error, 2 controller switched off
};
void PrintTo(const MeasureStop& c, std::ostream* os) { *os << c.name; }

const MeasureStop kMeasureStops[] = {
    {"AbortDuringTheVoltageRamp", 6, 0},
    {"DriveErrorDuringTheTimeConstant", 9, 1},
    {"ControllerOffDuringTheVoltageRamp", 6, 2},
};

class PimotMeasureStops : public PimotSeq, public ::testing::WithParamInterface<MeasureStop> {
 protected:
  // Cycles with the background until `until` holds or the run has ended.
  template <class F>
  void cycles_until(F until, int cycles = 60000) {
    for (int i = 0; i < cycles && axis->pident.state != 0 && !until(); ++i) {
      cycle();
      background();
    }
  }
};

TEST_P(PimotMeasureStops, VoltageOffAndEverythingRestored) {
  const MeasureStop& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(give(kSynchronousPlate));
  const drv::MotorData before = axis->motor.active;
  ASSERT_EQ(start(1, 0, 0x5).error(), 0);
  cycles_until([&] {
    return axis->pident.step == 13 && drv::pimot_work.sub_step[0] == c.sub_step && axis->hwt.usq > 0.0f;
  });
  ASSERT_EQ(drv::pimot_work.sub_step[0], c.sub_step);
  ASSERT_EQ(axis->ctrl.state, drv::kCtrlStateRunning);
  switch (c.how) {
    case 0: ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0); break;
    case 1: {
      drv::glax = axis;
      const uint32_t info = 0;
      drv::pmod_write_error_fifo(drv::kErrMotorData, &info);
      break;
    }
    default: ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0); break;
  }
  cycles_until([] { return false; });
  ASSERT_EQ(read_u32(id::ident_state), 0u);
  expect_restored();
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(axis->hwt.usq, 0.0f);
  EXPECT_EQ(axis->motor.active.stator_res, before.stator_res);
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  const uint32_t bits = read_u32(id::ident_error_bits);
  EXPECT_EQ(bits & drv::kPidentErrAborted, drv::kPidentErrAborted);
  // The controller lost while measuring is the measurement's own failure:
  // error bit 4, and the run ends with 10100; an abort does not.
  EXPECT_EQ(bits & drv::kPidentErrCtrlLost, c.how == 2 ? drv::kPidentErrCtrlLost : 0u);
  EXPECT_EQ(has(fifo_errors(), drv::kErrIdentQuality), c.how == 2);
}

INSTANTIATE_TEST_SUITE_P(Stops, PimotMeasureStops, ::testing::ValuesIn(kMeasureStops),
                         [](const ::testing::TestParamInfo<MeasureStop>& p) { return std::string(p.param.name); });

// Four trips of the current limit: each retry after a trip raised by half
// the increment before, and the limit is the level below the fourth trip.
TEST_F(PimotSeq, TheFourTripVoltageLimit) {
  ASSERT_EQ(start(3, 0, 0).error(), 0);
  for (int i = 0; i < 5000 && !(axis->pident.step == 16 && drv::pimot_work.sub_step[0] == 12); ++i) {
    cycle();
    background();
  }
  ASSERT_EQ(drv::pimot_work.sub_step[0], 12u);
  drv::PimotWork& w = drv::pimot_work;
  const float s = w.us_stall;
  // Levels of s x 1.25, 1.5 pass; 1.75 trips (increment 0.125 from 1.5),
  // 1.625 trips (0.0625), 1.5625 passes, 1.625 trips (0.03125), 1.59375
  // passes, 1.625 is the fourth trip.
  w.is_max = static_cast<float>(1.61 * s / plant_r(axis));
  for (int i = 0; i < 60000 && axis->pident.step == 16; ++i) {
    cycle();
    background();
  }
  EXPECT_EQ(w.cnt_getdata, 4);
  EXPECT_NEAR(w.us_max, 1.59375f * s, 1e-4f * s);
  for (int i = 0; i < 60000 && axis->pident.state != 0; ++i) {
    cycle();
    background();
  }
  ASSERT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_NEAR(w.uk[w.points - 1], w.us_max, 0.05f * w.us_max);  // the grid ends at the limit
  expect_restored();
}

// ---- the evaluations on prepared measurements ----

class PimotCalc : public PimotSeq {
 protected:
  void SetUp() override {
    PimotSeq::SetUp();
    drv::glax = axis;
    drv::pimot_work = drv::PimotWork{};
    axis->pident.iteration = 0;
    axis->pident.step = 0;
  }
  float gain() const { return std::fabs(axis->ireg.pwm.gain); }
};

// The grid of the inverter points by the voltage limit in PWM counts.
TEST_F(PimotCalc, TheInverterGrid) {
  const float g = gain();
  ASSERT_GT(g, 0.0f);
  drv::PimotWork& w = drv::pimot_work;
  // Five counts: one count apart.
  w.us_max = 5.5f / g;
  drv::pimot_invcl_init();
  ASSERT_EQ(w.points, 5);
  for (int32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(w.uk[k], static_cast<float>(k + 1) / g) << k;
  EXPECT_EQ(axis->pident.step, 19u);
  EXPECT_EQ(w.sub_step[0], 15u);
  // Many counts: 16 points, eight of the small step, then up to the limit.
  w.us_max = 200.0f / g;
  drv::pimot_invcl_init();
  ASSERT_EQ(w.points, 16);
  const float d = w.uk[0];
  EXPECT_GE(d * g, 1.0f - 1e-5f);
  for (int32_t k = 1; k < 8; ++k) EXPECT_FLOAT_EQ(w.uk[k], d * static_cast<float>(k + 1)) << k;
  EXPECT_FLOAT_EQ(w.uk[15], w.us_max);
  EXPECT_FLOAT_EQ(w.uk[9] - w.uk[8], w.delta_us_ref);
  // Fewer than three points give no resistance: the method fails at once.
  w.us_max = 2.5f / g;
  drv::pimot_invcl_init();
  EXPECT_EQ(axis->pident.step, 101u);
  EXPECT_EQ(axis->pimot.status & drv::kPimotMethodFailed, drv::kPimotMethodFailed);
  EXPECT_EQ(axis->pident.error_bits & drv::kPidentErrInverterFit, drv::kPidentErrInverterFit);
}

// Both inverter values given: the model from them, no measurement, for the
// voltage limit and the inverter method alike.
TEST_F(PimotCalc, GivenInverterValues) {
  ASSERT_EQ(err(id::ident_inverter_amp_factor, f32le(2.0f)), 0);
  ASSERT_EQ(err(id::ident_inverter_exponent, f32le(3.0f)), 0);
  drv::glax = axis;
  drv::PimotWork& w = drv::pimot_work;
  w.f_switch = 5000.0f;
  const float udc = read_f32(id::dcbus_filtered_volt);
  const drv::MotorData& m = axis->motor.active;
  const float r = m.kind == drv::kMotorKindSynchronous ? 0.5f * m.stator_res : m.stator_res;
  for (const auto& [init, bit] : {std::pair{&drv::pimot_umax_init, 0x8u}, std::pair{&drv::pimot_invcl_init, 0x10u}}) {
    axis->pident.method_mask = 0x19;
    axis->pident.step = 7;
    axis->pident.quality = 0.0f;
    w.pk_inv[0] = w.pk_inv[1] = w.pk_inv[2] = -1.0f;
    init();
    EXPECT_EQ(axis->pident.method_mask, 0x19u & ~bit);
    EXPECT_EQ(axis->pident.step, 7u);  // no measurement
    EXPECT_EQ(axis->pident.quality, 100.0f);
    EXPECT_FLOAT_EQ(w.pk_inv[0], r);
    EXPECT_FLOAT_EQ(w.pk_inv[1], 2.0f * 5000.0f * udc * 1.3333333e-7f);
    EXPECT_EQ(w.pk_inv[2], -3.0f);
  }
}

// Evaluations that find no usable points fail, and the method is tried
// again twice before the run ends.
TEST_F(PimotCalc, UnusablePointsFail) {
  drv::PimotWork& w = drv::pimot_work;
  struct Case {
    const char* name;
    void (*check)();
    uint32_t retry;
    uint32_t error;
    std::vector<float> u, i;
  };
  const Case cases[] = {
      {"ResistanceNoCurrentDifference", &drv::pimot_tau_check, 12, 0x100, {1, 2, 3}, {0.5f, 0.5f, 0.5f}},
      {"ResistanceNoVoltage", &drv::pimot_tau_check, 12, 0x100, {0, 2, 3}, {0.5f, 1, 1.5f}},
      {"InverterNoCurrentDifference", &drv::pimot_invcl_check, 18, 0x10, {1, 2, 3, 4}, {0, 0.5f, 0.5f, 0.5f}},
  };
  const float rs = axis->motor.active.stator_res;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    axis->pident.iteration = 0;
    for (const uint32_t expected : {c.retry, c.retry, 101u}) {
      axis->pimot.status = drv::kPimotActive;
      axis->pident.error_bits = 0;
      w.points = static_cast<int32_t>(c.u.size());
      std::copy(c.u.begin(), c.u.end(), w.uk);
      std::copy(c.i.begin(), c.i.end(), w.yk);
      c.check();
      EXPECT_EQ(axis->pident.step, expected);
      EXPECT_EQ(axis->pimot.status, drv::kPimotActive | drv::kPimotMethodFailed);
      EXPECT_EQ(axis->pident.error_bits, c.error);
    }
    EXPECT_EQ(axis->motor.active.stator_res, rs);
  }
}

}  // namespace
