// The cam switch block (see camcon_block.h).
#include "drive/runtime/fb/camcon_block.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

inline constexpr unsigned kCamconParameters = 19;

enum CamconPar : unsigned {
  kMode = 0,
  kIn = 1,
  kStartPos = 2,
  kInterval = 3,
  kDelayOn = 4,      // s
  kDelayOff = 5,     // s
  kT1 = 6,           // s, the speed filter's time constant
  kHysteresis = 7,
  kMaxCams = 8,
  kCamIndex = 9,
  kCamStart = 10,
  kCamEnd = 11,
  kOutput = 12,
  kSpeed = 13,       // units/s
  kEvent = 14,
  kEditRecord = 15,
  kSelectRecord = 16,
  kSelectMode = 17,
  kActiveRecord = 18,
};

inline constexpr unsigned kRecords = 5;
inline constexpr uint32_t kMaxCamCount = 64;
inline constexpr float kTimeMax = 10.0f;          // s, delays and filter time
inline constexpr float kPositionMax = 2147483648.0f;  // cam positions and hysteresis
inline constexpr int32_t kIntervalMax = 0x7FFFFFFE;

// Mode word: the start in the low bits, bit 4 forward only.
inline constexpr uint32_t kModeMax = 21;
inline constexpr uint32_t kForwardOnly = 0x10;
inline constexpr uint32_t kStartMask = 0xF;
enum StartMode : uint32_t {
  kStartKeepOutput = 1,  // at once, the output from the first switch point on
  kStartSetOutput = 2,   // at once, the output set at the start
  kStartBoundary = 4,    // at the next interval boundary
  kStartEvent = 5,       // one interval per event
};

enum SelectMode : uint32_t {
  kSelectHeld = 0,
  kSelectNow = 1,
  kSelectNowSetOutput = 2,
  kSelectAtBoundary = 4,
};

// A parameter record: the switch points [0, 0, on_1, off_1, .., on_n,
// off_n] within the interval, ascending. A record without cams shares the
// block's two-point placeholder.
struct CamRecord {
  float* points;
  uint16_t allocated;  // cams the array holds, 0 before the first count write
  uint16_t count;      // switch points in use: 2 x (cams + 1)
  uint8_t number;
  uint8_t unused9[3];
};

struct CamconBlock {
  uint32_t par[kCamconParameters];
  CycFctEl el;
  IntFloSource in;
  int32_t last_int;     // input of the last cycle
  float last_frac;
  int32_t base;         // interval base
  float base_frac;
  int32_t event_base;   // interval base set by the last event
  int64_t boundary_distance;  // mode 4: distance from the start position to its boundary
  float a;              // speed filter: v = dx * b + a * v
  float b;
  uint32_t k;           // switch-point index: the output is k & 1
  uint8_t event_wait;   // mode 5: wait for the event after each interval
  uint8_t active;       // record numbers
  uint8_t selected;
  uint8_t unused_;
  I4Source event;
  int32_t last_event;
  float placeholder[2];
  CamRecord rec[kRecords];
};

CamconBlock* camcon_of(ParIdWrRec* rec) { return static_cast<CamconBlock*>(rec->fb_instance); }
float par_f32(const CamconBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
void put_f32(CamconBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }
int32_t interval(const CamconBlock* b) { return static_cast<int32_t>(b->par[kInterval]); }
CamRecord& active_rec(CamconBlock* b) { return b->rec[b->active]; }
bool has_cams(const CamRecord& r) { return r.points[r.count - 1] != 0.0f; }

void set_output(CamconBlock* b) { b->par[kOutput] = b->k & 1u; }

// The selected record becomes the active one.
void take_selected(CamconBlock* b) {
  b->active = b->selected;
  b->par[kActiveRecord] = b->active;
}

// An interval base moved by a distance, wrapping as positions do.
int32_t moved(int32_t base, int64_t distance) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(distance));
}

// The speed filter, and the position relative to the interval base,
// advanced by the distance the switch delay of the next point covers.
float get_x_v(CamconBlock* b) {
  const int32_t i = b->in.integer.value();
  const float f = *b->in.fraction;
  const float dx = static_cast<float>(i32_wrap_sub(i, b->last_int)) + (f - b->last_frac);
  const float v = dx * b->b + b->a * par_f32(b, kSpeed);
  put_f32(b, kSpeed, v);
  b->last_int = i;
  b->last_frac = f;
  const float delay = par_f32(b, (b->k & 1u) != 0 ? kDelayOff : kDelayOn);
  return static_cast<float>(i32_wrap_sub(i, b->base)) + f - b->base_frac + v * delay;
}

