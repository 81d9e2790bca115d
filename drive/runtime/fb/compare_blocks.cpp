// The comparator, counter and min-max blocks (see compare_blocks.h).
#include "drive/runtime/fb/compare_blocks.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

constexpr float kR4Max = std::numeric_limits<float>::max();

uint32_t f32_word(float v) { return std::bit_cast<uint32_t>(v); }

// ---- cmp ----

inline constexpr unsigned kCmpParameters = 6;

enum CmpPar : unsigned {
  kCmpIn = 0,
  kCmpThreshold = 1,
  kCmpWindow = 2,
  kCmpHysteresis = 3,
  kCmpMode = 4,
  kCmpResult = 5,
};

// Mode bits: 0 output 1 below the window, 1 inside, 2 above; 3 freezes the
// output until the comparison first differs from its value at the write.
inline constexpr uint32_t kCmpBelow = 0x1;
inline constexpr uint32_t kCmpInside = 0x2;
inline constexpr uint32_t kCmpAbove = 0x4;
inline constexpr uint32_t kCmpFreeze = 0x8;
inline constexpr uint32_t kCmpModeMax = 15;

inline constexpr int8_t kCmpNotTaken = -1;

using CmpReader = float (*)(const I4Source& in);

struct CmpBlock {
  uint32_t par[kCmpParameters];
  CycFctEl el;
  I4Source in;      // the input at its variable's width
  CmpReader read;   // R4, signed or unsigned
  float upper_h;    // upper threshold while the output is 1
  float upper;
  float lower;
  float lower_h;    // lower threshold while the output is 1
  int8_t initial;   // the frozen comparison's value, kCmpNotTaken before the first cycle
  uint8_t table[4];  // output for {below, (none), inside, above}
  uint8_t unused[3];
};

CmpBlock* cmp_of(ParIdWrRec* rec) { return static_cast<CmpBlock*>(rec->fb_instance); }

float rd_fct_r4(const I4Source& in) { return std::bit_cast<float>(in.value()); }
float rd_fct_i4(const I4Source& in) { return static_cast<float>(in.value()); }
float rd_fct_ui4(const I4Source& in) { return static_cast<float>(static_cast<uint32_t>(in.value())); }

CmpReader cmp_reader(ParIdDataType type) {
  switch (type) {
    case ParIdDataType::sbyte:
    case ParIdDataType::i16:
    case ParIdDataType::i32: return &rd_fct_i4;
    case ParIdDataType::byte:
    case ParIdDataType::u8:
    case ParIdDataType::u16:
    case ParIdDataType::u32: return &rd_fct_ui4;
    default: return &rd_fct_r4;  // R4, and the constant zero of an unbound input
  }
}

// 0 below, 2 inside, 3 above the window lower .. upper.
unsigned cmp_index(float x, float lower, float upper) { return 2u * (x >= lower ? 1u : 0u) + (x > upper ? 1u : 0u); }

void fct_std_out(void* argument);
void fct_hys_out(void* argument);

// The output, and the threshold set of the next cycle: the hysteresis
// thresholds exactly while the output is 1.
void cmp_put(CmpBlock* b, uint8_t out) {
  b->par[kCmpResult] = out;
  b->el.function = out != 0 ? &fct_hys_out : &fct_std_out;
}

// While the output is 0: the plain thresholds.
void fct_std_out(void* argument) {
  auto* b = static_cast<CmpBlock*>(argument);
  const float x = b->read(b->in);
  const uint8_t out = b->table[cmp_index(x, b->lower, b->upper)];
  if (out != 0) cmp_put(b, out);
}

// While the output is 1: the hysteresis thresholds.
void fct_hys_out(void* argument) {
  auto* b = static_cast<CmpBlock*>(argument);
  const float x = b->read(b->in);
  const uint8_t out = b->table[cmp_index(x, b->lower_h, b->upper_h)];
  if (out == 0) cmp_put(b, out);
}

// The frozen output: it stays until the plain comparison differs from its
// first value; from that cycle on the block compares as usual.
void fct_std(void* argument) {
  auto* b = static_cast<CmpBlock*>(argument);
  const uint8_t v = b->table[cmp_index(b->read(b->in), b->lower, b->upper)];
  if (b->initial == kCmpNotTaken) {
    b->initial = static_cast<int8_t>(v);
    return;
  }
  if (v == b->initial) return;
  cmp_put(b, static_cast<uint8_t>(b->par[kCmpResult]));
  b->el.function(b);
}

