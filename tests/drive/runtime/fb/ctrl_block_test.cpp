// The controller block of a started drive, through its ParIDs: the index
// windows and their refusals; PQ2 against a pressure plant the test
// simulates (pressure control, minimum pressure, switch-over, anti-windup,
// notch filter and ramps); PROTECT's derating lines and status word as
// tables. Cyclic inputs are written into the instance between cycles, as a
// linked source would give them.
#include "drive/runtime/fb/ctrl_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "moviq/byte_access.h"
#include "parid/catalogue.h"

namespace {

using drv::kFbTypeCtrl;

uint16_t ct(unsigned p, unsigned instance = 0) { return parid::FctBlkParId(kFbTypeCtrl, p, instance); }

enum : unsigned {
  kMode = 0,
  kIndex = 1,
  kValueI4 = 2,
  kValueR4 = 3,
  kInParId = 4,
  kControl = 5,
  kInR4 = 6,
  kInI2 = 14,
  kStatus = 22,
  kOut = 23,
};

// Control and status bits.
constexpr uint32_t kOn = 0x1, kPressure = 0x2, kZero = 0x8, kArmed = 0x20;
constexpr uint32_t kStLimits = 0x2, kStMin = 0x4, kStNotch = 0x8, kStByPressure = 0x10;
// cont_type bits.
constexpr uint32_t kMinOff = 0x1, kSwoPressure = 0x2, kPactInput = 0x40;

// PQ2 real list indexes.
enum : unsigned { kScal = 0, kOffs = 1, kTp1 = 2, kPminSet = 4, kNlc = 5, kNmax = 6, kDnUp = 8, kPactTh = 9, kTSwo = 11 };
constexpr unsigned set_index(unsigned s, unsigned k) { return 12 + 13 * s + k; }
enum : unsigned { kKp = 0, kTi = 1, kKpMpc = 4, kTiMpc = 5, kWNum = 8, kDNum = 9, kWDen = 10, kDDen = 11, kNRev = 12 };

class CtrlBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_r4(0)), 0);
    ASSERT_EQ(create(var_r4(0, 1)), 0);
    ASSERT_EQ(create(ct(0)), 0);
    // A speed controller far from its current limits.
    put_drive_r4(1270, 1000.0f);
    put_drive_r4(1271, 1000.0f);
    put_drive_r4(256, 0.0f);
    put_drive_r4(253, 1.0f);
  }
  void put_drive_r4(uint16_t parid, float v) {
    uint8_t* p = var(parid);
    ASSERT_NE(p, nullptr) << parid;
    moviq::put_u32le(p, std::bit_cast<uint32_t>(v));
  }
  uint32_t* words() { return static_cast<uint32_t*>(axis->fctblk.inst[kFbTypeCtrl][0]); }
  float output(unsigned k) { return std::bit_cast<float>(words()[kOut + k]); }
  uint32_t status() { return words()[kStatus]; }
  void set_r4_input(unsigned k, float v) { words()[kInR4 + k] = std::bit_cast<uint32_t>(v); }
  void set_i2_input(unsigned k, int32_t v) { words()[kInI2 + k] = static_cast<uint32_t>(v); }

  // Entries of the real list from `index` on, in a row.
  void reals(unsigned index, const std::vector<float>& values) {
    ASSERT_EQ(put(ct(kIndex), index), 0);
    for (const float v : values) ASSERT_EQ(put_f32(ct(kValueR4), v), 0) << "index " << index;
  }
  void real(unsigned index, float v) { reals(index, {v}); }
  void integer(unsigned index, int32_t v) {
    ASSERT_EQ(put(ct(kIndex), index), 0);
    ASSERT_EQ(put_i32(ct(kValueI4), v), 0);
  }
  void parid_entry(unsigned index, uint16_t parid) {
    ASSERT_EQ(put(ct(kIndex), index), 0);
    ASSERT_EQ(put(ct(kInParId), parid), 0);
  }
  float read_real(unsigned index) {
    EXPECT_EQ(put(ct(kIndex), index), 0);
    return get_f32(ct(kValueR4));
  }

  // PQ2 with the actual pressure from integer input 1, unscaled, set 0 a
  // PI pressure controller.
  void pq2(uint32_t cont_type, float kp = 2.0f, float ti = 0.02f) {
    ASSERT_EQ(put(ct(kMode), 1), 0);
    integer(0, static_cast<int32_t>(cont_type | kPactInput));
    reals(kScal, {1.0f, 0.0f});
    reals(set_index(0, kKp), {kp, ti});
    real(set_index(0, kNRev), -1e6f);
  }
};

