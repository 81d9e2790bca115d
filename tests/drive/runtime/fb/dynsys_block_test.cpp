// The dynamic-system block of a started drive, through its ParIDs, with its
// matrix work in the axis' background slot on the drive's background task:
// the drive cycle runs in a task class of the virtual controller, so that
// the background task runs between cycles as on the controller. The check
// codes, the discrete recurrence, the discretisation of continuous and
// two-mass systems, the observers against a plant the test simulates, the
// matrix and output-design listing, and the background slot's use.
#include "drive/runtime/fb/dynsys_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive_heap.h"

namespace {

using drv::kFbTypeDynsys;

// All tests here use instance 0, the one instance that SetUp creates.
uint16_t ds(unsigned p) { return parid::FctBlkParId(kFbTypeDynsys, p, 0); }

// The numbers serve twice: as the parameter part of a ParID in ds(), and as 32-bit word offsets
// into the instance, as in words()[kStatus]. The five state words are 15 to 19, directly below the
// status at 20.
enum : unsigned {
  kMode = 0,
  kA = 1,
  kB = 2,
  kC = 3,
  kD = 4,
  kT1 = 5,
  kT2 = 6,
  kLambda = 7,
  kT4 = 8,
  kIn1 = 9,
  kIn2 = 10,
  kOut1 = 11,
  kOut2 = 12,
  kMult1 = 13,
  kMult2 = 14,
  kState1 = 15,
  kStatus = 20,
};

// The order matters: calculate() takes any status from kSettling up as the end of the calculation,
// which includes the error and the matrix listing.
enum : uint32_t { kIdle = 0, kWaiting = 1, kSettling = 4, kRunning = 5, kError = 6, kMatrixOut = 7 };

// Without this bit the outputs are formed from x(k), with it from x(k+1).
constexpr uint32_t kNewState = 0x40;
constexpr uint32_t kMatrixOutput = 0x80;
// Accepted together with system mode 5 and design 1; the list test expects a refusal with mode 1,
// without a design and with design 2.
constexpr uint32_t kOutputDesign = 0x1000;
// The observer design sits above the low byte of the mode word: 1 | design(3) is 0x301.
constexpr uint32_t design(uint32_t d) { return d << 8; }

using Vec = std::vector<float>;

// Tests drive the block in two ways. calculate() lets the virtual controller run both the drive
// cycle and the background task until the matrices are ready; step() then runs counted cycles, so
// that a test can compare the block cycle by cycle.
class Dynsys : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    // The skip comes before the base SetUp, so on a build without the background task no drive is
    // started and the test body does not run.
    if (!drv::kHasBackgroundTask) GTEST_SKIP() << "the block calculates in the background task";
    BlockDrive::SetUp();
    // Feeders 0 and 1 are bound to the block's inputs here; feeder 2 is left for the output
    // multipliers, and as a different source in the refusal test.
    for (unsigned k = 0; k < 3; ++k) feeder_[k] = position_feeder(k);
    ASSERT_EQ(create(ds(0)), 0);
    ASSERT_EQ(put(ds(kIn1), feeder_[0]), 0);
    ASSERT_EQ(put(ds(kIn2), feeder_[1]), 0);
    // The program does by itself what a cycle needs: it first moves the system time on by one
    // cycle time, then calls the drive's cyclic function. The calculation depends on it, because
    // the block's status moves on in the cycles between runs of the background task.
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
  }

  // Reads the instance memory directly, without a ParID access, so it can be polled inside
  // run_until. The instance must exist, which SetUp ensures before any test body runs.
  uint32_t* words() { return static_cast<uint32_t*>(axis->fctblk.inst[kFbTypeDynsys][0]); }
  uint32_t status() { return words()[kStatus]; }
  // The words hold R4 bit patterns, so the bits are reinterpreted and not converted as a number.
  float word_f32(unsigned p) { return std::bit_cast<float>(words()[p]); }
  float state(unsigned k) { return word_f32(kState1 + k); }
  float out(unsigned k) { return word_f32(kOut1 + k); }

  // Input k (feeder k) for the next cycles, written into the var block.
  void set_input(unsigned k, float v) {
    // A position is split over two words: the integer part in word k and the R4 remainder in word
    // 4 + k. The cast truncates towards 0, so 1.5 becomes 1 and 0.5, and -0.75 becomes 0 and
    // -0.75. The value must fit in an i32.
    auto* var = static_cast<uint32_t*>(axis->fctblk.inst[8][0]);
    const auto i = static_cast<int32_t>(v);
    var[k] = static_cast<uint32_t>(i);
    var[4 + k] = std::bit_cast<uint32_t>(v - static_cast<float>(i));
  }

  // Each write to the same ParID appends one value, so the order of the values is the order in the
  // matrix, row by row. An empty list writes nothing. A failed assertion leaves only this helper;
  // the calling test goes on.
  void put_list(unsigned p, const Vec& values) {
    for (const float v : values) ASSERT_EQ(put_f32(ds(p), v), 0) << "parameter " << p;
  }

  // Runs drive cycles and the background task until the block has left
  // its waiting, checking and calculating states.
  bool calculate() {
    // False means that the limit was reached first. True does not mean success, since kError also
    // ends the wait, so callers check the status themselves.
    const bool ended = vc->run_until([this] { return status() >= kSettling; }, 20000000);
    // The controller's tasks have run in between; the global axis pointer is set to the test's
    // axis again before the test continues with direct accesses.
    drv::glax = axis;
    return ended;
  }

  // The 6067 entries in the error FIFO, as their check codes.
  std::vector<uint32_t> init_errors() {
    // Entries with other numbers, such as the one for lacking memory, are left out, so a test can
    // compare the whole vector with the codes it expects.
    std::vector<uint32_t> codes;
    for (const drv::ErrorFifoEntry& e : fifo_entries())
      if (e.number == drv::kErrDynsysInit) codes.push_back(e.info);
    return codes;
  }

  // Cycles until the matrix listing has ended: per index {A, B, C, D}.
  std::vector<std::array<float, 4>> listing() {
    // Each cycle shows one index in state 0 and the entries of A, B, C and D at that index in
    // states 1 to 4. A system with n states gives n x n rows, and the shorter matrices are read
    // from the first rows only.
    std::vector<std::array<float, 4>> rows;
    while (status() == kMatrixOut && rows.size() < 30) {
      step();
      // The status stays at kMatrixOut after the listing, so the end shows in the index: after
      // nine rows the next one expected is 9, but state 0 reads 0. Finding the end therefore takes
      // one cycle more than there are rows.
      if (state(0) != static_cast<float>(rows.size())) break;  // the zero states after the last index
      rows.push_back({state(1), state(2), state(3), state(4)});
    }
    return rows;
  }

  uint16_t feeder_[3] = {};
};

