// The identification runs in the default cell in complete simulation: the
// inverter characteristic (mode 3), the data checks (10/12) of the cell's
// synchronous motor, and the motor identification (mode 1) of a synchronous
// and of an induction motor from their type plates. An application program,
// with the axis off, writes the type plate and starts each run through
// MC_ZK_WriteParID, watches the run's state, step, status and quality with
// MC_ZK_ReadParID until it has ended, reads the results, and then switches
// the axis on and moves it with every setting the run changed back as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "mc_zk_cyclic.h"
#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "oz/fileio.h"
#include "parid_cell.h"

namespace {

constexpr uint16_t kTypeU8 = fixtures::kParIdTypeU8;
constexpr uint16_t kTypeU16 = fixtures::kParIdTypeU16;
constexpr uint16_t kTypeU32 = fixtures::kParIdTypeU32;
constexpr uint16_t kTypeF32 = fixtures::kParIdTypeF32;
constexpr uint16_t kErrQuality = 10100;

// Drive ParIDs the program uses.
constexpr uint16_t kIdentMode = 995;
constexpr uint16_t kIdentState = 996;
constexpr uint16_t kIdentCmd = 997;
constexpr uint16_t kIdentQuality = 998;
constexpr uint16_t kIdentStep = 964;
constexpr uint16_t kIdentStatus = 994;
constexpr uint16_t kIdentErrors = 965;
constexpr uint16_t kIdentSubMode = 1125;
constexpr uint16_t kIdentMask = 1280;
constexpr uint16_t kDAxisInd = 1282;
constexpr uint16_t kInverterAmp = 992;
constexpr uint16_t kInverterExp = 993;
constexpr uint16_t kIdentStart = 258;
constexpr uint8_t kInverterMode = 3;
constexpr uint8_t kTypePlateMode = 2;
constexpr uint8_t kMotorMode = 1;
constexpr uint16_t kMotorType = 975;
constexpr uint16_t kPolePairs = 976;
constexpr uint16_t kTimeConstant = 1281;
constexpr uint16_t kReducedLm = 971;
constexpr uint16_t kTraceVar1 = 1343;
constexpr uint16_t kTraceVar2 = 1344;

struct FloatValue {
  uint16_t parid;
  float value;
};
constexpr uint16_t kSimModel = 660;            // load simulation model
constexpr uint16_t kSimStaticFriction = 662;   // Nm
constexpr uint16_t kSimSingleMass = 1;

// The settings the run changes and puts back.
constexpr uint16_t kFloatSettings[] = {347, 817, 818, 1298, 1299};

// The program's own CSV trace: in every program cycle (10 ms) the time,
// the step (964) and ParIDs 1343 and 1344 of the axis, which cyclic read
// channels (MC_ZK_InitCyclicRead, every cycle) copy into its variables.
struct ReadChannelTrace {
  static constexpr uint16_t kParIds[3] = {kIdentStep, kTraceVar1, kTraceVar2};
  static constexpr uint16_t kTypes[3] = {kTypeU32, kTypeF32, kTypeF32};
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_ZK_InitCyclicRead_typ channel[3]{};
  uint32_t step = 0;
  float value[2] = {};
  std::FILE* file = nullptr;
  uint32_t cycles = 0;

