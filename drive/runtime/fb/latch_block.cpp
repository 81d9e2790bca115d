// The latch block (see latch_block.h).
#include "drive/runtime/fb/latch_block.h"

#include <cstdint>

#include "drive/motion/act_pos.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "parid/catalogue.h"

namespace drv {

namespace {

inline constexpr unsigned kLatchParameters = 19;

enum LatchPar : unsigned {
  kMode = 0,
  kIn = 1,
  kEvent = 2,
  kEventType = 3,
  kMinWidth = 4,
  kMaxWidth = 5,
  kWindow = 6,
  kWindowPos = 7,
  kInterval = 8,
  kElongation = 9,
  kDelay = 10,        // µs
  kSignalWidth = 11,
  kResult = 12,
  kDifference = 13,
  kStatus = 14,
  kErrorCounter = 15,
  kWindow1 = 16,      // before the window position
  kWindow2 = 17,      // after it
  kStatusCounter = 18,
};

// Mode bits: exactly one window handling of bits 0..2.
inline constexpr uint32_t kWinFollowLatch = 0x1;  // cyclic, the grid follows the latches
inline constexpr uint32_t kWinFixedGrid = 0x2;    // cyclic, the grid stays
inline constexpr uint32_t kWinNone = 0x4;         // every event latched
inline constexpr uint32_t kWinHandlingMask = 0x7;
inline constexpr uint32_t kMissKeepsResult = 0x10;
inline constexpr uint32_t kMissNoStatus = 0x20;
inline constexpr uint32_t kFirstSetsWindow = 0x40;
inline constexpr uint32_t kModeUndefined = 0xFF88;  // bits 3 and 7..15

// Event types: the low four bits; 16 added lets a falling edge count only
// after a rising one was seen since the switch-on.
enum EventType : uint32_t {
  kRising = 0,
  kFalling = 1,
  kRisingInWidth = 2,
  kFallingInWidth = 3,
  kRisingAfterDistance = 4,
  kMiddleInWidth = 5,
};
inline constexpr uint32_t kEventTypeMask = 0xF;
inline constexpr uint32_t kAfterRising = 0x10;

inline constexpr int32_t kDelayLimit = 20000;  // µs

// Pending flag values (type 4 uses all three).
inline constexpr uint8_t kPendingNone = 0;
inline constexpr uint8_t kPendingRising = 1;
inline constexpr uint8_t kPendingFallingSeen = 2;

struct LatchBlock;
using WindowFct = void (*)(LatchBlock* b, int32_t v);

struct LatchBlock {
  uint32_t par[kLatchParameters];
  CycFctEl el;
  I4Source in;
  int32_t prev;             // the input of the last cycle
  uint32_t last_rise_ts;    // the stamps as last seen
  uint32_t last_fall_ts;
  I4Source rise_ts;         // stamp sources, the constant zero for an event without stamps
  I4Source fall_ts;
  uint8_t has_stamps;
  uint8_t last_level;
  uint8_t pending;          // kPending*
  uint8_t window_active;
  uint8_t falling_enabled;
  uint8_t produced;         // a result in this cycle
  uint8_t unused_[2];
  I4Source event;
  int32_t rise_value;       // the value at the last rising edge
  int32_t fall_value;       // the value at the last falling edge (type 4)
  WindowFct window;
  EncoderInterface* ref_enc;  // reference-pulse correction: the input's encoder, else null
};

LatchBlock* latch_of(ParIdWrRec* rec) { return static_cast<LatchBlock*>(rec->fb_instance); }
int32_t par_i32(const LatchBlock* b, unsigned p) { return static_cast<int32_t>(b->par[p]); }
void put_i32(LatchBlock* b, unsigned p, int32_t v) { b->par[p] = static_cast<uint32_t>(v); }
uint32_t event_type(const LatchBlock* b) { return b->par[kEventType] & kEventTypeMask; }

// x + trunc(t x dx / cycle) for a time t in µs: the value the input had or
// will have t away from this cycle, on its last change. The product is
// formed in 64 bits; the sum wraps as positions do.
int32_t extrapolated(int32_t x, int32_t dx, int64_t t_us) {
  if (tc_cycle_time_us == 0) return x;  // no cycle time yet: nothing to scale by
  const int64_t shift = t_us * dx / int64_t{tc_cycle_time_us};
  return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(shift));
}

// ---- window handling ----

void count_result(LatchBlock* b, int32_t v, int32_t difference) {
  put_i32(b, kResult, v);
  put_i32(b, kDifference, difference);
  b->par[kStatus] = 1;
  b->par[kStatusCounter] = (b->par[kStatusCounter] + 1) & 0xFFu;
  b->produced = 1;
}

void window_handling_cyclic(LatchBlock* b, int32_t v) {
  const int32_t p = par_i32(b, kWindowPos);
  if (i32_wrap_sub(p, v) > par_i32(b, kWindow1) || i32_wrap_sub(v, p) > par_i32(b, kWindow2)) return;
  count_result(b, v, i32_wrap_sub(p, v));
  const int32_t from = (b->par[kMode] & kWinFollowLatch) != 0 ? v : p;
  put_i32(b, kWindowPos, i32_wrap_add(i32_wrap_add(from, par_i32(b, kInterval)), par_i32(b, kElongation)));
}

void window_handling_nocyclic(LatchBlock* b, int32_t v) {
  count_result(b, v, i32_wrap_sub(par_i32(b, kWindowPos), v));
}

// The first latch is taken without a window and places it.
void window_handling_set_1pos(LatchBlock* b, int32_t v) {
  count_result(b, v, 0);
  if ((b->par[kMode] & kWinNone) != 0) {
    put_i32(b, kWindowPos, v);
    b->window = &window_handling_nocyclic;
    return;
  }
  put_i32(b, kWindowPos, i32_wrap_add(i32_wrap_add(v, par_i32(b, kInterval)), par_i32(b, kElongation)));
  b->window_active = 1;
  b->window = &window_handling_cyclic;
}

// A window passed without a latch: a substitute result, the window moves
// on by the interval alone.
void out_of_window(LatchBlock* b, int32_t x) {
  if (b->window_active == 0 || b->produced != 0) return;
  const int32_t p = par_i32(b, kWindowPos);
  if (i32_wrap_sub(x, p) <= par_i32(b, kWindow2)) return;
  if ((b->par[kMode] & kMissKeepsResult) == 0) put_i32(b, kResult, p);
  put_i32(b, kWindowPos, i32_wrap_add(p, par_i32(b, kInterval)));
  put_i32(b, kDifference, 0);
  b->par[kErrorCounter] = (b->par[kErrorCounter] + 1) & 0xFFu;
  if ((b->par[kMode] & kMissNoStatus) == 0) {
    b->par[kStatus] = 1;
    b->par[kStatusCounter] = (b->par[kStatusCounter] + 1) & 0xFFu;
  }
}

// ---- edges ----

bool width_inside(const LatchBlock* b) {
  const int32_t w = par_i32(b, kSignalWidth);
  return par_i32(b, kMinWidth) <= w && w <= par_i32(b, kMaxWidth);
}

void pos_edge(LatchBlock* b, int32_t v) {
  b->pending = kPendingRising;
  b->falling_enabled = 1;
  b->rise_value = v;
  if (b->ref_enc != nullptr) b->rise_value = i32_wrap_sub(v, encod_ref_delta_pos(b->ref_enc).integer);
  if (event_type(b) == kRising) b->window(b, b->rise_value);
}

void neg_edge(LatchBlock* b, int32_t v) {
  const int32_t d = i32_wrap_sub(v, b->rise_value);
  // |d| of -2^31 is taken as the largest width the I4 holds.
  const int32_t w = d >= 0 ? d : (d == INT32_MIN ? INT32_MAX : -d);
  put_i32(b, kSignalWidth, w);
  switch (event_type(b)) {
    case kFalling: b->window(b, v); break;
    case kRisingInWidth:
      if (width_inside(b)) b->window(b, b->rise_value);
      break;
    case kFallingInWidth:
      if (width_inside(b)) b->window(b, v);
      break;
    case kRisingAfterDistance:
      b->fall_value = v;
      if (b->pending == kPendingRising) b->pending = kPendingFallingSeen;
      break;
    case kMiddleInWidth:
      if (width_inside(b)) b->window(b, i32_wrap_add(b->rise_value, d / 2));
      break;
    default: break;
  }
}

// Type 4: the rising-edge value once the input has moved the minimum
// width from it (or the falling edge lies that far away).
void ev_type4_cyc(LatchBlock* b, int32_t x, int32_t dx) {
  int32_t compare = 0;
  if (b->pending == kPendingFallingSeen) {
    compare = b->fall_value;
    b->pending = kPendingNone;
  } else {
    compare = extrapolated(x, dx, par_i32(b, kDelay));
  }
  const int64_t distance = int64_t{compare} - b->rise_value;
  if ((distance < 0 ? -distance : distance) >= par_i32(b, kMinWidth)) {
    b->pending = kPendingNone;
    b->window(b, b->rise_value);
  }
}

// The end of every cycle: the type-4 check, the missed window, the input
// kept for the next cycle.
void latch_cycle_end(LatchBlock* b, int32_t x, int32_t dx) {
  if (event_type(b) == kRisingAfterDistance && b->pending != kPendingNone) ev_type4_cyc(b, x, dx);
  out_of_window(b, x);
  b->prev = x;
}

// Events without time stamps: the level's changes, corrected by the delay.
void latch_cycl_fct_no_t(void* argument) {
  auto* b = static_cast<LatchBlock*>(argument);
  b->par[kStatus] = 0;
  b->produced = 0;
  const int32_t x = b->in.value();
  const int32_t dx = i32_wrap_sub(x, b->prev);
  const uint8_t level = b->event.value() != 0 ? 1 : 0;
  if (level != b->last_level) {
    b->last_level = level;
    const int32_t v = extrapolated(x, dx, par_i32(b, kDelay));
    if (level != 0) {
      pos_edge(b, v);
    } else if (b->falling_enabled != 0) {
      neg_edge(b, v);
    }
  }
  latch_cycle_end(b, x, dx);
}

// Time-stamped events: each new stamp is an edge at its own time.
void latch_cycl_fct_t(void* argument) {
  auto* b = static_cast<LatchBlock*>(argument);
  b->par[kStatus] = 0;
  b->produced = 0;
  const int32_t x = b->in.value();
  const int32_t dx = i32_wrap_sub(x, b->prev);
  const auto ts_r = static_cast<uint32_t>(b->rise_ts.value());
  const auto ts_f = static_cast<uint32_t>(b->fall_ts.value());
  const bool rising = ts_r != b->last_rise_ts;
  const bool falling = ts_f != b->last_fall_ts;
  b->last_rise_ts = ts_r;
  b->last_fall_ts = ts_f;
  const int64_t delay = par_i32(b, kDelay);
  auto at = [&](uint32_t ts) {
    return extrapolated(x, dx, int64_t{static_cast<int32_t>(ts - pctrl_sys_time)} + delay);
  };
  const bool falling_first = rising && falling && static_cast<int32_t>(ts_f - ts_r) < 0;
  if (falling_first && b->falling_enabled != 0) neg_edge(b, at(ts_f));
  if (rising) pos_edge(b, at(ts_r));
  if (falling && !falling_first && b->falling_enabled != 0) neg_edge(b, at(ts_f));
  latch_cycle_end(b, x, dx);
}

// ---- parameter writes ----

bool refuse_while_on(const LatchBlock* b) {
  if (b->par[kMode] == 0) return false;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return true;
}

// The reference-pulse state events and the actual positions of their
// encoders.
struct RefPulsePair {
  uint16_t event;
  uint16_t position;
};
constexpr RefPulsePair kRefPulsePairs[] = {
    {369, parid::id::enc1_act_pos},  // "Encoder1: INC Reference pulse state"
    {370, parid::id::enc2_act_pos},
    {371, parid::id::enc3_act_pos},
};

// The events with time stamps and their rising and falling stamp ParIDs:
// the digital-input triggers, and the comparator outputs of analog-I/O
// instances 2..4 with the edge times of their channel.
struct StampedEvent {
  uint16_t event;
  uint16_t rising;
  uint16_t falling;
};
constexpr StampedEvent kStampedEvents[] = {
    {parid::id::din_status_trigger1, parid::id::din_time_rising_edge_trigger1,
     parid::id::din_time_falling_edge_trigger1},
    {parid::id::din_status_trigger2, parid::id::din_time_rising_edge_trigger2,
     parid::id::din_time_falling_edge_trigger2},
    {6258, 6194, 6210}, {6259, 6195, 6211}, {6260, 6196, 6212},
    {6266, 6202, 6218}, {6267, 6203, 6219}, {6268, 6204, 6220},
};

void latch_wr_mode(ParIdWrRec* rec) {
  LatchBlock* b = latch_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode == 0) {
    b->par[kMode] = 0;
    b->par[kStatus] = 0;
    b->el.function = &dummy_fct;
    return;
  }
  if (refuse_while_on(b)) return;
  const uint32_t handling = mode & kWinHandlingMask;
  const bool one_handling = handling == kWinFollowLatch || handling == kWinFixedGrid || handling == kWinNone;
  const bool miss_bits_without_window = (mode & kWinNone) != 0 && (mode & (kMissKeepsResult | kMissNoStatus)) != 0;
  if ((mode & kModeUndefined) != 0 || !one_handling || miss_bits_without_window) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  b->par[kMode] = mode;
  b->last_level = b->event.value() != 0 ? 1 : 0;
  b->ref_enc = nullptr;
  if (b->has_stamps == 0) {
    b->el.function = &latch_cycl_fct_no_t;
    for (const RefPulsePair& pair : kRefPulsePairs) {
      if (b->par[kEvent] == pair.event && b->par[kIn] == pair.position) {
        EncoderInterface* enc = nullptr;
        if (get_encoder_ptr(&enc, pair.position) != 0) b->ref_enc = enc;
      }
    }
  } else {
    b->el.function = &latch_cycl_fct_t;
    b->last_rise_ts = static_cast<uint32_t>(b->rise_ts.value());
    b->last_fall_ts = static_cast<uint32_t>(b->fall_ts.value());
  }
  b->par[kErrorCounter] = 0;
  b->par[kStatusCounter] = 0;
  b->par[kStatus] = 0;
  b->prev = b->in.value();
  b->pending = kPendingNone;
  b->falling_enabled = 1;
  if ((b->par[kEventType] & kAfterRising) != 0) {
    b->falling_enabled = 0;
    if (b->last_level != 0) b->pending = kPendingRising;
  }
  b->rise_value = b->prev;
  if ((mode & kFirstSetsWindow) != 0) {
    b->window = &window_handling_set_1pos;
    b->window_active = 0;
  } else if ((mode & kWinNone) != 0) {
    b->window = &window_handling_nocyclic;
    b->window_active = 0;
  } else {
    b->window = &window_handling_cyclic;
    b->window_active = 1;
  }
}