// ---- check codes ----

struct CheckCase {
  const char* name;
  uint32_t mode;
  // Lists left empty are not written at all, which is how a case leaves out C, D or the design
  // parameters.
  Vec a, b, c, d, t1, t2;
  float lambda;
  // The information value of the one kErrDynsysInit entry the case must leave.
  uint32_t code;
};

class DynsysCheck : public Dynsys, public ::testing::WithParamInterface<CheckCase> {};

// In mode 5 the A list holds physical values instead of a matrix: stiffness 1000, damping 1,
// inertias 0.01 (mass 2) and 0.02 (mass 1), no friction on either mass, and input gain 1.
const Vec kTwoMass{1000.0f, 1.0f, 0.01f, 0.02f, 0.0f, 0.0f, 1.0f};

TEST_P(DynsysCheck, EndsInStatusSixWithOneErrorCarryingTheCode) {
  const CheckCase& c = GetParam();
  // The lists must be complete before the mode write, because the block refuses list writes once
  // it is no longer idle.
  put_list(kA, c.a);
  put_list(kB, c.b);
  put_list(kC, c.c);
  put_list(kD, c.d);
  put_list(kT1, c.t1);
  put_list(kT2, c.t2);
  ASSERT_EQ(put_f32(ds(kLambda), c.lambda), 0);
  ASSERT_EQ(put(ds(kMode), c.mode), 0);
  ASSERT_TRUE(calculate());
  EXPECT_EQ(status(), kError);
  // The extra cycles let the error reach the FIFO and also show that it is entered once and not
  // again in each cycle.
  step(3);
  EXPECT_EQ(init_errors(), std::vector<uint32_t>{c.code});
  // A failed check must give the background slot back, or the next calculation on this axis would
  // wait for it.
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
}

// A 2 x 2 matrix, row by row: four values give n = 2.
const Vec kA2{0.9f, 0.1f, 0.0f, 0.8f};