void cmp_calc_thresholds(CmpBlock* b) {
  const float t = std::bit_cast<float>(b->par[kCmpThreshold]);
  const float w = std::bit_cast<float>(b->par[kCmpWindow]);
  const float h = std::bit_cast<float>(b->par[kCmpHysteresis]);
  const uint32_t mode = b->par[kCmpMode];
  b->lower = t - w;
  b->upper = t + w;
  b->lower_h = (mode & kCmpBelow) != 0 ? b->lower + h : b->lower - h;
  b->upper_h = (mode & kCmpAbove) != 0 ? b->upper - h : b->upper + h;
}

void cmp_wr_in_parid(ParIdWrRec* rec) {
  CmpBlock* b = cmp_of(rec);
  uint16_t stored = 0;
  I4Source source{};
  uint32_t attr = 0;
  if (check_set_id_ptr_rd(ParIdDataType::none, rec_u16(rec), &stored, &source, &attr) == nullptr) return;
  b->in = source;
  b->read = cmp_reader(stored != 0 ? ParIdAttr::type(attr) : ParIdDataType::f32);
  b->par[kCmpIn] = stored;
}

void cmp_wr_threshold(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kR4Max, kR4Max) != 0) return;
  CmpBlock* b = cmp_of(rec);
  b->par[kCmpThreshold] = f32_word(v);
  cmp_calc_thresholds(b);
}

// Window and hysteresis: 0 .. the largest R4.
void cmp_wr_width(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kR4Max) != 0) return;
  CmpBlock* b = cmp_of(rec);
  b->par[rec->fb_par_index] = f32_word(v);
  cmp_calc_thresholds(b);
}
void cmp_wr_window(ParIdWrRec* rec) { cmp_wr_width(rec); }
void cmp_wr_hysteresis(ParIdWrRec* rec) { cmp_wr_width(rec); }

void cmp_wr_mode(ParIdWrRec* rec) {
  const uint32_t mode = rec_u16(rec);
  if (mode > kCmpModeMax) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  CmpBlock* b = cmp_of(rec);
  b->par[kCmpMode] = mode;
  b->table[0] = (mode & kCmpBelow) != 0 ? 1 : 0;
  b->table[1] = 1;
  b->table[2] = (mode & kCmpInside) != 0 ? 1 : 0;
  b->table[3] = (mode & kCmpAbove) != 0 ? 1 : 0;
  cmp_calc_thresholds(b);
  if ((mode & kCmpFreeze) != 0) {
    b->initial = kCmpNotTaken;
    b->el.function = &fct_std;
  } else {
    cmp_put(b, static_cast<uint8_t>(b->par[kCmpResult]));
  }
}

void cmp_init_fct(void* instance) {
  auto* b = static_cast<CmpBlock*>(instance);
  b->in = kI4SourceZero;
  b->read = &rd_fct_r4;
  b->initial = kCmpNotTaken;
  b->table[1] = 1;
  enter_cycfct_el(&b->el, &fct_std_out, b);
}

ParIdWrHandler cmp_handler(unsigned p) {
  switch (p) {
    case kCmpIn: return &cmp_wr_in_parid;
    case kCmpThreshold: return &cmp_wr_threshold;
    case kCmpWindow: return &cmp_wr_window;
    case kCmpHysteresis: return &cmp_wr_hysteresis;
    case kCmpMode: return &cmp_wr_mode;
    default: return nullptr;
  }
}

// ---- count ----

inline constexpr unsigned kCountParameters = 11;

enum CountPar : unsigned {
  kCountMode = 0,
  kCountEv1 = 1,
  kCountEv2 = 2,
  kCountSetTrigger = 3,
  kCountSetValue = 4,
  kCountMax = 5,
  kCountCmpValue = 6,
  kCountResult = 7,
  kCountCmpStatus = 8,
  kCountEventStatus = 9,
  kCountEnable = 10,
};

// Mode word: bits 0-2 the comparison, bits 4-5 the counted edge, bit 8
// counting down; no other bit may be set.
inline constexpr uint32_t kCountCmpMask = 0x7;
inline constexpr uint32_t kCountEdgeShift = 4;
inline constexpr uint32_t kCountEdgeMask = 0x3;
inline constexpr uint32_t kCountDown = 0x100;
inline constexpr uint32_t kCountUndefinedBits = 0xFEC8;

inline constexpr uint16_t kCountEnableDefault = 310;  // "Function block: Constant one"

