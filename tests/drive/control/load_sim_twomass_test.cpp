// The two-mass load models: the matrices are built in the background while
// 6065 is shown, match a matrix exponential of the continuous model, and
// give the closed forms of the mechanics (the torsion's free oscillation,
// its decay under damping, a constant speed kept without viscous friction,
// the backlash gap, a motor held by static friction); a failed build ends
// in 6075, and a model change drops a pending build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "background_calc.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/load_sim.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// SetUp writes this to the encoder's ParID and travel() multiplies by it, so the two stay in step
// only through this constant.
constexpr uint32_t kIncr = 10000;
// The bit of init_step_word that is set while a load model is being built; the tests mask with it,
// so other steps in the word do not disturb them.
constexpr uint32_t kInitStepLoadSim = 2;
constexpr float kTiny = 1.1920929e-7f;  // the smallest damping the ParID takes

// The tests fill this by position, so the field order matters: a case that sets only a gear has to
// write the four friction values first. Left out, the frictions are 0 and the gear is 1:1.
struct Mechanics {
  float j1, j2, c, d;      // kg m², kg m², Nm/rad, Nm s/rad
  // Static friction is in Nm, viscous friction in Nm per rev/s; the closed forms divide the
  // viscous values by 2π to get Nm s/rad.
  float static1 = 0.0f, viscous1 = 0.0f, static2 = 0.0f, viscous2 = 0.0f;
  uint32_t gear_in = 1, gear_out = 1;
};

// Drives a model in two ways: run_until and cycle() let the drive run its own background and
// cyclic work, which a build needs, while samples() calls the encoder simulation directly, so the
// torque per sample is exactly the one given.
class TwoMass : public drvtest::BackgroundCalc {
 protected:
  drv::LoadSimRecord& ls() { return axis->load_sim; }
  drv::EncoderInterface& speed() { return *axis->enc.speed_enc; }
  uint16_t err(uint16_t parid, const Bytes& data) { return cwrite(parid, data).error(); }