// Each case breaks one condition and keeps the earlier ones. Eight A values are no square. Nine
// give n = 3, which four B values do not fit. With n = 2, six B values mean three inputs, one more
// than the block has. With two B and two C values there is one input and one output, so D may hold
// one value, not two. The unobservable pair is diagonal, and its C sees only the first state.
INSTANTIATE_TEST_SUITE_P(
    Codes, DynsysCheck,
    ::testing::Values(
        CheckCase{"ACountNotASquare", 1, Vec(8, 0.1f), {1, 1}, {}, {}, {}, {}, 0, 1},
        CheckCase{"BCountNotNTimesM", 1, Vec(9, 0.1f), {1, 1, 1, 1}, {}, {}, {}, {}, 0, 2},
        CheckCase{"MoreInputsThanTheBlockHas", 1, kA2, {1, 1, 1, 1, 1, 1}, {}, {}, {}, {}, 0, 2},
        CheckCase{"CCountNotAMultipleOfN", 1, Vec(9, 0.1f), {1, 1, 1}, {1, 1, 1, 1}, {}, {}, {}, 0, 3},
        CheckCase{"DCountNotPTimesM", 1, kA2, {1, 1}, {1, 0}, {1, 2}, {}, {}, 0, 4},
        CheckCase{"TwoMassWithoutStiffness", 5, {0, 1, 1, 1, 0, 0}, {}, {}, {}, {}, {}, 0, 5},
        CheckCase{"RiccatiWeightsOfAnotherCount", 1 | design(1), kA2, {1, 1}, {1, 0}, {}, {1}, {}, 0, 6},
        CheckCase{"RiccatiWeightZero", 1 | design(1), kA2, {1, 1}, {1, 0}, {}, {1, 0}, {}, 0, 7},
        CheckCase{"ObserverWithoutOutput", 1 | design(1), kA2, {1, 1}, {}, {}, {1, 1}, {}, 0, 8},
        CheckCase{"ObserverWithTwoInputs", 1 | design(1), kA2, {1, 1, 1, 1}, {1, 0}, {}, {1, 1}, {}, 0, 9},
        CheckCase{"ObserverWithD", 1 | design(1), kA2, {1, 1}, {1, 0}, {0.5f}, {1, 1}, {}, 0, 10},
        CheckCase{"DisturbanceWithFiveStates", 1 | design(2), Vec(25, 0.01f), Vec(10, 1.0f), Vec(5, 1.0f), {},
                  {1}, {}, 0, 11},
        CheckCase{"NegativeOutputWeight", 5 | design(1) | kOutputDesign, kTwoMass, {}, {}, {}, {1, 1, 1}, {}, -0.5f,
                  12},
        CheckCase{"RiccatiBeyondTheR4Range", 1 | design(1), {1e10f, 0.0f, 0.0f, 1e10f}, {1, 1}, {1, 1}, {},
                  {1, 1}, {1}, 0, 14},
        CheckCase{"OutputWeightAboveOne", 5 | design(1) | kOutputDesign, kTwoMass, {}, {}, {}, {1, 1, 1}, {}, 2.0f,
                  15},
        CheckCase{"PolesOfAnUnobservablePair", 1 | design(3), {0.5f, 0.0f, 0.0f, 0.6f}, {1, 1}, {1, 0}, {},
                  {-10, -20}, {0, 0}, 0, 19},
        CheckCase{"PoleCountNotN", 1 | design(3), kA2, {1, 1}, {1, 0}, {}, {-10, -20, -30}, {0, 0, 0}, 0, 20},
        CheckCase{"PolesNotConjugate", 1 | design(3), kA2, {1, 1}, {1, 0}, {}, {-10, -10}, {1, 0.5f}, 0, 21},
        CheckCase{"DefaultPolesOfNoTwoMassModel", 1 | design(3), kA2, {1, 1}, {1, 0}, {}, {}, {}, 0, 24},
        CheckCase{"PoleListsOfTwoCounts", 1 | design(3), kA2, {1, 1}, {1, 0}, {}, {-10, -20}, {0, 0, 0}, 0, 24},
        CheckCase{"DefaultPolesWithADampingAboveOne", 5 | design(3), kTwoMass, {}, {}, {}, {}, {1.5f}, 0, 25}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Dynsys, TheStatesInputsAndOutputsCountFromTheLists) {
  // The size comes from the number of writes and not from the values: nine zeros still give n = 3.
  put_list(kA, Vec(9, 0.0f));
  put_list(kB, {1, 1, 1});
  ASSERT_EQ(put(ds(kMode), 1 | kMatrixOutput), 0);
  ASSERT_TRUE(calculate());
  EXPECT_EQ(status(), kMatrixOut);
  EXPECT_EQ(listing().size(), 9u);  // n = 3
}

TEST_F(Dynsys, ListsAreFullAtTheirSizeAndWrittenOnlyWhileIdle) {
  // Two outputs by two inputs is the largest D, so the fifth value finds the list full.
  put_list(kD, {1, 2, 3, 4});
  EXPECT_EQ(put_f32(ds(kD), 5.0f), drv::kErrDynsysListFull);
  EXPECT_TRUE(fifo_entries().empty());  // answered, not recorded
  expect_r4_parameters_refuse_non_finite(kFbTypeDynsys);
  // In turn: an undefined system mode, an undefined design 5, an undefined bit, then the output
  // design without a design, with mode 1 and with design 2.
  for (const uint32_t bad : {6u, 0x0501u, 0x2001u, 0x1001u, 0x1000u | 1u | design(1), 0x1000u | 5u | design(2)})
    EXPECT_EQ(put(ds(kMode), bad), drv::kErrOutsideRange) << bad;
  EXPECT_EQ(status(), kIdle);
  // No cycle runs after this write, so the refusals below show that the block counts as active
  // from the mode write itself, before any calculation has begun.
  ASSERT_EQ(put(ds(kMode), 1), 0);
  EXPECT_EQ(put_f32(ds(kA), 1.0f), drv::kErrFbActive);
  EXPECT_EQ(put_f32(ds(kLambda), 1.0f), drv::kErrFbActive);
  EXPECT_EQ(put(ds(kIn1), feeder_[2]), drv::kErrFbActive);
  EXPECT_EQ(put(ds(kMode), 2), drv::kErrFbActive);
}

// ---- discrete systems ----

struct RecurrenceCase {
  const char* name;
  uint32_t mode;
  bool with_d;
  bool multiplier;
};

class DynsysRecurrence : public Dynsys, public ::testing::WithParamInterface<RecurrenceCase> {};

// x(k+1) = A x(k) + B u, y = C x + D u with x(k) or x(k+1), times the
// output multipliers; the outputs start after the settle count.
TEST_P(DynsysRecurrence, TheResponseIsTheRecurrence) {
  const RecurrenceCase& c = GetParam();
  const float A[4] = {0.9f, 0.1f, -0.05f, 0.8f};
  const float B[4] = {1.0f, 0.5f, 0.0f, 2.0f};
  const float C[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  const float D[4] = {0.25f, 0.0f, 0.0f, -1.0f};
  put_list(kA, Vec(A, A + 4));
  put_list(kB, Vec(B, B + 4));
  put_list(kC, Vec(C, C + 4));
  // Without this list the block must calculate as if D were zero.
  if (c.with_d) put_list(kD, Vec(D, D + 4));
  float mult = 1.0f;
  if (c.multiplier) {
    mult = 2.5f;
    ASSERT_EQ(put(ds(kMult1), feeder_[2]), 0);
    // Both multipliers read the same feeder, so both outputs are scaled by 2.5.
    ASSERT_EQ(put(ds(kMult2), feeder_[2]), 0);
    set_input(2, mult);
  }
  // The inputs stay constant for the whole test, so the comparison does not depend on the cycle in
  // which a new input value would be taken over.
  const float u[2] = {1.5f, -0.75f};
  set_input(0, u[0]);
  set_input(1, u[1]);
  ASSERT_EQ(put(ds(kMode), c.mode), 0);
  ASSERT_TRUE(calculate());
  // Mean diagonal 0.85: 2 / |ln 0.85| = 12 cycles of settling.
  double x[2] = {0, 0};
  // Both new values are formed before either is stored; otherwise the second row would use x(k+1)
  // of the first state.
  auto advance = [&] {
    const double x0 = A[0] * x[0] + A[1] * x[1] + B[0] * u[0] + B[1] * u[1];
    const double x1 = A[2] * x[0] + A[3] * x[1] + B[2] * u[0] + B[3] * u[1];
    x[0] = x0;
    x[1] = x1;
  };
  // The outputs start in the 12th cycle.
  for (unsigned k = 0; k < 11; ++k) {
    ASSERT_EQ(status(), kSettling) << k;
    EXPECT_NEAR(state(0), x[0], 1e-4);
    step();
    advance();
    EXPECT_EQ(out(0), 0.0f);
  }
  EXPECT_EQ(status(), kSettling);
  for (unsigned k = 0; k < 20; ++k) {
    // The states before the step are kept because the two output forms need different ones: x(k)
    // normally, x(k+1) with kNewState. The state words show x(k+1) after the step in both cases.
    const double before[2] = {x[0], x[1]};
    advance();
    const double* xs = (c.mode & kNewState) != 0 ? x : before;
    const double y0 = C[0] * xs[0] + C[1] * xs[1] + (c.with_d ? D[0] * u[0] + D[1] * u[1] : 0.0);
    const double y1 = C[2] * xs[0] + C[3] * xs[1] + (c.with_d ? D[2] * u[0] + D[3] * u[1] : 0.0);
    step();
    EXPECT_NEAR(state(0), x[0], 1e-3) << k;
    EXPECT_NEAR(state(1), x[1], 1e-3) << k;
    EXPECT_NEAR(out(0), mult * y0, 2e-3) << k;
    EXPECT_NEAR(out(1), mult * y1, 2e-3) << k;
  }
  EXPECT_EQ(status(), kRunning);
}

INSTANTIATE_TEST_SUITE_P(Cases, DynsysRecurrence,
                         ::testing::Values(RecurrenceCase{"OldState", 1, false, false},
                                           RecurrenceCase{"NewState", 1 | kNewState, false, false},
                                           RecurrenceCase{"WithD", 1, true, false},
                                           RecurrenceCase{"NewStateWithDAndMultipliers", 1 | kNewState, true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- continuous and two-mass systems ----

// e^(M T) by its series, in double.
std::vector<double> expm(const std::vector<double>& m, unsigned n, double t) {
  // term holds (M T)^k / k!, and each pass multiplies it by M T / k and adds it to the sum, which
  // starts as the identity. For a 1 x 1 matrix of -50 and T = 0.001 the sum begins 1 - 0.05 +
  // 0.00125. With 29 terms, M T must not be large.
  std::vector<double> r(n * n, 0.0), term(n * n, 0.0);
  for (unsigned i = 0; i < n; ++i) r[i * n + i] = term[i * n + i] = 1.0;
  for (unsigned k = 1; k < 30; ++k) {
    std::vector<double> next(n * n, 0.0);
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j)
        for (unsigned l = 0; l < n; ++l) next[i * n + j] += term[i * n + l] * m[l * n + j] * t / k;
    term = next;
    for (unsigned i = 0; i < n * n; ++i) r[i] += term[i];
  }
  return r;
}

// The zero-order-hold discretisation of (a, b) (n x n, n x 1), through the
// exponential of the augmented matrix [[a, b], [0, 0]].
void discretise(const std::vector<double>& a, const std::vector<double>& b, unsigned n, double t,
                std::vector<double>* ad, std::vector<double>* bd) {
  // The last row stays 0, which says that the input is constant over the cycle. The exponential
  // then holds the discrete A in its upper left n x n part and the discrete B in the last column.
  // No inverse of a is needed, so a singular a works as well.
  std::vector<double> aug((n + 1) * (n + 1), 0.0);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) aug[i * (n + 1) + j] = a[i * n + j];
    aug[i * (n + 1) + n] = b[i];
  }
  const std::vector<double> e = expm(aug, n + 1, t);
  ad->assign(n * n, 0.0);
  bd->assign(n, 0.0);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) (*ad)[i * n + j] = e[i * (n + 1) + j];
    (*bd)[i] = e[i * (n + 1) + n];
  }
}