// Event mask per counted edge, indexed by last result + 2 x this result:
// every cycle the comparison holds {2, 3}, rising {2}, falling {1}, both {1, 2}.
inline constexpr uint8_t kCountEdgeMasks[4] = {0xC, 0x4, 0x2, 0x6};

using CountCompare = bool (*)(int32_t e1, int32_t e2);

bool ev_fct_less(int32_t a, int32_t b) { return a < b; }
bool ev_fct_equ(int32_t a, int32_t b) { return a == b; }
bool ev_fct_lessequ(int32_t a, int32_t b) { return a <= b; }
bool ev_fct_grt(int32_t a, int32_t b) { return a > b; }
bool ev_fct_unequ(int32_t a, int32_t b) { return a != b; }
bool ev_fct_grtequ(int32_t a, int32_t b) { return a >= b; }

// Comparisons 1..6 of the mode word; 0 and 7 are none.
inline constexpr CountCompare kCountCompares[8] = {nullptr,       &ev_fct_less,  &ev_fct_equ,
                                                   &ev_fct_lessequ, &ev_fct_grt, &ev_fct_unequ,
                                                   &ev_fct_grtequ, nullptr};

struct CountBlock {
  uint32_t par[kCountParameters];
  CycFctEl el;
  I4Source ev1;
  I4Source ev2;
  I4Source set_trigger;
  I4Source enable;
  int32_t last_enable;
  CountCompare compare;
  uint8_t last_result;
  uint8_t edge_mask;
  uint8_t unused[2];
};

CountBlock* count_of(ParIdWrRec* rec) { return static_cast<CountBlock*>(rec->fb_instance); }

uint8_t count_compare(const CountBlock* b) { return b->compare(b->ev1.value(), b->ev2.value()) ? 1 : 0; }

void count_cycl_fct(void* argument) {
  auto* b = static_cast<CountBlock*>(argument);
  const int32_t enable = b->enable.value();
  if (enable == 0) {
    b->last_enable = 0;
    return;
  }
  // Enabling sees no edge: the comparison as it stands is the last one.
  if (b->last_enable == 0) b->last_result = count_compare(b);
  b->last_enable = enable;
  if (b->set_trigger.value() != 0) b->par[kCountResult] = b->par[kCountSetValue];
  const uint8_t c = count_compare(b);
  const unsigned index = b->last_result + 2u * c;
  b->last_result = c;
  const uint32_t event = (b->edge_mask >> index) & 1u;
  b->par[kCountEventStatus] = event;
  uint32_t& result = b->par[kCountResult];
  if (event != 0) {
    if ((b->par[kCountMode] & kCountDown) == 0) {
      result = result == b->par[kCountMax] ? 0 : result + 1;
    } else {
      result = result == 0 ? b->par[kCountMax] : result - 1;
    }
  }
  b->par[kCountCmpStatus] = result == b->par[kCountCmpValue] ? 1 : 0;
}

void count_wr_mode(ParIdWrRec* rec) {
  CountBlock* b = count_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode == 0) {
    b->par[kCountMode] = 0;
    b->el.function = &dummy_fct;
    return;
  }
  const CountCompare compare = kCountCompares[mode & kCountCmpMask];
  if ((mode & kCountUndefinedBits) != 0 || compare == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  b->par[kCountMode] = mode;
  b->compare = compare;
  b->edge_mask = kCountEdgeMasks[(mode >> kCountEdgeShift) & kCountEdgeMask];
  b->last_result = count_compare(b);
  b->last_enable = b->enable.value();
  b->el.function = &count_cycl_fct;
}

// Event, set-trigger and enable inputs: integer sources.
void count_wr_ev1_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &count_of(rec)->ev1); }
void count_wr_ev2_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &count_of(rec)->ev2); }
void count_wr_set_trig_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &count_of(rec)->set_trigger); }
void count_wr_enable_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &count_of(rec)->enable); }

// Set value, maximum, compare value and result: stored as they come.
void count_wr_value(ParIdWrRec* rec) { count_of(rec)->par[rec->fb_par_index] = rec_u32(rec); }
void count_wr_set_value(ParIdWrRec* rec) { count_wr_value(rec); }
void count_wr_max_value(ParIdWrRec* rec) { count_wr_value(rec); }
void count_wr_cmp_value(ParIdWrRec* rec) { count_wr_value(rec); }