  void cycle(MOVIQAXIS_typ* axis) {
    void* const targets[3] = {&step, &value[0], &value[1]};
    for (int c = 0; c < 3; ++c) {
      channel[c].Axis = axis;
      channel[c].ParID = kParIds[c];
      channel[c].DataAddress = targets[c];
      channel[c].DataType = kTypes[c];
      channel[c].Mode = 1;
      channel[c].Execute = 1;
      init_read(&channel[c]);
    }
    if (file != nullptr) {
      std::fprintf(file, "%.2f,%u,%.9g,%.9g\r\n", 0.01 * cycles, static_cast<unsigned>(step),
                   static_cast<double>(value[0]), static_cast<double>(value[1]));
    }
    ++cycles;
  }
};

class CellInverterIdent : public fixtures::ParIdCellTest {
 protected:
  void SetUp() override { boot("inverter", "Inverter"); }
  // Starts a run of the mode (and sub-mode) with the method mask `mask` (0:
  // the defaults) and waits until it has ended: the steps (964) it showed.
  std::set<uint32_t> identify(uint8_t mode, uint32_t sub, uint32_t mask) {
    std::set<uint32_t> steps;
    EXPECT_EQ(write(kIdentMode, mode, kTypeU8), 0);
    EXPECT_EQ(write(kIdentSubMode, sub, kTypeU32), 0);
    EXPECT_EQ(write(kIdentMask, mask, kTypeU32), 0);
    EXPECT_EQ(write(kIdentCmd, kIdentStart, kTypeU16), 0);
    for (int i = 0; i < 6000 && read<uint8_t>(kIdentState, kTypeU8) != 0; ++i) {
      steps.insert(read<uint32_t>(kIdentStep, kTypeU32));
      run_until([] { return false; }, 20000);
    }
    EXPECT_EQ(read<uint8_t>(kIdentState, kTypeU8), 0);
    return steps;
  }
  std::set<uint32_t> check_data(uint32_t mask) { return identify(10, 12, mask); }
  // Writes a type plate (motor type, pole pairs, the float values) and
  // calculates its motor data (mode 2).
  void give_type_plate(uint16_t type, uint8_t pole_pairs, std::initializer_list<FloatValue> values) {
    ASSERT_EQ(write(kMotorType, type, kTypeU16), 0);
    ASSERT_EQ(write(kPolePairs, pole_pairs, kTypeU8), 0);
    for (const FloatValue& v : values) ASSERT_EQ(write(v.parid, v.value, kTypeF32), 0) << v.parid;
    identify(kTypePlateMode, 0, 0);
    ASSERT_EQ(read<float>(kIdentQuality, kTypeF32), 100.0f);
  }
  // Starts the drive trace of `parids` of the axis (one channel each) for
  // `seconds`, a sample every `sample` s, from when ParID 964 is above
  // `step`; saved as chart data "C:`name`.csv" when it has ended.
  void start_trace(std::initializer_list<uint16_t> parids, float step, float seconds, float sample,
                   const char* name) {
    NcObjRecord* trace = list_->trace_obj;
    ASSERT_NE(trace, nullptr);
    auto* t = static_cast<NcMultiAxTraceObj*>(trace->user);
    auto* b = reinterpret_cast<uint8_t*>(t);
    bool started = false;
    in_program([&] {
      const auto f32 = [b](uint32_t at, float v) { std::memcpy(b + at, &v, 4); };
      f32(96, seconds);
      f32(100, sample);
      moviq::put_u32le(b + 112, moviq::address_word(axis_));
      moviq::put_u16le(b + 116, kIdentStep);
      b[118] = 40;  // above the threshold
      f32(120, step);
      uint32_t i = 0;
      for (const uint16_t p : parids) {
        moviq::put_u32le(b + 128 + 8 * i, moviq::address_word(axis_));
        moviq::put_u16le(b + 128 + 8 * i + 4, p);
        ++i;
      }
      std::strcpy(t->save_name, name);
      std::strcpy(t->save_device, "C:");
      t->save_kind = 1;
      t->save_format = 1;
      constexpr uint16_t kStartWithUpload = 601;
      started = ncaction(trace, 304, kStartWithUpload) == 0;
    });
    ASSERT_TRUE(started);
  }
  // The values of each channel of the saved trace "C:`name`.csv", once it
  // is there; its headers name the channels' ParIDs.
  std::vector<std::vector<float>> trace_columns(const char* name, std::initializer_list<uint16_t> parids) {
    const size_t channels = parids.size();
    auto* t = static_cast<NcMultiAxTraceObj*>(list_->trace_obj->user);
    EXPECT_TRUE(run_until([t] { return t->save_done != 0 || t->save_error != 0; }, 60000000));
    EXPECT_EQ(t->save_error, 0);
    std::string text;
    if (FILE* f = std::fopen((oz::file_device_folder("C:") + "/" + name + ".csv").c_str(), "rb")) {
      for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
      std::fclose(f);
    }
    // Rows: time and value per channel.
    std::vector<std::vector<float>> columns(channels);
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      if (text.compare(at, 2, "% ") == 0) continue;
      const char* p = text.c_str() + at;
      for (size_t c = 0; c < channels; ++c) {
        char* next = nullptr;
        std::strtof(p, &next);  // the time
        columns[c].push_back(std::strtof(next + 1, &next));
        p = next + 1;
      }
    }
    for (const uint16_t p : parids) EXPECT_NE(text.find("ParID=" + std::to_string(p) + ","), std::string::npos) << p;
    return columns;
  }
  // The steps (964) of the saved trace "C:`name`.csv", each once where it
  // was held: those up to the restore, and whether the run then ended.
  std::vector<uint32_t> traced_methods(const char* name, bool* ended) {
    std::vector<uint32_t> steps;
    const std::vector<std::vector<float>> columns = trace_columns(name, {kIdentStep});
    for (const float v : columns[0]) {
      const auto step = static_cast<uint32_t>(v);
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    const auto restore = std::find_if(steps.begin(), steps.end(), [](uint32_t step) { return step > 100; });
    *ended = restore != steps.end() && steps.back() == 0;
    return {steps.begin(), restore};
  }
  // The run ended without an error and with the quality of a good fit.
  void expect_succeeded() {
    EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
    EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0u);
    EXPECT_GE(read<float>(kIdentQuality, kTypeF32), 75.0f);
    EXPECT_EQ(listed(kErrQuality), 0u);
    EXPECT_EQ(read<uint32_t>(kIdentMask, kTypeU32), 0u);
  }
  // The load's static friction holds the rotor against the test currents'
  // torque.
  void hold_the_rotor() {
    ASSERT_EQ(write(kSimStaticFriction, 1.0e4f, kTypeF32), 0);
    ASSERT_EQ(write(kSimModel, kSimSingleMass, kTypeU16), 0);
  }
};