// ---- the frame ----

TEST_F(CtrlBlock, TheWholeRealListIsWrittenInARowAndTheIndexReturnsToZero) {
  ASSERT_EQ(put(ct(kMode), 1), 0);
  ASSERT_EQ(put(ct(kIndex), 0), 0);
  for (unsigned k = 0; k < 142; ++k) {
    // nrev entries take only values up to 0.
    const float v = k >= 12 && (k - 12) % 13 == 12 ? -static_cast<float>(k) : static_cast<float>(k) + 0.5f;
    ASSERT_EQ(put_f32(ct(kValueR4), v), 0) << k;
  }
  EXPECT_EQ(get_u32(ct(kIndex)), 0u);
  EXPECT_EQ(read_real(3), 3.5f);
  EXPECT_EQ(read_real(set_index(9, kKp)), static_cast<float>(set_index(9, kKp)) + 0.5f);
  EXPECT_EQ(read_real(set_index(9, kNRev)), -141.0f);
  EXPECT_EQ(read_real(141), -141.0f);
}

TEST_F(CtrlBlock, RefusalsCarryTheirInformation) {
  using R = Refusal;
  // Mode 0: the windows, the index and the inputs name the mode's ParID.
  expect_refused(kFbTypeCtrl, {R{ct(kIndex), 0, drv::kErrFbParMissing, ct(kMode)},
                               R{ct(kValueR4), 0, drv::kErrFbParMissing, ct(kMode)},
                               R{ct(kInR4), 0, drv::kErrFbParMissing, ct(kMode)},
                               R{ct(kControl), 1, drv::kErrFbParMissing, 0},
                               R{ct(kMode), 3, drv::kErrOutsideRange, 0}});
  ASSERT_EQ(put(ct(kMode), 2), 0);
  // PROTECT: no integer list, 16 reals, 7 ParIDs.
  expect_refused(kFbTypeCtrl, {R{ct(kValueI4), 1, drv::kErrNeededTooHigh, ct(kIndex)},
                               R{ct(kIndex), 142, drv::kErrAboveMaxU, 141}});
  ASSERT_EQ(put(ct(kIndex), 16), 0);
  EXPECT_EQ(write(ct(kValueR4), drvtest::u32le(0)).info(), ct(kIndex));
  ASSERT_EQ(put(ct(kIndex), 7), 0);
  EXPECT_EQ(write(ct(kInParId), drvtest::u32le(0)).error(), drv::kErrNeededTooHigh);
  // A refused value still moves the index on.
  ASSERT_EQ(put(ct(kIndex), 0), 0);
  EXPECT_EQ(put_f32(ct(kValueR4), -1.0f), drv::kErrBelowMinFl);
  EXPECT_EQ(get_u32(ct(kIndex)), 1u);
  // Integer inputs other than the torque factor take only 0.
  EXPECT_EQ(put(ct(kInI2 + 1), 5), drv::kErrAboveMaxI);
  ASSERT_EQ(put(ct(kControl), kOn), 0);
  EXPECT_EQ(put(ct(kMode), 1), drv::kErrFbActive);
  expect_r4_parameters_refuse_non_finite(kFbTypeCtrl);
}

TEST_F(CtrlBlock, ASetOutOfRangeIsRefusedAndSwitchingOffKeepsTheOtherBits) {
  pq2(kMinOff);
  EXPECT_EQ(write(ct(kControl), drvtest::u32le(kOn | 10u << 12)).error(), drv::kErrFbParMissing);
  EXPECT_EQ(write(ct(kControl), drvtest::u32le(kOn | 15u << 12)).info(), 0u);
  ASSERT_EQ(put(ct(kControl), kOn | kPressure | 3u << 12), 0);
  EXPECT_EQ(status() & 1u, 1u);
  ASSERT_EQ(put(ct(kControl), kPressure | 1u << 12), 0);  // off: only bit 0 goes
  EXPECT_EQ(get_u32(ct(kControl)), kPressure | 3u << 12);
  EXPECT_EQ(status() & 1u, 0u);
  EXPECT_EQ(output(0), 0.0f);
}