  void SetUp() override {
    BackgroundCalc::SetUp();
    ASSERT_EQ(axis->ctrl.simulated, 1);
    ASSERT_EQ(err(id::enc1_increments_per_rev, u32le(kIncr)), 0);
    drv::enc_simu_on(&speed());
  }
  // Writes the complete set, so nothing of an earlier case in the same test survives. It comes
  // before the model is chosen, because that write requests the build. An ASSERT here leaves only
  // this function, hence the ASSERT_NO_FATAL_FAILURE around its calls.
  void parameters(const Mechanics& m) {
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(m.j1)), 0);
    ASSERT_EQ(err(id::sim_mode_inertia2, f32le(m.j2)), 0);
    ASSERT_EQ(err(id::sim_mode_stiffness_coupling, f32le(m.c)), 0);
    ASSERT_EQ(err(id::sim_mode_damping_coupling, f32le(m.d)), 0);
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(m.static1)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(m.viscous1)), 0);
    ASSERT_EQ(err(id::sim_mode_static_friction2, f32le(m.static2)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction2, f32le(m.viscous2)), 0);
    ASSERT_EQ(err(id::sim_mode_gearbox_input_rev, u32le(m.gear_in)), 0);
    ASSERT_EQ(err(id::sim_mode_gearbox_output_rev, u32le(m.gear_out)), 0);
  }
  // A build has two stages: requested, while it waits for the background slot, and building, once
  // the background job runs. Success and failure both end this condition.
  bool building() { return ls().state == drv::kLoadSimStateTwoMassRequested || ls().state == drv::kLoadSimStateTwoMassBuilding; }
  // Chooses the model and lets the drive build it.
  void build(const Mechanics& m, uint16_t model) {
    ASSERT_NO_FATAL_FAILURE(parameters(m));
    ASSERT_EQ(err(id::sim_mode_model, u16le(model)), 0);
    // Waits for the slot to be empty as well as for the state, so that the next build or a test
    // that occupies the slot does not meet a job still finishing.
    ASSERT_TRUE(vc->run_until([this] { return !building() && axis->background_hook == &drv::drv_empty_fct; },
                              60000000));
    // The drive's own code has run inside run_until; the direct calls that follow need the global
    // axis pointer on the axis under test.
    drv::glax = axis;
  }
  void samples(int n, float torque) {
    for (int k = 0; k < n; ++k) {
      // The torque is written again before each sample, so the value in force is the test's own.
      axis->ireg.torque = torque;
      drv::get_sim_pos(&speed());
    }
  }
  // The torsion (ParID 1497, rad) of `n` samples.
  std::vector<double> torsions(int n, float torque) {
    std::vector<double> v;
    // The drive gives the torsion in user units; 2π over the units per revolution turns it into
    // radians, the unit of the closed forms.
    const double k = kTwoPi / speed().units_per_rev;
    for (int s = 0; s < n; ++s) {
      samples(1, torque);
      v.push_back(ls().torsion * k);
    }
    return v;
  }
  // Frequency (Hz) of an oscillation about `mid` from its upward crossings.
  double frequency(const std::vector<double>& x, double mid) {
    // Holds the crossing times in fractions of a sample, interpolated linearly. With mid = 0, a
    // step from -1 at sample 7 to 3 at sample 8 gives 7.25. The strict test on the earlier value
    // counts a sample lying exactly on mid once and keeps the divisor above zero.
    std::vector<double> at;
    for (size_t k = 1; k < x.size(); ++k)
      if (x[k - 1] < mid && x[k] >= mid) at.push_back(static_cast<double>(k - 1) + (mid - x[k - 1]) / (x[k] - x[k - 1]));
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. The next
    // line then guards against an empty list and a zero time span.
    EXPECT_GE(at.size(), 4u);
    if (at.size() < 2) return 0.0;
    // n crossings enclose n - 1 periods: five crossings spread over 400 samples give 4 / (400 T).
    return static_cast<double>(at.size() - 1) / ((at.back() - at.front()) * speed().sample_time);
  }
  double mean(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
  }
  // Joins revolution count and position to one continuous value: revolution -1 at position 9999 is
  // -1. Widening before the multiplication keeps long runs from overflowing 32 bits.
  int64_t travel() { return int64_t{speed().rev_count} * kIncr + speed().raw_pos; }
  // Output over input revolutions: 2 in and 3 out give 1.5. Load-side inertia, stiffness and
  // damping are multiplied by its square to refer them to the motor side.
  double gear() { return ls().gear_ratio; }
};

// ---- the build ----

TEST_F(TwoMass, TheModelIsBuiltInTheBackgroundWhile6065IsShown) {
  // The models follow one another on the same axis, so the later passes also show that a new
  // request takes away a model already in use: model_fct must be null again.
  for (const uint16_t model : {drv::kLoadSimTwoMass, drv::kLoadSimTwoMassGear, drv::kLoadSimTwoMassBacklash}) {
    SCOPED_TRACE(model);
    ASSERT_NO_FATAL_FAILURE(parameters({0.001f, 0.002f, 1000.0f, 0.1f}));
    ASSERT_EQ(err(id::sim_mode_model, u16le(model)), 0);
    EXPECT_TRUE(building());
    EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
    EXPECT_EQ(axis->ctrl.init_step_word & kInitStepLoadSim, kInitStepLoadSim);
    EXPECT_EQ(ls().model_fct, nullptr);
    // Waits for the state alone, not for the cyclic function: the state changes first, and the
    // cycle() below installs the function and clears the initialisation bits.
    ASSERT_TRUE(vc->run_until([this] { return !building(); }, 60000000));
    drv::glax = axis;
    // The backlash model ends in a state of its own; the other two share one. The cyclic function
    // is the same for the three.
    const uint32_t expected = model == drv::kLoadSimTwoMassBacklash ? drv::kLoadSimStateTwoMassBacklash : drv::kLoadSimStateTwoMass;
    EXPECT_EQ(ls().state, expected);
    cycle();  // the step of the finished state
    EXPECT_EQ(ls().model_fct, &drv::sim_load_cyc_twomass);
    EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
    EXPECT_EQ(axis->ctrl.init_step_word & kInitStepLoadSim, 0u);
    EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
    const Bytes shown = cread(id::sim_mode_state).data;
    // The state is read as a ParID would be shown, low byte first; the two low bytes are enough
    // for these values.
    EXPECT_EQ(shown[0] | shown[1] << 8, static_cast<int>(expected));
    const std::vector<uint16_t> errors = take_errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), drv::kErrLoadSimInitFailed), 0);
  }
}