TEST_F(CellInverterIdent, TheAxisMovesWithItsSettingsUnchanged) {
  // The measurement is at standstill.
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  std::vector<float> before;
  for (const uint16_t p : kFloatSettings) before.push_back(read<float>(p, kTypeF32));
  const uint8_t ctrl_mode = read<uint8_t>(328, kTypeU8);
  const uint32_t observer_bits = read<uint32_t>(1354, kTypeU32);

  ASSERT_EQ(write(kIdentMode, kInverterMode, kTypeU8), 0);
  ASSERT_EQ(write(kIdentCmd, kIdentStart, kTypeU16), 0);
  std::set<uint32_t> steps;
  bool active_seen = false;
  for (int i = 0; i < 2000 && read<uint8_t>(kIdentState, kTypeU8) != 0; ++i) {
    steps.insert(read<uint32_t>(kIdentStep, kTypeU32));
    active_seen |= (read<uint32_t>(kIdentStatus, kTypeU32) & 0x1) != 0;
    run_until([] { return false; }, 20000);
  }
  ASSERT_EQ(read<uint8_t>(kIdentState, kTypeU8), 0);
  EXPECT_TRUE(active_seen);
  // The voltage limit's and the inverter's measurements ran.
  EXPECT_EQ(steps.count(16), 1u);
  EXPECT_EQ(steps.count(19), 1u);
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<float>(kIdentQuality, kTypeF32), 100.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  // The simulated inverter has no voltage error of its own.
  EXPECT_EQ(read<float>(kInverterAmp, kTypeF32), 0.0f);
  EXPECT_EQ(read<float>(kInverterExp, kTypeF32), 0.0f);

  for (size_t k = 0; k < std::size(kFloatSettings); ++k)
    EXPECT_EQ(read<float>(kFloatSettings[k], kTypeF32), before[k]) << kFloatSettings[k];
  EXPECT_EQ(read<uint8_t>(328, kTypeU8), ctrl_mode);
  EXPECT_EQ(read<uint32_t>(1354, kTypeU32), observer_bits);
  ASSERT_EQ(write(kSimStaticFriction, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, uint16_t{0}, kTypeU16), 0);
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// The data check (10/12) of the cell's synchronous motor with its d-axis
// model after the voltage limit and the inverter characteristic: the
// simulated drive's model is its own motor data, kept as they were (not
// doubled), and the run ends with the recorded step replayed.
TEST_F(CellInverterIdent, TheDataCheckOfTheSynchronousModel) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  ASSERT_EQ(read<float>(78, kTypeF32), 0.0f);  // a synchronous motor
  const float rs = read<float>(60, kTypeF32), ls = read<float>(61, kTypeF32);
  std::vector<float> before;
  for (const uint16_t p : kFloatSettings) before.push_back(read<float>(p, kTypeF32));
  const std::set<uint32_t> steps = check_data(0x119);
  // The model's measurement and its replay ran.
  EXPECT_EQ(steps.count(33), 1u);
  EXPECT_EQ(steps.count(34), 1u);
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0u);
  EXPECT_GE(read<float>(kIdentQuality, kTypeF32), 75.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  EXPECT_EQ(read<float>(60, kTypeF32), rs);
  EXPECT_EQ(read<float>(61, kTypeF32), ls);
  EXPECT_EQ(read<float>(kDAxisInd, kTypeF32), ls);
  for (size_t k = 0; k < std::size(kFloatSettings); ++k)
    EXPECT_EQ(read<float>(kFloatSettings[k], kTypeF32), before[k]) << kFloatSettings[k];
}