void latch_wr_in_parid(ParIdWrRec* rec) {
  LatchBlock* b = latch_of(rec);
  if (refuse_while_on(b)) return;
  fctblk_wr_i4_input(rec, &b->in);
}

void latch_wr_event_parid(ParIdWrRec* rec) {
  LatchBlock* b = latch_of(rec);
  if (refuse_while_on(b)) return;
  if (fctblk_wr_i4_input(rec, &b->event) != 0) return;
  b->has_stamps = 0;
  b->rise_ts = b->fall_ts = kI4SourceZero;
  const uint16_t parid = rec_u16(rec);
  for (const StampedEvent& e : kStampedEvents) {
    if (e.event != parid) continue;
    I4Source rising{};
    I4Source falling{};
    // A stamp source that cannot be bound answers its error; the event
    // stays bound, without stamps.
    if (get_i4_ptr_rd(&rising, e.rising) != 0 || get_i4_ptr_rd(&falling, e.falling) != 0) return;
    b->rise_ts = rising;
    b->fall_ts = falling;
    b->has_stamps = 1;
  }
}

void latch_wr_event_type(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if ((v & kEventTypeMask) > kMiddleInWidth || (v & ~(kEventTypeMask | kAfterRising)) != 0 ||
      ((v & kAfterRising) != 0 && (v & kEventTypeMask) < kRisingInWidth)) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  latch_of(rec)->par[kEventType] = v;
}

