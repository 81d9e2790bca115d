// The dynamic-system block (see dynsys_block.h).
//
// Cyclic sequence: waiting for the background slot (status 1), checking the
// configuration (2), calculating in the background (3), settling (4),
// running (5); a configuration the block cannot run ends in status 6 with
// one error 6067 that carries the check code, and a matrix output (bit 7)
// lists the calculated matrices one index per cycle (7).
//
// The background calculation and the cycle share only the background step
// word, the error code and the instance's lists, which the cycle leaves
// alone until the step has left 2. A reset while the calculation runs waits
// for it to end: the background task may be waiting on a memory request,
// which the block keeps serving until then.
#include "drive/runtime/fb/dynsys_block.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/control/mbctrl.h"
#include "drive/ident/ctrl_design.h"
#include "drive/ident/matrix.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

// Has to stay one above the last index, kDsStatus; it sizes the parameter array and the type's
// parameter table.
inline constexpr unsigned kDynsysParameters = 21;

enum DynsysPar : unsigned {
  kDsMode = 0,
  kDsA = 1,
  kDsB = 2,
  kDsC = 3,
  kDsD = 4,
  kDsT1 = 5,
  kDsT2 = 6,
  kDsLambda = 7,  // output design: weight, 0..1
  kDsT4 = 8,      // output design: second factor
  kDsIn1 = 9,
  kDsIn2 = 10,
  kDsOut1 = 11,
  kDsOut2 = 12,
  kDsMult1 = 13,
  kDsMult2 = 14,
  kDsState1 = 15,  // ..19
  kDsStatus = 20,
};

enum DynsysStatus : uint32_t {
  kDsIdle = 0,
  kDsWaiting = 1,
  kDsChecking = 2,
  kDsCalculating = 3,
  kDsSettling = 4,
  kDsRunning = 5,
  kDsError = 6,
  kDsMatrixOutput = 7,
};

// Background steps.
enum : uint32_t {
  kBgIdle = 0,
  kBgRequested = 2,
  kBgDone = 4,
  kBgFailed = 6,
};

// Mode word.
constexpr uint32_t kModeKindMask = 0x3F;
// Outputs use the state after this cycle's step instead of the state before it.
constexpr uint32_t kModeNewState = 0x40;
constexpr uint32_t kModeMatrixOut = 0x80;
constexpr unsigned kModeDesignShift = 8;
constexpr uint32_t kModeDesignMask = 0xF;
// Replaces the first row of C and the whole of D by a mix of measured and estimated speed; it also
// switches on the new-state output.
constexpr uint32_t kModeOutputDesign = 0x1000;
constexpr uint32_t kModeReserved = 0xE000;

// Kinds 3 and 4 have a second input, a load acting on mass 1 or mass 2; kind 5 has the drive input
// alone. Kinds 3 to 5 have to stay adjacent, as two_mass() tests a range.
enum Kind : uint32_t { kKindNone = 0, kKindDiscrete = 1, kKindContinuous = 2, kKindTwoMass1 = 3, kKindTwoMass2 = 4, kKindTwoMass = 5 };
// The two Dist designs treat the last plant input as an unknown constant and estimate it as an
// extra state.
enum Design : uint32_t { kDesNone = 0, kDesRiccati = 1, kDesRiccatiDist = 2, kDesPoles = 3, kDesPolesDist = 4 };

// Check codes (the information of 6067).
enum Code : uint16_t {
  kCodeACount = 1,
  kCodeBCount = 2,
  kCodeCCount = 3,
  kCodeDCount = 4,
  kCodeTwoMassPar = 5,
  kCodeT1Count = 6,
  kCodeT1Value = 7,
  kCodeNoOutput = 8,
  kCodeInputs = 9,
  kCodeD = 10,
  kCodeStates = 11,
  kCodeLambdaSign = 12,
  kCodeRiccati = 14,
  kCodeLambda = 15,
  kCodeDiscretize = 17,
  kCodeAcker = 19,
  kCodePoleCount = 20,
  kCodeConjugate = 21,
  kCodeDefaultPoles = 24,
  kCodeZeta = 25,
};

// The sizes follow from five states, two inputs and two outputs: 5 x 5 for A, 5 x 2 for B, 2 x 5
// for C and 2 x 2 for D.
constexpr unsigned kAMax = 25;
constexpr unsigned kBMax = 10;
constexpr unsigned kCMax = 10;
constexpr unsigned kDMax = 4;
constexpr unsigned kTMax = 5;
constexpr unsigned kStates = 5;
constexpr float kEps = 1.1920929e-7f;
constexpr float kR4Max = std::numeric_limits<float>::max();
constexpr float kInvTwoPi = 0.15915494f;
// Stands in for 2 / l when the logarithm is practically zero; the 2 s limit in set_settle_count
// then decides.
constexpr float kSettleMax = 16777216.0f;

enum ListIndex : unsigned { kListA, kListB, kListC, kListD, kListT1, kListT2, kLists };