// The default data check of the cell's synchronous motor (mask 0x318): the
// d-axis model, then the q-axis inductance from the 500 Hz sine on both
// voltage axes. The simulated plant's axes are alike, so the q-axis
// inductance comes out as the d-axis one.
TEST_F(CellInverterIdent, TheDefaultDataCheckOfTheSynchronousMotor) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  ASSERT_EQ(read<float>(78, kTypeF32), 0.0f);
  const float ls = read<float>(61, kTypeF32);
  const std::set<uint32_t> steps = check_data(0);
  EXPECT_EQ(read<uint32_t>(kIdentMask, kTypeU32), 0u);
  for (const uint32_t s : {33u, 34u, 37u, 38u}) EXPECT_EQ(steps.count(s), 1u) << s;
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0u);
  EXPECT_GE(read<float>(kIdentQuality, kTypeF32), 75.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  EXPECT_EQ(read<float>(kDAxisInd, kTypeF32), ls);
  EXPECT_NEAR(read<float>(61, kTypeF32), ls, 0.05f * ls);
  // Both voltage axes follow the current controller again, and the axis
  // moves on the checked data.
  EXPECT_EQ(read<uint16_t>(845, kTypeU16), 221u);
  EXPECT_EQ(read<uint16_t>(846, kTypeU16), 216u);
  ASSERT_EQ(write(kSimStaticFriction, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, uint16_t{0}, kTypeU16), 0);
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// The motor identification (mode 1) of a synchronous servo motor from its
// type plate: the type plate's motor data are the simulated plant's while
// it is measured, so the measured values are the plate's own.
TEST_F(CellInverterIdent, TheMotorIdentificationOfASynchronousMotor) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  const std::initializer_list<FloatValue> plate = {{986, 4.0f}, {977, 330.0f}, {979, 3000.0f},
                                                   {982, 4.4f}, {983, 15.0f},  {987, 16.0f}};
  ASSERT_NO_FATAL_FAILURE(give_type_plate(2, 4, plate));
  const float rs = read<float>(60, kTypeF32), ls = read<float>(61, kTypeF32);
  const std::set<uint32_t> steps = identify(kMotorMode, 0, 0);
  // The resistance ramp, the voltage limit, the inverter points, the d-axis
  // step and the q-axis sine were measured.
  for (const uint32_t s : {13u, 16u, 19u, 33u, 37u}) EXPECT_EQ(steps.count(s), 1u) << s;
  expect_succeeded();
  EXPECT_NEAR(read<float>(60, kTypeF32), rs, 1e-3f * rs);
  // Ls/Rs = 5.1 ms: the settling time is its least, 75 cycles.
  EXPECT_FLOAT_EQ(read<float>(kTimeConstant, kTypeF32), 0.006f);
  EXPECT_NEAR(read<float>(kDAxisInd, kTypeF32), ls, 1e-3f * ls);
  EXPECT_NEAR(read<float>(61, kTypeF32), ls, 1e-3f * ls);
  ASSERT_EQ(write(kSimStaticFriction, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, uint16_t{0}, kTypeU16), 0);
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// The motor identification (mode 1) of an induction motor from its type
// plate (its model and mutual inductance pass by pass in the drive trace of
// the step, 964), then its default data check (10/12) and a data check of
// its mutual inductance at both currents (mask 0xC1). The simulated drive's
// model method makes Rr = Rs and Ls = Lr = Lm/2 of the present Lm, and the
// plant follows; the mutual inductance then measures the plant's Lm, so it
// stays run after run. Lm comes from the reactance of a mainly resistive
// impedance at the low excitation frequency (1 % off in it is 1.5 % in Lm):
// within 2.5 % at the identification's 5 kHz, 5 % at the cell's 20 kHz,
// where the inverter's voltage error is larger.
TEST_F(CellInverterIdent, TheMotorIdentificationOfAnInductionMotor) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  const std::initializer_list<FloatValue> plate = {
      {986, 10.0f}, {977, 400.0f}, {979, 1450.0f}, {989, 0.82f}, {1283, 100.0f}};
  ASSERT_NO_FATAL_FAILURE(give_type_plate(1, 2, plate));
  const float lm = read<float>(78, kTypeF32);
  ASSERT_GT(lm, 0.0f);
  ASSERT_NO_FATAL_FAILURE(start_trace({kIdentStep}, 21.5f, 30.0f, 0.03f, "im_steps"));
  const std::set<uint32_t> steps = identify(kMotorMode, 0, 0);
  for (const uint32_t s : {13u, 16u, 19u, 23u, 27u}) EXPECT_EQ(steps.count(s), 1u) << s;
  expect_succeeded();
  // Three passes of the model (initialisation, measurement, replay,
  // evaluation), then three of the mutual inductance (initialisation,
  // measurement, evaluation), then the restore and the end.
  bool ended = false;
  const std::vector<uint32_t> methods = traced_methods("im_steps", &ended);
  const std::vector<uint32_t> expected = {22, 23, 24, 25, 22, 23, 24, 25, 22, 23, 24, 25,
                                          26, 27, 28, 26, 27, 28, 26, 27, 28};
  EXPECT_EQ(methods, expected);
  EXPECT_TRUE(ended);
  const float rs = read<float>(60, kTypeF32);
  EXPECT_GT(rs, 0.0f);
  EXPECT_EQ(read<float>(76, kTypeF32), rs);
  EXPECT_EQ(read<float>(61, kTypeF32), 0.5f * lm);
  EXPECT_EQ(read<float>(77, kTypeF32), 0.5f * lm);
  const float lm1 = read<float>(78, kTypeF32);
  EXPECT_NEAR(lm1, lm, 0.025f * lm);

  // The default data check (0x7C), with the program's switching frequency
  // lowered to the identification's (973) for it: at the cell's 20 kHz the
  // resistance ramp would heat the simulated inverter past its junction
  // temperature limit (9030).
  const float switch_freq = read<float>(347, kTypeF32);
  ASSERT_EQ(write(uint16_t{347}, read<float>(973, kTypeF32), kTypeF32), 0);
  const std::set<uint32_t> defaults = identify(10, 12, 0);
  for (const uint32_t s : {13u, 16u, 19u, 23u, 27u}) EXPECT_EQ(defaults.count(s), 1u) << s;
  expect_succeeded();
  EXPECT_EQ(read<float>(61, kTypeF32), 0.5f * lm1);
  const float lm2 = read<float>(78, kTypeF32);
  EXPECT_NEAR(lm2, lm1, 0.025f * lm1);
  ASSERT_EQ(write(uint16_t{347}, switch_freq, kTypeF32), 0);

  // The data check of the mutual inductance at both currents, its steps and
  // 971 traced: three passes at the rated current, then three at the
  // reduced one, each of which puts its share into 971; after the third,
  // 971 is the mean of the three.
  ASSERT_NO_FATAL_FAILURE(start_trace({kIdentStep, kReducedLm}, 21.5f, 60.0f, 0.03f, "im_reduced"));
  const std::set<uint32_t> check = identify(10, 12, 0xC1);
  for (const uint32_t s : {27u, 30u}) EXPECT_EQ(check.count(s), 1u) << s;
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0u);
  EXPECT_EQ(listed(kErrQuality), 0u);
  const float lm3 = read<float>(78, kTypeF32);
  EXPECT_NEAR(lm3, lm2, 0.05f * lm2);
  const std::vector<std::vector<float>> traced = trace_columns("im_reduced", {kIdentStep, kReducedLm});
  std::vector<uint32_t> passes;
  std::vector<float> shares;  // 971 as each reduced-current pass started
  for (size_t k = 0; k < traced[0].size(); ++k) {
    const auto step = static_cast<uint32_t>(traced[0][k]);
    if (step > 100) break;
    if (!passes.empty() && passes.back() == step) continue;
    if (step == 29) shares.push_back(traced[1][k]);
    passes.push_back(step);
  }
  const std::vector<uint32_t> expected_passes = {26, 27, 28, 26, 27, 28, 26, 27, 28,
                                                 29, 30, 31, 29, 30, 31, 29, 30, 31};
  EXPECT_EQ(passes, expected_passes);
  ASSERT_EQ(shares.size(), 3u);
  // No reduced-current value before the first pass (the motor had none);
  // then the first pass's share, the second's, and at the end the mean.
  EXPECT_EQ(shares[0], 0.0f);
  const float reduced = read<float>(kReducedLm, kTypeF32);
  EXPECT_EQ(traced[1].back(), reduced);
  // The plant's inductance does not depend on the current: each share, and
  // so their mean, is 100 %.
  const float third = 3.0f * reduced - shares[1] - shares[2];
  for (const float share : {shares[1], shares[2], third}) EXPECT_NEAR(share, 100.0f, 5.0f);
}

