// The drive function-block framework: creation, block parameter messages
// and the resolution of ParIDs to variables for every input binding.
#include "drive/runtime/fb/fctblk.h"

#include <cstring>

#include "drive/control/encoder/encoder.h"
#include "drive/control/encoder/venc.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk_msg.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"
#include "moviq/byte_access.h"

namespace drv {

const FctBlkInfo* fctblk_info_tab[kFctBlkTypes] = {};
const int32_t dummy_zero = 0;
const float dummy_r4_zero = 0.0f;
const int32_t dummy_one = 1;

namespace {

constexpr uint32_t kCyclicWritable = ParIdAttr::writable | ParIdAttr::write_on | ParIdAttr::cyclic;
constexpr uint16_t kCrosslinkParId = 1198;
constexpr unsigned kMaxScalarType = 8;

void error_answer(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

bool scalar(uint32_t attr) { return static_cast<unsigned>(ParIdAttr::type(attr)) <= kMaxScalarType; }

// Axis k of the current interface (0: the current axis); null when there is none.
DrvAxisRecord* axis_of(unsigned axis) {
  if (axis == 0) return glax;
  if (glob_ax == nullptr || glob_kpd_ptr == nullptr || glob_kpd_ptr->if_rec == nullptr) return nullptr;
  if (axis > glob_kpd_ptr->if_rec->node_count) return nullptr;
  return glob_ax + (axis - 1);
}

uint8_t* par_word(void* instance, unsigned par_index) {
  return static_cast<uint8_t*>(instance) + 4u * par_index;
}

}  // namespace

FctBlkDecoded fctblk_decode(uint16_t parid) {
  const uint16_t n =
      parid < kFctBlkUpperBankStart ? parid : static_cast<uint16_t>(parid - kFctBlkUpperBankOffset);
  FctBlkDecoded d{};
  d.type = n >> 9;
  d.parameter = (parid >> 3) & 63u;
  d.instance = (parid & 7u) + (parid >= kFctBlkUpperBankStart ? 8u : 0u);
  return d;
}

namespace {

unsigned check_in(DrvAxisRecord* ax, uint16_t parid, const FctBlkInfo** type, void** instance,
                  unsigned* par_index, const FctBlkParInfo** par) {
  const FctBlkDecoded d = fctblk_decode(parid);
  if (d.type >= kFctBlkTypes) return 1;
  const FctBlkInfo* info = fctblk_info_tab[d.type];
  if (type != nullptr) *type = info;
  if (info == nullptr || info->parinfo == nullptr || ax == nullptr) return 2;
  void* inst = ax->fctblk.inst[d.type][d.instance];
  if (instance != nullptr) *instance = inst;
  if (inst == nullptr) return 2;
  if (par_index != nullptr) *par_index = d.parameter;
  if (d.parameter >= fctblk_par_count(info->attr)) return 3;
  if (par != nullptr) *par = &info->parinfo[d.parameter];
  return 0;
}

}  // namespace

unsigned fctblk_check_parid(uint16_t parid, const FctBlkInfo** type, void** instance,
                            unsigned* par_index, const FctBlkParInfo** par) {
  return check_in(glax, parid, type, instance, par_index, par);
}

void* fctblk_create(uint16_t parid) {
  const FctBlkDecoded d = fctblk_decode(parid);
  const FctBlkInfo* info = d.type < kFctBlkTypes ? fctblk_info_tab[d.type] : nullptr;
  if (info == nullptr || info->parinfo == nullptr) {
    error_answer(kErrOutsideRange, 0);
    return nullptr;
  }
  void*& slot = glax->fctblk.inst[d.type][d.instance];
  if (slot != nullptr) return slot;
  // The instance holds at least one word per parameter.
  uint32_t size = fctblk_inst_size(info->attr);
  const uint32_t words = 4u * fctblk_par_count(info->attr);
  if (size < words) size = words;
  void* inst = vtr_malloc(size);
  if (inst == nullptr) {
    error_answer(kErrNoMemoryFb, 0);
    return nullptr;
  }
  std::memset(inst, 0, size);
  slot = inst;
  if (info->init != nullptr) info->init(inst);
  return inst;
}

void msg_wr_function_block_create(ParIdWrRec* rec) { fctblk_create(rec_u16(rec)); }

void fctblk_fill_parinfo(FctBlkParInfo* info, unsigned count, unsigned type,
                         ParIdWrHandler (*handler_of)(unsigned parameter)) {
  for (unsigned p = 0; p < count; ++p) {
    const uint32_t attr = fctblk_par_attr(type, p);
    info[p] = {(attr & ParIdAttr::writable) != 0 ? handler_of(p) : nullptr, attr};
  }
}

void fctblk_para_wr_msg(uint16_t parid) {
  void* inst = nullptr;
  unsigned index = 0;
  const FctBlkParInfo* par = nullptr;
  if (fctblk_check_parid(parid, nullptr, &inst, &index, &par) != 0) {
    error_answer(kErrInvalidParId, 0);
    return;
  }
  if ((par->attr & ParIdAttr::writable) == 0 || par->handler == nullptr) {
    error_answer(kErrReadOnly, 0);
    return;
  }
  ParIdWrRec rec{};
  rec.parid = parid;
  rec.fb_instance = inst;
  rec.fb_par_index = static_cast<uint16_t>(index);
  const ParIdDataType type = ParIdAttr::type(par->attr);
  if (type == ParIdDataType::data_block || type == ParIdDataType::data_block_14) {
    if (cob_rd_dat_len < 4) {
      error_answer(kErrOutsideRange, 0);
      return;
    }
    // The block checks the announced length before the download opens.
    const uint32_t total = moviq::get_u32le(cob_rd_dat_ptr);
    ParIdBlockTransfer& b = glax->blk;
    if (b.dl_parid == 0) {
      b.dl_total = total;
      b.dl_stage = kDownloadCheckLength;
      rec_put_u32(&rec, 0, total);
      resp_error_no = 0;
      par->handler(&rec);
      b.dl_stage = kDownloadIdle;
      if (resp_error_no != 0) return;
    }
    init_download_fctblk(total);
    return;
  }
  const unsigned width = parid::scalar_width(type);
  if (cob_rd_dat_len < width) {
    error_answer(kErrOutsideRange, 0);
    return;
  }
  std::memcpy(rec.slot[0], cob_rd_dat_ptr, width);
  cob_rd_dat_ptr += width;
  cob_rd_dat_len = static_cast<uint16_t>(cob_rd_dat_len - width);
  par->handler(&rec);
}

void fctblk_para_rd_msg(uint16_t parid) {
  void* inst = nullptr;
  unsigned index = 0;
  const FctBlkParInfo* par = nullptr;
  if (fctblk_check_parid(parid, nullptr, &inst, &index, &par) != 0) {
    error_answer(kErrInvalidParId, 0);
    return;
  }
  if ((par->attr & ParIdAttr::readable) == 0) {
    error_answer(kErrWriteOnly, 0);
    return;
  }
  if ((par->attr & ParIdAttr::read_handler) != 0) {
    // Only a block that prepares the value itself may carry the bit.
    if (par->handler == nullptr) {
      error_answer(kErrWriteOnly, 0);
      return;
    }
    ParIdWrRec rec{};
    rec.parid = parid;
    rec.fb_instance = inst;
    rec.fb_par_index = static_cast<uint16_t>(index);
    resp_error_no = 0;
    par->handler(&rec);
    if (resp_error_no != 0) return;
  }
  const unsigned width = parid::scalar_width(ParIdAttr::type(par->attr));
  std::memcpy(cob_wr_dat_ptr, par_word(inst, index), width);
  cob_wr_dat_ptr += width;
}

void msg_wr_fctblk(uint16_t parid) { fctblk_para_wr_msg(parid); }
void msg_rd_fctblk(uint16_t parid) { fctblk_para_rd_msg(parid); }

void fctblk_download_complete() {
  ParIdBlockTransfer& b = glax->blk;
  void* inst = nullptr;
  unsigned index = 0;
  const FctBlkParInfo* par = nullptr;
  if (fctblk_check_parid(b.dl_fb_target, nullptr, &inst, &index, &par) != 0 || par->handler == nullptr)
    return;
  ParIdWrRec rec = b.dl_rec;
  rec.parid = b.dl_fb_target;
  rec.fb_instance = inst;
  rec.fb_par_index = static_cast<uint16_t>(index);
  par->handler(&rec);
}

uint8_t* get_id_ptr(unsigned axis, uint16_t parid, uint32_t* attr, FctBlkRef* ref,
                    ParIdWrHandler* handler) {
  DrvAxisRecord* const ax = axis_of(axis);
  if (ax == nullptr) return nullptr;
  if (parid >= kFctBlkPathFirst && parid <= kFctBlkPathLast) {
    void* inst = nullptr;
    unsigned index = 0;
    const FctBlkParInfo* par = nullptr;
    if (check_in(ax, parid, nullptr, &inst, &index, &par) != 0) return nullptr;
    if (attr != nullptr) *attr = par->attr;
    if (handler != nullptr) *handler = par->handler;
    if (ref != nullptr) *ref = {inst, static_cast<uint16_t>(index), {}};
    return par_word(inst, index);
  }
  if (parid >= kFirstFctBlkParId) return nullptr;
  const ParIdTabEntry& e = parid_tab[parid];
  if (e.attr == 0) return nullptr;
  if (attr != nullptr) *attr = e.attr;
  if (handler != nullptr) *handler = e.handler;
  if (ref != nullptr) *ref = {};
  if ((e.attr & ParIdAttr::axis_rel) != 0) return reinterpret_cast<uint8_t*>(ax) + e.variable;
  return reinterpret_cast<uint8_t*>(e.variable);
}

namespace {

// ParIDs whose source lies on the cross-link axis.
constexpr uint16_t kCrosslinkEnc1Pos = 1419;
constexpr uint16_t kCrosslinkEnc2Pos = 1509;

// The cross-link axis, or null when none is configured.
DrvAxisRecord* crosslink_axis() {
  const uint16_t k = glax->svc.crosslink.axis_index;
  return k != 0 ? axis_of(k) : nullptr;
}

// Where an encoder-position ParID reads: the axis (0 the current one) and
// the ParID there; false for a cross-link position without a cross-link axis.
bool redirect_crosslink(uint16_t parid, unsigned* axis, uint16_t* source) {
  if (parid == kCrosslinkParId) {
    // The ParID stored in the cross-link configuration, on the cross-link axis.
    const DrvCrosslink& x = glax->svc.crosslink;
    if (x.axis_index == 0 || x.parid == 0) return false;
    *axis = x.axis_index;
    *source = x.parid;
  } else if (MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD && parid == kCrosslinkEnc2Pos) {
    // A drive-over-I/O cross-link axis offers encoder 1 only.
    return false;
  } else if (parid == kCrosslinkEnc1Pos || parid == kCrosslinkEnc2Pos) {
    const uint16_t k = glax->svc.crosslink.axis_index;
    if (k == 0) return false;
    *axis = k;
    *source = parid == kCrosslinkEnc1Pos ? parid::id::enc1_act_pos : parid::id::enc2_act_pos;
  }
  return true;
}

int32_t read_i8(const void* v) { return *static_cast<const int8_t*>(v); }
int32_t read_u8(const void* v) { return *static_cast<const uint8_t*>(v); }
int32_t read_i16(const void* v) {
  int16_t x;
  std::memcpy(&x, v, sizeof x);
  return x;
}
int32_t read_u16(const void* v) {
  uint16_t x;
  std::memcpy(&x, v, sizeof x);
  return x;
}

// The error flag of a position source.
const int32_t* pos_error_flag(uint16_t parid) {
  EncoderInterface* enc = nullptr;
  if (get_encoder_ptr(&enc, parid) != 0) return &enc->err_state;
  if (const int32_t* channel_state = master_channel_error_flag(parid)) return channel_state;
  if (parid == parid::id::pctrl_act_pos && glax->enc.pos_enc != nullptr) return &glax->enc.pos_enc->err_state;
  return &dummy_zero;
}

// A position source's variable split into integer and fraction: 0, or 1
// after the error answer.
uint16_t resolve_intflo(const uint8_t** integer, ParIdDataType* integer_type, const float** fraction,
                        uint16_t parid) {
  if (parid == 0) {
    *integer = reinterpret_cast<const uint8_t*>(&dummy_zero);
    *integer_type = ParIdDataType::i32;
    *fraction = &dummy_r4_zero;
    return 0;
  }
  uint32_t a = 0;
  const uint8_t* p = get_id_ptr_rd(parid, &a);
  if (p == nullptr) return 1;
  const ParIdDataType type = ParIdAttr::type(a);
  const auto code = static_cast<unsigned>(type);
  if ((a & ParIdAttr::pos_pair) != 0) {
    *integer = p;
    *integer_type = ParIdDataType::i32;
    *fraction = reinterpret_cast<const float*>(p + 4);
  } else if (code >= 2 && code <= 7) {
    *integer = p;
    *integer_type = type;
    *fraction = &dummy_r4_zero;
  } else if (type == ParIdDataType::f32) {
    *integer = reinterpret_cast<const uint8_t*>(&dummy_zero);
    *integer_type = ParIdDataType::i32;
    *fraction = reinterpret_cast<const float*>(p);
  } else {
    error_answer(kErrOutsideRange, 0);
    return 1;
  }
  return 0;
}

// An integer source's variable and attribute: 0, or 1 after the error answer.
uint16_t resolve_i4(const int32_t** out, uint16_t parid, uint32_t* attr) {
  if (parid == 0) {
    *out = &dummy_zero;
    return 0;
  }
  uint32_t a = 0;
  const uint8_t* p = get_id_ptr_rd(parid, &a);
  if (p == nullptr) return 1;
  if (ParIdAttr::type(a) == ParIdDataType::f32) {
    error_answer(kErrCycRdParId, parid);
    return 1;
  }
  *out = reinterpret_cast<const int32_t*>(p);
  if (attr != nullptr) *attr = a;
  return 0;
}

}  // namespace

int32_t i4_read_word(const void* variable) {
  int32_t x;
  std::memcpy(&x, variable, sizeof x);
  return x;
}

I4Source i4_source(const void* variable, ParIdDataType type) {
  switch (type) {
    case ParIdDataType::byte:
    case ParIdDataType::u8: return {variable, &read_u8};
    case ParIdDataType::sbyte: return {variable, &read_i8};
    case ParIdDataType::i16: return {variable, &read_i16};
    case ParIdDataType::u16: return {variable, &read_u16};
    default: return {variable, &i4_read_word};
  }
}

const uint8_t* get_id_ptr_rd(uint16_t parid, uint32_t* attr) {
  unsigned axis = 0;
  uint16_t source = parid;
  if (!redirect_crosslink(parid, &axis, &source)) {
    error_answer(kErrCycRdParId, parid);
    return nullptr;
  }
  uint32_t a = 0;
  const uint8_t* p = get_id_ptr(axis, source, &a, nullptr, nullptr);
  if (p == nullptr || (a & ParIdAttr::readable) == 0 || (a & ParIdAttr::read_handler) != 0 ||
      !scalar(a)) {
    error_answer(kErrCycRdParId, parid);
    return nullptr;
  }
  if (attr != nullptr) *attr = a;
  return p;
}

uint8_t* get_id_ptr_wr(uint16_t parid, uint32_t* attr, FctBlkRef* ref, ParIdWrHandler* handler) {
  uint32_t a = 0;
  uint8_t* p = get_id_ptr(0, parid, &a, ref, handler);
  if (p == nullptr || (a & kCyclicWritable) != kCyclicWritable) {
    error_answer(kErrCycWrParId, parid);
    return nullptr;
  }
  if (attr != nullptr) *attr = a;
  return p;
}

uint16_t get_i4_ptr_rd(I4Source* out, uint16_t parid) {
  const int32_t* p = nullptr;
  uint32_t a = 0;
  if (resolve_i4(&p, parid, &a) != 0) return 1;
  *out = parid == 0 ? kI4SourceZero : i4_source(p, ParIdAttr::type(a));
  return 0;
}

uint16_t get_i4_ptr_rd(const int32_t** out, uint16_t parid) { return resolve_i4(out, parid, nullptr); }

uint16_t get_r4_ptr_rd(const float** out, uint16_t parid) {
  if (parid == 0) {
    *out = &dummy_r4_zero;
    return 0;
  }
  uint32_t a = 0;
  const uint8_t* p = get_id_ptr_rd(parid, &a);
  if (p == nullptr) return 1;
  if (ParIdAttr::type(a) != ParIdDataType::f32) {
    error_answer(kErrCycRdParId, parid);
    return 1;
  }
  *out = reinterpret_cast<const float*>(p);
  return 0;
}

const uint8_t* check_set_id_ptr_rd(ParIdDataType refused, uint16_t parid, uint16_t* stored,
                                   const uint8_t** out, uint32_t* attr) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&dummy_zero);
  uint32_t a = 0;
  if (parid != 0) {
    p = get_id_ptr_rd(parid, &a);
    if (p == nullptr) return nullptr;
    if (ParIdAttr::type(a) == refused) {
      error_answer(kErrCycRdParId, parid);
      return nullptr;
    }
  }
  if (stored != nullptr) *stored = parid;
  if (out != nullptr) *out = p;
  if (attr != nullptr) *attr = a;
  return p;
}