struct DynsysBlock {
  uint32_t par[kDynsysParameters];
  // Points into par, so whatever the cyclic functions store as state can be read as parameters
  // 15..19 without copying.
  float* x;  // the state vector: parameters 15..19
  IntFloSource in[2];
  IntFloSource mult[2];
  // The lists hold the entered values until the calculation succeeds, and from then on the
  // matrices that the block runs with.
  float a[kAMax];
  float b[kBMax];
  float c[kCMax];
  float d[kDMax];
  float t1[kTMax];
  float t2[kTMax];
  float w0;  // natural frequency of the default pole set
  float tc;
  float inv_tc;
  uint32_t settle;
  uint32_t settle_reload;
  uint16_t error_code;
  // The two uses do not overlap: matrix output starts after the calculation has ended and its slot
  // is given back.
  uint16_t bg_step;  // background step; the output index during matrix output
  // Number of values entered per list, indexed by ListIndex. The dimensions n, m and p are derived
  // from these counts.
  uint16_t count[kLists];
  uint16_t n;
  int8_t m;
  int8_t p;
  uint8_t d_present;
  uint8_t new_state;
  // Tells a calculation that has started from one that is merely requested; a reset has to wait
  // for the first, but can drop the second at once.
  uint8_t bg_active;  // the background task is inside this block's calculation
  uint8_t unused_pad;
  CycFctEl mem_el;  // the memory service while the calculation runs
  CycFctEl el;
};
static_assert(offsetof(DynsysBlock, x) == 4 * kDynsysParameters);
static_assert(sizeof(DynsysBlock) <= 0x7FF);

DynsysBlock* ds_of(ParIdWrRec* rec) { return static_cast<DynsysBlock*>(rec->fb_instance); }
float par_f32(const DynsysBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
void put_f32(DynsysBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }
uint32_t status(const DynsysBlock* b) { return b->par[kDsStatus]; }
void set_status(DynsysBlock* b, uint32_t s) { b->par[kDsStatus] = s; }
uint32_t kind_of(uint32_t mode) { return mode & kModeKindMask; }
uint32_t design_of(uint32_t mode) { return (mode >> kModeDesignShift) & kModeDesignMask; }
bool disturbance(uint32_t design) { return design == kDesRiccatiDist || design == kDesPolesDist; }
bool two_mass(uint32_t kind) { return kind >= kKindTwoMass1 && kind <= kKindTwoMass; }

// The acquire load pairs with the release store below: a cycle that sees step 4 or 6 also sees the
// error code and matrices written before it.
uint16_t bg_step(DynsysBlock* b) { return std::atomic_ref<uint16_t>(b->bg_step).load(std::memory_order_acquire); }
void set_bg_step(DynsysBlock* b, uint16_t s) {
  std::atomic_ref<uint16_t>(b->bg_step).store(s, std::memory_order_release);
}

float* list(DynsysBlock* b, unsigned l) {
  switch (l) {
    case kListA: return b->a;
    case kListB: return b->b;
    case kListC: return b->c;
    case kListD: return b->d;
    case kListT1: return b->t1;
    default: return b->t2;
  }
}
constexpr unsigned kListSize[kLists] = {kAMax, kBMax, kCMax, kDMax, kTMax, kTMax};

const IntFloSource kConstOne{{&dummy_one, &i4_read_word}, &dummy_r4_zero};
const IntFloSource kConstZero{kI4SourceZero, &dummy_r4_zero};

// A source is an integer part plus a fraction, added as floats.
float source_value(const IntFloSource& s) { return static_cast<float>(s.integer.value()) + *s.fraction; }

// ---- background slot ----

void dynsys_background();

// The hook alone does not identify the owner, since every block of this type enters the same
// function; the argument tells them apart.
bool holds_slot(const DynsysBlock* b) {
  return glax->background_hook == &dynsys_background && glax->background_arg == b;
}

// The slot and the memory service given back.
void dynsys_stop_calcinbg(DynsysBlock* b) {
  delete_cycsysfct(&b->mem_el);
  b->mem_el.function = nullptr;
  // A reset also comes through here for a block that never held the slot, and must not take it
  // away from the block that does.
  if (holds_slot(b)) {
    glax->background_hook = &drv_empty_fct;
    glax->background_arg = nullptr;
  }
}

void dynsys_memory_service(void*) { execute_memory_cycle(); }

// ---- reset ----

void dynsys_reset(DynsysBlock* b) {
  // The slot goes back first, so the background can no longer pick up this block while its lists
  // are being cleared.
  dynsys_stop_calcinbg(b);
  b->in[0] = b->in[1] = kConstZero;
  b->mult[0] = b->mult[1] = kConstOne;
  b->tc = tc_cycle_time;
  b->inv_tc = inv_tc_cycle_time;
  b->x = reinterpret_cast<float*>(&b->par[kDsState1]);
  // check_configuration reads this parameter, not the list, to decide on the default weight, so a
  // value from an earlier configuration must not survive.
  b->par[kDsT2] = 0;
  b->par[kDsOut1] = b->par[kDsOut2] = 0;
  for (unsigned k = 0; k < kStates; ++k) b->x[k] = 0.0f;
  set_status(b, kDsIdle);
  set_bg_step(b, kBgIdle);
  b->n = 0;
  b->m = 0;
  b->p = 0;
  b->d_present = 0;
  b->new_state = 0;
  // T1 and T2 are left as they are; their zero counts below make the old values irrelevant. A to D
  // need real zeros, because a two-mass value that was not entered is read as 0.
  for (unsigned l = kListA; l <= kListD; ++l) {
    float* v = list(b, l);
    for (unsigned k = 0; k < kListSize[l]; ++k) v[k] = 0.0f;
  }
  for (uint16_t& c : b->count) c = 0;
  b->par[kDsMode] = 0;
  // The element stays linked and merely changes its function, which keeps the block's place in the
  // cyclic list.
  b->el.function = &dummy_fct;
}

// A reset asked for while the calculation runs: done once it has ended.
void dynsys_cycl_fct_reset_wait(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  if (bg_step(b) == kBgRequested && b->bg_active != 0) return;
  dynsys_reset(b);
}

// ---- settle count ----

// Cycles until the system has settled, from its mean diagonal element:
// at least one cycle, at most 2 s.
void set_settle_count(DynsysBlock* b, const float* a, unsigned n) {
  float count = 1.0f;
  if (n != 0) {
    float trace = 0.0f;
    for (unsigned i = 0; i < n; ++i) trace += a[i * n + i];
    const float mean = trace / static_cast<float>(n);
    const float l = std::fabs(std::log(std::fabs(mean)));
    const float q = l <= kEps ? kSettleMax : 2.0f / l;
    const float e = 2.0f * b->inv_tc;
    count = std::fmin(q, e);
  }
  // A mean of 0 has an infinite logarithm and yields 0 cycles, which is raised to 1 here.
  const auto cycles = static_cast<uint32_t>(count >= 1.0f ? count : 1.0f);
  b->settle = b->settle_reload = cycles;
}

// ---- background calculation ----

struct Work {
  Matrix ac, bc;    // given or continuous (n0 x n0, n0 x m0)
  Matrix ad, bd;    // discrete
  Matrix aa, ba;    // the system as it runs (n x n, n x m)
  Matrix c;         // rows x n
  Matrix l, lc;     // observer gain (n x 1), l c (n x n)
  Matrix q, r;      // Riccati weights
  Matrix pre, pim;  // desired discrete poles (1 x n)
};

// The lists are row-major without gaps: element (i, j) of a matrix with 3 columns is v[3 * i + j].
void fill(Matrix m, const float* v) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = v[i * m.cols + j];
}
void store(float* v, Matrix m) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) v[i * m.cols + j] = m.row[i][j];
}

