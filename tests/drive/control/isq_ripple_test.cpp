// The torque-current ripple identification and compensation on the default
// cell's closed loop: the harmonic table's ParIDs, the compensation modes
// against their closed-form sums, and the measurement end to end with the
// drive cycle and the background task running in the virtual controller.
// The simulated motor has no ripple of its own: the load gets a torque that
// repeats with the electrical angle, so that the speed loop's q current
// shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/isq_ripple.h"
#include "drive/ident/pident.h"
#include "drive/runtime/kpd_module.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kTwoPi = 6.2831855f;
constexpr uint16_t kErrParMissing = 67;

float wrap_pi(float a) {
  a = std::fmod(a, kTwoPi);
  if (a > kTwoPi / 2) a -= kTwoPi;
  if (a < -kTwoPi / 2) a += kTwoPi;
  return a;
}

// A harmonic of the load torque over the electrical angle.
struct Harmonic {
  float order;
  float amplitude;  // Nm
  float angle;      // rad
};

// The cell's axis with its controller off: the ripple ParIDs are written
// only then. The module has one node, so its heap has the smallest
// segments.
class Ripple : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(switch_off());
  }
  drv::IsqRipple& r() { return axis->isq_ripple; }
  const drv::PidentState& pi() { return axis->pident; }
  uint16_t pole_pairs() { return static_cast<uint16_t>(read_u32(id::motor_pole_pairs) & 0xFF); }

  // Writes the harmonic table's entries through the data ParIDs (pair 0).
  void put_entries(const std::vector<std::vector<float>>& entries) {
    ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(-1)), 0);
    for (size_t n = 0; n < entries.size(); ++n) {
      ASSERT_EQ(err(id::isq_ripple_data_idx, i32le(static_cast<int32_t>(n))), 0);
      const std::vector<float>& e = entries[n];
      ASSERT_EQ(err(id::isq_ripple_data_freq, f32le(e[0])), 0);
      for (int32_t p = 0; p < 3 && 2 * p + 2 < static_cast<int32_t>(e.size()); ++p) {
        ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(p)), 0);
        ASSERT_EQ(err(id::isq_ripple_data_par_a, f32le(e[2 * p + 1])), 0);
        ASSERT_EQ(err(id::isq_ripple_data_angle, f32le(e[2 * p + 2])), 0);
      }
      ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(0)), 0);
    }
  }

  // ---- the load's ripple, and the drive run by the virtual controller ----

  void ripple_load(std::vector<Harmonic> h) {
    load_ = std::move(h);
    axis->load_sim.add_load_frac = &load_torque_;
  }
  float electrical_angle() {
    const drv::EncoderInterface& e = *axis->enc.motor_enc;
    return static_cast<float>(e.raw_pos) * e.rad_per_incr * axis->ctrl.pole_pairs;
  }
  void update_load() {
    float t = constant_load_;
    const float x = electrical_angle();
    for (const Harmonic& h : load_) t += h.amplitude * std::cos(h.order * x + h.angle);
    load_torque_ = t;
  }
  // From here on the drive cycle runs in task class 1 and the background
  // task beside it; the load follows the angle every cycle.
  void run_in_controller() {
    if (in_vc_) return;
    in_vc_ = true;
    vc->add_program(1, "drive cycle", [this] {
      update_load();
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
      drv::glax = axis;
      if (sample_) speeds_.push_back(axis->sctrl.act_speed);
    });
  }
  bool run_until_ended(uint64_t limit_us = 200000000) {
    run_in_controller();
    const bool ended = vc->run_until([this] { return (pi().flags & drv::kPidentFlagActive) == 0; }, limit_us);
    drv::glax = axis;
    return ended;
  }
  void run_for(uint64_t us) {
    run_in_controller();
    vc->run_until([] { return false; }, us);
    drv::glax = axis;
  }
  void switch_off() {
    ASSERT_NO_FATAL_FAILURE(switch_to(drv::kCtrlCmdOff));
  }
  void switch_to(uint16_t command) {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(command)), 0);
    const bool on = command == drv::kCtrlCmdOn;
    for (int i = 0; i < 2000 && (on ? axis->pctrl.state != drv::kPctrlActive : axis->ctrl.state > drv::kCtrlStateError || axis->pctrl.state != 0); ++i)
      cycle();
    if (on) {
      ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
    } else {
      ASSERT_LE(axis->ctrl.state, drv::kCtrlStateError);
      ASSERT_EQ(axis->pctrl.state, 0u);
    }
  }
  // Mode, sub-mode and speed, then the start: the start's answer.
  drvtest::Answer start(uint8_t mode, uint32_t sub, float speed) {
      EXPECT_EQ(err(id::ident_mode, Bytes{mode}), 0);
    EXPECT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
    EXPECT_EQ(err(id::ident_speed, f32le(speed)), 0);
    return cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart));
  }
  // A slow speed at which every sample of an electrical revolution is taken.
  float slow_speed() { return 0.08f * static_cast<float>(drvtest::cell::kUnitsPerRev) / std::max<uint16_t>(pole_pairs(), 1); }
  // The largest minus the smallest actual speed over `seconds` of a move at
  // `speed` (rev/s of the motor).
  float speed_ripple(float seconds) {
    speeds_.clear();
    sample_ = true;
    run_for(static_cast<uint64_t>(seconds * 1e6f));
    sample_ = false;
    const auto [lo, hi] = std::minmax_element(speeds_.begin() + speeds_.size() / 4, speeds_.end());
    return *hi - *lo;
  }

  float constant_load_ = 0.0f;
  std::vector<Harmonic> load_;
  float load_torque_ = 0.0f;
  bool in_vc_ = false;
  bool sample_ = false;
  std::vector<float> speeds_;
};