// The matrices against exp(A T) and its integral, formed in double by a long
// series with scaling and squaring.
struct DiscreteCase {
  const char* name;
  Mechanics m;
  uint16_t model;
};
void PrintTo(const DiscreteCase& c, std::ostream* os) { *os << c.name; }

using M3 = std::array<std::array<double, 3>, 3>;
// Returns a new matrix, so a result may be assigned to one of its own factors, as expm does with
// term and e. The sum relies on c starting at zero.
M3 mul(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}
// exp(A t) and the integral of exp(A s) over [0, t].
void expm(const M3& a, double t, M3& e, M3& g) {
  // Halves the step until the largest entry of A t is at most 0.5, where the series converges
  // quickly. A value of 3 goes to 1.5, 0.75 and 0.375: three squarings, and h = t / 8.
  int squarings = 0;
  double norm = 0.0;
  for (const auto& r : a)
    for (double v : r) norm = std::fmax(norm, std::fabs(v) * t);
  while (norm > 0.5) {
    norm /= 2.0;
    ++squarings;
  }
  const double h = t / std::ldexp(1.0, squarings);
  // Series of exp(A h) and of the integral: sum (A h)^k h / (k + 1)!.
  M3 term{};
  for (int i = 0; i < 3; ++i) term[i][i] = 1.0;
  e = term;
  g = term;
  for (auto& r : g)
    for (double& v : r) v *= h;
  M3 ah = a;
  for (auto& r : ah)
    for (double& v : r) v *= h;
  for (int k = 1; k < 30; ++k) {
    term = mul(term, ah);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Dividing by k in each pass builds the factorial, so term is (A h)^k / k!. Integrating it
        // over the step adds the factor h / (k + 1).
        term[i][j] /= k;
        e[i][j] += term[i][j];
        g[i][j] += term[i][j] * h / (k + 1);
      }
  }
  // exp(2 A h) = exp(A h)², its integral G + exp(A h) G.
  for (int s = 0; s < squarings; ++s) {
    // The product needs exp(A h) of the old step, so it is formed before e is squared; the other
    // order would give a wrong integral.
    const M3 eg = mul(e, g);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) g[i][j] += eg[i][j];
    e = mul(e, e);
  }
}

class TwoMassDiscrete : public TwoMass, public ::testing::WithParamInterface<DiscreteCase> {};

// Builds the continuous model from the same parameters, discretises it independently with expm,
// and compares the drive's state, input and output matrices entry by entry.
TEST_P(TwoMassDiscrete, MatchesTheMatrixExponentialOfTheContinuousModel) {
  const DiscreteCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(build(c.m, c.model));
  // Refers the load side to the motor shaft. The geared case has i = 1.5, so i² = 2.25: J2 becomes
  // 0.001125 kg m² and the stiffness 1800 Nm/rad.
  const double i = gear(), j1 = c.m.j1, j2 = c.m.j2 * i * i, k = c.m.c * i * i, d = c.m.d * i * i;
  const double b1 = c.m.viscous1 / kTwoPi, b2 = c.m.viscous2 * i * i / kTwoPi;
  const double t = ls().t;
  // The states are the torsion (motor minus load angle), the speed of mass 2 and the speed of mass
  // 1, in that order. The order fixes which entries of ad, bd and y are compared, so it must agree
  // with the drive's.
  const M3 a{{{0.0, -1.0, 1.0}, {k / j2, -(b2 + d) / j2, d / j2}, {-k / j1, d / j1, -(d + b1) / j1}}};
  M3 e{}, g{};
  expm(a, t, e, g);
  const drv::TwoMassMatrices& s = ls().coupled;
  for (int r = 0; r < 3; ++r) {
    // The drive calculates in float, so the tolerance is relative for large entries and becomes
    // absolute, 1e-4, for those near zero.
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(s.ad[r * 3 + col], e[r][col], 1e-4 * (1.0 + std::fabs(e[r][col]))) << r << col;
    // B has the columns (0, 0, 1/J1) and (0, -1/J2', 0).
    EXPECT_NEAR(s.bd[r * 2], g[r][2] / j1, 1e-4 * std::fabs(g[2][2] / j1)) << r;
    EXPECT_NEAR(s.bd[r * 2 + 1], -g[r][1] / j2, 1e-4 * std::fabs(g[1][1] / j2)) << r;
  }
  // Two output rows of three: the first turns the speed of mass 1 into revolutions per sample, the
  // second gives the coupling torque, stiffness times torsion plus damping times the speed
  // difference (motor minus load).
  const std::array<float, 6> y{0.0f, 0.0f, static_cast<float>(t / kTwoPi), static_cast<float>(k), static_cast<float>(-d),
                               static_cast<float>(d)};
  for (int n = 0; n < 6; ++n) EXPECT_FLOAT_EQ(s.y[n], y[static_cast<size_t>(n)]) << n;
}