// The first index whose switch point exceeds x, by halving (the count
// when none does). Points that were not given in ascending order give some
// index inside the record, never one outside it.
uint32_t first_above(const CamRecord& r, float x) {
  uint32_t lo = 0;
  uint32_t hi = r.count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (r.points[mid] > x) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The switch point of the last input within the active record, without
// delay prediction; inside a cam of the previous interval that reaches past
// this position, the base goes back one interval.
void search_set_cam(CamconBlock* b) {
  CamRecord& r = active_rec(b);
  const float x0 = static_cast<float>(i32_wrap_sub(b->last_int, b->base)) + b->last_frac - b->base_frac;
  r.points[0] = 0.0f;
  r.points[1] = 0.0f;
  b->k = first_above(r, x0);
  if (b->k > 2) return;
  if (x0 + static_cast<float>(interval(b)) < r.points[r.count - 1]) {
    b->base = moved(b->base, -int64_t{interval(b)});
    b->k = r.count - 1u;
  } else {
    b->k = 2;
  }
}

void cycl_fct_event(void* argument);

// Mode 5 after an interval: the block waits for the next event.
bool wait_for_event(CamconBlock* b) {
  if (b->event_wait == 0 || b->base == b->event_base) return false;
  b->last_event = b->event.value();
  b->el.function = &cycl_fct_event;
  return true;
}

void cycl_fct_pos_neg(void* argument) {
  auto* b = static_cast<CamconBlock*>(argument);
  const float x = get_x_v(b);
  const float v = par_f32(b, kSpeed);
  const float h = par_f32(b, kHysteresis);
  const float length = static_cast<float>(interval(b));
  if (v >= 0.0f) {
    const CamRecord& r = active_rec(b);
    if (b->k < r.count && x - h >= r.points[b->k]) {
      ++b->k;
      set_output(b);
    }
    if (b->k == active_rec(b).count && x >= length) {
      b->base = moved(b->base, interval(b));
      b->k = 2;
      take_selected(b);
      if (wait_for_event(b)) return;
      if (x - length - h >= active_rec(b).points[2]) {
        b->k = 3;
        set_output(b);
      }
    }
    if (v > 0.0f) return;
  }
  if ((b->par[kMode] & kForwardOnly) != 0) return;
  const CamRecord& r = active_rec(b);
  if (b->k != 2 && x + h < r.points[b->k - 1]) {
    --b->k;
    set_output(b);
  }
  if (b->k == 2 && x < 0.0f) {
    take_selected(b);
    if (wait_for_event(b)) return;
    const CamRecord& now = active_rec(b);
    b->base = moved(b->base, -int64_t{interval(b)});
    b->k = now.count;
    if (length + x + h < now.points[now.count - 1]) {
      b->k = now.count - 1u;
      set_output(b);
    }
  }
}

// Mode 4: until the position reaches the boundary (or, moving backward,
// the boundary below).
void cycl_fct_iv(void* argument) {
  auto* b = static_cast<CamconBlock*>(argument);
  const float x = get_x_v(b);
  if (x >= 0.0f) {
    b->el.function = &cycl_fct_pos_neg;
  } else if (static_cast<double>(x) < -static_cast<double>(b->boundary_distance) &&
             (b->par[kMode] & kForwardOnly) == 0) {
    b->base = moved(b->base, -b->boundary_distance);
    b->el.function = &cycl_fct_pos_neg;
  }
}

// Mode 5: the interval begins where the event input turns non-zero.
void cycl_fct_event(void* argument) {
  auto* b = static_cast<CamconBlock*>(argument);
  const int32_t ev = b->event.value();
  if (b->last_event == 0 && ev != 0) {
    b->last_event = ev;
    b->base = b->event_base = b->in.integer.value();
    b->base_frac = *b->in.fraction;
    b->el.function = &cycl_fct_pos_neg;
    cycl_fct_pos_neg(b);
    return;
  }
  b->last_event = ev;
  get_x_v(b);  // the speed stays current
}

// ---- parameter writes ----

bool refuse_while_active(const CamconBlock* b) {
  if (b->par[kMode] == 0) return false;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return true;
}

void refuse_no_cams() { pmod_write_error_resp(kErrCamconPositions, nullptr); }

void camcon_start(CamconBlock* b, uint32_t mode) {
  const CamRecord& r = b->rec[b->selected];
  if (!has_cams(r)) {
    refuse_no_cams();
    return;
  }
  take_selected(b);
  const int32_t i = b->in.integer.value();
  const float f = *b->in.fraction;
  b->last_int = i;
  b->last_frac = f;
  put_f32(b, kSpeed, 0.0f);
  b->par[kMode] = mode;
  b->event_wait = 0;
  const auto start = static_cast<int32_t>(b->par[kStartPos]);
  const int64_t length = interval(b);
  const double x = static_cast<double>(i32_wrap_sub(i, start)) + static_cast<double>(f);
  switch (mode & kStartMask) {
    case kStartKeepOutput:
    case kStartSetOutput: {
      const auto q = static_cast<int64_t>(std::floor(x / static_cast<double>(length)));
      b->base = moved(start, length * q);
      b->base_frac = 0.0f;
      search_set_cam(b);
      if ((mode & kStartMask) == kStartSetOutput) set_output(b);
      b->el.function = &cycl_fct_pos_neg;
      break;
    }
    case kStartBoundary: {
      b->k = 2;
      b->base_frac = 0.0f;
      const auto whole = static_cast<int64_t>(std::trunc(x));
      const int64_t q = whole / length;
      const int64_t n = q < 0 ? -q : q;
      const bool multiple = x == static_cast<double>(q * length);
      b->boundary_distance = length * (multiple ? n : n + 1);
      b->base = x > 0.0 ? moved(start, b->boundary_distance) : start;
      b->el.function = &cycl_fct_iv;
      break;
    }
    default: {  // kStartEvent
      b->base = b->event_base = i;
      b->base_frac = f;
      b->k = 2;
      b->event_wait = 1;
      b->last_event = b->event.value();
      b->el.function = &cycl_fct_event;
      break;
    }
  }
}

void camcon_wr_mode(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode > kModeMax) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (mode == 0) {
    b->par[kMode] = 0;
    b->el.function = &dummy_fct;
    return;
  }
  if (refuse_while_active(b)) return;
  const uint32_t start = mode & kStartMask;
  const bool defined = (mode & ~(kStartMask | kForwardOnly)) == 0 &&
                       (start == kStartKeepOutput || start == kStartSetOutput || start == kStartBoundary ||
                        start == kStartEvent);
  if (!defined) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  camcon_start(b, mode);
}