// ---- the harmonic table's ParIDs ----

// 882 = -1 and ten reads of 885 walk entries 0..9 and set "data valid"; the
// order (883) reads only with valid data; without the tables every data
// ParID answers 67 with 882.
TEST_F(Ripple, TheDataIndexWalksTheEntriesAndMarksTheDataValid) {
  EXPECT_EQ(cread(id::isq_ripple_data_angle).error(), kErrParMissing);
  EXPECT_EQ(cread(id::isq_ripple_data_angle).info(), id::isq_ripple_data_idx);
  EXPECT_EQ(cwrite(id::isq_ripple_data_par_a, f32le(1.0f)).error(), kErrParMissing);
  std::vector<std::vector<float>> entries;
  for (int n = 0; n < 10; ++n) entries.push_back({static_cast<float>(n + 1), 0.1f * n, 0.01f * n});
  ASSERT_NO_FATAL_FAILURE(put_entries(entries));
  EXPECT_EQ(cread(id::isq_ripple_data_freq).error(), drv::kErrOutsideRange);
  ASSERT_EQ(err(id::isq_ripple_data_idx, i32le(-1)), 0);
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(r().status & drv::kRippleDataValid, 0u) << n;
    EXPECT_EQ(r().data_index, n);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_data_angle)), 0.01f * n);
  }
  EXPECT_NE(r().status & drv::kRippleDataValid, 0u);
  EXPECT_EQ(r().data_index, 0);
  EXPECT_EQ(r().auto_inc, 0);
  // Data valid: the orders read; without auto-increment the index stays.
  for (int n : {0, 7, 9}) {
    ASSERT_EQ(err(id::isq_ripple_data_idx, i32le(n)), 0);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_data_freq)), n + 1.0f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_data_par_b)), 0.01f * n);
    EXPECT_EQ(r().data_index, n);
  }
}