// The stiff case has a natural frequency of about 8660 rad/s, the hardest for the discretisation;
// the geared case checks that the load side is referred with i².
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoMassDiscrete,
    ::testing::Values(DiscreteCase{"soft", {0.001f, 0.004f, 200.0f, 0.05f, 0.0f, 0.01f, 0.0f, 0.02f}, drv::kLoadSimTwoMass},
                      DiscreteCase{"stiff_damped", {0.002f, 0.001f, 50000.0f, 2.0f, 0.0f, 0.1f, 0.0f, 0.3f}, drv::kLoadSimTwoMass},
                      DiscreteCase{"geared", {0.001f, 0.0005f, 800.0f, 0.2f, 0.0f, 0.05f, 0.0f, 0.05f, 2, 3},
                                   drv::kLoadSimTwoMassGear}),
    [](const auto& p) { return std::string(p.param.name); });

struct FailCase {
  const char* name;
  uint32_t fail_at;  // the allocation that fails: the matrix block, or one of the discretisation
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
class TwoMassFailure : public TwoMass, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TwoMassFailure, AFailedBuildEndsIn6075WithoutAModel) {
  // Set before the build, because the allocations to be counted happen in it.
  arm(GetParam().fail_at);
  ASSERT_NO_FATAL_FAILURE(build({0.001f, 0.002f, 1000.0f, 0.1f}, drv::kLoadSimTwoMass));
  arm();
  // As after a successful build, the state is reached first and one cycle then clears the
  // initialisation bits.
  cycle();
  EXPECT_EQ(ls().state, drv::kLoadSimStateNone);
  EXPECT_EQ(ls().model_fct, nullptr);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
  EXPECT_EQ(axis->ctrl.init_step_word & kInitStepLoadSim, 0u);
  const std::vector<uint16_t> errors = take_errors();
  // One failure gives two entries: the missing memory as the cause and the failed initialisation
  // as its result, each reported once.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), drv::kErrLoadSimInitFailed), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), drv::kErrNoMemory), 1);
  // Without a model even 1 Nm must not move the encoder.
  const int64_t still = travel();
  samples(100, 1.0f);
  EXPECT_EQ(travel(), still);
}