const uint8_t* check_set_id_ptr_rd(ParIdDataType refused, uint16_t parid, uint16_t* stored,
                                   I4Source* out, uint32_t* attr) {
  const uint8_t* p = nullptr;
  uint32_t a = 0;
  if (check_set_id_ptr_rd(refused, parid, stored, &p, &a) == nullptr) return nullptr;
  if (out != nullptr) *out = parid == 0 ? kI4SourceZero : i4_source(p, ParIdAttr::type(a));
  if (attr != nullptr) *attr = a;
  return p;
}

uint16_t get_encoder_ptr(EncoderInterface** out, uint16_t parid) {
  DrvEncoders* e = &glax->enc;
  EncoderInterface* enc = nullptr;
  switch (parid) {
    case parid::id::enc1_act_pos:
    case parid::id::enc1_filtered_act_pos: enc = &e->itf[0]; break;
    case parid::id::enc2_act_pos:
    case parid::id::enc2_filtered_act_pos: enc = &e->itf[1]; break;
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
    // A drive-over-I/O axis has two encoders and no virtual one, and its
    // cross-link axis offers encoder 1 only.
    case parid::id::enc3_act_pos:
    case parid::id::enc3_filtered_act_pos: enc = &e->itf[2]; break;
    case parid::id::venc_act_pos:
    case parid::id::venc_filtered_act_pos:
      // The virtual encoder is set up on first use; without its work record
      // the ParID is no encoder position.
      if (encod0_work() == nullptr) return 0;
      enc = &e->virt;
      break;
    case kCrosslinkEnc2Pos:
#endif
    case kCrosslinkEnc1Pos: {
      DrvAxisRecord* x = crosslink_axis();
      if (x == nullptr) return 0;
      enc = &x->enc.itf[parid == kCrosslinkEnc1Pos ? 0 : 1];
      break;
    }
    default: return 0;
  }
  *out = enc;
  return 1;
}