// Widths and window halves: 0 .. 2^31 - 1.
uint16_t wr_width(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 0, INT32_MAX) != 0) return 1;
  put_i32(latch_of(rec), rec->fb_par_index, v);
  return 0;
}
void latch_wr_min_width(ParIdWrRec* rec) { wr_width(rec); }
void latch_wr_max_width(ParIdWrRec* rec) { wr_width(rec); }
void latch_wr_window1(ParIdWrRec* rec) { wr_width(rec); }
void latch_wr_window2(ParIdWrRec* rec) { wr_width(rec); }

void latch_wr_window(ParIdWrRec* rec) {
  if (wr_width(rec) != 0) return;
  LatchBlock* b = latch_of(rec);
  b->par[kWindow1] = b->par[kWindow2] = b->par[kWindow];
}

void latch_wr_delay(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, -kDelayLimit, kDelayLimit) == 0) put_i32(latch_of(rec), kDelay, v);
}

// Window position, interval, elongation and result: any value; the
// counters: any byte.
void latch_wr_value(ParIdWrRec* rec) { latch_of(rec)->par[rec->fb_par_index] = rec_u32(rec); }
void latch_wr_counter(ParIdWrRec* rec) { latch_of(rec)->par[rec->fb_par_index] = rec_u8(rec); }