// The drive trace of ParIDs 1343 and 1344, triggered when the data check
// reaches the replay of the d-axis step (964 above 33), saved as chart
// data: the recorded step response, one pair per drive cycle. The
// simulated plant of the cell's synchronous motor is Rs/2 in steady state;
// the step goes from 1.06066 to 1.767767 x Is (amplitudes).
//
// The program's own CSV trace of both ParIDs and the step, through its
// cyclic read channels, holds the same values: each row of the replay and
// the evaluation (the passes' steps are alike) is a pair of the drive
// trace's, among them the current still rising to its steady state. Its
// 10 ms rows see about four of the replay's 100 pairs per pass.
TEST_F(CellInverterIdent, TheReplayedStepGoesIntoTheTrace) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  const float rs = read<float>(60, kTypeF32), is = read<float>(56, kTypeF32);
  ReadChannelTrace reads;
  reads.init_read = fixtures::bind_block<decltype(reads.init_read)>("MC_ZK_InitCyclicRead");
  ASSERT_NE(reads.init_read, nullptr);
  const std::string csv = oz::file_device_folder("C:") + "/replay_reads.csv";
  // The program stops its rows and closes the file at the end of the run,
  // and whenever the test ends before it.
  struct Stop {
    fixtures::ParIdApp& app;
    ReadChannelTrace& reads;
    void operator()() const {
      app.each_cycle = nullptr;
      if (reads.file != nullptr) std::fclose(reads.file);
      reads.file = nullptr;
    }
    ~Stop() { (*this)(); }
  } const stop{app_, reads};
  in_program([&] {
    reads.file = std::fopen(csv.c_str(), "wb");
    app_.each_cycle = [this, &reads] { reads.cycle(axis_); };
  });
  ASSERT_NE(reads.file, nullptr);
  // Every drive cycle, from the replay's start.
  ASSERT_NO_FATAL_FAILURE(start_trace({kTraceVar1, kTraceVar2}, 33.5f, 0.04f, 0.0004f, "replay"));
  check_data(0x119);
  in_program([&stop] { stop(); });
  for (const MC_ZK_InitCyclicRead_typ& c : reads.channel) {
    EXPECT_EQ(c.Done, 1) << c.ParID;
    EXPECT_EQ(c.Error, 0) << c.ParID << ": " << c.ErrorID;
  }
  const std::vector<std::vector<float>> columns = trace_columns("replay", {kTraceVar1, kTraceVar2});
  const std::vector<float>& current = columns[0];
  const std::vector<float>& voltage = columns[1];
  ASSERT_EQ(current.size(), 100u);
  // The replay's first pair is the first level's sample, then the step to
  // the second level, the current rising to its steady state.
  const float i2 = current.back(), u2 = voltage.back();
  EXPECT_NEAR(i2, 1.767767f * is, 1e-3f * i2);
  EXPECT_NEAR(u2 / i2, 0.5f * rs, 1e-3f * rs);
  size_t first = 0;
  while (first < voltage.size() && !(voltage[first] < 0.9f * u2)) ++first;
  ASSERT_LT(first, voltage.size());
  EXPECT_NEAR(current[first] / i2, 0.6f, 1e-3f);
  EXPECT_NEAR(voltage[first] / u2, 0.6f, 1e-3f);
  size_t step = first;
  while (step < voltage.size() && voltage[step] < 0.9f * u2) ++step;
  ASSERT_LT(step + 10, voltage.size());
  EXPECT_LT(current[step], 0.9f * i2);
  for (size_t k = step; k + 1 < current.size(); ++k) {
    EXPECT_EQ(voltage[k], u2) << k;
    EXPECT_LE(current[k], current[k + 1]) << k;
  }

  // The program's rows while the step was replayed (34) or evaluated (35):
  // each pair is one of the drive trace's.
  const auto traced = [](const std::vector<float>& column, float v) {
    return std::any_of(column.begin(), column.end(),
                       [v](float c) { return std::fabs(c - v) <= 1e-6f * std::fabs(c); });
  };
  size_t rows = 0, replayed = 0, rising = 0;
  float last_current = 0.0f, last_voltage = 0.0f;
  if (FILE* f = std::fopen(csv.c_str(), "rb")) {
    float t = 0.0f, i = 0.0f, u = 0.0f;
    unsigned s = 0;
    while (std::fscanf(f, "%f,%u,%f,%f", &t, &s, &i, &u) == 4) {
      ++rows;
      last_current = i;
      last_voltage = u;
      if (s != 34 && s != 35) continue;
      ++replayed;
      EXPECT_TRUE(traced(current, i)) << t << ": " << i;
      EXPECT_TRUE(traced(voltage, u)) << t << ": " << u;
      rising += i < 0.9999f * i2 ? 1 : 0;
    }
    std::fclose(f);
  }
  EXPECT_GT(rows, 100u);
  EXPECT_GE(replayed, 3u);
  // The 10 ms rows catch the replay's tail: the current still rising at
  // the second level's voltage, then its steady state.
  EXPECT_GE(rising, 1u);
  // The run ends with the last replay's steady state.
  EXPECT_NEAR(last_current, i2, 1e-6f * i2);
  EXPECT_NEAR(last_voltage, u2, 1e-6f * u2);
}

