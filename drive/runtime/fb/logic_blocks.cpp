// The logic, bit, variable and event-write blocks (see logic_blocks.h).
#include "drive/runtime/fb/logic_blocks.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

// ---- logic ----

inline constexpr unsigned kLogicParameters = 6;
inline constexpr unsigned kLogicInputs = 4;

enum LogicPar : unsigned {
  kLogicMode = 0,
  kLogicIn1 = 1,
  kLogicIn2 = 2,
  kLogicResult = 3,
  kLogicIn3 = 4,
  kLogicIn4 = 5,
};

struct LogicBlock {
  uint32_t par[kLogicParameters];
  CycFctEl el;
  I4Source in[kLogicInputs];  // inputs 1..4
};

LogicBlock* logic_of(ParIdWrRec* rec) { return static_cast<LogicBlock*>(rec->fb_instance); }

// The truth table: bit (in1 != 0) + 2 (in2 != 0) + 4 (in3 != 0) + 8 (in4 != 0)
// of the mode word.
void logic_cycl_fct(void* argument) {
  auto* b = static_cast<LogicBlock*>(argument);
  unsigned index = 0;
  for (unsigned i = 0; i < kLogicInputs; ++i) {
    if (b->in[i].value() != 0) index |= 1u << i;
  }
  b->par[kLogicResult] = (b->par[kLogicMode] >> index) & 1u;
}

void logic_wr_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (check_range_ui4(v, 0, 0xFFFF) != 0) return;
  logic_of(rec)->par[kLogicMode] = v;
}

void logic_wr_value(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, 1) != 0) return;
  logic_of(rec)->par[kLogicResult] = v;
}

void logic_wr_in_parid(ParIdWrRec* rec, unsigned input) {
  LogicBlock* b = logic_of(rec);
  uint16_t stored = 0;
  if (check_set_id_ptr_rd(ParIdDataType::none, rec_u16(rec), &stored, &b->in[input], nullptr) == nullptr)
    return;
  b->par[rec->fb_par_index] = stored;
}
void logic_wr_in1_parid(ParIdWrRec* rec) { logic_wr_in_parid(rec, 0); }
void logic_wr_in2_parid(ParIdWrRec* rec) { logic_wr_in_parid(rec, 1); }
void logic_wr_in3_parid(ParIdWrRec* rec) { logic_wr_in_parid(rec, 2); }
void logic_wr_in4_parid(ParIdWrRec* rec) { logic_wr_in_parid(rec, 3); }

void logic_init_fct(void* instance) {
  auto* b = static_cast<LogicBlock*>(instance);
  for (I4Source& in : b->in) in = kI4SourceZero;
  enter_cycfct_el(&b->el, &logic_cycl_fct, b);
}

ParIdWrHandler logic_handler(unsigned p) {
  switch (p) {
    case kLogicMode: return &logic_wr_mode;
    case kLogicIn1: return &logic_wr_in1_parid;
    case kLogicIn2: return &logic_wr_in2_parid;
    case kLogicResult: return &logic_wr_value;
    case kLogicIn3: return &logic_wr_in3_parid;
    case kLogicIn4: return &logic_wr_in4_parid;
    default: return nullptr;
  }
}

// ---- bit ----

inline constexpr unsigned kBitParameters = 35;
inline constexpr unsigned kBitInputs = 8;

enum BitPar : unsigned {
  kBitMode = 0,
  kBitOperandA = 1,   // ..8
  kBitOperandB = 9,   // ..16
  kBitIn = 17,        // ..24
  kBitResultUi1 = 25,
  kBitResultUi2 = 26,
  kBitResult = 27,    // ..34
};

enum BitMode : uint32_t {
  kBitOff = 0,
  kBitAnd = 1,
  kBitOr = 2,
  kBitXor = 3,
  kBitPack = 4,
  kBitNot = 8,
  kBitMaskShl = 9,
  kBitUnpack = 10,
};

// The ParID of input 1 of instance 0: the information of a mode written
// without it.
constexpr uint32_t kBitInput1ParId = 12936;

struct BitBlock {
  uint32_t par[kBitParameters];
  CycFctEl el;
  // Inputs 1..8 and a terminator; an unbound input has no reader, and the
  // operations take the inputs up to the first unbound one.
  I4Source in[kBitInputs + 1];
};

BitBlock* bit_of(ParIdWrRec* rec) { return static_cast<BitBlock*>(rec->fb_instance); }

// Shifts of 32 or more give 0.
uint32_t shl(uint32_t v, uint32_t n) { return n < 32 ? v << n : 0; }
uint32_t shr(uint32_t v, uint32_t n) { return n < 32 ? v >> n : 0; }