INSTANTIATE_TEST_SUITE_P(Allocations, TwoMassFailure,
                         ::testing::Values(FailCase{"matrix_block", 1}, FailCase{"discretisation", 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- a model change while a build is pending ----

void other_job() {}

// Covers a request that has not yet reached the background: the parameter write alone must
// withdraw it and clear the bits, without waiting for a cycle.
TEST_F(TwoMass, AModelChangeDropsARequestedBuild) {
  ASSERT_NO_FATAL_FAILURE(parameters({0.001f, 0.002f, 1000.0f, 0.1f}));
  axis->background_hook = &other_job;  // the slot is busy: the request waits
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
  cycle();
  ASSERT_EQ(ls().state, drv::kLoadSimStateTwoMassRequested);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
  EXPECT_EQ(ls().state, drv::kLoadSimStateSingleMass);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
  EXPECT_EQ(axis->ctrl.init_step_word & kInitStepLoadSim, 0u);
  // With the slot free again, a request that was still remembered would start in the following
  // cycles.
  axis->background_hook = &drv::drv_empty_fct;
  for (int k = 0; k < 5; ++k) cycle();
  EXPECT_EQ(ls().state, drv::kLoadSimStateSingleMass);
  EXPECT_EQ(ls().model_fct, &drv::sim_load_cyc_singlemass);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
}

// Here the job already runs and cannot be withdrawn: the state changes at once, while the job
// keeps the slot until it ends.
TEST_F(TwoMass, AModelChangeDiscardsTheResultOfARunningBuild) {
  ASSERT_NO_FATAL_FAILURE(parameters({0.001f, 0.002f, 1000.0f, 0.1f}));
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
  ASSERT_TRUE(vc->run_until([this] { return ls().state == drv::kLoadSimStateTwoMassBuilding; }, 60000000));
  drv::glax = axis;
  ASSERT_EQ(axis->background_hook, &drv::load_sim_initialize);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
  EXPECT_EQ(ls().state, drv::kLoadSimStateSingleMass);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
  EXPECT_EQ(axis->ctrl.init_step_word & kInitStepLoadSim, 0u);
  // The build ends on its memory served; its result is not taken.
  ASSERT_TRUE(vc->run_until([this] { return axis->background_hook == &drv::drv_empty_fct; }, 60000000));
  drv::glax = axis;
  // Gives the drive several cycles in which it could wrongly take over the late result.
  for (int k = 0; k < 5; ++k) cycle();
  EXPECT_EQ(ls().state, drv::kLoadSimStateSingleMass);
  EXPECT_EQ(ls().model_fct, &drv::sim_load_cyc_singlemass);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
}

TEST_F(TwoMass, ANewTwoMassModelDuringARunningBuildIsBuiltAfterIt) {
  ASSERT_NO_FATAL_FAILURE(parameters({0.001f, 0.002f, 1000.0f, 0.1f}));
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
  ASSERT_TRUE(vc->run_until([this] { return ls().state == drv::kLoadSimStateTwoMassBuilding; }, 60000000));
  drv::glax = axis;
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMassBacklash)), 0);
  // The running job still holds the slot, so the new model can only be requested, not built yet.
  EXPECT_EQ(ls().state, drv::kLoadSimStateTwoMassRequested);
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
  // Waits for the installed function, since the state alone would come a step earlier. The
  // backlash state below shows that the second request was built and that the first result was not
  // used in its place.
  ASSERT_TRUE(vc->run_until([this] { return ls().model_fct != nullptr; }, 60000000));
  drv::glax = axis;
  EXPECT_EQ(ls().state, drv::kLoadSimStateTwoMassBacklash);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrInitActive, 0u);
}

// ---- the mechanics ----

struct OscCase {
  const char* name;
  Mechanics m;
};
void PrintTo(const OscCase& c, std::ostream* os) { *os << c.name; }
class TwoMassOscillation : public TwoMass, public ::testing::WithParamInterface<OscCase> {};