void camcon_wr_in_parid(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  if (refuse_while_active(b)) return;
  fctblk_wr_pos_input(rec, &b->in);
}

void camcon_wr_s_start(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  if (refuse_while_active(b)) return;
  b->par[kStartPos] = rec_u32(rec);
}

void camcon_wr_s_iv(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 1, kIntervalMax) != 0) return;
  camcon_of(rec)->par[kInterval] = static_cast<uint32_t>(v);
}

// Delays and filter time: 0 .. 10 s.
uint16_t wr_time(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kTimeMax) != 0) return 1;
  put_f32(camcon_of(rec), rec->fb_par_index, v);
  return 0;
}
void camcon_wr_t_delay_on(ParIdWrRec* rec) { wr_time(rec); }
void camcon_wr_t_delay_off(ParIdWrRec* rec) { wr_time(rec); }

void set_filter(CamconBlock* b, float t1) {
  b->b = 1.0f / (t1 + tc_cycle_time);
  b->a = t1 * b->b;
}

void camcon_wr_t1_delay(ParIdWrRec* rec) {
  if (wr_time(rec) != 0) return;
  CamconBlock* b = camcon_of(rec);
  set_filter(b, par_f32(b, kT1));
}

// Hysteresis and cam positions: 0 .. 2^31.
uint16_t wr_position(ParIdWrRec* rec, float* out) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kPositionMax) != 0) return 1;
  *out = v;
  return 0;
}

void camcon_wr_hysteresis(ParIdWrRec* rec) {
  float v = 0.0f;
  if (wr_position(rec, &v) == 0) put_f32(camcon_of(rec), kHysteresis, v);
}

CamRecord& edited(CamconBlock* b) { return b->rec[b->par[kEditRecord]]; }

// The cam count of the edited record: its switch-point array is allocated
// at the first write and keeps that size.
void camcon_wr_max_cam(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  const uint32_t cams = rec_u16(rec);
  if (check_range_ui4(cams, 1, kMaxCamCount) != 0) return;
  CamRecord& r = edited(b);
  if (r.allocated == 0) {
    auto* points = static_cast<float*>(safe_calloc(2 * (cams + 1), sizeof(float)));
    if (points == nullptr) {
      pmod_write_error_resp(kErrNoMemoryFb, nullptr);
      return;
    }
    r.points = points;
    r.allocated = static_cast<uint16_t>(cams);
  } else if (cams > r.allocated) {
    const uint32_t info = r.allocated;
    pmod_write_error_resp(kErrAboveMaxU, &info);
    return;
  }
  r.count = static_cast<uint16_t>(2 * (cams + 1));
  b->par[kMaxCams] = cams;
  // A running block on this record keeps its index inside the new count.
  if (&r == &active_rec(b) && b->k > r.count) b->k = r.count;
}