// The two-mass drive train from stiffness c, coupling damping d, inertias
// J2 and J1, frictions f2 and f1 and input gain k; states twist, speed 1,
// speed 2.
void two_mass_model(const DynsysBlock* b, uint32_t kind, uint32_t design, Work& w) {
  const float c = b->a[0], d = b->a[1], j2 = b->a[2], j1 = b->a[3], f2 = b->a[4], f1 = b->a[5];
  // A gain below the threshold, including one that was not entered and so reads 0, becomes 1.
  const float k = b->a[6] < kEps ? 1.0f : b->a[6];
  // Row 1: the twist grows with speed 2 minus speed 1. Rows 2 and 3: twist and speed difference
  // accelerate mass 1 and brake mass 2, and each friction acts on its own mass.
  const float am[9] = {0.0f, -1.0f, 1.0f, c / j1, -(d + f1) / j1, d / j1, -c / j2, d / j2, -(d + f2) / j2};
  fill(w.ac, am);
  // For a disturbance design the load input is scaled by the stiffness, so the estimated state is
  // the load torque divided by c, which is a twist.
  const float g = disturbance(design) ? c : 1.0f;
  zerosM(w.bc);
  if (kind == kKindTwoMass) {
    w.bc.row[2][0] = k / j2;
  } else if (kind == kKindTwoMass1) {
    w.bc.row[1][1] = -g / j1;
    w.bc.row[2][0] = k / j2;
  } else {
    w.bc.row[2][0] = k / j2;
    w.bc.row[2][1] = -g / j2;
  }
}