TEST_F(Dynsys, AContinuousFirstOrderSystemBecomesItsExponential) {
  // One value gives n = 1, so the listing has a single row whose A and B entries have the closed
  // forms checked below.
  put_list(kA, {-50.0f});
  put_list(kB, {2.0f});
  ASSERT_EQ(put(ds(kMode), 2 | kMatrixOutput), 0);
  ASSERT_TRUE(calculate());
  const auto rows = listing();
  ASSERT_EQ(rows.size(), 1u);
  const double t = drv::tc_cycle_time;
  EXPECT_NEAR(rows[0][0], std::exp(-50.0 * t), 1e-6);
  // The held input gives b (e^(aT) - 1) / a; both the numerator and a are negative here, so the
  // result is positive, close to 2 T.
  EXPECT_NEAR(rows[0][1], 2.0 * (std::exp(-50.0 * t) - 1.0) / -50.0, 1e-7);
  step();
  for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(state(k), 0.0f);
}

TEST_F(Dynsys, TheTwoMassModelIsTheDiscreteDriveTrain) {
  // Named in the order of the A list in mode 5: stiffness, damping, inertia 2, inertia 1, friction
  // 2, friction 1 and input gain.
  const double c = 2000, d = 0.5, j2 = 0.002, j1 = 0.01, f2 = 0.1, f1 = 0.2, k = 3;
  put_list(kA, {2000, 0.5f, 0.002f, 0.01f, 0.1f, 0.2f, 3});
  ASSERT_EQ(put(ds(kMode), 5 | kMatrixOutput), 0);
  ASSERT_TRUE(calculate());
  const auto rows = listing();
  ASSERT_EQ(rows.size(), 9u);
  // The states are the twist between the masses, speed 1 and speed 2. The twist grows with speed 2
  // minus speed 1; its torque accelerates mass 1 and brakes mass 2. The input acts on mass 2 only,
  // with gain k / j2.
  const std::vector<double> a{0, -1, 1, c / j1, -(d + f1) / j1, d / j1, -c / j2, d / j2, -(d + f2) / j2};
  std::vector<double> ad, bd;
  discretise(a, {0, 0, k / j2}, 3, drv::tc_cycle_time, &ad, &bd);
  // The tolerance grows with the entry, because the entries differ widely in size and the block's
  // values are R4.
  for (unsigned i = 0; i < 9; ++i) EXPECT_NEAR(rows[i][0], ad[i], 2e-4 * (1 + std::fabs(ad[i]))) << i;
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(rows[i][1], bd[i], 2e-4 * (1 + std::fabs(bd[i]))) << i;
  // Without C values the output is speed 2 in revolutions.
  EXPECT_EQ(rows[2][2], 0.15915494f);
  EXPECT_EQ(rows[0][2], 0.0f);
}

