// The torque-current ripple identification and compensation (see
// isq_ripple.h).
#include "drive/control/isq_ripple.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/ident/fft.h"
#include "drive/ident/pident.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kEps = 1.1920929e-7f;
// The table and sample angles are written out as numbers, so they hold only while kRippleSamples
// is 4096 and kRippleLut is 1024; a change of either size has to be repeated here.
constexpr float kSampleAngle = 0.0015339808f;  // 2 pi / 4096
constexpr float kLutAngle = 0.0061359233f;     // 2 pi / 1024
constexpr float kLutPerRad = 162.97466f;       // 1024 / (2 pi)
constexpr uint32_t kSamplesEnough = 4093;         // fewer samples leave the run without evaluation
// Limits the search and evaluation to 40 lines per pole pair until the product reaches
// kLinesAllAt. With 5 pole pairs 200 lines are used, with 12 pole pairs 480, and with 13 the
// product is 520 and all kRippleLines are taken.
constexpr uint32_t kMaxLinesPerPolePair = 40;
constexpr uint32_t kLinesAllAt = 520;
constexpr uint32_t kSubCosSinFirst = 23;          // sub-modes 23, 24: cosine and sine parts
constexpr uint32_t kSubGivenA = 21;               // sub-modes 21, 24 keep the given orders
constexpr uint32_t kSubGivenB = 24;
constexpr uint32_t kSubSearchA = 20;              // sub-modes 20, 23 search the orders
constexpr uint32_t kSubSearchB = 23;
// Start value of the falling bound in bg_eval: a line whose magnitude is not below it is never
// picked.
constexpr float kSearchBound = 100000.0f;
constexpr float kMaxSpeedShare = 0.2f;            // of the units per revolution, per second
constexpr float kMinSpeed = 1.0e-4f;
constexpr int32_t kMoveRevs = 2;
constexpr uint16_t kHomeValid = 0x200;
constexpr uint16_t kCtrlStateAboveOn = 15;

// Steps of the measurement (ParID 964); 0 while the background works.
enum : uint32_t {
  kStepWaitBackground = 0,
  kStepStart = 1,
  kStepSpeeds = 2,
  kStepAlloc = 3,
  kStepCtrlOn = 4,
  kStepWaitOn = 5,
  kStepHoming = 6,
  kStepWaitHomed = 7,
  kStepMove = 8,
  kStepWaitRevolution = 9,
  kStepSample = 10,
  kStepMoveBack = 11,
  kStepWaitBack = 12,
  kStepRemoveMean = 13,
  kStepFft = 14,
  kStepLines = 15,
  kStepEval = 16,
  kStepQuality = 17,
  kStepCtrlOff = 18,
  kStepWaitOff = 19,
  kStepQuickstop = 20,
  kStepFree = 21,
  kStepEnd = 22,
};

// Steps of the table generator.
enum : uint32_t {
  kGenAlloc = 1,
  kGenClear = 2,
  kGenPoints = 3,
  kGenSlopes = 4,
  kGenStart = 5,
};

IsqRipple& rp() { return glax->isq_ripple; }
PidentState& pi() { return glax->pident; }

void refuse(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// Maps an angle into [0, 2 pi). The final comparison is needed because a tiny negative remainder
// such as -1e-9 plus 2 pi rounds to 2 pi itself in float, which would lie outside the half-open
// range; it becomes 0.
float wrap(float a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0.0f) a += kTwoPi;
  return a >= kTwoPi ? 0.0f : a;
}

// The motor encoder's electrical angle plus the position offset, in [0, 2 pi).
float ripple_angle() {
  const EncoderInterface* e = glax->enc.motor_enc;
  if (e == nullptr) return wrap(rp().pos_offset);
  const float elec = static_cast<float>(e->raw_pos) * e->rad_per_incr * glax->ctrl.pole_pairs;
  return wrap(rp().pos_offset + wrap(elec));
}

// Returns 0 without a motor encoder. The speed limits derived from it then shrink to zero, and
// picc_init refuses to start.
float units_per_rev() {
  const EncoderInterface* e = glax->enc.motor_enc;
  return e != nullptr ? e->units_per_rev : 0.0f;
}

// The cyclic bits are refreshed before they are returned, so the waiting steps of cc_measure
// decide on the present state of the move and not on that of an earlier call.
uint32_t status_bits() {
  update_status_cyclic_bits();
  return glax->sgen.status_cyclic;
}

// cos(angle) for any angle, through the drive's fast sine and cosine.
float fast_cos(float angle) {
  float c = 0.0f;
  cos_fast(wrap(angle), &c);
  return c;
}
void fast_sincos(float angle, float* s, float* c) { sincos_fast(wrap(angle), s, c); }

// Both tables, allocated once and zeroed: false when the heap has no room
// (status 0x40).
bool ensure_tables() {
  IsqRipple& r = rp();
  if (r.harm != nullptr) return true;
  // One block holds both tables: the harmonic table first, the evaluated table kRippleEntries
  // entries later. The space is counted in RippleEntry, so RippleCoef must not grow larger than
  // that type.
  constexpr uint32_t kBytes = 2 * kRippleEntries * sizeof(RippleEntry);
  void* block = vtr_malloc(kBytes);
  if (block == nullptr) {
    r.status |= kRippleAllocFailed;
    return false;
  }
  std::memset(block, 0, kBytes);
  r.harm = static_cast<RippleEntry*>(block);
  r.coef = reinterpret_cast<RippleCoef*>(r.harm + kRippleEntries);
  return true;
}