// The calculation; 0, or the check code it failed with.
uint16_t dynsys_calc(DynsysBlock* b) {
  const uint32_t mode = b->par[kDsMode];
  const uint32_t kind = kind_of(mode);
  const uint32_t design = design_of(mode);
  const int32_t n0 = b->n;
  const int32_t m0 = b->m;
  const bool dist = disturbance(design);
  const int32_t n = n0 + (dist ? 1 : 0);
  const int32_t m_plant = m0 - (dist ? 1 : 0);
  const int32_t m = m_plant + (design != kDesNone ? 1 : 0);
  // A two-mass model without a C list gets one output, speed 2 divided by 2 pi.
  const bool default_c = two_mass(kind) && b->count[kListC] == 0;
  const int32_t p = default_c ? 1 : b->p;
  // Without states there is nothing to compute; the settle count becomes one cycle.
  if (n0 == 0) {
    set_settle_count(b, b->a, 0);
    return 0;
  }
  Work w{};
  w.ac = {n0, n0, nullptr};
  w.bc = {n0, m0, nullptr};
  w.ad = {n0, n0, nullptr};
  w.bd = {n0, m0, nullptr};
  w.aa = {n, n, nullptr};
  w.ba = {n, m > 0 ? m : 1, nullptr};
  w.c = {p > 0 ? p : 1, n, nullptr};
  w.l = {n, 1, nullptr};
  w.lc = {n, n, nullptr};
  w.q = {n, n, nullptr};
  w.r = {1, 1, nullptr};
  w.pre = {1, n, nullptr};
  w.pim = {1, n, nullptr};
  Matrix* all[] = {&w.ac, &w.bc, &w.ad, &w.bd, &w.aa, &w.ba, &w.c, &w.l, &w.lc, &w.q, &w.r, &w.pre, &w.pim};
  void* space = matrix_space_alloc(all, static_cast<int32_t>(sizeof all / sizeof all[0]));
  // A failed allocation is reported with the same code as a failed discretization.
  if (space == nullptr) return kCodeDiscretize;
  // From here on a failure sets the code and skips the later steps instead of returning, so that
  // the one matrix_space_free at the end is reached.
  uint16_t code = 0;
  // The plant.
  if (two_mass(kind)) {
    two_mass_model(b, kind, design, w);
  } else {
    fill(w.ac, b->a);
    fill(w.bc, b->b);
  }
  if (default_c) {
    w.c.row[0][2] = kInvTwoPi;
  } else {
    for (int32_t i = 0; i < p; ++i)
      for (int32_t j = 0; j < n0; ++j) w.c.row[i][j] = b->c[i * n0 + j];
  }
  if (kind == kKindDiscrete) {
    // A discrete system is taken as entered, so its matrices must already belong to this cycle
    // time.
    copyM(w.ad, w.ac);
    copyM(w.bd, w.bc);
  } else if (discretize_system(w.ad, w.bd, w.ac, w.bc, b->tc) != kDiscretizeDone) {
    code = kCodeDiscretize;
  }
  if (code == 0 && (design == kDesPoles || design == kDesPolesDist)) {
    // The desired poles mapped into the discrete plane.
    for (int32_t k = 0; k < n; ++k) {
      // z = exp(s T) with T1 as real part and T2 as imaginary part. Example: s = -100 + 50i at 1
      // ms gives e = 0.9048 and arg = 0.05, so z = 0.9037 + 0.0452i.
      const float e = std::exp(b->tc * b->t1[k]);
      const float arg = b->tc * b->t2[k];
      w.pre.row[0][k] = e * std::cos(arg);
      w.pim.row[0][k] = e * std::sin(arg);
    }
  }
  if (code == 0) {
    // The constant disturbance: the last input becomes a state.
    zerosM(w.aa);
    zerosM(w.ba);
    for (int32_t i = 0; i < n0; ++i) {
      for (int32_t j = 0; j < n0; ++j) w.aa.row[i][j] = w.ad.row[i][j];
      for (int32_t j = 0; j < m_plant; ++j) w.ba.row[i][j] = w.bd.row[i][j];
      // The column through which the last input acted now couples the new state into the plant.
      if (dist) w.aa.row[i][n0] = w.bd.row[i][m0 - 1];
    }
    // The disturbance is modelled as constant: its next value is its present one, and only the
    // observer gain corrects it.
    if (dist) w.aa.row[n0][n0] = 1.0f;
    if (design != kDesNone) {
      // A one-row view on the storage of w.c, not a copy. The gain is designed on this first
      // output, even when C has a second row.
      Matrix c1{1, n, w.c.row};  // the measured output: C row 1
      MathStatus st = 0;
      if (design == kDesRiccati || design == kDesRiccatiDist) {
        zerosM(w.q);
        // T1 supplies the diagonal of Q, one weight per state including the disturbance, and the
        // first T2 value is the scalar R.
        for (int32_t i = 0; i < n; ++i) w.q.row[i][i] = b->t1[i];
        w.r.row[0][0] = b->t2[0];
        if (riccati(w.l, w.aa, c1, w.q, w.r, &st) != kMatrixDone) code = kCodeRiccati;
      } else {
        if (acker(w.l, w.aa, c1, w.pre, w.pim, &st) != kMatrixDone) code = kCodeAcker;
      }
      if (code == 0) {
        // x' = (A - L c) x + B u + L y.
        multM_fast(w.lc, w.l, c1);
        subM(w.aa, w.aa, w.lc);
        // The gain becomes the last input column. The measured value therefore arrives at block
        // input 2, as both design families leave m = 2.
        for (int32_t i = 0; i < n; ++i) w.ba.row[i][m - 1] = w.l.row[i][0];
      }
    }
  }
  if (code == 0 && (mode & kModeOutputDesign) != 0) {
    const float lambda = par_f32(b, kDsLambda);
    // Written as a negated range so that a NaN fails as well.
    if (!(lambda >= 0.0f && lambda <= 1.0f)) {
      code = kCodeLambda;
    } else {
      // Output 1 becomes lambda * (input 2 - speed 1 / 2 pi) + T4 * twist / 2 pi.
      const float row1[4] = {par_f32(b, kDsT4) * kInvTwoPi, -lambda * kInvTwoPi, 0.0f, 0.0f};
      // Must come after the gain and l c are computed, since c1 shares this row and the observer
      // needs the original measured output.
      for (int32_t j = 0; j < n; ++j) w.c.row[0][j] = j < 4 ? row1[j] : 0.0f;
      for (float& v : b->d) v = 0.0f;
      // Row 1, second input: with m = 2 this is the weight of the measured value.
      b->d[1] = lambda;
      b->d_present = 1;
    }
  }
  if (code == 0) {
    // The lists are overwritten on success alone. Afterwards they no longer hold the entered
    // plant, so a new calculation needs a reset and fresh values.
    store(b->a, w.aa);
    Matrix bm{n, m, w.ba.row};
    store(b->b, bm);
    Matrix cm{p, n, w.c.row};
    store(b->c, cm);
    b->n = static_cast<uint16_t>(n);
    b->m = static_cast<int8_t>(m);
    b->p = static_cast<int8_t>(p);
    set_settle_count(b, b->a, static_cast<unsigned>(n));
    for (unsigned k = 0; k < kStates; ++k) b->x[k] = 0.0f;
  }
  matrix_space_free(space);
  return code;
}