// A data check with the synchronous motor's model alone (mask 0x101): with
// no inverter characteristic measured before it, the model's resistance
// cannot lie within R..4 R of the inverter's R = 0, so each pass is
// implausible; after two retries the run ends with 10100, the motor data
// as they were, and the axis moves on them.
TEST_F(CellInverterIdent, AnImplausibleModelEndsTheRunWithItsDataRestored) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  const float rs = read<float>(60, kTypeF32), ls = read<float>(61, kTypeF32);
  const std::set<uint32_t> steps = check_data(0x101);
  EXPECT_EQ(steps.count(33), 1u);
  EXPECT_NE(read<uint32_t>(kIdentStatus, kTypeU32) & 0x4, 0u);
  // Implausible, and a step widened by a PWM count: with R = 0 both levels
  // are 0 V.
  EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0x800u | 0x400u);
  EXPECT_EQ(read<float>(kIdentQuality, kTypeF32), 0.0f);
  EXPECT_TRUE(run_until([this] { return listed(kErrQuality) != 0; }));
  EXPECT_EQ(read<float>(60, kTypeF32), rs);
  EXPECT_EQ(read<float>(61, kTypeF32), ls);
  ASSERT_EQ(write(kSimStaticFriction, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, uint16_t{0}, kTypeU16), 0);
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
}

// The step sequence (964) of the cell's default data check, traced every
// 12 ms from the first method on: the voltage limit, the inverter points
// and their replay, three passes of the d-axis model (initialisation,
// measurement, replay, evaluation) and one of the q axis, then the restore
// and the end.
TEST_F(CellInverterIdent, TheStepsOfTheDefaultDataCheck) {
  ASSERT_NO_FATAL_FAILURE(hold_the_rotor());
  ASSERT_NO_FATAL_FAILURE(start_trace({kIdentStep}, 11.5f, 12.0f, 0.012f, "steps"));
  check_data(0);
  expect_succeeded();
  bool ended = false;
  const std::vector<uint32_t> methods = traced_methods("steps", &ended);
  // Up to the restore: the methods in mask order, each step once per pass.
  const std::vector<uint32_t> expected = {12, 15, 16, 17, 18, 19, 20, 21, 32, 33, 34, 35, 32, 33,
                                          34, 35, 32, 33, 34, 35, 36, 37, 38, 39};
  EXPECT_EQ(methods, expected);
  EXPECT_TRUE(ended);
}

}  // namespace
