// The encoderless control's transition parameters on a started drive: their
// start values, the weights, rate and inverse zone they set, the stop time
// in whole drive cycles, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ostream>
#include <utility>
#include <cstdint>
#include <limits>
#include <string>

#include "drive/control/dc_bus.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/ireg.h"
#include "drive/control/observer.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
namespace id = parid::id;

class Elc : public drvtest::EncoderDrive {
 protected:
  drv::ElcTransition& e() { return axis->obs.elc; }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
};

TEST_F(Elc, StartsAtRestWithBothWeightsOne) {
  EXPECT_EQ(read_f32(id::elc_transition_level), 0.0f);
  EXPECT_EQ(read_f32(id::elc_transition_zone), 0.0f);
  EXPECT_EQ(read_f32(id::elc_transition_time), 0.0f);
  EXPECT_EQ(read_f32(id::elc_stall_stop_time), 0.0f);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().weight[1], 1.0f);
  EXPECT_EQ(e().rate, 1.0f);
  EXPECT_EQ(e().zone_inv, 1.0f);
}

// The first weight is 1 only while both level and zone are 0; the zone
// sets its inverse, 8388608 for a zone of 0.
TEST_F(Elc, LevelAndZoneSetTheFirstWeightAndTheInverseZone) {
  ASSERT_EQ(err(id::elc_transition_level, f32le(2.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  ASSERT_EQ(err(id::elc_transition_zone, f32le(0.5f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  EXPECT_FLOAT_EQ(e().zone_inv, 2.0f);
  ASSERT_EQ(err(id::elc_transition_level, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  ASSERT_EQ(err(id::elc_transition_zone, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().zone_inv, 8388608.0f);
}

// A transition time ramps from the first weight at half the drive cycle per
// time; 0 switches at once.
TEST_F(Elc, TransitionTimeSetsWeightsAndRate) {
  ASSERT_EQ(err(id::elc_transition_time, f32le(0.2f)), 0);
  EXPECT_EQ(e().weight[0], 1.0f);
  EXPECT_EQ(e().weight[1], 0.0f);
  EXPECT_FLOAT_EQ(e().rate, 0.5f * drv::tc_cycle_time / 0.2f);
  ASSERT_EQ(err(id::elc_transition_time, f32le(0.0f)), 0);
  EXPECT_EQ(e().weight[0], 0.0f);
  EXPECT_EQ(e().weight[1], 1.0f);
  EXPECT_EQ(e().rate, 1.0f);
}

// The stop time counts whole drive cycles and restarts its counter.
TEST_F(Elc, StopTimeIsWholeDriveCycles) {
  const float tc = drv::tc_cycle_time;
  ASSERT_GT(tc, 0.0f);
  e().stop_count = 7;
  ASSERT_EQ(err(id::elc_stall_stop_time, f32le(10.5f * tc)), 0);
  EXPECT_EQ(e().stop_cycles, 10u);
  EXPECT_FLOAT_EQ(read_f32(id::elc_stall_stop_time), 10.0f * tc);
  EXPECT_EQ(e().stop_count, 0u);
  ASSERT_EQ(err(id::elc_stall_stop_time, f32le(0.0f)), 0);
  EXPECT_EQ(e().stop_cycles, 0u);
}

class ElcRefusal : public drvtest::RefusalTest<Elc> {};
TEST_P(ElcRefusal, IsRefused) { expect_refused(); }

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Cases, ElcRefusal,
    ::testing::Values(drvtest::RefusalCase{"LevelNegative", id::elc_transition_level, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"LevelNan", id::elc_transition_level, f32le(kNan), 73},
                      drvtest::RefusalCase{"ZoneNegative", id::elc_transition_zone, f32le(-0.1f), 52},
                      drvtest::RefusalCase{"ZoneInf", id::elc_transition_zone, f32le(kInf), 73},
                      drvtest::RefusalCase{"TimeAboveOne", id::elc_transition_time, f32le(1.5f), 40},
                      drvtest::RefusalCase{"TimeNegative", id::elc_transition_time, f32le(-0.1f), 52},
                      drvtest::RefusalCase{"StopTimeNegative", id::elc_stall_stop_time, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"StopTimeNan", id::elc_stall_stop_time, f32le(kNan), 73}),
    drvtest::refusal_name);

}  // namespace

// ---- the observer slots and their ParIDs ----

namespace {

using drvtest::u16le;
using drvtest::u32le;

class Obs : public Elc {
 protected:
  drv::ObserverArea& o() { return axis->obs; }
  drv::VencRecord& v() { return axis->enc.venc; }
  // An induction motor: Ls = Lr = 0.105 H in total, Rr = 1 ohm, Rs = 2 ohm,
  // 3 A rms magnetising current.
  void induction_motor() {
    ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
    for (const auto& [parid, value] :
         {std::pair{id::motor_stator_ind, 0.005f}, std::pair{id::motor_rotor_ind, 0.005f},
          std::pair{id::motor_mutual_ind, 0.1f}, std::pair{id::motor_rotor_res, 1.0f},
          std::pair{id::motor_magnetizing_current, 3.0f}, std::pair{id::motor_stator_res, 2.0f}})
      ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
    drv::ctrl_motor_init();
  }
};

struct ModeCase {
  const char* name;
  bool induction;
  uint16_t parid;   // 1345 or 1346
  uint16_t mode;
  bool runs;        // a type runs in the slot
  uint16_t routed;  // the virtual encoder's input the mode routes to, 0: none
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ObsMode : public Obs, public ::testing::WithParamInterface<ModeCase> {};

// A mode starts its type (induction-motor types on an induction motor
// only), routes the virtual encoder's input at the slot's ParID and installs
// the hook while a slot runs.
TEST_P(ObsMode, StartsItsTypeAndRoutesTheVirtualEncoder) {
  const ModeCase& c = GetParam();
  if (c.induction) {
    ASSERT_NO_FATAL_FAILURE(induction_motor());
  }
  ASSERT_EQ(err(c.parid, u16le(c.mode)), 0);
  const unsigned s = c.parid == id::pos_obs1_mode ? 0 : 1;
  EXPECT_EQ(read_u32(c.parid), c.mode);
  EXPECT_EQ(o().slot[s].enabled, c.runs ? 1u : 0u);
  EXPECT_EQ(axis->sched.observer, c.runs ? &drv::observer_fct : &drv::drv_empty_fct);
  if (s == 0) {
    EXPECT_EQ(v().in_parid[0], id::pos_obs1_flux_angle);
  } else if (c.routed != 0) {
    EXPECT_EQ(v().obs_parid, c.routed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObsMode,
    ::testing::Values(ModeCase{"Sm1Type10", false, id::pos_obs1_mode, 10, true, id::pos_obs1_flux_angle},
                      ModeCase{"Sm1Type19", false, id::pos_obs1_mode, 19, true, id::pos_obs1_flux_angle},
                      ModeCase{"Sm1Off", false, id::pos_obs1_mode, 0, false, id::pos_obs1_flux_angle},
                      ModeCase{"Sm1Type110StoresOnly", false, id::pos_obs1_mode, 110, false, id::pos_obs1_flux_angle},
                      ModeCase{"Sm1Type120StoresOnly", false, id::pos_obs1_mode, 120, false, id::pos_obs1_flux_angle},
                      ModeCase{"Sm2Type10", false, id::pos_obs2_mode, 10, true, id::pos_obs2_flux_angle},
                      ModeCase{"Sm2Type19", false, id::pos_obs2_mode, 19, true, id::pos_obs2_flux_angle},
                      ModeCase{"Sm2Type110StoresOnly", false, id::pos_obs2_mode, 110, false, id::pos_obs2_speed},
                      ModeCase{"Im1Type110", true, id::pos_obs1_mode, 110, true, id::pos_obs1_flux_angle},
                      ModeCase{"Im1Type120", true, id::pos_obs1_mode, 120, true, id::pos_obs1_flux_angle},
                      ModeCase{"Im2Type110", true, id::pos_obs2_mode, 110, true, id::pos_obs2_speed},
                      ModeCase{"Im2Type120", true, id::pos_obs2_mode, 120, true, id::pos_obs2_speed},
                      ModeCase{"Im2Type10", true, id::pos_obs2_mode, 10, true, id::pos_obs2_flux_angle}),
    [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

// Type 10 takes its defaults and the reference flux from the voltage
// constant; a parameter write re-runs the second stage; type 120's gain
// comes from the motor's time constants; mode 0 stops the slot and the hook.
TEST_F(Obs, TypesTakeTheirParametersAndModeZeroStops) {
  ASSERT_EQ(err(id::pos_obs1_mode, u16le(10)), 0);
  EXPECT_EQ(read_f32(id::pos_obs1_par_a0), 100.0f);
  EXPECT_EQ(read_f32(id::pos_obs1_par_a1), 1.0f);
  EXPECT_EQ(read_f32(id::pos_obs1_par_a2), 1.0f);
  const float psi = axis->ctrl.flux / (6.28318531f * axis->ctrl.pole_pairs);
  EXPECT_FLOAT_EQ(read_f32(id::pos_obs_ref_flux), psi);
  o().slot[0].angle = 1.0f;
  ASSERT_EQ(err(id::pos_obs1_par_a0, f32le(40.0f)), 0);
  EXPECT_EQ(o().slot[0].par_a0, 40.0f);
  EXPECT_EQ(o().slot[0].angle, 0.0f);
  ASSERT_EQ(err(id::pos_obs1_mode, u16le(0)), 0);
  EXPECT_EQ(o().slot[0].enabled, 0u);
  EXPECT_EQ(axis->sched.observer, &drv::drv_empty_fct);

  ASSERT_NO_FATAL_FAILURE(induction_motor());
  ASSERT_EQ(err(id::pos_obs2_mode, u16le(120)), 0);
  const drv::CtrlRecord& c = axis->ctrl;
  const float lm = read_f32(id::motor_mutual_ind);
  const float tr = c.lr_total / read_f32(id::motor_rotor_res);
  const float ts = c.ls_total / read_f32(id::motor_stator_res);
  const float a0 = 0.25f * (tr + ts) * (tr + ts) * c.lr_total * c.ls_total /
                   (tr * tr * ts * ts * lm * lm * c.magnetizing_current);
  EXPECT_NEAR(read_f32(id::pos_obs2_par_a0), a0, 1e-4f * std::fabs(a0));
  EXPECT_FLOAT_EQ(read_f32(id::pos_obs2_par_a1), 1.1f);
  EXPECT_FLOAT_EQ(read_f32(id::pos_obs2_par_a2), 1.2f);
  EXPECT_FLOAT_EQ(o().com.lu_gain, a0 * lm * -2e-4f / o().com.lu_o);
}

// Bit 0 points the observers' voltages at the voltage observer and back;
// bit 1 starts the stall detection of a synchronous motor: filters and stall
// bit cleared, its constant, the virtual encoder's enable word and the
// cyclic list; clearing it takes it out of the list.
TEST_F(Obs, ModeBitsSwitchVoltageSourcesAndStallDetection) {
  drv::ObserverCommon& m = o().com;
  EXPECT_EQ(m.u_src_alpha, &axis->ireg.u_alpha);
  ASSERT_EQ(err(id::obs_mode_bits, u32le(1)), 0);
  EXPECT_EQ(m.u_src_alpha, &m.u_u);
  EXPECT_EQ(m.u_src_beta, &m.u_beta);
  EXPECT_EQ(m.u_src_v, &m.u_v);
  EXPECT_EQ(axis->sched.observer, &drv::observer_fct);
  m.elc_bits = drv::kElcBitStall;
  m.emf2_flt = 3.0f;
  ASSERT_EQ(err(id::obs_mode_bits, u32le(2)), 0);
  EXPECT_EQ(m.u_src_alpha, &axis->ireg.u_alpha);
  EXPECT_EQ(m.u_src_w, &axis->ireg.phase[2].voltage_ref);
  EXPECT_EQ(m.elc_bits, 0u);
  EXPECT_EQ(m.emf2_flt, 0.0f);
  EXPECT_FLOAT_EQ(m.stall_k, read_f32(id::motor_stator_ind) * 3.14159265f * axis->ctrl.pole_pairs);
  EXPECT_EQ(m.stall_el.function, &drv::obs_stall_detection_cyc);
  ASSERT_NE(drv::encod0_work(), nullptr);
  EXPECT_EQ(drv::encod0_work()->enable, &m.elc_bits);
  ASSERT_EQ(err(id::obs_mode_bits, u32le(0)), 0);
  EXPECT_EQ(m.stall_el.function, nullptr);
  EXPECT_EQ(axis->sched.observer, &drv::drv_empty_fct);
}

// Stall detection asks a synchronous motor: 1002 with information 30.
TEST_F(Obs, StallDetectionOnAnInductionMotorIsRefusedWithInformation30) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  const auto a = cwrite(id::obs_mode_bits, u32le(2));
  EXPECT_EQ(a.error(), drv::kErrOutsideRange);
  EXPECT_EQ(a.info(), drv::kInfoStallNotSynchronous);
  EXPECT_EQ(read_u32(id::obs_mode_bits), 0u);
  EXPECT_EQ(o().com.stall_el.function, nullptr);
}

// The sources: slot 2's reference and additive angle, the encoderless d
// current and the transition, each bound to its ParID's variable.
TEST_F(Obs, SourceParIdsBindTheirVariables) {
  EXPECT_EQ(read_u32(id::pos_obs2_par_b0_parid), id::fb_constant_zero);
  EXPECT_EQ(read_u32(id::elc_parid_set_current_direct), id::elc_set_current_direct);
  EXPECT_EQ(read_u32(id::elc_parid_transition), id::fb_constant_zero);
  ASSERT_EQ(err(id::pos_obs2_par_b0_parid, u16le(id::pos_obs_act_flux)), 0);
  EXPECT_EQ(o().slot[1].ref_src, &o().com.flux_act);
  ASSERT_EQ(err(id::pos_obs2_additive_angle_parid, u16le(id::pos_obs1_flux_angle)), 0);
  EXPECT_EQ(o().slot[1].add_src, &o().slot[0].angle);
  ASSERT_EQ(err(id::elc_parid_set_current_direct, u16le(id::pos_obs_ref_flux)), 0);
  EXPECT_EQ(o().com.isd_elc_src, &o().com.flux_ref);
  ASSERT_EQ(err(id::elc_parid_transition, u16le(id::obs_mode_bits)), 0);
  o().com.mode_bits = 0;
  EXPECT_EQ(o().com.trans_src.value(), 0);
  EXPECT_EQ(read_u32(id::elc_parid_transition), id::obs_mode_bits);
}

// The encoderless d current is the stall current's 1/sqrt2 after the motor
// set-up; its limit is the peak current amplitude.
TEST_F(Obs, EncoderlessDCurrentFromTheStallCurrentWithinThePeakCurrent) {
  drv::ireg_motor_init();
  EXPECT_FLOAT_EQ(read_f32(id::elc_set_current_direct), read_f32(id::motor_stall_current) * 0.70710677f);
  const float ipk = axis->ctrl.max_current;
  ASSERT_GT(ipk, 0.0f);
  EXPECT_EQ(err(id::elc_set_current_direct, f32le(-ipk)), 0);
  EXPECT_EQ(err(id::elc_set_current_direct, f32le(ipk * 1.01f)), 40);
}

class ObsRefusal : public drvtest::RefusalTest<Obs> {};
TEST_P(ObsRefusal, IsRefused) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ObsRefusal,
    ::testing::Values(drvtest::RefusalCase{"Mode1Unknown", id::pos_obs1_mode, u16le(11), 1002},
                      drvtest::RefusalCase{"Mode2Unknown", id::pos_obs2_mode, u16le(0xFFFF), 1002},
                      drvtest::RefusalCase{"ModeBitsAbove3", id::obs_mode_bits, u32le(4), 1002},
                      drvtest::RefusalCase{"Par1A0Nan", id::pos_obs1_par_a0, f32le(kNan), 73},
                      drvtest::RefusalCase{"Par1A2Inf", id::pos_obs1_par_a2, f32le(kInf), 73},
                      drvtest::RefusalCase{"Par2A1Nan", id::pos_obs2_par_a1, f32le(kNan), 73},
                      drvtest::RefusalCase{"VoGainNegative", id::vobs_inverter_adjustment_amp_factor, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"VoScaleNan", id::vobs_inverter_adjustment_exponent, f32le(kNan), 73},
                      drvtest::RefusalCase{"DCurrentNan", id::elc_set_current_direct, f32le(kNan), 73},
                      drvtest::RefusalCase{"DCurrentBelowPeak", id::elc_set_current_direct, f32le(-1e6f), 52},
                      drvtest::RefusalCase{"Internal960Inf", id::obs_internal_960, f32le(kInf), 73},
                      drvtest::RefusalCase{"Internal961Nan", id::obs_internal_961, f32le(kNan), 73},
                      drvtest::RefusalCase{"RefSourceNotReal", id::pos_obs2_par_b0_parid, u16le(id::motor_type), 1017},
                      drvtest::RefusalCase{"AddSourceNotReal", id::pos_obs2_additive_angle_parid, u16le(id::motor_type), 1017},
                      drvtest::RefusalCase{"DCurrentSourceNotReal", id::elc_parid_set_current_direct,
                                           u16le(id::motor_type), 1017},
                      drvtest::RefusalCase{"TransitionSourceNotInteger", id::elc_parid_transition,
                                           u16le(id::pos_obs1_flux_angle), 1017}),
    drvtest::refusal_name);

// ---- the steps ----

// The voltage observer: commanded phase voltages from the compare values;
// without a scale they stand as they are (less their common part); the
// dead-time correction follows its polynomial in the scaled current.
struct DeadTimeCase {
  float scaled;  // |vo_scale i|
  float poly;    // the polynomial there
};

TEST_F(Obs, VoltageObserverWithoutScaleLeavesTheCommandedVoltages) {
  drv::CurrentCtrlData& r = axis->ireg;
  r.pwm.gain = 2.5f;  // counts per V
  r.pwm.q = 1000.0f;
  const float want[3] = {40.0f, -10.0f, -30.0f};
  for (unsigned k = 0; k < 3; ++k) {
    r.phase[k].compare_a = r.pwm.q - want[k] * r.pwm.gain;
    r.phase[k].current = 5.0f;
  }
  o().com.vo_gain = 10.0f;
  o().com.vo_scale = 0.0f;
  drv::vobs_cyc();
  EXPECT_NEAR(read_f32(id::vobs_phase_volt_u), 40.0f, 1e-3f);
  EXPECT_NEAR(read_f32(id::vobs_phase_volt_v), -10.0f, 1e-3f);
  EXPECT_NEAR(read_f32(id::vobs_phase_volt_w), -30.0f, 1e-3f);
  EXPECT_NEAR(o().com.u_beta, (-10.0f + 20.0f) * axis->ctrl.dir_2_sqrt3, 1e-3f);
  // Without PWM counts per volt there is no commanded voltage.
  r.pwm.gain = 0.0f;
  drv::vobs_cyc();
  EXPECT_EQ(o().com.u_u, 0.0f);
  EXPECT_EQ(o().com.u_beta, 0.0f);
}

TEST_F(Obs, DeadTimeCorrectionFollowsItsPolynomial) {
  drv::CurrentCtrlData& r = axis->ireg;
  r.pwm.gain = 2.5f;
  r.pwm.q = 1000.0f;
  const float gain = 3.0f, scale = 0.5f;
  const float c = r.switch_freq * drv::udc_voltage() * 1.3333333e-7f;
  ASSERT_GT(c, 0.0f);
  const DeadTimeCase cases[] = {{0.5f, 0.3856155f}, {1.0f, 0.6294451f}, {2.0f, 0.8700330f},
                                {4.0f, 0.9797612f}, {5.0f, 0.9980731f}, {8.0f, 0.9980731f}};
  for (const DeadTimeCase& t : cases) {
    for (drv::InverterPhase& p : r.phase) {
      p.compare_a = r.pwm.q;
      p.current = 0.0f;
    }
    r.phase[0].current = -t.scaled / scale;
    o().com.vo_gain = gain;
    o().com.vo_scale = scale;
    drv::vobs_cyc();
    // Phase U alone is corrected (negative current: +c gain P); the common
    // part takes a third of it.
    EXPECT_NEAR(o().com.u_u, c * gain * t.poly * 2.0f / 3.0f, 1e-5f * c * gain) << t.scaled;
    EXPECT_NEAR(o().com.u_v, -c * gain * t.poly / 3.0f, 1e-5f * c * gain) << t.scaled;
  }
}

// Stall detection: bit 2 while the back-EMF the voltages show is below half
// the set speed's, cleared once it is there.
TEST_F(Obs, StallDetectionSetsBit2BelowHalfTheSetSpeed) {
  ASSERT_EQ(err(id::obs_mode_bits, u32le(2)), 0);
  drv::ObserverCommon& m = o().com;
  drv::CurrentCtrlData& r = axis->ireg;
  r.i_alpha = r.i_beta = 0.0f;
  const float n = 10.0f;  // rev/s
  axis->sctrl.set_speed = n;
  const float psi = axis->ctrl.flux;
  ASSERT_GT(psi, 0.0f);
  const auto run = [&](float emf) {
    r.u_alpha = emf;
    r.u_beta = 0.0f;
    for (int i = 0; i < 2000; ++i) drv::obs_stall_detection_cyc(nullptr);
  };
  run(0.4f * psi * n);
  EXPECT_EQ(m.elc_bits & drv::kElcBitStall, drv::kElcBitStall);
  run(0.6f * psi * n);
  EXPECT_EQ(m.elc_bits & drv::kElcBitStall, 0u);
  run(0.0f);
  EXPECT_EQ(m.elc_bits & drv::kElcBitStall, drv::kElcBitStall);
}

// Type 19 with the transition on and no actual flux divides by the smallest
// float, not by 0; a rotor flux on the vertical axis gives pi/2 or 3pi/2.
TEST_F(Obs, Type19WithoutFluxAndTheVerticalAxisStayFinite) {
  ASSERT_EQ(err(id::pos_obs2_mode, u16le(19)), 0);
  drv::ObserverSlot& s = o().slot[1];
  axis->ctrl.state = drv::kCtrlStateRunning;
  v().blend = 1.0f;
  o().com.flux_act = 0.0f;
  axis->ireg.u_alpha = axis->ireg.u_beta = 0.0f;
  axis->ireg.i_alpha = axis->ireg.i_beta = 0.0f;
  s.x1 = s.x2 = s.x3 = s.x4 = 0.0f;
  drv::observer_fct();
  EXPECT_EQ(s.x1, 0.0f);
  EXPECT_TRUE(std::isfinite(s.angle));
  EXPECT_GE(s.angle, 0.0f);
  EXPECT_LT(s.angle, 6.2831855f);
  s.x1 = s.x3 = 0.0f;
  s.x2 = s.x4 = 0.1f / 0.9998f;
  o().com.flux_act = 0.1f;
  drv::observer_fct();
  EXPECT_NEAR(s.angle, 1.5707964f, 1e-5f);
  s.x1 = s.x3 = 0.0f;
  s.x2 = s.x4 = -0.1f / 0.9998f;
  drv::observer_fct();
  EXPECT_NEAR(s.angle, 4.712389f, 1e-5f);
}

// A state that diverged to inf starts the slot again from zero.
TEST_F(Obs, ADivergedStateStartsTheSlotFromZero) {
  ASSERT_EQ(err(id::pos_obs1_mode, u16le(10)), 0);
  drv::ObserverSlot& s = o().slot[0];
  axis->ctrl.state = drv::kCtrlStateRunning;
  s.x3 = std::numeric_limits<float>::infinity();
  drv::observer_fct();
  EXPECT_EQ(s.x1, 0.0f);
  EXPECT_EQ(s.x3, 0.0f);
  EXPECT_EQ(s.angle, 0.0f);
  EXPECT_EQ(s.speed, 0.0f);
  EXPECT_EQ(read_f32(id::pos_obs_act_flux), 0.0f);
}

}  // namespace
