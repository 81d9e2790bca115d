// The delay and FIFO blocks (see queue_blocks.h).
#include "drive/runtime/fb/queue_blocks.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

constexpr float kR4Max = std::numeric_limits<float>::max();

uint32_t f32_word(float v) { return std::bit_cast<uint32_t>(v); }

// One position of a ring: integer part and fraction.
struct PosEntry {
  int32_t integer;
  float fraction;
};
static_assert(sizeof(PosEntry) == 8);

// ---- delay ----

inline constexpr unsigned kDelayParameters = 5;
inline constexpr uint16_t kDelayRing = 151;
inline constexpr int32_t kDelayCyclesMax = 150;

enum DelayPar : unsigned {
  kDelayIn = 0,
  kDelayTime = 1,  // s
  kDelayResultI4 = 2,
  kDelayResultFrac = 3,
  kDelayResultR4 = 4,
};

struct DelayBlock {
  uint32_t par[kDelayParameters];
  CycFctEl el;
  IntFloSource in;
  PosEntry ring[kDelayRing];
  uint16_t wr;  // entry the input goes to
  uint16_t rd;  // entry the outputs come from
};
// The type attribute word holds instance sizes below 2048 bytes.
static_assert(sizeof(DelayBlock) < 2048);

DelayBlock* delay_of(ParIdWrRec* rec) { return static_cast<DelayBlock*>(rec->fb_instance); }

uint16_t ring_next(uint16_t i) { return i + 1 == kDelayRing ? 0 : static_cast<uint16_t>(i + 1); }

void delay_cycl_fct(void* argument) {
  auto* b = static_cast<DelayBlock*>(argument);
  b->wr = ring_next(b->wr);
  b->rd = ring_next(b->rd);
  b->ring[b->wr] = {b->in.integer.value(), *b->in.fraction};
  const PosEntry& e = b->ring[b->rd];
  b->par[kDelayResultI4] = static_cast<uint32_t>(e.integer);
  b->par[kDelayResultFrac] = f32_word(e.fraction);
  b->par[kDelayResultR4] = f32_word(static_cast<float>(e.integer) + e.fraction);
}

void delay_wr_in_parid(ParIdWrRec* rec) { fctblk_wr_pos_input(rec, &delay_of(rec)->in); }

// n = time / tc rounded, the outputs n cycles behind the input; the time is
// kept as n x tc.
void delay_wr_time(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  if (check_range_fl(t, 0.0f, static_cast<float>(kDelayCyclesMax) * tc_cycle_time) != 0) return;
  DelayBlock* b = delay_of(rec);
  int32_t n = f32_to_i32_sat(t / tc_cycle_time + 0.5f);
  if (n > kDelayCyclesMax) n = kDelayCyclesMax;
  b->wr = static_cast<uint16_t>((b->rd + n) % kDelayRing);
  b->par[kDelayTime] = f32_word(static_cast<float>(n) * tc_cycle_time);
}

void delay_init_fct(void* instance) {
  auto* b = static_cast<DelayBlock*>(instance);
  b->in = {kI4SourceZero, &dummy_r4_zero};
  enter_cycfct_el(&b->el, &delay_cycl_fct, b);
}

ParIdWrHandler delay_handler(unsigned p) {
  if (p == kDelayIn) return &delay_wr_in_parid;
  if (p == kDelayTime) return &delay_wr_time;
  return nullptr;
}

// ---- fifo ----

inline constexpr unsigned kFifoParameters = 11;
inline constexpr uint32_t kFifoLengthMax = 256;

enum FifoPar : unsigned {
  kFifoMode = 0,
  kFifoMaxLength = 1,
  kFifoDistance = 2,
  kFifoIn = 3,
  kFifoInEvent = 4,
  kFifoOutEvent = 5,
  kFifoLength = 6,
  kFifoValueI4 = 7,
  kFifoValueR4 = 8,
  kFifoValue2I4 = 9,
  kFifoValue2R4 = 10,
};

enum FifoMode : uint32_t {
  kFifoOff = 0,
  kFifoHeld = 1,     // configured, not running
  kFifoDropNew = 2,  // a push into a full queue is dropped
  kFifoDropHead = 3, // a push into a full queue drops the head first
};

struct FifoBlock {
  uint32_t par[kFifoParameters];
  CycFctEl el;
  IntFloSource in;
  I4Source in_event;
  I4Source out_event;
  PosEntry* buf;       // `capacity` entries from the drive heap; null before the first length
  int32_t last_in_event;
  int32_t last_out_event;
  uint16_t capacity;   // entries
  uint16_t wr;         // next entry written
  uint16_t rd;         // the head
  uint16_t v2;         // the entry at the distance behind the head
};