// ---- observers ----

struct ObserverCase {
  const char* name;
  uint32_t design;
  // The design decides what these mean: weights for the Riccati designs 1 and 2, real and
  // imaginary parts of the poles for designs 3 and 4. Design 1 takes one T1 weight per state,
  // design 2 with the disturbance state a single one.
  Vec t1, t2;
  bool disturbance;
};

class DynsysObserver : public Dynsys, public ::testing::WithParamInterface<ObserverCase> {};

// The observer's states follow a plant that starts elsewhere; with the
// disturbance state it also finds the plant's constant second input.
TEST_P(DynsysObserver, ConvergesToThePlantsStates) {
  const ObserverCase& c = GetParam();
  const float A[4] = {0.95f, 0.05f, -0.05f, 0.9f};
  const float B1[2] = {0.1f, 0.2f};
  const float B2[2] = {0.05f, 0.1f};  // the disturbance is observable through x1
  put_list(kA, Vec(A, A + 4));
  if (c.disturbance) {
    // B goes in row by row, so the two columns are interleaved: the known input first, the
    // disturbance second.
    put_list(kB, {B1[0], B2[0], B1[1], B2[1]});
  } else {
    put_list(kB, {B1[0], B1[1]});
  }
  put_list(kC, {1.0f, 0.0f});
  put_list(kT1, c.t1);
  put_list(kT2, c.t2);
  ASSERT_EQ(put(ds(kMode), 1 | design(c.design) | kNewState), 0);
  ASSERT_TRUE(calculate());
  // A failed design is reported with its check code, after two cycles that let the error reach the
  // FIFO; the state comparison below would only show wrong numbers.
  if (status() == kError) {
    step(2);
    FAIL() << "check code " << (init_errors().empty() ? 0u : init_errors()[0]);
  }
  ASSERT_EQ(status(), kSettling);
  double x[2] = {1.0, -0.5};
  const double dist = c.disturbance ? 0.8 : 0.0;
  // The order in the loop matters. The block gets u and y of cycle k, steps to its estimate for k
  // + 1, and only then does the plant move on. Moving the plant first would feed an output one
  // cycle ahead of its input.
  for (unsigned k = 0; k < 400; ++k) {
    const double u = std::sin(0.05 * k);
    set_input(0, static_cast<float>(u));
    set_input(1, static_cast<float>(x[0]));  // the measured output y = C x
    step();
    const double x0 = A[0] * x[0] + A[1] * x[1] + B1[0] * u + B2[0] * dist;
    const double x1 = A[2] * x[0] + A[3] * x[1] + B1[1] * u + B2[1] * dist;
    x[0] = x0;
    x[1] = x1;
  }
  EXPECT_NEAR(state(0), x[0], 2e-3);
  EXPECT_NEAR(state(1), x[1], 2e-3);
  if (c.disturbance) {
    // The disturbance is the state appended after the plant's two. It is known only through its
    // effect on them, and gets the wider tolerance.
    EXPECT_NEAR(state(2), dist, 2e-2);
  }
}