// ---- compensation ----

void free_luts() {
  // comp_lut reads both arrays without a null test, so its cyclic element must be gone, or not yet
  // entered, before this runs.
  IsqRipple& r = rp();
  if (r.lut != nullptr) vtr_free(r.lut);
  if (r.slope != nullptr) vtr_free(r.slope);
  r.lut = nullptr;
  r.slope = nullptr;
  r.status &= ~kRippleLutReady;
}

// Linear interpolation between neighbouring points. An angle of 0.01 rad gives pos = 1.63, so the
// result is lut[1] plus 0.63 times slope[1]. The clamp covers an angle just below 2 pi whose
// product rounds up to 1024, one past the last element.
void comp_lut(void*) {
  IsqRipple& r = rp();
  const float x = ripple_angle();
  r.angle = x;
  const float pos = x * kLutPerRad;
  const int32_t k = std::clamp(static_cast<int32_t>(pos), int32_t{0}, kRippleLut - 1);
  r.current = r.lut[k] + (pos - static_cast<float>(k)) * r.slope[k];
}

// The prepared entry's amplitude and angle (or cosine and sine part) at the
// current i.
void at_current(const RippleCoef& c, float i, float* a, float* b) {
  const bool pos = i >= 0.0f;
  *a = c.a0 + i * (pos ? c.da_pos : c.da_neg);
  *b = c.phi0 + i * (pos ? c.dphi_pos : c.dphi_neg);
}

// The current-dependent compensation at the q-current set value: the
// prepared entries as amplitude and angle (mode 33) or as cosine and sine
// part (mode 34).
template <bool CosSin>
void comp_current(void*) {
  IsqRipple& r = rp();
  const float x = ripple_angle();
  r.angle = x;
  const float i = parid_row_f32(id::cctrl_set_isq);
  float sum = 0.0f;
  for (int16_t n = 0; n < r.prepared; ++n) {
    float a = 0.0f;
    float b = 0.0f;
    at_current(r.coef[n], i, &a, &b);
    if constexpr (CosSin) {
      float s = 0.0f;
      float c = 0.0f;
      fast_sincos(r.coef[n].order * x, &s, &c);
      sum += a * c + b * s;
    } else {
      sum += a * fast_cos(b + r.coef[n].order * x);
    }
  }
  r.current = sum;
}

// The evaluated table from the harmonic table: the entries with an order
// packed at its front, with slopes over the current when entry 0 holds
// valid measurement currents (a < b < c, a negative, c positive).
void cc_spec_init() {
  IsqRipple& r = rp();
  r.status |= kRipplePrepared;
  const RippleEntry& ref = r.harm[0];
  const float a = ref.pair[2][0];
  const float b = ref.pair[0][0];
  const float c = ref.pair[1][0];
  // The strict order also keeps every divisor below away from zero. If it fails, the cleared
  // slopes stay 0 and pair 0 is applied at any current.
  const bool slopes = a < -kEps && c > kEps && a < b && b < c;
  std::memset(r.coef, 0, kRippleEntries * sizeof(RippleCoef));
  int16_t count = 0;
  for (int32_t n = 0; n < kRippleEntries; ++n) {
    const RippleEntry& h = r.harm[n];
    // Entries with order 0 are left out, which includes entry 0 when it holds the measurement
    // currents. Written as a negation, the test also drops a NaN.
    if (!(h.order > 0.0f)) continue;
    RippleCoef& k = r.coef[count++];
    k.order = h.order;
    const float a0 = h.pair[0][0], p0 = h.pair[0][1];
    const float a1 = h.pair[1][0], p1 = h.pair[1][1];
    const float a2 = h.pair[2][0], p2 = h.pair[2][1];
    k.a0 = a0;
    k.phi0 = p0;
    if (!slopes) continue;
    // With b on the positive side, the segment b..c is extended back to i = 0, and the negative
    // slope runs from there to a. For a = -4, b = 1, c = 5 and amplitudes a2 = 0.5, a0 = 0.2, a1 =
    // 0.6, da_pos is 0.1, the value at zero 0.1 and da_neg -0.1; at -4 this gives 0.5 again.
    if (b >= 0.0f) {
      const float e = 1.0f / (c - b);
      const float g = 1.0f / (-a);
      k.da_pos = (a1 - a0) * e;
      k.a0 = a0 - k.da_pos * b;
      k.dphi_pos = (p1 - p0) * e;
      k.phi0 = p0 - k.dphi_pos * b;
      k.da_neg = -(a2 - k.a0) * g;
      k.dphi_neg = -(p2 - k.phi0) * g;
    } else {
      // The mirrored case: the segment a..b is extended up to i = 0 and the positive slope runs
      // from there to c. Both e and g are negative here, which the signs in the lines below take
      // into account. For a = -5, b = -1, amplitudes 0.7 and 0.3, da_neg is -0.1 and the value at
      // zero 0.2.
      const float e = -1.0f / c;
      const float g = -1.0f / (b - a);
      k.da_neg = (a2 - a0) * g;
      k.dphi_neg = (p2 - p0) * g;
      k.a0 = a0 - k.da_neg * b;
      k.phi0 = p0 - k.dphi_neg * b;
      k.da_pos = -(a1 - k.a0) * e;
      k.dphi_pos = -(p1 - k.phi0) * e;
    }
  }
  r.prepared = count;
  r.status |= kRippleActive;
}