FifoBlock* fifo_of(ParIdWrRec* rec) { return static_cast<FifoBlock*>(rec->fb_instance); }

// An index `k` entries behind `i` in the ring of the maximum length (> 0).
uint16_t fifo_index(const FifoBlock* b, uint32_t i, uint32_t k) {
  return static_cast<uint16_t>((i + k) % b->par[kFifoMaxLength]);
}

void put_value(FifoBlock* b, unsigned p, const PosEntry& e) {
  b->par[p] = static_cast<uint32_t>(e.integer);
  b->par[p + 1] = f32_word(e.fraction);
}

// The head and value2 after the head moved on, for `length` entries left.
void fifo_show(FifoBlock* b, uint32_t length) {
  if (length == 0) return;
  put_value(b, kFifoValueI4, b->buf[b->rd]);
  if (b->par[kFifoDistance] < length) put_value(b, kFifoValue2I4, b->buf[b->v2]);
}

void fifo_drop_head(FifoBlock* b) {
  b->rd = fifo_index(b, b->rd, 1);
  b->v2 = fifo_index(b, b->v2, 1);
  const uint32_t length = --b->par[kFifoLength];
  fifo_show(b, length);
}

// A queue without a buffer (never given a maximum length) drops every push.
void fifo_push(FifoBlock* b) {
  if (b->buf == nullptr) return;
  if (b->par[kFifoLength] == b->par[kFifoMaxLength]) {
    if (b->par[kFifoMode] != kFifoDropHead) return;
    fifo_drop_head(b);
  }
  const PosEntry e{b->in.integer.value(), *b->in.fraction};
  b->buf[b->wr] = e;
  b->wr = fifo_index(b, b->wr, 1);
  const uint32_t length = b->par[kFifoLength];
  if (length == 0) put_value(b, kFifoValueI4, e);
  if (b->par[kFifoDistance] == length) put_value(b, kFifoValue2I4, e);
  b->par[kFifoLength] = length + 1;
}

void fifo_pop(FifoBlock* b) {
  if (b->par[kFifoLength] == 0) return;
  fifo_drop_head(b);
}

void fifo_cycl_fct(void* argument) {
  auto* b = static_cast<FifoBlock*>(argument);
  const int32_t in_event = b->in_event.value();
  if (in_event != b->last_in_event) {
    if (b->last_in_event == 0) fifo_push(b);
    b->last_in_event = in_event;
  }
  const int32_t out_event = b->out_event.value();
  if (out_event != b->last_out_event) {
    if (b->last_out_event == 0) fifo_pop(b);
    b->last_out_event = out_event;
  }
}

void fifo_wr_mode(ParIdWrRec* rec) {
  FifoBlock* b = fifo_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode > kFifoDropHead) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (b->par[kFifoMode] == kFifoOff && mode != kFifoOff) {
    // A start empties the queue.
    b->wr = b->rd = 0;
    b->par[kFifoLength] = 0;
    b->v2 = b->par[kFifoMaxLength] != 0 ? fifo_index(b, 0, b->par[kFifoDistance]) : 0;
    b->last_in_event = b->in_event.value();
    b->last_out_event = b->out_event.value();
  }
  b->par[kFifoMode] = mode;
  b->el.function = mode >= kFifoDropNew ? &fifo_cycl_fct : &dummy_fct;
}

// The first length allocates the buffer; later ones may only stay within it.
void fifo_wr_max_length(ParIdWrRec* rec) {
  FifoBlock* b = fifo_of(rec);
  if (b->par[kFifoMode] != kFifoOff) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  const uint32_t n = rec_u16(rec);
  if (check_range_ui4(n, 1, kFifoLengthMax) != 0) return;
  if (b->buf == nullptr) {
    void* p = safe_calloc(n, sizeof(PosEntry));
    if (p == nullptr) {
      const uint32_t info = 0;
      pmod_write_error_resp(kErrNoMemoryFb, &info);
      return;
    }
    b->buf = static_cast<PosEntry*>(p);
    b->capacity = static_cast<uint16_t>(n);
  } else if (n > b->capacity) {
    const uint32_t info = b->capacity;
    pmod_write_error_resp(kErrAboveMaxU, &info);
    return;
  }
  b->par[kFifoMaxLength] = n;
}