// The pole cases use the conjugate pair -400 +/- 300j; the disturbance state needs one pole more,
// the real one at -500.
INSTANTIATE_TEST_SUITE_P(
    Designs, DynsysObserver,
    ::testing::Values(ObserverCase{"Riccati", 1, {1, 1}, {0.01f}, false},
                      ObserverCase{"RiccatiWithDisturbance", 2, {1}, {0.01f}, true},
                      ObserverCase{"PolePlacement", 3, {-400, -400}, {300, -300}, false},
                      ObserverCase{"PolePlacementWithDisturbance", 4, {-400, -400, -500}, {300, -300, 0}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Dynsys, PolePlacementGivesTheRequestedDiscretePoles) {
  put_list(kA, {0.95f, 0.05f, -0.05f, 0.9f});
  put_list(kB, {0.1f, 0.2f});
  put_list(kC, {1.0f, 0.0f});
  // The poles are given for continuous time, in 1/s; a pole s becomes e^(s T) in the discrete
  // observer.
  put_list(kT1, {-400, -600});
  put_list(kT2, {0, 0});
  ASSERT_EQ(put(ds(kMode), 1 | design(3) | kMatrixOutput), 0);
  ASSERT_TRUE(calculate());
  const auto rows = listing();
  ASSERT_EQ(rows.size(), 4u);
  // The observer's matrix A - L c: trace and determinant of the poles.
  const double t = drv::tc_cycle_time;
  const double z1 = std::exp(-400 * t), z2 = std::exp(-600 * t);
  // The sum and the product of two eigenvalues determine them, so trace and determinant are enough
  // for n = 2. The rows run through A as (0,0), (0,1), (1,0), (1,1).
  EXPECT_NEAR(rows[0][0] + rows[3][0], z1 + z2, 1e-4);
  EXPECT_NEAR(rows[0][0] * rows[3][0] - rows[1][0] * rows[2][0], z1 * z2, 1e-4);
  // B gains the gain column: two inputs.
  EXPECT_EQ(rows[0][1], 0.1f);
  // B is now 2 x 2 and listed row by row, so index 1 is the gain for the measured output in the
  // first state, not the second entry of the B that was written.
  EXPECT_NE(rows[1][1], 0.0f);
}

// The output design: C row 1 = [T4, -lambda, 0] / 2 pi, D row 1 = [0, lambda].
TEST_F(Dynsys, TheOutputDesignListsItsOutputRowAndTheMatrixListingEndsWithZeroStates) {
  put_list(kA, kTwoMass);
  put_list(kT1, {1, 1, 1});
  // With lambda 0.5 and T4 2 the output row is [2, -0.5, 0] / 2 pi, and D passes half of the
  // measured second input straight through.
  ASSERT_EQ(put_f32(ds(kLambda), 0.5f), 0);
  ASSERT_EQ(put_f32(ds(kT4), 2.0f), 0);
  ASSERT_EQ(put(ds(kMode), 5 | design(1) | kOutputDesign | kMatrixOutput), 0);
  ASSERT_TRUE(calculate());
  const auto rows = listing();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_FLOAT_EQ(rows[0][2], 2.0f * 0.15915494f);
  EXPECT_FLOAT_EQ(rows[1][2], -0.5f * 0.15915494f);
  EXPECT_EQ(rows[2][2], 0.0f);
  EXPECT_EQ(rows[0][3], 0.0f);
  EXPECT_EQ(rows[1][3], 0.5f);
  step(2);
  for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(state(k), 0.0f);
  EXPECT_EQ(status(), kMatrixOut);
}

// ---- the background slot ----

TEST_F(Dynsys, WaitsWhileTheBackgroundSlotIsTaken) {
  put_list(kA, {0.5f});
  put_list(kB, {1.0f});
  // Any function other than drv_empty_fct marks the slot as taken, even one that does nothing.
  axis->background_hook = [] {};
  ASSERT_EQ(put(ds(kMode), 1), 0);
  step(5);
  EXPECT_EQ(status(), kWaiting);
  axis->background_hook = &drv::drv_empty_fct;
  ASSERT_TRUE(calculate());
  EXPECT_EQ(status(), kSettling);
}

// Mode 0 while the calculation waits for memory: the reset waits for the
// calculation's end, serving its requests; then the slot is free again and a
// new mode runs.
TEST_F(Dynsys, AResetDuringTheCalculationWaitsForItsEndAndFreesTheSlot) {
  put_list(kA, kTwoMass);
  put_list(kT1, {1, 1, 1});
  ASSERT_EQ(put(ds(kMode), 5 | design(1)), 0);
  // A pending memory request is the sign that the calculation is under way and cannot go on
  // without the drive cycle, which is the moment the reset has to cope with.
  ASSERT_TRUE(vc->run_until([this] { return axis->mem_request.code != 0; }, 2000000));
  drv::glax = axis;
  ASSERT_EQ(put(ds(kMode), 0), 0);
  // The write is accepted but not yet carried out: the background task still works on the block's
  // data.
  EXPECT_NE(status(), kIdle);
  ASSERT_TRUE(vc->run_until([this] { return status() == kIdle; }, 20000000));
  drv::glax = axis;
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(axis->mem_request.code, 0u);
  // The reset has also emptied the lists. If the seven earlier values were still there, this one
  // would make eight, which is no square, and the mode would end in an error.
  put_list(kA, {0.5f});
  put_list(kB, {1.0f});
  ASSERT_EQ(put(ds(kMode), 1), 0);
  ASSERT_TRUE(calculate());
  EXPECT_EQ(status(), kSettling);
}

TEST_F(Dynsys, ALackOfMemoryEndsInStatusSixWith1009) {
  put_list(kA, {0.5f});
  put_list(kB, {1.0f});
  {
    // The heap must be exhausted before the mode write and stay so until the calculation has
    // ended, so both lie inside the scope.
    drvtest::HeapExhausted full(*vc);
    ASSERT_EQ(put(ds(kMode), 1), 0);
    ASSERT_TRUE(calculate());
    drv::glax = axis;
  }
  EXPECT_EQ(status(), kError);
  step(2);
  const std::vector<uint16_t> errors = fifo_errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), drv::kErrNoMemory), errors.end());
  // The lack of memory leaves two entries: the general memory error and the block's own error with
  // check code 17.
  EXPECT_EQ(init_errors(), std::vector<uint32_t>{17});
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
}

