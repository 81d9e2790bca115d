// The parameter message protocol: read and write dispatch through the ParID
// table, type conversion, groups, the error answer and the range checks.
#include "drive/runtime/parid_msg.h"

#include <bit>
#include <cstring>

#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk_msg.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_parid.h"
#endif

namespace drv {

uint16_t cob_parid = 0;
const uint8_t* cob_rd_dat_base = nullptr;
uint16_t cob_rd_dat_size = 0;
const uint8_t* cob_rd_dat_ptr = nullptr;
uint16_t cob_rd_dat_len = 0;
uint8_t* cob_wr_dat_ptr = nullptr;
uint8_t write_resp_error = 0;
uint16_t resp_error_no = 0;
uint32_t resp_error_add_info = 0;
uint16_t acycsend_size = kAcycDefaultSize;

namespace {

// The answer data of the request being served (behind its ParID field);
// null outside a request.
uint8_t* answer_data = nullptr;

// A float's exponent bits.
constexpr uint32_t kFloatExponent = 0x7F800000;
constexpr uint32_t kFloatMantissa = 0x007FFFFF;

// Controller states from which a write needs attribute bit 15.
constexpr uint16_t kCtrlStateErrorMax = 1;  // 0 off, 1 error state

ParIdDataType entry_type(const ParIdTabEntry& e) { return ParIdAttr::type(e.attr); }

bool undefined(const ParIdTabEntry& e) {
  return e.variable == reinterpret_cast<uintptr_t>(&nil_buf) && e.handler == nullptr;
}

void error_answer(uint16_t error) { pmod_write_error_resp(error, nullptr); }

void call(const ParIdTabEntry& e, ParIdWrRec* rec) {
  if (e.handler != nullptr) e.handler(rec);
}

uint16_t var_u16(uint16_t parid) {
  const uint8_t* p = parid_var_ptr(parid);
  return p != nullptr ? moviq::get_u16le(p) : 0;
}


// Takes `width` request bytes into a slot: false after error answer 1002
// when the request does not carry them.
bool take(uint8_t* slot, unsigned width) {
  if (cob_rd_dat_len < width) {
    error_answer(kErrOutsideRange);
    return false;
  }
  std::memcpy(slot, cob_rd_dat_ptr, width);
  cob_rd_dat_ptr += width;
  cob_rd_dat_len = static_cast<uint16_t>(cob_rd_dat_len - width);
  return true;
}

void write_group(const ParIdTabEntry& e, ParIdWrRec* rec) {
  const ParIdGroup* group = reinterpret_cast<const ParIdGroup*>(e.variable);
  const ParIdTabEntry* block_member = nullptr;
  uint32_t block_length = 0;
  for (unsigned i = 0; i < kWrRecSlots && group->member[i] != 0; ++i) {
    const ParIdTabEntry& m = parid_tab[group->member[i]];
    const ParIdDataType type = entry_type(m);
    if (type == ParIdDataType::data_block) {
      if (!take(rec->slot[i], 4)) return;
      block_member = &m;
      block_length = rec_u32(rec, i);
    } else if (!take(rec->slot[i], parid::scalar_width(type))) {
      return;
    }
  }
  if (block_member != nullptr) {
    init_dat_block_download(&e, block_length, rec);
  } else {
    call(e, rec);
  }
}

// The answer bytes a read of this row needs (its members' for a group).
unsigned read_width(const ParIdTabEntry& e) {
  if (entry_type(e) != ParIdDataType::group) return parid::scalar_width(entry_type(e));
  const ParIdGroup* group = reinterpret_cast<const ParIdGroup*>(e.variable);
  unsigned width = 0;
  for (unsigned i = 0; i < kWrRecSlots && group->member[i] != 0; ++i)
    width += parid::scalar_width(entry_type(parid_tab[group->member[i]]));
  return width;
}

void copy_to_answer(uint16_t parid) {
  const unsigned width = parid::scalar_width(entry_type(parid_tab[parid]));
  std::memcpy(cob_wr_dat_ptr, parid_var_ptr(parid), width);
  cob_wr_dat_ptr += width;
}

// The before-read call of a row: false when it ended the read.
bool before_read(const ParIdTabEntry& e) {
  if ((e.attr & ParIdAttr::read_handler) == 0) return true;
  call(e, nullptr);
  return resp_error_no == 0;
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// The drive-over-I/O table: values of one write-record slot only, stored
// by their handlers.
bool scalar(ParIdDataType type) {
  const unsigned width = parid::scalar_width(type);
  return width != 0 && width <= sizeof(ParIdWrRec::slot[0]);
}

// The entry is writable: else 1 without variable and handler, 3 otherwise.
uint16_t kpd_writable(const ParIdTabEntry& e) {
  if ((e.attr & ParIdAttr::writable) != 0) return 0;
  return undefined(e) ? kErrInvalidParId : kErrReadOnly;
}

void kpd_msg_wr(uint16_t parid) {
  const ParIdTabEntry& e = kpd_parid_entry(parid);
  const ParIdDataType type = entry_type(e);
  if (const uint16_t error = kpd_writable(e); error != 0) {
    error_answer(error);
  } else if ((e.attr & ParIdAttr::write_on) == 0 && glax->pctrl.state != 0) {
    error_answer(kErrControllerOn);
  } else if (!scalar(type)) {
    error_answer(kErrInvalidParId);
  } else {
    ParIdWrRec rec{};
    rec.parid = parid;
    if (take(rec.slot[0], parid::scalar_width(type))) call(e, &rec);
  }
}

void kpd_msg_rd(uint16_t parid) {
  const ParIdTabEntry& e = kpd_parid_entry(parid);
  const ParIdDataType type = entry_type(e);
  const uint8_t* variable = kpd_parid_var_ptr(parid);
  if ((e.attr & ParIdAttr::readable) == 0) {
    error_answer(undefined(e) ? kErrInvalidParId : kErrWriteOnly);
  } else if (!scalar(type) || variable == nullptr) {
    error_answer(kErrInvalidParId);
  } else if (parid::scalar_width(type) > glax->blk.capacity) {
    error_answer(kErrOutsideRange);
  } else if (before_read(e)) {
    const unsigned width = parid::scalar_width(type);
    std::memcpy(cob_wr_dat_ptr, variable, width);
    cob_wr_dat_ptr += width;
  }
}
#endif

}  // namespace

bool loop_control_active() {
  return var_u16(parid::id::ctrl_state) > kCtrlStateErrorMax ||
         var_u16(parid::id::pctrl_state) != 0;
}

uint8_t rec_u8(const ParIdWrRec* rec, unsigned slot) { return rec->slot[slot][0]; }
uint16_t rec_u16(const ParIdWrRec* rec, unsigned slot) { return moviq::get_u16le(rec->slot[slot]); }
uint32_t rec_u32(const ParIdWrRec* rec, unsigned slot) { return moviq::get_u32le(rec->slot[slot]); }
int32_t rec_i32(const ParIdWrRec* rec, unsigned slot) {
  return static_cast<int32_t>(rec_u32(rec, slot));
}
float rec_f32(const ParIdWrRec* rec, unsigned slot) { return std::bit_cast<float>(rec_u32(rec, slot)); }
void rec_put_u32(ParIdWrRec* rec, unsigned slot, uint32_t value) {
  moviq::put_u32le(rec->slot[slot], value);
}

uint16_t serve_parid_msg(const uint8_t* request, uint16_t data_len, bool write, uint8_t* answer,
                         uint16_t capacity) {
  const uint16_t parid = moviq::get_u16le(request);
  cob_parid = parid;
  cob_rd_dat_base = request + 2;
  cob_rd_dat_size = data_len;
  cob_rd_dat_ptr = cob_rd_dat_base;
  cob_rd_dat_len = data_len;
  moviq::put_u16le(answer, parid);
  answer_data = answer + 2;
  cob_wr_dat_ptr = answer_data;
  glax->blk.capacity = capacity;
  acycsend_size = kAcycDefaultSize;
  if (write) {
    msg_wr(parid);
  } else {
    msg_rd(parid);
  }
  const auto length = static_cast<uint16_t>(cob_wr_dat_ptr - answer_data);
  answer_data = nullptr;
  cob_wr_dat_ptr = nullptr;
  cob_rd_dat_base = nullptr;
  cob_rd_dat_size = 0;
  cob_rd_dat_ptr = nullptr;
  cob_rd_dat_len = 0;
  return length;
}

void msg_wr(uint16_t parid) {
  write_resp_error = 1;
  resp_error_no = 0;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  if (kpd_parid_in_range(parid)) {
    kpd_msg_wr(parid);
    write_resp_error = 0;
    return;
  }
#endif
  if (parid >= kFirstFctBlkParId) {
    msg_wr_fctblk(parid);
    write_resp_error = 0;
    return;
  }
  const ParIdTabEntry& e = parid_tab[parid];
  ParIdWrRec rec{};
  rec.parid = parid;
  const ParIdDataType type = entry_type(e);
  if ((e.attr & ParIdAttr::writable) == 0) {
    error_answer(undefined(e) ? kErrInvalidParId : kErrReadOnly);
  } else if ((e.attr & ParIdAttr::write_on) == 0 && loop_control_active()) {
    error_answer(kErrControllerOn);
  } else {
    switch (type) {
      case ParIdDataType::none:
      case ParIdDataType::byte:
      case ParIdDataType::sbyte:
      case ParIdDataType::i16:
      case ParIdDataType::i32:
      case ParIdDataType::u8:
      case ParIdDataType::u16:
      case ParIdDataType::u32:
      case ParIdDataType::f32:
        if (take(rec.slot[0], parid::scalar_width(type))) call(e, &rec);
        break;
      case ParIdDataType::group:
        write_group(e, &rec);
        break;
      case ParIdDataType::data_block:
      case ParIdDataType::data_block_14:
        if (take(rec.slot[0], 4)) init_dat_block_download(&e, rec_u32(&rec, 0), &rec);
        break;
      case ParIdDataType::date_time:
      case ParIdDataType::segment:
        call(e, &rec);  // the handler reads the request data itself
        break;
      case ParIdDataType::bytes:
        init_dat_block_download(&e, ParIdAttr::fixed_length(e.attr), &rec);
        break;
      default:  // types without a converter
        error_answer(kErrInvalidParId);
        break;
    }
  }
  write_resp_error = 0;
}

void msg_rd(uint16_t parid) {
  resp_error_no = 0;
  write_resp_error = 1;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  if (kpd_parid_in_range(parid)) {
    kpd_msg_rd(parid);
    write_resp_error = 0;
    return;
  }
#endif
  if (parid >= kFirstFctBlkParId) {
    msg_rd_fctblk(parid);
    write_resp_error = 0;
    return;
  }
  const ParIdTabEntry& e = parid_tab[parid];
  const ParIdDataType type = entry_type(e);
  ParIdBlockTransfer& blk = glax->blk;
  if ((e.attr & ParIdAttr::readable) == 0) {
    error_answer(undefined(e) ? kErrInvalidParId : kErrWriteOnly);
    write_resp_error = 0;
    return;
  }
  switch (type) {
    case ParIdDataType::none:
    case ParIdDataType::byte:
    case ParIdDataType::sbyte:
    case ParIdDataType::i16:
    case ParIdDataType::i32:
    case ParIdDataType::u8:
    case ParIdDataType::u16:
    case ParIdDataType::u32:
    case ParIdDataType::f32:
    case ParIdDataType::group:
      // A value wider than the channel's answer would run over the frame.
      if (read_width(e) > blk.capacity) {
        error_answer(kErrOutsideRange);
      } else if (before_read(e)) {
        if (type != ParIdDataType::group) {
          copy_to_answer(parid);
        } else {
          const ParIdGroup* group = reinterpret_cast<const ParIdGroup*>(e.variable);
          for (unsigned i = 0; i < kWrRecSlots && group->member[i] != 0; ++i)
            copy_to_answer(group->member[i]);
        }
      }
      break;
    case ParIdDataType::date_time:
    case ParIdDataType::segment:
      call(e, nullptr);
      break;
    case ParIdDataType::bytes:
    case ParIdDataType::data_block:
    case ParIdDataType::data_block_14:
      if (blk.up_parid != 0) {
        error_answer(kErrUploadOpen);
        break;
      }
      // A block whose handler opens nothing is an empty upload.
      init_upload_parid(nullptr, 0, nullptr);
      if (!before_read(e)) break;
      if (type == ParIdDataType::bytes)
        init_upload_parid(nullptr, ParIdAttr::fixed_length(e.attr), parid_var_ptr(parid));
      blk.up_parid = parid;
      moviq::put_u32le(cob_wr_dat_ptr, blk.up_remaining);
      cob_wr_dat_ptr += 4;
      break;
    default:  // types without a converter
      error_answer(kErrInvalidParId);
      break;
  }
  write_resp_error = 0;
}

uint16_t internal_parid_wr(uint16_t parid, ParIdWrRec* rec) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  if (kpd_parid_in_range(parid)) {
    const ParIdTabEntry& e = kpd_parid_entry(parid);
    if (const uint16_t error = kpd_writable(e); error != 0) {
      error_answer(error);
      return error;
    }
    rec->parid = parid;
    resp_error_no = 0;
    call(e, rec);
    return resp_error_no;
  }
#endif
  if (parid >= kFirstFctBlkParId) {
    error_answer(kErrInvalidParId);
    return kErrInvalidParId;
  }
  const ParIdTabEntry& e = parid_tab[parid];
  if ((e.attr & ParIdAttr::writable) == 0) {
    const uint16_t error = undefined(e) ? kErrInvalidParId : kErrReadOnly;
    error_answer(error);
    return error;
  }
  rec->parid = parid;
  resp_error_no = 0;
  call(e, rec);
  return resp_error_no;
}

void pmod_write_error_resp(uint16_t error, const void* info) {
  resp_error_no = error;
  resp_error_add_info = 0;
  if (info != nullptr) std::memcpy(&resp_error_add_info, info, sizeof resp_error_add_info);
  if (write_resp_error == 0 || answer_data == nullptr) return;
  // The error replaces whatever the answer held so far.
  moviq::put_u16le(answer_data - 2, kErrorAnswerParId);
  moviq::put_u16le(answer_data, error);
  moviq::put_u32le(answer_data + 2, resp_error_add_info);
  cob_wr_dat_ptr = answer_data + kErrorAnswerBytes;
}

bool valid_float(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t exponent = bits & kFloatExponent;
  if (exponent == kFloatExponent) return false;                           // infinite, NaN
  if (exponent == 0 && (bits & kFloatMantissa) != 0) return false;       // denormal
  return true;
}

namespace {

// One range check for every type: the error answer names the limit that was
// crossed, or `info` when given (the ParID of a needed value).
template <typename T>
uint16_t check_range(T value, T min, T max, uint16_t above, uint16_t below, const void* info) {
  if (value > max) {
    pmod_write_error_resp(above, info != nullptr ? info : &max);
    return 1;
  }
  if (value < min) {
    pmod_write_error_resp(below, info != nullptr ? info : &min);
    return 1;
  }
  return 0;
}

uint16_t invalid_float_answer() {
  pmod_write_error_resp(kErrInvalidFloat, nullptr);
  return 1;
}

}  // namespace

uint16_t check_range_ui4(uint32_t value, uint32_t min, uint32_t max) {
  return check_range(value, min, max, kErrAboveMaxU, kErrBelowMinU, nullptr);
}

uint16_t check_range_i4(int32_t value, int32_t min, int32_t max) {
  return check_range(value, min, max, kErrAboveMaxI, kErrBelowMinI, nullptr);
}

uint16_t check_range_fl(float value, float min, float max) {
  if (!valid_float(value)) return invalid_float_answer();
  return check_range(value, min, max, kErrAboveMaxFl, kErrBelowMinFl, nullptr);
}

uint16_t check_range_ui4_par(uint16_t parid, uint32_t value, uint32_t min, uint32_t max) {
  const uint32_t info = parid;
  return check_range(value, min, max, kErrNeededTooHigh, kErrNeededTooLow, &info);
}

uint16_t check_range_fl_par(uint16_t parid, float value, float min, float max) {
  if (!valid_float(value)) return invalid_float_answer();
  const uint32_t info = parid;
  return check_range(value, min, max, kErrNeededTooHigh, kErrNeededTooLow, &info);
}

uint16_t check_range_ui4_err(uint16_t error, uint32_t value, uint32_t min, uint32_t max) {
  return check_range(value, min, max, error, error, nullptr);
}

uint16_t check_range_i4_err(uint16_t error, int32_t value, int32_t min, int32_t max) {
  return check_range(value, min, max, error, error, nullptr);
}

uint16_t check_range_fl_err(uint16_t error, float value, float min, float max) {
  if (!valid_float(value)) return invalid_float_answer();
  return check_range(value, min, max, error, error, nullptr);
}

}  // namespace drv