// A cam index of the edited record: 1 .. its allocated cams.
uint16_t check_index(CamconBlock* b, uint32_t index) {
  const uint32_t allocated = edited(b).allocated;
  if (index > allocated) {
    pmod_write_error_resp(kErrAboveMaxU, &allocated);
    return 1;
  }
  return check_range_ui4(index, 1, allocated);
}

void camcon_wr_cam_index(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  const uint32_t index = rec_u16(rec);
  if (check_index(b, index) == 0) b->par[kCamIndex] = index;
}

void camcon_wr_cam_s1(ParIdWrRec* rec) {
  float v = 0.0f;
  if (wr_position(rec, &v) == 0) put_f32(camcon_of(rec), kCamStart, v);
}

// The end position completes the cam at the index in the edited record.
void camcon_wr_cam_s2(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  float end = 0.0f;
  if (wr_position(rec, &end) != 0) return;
  const float start = par_f32(b, kCamStart);
  if (end < start) {
    refuse_no_cams();
    return;
  }
  const uint32_t index = b->par[kCamIndex];
  if (check_index(b, index) != 0) return;
  CamRecord& r = edited(b);
  r.points[2 * index] = start;
  r.points[2 * index + 1] = end;
  put_f32(b, kCamEnd, end);
}

void camcon_wr_value(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, 1) == 0) camcon_of(rec)->par[kOutput] = v;
}

void camcon_wr_ev_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &camcon_of(rec)->event); }

void camcon_wr_par_rec(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kRecords - 1) == 0) camcon_of(rec)->par[kEditRecord] = v;
}

void camcon_wr_select_rec(ParIdWrRec* rec) {
  CamconBlock* b = camcon_of(rec);
  const uint32_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kRecords - 1) != 0) return;
  if (!has_cams(b->rec[v])) {
    refuse_no_cams();
    return;
  }
  b->par[kSelectRecord] = v;
  const uint32_t mode = b->par[kSelectMode];
  if (mode == kSelectHeld) return;
  b->selected = static_cast<uint8_t>(v);
  if (mode == kSelectAtBoundary) return;
  take_selected(b);
  if (b->el.function != &cycl_fct_pos_neg) return;
  search_set_cam(b);
  if (mode == kSelectNowSetOutput) set_output(b);
}

void camcon_wr_select_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (v != kSelectHeld && v != kSelectNow && v != kSelectNowSetOutput && v != kSelectAtBoundary) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  camcon_of(rec)->par[kSelectMode] = v;
}

void camcon_init_fct(void* instance) {
  auto* b = static_cast<CamconBlock*>(instance);
  b->par[kInterval] = 1;
  b->in = {kI4SourceZero, &dummy_r4_zero};
  b->event = kI4SourceZero;
  b->b = inv_tc_cycle_time;
  b->k = 2;
  for (unsigned r = 0; r < kRecords; ++r) {
    b->rec[r].points = b->placeholder;
    b->rec[r].count = 2;
    b->rec[r].number = static_cast<uint8_t>(r);
  }
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler camcon_handler(unsigned p) {
  switch (p) {
    case kMode: return &camcon_wr_mode;
    case kIn: return &camcon_wr_in_parid;
    case kStartPos: return &camcon_wr_s_start;
    case kInterval: return &camcon_wr_s_iv;
    case kDelayOn: return &camcon_wr_t_delay_on;
    case kDelayOff: return &camcon_wr_t_delay_off;
    case kT1: return &camcon_wr_t1_delay;
    case kHysteresis: return &camcon_wr_hysteresis;
    case kMaxCams: return &camcon_wr_max_cam;
    case kCamIndex: return &camcon_wr_cam_index;
    case kCamStart: return &camcon_wr_cam_s1;
    case kCamEnd: return &camcon_wr_cam_s2;
    case kOutput: return &camcon_wr_value;
    case kEvent: return &camcon_wr_ev_parid;
    case kEditRecord: return &camcon_wr_par_rec;
    case kSelectRecord: return &camcon_wr_select_rec;
    case kSelectMode: return &camcon_wr_select_mode;
    default: return nullptr;
  }
}

FctBlkParInfo camcon_parinfo[kCamconParameters];

constexpr FctBlkInfo kCamconInfo{camcon_parinfo, &camcon_init_fct,
                                 fctblk_type_attr(kCamconParameters, sizeof(CamconBlock))};

}  // namespace

void camcon_block_place_types() {
  fctblk_fill_parinfo(camcon_parinfo, kCamconParameters, kFbTypeCamcon, &camcon_handler);
  fctblk_info_tab[kFbTypeCamcon] = &kCamconInfo;
}

}  // namespace drv