// Entries of another set take effect when the control word selects it.
TEST_F(CtrlBlock, ASetChangeTakesTheNewSetsValues) {
  pq2(kMinOff, 1.0f, 0.0f);  // set 0: P only, kp 1
  reals(set_index(1, kKp), {3.0f, 0.0f});
  real(set_index(1, kNRev), -1e6f);
  set_r4_input(0, 1000.0f);
  set_i2_input(0, 10);
  set_i2_input(1, 0);
  ASSERT_EQ(put(ct(kControl), kOn | kPressure), 0);
  step();
  EXPECT_FLOAT_EQ(output(0), 10.0f);
  ASSERT_EQ(put(ct(kControl), kOn | kPressure | 1u << 12), 0);
  step();
  EXPECT_FLOAT_EQ(output(0), 30.0f);
}

// ---- PQ2 ----

// A pump into a volume with a leak: the pressure rises with the speed and
// falls with the pressure.
struct Plant {
  double p = 0.0;
  void step(double n_rpm) { p += (0.5 * n_rpm / 60.0 - 2.0 * p) * drv::tc_cycle_time * 10.0; }
};

TEST_F(CtrlBlock, ThePressureControllerHoldsTheSetPressure) {
  pq2(kMinOff);
  set_r4_input(0, 3000.0f);  // 3000 1/min would give a pressure of 12.5
  set_i2_input(0, 8);        // set pressure
  ASSERT_EQ(put(ct(kControl), kOn | kPressure), 0);
  Plant plant;
  for (unsigned k = 0; k < 20000; ++k) {
    set_i2_input(1, static_cast<int32_t>(std::lround(plant.p)));
    step();
    plant.step(output(0));
  }
  EXPECT_NEAR(plant.p, 8.0, 0.6);
  EXPECT_LT(output(0), 3000.0f);
  EXPECT_NE(status() & kStLimits, 0u);
  EXPECT_FLOAT_EQ(output(1), output(0) / 60.0f);
}

TEST_F(CtrlBlock, TheMinimumPressureControllerAddsSpeedBelowTheMinimumPressure) {
  pq2(0);
  reals(kPminSet, {5.0f, 0.0f, 5000.0f});  // pminset, nlc, nmax
  reals(set_index(0, kKpMpc), {50.0f, 0.05f});
  set_r4_input(0, 0.0f);
  ASSERT_EQ(put(ct(kControl), kOn), 0);  // pressure control off: the speed passes
  Plant plant;
  for (unsigned k = 0; k < 20000; ++k) {
    set_i2_input(1, static_cast<int32_t>(std::lround(plant.p)));
    step();
    plant.step(output(0));
  }
  EXPECT_NEAR(plant.p, 5.0, 0.6);
  EXPECT_GT(output(9), 0.0f);
  EXPECT_NE(status() & kStMin, 0u);
}