uint32_t in_word(const BitBlock* b, unsigned i) { return static_cast<uint32_t>(b->in[i].value()); }
uint32_t a_of(const BitBlock* b, unsigned i) { return b->par[kBitOperandA + i]; }
uint32_t b_of(const BitBlock* b, unsigned i) { return b->par[kBitOperandB + i]; }

// Result 1 and its UI1 and UI2 views.
void bit_views(BitBlock* b) {
  b->par[kBitResultUi1] = b->par[kBitResult] & 0xFFu;
  b->par[kBitResultUi2] = b->par[kBitResult] & 0xFFFFu;
}
void bit_result1(BitBlock* b, uint32_t r) {
  b->par[kBitResult] = r;
  bit_views(b);
}

void cycl_fct_and(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  uint32_t r = 0xFFFFFFFFu;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) r &= in_word(b, i);
  bit_result1(b, r);
}

void cycl_fct_or(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  uint32_t r = 0;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) r |= in_word(b, i);
  bit_result1(b, r);
}

void cycl_fct_xor(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  uint32_t r = 0;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) r ^= in_word(b, i);
  bit_result1(b, r);
}

void cycl_fct_pack(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  uint32_t r = 0;
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) r |= shl(in_word(b, i) & a_of(b, i), b_of(b, i));
  bit_result1(b, r);
}

void cycl_fct_not(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  for (unsigned i = 0; b->in[i].read != nullptr; ++i) b->par[kBitResult + i] = ~in_word(b, i);
  bit_views(b);
}

void cycl_fct_maskshl(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  for (unsigned i = 0; b->in[i].read != nullptr; ++i)
    b->par[kBitResult + i] = shl(in_word(b, i) & a_of(b, i), b_of(b, i));
  bit_views(b);
}

void cycl_fct_unpack(void* argument) {
  auto* b = static_cast<BitBlock*>(argument);
  for (unsigned i = 0; b->in[i].read != nullptr; ++i)
    b->par[kBitResult + i] = shr(in_word(b, i), b_of(b, i)) & a_of(b, i);
  bit_views(b);
}

CycFct bit_mode_fct(uint32_t mode) {
  switch (mode) {
    case kBitAnd: return &cycl_fct_and;
    case kBitOr: return &cycl_fct_or;
    case kBitXor: return &cycl_fct_xor;
    case kBitPack: return &cycl_fct_pack;
    case kBitNot: return &cycl_fct_not;
    case kBitMaskShl: return &cycl_fct_maskshl;
    case kBitUnpack: return &cycl_fct_unpack;
    default: return nullptr;
  }
}

void bit_wr_mode(ParIdWrRec* rec) {
  BitBlock* b = bit_of(rec);
  const uint32_t mode = rec_u16(rec);
  CycFct fct = &dummy_fct;
  if (mode != kBitOff) {
    if (b->in[0].read == nullptr) {
      pmod_write_error_resp(kErrFbParMissing, &kBitInput1ParId);
      return;
    }
    fct = bit_mode_fct(mode);
    if (fct == nullptr) {
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
    }
  }
  b->par[kBitMode] = mode;
  b->el.function = fct;
}

void bit_wr_ab(ParIdWrRec* rec) { bit_of(rec)->par[rec->fb_par_index] = rec_u32(rec); }

void bit_wr_in_parid(ParIdWrRec* rec) {
  BitBlock* b = bit_of(rec);
  const uint16_t parid = rec_u16(rec);
  I4Source source{};  // ParID 0 unbinds the input
  if (parid != 0 && get_i4_ptr_rd(&source, parid) != 0) return;
  b->in[rec->fb_par_index - kBitIn] = source;
  b->par[rec->fb_par_index] = parid;
}

void bit_init_fct(void* instance) {
  auto* b = static_cast<BitBlock*>(instance);
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler bit_handler(unsigned p) {
  if (p == kBitMode) return &bit_wr_mode;
  if (p < kBitIn) return &bit_wr_ab;
  if (p < kBitResultUi1) return &bit_wr_in_parid;
  return nullptr;
}

// ---- var ----

inline constexpr unsigned kVarParameters = 16;
inline constexpr unsigned kVarFirstI2 = 8;
inline constexpr unsigned kVarFirstUi1 = 12;

struct VarBlock {
  uint32_t par[kVarParameters];
};

uint32_t& var_word(ParIdWrRec* rec) { return static_cast<VarBlock*>(rec->fb_instance)->par[rec->fb_par_index]; }

// I4 and R4 as they come; I2 sign-extended, UI1 zero-extended in the word.
void var_wr4_fct(ParIdWrRec* rec) { var_word(rec) = rec_u32(rec); }
void var_wr2_fct(ParIdWrRec* rec) {
  var_word(rec) = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rec_u16(rec))));
}
void var_wrui1_fct(ParIdWrRec* rec) { var_word(rec) = rec_u8(rec); }

void var_init_fct(void*) {}