// The axis' background slot: the calculation of the block that holds it.
void dynsys_background() {
  auto* b = static_cast<DynsysBlock*>(glax->background_arg);
  // The hook stays installed until the cycle removes it, so the task may call again after the end;
  // the step then no longer matches and nothing is calculated twice.
  if (b == nullptr || bg_step(b) != kBgRequested) return;
  b->bg_active = 1;
  const uint16_t code = dynsys_calc(b);
  b->error_code = code;
  b->bg_active = 0;
  // Has to be the last store: it releases the block to the cycle, which may then read the code,
  // change the lists or reset.
  set_bg_step(b, code == 0 ? kBgDone : kBgFailed);
}

// ---- cyclic functions ----

void dynsys_cycl_fct_error(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  const uint32_t info = b->error_code;
  pmod_write_error_fifo(kErrDynsysInit, &info);
  // The idle function takes over, so the error is entered once. The status stays 6 until mode 0 is
  // written.
  b->el.function = &dummy_fct;
}

// For failures found in the cycle itself; the error function enters the message in the next cycle.
void fail(DynsysBlock* b, uint16_t code) {
  b->error_code = code;
  set_status(b, kDsError);
  set_bg_step(b, kBgFailed);
  b->el.function = &dynsys_cycl_fct_error;
}

// One step of x' = A x + B u and y = C x + D u. The next state is collected in xn because every
// row needs the complete old state, and it is stored after the outputs, which may still need the
// old one.
void dynsys_cycl_fct_run(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  const unsigned n = b->n;
  const auto m = static_cast<unsigned>(b->m);
  const float u[2] = {source_value(b->in[0]), source_value(b->in[1])};
  float xn[kStates] = {};
  for (unsigned i = 0; i < n; ++i) {
    float s = 0.0f;
    for (unsigned j = 0; j < n; ++j) s += b->a[i * n + j] * b->x[j];
    for (unsigned j = 0; j < m && j < 2; ++j) s += b->b[i * m + j] * u[j];
    xn[i] = s;
  }
  if (status(b) == kDsSettling) {
    // Outputs start in the cycle in which the count reaches 0: with settle = 3 the first two calls
    // advance the states alone and the third also writes outputs.
    if (b->settle > 0) --b->settle;
    if (b->settle == 0) {
      set_status(b, kDsRunning);
      b->settle = b->settle_reload;
    }
  }
  if (status(b) == kDsRunning) {
    const float* xs = b->new_state != 0 ? xn : b->x;
    const auto p = static_cast<unsigned>(b->p > 0 ? b->p : 0);
    for (unsigned r = 0; r < 2; ++r) {
      // Output 2 is left untouched unless C has a second row; output 1 is written even without C
      // and is then 0.
      if (r == 1 && p < 2) break;
      float y = 0.0f;
      if (r < p)
        for (unsigned j = 0; j < n; ++j) y += b->c[r * n + j] * xs[j];
      if (b->d_present != 0)
        for (unsigned j = 0; j < m && j < 2; ++j) y += b->d[r * m + j] * u[j];
      // The multiplier is a source too and is read anew in each running cycle.
      put_f32(b, r == 0 ? kDsOut1 : kDsOut2, source_value(b->mult[r]) * y);
    }
  }
  for (unsigned i = 0; i < n; ++i) b->x[i] = xn[i];
}

// One index of the calculated matrices per cycle, then zero states.
void dynsys_cycl_fct_tr_out(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  const unsigned k = b->bg_step;
  const unsigned n = b->n;
  const auto m = static_cast<unsigned>(b->m);
  const auto p = static_cast<unsigned>(b->p > 0 ? b->p : 0);
  // Ends after the n * n elements of A. The states return to zero, while the status stays 7.
  if (k >= n * n) {
    for (unsigned i = 0; i < kStates; ++i) b->x[i] = 0.0f;
    b->bg_step = 0;
    b->el.function = &dummy_fct;
    return;
  }
  // State 1 shows the index, states 2 to 5 the elements of A, B, C and D at it, or 0 past a
  // matrix's end. Example: n = 3 with one input shows B at indices 0..2 and 0 at 3..8.
  b->x[0] = static_cast<float>(k);
  b->x[1] = b->a[k];
  b->x[2] = k < n * m ? b->b[k] : 0.0f;
  b->x[3] = k < n * p ? b->c[k] : 0.0f;
  b->x[4] = b->d_present != 0 && k < p * m ? b->d[k] : 0.0f;
  b->bg_step = static_cast<uint16_t>(k + 1);
}

void dynsys_cycl_fct_calcinbg(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  const uint16_t step = bg_step(b);
  // Steps up to 2 mean the calculation has not ended; the cycle looks again next time.
  if (step <= kBgRequested) return;
  // Slot and memory service are returned on success and on failure alike, before the block moves
  // on, so another block can start.
  dynsys_stop_calcinbg(b);
  if (step == kBgFailed) {
    set_status(b, kDsError);
    b->el.function = &dynsys_cycl_fct_error;
  } else if ((b->par[kDsMode] & kModeMatrixOut) != 0) {
    set_status(b, kDsMatrixOutput);
    // From here the word counts output indices, starting at element 0.
    b->bg_step = 0;
    b->el.function = &dynsys_cycl_fct_tr_out;
  } else {
    set_status(b, kDsSettling);
    b->el.function = &dynsys_cycl_fct_run;
  }
}