// ParID 886 takes the pair index 0..2; -1 clears the harmonic table and 256
// copies the evaluated table over it, both storing 0; any other value is
// refused and reaches no table.
TEST_F(Ripple, TheSpectrumIndexTakesOnlyThePairsAndItsTwoCommands) {
  ASSERT_NO_FATAL_FAILURE(put_entries({{0.0f, 1.0f, 0.0f, 2.0f, 0.0f, -2.0f, 0.0f}, {3.0f, 0.5f, 0.25f, 0.7f, 0.3f, 0.4f, 0.2f}}));
  ASSERT_EQ(err(id::isq_ripple_data_idx, i32le(1)), 0);
  for (int32_t p = 0; p < 3; ++p) {
    ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(p)), 0);
    EXPECT_EQ(static_cast<int32_t>(read_u32(id::isq_ripple_data_idx_spectrum)), p);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_data_par_a)), r().harm[1].pair[p][0]);
  }
  const struct {
    int32_t value;
    uint16_t error;
  } refused[] = {{3, 42}, {255, 42}, {257, 42}, {258, 42}, {-2, 54}, {INT32_MIN, 54}};
  for (const auto& c : refused) {
    EXPECT_EQ(cwrite(id::isq_ripple_data_idx_spectrum, i32le(c.value)).error(), c.error) << c.value;
    EXPECT_EQ(static_cast<int32_t>(read_u32(id::isq_ripple_data_idx_spectrum)), 2) << c.value;
  }
  // The evaluated table (from mode 33) copied over the harmonic table: the
  // prepared entry 3 moves to the front.
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeAmpAngle)), 0);
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeOff)), 0);
  ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(256)), 0);
  EXPECT_EQ(read_u32(id::isq_ripple_data_idx_spectrum), 0u);
  EXPECT_EQ(r().harm[0].order, 3.0f);
  EXPECT_EQ(r().harm[1].order, 0.0f);
  ASSERT_EQ(err(id::isq_ripple_data_idx_spectrum, i32le(-1)), 0);
  for (int n = 0; n < drv::kRippleEntries; ++n) EXPECT_EQ(r().harm[n].order, 0.0f);
}

TEST_F(Ripple, ModeWritesNeedTheTablesAndAnInactiveCompensation) {
  EXPECT_EQ(cwrite(id::isq_ripple_mode, u32le(drv::kRippleModeLut)).error(), kErrParMissing);
  ASSERT_NO_FATAL_FAILURE(put_entries({{0.0f, 0.0f, 0.0f}, {2.0f, 0.5f, 0.0f}}));
  EXPECT_EQ(cwrite(id::isq_ripple_mode, u32le(2)).error(), drv::kErrOutsideRange);
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeCosSin)), 0);
  EXPECT_NE(r().status & drv::kRippleActive, 0u);
  const drvtest::Answer a = cwrite(id::isq_ripple_mode, u32le(drv::kRippleModeAmpAngle));
  EXPECT_EQ(a.error(), kErrParMissing);
  EXPECT_EQ(a.info(), id::isq_ripple_mode);
  EXPECT_EQ(read_u32(id::isq_ripple_mode), drv::kRippleModeCosSin);
  // The reference system is fixed while the compensation is active.
  EXPECT_EQ(cwrite(id::isq_ripple_ref_system, Bytes{1}).info(), id::isq_ripple_mode);
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeOff)), 0);
  EXPECT_EQ(r().status & drv::kRippleActive, 0u);
  EXPECT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_current)), 0.0f);
  EXPECT_EQ(r().comp_el.function, nullptr);
}

// Reference system 1 takes the commutation offset, in electrical radians,
// as the position offset.
TEST_F(Ripple, ReferenceSystemOneUsesTheCommutationOffset) {
  const float p = static_cast<float>(pole_pairs());
  ASSERT_GT(p, 0.0f);
  drv::parid_put_row_f32(id::motor_commutation_offset, -0.5f);
  ASSERT_EQ(err(id::isq_ripple_ref_system, Bytes{1}), 0);
  EXPECT_NEAR(std::bit_cast<float>(read_u32(id::isq_ripple_pos_offset)), std::fmod(-0.5f * p + 4 * kTwoPi, kTwoPi), 1e-5f);
  ASSERT_EQ(err(id::isq_ripple_ref_system, Bytes{0}), 0);
  EXPECT_EQ(std::bit_cast<float>(read_u32(id::isq_ripple_pos_offset)), 0.0f);
  drv::parid_put_row_f32(id::motor_commutation_offset, 7.0f);
  const drvtest::Answer a = cwrite(id::isq_ripple_ref_system, Bytes{1});
  EXPECT_EQ(a.error(), kErrParMissing);
  EXPECT_EQ(a.info(), id::motor_commutation_offset);
  EXPECT_EQ(cwrite(id::isq_ripple_ref_system, Bytes{2}).error(), kErrParMissing);
  EXPECT_EQ(read_u32(id::isq_ripple_ref_system) & 0xFF, 0u);
}