ParIdWrHandler var_handler(unsigned p) {
  if (p < kVarFirstI2) return &var_wr4_fct;
  if (p < kVarFirstUi1) return &var_wr2_fct;
  return &var_wrui1_fct;
}

// ---- evwr ----

inline constexpr unsigned kEvwrParameters = 5;

enum EvwrPar : unsigned {
  kEvwrEventIn = 0,
  kEvwrValueIn = 1,
  kEvwrLevel = 2,
  kEvwrTarget = 3,
  kEvwrMode = 4,
};

inline constexpr uint32_t kEvwrModeMax = 3;
// Condition index: 2 when the event input changed, plus 1 when it equals
// the level. Mode 1 writes on a change to the level, 2 while it is at the
// level, 3 on every change.
inline constexpr uint8_t kEvwrMask[kEvwrModeMax + 1] = {0, 8, 10, 12};

struct EvwrBlock {
  uint32_t par[kEvwrParameters];
  CycFctEl el;
  I4Source event;
  I4Source value;
  uint32_t value_attr;   // attribute word of the value input's source
  uint32_t target_attr;  // attribute word of the target
  ParIdWrHandler target_handler;
  int32_t prev_event;
  ParIdWrRec rec;        // the target's write record
  uint8_t target_width;  // bytes of the value a scalar target takes; 4 for a group
  uint8_t cond_mask;     // bit i set: write for condition index i
  uint8_t unused[2];
};

EvwrBlock* evwr_of(ParIdWrRec* rec) { return static_cast<EvwrBlock*>(rec->fb_instance); }

void evwr_no_target(ParIdWrRec*) {}

bool evwr_triggered(EvwrBlock* b) {
  const int32_t e = b->event.value();
  const unsigned index = (e != b->prev_event ? 2u : 0u) + (e == static_cast<int32_t>(b->par[kEvwrLevel]) ? 1u : 0u);
  b->prev_event = e;
  return ((b->cond_mask >> index) & 1u) != 0;
}

// Hands the value to the target's handler as a parameter message would: in
// the record's first slot at the target's width, the rest zero. An error of
// the handler is recorded as that of an internal write.
void evwr_write(EvwrBlock* b, uint32_t word) {
  std::memset(b->rec.slot, 0, sizeof b->rec.slot);
  for (unsigned k = 0; k < b->target_width; ++k) b->rec.slot[0][k] = static_cast<uint8_t>(word >> (8 * k));
  resp_error_no = 0;
  b->target_handler(&b->rec);
}

// The value's word as it is (same kind, or a group target).
void para_wr_fct_i4i4(void* argument) {
  auto* b = static_cast<EvwrBlock*>(argument);
  if (evwr_triggered(b)) evwr_write(b, static_cast<uint32_t>(b->value.value()));
}