// The look-up table generator, one part per cycle.
void cc_lut_gen(void*) {
  IsqRipple& r = rp();
  switch (r.gen_step) {
    case kGenAlloc: {
      r.status &= ~(kRippleLutReady | kRippleAllocFailed);
      free_luts();
      r.lut = static_cast<float*>(vtr_malloc(kRippleLut * sizeof(float)));
      r.slope = static_cast<float*>(vtr_malloc(kRippleLut * sizeof(float)));
      // If either array is missing, both are released, the mode returns to off and the generator
      // removes itself, so a later mode write can start again.
      if (r.lut == nullptr || r.slope == nullptr) {
        free_luts();
        pmod_write_error_fifo(kErrNoMemory, nullptr);
        r.status |= kRippleAllocFailed;
        r.mode = kRippleModeOff;
        delete_cycsysfct(&r.gen_el);
        r.gen_el.function = nullptr;
        return;
      }
      // The angle each harmonic advances from one table point to the next. Computing it once here
      // leaves one multiplication per entry for each point.
      for (int32_t n = 0; n < kRippleEntries; ++n) r.step_angle[n] = r.harm[n].order * kLutAngle;
      r.gen_index = 0;
      r.gen_step = kGenClear;
      return;
    }
    case kGenClear:
      r.lut[r.gen_index] = 0.0f;
      r.slope[r.gen_index] = 0.0f;
      if (++r.gen_index >= kRippleLut) {
        r.gen_index = 0;
        r.gen_step = kGenPoints;
      }
      return;
    case kGenPoints: {
      const float k = static_cast<float>(r.gen_index);
      float sum = 0.0f;
      for (int32_t n = 0; n < kRippleEntries; ++n) {
        // Orders of 512 and above cannot be represented on 1024 points.
        if (!(r.step_angle[n] < kPi)) continue;
        const RippleEntry& h = r.harm[n];
        // Only pair 0 enters the table, as amplitude and angle; this form does not depend on the
        // current. The product is reduced to one turn before the angle is added.
        sum += h.pair[0][0] * fast_cos(h.pair[0][1] + std::fmod(r.step_angle[n] * k, kTwoPi));
      }
      r.lut[r.gen_index] = sum;
      if (++r.gen_index >= kRippleLut) {
        // The slope step looks back at the previous point, so it starts at index 1.
        r.gen_index = 1;
        r.gen_step = kGenSlopes;
      }
      return;
    }
    case kGenSlopes:
      if (r.gen_index < kRippleLut) {
        r.slope[r.gen_index - 1] = r.lut[r.gen_index] - r.lut[r.gen_index - 1];
        ++r.gen_index;
      } else {
        // The table is periodic: behind the last point follows point 0, so the interpolation runs
        // on without a jump when the angle wraps.
        r.slope[kRippleLut - 1] = r.lut[0] - r.lut[kRippleLut - 1];
        r.gen_step = kGenStart;
      }
      return;
    default:
      enter_cycsysfct(&r.comp_el, &comp_lut, nullptr);
      r.status |= kRipplePrepared;
      delete_cycsysfct(&r.gen_el);
      r.gen_el.function = nullptr;
      r.status |= kRippleLutReady | kRippleActive;
      return;
  }
}

// Switches either form of compensation off, also while the table is still being generated. Both
// cyclic elements are removed before the arrays they use are freed. The harmonic and evaluated
// tables stay allocated and keep their contents.
void comp_off() {
  IsqRipple& r = rp();
  r.current = 0.0f;
  r.status &= ~(kRippleActive | kRipplePrepared);
  delete_cycsysfct(&r.comp_el);
  r.comp_el.function = nullptr;
  delete_cycsysfct(&r.gen_el);
  r.gen_el.function = nullptr;
  free_luts();
  r.mode = kRippleModeOff;
}

// Switching from one compensation mode to another needs a write of off in between, because a new
// mode is refused while one is active or its table is being generated. Off is accepted even if no
// tables exist.
void wr_mode(ParIdWrRec* rec) {
  IsqRipple& r = rp();
  const uint32_t mode = rec_u32(rec);
  if ((r.status & kRippleMeasuring) != 0) return;  // ignored during a measurement
  if (mode == kRippleModeOff) {
    comp_off();
    return;
  }
  if (r.harm == nullptr) {
    pmod_write_error_resp(kErrParMissing, nullptr);
    return;
  }
  if ((r.status & kRippleActive) != 0 || r.gen_el.function != nullptr) {
    refuse(kErrParMissing, id::isq_ripple_mode);
    return;
  }
  switch (mode) {
    case kRippleModeLut:
      r.mode = mode;
      r.gen_step = kGenAlloc;
      enter_cycsysfct(&r.gen_el, &cc_lut_gen, nullptr);
      return;
    case kRippleModeAmpAngle:
    case kRippleModeCosSin:
      r.mode = mode;
      // The coefficients must be complete before comp_current is entered, since it reads them from
      // its first call on.
      cc_spec_init();
      enter_cycsysfct(&r.comp_el, mode == kRippleModeAmpAngle ? &comp_current<false> : &comp_current<true>, nullptr);
      return;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
}

// The offset shifts the angle that both the samples and the compensation refer to, so it is locked
// while either runs. ref_system changes only after the new offset has been accepted.
void wr_ref_system(ParIdWrRec* rec) {
  IsqRipple& r = rp();
  const uint8_t v = rec_u8(rec);
  if ((r.status & (kRippleMeasuring | kRippleActive)) != 0) {
    refuse(kErrParMissing, id::isq_ripple_mode);
    return;
  }
  if (v == 0) {
    r.pos_offset = 0.0f;
  } else if (v == 1) {
    const float commut = parid_row_f32(id::motor_commutation_offset);
    // The negated comparison refuses a NaN as well as an offset beyond one turn.
    if (!(std::fabs(commut) <= kTwoPi)) {
      refuse(kErrParMissing, id::motor_commutation_offset);
      return;
    }
    // The commutation offset in electrical radians, within the position
    // offset's own range.
    r.pos_offset = wrap(commut * static_cast<float>(parid_row_u8(id::motor_pole_pairs)));
  } else {
    pmod_write_error_resp(kErrParMissing, nullptr);
    return;
  }
  r.ref_system = v;
}

void wr_pos_offset(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kTwoPi) == 0) rp().pos_offset = v;
}