// 0 .. maximum length - 1 (0 before the first maximum length).
void fifo_wr_value2_distance(ParIdWrRec* rec) {
  FifoBlock* b = fifo_of(rec);
  const uint32_t d = rec_u16(rec);
  const uint32_t n = b->par[kFifoMaxLength];
  if (check_range_ui4(d, 0, n != 0 ? n - 1 : 0) != 0) return;
  b->par[kFifoDistance] = d;
  if (n == 0) return;
  b->v2 = fifo_index(b, b->rd, d);
  if (d < b->par[kFifoLength]) put_value(b, kFifoValue2I4, b->buf[b->v2]);
}

void fifo_wr_in_parid(ParIdWrRec* rec) { fctblk_wr_pos_input(rec, &fifo_of(rec)->in); }

void fifo_wr_event(ParIdWrRec* rec, I4Source* event) {
  uint16_t stored = 0;
  if (check_set_id_ptr_rd(ParIdDataType::none, rec_u16(rec), &stored, event, nullptr) == nullptr) return;
  fifo_of(rec)->par[rec->fb_par_index] = stored;
}
void fifo_wr_in_ev_parid(ParIdWrRec* rec) { fifo_wr_event(rec, &fifo_of(rec)->in_event); }
void fifo_wr_out_ev_parid(ParIdWrRec* rec) { fifo_wr_event(rec, &fifo_of(rec)->out_event); }

// An output write replaces its entry (the head, or the one at the distance)
// in the buffer and in the output; where both are the same entry, both
// outputs show it.
void fifo_wr_output(ParIdWrRec* rec, bool value2, bool fraction) {
  FifoBlock* b = fifo_of(rec);
  const uint32_t word = rec_u32(rec);
  if (fraction && check_range_fl(std::bit_cast<float>(word), -kR4Max, kR4Max) != 0) return;
  const uint16_t index = value2 ? b->v2 : b->rd;
  if (b->buf != nullptr) {
    PosEntry& e = b->buf[index];
    if (fraction) e.fraction = std::bit_cast<float>(word);
    else e.integer = static_cast<int32_t>(word);
  }
  const unsigned offset = fraction ? 1 : 0;
  b->par[(value2 ? kFifoValue2I4 : kFifoValueI4) + offset] = word;
  if (b->v2 == b->rd) b->par[(value2 ? kFifoValueI4 : kFifoValue2I4) + offset] = word;
}
void fifo_wr_value_i4(ParIdWrRec* rec) { fifo_wr_output(rec, false, false); }
void fifo_wr_value_r4(ParIdWrRec* rec) { fifo_wr_output(rec, false, true); }
void fifo_wr_value2_i4(ParIdWrRec* rec) { fifo_wr_output(rec, true, false); }
void fifo_wr_value2_r4(ParIdWrRec* rec) { fifo_wr_output(rec, true, true); }

void fifo_init_fct(void* instance) {
  auto* b = static_cast<FifoBlock*>(instance);
  b->in = {kI4SourceZero, &dummy_r4_zero};
  b->in_event = b->out_event = kI4SourceZero;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler fifo_handler(unsigned p) {
  switch (p) {
    case kFifoMode: return &fifo_wr_mode;
    case kFifoMaxLength: return &fifo_wr_max_length;
    case kFifoDistance: return &fifo_wr_value2_distance;
    case kFifoIn: return &fifo_wr_in_parid;
    case kFifoInEvent: return &fifo_wr_in_ev_parid;
    case kFifoOutEvent: return &fifo_wr_out_ev_parid;
    case kFifoValueI4: return &fifo_wr_value_i4;
    case kFifoValueR4: return &fifo_wr_value_r4;
    case kFifoValue2I4: return &fifo_wr_value2_i4;
    case kFifoValue2R4: return &fifo_wr_value2_r4;
    default: return nullptr;
  }
}

// ---- the type records ----

FctBlkParInfo delay_parinfo[kDelayParameters];
FctBlkParInfo fifo_parinfo[kFifoParameters];

constexpr FctBlkInfo kDelayInfo{delay_parinfo, &delay_init_fct,
                                fctblk_type_attr(kDelayParameters, sizeof(DelayBlock))};
constexpr FctBlkInfo kFifoInfo{fifo_parinfo, &fifo_init_fct, fctblk_type_attr(kFifoParameters, sizeof(FifoBlock))};

}  // namespace

void queue_blocks_place_types() {
  fctblk_fill_parinfo(delay_parinfo, kDelayParameters, kFbTypeDelay, &delay_handler);
  fctblk_fill_parinfo(fifo_parinfo, kFifoParameters, kFbTypeFifo, &fifo_handler);
  fctblk_info_tab[kFbTypeDelay] = &kDelayInfo;
  fctblk_info_tab[kFbTypeFifo] = &kFifoInfo;
}

}  // namespace drv