// The default pole set of a two-mass observer: a damped pair at w and a
// double real pole -w, w from the natural frequency of mass 1.
void calc_eigenvalues(DynsysBlock* b, unsigned count) {
  b->w0 = std::sqrt(b->a[0] / b->a[3]);
  const float w = b->count[kListT1] == 1 ? b->t1[0] * b->w0 : 2.0f * b->w0;
  const float zeta = b->count[kListT2] == 1 ? b->t2[0] : 0.7f;
  const float re = -zeta * w;
  const float im = w * std::sqrt(1.0f - zeta * zeta);
  const float pre[4] = {re, re, -w, -w};
  const float pim[4] = {im, -im, 0.0f, 0.0f};
  // Three poles are the pair and one real pole; a disturbance design takes all four.
  for (unsigned k = 0; k < count && k < 4; ++k) {
    b->t1[k] = pre[k];
    b->t2[k] = pim[k];
  }
  // The counts now describe full pole lists, which the pole checks that follow in
  // check_configuration rely on.
  b->count[kListT1] = b->count[kListT2] = static_cast<uint16_t>(count);
}

// The checks of the configuration; 0, or the code.
uint16_t check_configuration(DynsysBlock* b) {
  const uint32_t mode = b->par[kDsMode];
  const uint32_t kind = kind_of(mode);
  const uint32_t design = design_of(mode);
  const uint16_t na = b->count[kListA], nb = b->count[kListB], nc = b->count[kListC], nd = b->count[kListD];
  unsigned n = 0;
  unsigned m = 0;
  if (two_mass(kind)) {
    for (unsigned k = 0; k < 4; ++k)
      if (!(b->a[k] > 0.0f)) return kCodeTwoMassPar;
    // Frictions may be zero, unlike stiffness, damping and the inertias, which the model or the
    // pole defaults divide by or which must be entered.
    if (!(b->a[4] >= 0.0f && b->a[5] >= 0.0f)) return kCodeTwoMassPar;
    n = 3;
    m = kind == kKindTwoMass ? 1 : 2;
  } else if (kind != kKindNone) {
    while ((n + 1) * (n + 1) <= na) ++n;
    // The count must be a square: 9 values give n = 3, while 8 values stop at n = 2 and are
    // refused because 4 is not 8.
    if (n == 0 || n * n != na) return kCodeACount;
    m = nb / n;
    // Two inputs are all the block has.
    if (m < 1 || m > 2 || m * n != nb) return kCodeBCount;
  }
  unsigned p = 0;
  if (nc != 0) {
    if (n == 0 || nc % n != 0) return kCodeCCount;
    p = nc / n;
  }
  // D is optional, but when given needs one value per pair of output and input.
  if (nd != 0 && nd != p * m) return kCodeDCount;
  b->n = static_cast<uint16_t>(n);
  b->m = static_cast<int8_t>(m);
  b->p = static_cast<int8_t>(p);
  b->d_present = nd != 0 ? 1 : 0;
  const bool poles = design == kDesPoles || design == kDesPolesDist;
  // Fewer than two T1 values ask for the default pole set, which exists for the two-mass kinds
  // alone: kind 5 without, kinds 3 and 4 with a disturbance state.
  if (poles && b->count[kListT1] < 2) {
    const bool kind_ok = design == kDesPoles ? kind == kKindTwoMass : (kind == kKindTwoMass1 || kind == kKindTwoMass2);
    if (b->count[kListT2] > 1 || !kind_ok || (b->count[kListT1] == 1 && !(b->t1[0] > 0.0f)))
      return kCodeDefaultPoles;
    if (b->count[kListT2] == 1 && !(b->t2[0] >= 0.0f && b->t2[0] <= 1.0f)) return kCodeZeta;
    calc_eigenvalues(b, design == kDesPoles ? n : n + 1);
  }
  if (poles) {
    const unsigned np = b->count[kListT1];
    if (np != b->count[kListT2]) return kCodeDefaultPoles;
    // One pole per state of the observer, so a disturbance design on three states needs four.
    if (np != (design == kDesPoles ? n : n + 1)) return kCodePoleCount;
    // Neighbours are compared from index 0 in steps of two, so a complex pair has to be entered
    // side by side at 0/1 or 2/3. Imaginary parts must cancel; real parts must agree only if the
    // pair is complex, so two different real poles pass.
    for (unsigned k = 0; k + 1 < np && k < 4; k += 2) {
      if (std::fabs(b->t2[k] + b->t2[k + 1]) > kEps) return kCodeConjugate;
      if (std::fabs(b->t2[k]) > kEps && std::fabs(b->t1[k] - b->t1[k + 1]) > kEps) return kCodeConjugate;
    }
  }
  if (design == kDesRiccati || design == kDesPoles) {
    // Input 2 is needed for the measured value, which leaves room for one plant input.
    if (m != 1) return kCodeInputs;
    if (p < 1 && kind != kKindTwoMass) return kCodeNoOutput;
    if (nd != 0) return kCodeD;
    if (design == kDesRiccati) {
      if (b->count[kListT1] != n) return kCodeT1Count;
      for (unsigned k = 0; k < n; ++k)
        if (!(b->t1[k] > kEps)) return kCodeT1Value;
    }
  }
  if (disturbance(design)) {
    // One input drives the plant and the last one is turned into the disturbance state.
    if (m < 2) return kCodeInputs;
    if (p < 1 && kind != kKindTwoMass1 && kind != kKindTwoMass2) return kCodeNoOutput;
    if (nd != 0) return kCodeD;
    // The disturbance state is added on top, and five states are the most the block holds.
    if (n > 4) return kCodeStates;
    if (design == kDesRiccatiDist) {
      const unsigned nt = b->count[kListT1];
      if (nt == 0) return kCodeT1Count;
      // A single value is the weight of the disturbance state, and the plant states get 0.01.
      // Example: n = 3 and v = 5 give 0.01, 0.01, 0.01, 5.
      if (nt == 1) {
        const float v = b->t1[0];
        if (!(v > kEps)) return kCodeT1Value;
        for (unsigned k = 0; k < n; ++k) b->t1[k] = 0.01f;
        b->t1[n] = v;
      } else {
        for (unsigned k = 0; k < nt; ++k)
          if (!(b->t1[k] > kEps)) return kCodeT1Value;
      }
    }
  }
  if ((design == kDesRiccati || design == kDesRiccatiDist) && par_f32(b, kDsT2) == 0.0f) {
    b->t2[0] = 10.0f;
    put_f32(b, kDsT2, 10.0f);
  }
  // A negative lambda is caught here; one above 1 passes and is refused by dynsys_calc with its
  // own code.
  if ((mode & kModeOutputDesign) != 0 && par_f32(b, kDsLambda) < 0.0f) return kCodeLambdaSign;
  return 0;
}