void wr_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // Converts the maximum speed from revolutions per minute to units per second: 3000 with 360
  // units per revolution gives 18000. The sign of the accepted value selects the direction of the
  // measuring move; picc_init applies a much narrower limit at the start.
  const float limit = parid_row_f32(id::motor_max_speed) / 60.0f * units_per_rev();
  if (check_range_fl(v, -std::fabs(limit), std::fabs(limit)) == 0) rp().speed = v;
}

// ParID 886: the pair index 0..2; -1 clears the harmonic table, 256 copies
// the evaluated table over it. Either way the tables exist afterwards.
void wr_pair_index(ParIdWrRec* rec) {
  IsqRipple& r = rp();
  const int32_t v = rec_i32(rec);
  constexpr int32_t kClear = -1;
  constexpr int32_t kCopy = 256;
  // The copy command lies outside the index range and is therefore tested first. A refused value
  // returns before any memory is allocated.
  if (v != kCopy && check_range_i4(v, kClear, kRipplePairs - 1) != 0) return;
  if (!ensure_tables()) {
    pmod_write_error_resp(kErrNoMemory, nullptr);
    return;
  }
  if (v == kClear) {
    std::memset(r.harm, 0, kRippleEntries * sizeof(RippleEntry));
    r.pair_index = 0;
  } else if (v == kCopy) {
    // A plain byte copy: the fields of an evaluated entry land in the places of the harmonic
    // entry, where the data ParIDs can read them.
    std::memcpy(r.harm, r.coef, kRippleEntries * sizeof(RippleEntry));
    r.pair_index = 0;
  } else {
    r.pair_index = v;
  }
}

void wr_data_index(ParIdWrRec* rec) {
  IsqRipple& r = rp();
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, -1, kRippleEntries - 1) != 0) return;
  // Writing -1 starts a transfer of the whole table at entry 0 with auto-increment; an index of 0
  // or more selects one entry, which stays selected.
  r.auto_inc = v < 0 ? 1 : 0;
  r.data_index = v < 0 ? 0 : v;
}