using RippleRefusal = drvtest::RefusalTest<Ripple>;
TEST_P(RippleRefusal, IsRefused) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Cases, RippleRefusal,
    ::testing::Values(drvtest::RefusalCase{"OffsetNaN", id::isq_ripple_pos_offset, f32le(NAN), 73},
                      drvtest::RefusalCase{"OffsetAboveTwoPi", id::isq_ripple_pos_offset, f32le(6.3f), 40},
                      drvtest::RefusalCase{"OffsetNegative", id::isq_ripple_pos_offset, f32le(-0.1f), 52},
                      drvtest::RefusalCase{"SpeedInfinite", id::ident_speed, f32le(INFINITY), 73},
                      drvtest::RefusalCase{"SpeedAboveMotorMaximum", id::ident_speed, f32le(1e9f), 40},
                      drvtest::RefusalCase{"DataIndexAboveNine", id::isq_ripple_data_idx, i32le(10), 42},
                      drvtest::RefusalCase{"DataIndexBelowMinusOne", id::isq_ripple_data_idx, i32le(-2), 54}),
    drvtest::refusal_name);

// ---- compensation ----

// The look-up table: the sum of the harmonics of pair 0 over the angle,
// orders of 512 and above left out.
TEST_F(Ripple, TheLookUpTableMatchesItsSumAndLeavesOutOrdersFrom512) {
  ASSERT_NO_FATAL_FAILURE(put_entries({{2.0f, 0.8f, 0.3f}, {7.0f, 0.2f, -1.0f}, {512.0f, 5.0f, 0.0f}, {600.0f, 5.0f, 0.0f}}));
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeLut)), 0);
  for (int i = 0; i < 3 * drv::kRippleLut + 10 && (r().status & drv::kRippleActive) == 0; ++i) cycle();
  ASSERT_EQ(r().status & (drv::kRippleLutReady | drv::kRippleActive | drv::kRipplePrepared),
            drv::kRippleLutReady | drv::kRippleActive | drv::kRipplePrepared);
  for (float offset : {0.0f, 0.7f, 2.5f, 4.0f, 6.2f}) {
    ASSERT_EQ(err(id::isq_ripple_pos_offset, f32le(offset)), 0);
    cycle();
    const float x = r().angle;
    EXPECT_NEAR(std::bit_cast<float>(read_u32(id::isq_ripple_electrical_angle)), x, 0.05f);
    const float expected = 0.8f * std::cos(0.3f + 2.0f * x) + 0.2f * std::cos(-1.0f + 7.0f * x);
    EXPECT_NEAR(r().current, expected, 2e-3f) << "offset " << offset;
  }
  // Mode 0 frees the tables.
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(0)), 0);
  EXPECT_EQ(r().lut, nullptr);
  EXPECT_EQ(r().status & drv::kRippleLutReady, 0u);
}

// Modes 33 and 34 against the straight lines through the measured pairs:
// entry 0 holds the currents (pair 0 the reference b, pair 1 the positive c,
// pair 2 the negative a), entry 1 the harmonic at those currents.
struct CurrentCase {
  const char* name;
  uint32_t mode;
  float a, b, c;  // A
  float load;     // Nm: the q current the loop holds against it
};
void PrintTo(const CurrentCase& c, std::ostream* os) { *os << c.name; }

class RippleCurrent : public Ripple, public ::testing::WithParamInterface<CurrentCase> {};