// ---- the observer design of the model-based feedback ----

// The record's two-mass model (motor driven by the q current, the load
// under a constant disturbance) as a block configuration of that kind.
uint16_t observer_design(MbObserver* rec) {
  // A temporary block on the stack: it is never listed and takes no background slot, so check and
  // calculation run directly in the caller.
  DynsysBlock b{};
  // dynsys_calc clears the states through this pointer, which dynsys_reset would otherwise have
  // set.
  b.x = reinterpret_cast<float*>(&b.par[kDsState1]);
  b.par[kDsMode] = rec->mode;
  // Stiffness, damping, driven inertia, other inertia, their frictions, gain.
  // The block's two-mass model needs a damping above 0; an undamped
  // coupling gets the smallest one.
  const float damp = rec->damp > kEps ? rec->damp : kEps;
  const float model[7] = {rec->stiff, damp, rec->j1, rec->j2, rec->visc1, rec->visc2, rec->kt};
  for (unsigned k = 0; k < 7; ++k) b.a[k] = model[k];
  b.count[kListA] = 7;
  for (unsigned k = 0; k < 4; ++k) b.t1[k] = rec->design[k];
  b.count[kListT1] = 4;
  b.t2[0] = rec->design[4];
  b.count[kListT2] = 1;
  // Needed besides the list entry, because the default weight is chosen by this parameter being 0.
  put_f32(&b, kDsT2, rec->design[4]);
  put_f32(&b, kDsLambda, rec->mix);
  put_f32(&b, kDsT4, rec->p1629);
  b.tc = rec->ts;
  b.inv_tc = rec->inv_ts;
  uint16_t code = check_configuration(&b);
  if (code == 0) code = dynsys_calc(&b);
  // Returns before the record's matrices are touched, so a failed design leaves the earlier ones
  // in place.
  if (code != 0) return code;
  // A fourth-order observer of two inputs and one output.
  if (b.n != 4 || b.m != 2 || b.p != 1) return kCodeStates;
  for (unsigned k = 0; k < 16; ++k) rec->am[k] = b.a[k];
  for (unsigned k = 0; k < 8; ++k) rec->bm[k] = b.b[k];
  for (unsigned k = 0; k < 4; ++k) rec->cm[k] = b.c[k];
  rec->dm[0] = b.d[0];
  rec->dm[1] = b.d[1];
  for (float& v : rec->x) v = 0.0f;
  return 0;
}

void dynsys_cycl_fct_waitforinit(void* argument);

void dynsys_cycl_fct_init(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  // The slot was free a cycle ago but is claimed only below, so another owner may have come first.
  if (glax->background_hook != &drv_empty_fct) {
    // Taken meanwhile by another calculation: wait again.
    set_status(b, kDsWaiting);
    b->el.function = &dynsys_cycl_fct_waitforinit;
    return;
  }
  const uint16_t code = check_configuration(b);
  if (code != 0) {
    fail(b, code);
    return;
  }
  const uint32_t mode = b->par[kDsMode];
  b->new_state = (mode & (kModeNewState | kModeOutputDesign)) != 0 ? 1 : 0;
  // The service is entered before the hook is set, so a memory request of the calculation finds it
  // in place.
  enter_cycsysfct(&b->mem_el, &dynsys_memory_service, b);
  // The argument goes in before the hook that reads it.
  glax->background_arg = b;
  glax->background_hook = &dynsys_background;
  set_status(b, kDsCalculating);
  b->el.function = &dynsys_cycl_fct_calcinbg;
}

void dynsys_cycl_fct_waitforinit(void* argument) {
  auto* b = static_cast<DynsysBlock*>(argument);
  if (glax->background_hook != &drv_empty_fct) return;
  set_status(b, kDsChecking);
  // Set before the hook is installed, so the background finds a valid request on its first call.
  set_bg_step(b, kBgRequested);
  b->el.function = &dynsys_cycl_fct_init;
}

// ---- parameter writes ----

// 0 at status 0, else 1 after 1021.
uint16_t refuse_unless_idle(const DynsysBlock* b) {
  if (status(b) == kDsIdle) return 0;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return 1;
}