// The switch-over needs the pressure to rise through the threshold between
// two cycles; it starts at the set value that keeps the speed and ramps to
// the second set value in N cycles.
TEST_F(CtrlBlock, TheSwitchOverIsBumplessAndRampsToTheSecondSetValue) {
  pq2(kMinOff | kSwoPressure, 1.0f, 0.01f);
  integer(2, 20);                      // p_set2
  real(kPactTh, 10.0f);
  real(kTSwo, 10.5f * drv::tc_cycle_time);  // 10 cycles
  set_r4_input(0, 3000.0f);
  set_i2_input(0, 8);   // the set pressure: the controller is at rest
  set_i2_input(1, 11);  // already above the threshold when armed: no switch
  ASSERT_EQ(put(ct(kControl), kOn | kPressure), 0);
  step(5);
  ASSERT_EQ(put(ct(kControl), kOn | kPressure | kArmed), 0);
  step(5);
  EXPECT_EQ(status() & kStByPressure, 0u);
  set_i2_input(1, 8);
  step(5);
  const float before = output(0);
  set_i2_input(1, 12);  // 8 -> 12 crosses 10 half-way through the cycle
  step();
  EXPECT_NE(status() & kStByPressure, 0u);
  EXPECT_NEAR(output(5), drv::tc_cycle_time / 2, 1e-7);
  EXPECT_EQ(output(6), 12.0f);
  // Bumpless: the speed goes on from where it was; the set value of 8
  // would have given a step of kp x (8 - 12) = -4.
  EXPECT_NEAR(output(0), before, 1.0f);
  const float start = output(8);
  for (unsigned k = 1; k < 10; ++k) {
    step();
    EXPECT_LT(std::fabs(output(8) - 20.0f), std::fabs(start - 20.0f) + 1e-3f) << k;
  }
  step();
  EXPECT_EQ(output(8), 20.0f);
}

// The speed controller's headroom to its current limit is (limit - iq) / kv:
// with a large gain kv the speed output sits at the limit.
TEST_F(CtrlBlock, AtTheCurrentLimitTheIntegralStopsGrowing) {
  struct Case {
    float kv;
    bool bounded;
  };
  for (const Case c : {Case{1.0f, false}, Case{1e9f, true}}) {
    SCOPED_TRACE(c.kv);
    ASSERT_EQ(put(ct(kControl), 0), 0);
    put_drive_r4(253, c.kv);
    pq2(kMinOff, 1.0f, 0.01f);
    set_r4_input(0, 100000.0f);
    set_i2_input(0, 100);  // far above the pressure: the integral wants more
    set_i2_input(1, 0);
    ASSERT_EQ(put(ct(kControl), kOn | kPressure), 0);
    step(200);
    const float i1 = output(2);
    step(200);
    if (c.bounded) {
      EXPECT_NEAR(output(2), i1, 0.1f);
      EXPECT_NEAR(output(0), 100.0f, 0.5f);  // P alone: kp x 100
    } else {
      EXPECT_GT(output(2), i1 + 100.0f);
    }
  }
}

TEST_F(CtrlBlock, TheNotchTakesEffectWithItsLastCoefficientAndDampsItsCentre) {
  pq2(kMinOff);
  const float w = 2.0f * 3.14159265f * 50.0f;
  ASSERT_EQ(put(ct(kControl), kOn), 0);
  // Numerator and denominator frequency alone change nothing yet.
  real(set_index(0, kWNum), w);
  real(set_index(0, kWDen), w);
  set_r4_input(0, 100.0f);
  step();
  EXPECT_EQ(output(0), 100.0f);
  EXPECT_NE(status() & kStNotch, 0u);
  reals(set_index(0, kDNum), {0.05f});
  real(set_index(0, kDDen), 0.5f);
  // A sine at the centre frequency comes out at about dn / dd of its size.
  float peak = 0.0f;
  for (unsigned k = 0; k < 2000; ++k) {
    set_r4_input(0, 100.0f * std::sin(w * drv::tc_cycle_time * static_cast<float>(k)));
    step();
    if (k >= 1000) peak = std::fmax(peak, std::fabs(output(0)));
  }
  EXPECT_NEAR(peak, 100.0f * 0.05f / 0.5f, 3.0f);
  // A constant passes unchanged (unity gain at zero frequency).
  set_r4_input(0, 50.0f);
  step(2000);
  EXPECT_NEAR(output(0), 50.0f, 0.01f);
}

TEST_F(CtrlBlock, TheSpeedRampLimitsTheStepPerCycle) {
  pq2(kMinOff);
  real(kDnUp, 1000.0f);
  const float up = 1000.0f * drv::tc_cycle_time * 60.0f;  // per cycle
  set_r4_input(0, 1000.0f);
  ASSERT_EQ(put(ct(kControl), kOn), 0);
  const float at = output(0);
  step();
  EXPECT_FLOAT_EQ(output(0) - at, up);
  step();
  EXPECT_FLOAT_EQ(output(0) - at, 2 * up);
  ASSERT_EQ(put(ct(kControl), kOn | kZero), 0);
  step();
  EXPECT_EQ(output(0), 0.0f);
}

