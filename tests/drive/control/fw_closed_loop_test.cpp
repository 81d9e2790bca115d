// Field weakening end to end on the default cell's closed loop
// (closed_loop_drive.h: the cell's 400 us cycle in complete simulation, the
// default motor with its own single-mass load): the motor runs above its
// field-weakening start speed (ParID 959) with law 1 of ParID 870, the
// cell's speed limits raised to let it; without field weakening the same
// move runs out of voltage.
//
// The default motor: EMF constant ke = 3.18 V/(rev/s), peak current 25.5 A,
// resistance R = 10 ohm, demagnetising current -57.8 A; at the nominal 800 V
// DC bus the voltage limit is Umax = u Udc = 462 V and law 1 keeps the
// voltage at 0.83 Umax = 384 V, which the motor reaches near 120 rev/s.
// Its start speed is 134 rev/s; the lower limit of the law set up from the
// motor data is only -2.3 A, so the tests widen it (ParID 871).
//
// The simulated motor has the current loop's plant: in steady state
// usd = R id and usq = R iq + k ke n, its back EMF scaled by the EMF factor
// k = 1 - id / demagnetising current. So the voltage equation at the limit U
// is (R id)^2 + (R iq + k(id) ke n)^2 = U^2. For this motor the resistance
// cannot be neglected: R id is about 160 V at 150 rev/s, and neglecting it
// would put id 5 A (30 %) off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/flux.h"
#include "drive/control/ireg.h"
#include "drive/control/load_sim.h"
#include "drive/control/sctrl.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::cat;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kLower = -24.0f;  // A, the widened lower limit of the d current (within the peak current)

class FieldWeakeningCell : public drvtest::ClosedLoopDrive {
 protected:
  // With the controller off: flux mode `law`, the lower limit kLower, a
  // static friction of `friction` Nm added to the default load, and the
  // limit values and basis speeds at `speed` rev/s; then on again.
  void configure(uint32_t law, float friction, float speed) {
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::flux_mode, u32le(law)), 0);
    if (law != 0) {
      ASSERT_EQ(err(id::flux_magnetizing_current_lower_limit, f32le(kLower)), 0);
    }
    const drv::LoadSimRecord& load = axis->load_sim;
    const float inertia = load.inertia1, viscous = load.viscous_friction1;
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(inertia)), 0);
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(friction)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(viscous)), 0);
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
    const float units = speed * static_cast<float>(drvtest::cell::kUnitsPerRev);
    for (const uint16_t p :
         {id::lim_max_speed_pos_dir, id::lim_max_speed_neg_dir, id::basis_speed_pos_dir, id::basis_speed_neg_dir})
      ASSERT_EQ(err(p, f32le(units)), 0) << p;
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  // An endless move in the positive direction at the basis speed.
  void start_move(float speed) {
    ASSERT_EQ(err(id::basis_start_pos_dir,
                  cat(f32le(speed * static_cast<float>(drvtest::cell::kUnitsPerRev)), u16le(0))),
              0);
  }
  float voltage() const { return std::hypot(axis->ireg.usd, axis->ireg.usq); }
};

// The d current at which the simulated motor at speed n (rev/s) with the
// q current iq needs exactly the voltage u: the root of the voltage
// equation nearer 0 (law 1 weakens from 0 down until the voltage fits).
double steady_state_id(double u, double n, double iq, double r, double ke, double demag) {
  const double a = ke * n / demag;  // usq = b - a id
  const double b = r * iq + ke * n;
  const double qa = r * r + a * a, qb = -2.0 * a * b, qc = b * b - u * u;
  const double disc = std::max(qb * qb - 4.0 * qa * qc, 0.0);
  return (-qb + std::sqrt(disc)) / (2.0 * qa);
}

struct SteadyCase {
  const char* name;
  float speed;     // rev/s
  float friction;  // Nm of static friction added to the load
};
void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class FieldWeakeningSteady : public FieldWeakeningCell, public ::testing::WithParamInterface<SteadyCase> {};