void latch_init_fct(void* instance) {
  auto* b = static_cast<LatchBlock*>(instance);
  b->in = b->event = b->rise_ts = b->fall_ts = kI4SourceZero;
  b->window = &window_handling_cyclic;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler latch_handler(unsigned p) {
  switch (p) {
    case kMode: return &latch_wr_mode;
    case kIn: return &latch_wr_in_parid;
    case kEvent: return &latch_wr_event_parid;
    case kEventType: return &latch_wr_event_type;
    case kMinWidth: return &latch_wr_min_width;
    case kMaxWidth: return &latch_wr_max_width;
    case kWindow: return &latch_wr_window;
    case kDelay: return &latch_wr_delay;
    case kWindow1: return &latch_wr_window1;
    case kWindow2: return &latch_wr_window2;
    case kErrorCounter:
    case kStatusCounter: return &latch_wr_counter;
    case kWindowPos:
    case kInterval:
    case kElongation:
    case kResult: return &latch_wr_value;
    default: return nullptr;
  }
}

FctBlkParInfo latch_parinfo[kLatchParameters];

constexpr FctBlkInfo kLatchInfo{latch_parinfo, &latch_init_fct,
                                fctblk_type_attr(kLatchParameters, sizeof(LatchBlock))};

}  // namespace

void latch_block_place_types() {
  fctblk_fill_parinfo(latch_parinfo, kLatchParameters, kFbTypeLatch, &latch_handler);
  fctblk_info_tab[kFbTypeLatch] = &kLatchInfo;
}

}  // namespace drv