void reset_ax_pos_enc_error([[maybe_unused]] uint16_t parid) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // A drive-over-I/O encoder's error is its interface's to clear: nothing
  // to do.
#else
  EncoderInterface* enc = nullptr;
  if (get_encoder_ptr(&enc, parid) == 0) return;
  // The encoder recovers as its own supervision would let it, on its axis.
  DrvAxisRecord* const current = glax;
  if (parid == kCrosslinkEnc1Pos || parid == kCrosslinkEnc2Pos) glax = crosslink_axis();
  enc_clear_error_state(enc);
  glax = current;
#endif
}

uint16_t get_intflo_ptr_noencerr(IntFloSource* out, uint16_t parid) {
  const uint8_t* integer = nullptr;
  ParIdDataType type = ParIdDataType::i32;
  const float* fraction = nullptr;
  if (resolve_intflo(&integer, &type, &fraction, parid) != 0) return 1;
  out->integer = i4_source(integer, type);
  out->fraction = fraction;
  return 0;
}

uint16_t get_intflo_ptr(IntFloSource* out, uint16_t parid) {
  if (get_intflo_ptr_noencerr(out, parid) != 0) return 1;
  reset_ax_pos_enc_error(parid);
  return 0;
}

uint16_t get_intflo_ptr(const int32_t** integer, const float** fraction, uint16_t parid) {
  const uint8_t* p = nullptr;
  ParIdDataType type = ParIdDataType::i32;
  if (resolve_intflo(&p, &type, fraction, parid) != 0) return 1;
  *integer = reinterpret_cast<const int32_t*>(p);
  reset_ax_pos_enc_error(parid);
  return 0;
}