// ---- PROTECT ----

class Protect : public CtrlBlock {
 protected:
  void SetUp() override {
    CtrlBlock::SetUp();
    ASSERT_EQ(put(ct(kMode), 2), 0);
    for (unsigned k = 0; k < 7; ++k) {
      parid_entry(k, k < 4 ? var_r4(k) : var_r4(k - 4, 1));
    }
    // Scales 1; speed 1000 at 100 %, 3000 up to 50 %; torque 10 at 100 %,
    // 20 up to 80 %; junction 5 at 100 % from 60 %; ambient 0.
    reals(0, {1, 1, 1, 1, 1, 1, 1, 1000, 3000, 50, 10, 20, 80, 5, 60, 0});
    ASSERT_EQ(put(ct(kInI2), 100), 0);
    ASSERT_EQ(put(ct(kControl), kOn), 0);
  }
  void loads(const std::vector<float>& l) {
    for (unsigned k = 0; k < 7; ++k) {
      const float v = k < l.size() ? l[k] : 0.0f;
      auto* var = static_cast<uint32_t*>(axis->fctblk.inst[8][k < 4 ? 0 : 1]);
      var[4 + (k < 4 ? k : k - 4)] = std::bit_cast<uint32_t>(v);
    }
    step();
  }
};

struct ProtectCase {
  const char* name;
  std::vector<float> loads;
  float speed, torque;
  uint32_t status;
};

class ProtectLines : public Protect, public ::testing::WithParamInterface<ProtectCase> {};

TEST_P(ProtectLines, DerateFromTheHighestLoad) {
  const ProtectCase& c = GetParam();
  loads(c.loads);
  EXPECT_FLOAT_EQ(output(0), c.speed);
  EXPECT_FLOAT_EQ(output(1), c.torque);
  EXPECT_EQ(status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectLines,
    ::testing::Values(
        // Below the borders: the maxima.
        ProtectCase{"Idle", {}, 3000, 20, 1},
        ProtectCase{"Half", {50}, 3000, 20, 1 | 2 * 1023},
        ProtectCase{"AlmostFull", {0, 99}, 1040, 10.5f, 1 | 1 * 4096 | 2 * 2026},
        ProtectCase{"Full", {0, 0, 100}, 1000, 10, 1 | 2 * 4096 | 2 * 2046},
        ProtectCase{"BeyondFullNoLowerClip", {0, 0, 0, 120}, 200, 0, 1 | 3 * 4096 | 2 * 2046},
        // Equal highest loads: the lower source number.
        ProtectCase{"EqualLoads", {0, 75, 75}, 2000, 20, 1 | 1 * 4096 | 2 * 1535},
        // The junction line is lower: it sets the torque limit and the code.
        ProtectCase{"JunctionSetsTheLimit", {95, 0, 0, 0, 0, 0, 90}, 1200, 8.75f, 1 | 6 * 4096 | 2 * 1842}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Protect, AFlatBorderTheTorqueFactorAndUnboundSources) {
  real(9, 99.9f);  // speed border at 99.9 %: flat at the maximum
  loads({150});
  EXPECT_EQ(output(0), 3000.0f);
  ASSERT_EQ(put(ct(kInI2), 0), 0);
  loads({90});
  EXPECT_EQ(output(1), 0.0f);
  EXPECT_EQ(output(4), 150.0f);  // the highest load seen
  // Unbound sources read 0: temperatures minus the ambient temperature.
  ASSERT_EQ(put(ct(kControl), 0), 0);
  for (unsigned k = 0; k < 7; ++k) parid_entry(k, 0);
  real(15, 20.0f);
  real(3, 2.0f);  // heat-sink scale
  ASSERT_EQ(put(ct(kControl), kOn), 0);
  step();
  EXPECT_EQ(output(2), 0.0f);  // the loads of the currents and power
  EXPECT_EQ(output(6), -20.0f);
}

}  // namespace