// Mode 0 resets from any status; another mode is accepted when idle and starts the block. As a
// reset empties the lists, the order is mode 0, then lists and inputs, then the mode.
void dynsys_wr_mode(ParIdWrRec* rec) {
  DynsysBlock* b = ds_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode == 0) {
    if (holds_slot(b) && bg_step(b) == kBgRequested && b->bg_active != 0) {
      b->el.function = &dynsys_cycl_fct_reset_wait;  // the calculation ends first
      return;
    }
    dynsys_reset(b);
    return;
  }
  if (refuse_unless_idle(b) != 0) return;
  const uint32_t kind = kind_of(mode);
  const uint32_t design = design_of(mode);
  bool ok = kind <= kKindTwoMass && design <= kDesPolesDist && (mode & kModeReserved) == 0;
  if (ok && (mode & kModeOutputDesign) != 0) {
    if (design == kDesNone) ok = false;
    // The output design reads twist and speed 1 from the first two states, so it needs a two-mass
    // kind that fits the design. Example: 0x1203 is kind 3 with design 2 and passes, 0x1205 is
    // kind 5 with design 2 and is refused.
    if (design == kDesRiccati || design == kDesPoles) ok = ok && kind == kKindTwoMass;
    if (disturbance(design)) ok = ok && (kind == kKindTwoMass1 || kind == kKindTwoMass2);
  }
  if (!ok) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  b->par[kDsMode] = mode;
  set_status(b, kDsWaiting);
  b->el.function = &dynsys_cycl_fct_waitforinit;
}

// Parameters 1..6 append to their list.
void dynsys_wr_list(ParIdWrRec* rec) {
  DynsysBlock* b = ds_of(rec);
  if (refuse_unless_idle(b) != 0) return;
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kR4Max, kR4Max) != 0) return;
  // Parameters 1..6 lie in the same order as ListIndex, so the difference is the list.
  const unsigned l = rec->fb_par_index - kDsA;
  if (b->count[l] >= kListSize[l]) {
    const uint32_t info = parid::FctBlkParId(kFbTypeDynsys, rec->fb_par_index, 0);
    pmod_write_error_resp(kErrDynsysListFull, &info);
    return;
  }
  // Three writes to parameter 2 fill b[0], b[1] and b[2]; the parameter itself reads back the last
  // value.
  list(b, l)[b->count[l]++] = v;
  b->par[rec->fb_par_index] = std::bit_cast<uint32_t>(v);
}

// Accepts any finite value; the limits of lambda are tested once the mode is written.
void dynsys_wr_output_design(ParIdWrRec* rec) {
  DynsysBlock* b = ds_of(rec);
  if (refuse_unless_idle(b) != 0) return;
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kR4Max, kR4Max) == 0) put_f32(b, rec->fb_par_index, v);
}

void dynsys_wr_input(ParIdWrRec* rec) {
  DynsysBlock* b = ds_of(rec);
  if (refuse_unless_idle(b) == 0) fctblk_wr_pos_input(rec, &b->in[rec->fb_par_index - kDsIn1]);
}

// ParID 0: the constant 1.
void dynsys_wr_multiplier(ParIdWrRec* rec) {
  DynsysBlock* b = ds_of(rec);
  if (refuse_unless_idle(b) != 0) return;
  IntFloSource& mult = b->mult[rec->fb_par_index - kDsMult1];
  if (rec_u16(rec) == 0) {
    mult = kConstOne;
    b->par[rec->fb_par_index] = 0;
    return;
  }
  fctblk_wr_pos_input(rec, &mult);
}

void dynsys_init_fct(void* instance) {
  auto* b = static_cast<DynsysBlock*>(instance);
  // Must precede the reset, which sets the function directly: an element with a non-zero function
  // counts as listed and would never be linked. The instance therefore has to arrive with this
  // function at 0.
  enter_cycfct_el(&b->el, &dummy_fct, b);
  dynsys_reset(b);
}

ParIdWrHandler dynsys_handler(unsigned p) {
  switch (p) {
    case kDsMode: return &dynsys_wr_mode;
    case kDsA:
    case kDsB:
    case kDsC:
    case kDsD:
    case kDsT1:
    case kDsT2: return &dynsys_wr_list;
    case kDsLambda:
    case kDsT4: return &dynsys_wr_output_design;
    case kDsIn1:
    case kDsIn2: return &dynsys_wr_input;
    case kDsMult1:
    case kDsMult2: return &dynsys_wr_multiplier;
    // Outputs, states and status have no write handler.
    default: return nullptr;
  }
}

FctBlkParInfo dynsys_parinfo[kDynsysParameters];

constexpr FctBlkInfo kDynsysInfo{dynsys_parinfo, &dynsys_init_fct,
                                 fctblk_type_attr(kDynsysParameters, sizeof(DynsysBlock))};

}  // namespace

void dynsys_block_place_types() {
  fctblk_fill_parinfo(dynsys_parinfo, kDynsysParameters, kFbTypeDynsys, &dynsys_handler);
  fctblk_info_tab[kFbTypeDynsys] = &kDynsysInfo;
}

// The cycle time is tested first because poles and discretization depend on it; a NaN, infinite or
// non-positive one gives the failed result without a design.
void dynsys_fb_init(MbObserver* rec) {
  const bool valid = std::isfinite(rec->ts) && rec->ts > 0.0f;
  rec->result = valid && observer_design(rec) == 0 ? kObsDesignDone : kObsDesignFailed;
}

}  // namespace drv