// Law 1 settles with the voltage magnitude at 0.83 u Udc (within 0.5 V of
// 384 V) and the d current of the voltage equation (within 0.1 A); the move
// keeps its lag error below the warning limit and reports no error.
TEST_P(FieldWeakeningSteady, Law1HoldsTheVoltageReserveWithTheDCurrentOfTheVoltageEquation) {
  const SteadyCase& p = GetParam();
  ASSERT_NO_FATAL_FAILURE(configure(1, p.friction, p.speed));
  const drv::FluxCtrlData& f = axis->flux;
  ASSERT_LT(f.demag, 0.0f);
  ASSERT_EQ(axis->sched.flux, &drv::get_flux_sm);
  ASSERT_NO_FATAL_FAILURE(start_move(p.speed));
  float lag = 0.0f;
  const int accelerate = static_cast<int>((p.speed / 50.0f + 0.5f) / drv::tc_cycle_time);  // 50 rev/s^2
  for (int i = 0; i < accelerate; ++i) {
    cycle();
    lag = std::max(lag, std::fabs(axis->pctrl.lag_error));
  }
  const drv::CurrentCtrlData& r = axis->ireg;
  const drv::CtrlRecord& c = axis->ctrl;
  const double u = 0.83 * r.volt_util * axis->udc.filtered;
  double sum_u = 0.0, sum_id = 0.0, sum_iq = 0.0, sum_n = 0.0;
  constexpr int kSamples = 250;  // 0.1 s
  for (int i = 0; i < kSamples; ++i) {
    cycle();
    lag = std::max(lag, std::fabs(axis->pctrl.lag_error));
    sum_u += voltage();
    sum_id += r.isd;
    sum_iq += r.isq;
    sum_n += axis->sctrl.act_speed;
  }
  const double n = sum_n / kSamples, iq = sum_iq / kSamples, id_act = sum_id / kSamples;
  EXPECT_NEAR(n, p.speed, 0.01 * p.speed);
  EXPECT_GT(n, f.start_speed);
  EXPECT_NEAR(sum_u / kSamples, u, 0.5);
  const double expected = steady_state_id(u, n, iq, c.plant_r, c.flux, f.demag);
  EXPECT_LT(expected, -1.0);  // the motor is field-weakened
  EXPECT_GT(expected, kLower);  // and not at the lower limit
  EXPECT_NEAR(id_act, expected, 0.1);
  // The d current is the law's; the EMF factor, the q-voltage limit and the
  // q current's share of the peak current follow from it.
  const float isd = c.flux_output;
  EXPECT_NEAR(c.isd, id_act, 0.1);
  EXPECT_NEAR(r.emf_const, (1.0f - isd / f.demag) * c.flux, 1e-5f * c.flux);
  EXPECT_NEAR(f.uq_limit, std::sqrt(r.umax * r.umax - r.usd * r.usd), 1.0f);
  EXPECT_NEAR(c.q_current_limit, std::sqrt(c.max_current * c.max_current - isd * isd), 1e-3);
  EXPECT_LT(lag, drvtest::cell::kLagWarning);
  EXPECT_TRUE(fifo_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldWeakeningSteady,
                         ::testing::Values(SteadyCase{"At135", 135.0f, 0.0f}, SteadyCase{"At145", 145.0f, 0.0f},
                                           SteadyCase{"At155", 155.0f, 0.0f},
                                           SteadyCase{"At135Loaded", 135.0f, 1.5f},
                                           SteadyCase{"At145Loaded", 145.0f, 1.5f},
                                           SteadyCase{"At150HalfLoaded", 150.0f, 0.75f}),
                         [](const ::testing::TestParamInfo<SteadyCase>& i) { return std::string(i.param.name); });

// Without field weakening the same move at 150 rev/s runs into the voltage
// limit Umax (the q voltage saturates), the motor falls behind its set
// position, and the lag error grows until the lag error stop (4007).
TEST_F(FieldWeakeningCell, WithoutFieldWeakeningTheMoveSaturatesTheVoltageAndTheLagErrorGrows) {
  ASSERT_NO_FATAL_FAILURE(configure(0, 0.0f, 150.0f));
  ASSERT_EQ(axis->sched.flux, &drv::drv_empty_fct);
  ASSERT_NO_FATAL_FAILURE(start_move(150.0f));
  // From the first cycle at the voltage limit on, the lag error every 10 ms.
  std::vector<float> lag;
  std::vector<uint16_t> errors;
  float at_limit = -1.0f;  // the lag error then
  for (int i = 0; i < static_cast<int>(4.0f / drv::tc_cycle_time) && errors.empty(); ++i) {
    cycle();
    if (at_limit < 0.0f && voltage() >= 0.999f * axis->ireg.umax) at_limit = std::fabs(axis->pctrl.lag_error);
    if (at_limit >= 0.0f && i % 25 == 0) lag.push_back(axis->pctrl.lag_error);
    errors = fifo_errors();
  }
  ASSERT_GE(at_limit, 0.0f) << "the voltage never reached its limit";
  EXPECT_LT(at_limit, 1.0f);
  ASSERT_EQ(errors, std::vector<uint16_t>{drv::kErrLagStop});
  ASSERT_GE(lag.size(), 3u);
  EXPECT_TRUE(std::is_sorted(lag.begin(), lag.end()));
  EXPECT_GT(lag.back(), drvtest::cell::kLagWarning);
  EXPECT_LT(axis->sctrl.act_speed, 150.0f);
}

}  // namespace