uint16_t get_ax_pos_ptr(PosSourcePtrs* out, uint16_t parid) {
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return 1;
  out->integer = integer;
  out->fraction = fraction;
  out->enc_error = pos_error_flag(parid);
  return 0;
}

uint16_t fctblk_wr_pos_input(ParIdWrRec* rec, IntFloSource* in) {
  const uint16_t parid = rec_u16(rec);
  IntFloSource source{};
  if (get_intflo_ptr(&source, parid) != 0) return 1;
  *in = source;
  static_cast<uint32_t*>(rec->fb_instance)[rec->fb_par_index] = parid;
  return 0;
}

uint16_t fctblk_wr_i4_input(ParIdWrRec* rec, I4Source* in) {
  const uint16_t parid = rec_u16(rec);
  I4Source source{};
  if (get_i4_ptr_rd(&source, parid) != 0) return 1;
  *in = source;
  static_cast<uint32_t*>(rec->fb_instance)[rec->fb_par_index] = parid;
  return 0;
}

uint16_t set_parid_varadr(uint16_t parid, uintptr_t address) {
  if (parid == 0 || parid >= kFirstFctBlkParId || address == 0) {
    error_answer(kErrOutsideRange, 0);
    return 1;
  }
  ParIdTabEntry& e = parid_tab[parid];
  if (e.attr == 0 || e.variable == reinterpret_cast<uintptr_t>(&nil_buf) ||
      (e.attr & ParIdAttr::readable) == 0 ||
      (e.attr & (ParIdAttr::read_handler | ParIdAttr::axis_rel)) != 0 || !scalar(e.attr)) {
    error_answer(kErrCycRdParId, parid);
    return 1;
  }
  e.variable = address;
  return 0;
}

}  // namespace drv