// The harmonic table's data ParIDs: a read (no record) fills the variable
// from the indexed entry, a write stores into it. Reads and writes of B
// advance the index while auto-increment is on.
void wr_data(ParIdWrRec* rec) {
  IsqRipple& r = rp();
  // A read brings no record, so the ParID being served is taken from cob_parid.
  const uint16_t parid = rec != nullptr ? rec->parid : cob_parid;
  if (r.harm == nullptr) {
    refuse(kErrParMissing, id::isq_ripple_data_idx);
    return;
  }
  if (rec == nullptr && parid == id::isq_ripple_data_freq && (r.status & kRippleDataValid) == 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  float v = 0.0f;
  if (rec != nullptr) {
    v = rec_f32(rec);
    if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  }
  RippleEntry& e = r.harm[std::clamp(r.data_index, int32_t{0}, kRippleEntries - 1)];
  float* field = nullptr;
  float* var = nullptr;
  // The pair index applies only to the A, B and angle ParIDs. The quadrant ParIDs address pair 1
  // or 2 directly, whatever index is set.
  const int32_t p = std::clamp(r.pair_index, int32_t{0}, kRipplePairs - 1);
  switch (parid) {
    case id::isq_ripple_data_freq: field = &e.order; var = &r.rw_order; break;
    case id::isq_ripple_data_par_a: field = &e.pair[p][0]; var = &r.rw_a; break;
    case id::isq_ripple_data_angle:
    case id::isq_ripple_data_par_b: field = &e.pair[p][1]; var = &r.rw_b; break;
    case id::isq_ripple_data_amplitude_quadrant1: field = &e.pair[1][0]; var = &r.rw_q1_a; break;
    case id::isq_ripple_data_angle_quadrant1: field = &e.pair[1][1]; var = &r.rw_q1_b; break;
    case id::isq_ripple_data_amplitude_quadrant3: field = &e.pair[2][0]; var = &r.rw_q3_a; break;
    case id::isq_ripple_data_angle_quadrant3: field = &e.pair[2][1]; var = &r.rw_q3_b; break;
    default: return;
  }
  if (rec != nullptr) *field = v;
  *var = *field;
  const bool b = parid == id::isq_ripple_data_angle || parid == id::isq_ripple_data_par_b;
  // B closes an entry, so order and A have to be transferred before it. After the last entry the
  // index returns to 0, auto-increment ends and the table counts as valid, which also unlocks
  // reading the orders.
  if (b && r.auto_inc != 0 && ++r.data_index >= kRippleEntries) {
    r.data_index = 0;
    r.auto_inc = 0;
    r.status |= kRippleDataValid;
  }
}

// ---- measurement ----

void fail(uint32_t error_bit) {
  // The error bit stays set until the next measurement starts and decides in measure_end whether
  // the data becomes valid. An argument of 0 marks the run as failed without giving a specific
  // reason.
  IsqRipple& r = rp();
  pi().quality = 0.0f;
  r.status |= kRippleError;
  pi().error_bits |= error_bit;
}

// A failed internal write: its error into the error FIFO, then the step's
// error bit.
void write_failed(uint16_t error, uint32_t error_bit) {
  pmod_write_error_fifo(error, &resp_error_add_info);
  fail(error_bit);
}

// Hands `fct` to the background slot once it is free; true when handed.
bool to_background(StepFct fct) {
  DrvAxisRecord& ax = *glax;
  // The empty function marks a free slot. When it is occupied the step stays unchanged, so
  // cc_measure tries again at its next call; this is why the callers can ignore the result.
  if (ax.background_hook != &drv_empty_fct) return false;
  // The waiting step has to be set before the function is hooked in. In the reverse order, a
  // background job that finished at once would have its next step overwritten.
  pi().step = kStepWaitBackground;
  ax.background_hook = fct;
  return true;
}

void background_done(uint32_t next) {
  // The slot is released before the next step becomes visible, so a step that hands over another
  // job finds it free.
  glax->background_hook = &drv_empty_fct;
  pi().step = next;
}

void bg_matrix_alloc() {
  IsqRipple& r = rp();
  r.samples = _matrix(1, kRippleSamples);
  // Rows 0 and 1 take the real and imaginary parts, rows 2 and 3 magnitude and angle. kStepLines
  // later turns row 1 into the sine part.
  r.spectrum = _matrix(4, kRippleLines);
  if (r.samples.row == nullptr || r.spectrum.row == nullptr) {
    mfree(&r.samples);
    mfree(&r.spectrum);
    fail(0);
    background_done(kStepCtrlOff);
    return;
  }
  // Counts the entries that already have an order. If there are none, bg_eval searches the orders
  // in every sub-mode.
  int16_t given = kRippleEntries;
  for (int32_t n = 0; n < kRippleEntries; ++n)
    if (r.harm[n].order < kEps) --given;
  r.given = given;
  background_done(kStepCtrlOn);
}

void bg_fft() {
  IsqRipple& r = rp();
  const EncoderInterface* e = glax->enc.motor_enc;
  const float dir = e != nullptr ? static_cast<float>(e->dir) : 1.0f;
  // Samples taken while the angle fell run in the order of a rising angle.
  if (dir * r.speed < 0.0f) std::reverse(r.samples.row[0], r.samples.row[0] + kRippleSamples);
  // The transform of real samples has N/2 + 1 distinct lines, 2049 for 4096 samples. They go into
  // temporary matrices, of which only the first kRippleLines are kept.
  constexpr int32_t kHalf = kRippleSamples / 2 + 1;
  Matrix re = _matrix(1, kHalf);
  Matrix im = _matrix(1, kHalf);
  if (re.row == nullptr || im.row == nullptr) {
    mfree(&re);
    mfree(&im);
    fail(0);
    background_done(kStepCtrlOff);
    return;
  }
  if (fft(&r.samples, &re, &im) != 0) {
    mfree(&re);
    mfree(&im);
    fail(kRippleErrFft);
    background_done(kStepQuickstop);
    return;
  }
  std::copy(re.row[0], re.row[0] + kRippleLines, r.spectrum.row[0]);
  std::copy(im.row[0], im.row[0] + kRippleLines, r.spectrum.row[1]);
  mfree(&re);
  mfree(&im);
  // kStepRemoveMean left the index at the end of the samples; kStepLines needs it at 0.
  r.work_index = 0;
  background_done(kStepLines);
}

// The spectral line of an order, or -1 when it lies outside the spectrum.
int32_t line_of(float order) {
  if (!(order >= 0.0f)) return -1;
  const float line = std::nearbyint(order);
  if (line >= static_cast<float>(rp().lines)) return -1;
  return static_cast<int32_t>(line);
}

// Fills the selected pair of each entry from the spectrum. For sub-modes 21 and 24 entry 0 is
// reserved for the mean current and the position offset, which cc_spec_init later reads as the
// measurement current of this pair.
void bg_eval() {
  IsqRipple& r = rp();
  const uint32_t s = pi().sub_mode;
  const bool keep_given = s == kSubGivenA || s == kSubGivenB;
  const bool search = s == kSubSearchA || s == kSubSearchB || r.given == 0;
  const int32_t first = keep_given ? 1 : 0;
  const float* mag = r.spectrum.row[2];
  if (search) {
    float bound = kSearchBound;
    for (int32_t n = first; n < kRippleEntries; ++n) {
      int32_t best = -1;
      for (uint32_t k = 0; k < r.lines; ++k)
        if (mag[k] < bound && (best < 0 || mag[k] > mag[best])) best = static_cast<int32_t>(k);
      if (best < 0) {
        r.harm[n].order = 0.0f;
        continue;
      }
      r.harm[n].order = static_cast<float>(best);
      bound = mag[best];
    }
  }
  const int32_t p = std::clamp(r.pair_index, int32_t{0}, kRipplePairs - 1);
  // pair_sel is the first of two neighbouring rows: 0 stores cosine and sine parts, 2 stores
  // magnitude and angle.
  const uint32_t row = r.pair_sel;
  if (keep_given) {
    r.harm[0].order = 0.0f;
    r.harm[0].pair[p][0] = r.mean;
    r.harm[0].pair[p][1] = r.pos_offset;
  }
  for (int32_t n = first; n < kRippleEntries; ++n) {
    const int32_t line = line_of(r.harm[n].order);
    r.harm[n].pair[p][0] = line < 0 ? 0.0f : r.spectrum.row[row][line];
    r.harm[n].pair[p][1] = line < 0 ? 0.0f : r.spectrum.row[row + 1][line];
  }
  background_done(kStepQuality);
}

// Rebuilds the samples from the chosen lines and compares the remainder with the original. The
// model uses the cosine and sine rows, so the result does not depend on which form was stored in
// the table.
void bg_quality() {
  IsqRipple& r = rp();
  const float* x = r.samples.row[0];
  const float* re = r.spectrum.row[0];
  const float* im = r.spectrum.row[1];
  double res2 = 0.0;
  double x2 = 0.0;
  for (int32_t i = 0; i < kRippleSamples; ++i) {
    float model = 0.0f;
    for (int32_t n = 0; n < kRippleEntries; ++n) {
      if (!(r.harm[n].order > 0.0f)) continue;
      const int32_t f = line_of(r.harm[n].order);
      if (f < 0) continue;
      // The angle reduced on the integers keeps the fast sine in its range.
      const int32_t k = static_cast<int32_t>((int64_t{i} * f) % kRippleSamples);
      float sn = 0.0f;
      float cs = 0.0f;
      sincos_fast(static_cast<float>(k) * kSampleAngle, &sn, &cs);
      model += im[f] * sn + re[f] * cs;
    }
    const float d = x[i] - model;
    res2 += double{d} * d;
    x2 += double{x[i]} * x[i];
  }
  // All-zero samples have no ripple to describe: quality 0.
  float q = 0.0f;
  if (x2 > 0.0) {
    // If the square sum of the remainder is 1/16 of that of the samples, the root ratio is 0.25
    // and the quality 100 * sqrt(0.75) = 86.6. A remainder as large as the samples or larger gives
    // 0.
    const double arg = 1.0 - std::sqrt(res2) / std::sqrt(x2);
    if (arg > 0.0) q = static_cast<float>(100.0 * std::sqrt(arg));
  }
  pi().quality = q;
  background_done(kStepCtrlOff);
}

void bg_free() {
  IsqRipple& r = rp();
  mfree(&r.samples);
  mfree(&r.spectrum);
  background_done(kStepEnd);
}

void measure_end() {
  IsqRipple& r = rp();
  const uint16_t speed_ids[2] = {id::basis_speed_pos_dir, id::basis_speed_neg_dir};
  // The basis speeds were overwritten for the measuring moves; each is written back only if it
  // differs from the saved value.
  for (int k = 0; k < 2; ++k)
    if (parid_row_f32(speed_ids[k]) != r.saved_speed[k]) prdwr_r4(speed_ids[k], r.saved_speed[k]);
  r.status &= ~kRippleActive;
  delete_cycsysfct(&r.meas_el);
  r.meas_el.function = nullptr;
  pi().step = 0;
  r.status &= ~kRippleMeasuring;
  if ((r.status & kRippleError) != 0) {
    r.status &= ~(kRippleDataValid | kRipplePrepared | kRippleMeasuring);
  } else {
    r.status |= kRippleDataValid;
  }
  // Prepares a readout of the table from entry 0, advancing with each B.
  r.auto_inc = 1;
  r.data_index = 0;
  pi_end_fct();
}

// The state machine of the measurement, called once per cycle and doing one step or one part of a
// step. Failures after the memory step still pass through kStepFree and kStepEnd, so the matrices
// are released and the basis speeds restored.
void cc_measure(void*) {
  execute_memory_cycle();
  IsqRipple& r = rp();
  PidentState& p = pi();
  const uint16_t state = glax->ctrl.state;
  // A step handed to the background ends it first: its result decides the
  // next step.
  if (p.step != kStepWaitBackground && p.step <= kStepCtrlOff &&
      (pi_check_abort() != 0 || (state <= kCtrlStateAboveOn && p.step > kStepWaitOn))) {
    fail(kRippleErrAborted);
    p.step = kStepQuickstop;
  }
  switch (p.step) {
    case kStepStart: {
      r.status &= ~kRippleError;
      r.status |= kRippleMeasuring;
      // Only a start value: fail() sets it to 0 and bg_quality replaces it with the computed
      // figure.
      p.quality = 100.0f;
      const uint32_t lines = kMaxLinesPerPolePair * parid_row_u8(id::motor_pole_pairs);
      r.lines = lines >= kLinesAllAt ? static_cast<uint32_t>(kRippleLines) : std::min<uint32_t>(lines, kRippleLines);
      r.saved_speed[0] = parid_row_f32(id::basis_speed_pos_dir);
      r.saved_speed[1] = parid_row_f32(id::basis_speed_neg_dir);
      p.step = kStepSpeeds;
      return;
    }
    case kStepSpeeds: {
      const float v = std::fabs(r.speed);
      if (v > parid_row_f32(id::lim_max_speed_pos_dir) || v > parid_row_f32(id::lim_max_speed_neg_dir)) {
        fail(kRippleErrSpeed);
        const uint32_t info = id::ident_speed;
        pmod_write_error_fifo(kErrOutsideRange, &info);
        // Nothing has been allocated or switched on yet, so the run can go straight to its end.
        p.step = kStepEnd;
        return;
      }
      // Both directions get the same speed, because the measuring move and the move back run in
      // opposite directions.
      prdwr_r4(id::basis_speed_pos_dir, v);
      prdwr_r4(id::basis_speed_neg_dir, v);
      p.step = kStepAlloc;
      return;
    }
    case kStepAlloc:
      if (!ensure_tables()) {
        fail(0);
        p.step = kStepCtrlOff;
        return;
      }
      to_background(&bg_matrix_alloc);
      return;
    case kStepCtrlOn:
      if (const uint16_t e = prdwr_ui2(id::ctrl_cmd, kCtrlCmdOn); e != 0) {
        write_failed(e, kRippleErrCtrlOn);
        p.step = kStepQuickstop;
        return;
      }
      p.step = kStepWaitOn;
      return;
    case kStepWaitOn:
      if (state == kCtrlStateRunning) p.step = kStepHoming;
      return;
    case kStepHoming:
      if (const uint16_t e = prdwr_i4ui1(id::homing_cmd_start, 0, 0); e != 0) {
        write_failed(e, kRippleErrHoming);
        p.step = kStepQuickstop;
        return;
      }
      p.step = kStepWaitHomed;
      return;
    case kStepWaitHomed:
      if (glax->enc.pos_enc != nullptr && (glax->enc.pos_enc->home_valid_status & kHomeValid) != 0) {
        // The return target is taken only now, since homing may have changed the position
        // reference.
        r.start_pos = glax->pctrl.act_int;
        p.step = kStepMove;
      }
      return;
    case kStepMove: {
      // Up to one electrical turn can pass before the angle wraps, and sampling needs another. Two
      // mechanical revolutions cover this even with a single pole pair.
      const int32_t distance = kMoveRevs * static_cast<int32_t>(std::lround(units_per_rev()));
      if (const uint16_t e = prdwr_i4ui1(id::basis_start_rel, r.speed < 0.0f ? -distance : distance, 0); e != 0) {
        write_failed(e, kRippleErrMove);
        p.step = kStepQuickstop;
        return;
      }
      r.start_angle = ripple_angle();
      p.step = kStepWaitRevolution;
      return;
    }
    case kStepWaitRevolution: {
      const float a = ripple_angle();
      // Between two calls the angle normally changes little; a jump of more than pi, such as from
      // 6.28 to 0.003, is the wrap at 2 pi. Sampling starts there, so sample 0 lies at electrical
      // angle zero, within one call's travel.
      const bool boundary = std::fabs(a - r.start_angle) > kPi;
      r.start_angle = a;
      if (boundary) {
        const float v = parid_row_f32(id::cctrl_set_isq);
        r.samples.row[0][0] = v;
        r.mean = v;
        r.sample_index = 1;
        p.step = kStepSample;
      }
      return;
    }
    case kStepSample: {
      if (r.sample_index > static_cast<uint32_t>(kRippleSamples - 1)) {
        // A complete set: the samples are evaluated.
        p.iteration = r.sample_index;
        r.sample_index = 0;
        p.step = kStepMoveBack;
        return;
      }
      const float a = ripple_angle();
      // Sample n is due once the angle has moved more than n steps from the start. One call stores
      // at most one sample, so the speed must stay below one step per call or the samples slip
      // behind their angles.
      if (std::fabs(r.start_angle - a) > static_cast<float>(r.sample_index) * kSampleAngle) {
        const float v = parid_row_f32(id::cctrl_set_isq);
        r.samples.row[0][r.sample_index] = v;
        ++r.sample_index;
        // Running mean over the samples so far: with a mean of 2.0 after three samples, a fourth
        // of 4.0 gives (4 + 3 * 2) / 4 = 2.5.
        r.mean = (v + static_cast<float>(r.sample_index - 1) * r.mean) / static_cast<float>(r.sample_index);
      } else if ((status_bits() & kStatusTargetReached) != 0) {
        p.iteration = r.sample_index;
        // A start slightly behind the boundary can leave the last steps out of reach: two steps
        // late, the difference stays below 4094 steps and the count ends at 4094, which is
        // accepted. An index of 0 tells kStepWaitBack that the set can be evaluated.
        if (r.sample_index >= kSamplesEnough) r.sample_index = 0;
        p.step = kStepMoveBack;
      }
      return;
    }
    case kStepMoveBack:
      if (const uint16_t e = prdwr_i4ui1(id::basis_start_absolute, r.start_pos, 0); e != 0) {
        write_failed(e, kRippleErrMoveBack);
        p.step = kStepQuickstop;
        return;
      }
      p.step = kStepWaitBack;
      return;
    case kStepWaitBack:
      // The move back is finished only when the target is reported reached and no move is active
      // any more.
      if ((status_bits() & (kStatusTargetReached | kStatusMoveActive)) != kStatusTargetReached) return;
      if (r.sample_index != 0) {
        // Too few samples: nothing to evaluate, and no valid data.
        fail(0);
        p.step = kStepCtrlOff;
        return;
      }
      r.work_index = 0;
      p.step = kStepRemoveMean;
      return;
    case kStepRemoveMean:
      r.samples.row[0][r.work_index] -= r.mean;
      if (++r.work_index >= static_cast<uint32_t>(kRippleSamples)) p.step = kStepFft;
      return;
    case kStepFft:
      to_background(&bg_fft);
      return;
    case kStepLines: {
      if (r.work_index >= r.lines) {
        p.step = kStepEval;
        return;
      }
      float* const* m = r.spectrum.row;
      const uint32_t k = r.work_index++;
      m[2][k] = std::sqrt(m[0][k] * m[0][k] + m[1][k] * m[1][k]);
      // The angle must be taken before the sign change below. For parts 3 and 4 the magnitude is 5
      // and the angle 0.927, and the sine part becomes -4: 5 cos(x + 0.927) equals 3 cos x - 4 sin
      // x.
      m[3][k] = std::atan2(m[1][k], m[0][k]);
      m[1][k] = -m[1][k];
      return;
    }
    case kStepEval:
      to_background(&bg_eval);
      return;
    case kStepQuality:
      to_background(&bg_quality);
      return;
    case kStepCtrlOff:
      if (const uint16_t e = prdwr_ui2(id::ctrl_cmd, kCtrlCmdOff); e != 0) {
        write_failed(e, 0);
        p.step = kStepFree;
        return;
      }
      p.step = kStepWaitOff;
      return;
    case kStepWaitOff:
      // The error state also satisfies this comparison, so a controller that ended in an error
      // does not hold up the release of the memory.
      if (state <= kCtrlStateError) p.step = kStepFree;
      return;
    case kStepQuickstop:
      lreg_cmd_quickstop();
      p.step = kStepWaitOff;
      return;
    case kStepFree:
      to_background(&bg_free);
      return;
    case kStepEnd:
      measure_end();
      return;
    default:
      return;
  }
}

}  // namespace