void count_init_fct(void* instance) {
  auto* b = static_cast<CountBlock*>(instance);
  b->par[kCountMax] = 0xFFFFFFFFu;
  b->par[kCountEnable] = kCountEnableDefault;
  b->ev1 = b->ev2 = b->set_trigger = kI4SourceZero;
  b->enable = i4_word_source(&dummy_one);
  b->compare = &ev_fct_equ;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler count_handler(unsigned p) {
  switch (p) {
    case kCountMode: return &count_wr_mode;
    case kCountEv1: return &count_wr_ev1_parid;
    case kCountEv2: return &count_wr_ev2_parid;
    case kCountSetTrigger: return &count_wr_set_trig_parid;
    case kCountSetValue: return &count_wr_set_value;
    case kCountMax: return &count_wr_max_value;
    case kCountCmpValue: return &count_wr_cmp_value;
    case kCountResult: return &count_wr_value;
    case kCountEnable: return &count_wr_enable_parid;
    default: return nullptr;
  }
}

// ---- minmax ----

inline constexpr unsigned kMinmaxParameters = 7;
inline constexpr unsigned kMinmaxInputs = 4;

enum MinmaxPar : unsigned {
  kMinmaxMode = 0,
  kMinmaxResultI4 = 1,
  kMinmaxResultR4 = 2,
  kMinmaxIn1 = 3,  // ..6
};

enum MinmaxMode : uint32_t {
  kMinmaxOff = 0,
  kMinmaxMin = 1,
  kMinmaxMax = 2,
  kMinmaxMaxAbs = 4,
};

// The ParID of input 1 of instance 0: the information of a mode written
// without it.
constexpr uint32_t kMinmaxInput1ParId = 12312;

struct MinmaxBlock {
  uint32_t par[kMinmaxParameters];
  CycFctEl el;
  uint32_t attr[kMinmaxInputs];  // attribute words of the inputs' sources, 0 while unbound
  // Inputs 1..4 and a terminator; the block takes the inputs up to the
  // first unbound one (no reader). An R4 input is read as its word.
  I4Source in[kMinmaxInputs + 1];
};

MinmaxBlock* minmax_of(ParIdWrRec* rec) { return static_cast<MinmaxBlock*>(rec->fb_instance); }

bool is_r4(uint32_t attr) { return ParIdAttr::type(attr) == ParIdDataType::f32; }
float in_r4(const MinmaxBlock* b, unsigned i) { return std::bit_cast<float>(b->in[i].value()); }

// Minimum or maximum of integer inputs.
void cycl_fct_i4(void* argument) {
  auto* b = static_cast<MinmaxBlock*>(argument);
  const bool max = b->par[kMinmaxMode] == kMinmaxMax;
  int32_t r = b->in[0].value();
  for (unsigned i = 1; b->in[i].read != nullptr; ++i) {
    const int32_t v = b->in[i].value();
    if (max ? v > r : v < r) r = v;
  }
  b->par[kMinmaxResultI4] = static_cast<uint32_t>(r);
}

void cycl_fct_r4(void* argument) {
  auto* b = static_cast<MinmaxBlock*>(argument);
  const bool max = b->par[kMinmaxMode] == kMinmaxMax;
  float r = in_r4(b, 0);
  for (unsigned i = 1; b->in[i].read != nullptr; ++i) {
    const float v = in_r4(b, i);
    if (max ? v > r : v < r) r = v;
  }
  b->par[kMinmaxResultR4] = f32_word(r);
}

// The largest magnitude of integer inputs; that of -2^31 is taken as
// 2^31 - 1, the largest the I4 result holds.
void cycl_fct_maxabs_i4(void* argument) {
  auto* b = static_cast<MinmaxBlock*>(argument);
  uint32_t r = 0;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) {
    const int32_t v = b->in[i].value();
    const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (m > r) r = m;
  }
  b->par[kMinmaxResultI4] = r > static_cast<uint32_t>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX) : r;
}

void cycl_fct_maxabs_r4(void* argument) {
  auto* b = static_cast<MinmaxBlock*>(argument);
  float r = 0.0f;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) {
    const float m = std::fabs(in_r4(b, i));
    if (m > r) r = m;
  }
  b->par[kMinmaxResultR4] = f32_word(r);
}