TEST_P(RippleCurrent, MatchesTheStraightLinesThroughTheMeasuredPairs) {
  const CurrentCase& k = GetParam();
  constexpr float kOrder = 6.0f;
  const float v0[2] = {0.5f, 0.2f}, v1[2] = {0.9f, 0.6f}, v2[2] = {0.3f, -0.4f};  // pairs 0, 1, 2
  ASSERT_NO_FATAL_FAILURE(put_entries({{0.0f, k.b, 0.0f, k.c, 0.0f, k.a, 0.0f},
                                       {kOrder, v0[0], v0[1], v1[0], v1[1], v2[0], v2[1]}}));
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(k.mode)), 0);
  constant_load_ = k.load;
  ripple_load({});
  update_load();
  ASSERT_NO_FATAL_FAILURE(switch_to(drv::kCtrlCmdOn));
  // The value on the line through (u0, y0) and (u1, y1) at u.
  auto line = [](float u0, float y0, float u1, float y1, float u) { return y0 + (y1 - y0) * (u - u0) / (u1 - u0); };
  for (int32_t target : {0, 1300, 3900}) {
    move_to(target, 1.0f);
    const float i = drv::parid_row_f32(id::cctrl_set_isq);
    ASSERT_GT(std::fabs(i), 0.2f);
    float y[2];
    for (int m = 0; m < 2; ++m) {
      if (k.b >= 0.0f) {
        const float at0 = line(k.b, v0[m], k.c, v1[m], 0.0f);
        y[m] = i >= 0.0f ? line(k.b, v0[m], k.c, v1[m], i) : line(0.0f, at0, k.a, v2[m], i);
      } else {
        const float at0 = line(k.b, v0[m], k.a, v2[m], 0.0f);
        y[m] = i < 0.0f ? line(k.b, v0[m], k.a, v2[m], i) : line(0.0f, at0, k.c, v1[m], i);
      }
    }
    const float x = r().angle;
    const float expected = k.mode == drv::kRippleModeAmpAngle
                               ? y[0] * std::cos(y[1] + kOrder * x)
                               : y[0] * std::cos(kOrder * x) + y[1] * std::sin(kOrder * x);
    EXPECT_NEAR(r().current, expected, 0.01f) << "target " << target << ", i " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RippleCurrent,
    ::testing::Values(CurrentCase{"AmpAnglePositiveCurrent", drv::kRippleModeAmpAngle, -3.0f, 0.5f, 3.0f, 1.5f},
                      CurrentCase{"AmpAngleNegativeCurrent", drv::kRippleModeAmpAngle, -3.0f, 0.5f, 3.0f, -1.5f},
                      CurrentCase{"AmpAngleNegativeReference", drv::kRippleModeAmpAngle, -3.0f, -0.5f, 3.0f, 1.5f},
                      CurrentCase{"CosSinPositiveCurrent", drv::kRippleModeCosSin, -3.0f, 0.5f, 3.0f, 1.5f},
                      CurrentCase{"CosSinNegativeReference", drv::kRippleModeCosSin, -3.0f, -0.5f, 3.0f, -1.5f}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the measurement ----

struct MeasureCase {
  const char* name;
  uint8_t mode;
  uint32_t sub;
  std::vector<float> given;  // orders written before the start (entries from 0)
  bool cos_sin;              // the pairs hold cosine and sine parts
};
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

class RippleMeasure : public Ripple, public ::testing::WithParamInterface<MeasureCase> {
 protected:
  const std::vector<Harmonic> kLoad = {{6.0f, 0.30f, 0.5f}, {12.0f, 0.12f, -1.0f}};
};

// The harmonics of the load are found again: their orders (searched, or
// the given ones kept), amplitudes and angles in the pair the sub-mode
// chooses, with a quality near 100.
TEST_P(RippleMeasure, RecoversTheSyntheticHarmonics) {
  const MeasureCase& k = GetParam();
  ripple_load(kLoad);
  if (!k.given.empty()) {
    std::vector<std::vector<float>> entries;
    for (float o : k.given) entries.push_back({o});
    ASSERT_NO_FATAL_FAILURE(put_entries(entries));
  }
  const float speed_before = read_f32(id::basis_speed_pos_dir);
  ASSERT_EQ(start(k.mode, k.sub, slow_speed()).error(), 0);
  ASSERT_TRUE(run_until_ended());
  EXPECT_EQ(pi().error_bits, 0u);
  EXPECT_EQ(r().status & (drv::kRippleError | drv::kRippleMeasuring), 0u);
  EXPECT_NE(r().status & drv::kRippleDataValid, 0u);
  EXPECT_GT(pi().quality, 90.0f);
  EXPECT_EQ(read_f32(id::basis_speed_pos_dir), speed_before);
  EXPECT_EQ(axis->matrix_bytes, 0u);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  // The harmonics in the table: the load's orders, with amplitude and
  // angle of the q current (the loop's current opposes the load: its
  // angles may differ by pi, the same for every order).
  // Nm per A of q-current amplitude (the torque constant is per A rms).
  const float kt = read_f32(id::motor_torque_constant) / std::sqrt(2.0f);
  ASSERT_GT(kt, 0.0f);
  const int first = k.sub == 21 || k.sub == 24 ? 1 : 0;
  if (first == 1) {
    EXPECT_EQ(r().harm[0].order, 0.0f);
  }
  float flip = NAN;
  for (size_t h = 0; h < kLoad.size(); ++h) {
    const drv::RippleEntry* e = nullptr;
    for (int n = first; n < drv::kRippleEntries; ++n)
      if (r().harm[n].order == kLoad[h].order) e = &r().harm[n];
    ASSERT_NE(e, nullptr) << "order " << kLoad[h].order;
    float amp = e->pair[0][0], angle = e->pair[0][1];
    if (k.cos_sin) {
      amp = std::hypot(e->pair[0][0], e->pair[0][1]);
      angle = std::atan2(-e->pair[0][1], e->pair[0][0]);
    }
    SCOPED_TRACE("order " + std::to_string(kLoad[h].order));
    EXPECT_NEAR(amp, kLoad[h].amplitude / kt, 0.15f * kLoad[h].amplitude / kt);
    const float d = wrap_pi(angle - kLoad[h].angle);
    if (std::isnan(flip)) flip = std::fabs(d) > kTwoPi / 4 ? kTwoPi / 2 : 0.0f;
    EXPECT_LT(std::fabs(wrap_pi(d - flip)), 0.25f);
  }
  if (k.given.empty() && first == 0) {
    // Searched from entry 0: the largest first.
    EXPECT_EQ(r().harm[0].order, 6.0f);
    EXPECT_EQ(r().harm[1].order, 12.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SubModes, RippleMeasure,
    ::testing::Values(MeasureCase{"Mode5Searches", 5, 0, {}, false},
                      MeasureCase{"Sub20Searches", 10, 20, {}, false},
                      MeasureCase{"Sub21KeepsTheGivenOrders", 10, 21, {0.0f, 12.0f, 6.0f}, false},
                      MeasureCase{"Sub23SearchesCosineAndSine", 10, 23, {}, true},
                      MeasureCase{"Sub24KeepsTheGivenOrdersCosineAndSine", 10, 24, {0.0f, 6.0f, 12.0f}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The measured harmonics as a look-up compensation bound to the speed
// controller's additive current reduce the speed ripple.
TEST_F(Ripple, TheMeasuredCompensationReducesTheSpeedRipple) {
  ripple_load({{6.0f, 0.30f, 0.5f}, {12.0f, 0.12f, -1.0f}});
  ASSERT_EQ(start(10, 20, slow_speed()).error(), 0);
  ASSERT_TRUE(run_until_ended());
  ASSERT_GT(pi().quality, 90.0f);
  ASSERT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeLut)), 0);
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  run_for(2000000);
  ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  ASSERT_NE(r().status & drv::kRippleActive, 0u);
  ASSERT_EQ(err(id::basis_speed_pos_dir, f32le(slow_speed())), 0);
  ASSERT_EQ(err(id::basis_start_rel, drvtest::cat(i32le(40 * static_cast<int32_t>(drvtest::cell::kUnitsPerRev)), u16le(0))), 0);
  run_for(500000);
  const float without = speed_ripple(2.0f);
  ASSERT_EQ(err(id::sctrl_parid_additive_current, u16le(id::isq_ripple_current)), 0);
  run_for(500000);
  const float with = speed_ripple(2.0f);
  EXPECT_LT(with, 0.5f * without) << "without " << without << ", with " << with;
}

// The steps' failures: each ends the run with quality 0, status 0x20 and
// its error bit, the basis speeds restored and the identification ended.
TEST_F(Ripple, AStartOutsideTheSpeedRangeIsRefused) {
  for (float speed : {0.0f, 5e-5f, 0.21f * static_cast<float>(drvtest::cell::kUnitsPerRev), -0.21f * static_cast<float>(drvtest::cell::kUnitsPerRev)}) {
    const drvtest::Answer a = start(5, 0, speed);
    EXPECT_EQ(a.error(), drv::kErrOutsideRange) << speed;
    EXPECT_EQ(a.info(), id::ident_speed) << speed;
    EXPECT_EQ(pi().flags & drv::kPidentFlagActive, 0u);
    EXPECT_EQ(r().meas_el.function, nullptr);
  }
}

TEST_F(Ripple, ASpeedAboveTheLimitsEndsInStepTwo) {
  ASSERT_EQ(err(id::lim_max_speed_neg_dir, f32le(0.5f * slow_speed())), 0);
  const float speed_before = read_f32(id::basis_speed_pos_dir);
  ASSERT_EQ(start(5, 0, slow_speed()).error(), 0);
  ASSERT_TRUE(run_until_ended(10000000));
  EXPECT_EQ(pi().error_bits, drv::kRippleErrSpeed);
  EXPECT_EQ(pi().quality, 0.0f);
  EXPECT_NE(r().status & drv::kRippleError, 0u);
  EXPECT_EQ(r().status & drv::kRippleDataValid, 0u);
  EXPECT_EQ(read_f32(id::basis_speed_pos_dir), speed_before);
  const std::vector<uint16_t> errors = fifo_errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), drv::kErrOutsideRange), errors.end());
}

TEST_F(Ripple, AnAbortEndsTheMeasurement) {
  ripple_load({{6.0f, 0.3f, 0.0f}});
  const float speed_before = read_f32(id::basis_speed_pos_dir);
  ASSERT_EQ(start(5, 0, slow_speed()).error(), 0);
  run_for(3000000);
  ASSERT_EQ(pi().step, 10u);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  ASSERT_TRUE(run_until_ended(20000000));
  EXPECT_EQ(pi().error_bits, drv::kRippleErrAborted);
  EXPECT_EQ(pi().quality, 0.0f);
  EXPECT_EQ(r().status & (drv::kRippleDataValid | drv::kRippleMeasuring), 0u);
  EXPECT_EQ(read_f32(id::basis_speed_pos_dir), speed_before);
  EXPECT_EQ(axis->matrix_bytes, 0u);
  EXPECT_LE(axis->ctrl.state, drv::kCtrlStateError);
}

// The move is refused (its target lies beyond the positive SW end
// position): error bit 0x100, ended through the quick stop.
TEST_F(Ripple, ARefusedMoveEndsThroughTheQuickStop) {
  ASSERT_EQ(err(id::lim_pos_sw_end_pos, i32le(static_cast<int32_t>(drvtest::cell::kUnitsPerRev))), 0);
  ASSERT_EQ(start(5, 0, slow_speed()).error(), 0);
  ASSERT_TRUE(run_until_ended(20000000));
  EXPECT_EQ(pi().error_bits, drv::kRippleErrMove);
  EXPECT_EQ(pi().quality, 0.0f);
  EXPECT_EQ(r().status & drv::kRippleDataValid, 0u);
  EXPECT_LE(axis->ctrl.state, drv::kCtrlStateError);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

// Mode writes are ignored while the measurement runs.
TEST_F(Ripple, ModeWritesAreIgnoredDuringAMeasurement) {
  ASSERT_NO_FATAL_FAILURE(put_entries({{0.0f}, {6.0f, 0.1f, 0.0f}}));
  ASSERT_EQ(start(5, 0, slow_speed()).error(), 0);
  cycle();
  ASSERT_NE(r().status & drv::kRippleMeasuring, 0u);
  ASSERT_LT(pi().step, 5u);
  EXPECT_EQ(err(id::isq_ripple_mode, u32le(drv::kRippleModeAmpAngle)), 0);
  EXPECT_EQ(read_u32(id::isq_ripple_mode), 0u);
  EXPECT_EQ(r().status & drv::kRippleActive, 0u);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  ASSERT_TRUE(run_until_ended(20000000));
}

}  // namespace