// Returns 1 when the measurement has been entered and 0 when it was refused. The work itself
// follows in cc_measure.
int32_t picc_init() {
  if (check_controller_cmd_on() != 0) return 0;
  IsqRipple& r = rp();
  const float v = std::fabs(r.speed);
  // With 360 units per revolution, speeds from 0.0001 to 72 units per second are accepted in
  // either direction. The negated form also refuses a NaN.
  if (!(v >= kMinSpeed && v <= kMaxSpeedShare * units_per_rev())) {
    refuse(kErrOutsideRange, id::ident_speed);
    return 0;
  }
  const uint32_t sub = pi().sub_mode;
  r.pair_sel = sub == kSubCosSinFirst || sub == kSubGivenB ? 0 : 2;
  pi().step = kStepStart;
  enter_cycsysfct(&r.meas_el, &cc_measure, nullptr);
  return 1;
}

// Resets the whole record, pointers included, without freeing anything. It may therefore run only
// before tables are allocated or cyclic elements entered.
void init_isq_ripple_first() { glax->isq_ripple = IsqRipple{}; }

namespace {

#define AX(member) offsetof(DrvAxisRecord, isq_ripple.member)
// Ties each ParID to its variable in the axis record and to its handler; entries with nullptr have
// none. The angle and B ParIDs share one variable, as they address the same field of an entry.
const ParIdBinding kBindings[] = {
    {id::isq_ripple_mode, AX(mode), &wr_mode},
    {id::ident_speed, AX(speed), &wr_speed},
    {id::isq_ripple_status, AX(status), nullptr},
    {id::isq_ripple_current, AX(current), nullptr},
    {id::isq_ripple_data_idx, AX(data_index), &wr_data_index},
    {id::isq_ripple_data_freq, AX(rw_order), &wr_data},
    {id::isq_ripple_data_par_a, AX(rw_a), &wr_data},
    {id::isq_ripple_data_angle, AX(rw_b), &wr_data},
    {id::isq_ripple_data_idx_spectrum, AX(pair_index), &wr_pair_index},
    {id::isq_ripple_data_amplitude_quadrant1, AX(rw_q1_a), &wr_data},
    {id::isq_ripple_data_angle_quadrant1, AX(rw_q1_b), &wr_data},
    {id::isq_ripple_data_amplitude_quadrant3, AX(rw_q3_a), &wr_data},
    {id::isq_ripple_data_angle_quadrant3, AX(rw_q3_b), &wr_data},
    {id::isq_ripple_ref_system, AX(ref_system), &wr_ref_system},
    {id::isq_ripple_data_par_b, AX(rw_b), &wr_data},
    {id::isq_ripple_electrical_angle, AX(angle), nullptr},
    {id::isq_ripple_pos_offset, AX(pos_offset), &wr_pos_offset},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> isq_ripple_bindings() { return kBindings; }

}  // namespace drv