TEST_F(Dynsys, ASettleCountIsAtLeastOneCycleAndAtMostTwoSeconds) {
  struct Case {
    float a;
    uint32_t cycles;
  };
  const uint32_t two_s = static_cast<uint32_t>(2.0f * drv::inv_tc_cycle_time);
  // With one state the mean diagonal is a itself, and the count is 2 / |ln |a||, cut to whole
  // cycles: 2.89 gives 2 for 0.5, and 18.98 gives 18 for -0.9. For 0 the formula gives 0, raised
  // to 1. For 1 the logarithm is 0, and for 0.999999 the count would be about two million, so both
  // end at the limit.
  for (const Case c : {Case{0.0f, 1}, Case{1.0f, two_s}, Case{0.999999f, two_s}, Case{0.5f, 2}, Case{-0.9f, 18}}) {
    // Ends the previous round and empties its lists, so that each round again has exactly one A
    // and one B value. With no calculation running the reset takes effect at once, and the list
    // writes can follow directly.
    ASSERT_EQ(put(ds(kMode), 0), 0);
    put_list(kA, {c.a});
    put_list(kB, {1.0f});
    ASSERT_EQ(put(ds(kMode), 1), 0);
    ASSERT_TRUE(calculate());
    uint32_t cycles = 0;
    // The bound lies just above the longest count allowed, so a block that stays in kSettling
    // fails the comparison instead of looping forever.
    while (status() == kSettling && cycles < two_s + 10) {
      step();
      ++cycles;
    }
    EXPECT_EQ(cycles, c.cycles) << c.a;
  }
}

}  // namespace