void minmax_wr_mode(ParIdWrRec* rec) {
  MinmaxBlock* b = minmax_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode == kMinmaxOff) {
    b->par[kMinmaxMode] = mode;
    b->el.function = &dummy_fct;
    return;
  }
  if (mode != kMinmaxMin && mode != kMinmaxMax && mode != kMinmaxMaxAbs) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (b->in[0].read == nullptr) {
    pmod_write_error_resp(kErrFbParMissing, &kMinmaxInput1ParId);
    return;
  }
  const bool r4 = is_r4(b->attr[0]);
  b->par[kMinmaxMode] = mode;
  if (mode == kMinmaxMaxAbs) {
    b->el.function = r4 ? &cycl_fct_maxabs_r4 : &cycl_fct_maxabs_i4;
  } else {
    b->el.function = r4 ? &cycl_fct_r4 : &cycl_fct_i4;
  }
}

void minmax_wr_value_i4(ParIdWrRec* rec) { minmax_of(rec)->par[kMinmaxResultI4] = rec_u32(rec); }

void minmax_wr_value_r4(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kR4Max, kR4Max) != 0) return;
  minmax_of(rec)->par[kMinmaxResultR4] = f32_word(v);
}

// Inputs only in mode 0: a signed integer or an R4, inputs 2..4 of the kind
// of input 1 (an integer while input 1 is unbound). Input 1 may not take
// another kind than the inputs bound behind it either: its kind chooses how
// the block reads them all.
void minmax_wr_in_parid(ParIdWrRec* rec) {
  MinmaxBlock* b = minmax_of(rec);
  if (b->par[kMinmaxMode] != kMinmaxOff) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  const unsigned k = rec->fb_par_index - kMinmaxIn1;
  const uint16_t parid = rec_u16(rec);
  if (parid == 0) {
    b->in[k] = I4Source{};
    b->attr[k] = 0;
    b->par[rec->fb_par_index] = 0;
    return;
  }
  uint32_t attr = 0;
  const uint8_t* p = get_id_ptr_rd(parid, &attr);
  if (p == nullptr) return;
  const ParIdDataType type = ParIdAttr::type(attr);
  bool refused = type != ParIdDataType::sbyte && type != ParIdDataType::i16 && type != ParIdDataType::i32 &&
                 type != ParIdDataType::f32;
  if (k != 0) refused = refused || is_r4(attr) != is_r4(b->attr[0]);
  for (unsigned i = 1; k == 0 && i < kMinmaxInputs; ++i) {
    if (b->in[i].read != nullptr && is_r4(b->attr[i]) != is_r4(attr)) refused = true;
  }
  if (refused) {
    const uint32_t info = parid;
    pmod_write_error_resp(kErrCycRdParId, &info);
    return;
  }
  b->in[k] = i4_source(p, type);
  b->attr[k] = attr;
  b->par[rec->fb_par_index] = parid;
}

void minmax_init_fct(void* instance) {
  auto* b = static_cast<MinmaxBlock*>(instance);
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler minmax_handler(unsigned p) {
  switch (p) {
    case kMinmaxMode: return &minmax_wr_mode;
    case kMinmaxResultI4: return &minmax_wr_value_i4;
    case kMinmaxResultR4: return &minmax_wr_value_r4;
    default: return &minmax_wr_in_parid;
  }
}

// ---- the type records ----

FctBlkParInfo cmp_parinfo[kCmpParameters];
FctBlkParInfo count_parinfo[kCountParameters];
FctBlkParInfo minmax_parinfo[kMinmaxParameters];

constexpr FctBlkInfo kCmpInfo{cmp_parinfo, &cmp_init_fct, fctblk_type_attr(kCmpParameters, sizeof(CmpBlock))};
constexpr FctBlkInfo kCountInfo{count_parinfo, &count_init_fct,
                                fctblk_type_attr(kCountParameters, sizeof(CountBlock))};
constexpr FctBlkInfo kMinmaxInfo{minmax_parinfo, &minmax_init_fct,
                                 fctblk_type_attr(kMinmaxParameters, sizeof(MinmaxBlock))};

}  // namespace

void compare_blocks_place_types() {
  fctblk_fill_parinfo(cmp_parinfo, kCmpParameters, kFbTypeCmp, &cmp_handler);
  fctblk_fill_parinfo(count_parinfo, kCountParameters, kFbTypeCount, &count_handler);
  fctblk_fill_parinfo(minmax_parinfo, kMinmaxParameters, kFbTypeMinmax, &minmax_handler);
  fctblk_info_tab[kFbTypeCmp] = &kCmpInfo;
  fctblk_info_tab[kFbTypeCount] = &kCountInfo;
  fctblk_info_tab[kFbTypeMinmax] = &kMinmaxInfo;
}

}  // namespace drv