// An R4 value for an integer target, truncated toward zero. A value that is
// not finite is no integer: the write is left out and 73 recorded, as for a
// target that refuses its value.
void para_wr_fct_r4i4(void* argument) {
  auto* b = static_cast<EvwrBlock*>(argument);
  if (!evwr_triggered(b)) return;
  const float v = std::bit_cast<float>(b->value.value());
  if (!std::isfinite(v)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  evwr_write(b, static_cast<uint32_t>(f32_to_i32_sat(v)));
}

// An integer value for an R4 target.
void para_wr_fct_i4r4(void* argument) {
  auto* b = static_cast<EvwrBlock*>(argument);
  if (evwr_triggered(b)) evwr_write(b, std::bit_cast<uint32_t>(static_cast<float>(b->value.value())));
}

void set_cycl_fct(EvwrBlock* b) {
  const uint32_t mode = b->par[kEvwrMode];
  if (mode == 0 || b->par[kEvwrTarget] == 0) {
    b->el.function = &dummy_fct;
    return;
  }
  b->cond_mask = kEvwrMask[mode];
  const ParIdDataType target = ParIdAttr::type(b->target_attr);
  const bool value_r4 = ParIdAttr::type(b->value_attr) == ParIdDataType::f32;
  if (target == ParIdDataType::f32 && !value_r4) {
    b->el.function = &para_wr_fct_i4r4;
  } else if (target != ParIdDataType::f32 && target != ParIdDataType::group && value_r4) {
    b->el.function = &para_wr_fct_r4i4;
  } else {
    b->el.function = &para_wr_fct_i4i4;
  }
}

void evwr_wr_event_parid(ParIdWrRec* rec) {
  EvwrBlock* b = evwr_of(rec);
  uint16_t stored = 0;
  if (check_set_id_ptr_rd(ParIdDataType::f32, rec_u16(rec), &stored, &b->event, nullptr) == nullptr) return;
  b->par[kEvwrEventIn] = stored;
}

void evwr_wr_in_parid(ParIdWrRec* rec) {
  EvwrBlock* b = evwr_of(rec);
  uint16_t stored = 0;
  if (check_set_id_ptr_rd(ParIdDataType::none, rec_u16(rec), &stored, &b->value, &b->value_attr) != nullptr)
    b->par[kEvwrValueIn] = stored;
  set_cycl_fct(b);
}

void evwr_wr_event_level(ParIdWrRec* rec) { evwr_of(rec)->par[kEvwrLevel] = rec_u32(rec); }

void evwr_wr_wr_parid(ParIdWrRec* rec) {
  EvwrBlock* b = evwr_of(rec);
  const uint16_t parid = rec_u16(rec);
  if (parid == 0) {
    b->par[kEvwrTarget] = 0;
    b->rec = ParIdWrRec{};
    b->target_handler = &evwr_no_target;
    b->target_attr = 0;
    b->target_width = 0;
    set_cycl_fct(b);
    return;
  }
  uint32_t attr = 0;
  FctBlkRef ref{};
  ParIdWrHandler handler = nullptr;
  if (get_id_ptr_wr(parid, &attr, &ref, &handler) == nullptr) return;  // 1018 answered
  const ParIdDataType type = ParIdAttr::type(attr);
  const bool group = type == ParIdDataType::group;
  // A target of another type is not taken; the previous one stays, silently.
  if (static_cast<unsigned>(type) > static_cast<unsigned>(ParIdDataType::f32) && !group) return;
  b->par[kEvwrTarget] = parid;
  b->rec = ParIdWrRec{};
  b->rec.parid = parid;
  b->rec.fb_instance = ref.instance;
  b->rec.fb_par_index = ref.par_index;
  b->target_handler = handler != nullptr ? handler : &evwr_no_target;
  b->target_attr = attr;
  b->target_width = static_cast<uint8_t>(group ? 4 : parid::scalar_width(type));
  set_cycl_fct(b);
}

void evwr_wr_mode(ParIdWrRec* rec) {
  EvwrBlock* b = evwr_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (check_range_ui4(mode, 0, kEvwrModeMax) != 0) return;
  b->par[kEvwrMode] = mode;
  // A change is seen only from the next cycle on.
  b->prev_event = b->event.value();
  set_cycl_fct(b);
}

void evwr_init_fct(void* instance) {
  auto* b = static_cast<EvwrBlock*>(instance);
  b->par[kEvwrLevel] = 1;
  b->par[kEvwrMode] = 1;
  b->event = kI4SourceZero;
  b->value = kI4SourceZero;
  b->target_handler = &evwr_no_target;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler evwr_handler(unsigned p) {
  switch (p) {
    case kEvwrEventIn: return &evwr_wr_event_parid;
    case kEvwrValueIn: return &evwr_wr_in_parid;
    case kEvwrLevel: return &evwr_wr_event_level;
    case kEvwrTarget: return &evwr_wr_wr_parid;
    case kEvwrMode: return &evwr_wr_mode;
    default: return nullptr;
  }
}

// ---- the type records ----

FctBlkParInfo logic_parinfo[kLogicParameters];
FctBlkParInfo bit_parinfo[kBitParameters];
FctBlkParInfo var_parinfo[kVarParameters];
FctBlkParInfo evwr_parinfo[kEvwrParameters];

constexpr FctBlkInfo kLogicInfo{logic_parinfo, &logic_init_fct,
                                fctblk_type_attr(kLogicParameters, sizeof(LogicBlock))};
constexpr FctBlkInfo kBitInfo{bit_parinfo, &bit_init_fct, fctblk_type_attr(kBitParameters, sizeof(BitBlock))};
constexpr FctBlkInfo kVarInfo{var_parinfo, &var_init_fct, fctblk_type_attr(kVarParameters, sizeof(VarBlock))};
constexpr FctBlkInfo kEvwrInfo{evwr_parinfo, &evwr_init_fct,
                               fctblk_type_attr(kEvwrParameters, sizeof(EvwrBlock))};

}  // namespace

void logic_blocks_place_types() {
  fctblk_fill_parinfo(logic_parinfo, kLogicParameters, kFbTypeLogic, &logic_handler);
  fctblk_fill_parinfo(bit_parinfo, kBitParameters, kFbTypeBit, &bit_handler);
  fctblk_fill_parinfo(var_parinfo, kVarParameters, kFbTypeVar, &var_handler);
  fctblk_fill_parinfo(evwr_parinfo, kEvwrParameters, kFbTypeEvwr, &evwr_handler);
  fctblk_info_tab[kFbTypeLogic] = &kLogicInfo;
  fctblk_info_tab[kFbTypeBit] = &kBitInfo;
  fctblk_info_tab[kFbTypeVar] = &kVarInfo;
  fctblk_info_tab[kFbTypeEvwr] = &kEvwrInfo;
}

}  // namespace drv