// A torque step from rest on a nearly undamped coupling makes the torsion swing between 0 and
// twice its mean, so mean and frequency both have closed forms.
TEST_P(TwoMassOscillation, ATorqueStepMakesTheTorsionOscillateAtTheClosedFormFrequency) {
  Mechanics m = GetParam().m;
  // Replaces the 0 of the table, which is below what the parameter accepts, by a damping too small
  // to shift the frequency.
  m.d = kTiny;
  ASSERT_NO_FATAL_FAILURE(build(m, drv::kLoadSimTwoMassGear));
  cycle();
  // Example gear_1_3: i² = 1/9, so J2 becomes 0.001 kg m² and the stiffness 1000 Nm/rad.
  const double i = gear(), j2 = m.j2 * i * i, c = m.c * i * i;
  const double f = std::sqrt(c * (m.j1 + j2) / (m.j1 * j2)) / kTwoPi;
  // A whole number of periods, up to one sample, keeps the mean from being pulled to one side by a
  // partial swing.
  const int n = static_cast<int>(20.0 / (f * speed().sample_time));  // 20 periods
  const std::vector<double> x = torsions(n, 0.5f);
  // The torsion swings about T J2' / (c' (J1 + J2')).
  const double mid = 0.5 * j2 / (c * (m.j1 + j2));
  EXPECT_NEAR(mean(x), mid, 0.02 * mid);
  EXPECT_NEAR(frequency(x, mid), f, 0.005 * f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoMassOscillation,
    ::testing::Values(OscCase{"equal", {0.001f, 0.001f, 2000.0f, 0.0f}}, OscCase{"heavy_load", {0.001f, 0.01f, 5000.0f, 0.0f}},
                      OscCase{"light_load", {0.005f, 0.0005f, 800.0f, 0.0f}},
                      OscCase{"gear_2", {0.002f, 0.001f, 1500.0f, 0.0f, 0, 0, 0, 0, 1, 2}},
                      OscCase{"gear_1_3", {0.001f, 0.009f, 9000.0f, 0.0f, 0, 0, 0, 0, 3, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

// Compares the peak deviation in a window at the start with one at the end; the logarithm of their
// ratio over the time between them is the decay rate.
TEST_F(TwoMass, DampingDecaysTheTorsionAtItsRate) {
  for (const float d : {0.005f, 0.01f}) {
    SCOPED_TRACE(d);
    const Mechanics m{0.001f, 0.002f, 100.0f, d};
    ASSERT_NO_FATAL_FAILURE(build(m, drv::kLoadSimTwoMass));
    cycle();
    // Characteristic s² + d (1/J1 + 1/J2) s + c (1/J1 + 1/J2): decay rate σ.
    const double sigma = 0.5 * d * (m.j1 + m.j2) / (m.j1 * m.j2);
    const double t = speed().sample_time;
    // Long enough for a clear decay: with d = 0.005, σ is 3.75 per second and the run lasts 0.4 s.
    const int n = static_cast<int>(1.5 / (sigma * t));
    const std::vector<double> x = torsions(n, 0.5f);
    const double mid = 0.5 * m.j2 / (m.c * (m.j1 + m.j2));
    // Peak deviations in the first and in the last third.
    auto peak = [&](size_t from, size_t to) {
      double p = 0.0;
      for (size_t k = from; k < to; ++k) p = std::fmax(p, std::fabs(x[k] - mid));
      return p;
    };
    const double f = std::sqrt(m.c * (m.j1 + m.j2) / (m.j1 * m.j2)) / kTwoPi;
    // At least one and a half periods, so that a window surely contains a peak. With d = 0.005 the
    // first term decides: 0.053 s against 0.024 s.
    const size_t w = static_cast<size_t>(std::fmax(0.2 / sigma, 1.5 / f) / t);
    const double early = peak(0, w), late = peak(x.size() - w, x.size());
    // The envelope falls by exp(-σ Δt) between the two windows' starts.
    const double dt = static_cast<double>(x.size() - w) * t;
    EXPECT_NEAR(std::log(early / late) / dt, sigma, 0.05 * sigma);
  }
}

TEST_F(TwoMass, WithoutViscousFrictionAConstantSpeedIsKept) {
  ASSERT_NO_FATAL_FAILURE(build({0.001f, 0.003f, 3000.0f, 0.3f}, drv::kLoadSimTwoMass));
  cycle();
  const float w = 150.0f;  // rad/s
  // Equal speeds and no torsion leave spring and damper without torque, so a change of speed could
  // come only from errors of the matrices or of the float arithmetic.
  ls().omega1 = ls().omega2 = w;
  ls().theta = 0.0f;
  const int64_t start = travel();
  const int n = 20000;
  samples(n, 0.0f);
  EXPECT_NEAR(ls().omega1, w, 1e-4f * w);
  EXPECT_NEAR(ls().omega2, w, 1e-4f * w);
  EXPECT_NEAR(ls().speed2, w / kTwoPi, 1e-4 * w);
  const double revs = w / kTwoPi * speed().sample_time * n;
  EXPECT_NEAR(static_cast<double>(travel() - start), revs * kIncr, 1e-4 * revs * kIncr);
}

TEST_F(TwoMass, InsideTheBacklashGapNoTorqueIsCoupledAndPastItsLimitsItIs) {
  const uint16_t kPos = id::fb_user_r4_variable1, kNeg = id::fb_user_r4_variable2;
  // The parameter holds the number of the ParID that supplies the limit, not the limit itself. The
  // gap can therefore be written after the build, as below.
  ASSERT_EQ(err(id::sim_mode_parid_pos_backlash, u16le(kPos)), 0);
  ASSERT_EQ(err(id::sim_mode_parid_neg_backlash, u16le(kNeg)), 0);
  const Mechanics m{0.001f, 0.002f, 1000.0f, kTiny};
  ASSERT_NO_FATAL_FAILURE(build(m, drv::kLoadSimTwoMassBacklash));
  cycle();
  const double rad_per_unit = kTwoPi / speed().units_per_rev;
  const float gap_units = 0.01f * speed().units_per_rev;  // 0.01 rev each way
  ASSERT_EQ(err(kPos, f32le(gap_units)), 0);
  ASSERT_EQ(err(kNeg, f32le(gap_units)), 0);
  const double g = gap_units * rad_per_unit;
  struct Case {
    double theta;   // rad
    double torque;  // expected coupling torque, Nm
  };
  // Past a limit only the excess angle loads the spring: 0.001 rad beyond it gives 1000 x 0.001 =
  // 1 Nm, and 0.002 rad on the negative side -2 Nm.
  for (const Case c : {Case{0.0, 0.0}, Case{0.9 * g, 0.0}, Case{-0.9 * g, 0.0}, Case{g + 0.001, m.c * 0.001},
                       Case{-g - 0.002, -m.c * 0.002}}) {
    SCOPED_TRACE(c.theta);
    // Each case sets the state directly and takes one sample, so nothing is carried over from the
    // case before.
    ls().theta = static_cast<float>(c.theta);
    ls().omega1 = ls().omega2 = 0.0f;
    samples(1, 0.1f);
    EXPECT_NEAR(ls().coupling_torque, c.torque, 1e-3 * m.c * 0.001);
    // The torsion output keeps the whole angle.
    EXPECT_NEAR(ls().torsion * rad_per_unit, c.theta, 1e-6);
    if (c.torque == 0.0) {
      // Mass 2 feels nothing; the motor takes the whole torque.
      EXPECT_EQ(ls().omega2, 0.0f);
      EXPECT_NEAR(ls().omega1, 0.1 * speed().sample_time / m.j1, 1e-3 * 0.1 * speed().sample_time / m.j1);
    } else {
      EXPECT_NE(ls().omega2, 0.0f);
    }
  }
}

TEST_F(TwoMass, AMotorHeldByStaticFrictionStaysWhileTheLoadSwingsDown) {
  // The fifth value, 1000 Nm, is the motor's static friction. The spring reaches only about 40 Nm
  // (1000 Nm/rad at 0.04 rad), so the motor cannot break loose.
  const Mechanics m{0.001f, 0.004f, 1000.0f, 0.02f, 1000.0f, 0.0f, 0.0f, 0.01f};
  ASSERT_NO_FATAL_FAILURE(build(m, drv::kLoadSimTwoMass));
  cycle();
  ls().omega1 = 0.0f;
  ls().omega2 = 20.0f;
  ls().theta = 0.0f;
  const int64_t start = travel();
  const double t = speed().sample_time;
  // The load swings on the spring against the held motor: sqrt(c / J2).
  const double f = std::sqrt(m.c / m.j2) / kTwoPi;
  const std::vector<double> x = torsions(static_cast<int>(10.0 / (f * t)), 0.0f);
  EXPECT_EQ(ls().omega1, 0.0f);
  EXPECT_EQ(travel(), start);
  // The held motor's step is exact only at the sample instants: 2 %.
  EXPECT_NEAR(frequency(x, 0.0), f, 0.02 * f);
  // The speed amplitude over the angular frequency: 20 / 500 = 0.04 rad.
  const double amplitude0 = 20.0 / (kTwoPi * f);
  // Coupling damping and load friction together decay the swing at about 2.7 per second, so after
  // five more seconds it is far below the 1 % allowed.
  samples(static_cast<int>(5.0 / t), 0.0f);
  EXPECT_LT(std::fabs(ls().omega2), 0.01f * 20.0f);
  EXPECT_LT(std::fabs(ls().theta), 0.01 * amplitude0);
  EXPECT_EQ(travel(), start);
}

}  // namespace
