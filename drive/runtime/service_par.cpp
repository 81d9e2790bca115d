// Service ParIDs, background memory requests and EEPROM image readers.
#include "drive/runtime/service_par.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"
#include "moviq/byte_access.h"
#include "oz/rtk.h"

namespace drv {

int32_t interrupt_cputicks = 0;
int32_t interrupt_max_cputicks = 0;
uint32_t sysvar_addr[kSysVarCount] = {};
uint32_t ma_cycle_time_factor = 1;
uint32_t network_error_check = 1;
int32_t debug_write_guard = kDebugGuardDefault;
const uint8_t* eprom_image[2] = {};

namespace {

constexpr uint16_t kFirstSysVarAddr = 1080;
constexpr uint16_t kNetCplDataTypeParId = 923;
constexpr uint16_t kNetCplDataTypeDefault = 4;
constexpr uint16_t kSysVarOffset = 10;  // 1080 + i points 1090 + i
// The values of ParIDs 1090..1099 until they are re-pointed.
int32_t sysvar_value[kSysVarCount] = {};
// Debug-memory type code after an address write.
constexpr uint32_t kDebugTypeWord = 4;

// The values last written to the write-only ParIDs 1051 and 777.
uint32_t last_boot_state_request = 0;
uint32_t last_create_parid = 0;

void answer(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

void wr_sw_reset(ParIdWrRec*) { glax->svc.boot_state = kBootStateLoader; }
void wr_change_boot_state(ParIdWrRec* rec) {
  last_boot_state_request = rec_u16(rec);
  glax->svc.boot_state = kBootStateOperational;
}

void wr_create(ParIdWrRec* rec) {
  last_create_parid = rec_u16(rec);
  msg_wr_function_block_create(rec);
}

void wr_i32(ParIdWrRec* rec) {
  int32_t v = rec_i32(rec);
  std::memcpy(parid_var_ptr(rec->parid), &v, 4);
}

void wr_f32(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (!valid_float(v)) {
    answer(kErrInvalidFloat, 0);
    return;
  }
  std::memcpy(parid_var_ptr(rec->parid), &v, 4);
}

void wr_peak_cpu(ParIdWrRec* rec) { low_prior_sw0_max_cycle = rec_i32(rec); }
void wr_interrupt_max(ParIdWrRec* rec) { interrupt_max_cputicks = rec_i32(rec); }

void wr_sysvar_addr(ParIdWrRec* rec) {
  const uint32_t address = rec_u32(rec);
  const auto target = static_cast<uint16_t>(rec->parid + kSysVarOffset);
  if (address == 0 || !own_memory(address, 4)) {
    answer(kErrOutsideRange, 0);
    return;
  }
  if (set_parid_varadr(target, address) != 0) return;
  sysvar_addr[rec->parid - kFirstSysVarAddr] = address;
}

void wr_debug_address(ParIdWrRec* rec) {
  glax->svc.debug_address = rec_u32(rec);
  glax->svc.debug_type = kDebugTypeWord;
}

void wr_debug_type(ParIdWrRec* rec) {
  const uint8_t type = rec_u8(rec);
  if (type < 1 || type > 8) {
    answer(kErrOutsideRange, 0);
    return;
  }
  glax->svc.debug_type = type;
}

void wr_debug_guard(ParIdWrRec* rec) { glax->svc.debug_guard = rec_i32(rec); }

// Before a read (no record): fetches the value; a write stores it when the
// guard allows one.
void wr_debug_value(ParIdWrRec* rec) {
  DrvService& s = glax->svc;
  const uint32_t width = debug_width(s.debug_type);
  if (s.debug_address == 0 || !own_memory(s.debug_address, width)) {
    answer(kErrOutsideRange, 0);
    return;
  }
  auto* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(s.debug_address));
  if (rec == nullptr) {
    switch (s.debug_type) {
      case 1: case 5: s.debug_value = *p; break;
      case 2: s.debug_value = static_cast<int8_t>(*p); break;
      case 3: s.debug_value = static_cast<int16_t>(moviq::get_u16le(p)); break;
      case 6: s.debug_value = moviq::get_u16le(p); break;
      default: s.debug_value = static_cast<int32_t>(moviq::get_u32le(p)); break;
    }
    return;
  }
  if (s.debug_guard != debug_write_guard) {
    answer(kErrOutsideRange, 0);
    return;
  }
  const uint32_t v = rec_u32(rec);
  if (width == 1) {
    *p = static_cast<uint8_t>(v);
  } else if (width == 2) {
    moviq::put_u16le(p, static_cast<uint16_t>(v));
  } else {
    moviq::put_u32le(p, v);
  }
  s.debug_value = static_cast<int32_t>(v);
  s.debug_guard = 0;
}

void wr_crosslink_axis(ParIdWrRec* rec) {
  const uint16_t channel = rec_u16(rec);
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The cross-link axis's node number on the same interface (1002 above
  // the node map, 1013 for a node without an axis).
  const uint8_t axis = station_to_axis_number(channel);
#else
  if (check_range_ui4(channel, 1, 3) != 0) return;
  const uint8_t axis = channel_to_axis_number(static_cast<uint16_t>(channel - 1));
#endif
  if (axis == 0) return;
  glax->svc.crosslink.channel = channel;
  glax->svc.crosslink.axis_index = axis;
}

void wr_crosslink_parid(ParIdWrRec* rec) { glax->svc.crosslink.parid = rec_u16(rec); }

#define AX(member) offsetof(DrvAxisRecord, member)
#define ABS(var) reinterpret_cast<uintptr_t>(&(var))

const ParIdBinding kBindings[] = {
    {1050, 0, &wr_sw_reset},
    {1051, ABS(last_boot_state_request), &wr_change_boot_state},
    {1052, AX(svc.boot_state), nullptr},
    {584, AX(svc.user_i4[0]), &wr_i32},
    {585, AX(svc.user_i4[1]), &wr_i32},
    {586, AX(svc.user_r4[0]), &wr_f32},
    {587, AX(svc.user_r4[1]), &wr_f32},
    {648, AX(svc.test_index), &wr_i32},
    {649, AX(svc.test_i4), &wr_i32},
    {650, AX(svc.test_r4), &wr_f32},
    {138, ABS(low_prior_sw0_cycle), nullptr},
    {139, ABS(low_prior_sw0_max_cycle), &wr_peak_cpu},
    {187, ABS(interrupt_cputicks), nullptr},
    {188, ABS(interrupt_max_cputicks), &wr_interrupt_max},
    {1080, ABS(sysvar_addr[0]), &wr_sysvar_addr},
    {1081, ABS(sysvar_addr[1]), &wr_sysvar_addr},
    {1082, ABS(sysvar_addr[2]), &wr_sysvar_addr},
    {1083, ABS(sysvar_addr[3]), &wr_sysvar_addr},
    {1084, ABS(sysvar_addr[4]), &wr_sysvar_addr},
    {1085, ABS(sysvar_addr[5]), &wr_sysvar_addr},
    {1086, ABS(sysvar_addr[6]), &wr_sysvar_addr},
    {1087, ABS(sysvar_addr[7]), &wr_sysvar_addr},
    {1088, ABS(sysvar_addr[8]), &wr_sysvar_addr},
    {1089, ABS(sysvar_addr[9]), &wr_sysvar_addr},
    {1090, ABS(sysvar_value[0]), nullptr},
    {1091, ABS(sysvar_value[1]), nullptr},
    {1092, ABS(sysvar_value[2]), nullptr},
    {1093, ABS(sysvar_value[3]), nullptr},
    {1094, ABS(sysvar_value[4]), nullptr},
    {1095, ABS(sysvar_value[5]), nullptr},
    {1096, ABS(sysvar_value[6]), nullptr},
    {1097, ABS(sysvar_value[7]), nullptr},
    {1098, ABS(sysvar_value[8]), nullptr},
    {1099, ABS(sysvar_value[9]), nullptr},
    {177, AX(svc.debug_address), &wr_debug_address},
    {1577, AX(svc.debug_type), &wr_debug_type},
    {499, AX(svc.debug_guard), &wr_debug_guard},
    {414, AX(svc.debug_value), &wr_debug_value},
    {1197, AX(svc.crosslink.channel), &wr_crosslink_axis},
    {1198, AX(svc.crosslink.parid), &wr_crosslink_parid},
    {777, ABS(last_create_parid), &wr_create},
};

#undef AX
#undef ABS

}  // namespace

uint32_t debug_width(uint32_t type) {
  switch (type) {
    case 1: case 2: case 5: return 1;
    case 3: case 6: return 2;
    default: return 4;
  }
}

bool own_memory(uintptr_t address, uint32_t width) {
  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    const KpdIfRec& rec = kpd_if_cfg.ifs[i];
    if (rec.node_count == 0) continue;
    const auto first = reinterpret_cast<uintptr_t>(rec.nodes[0].axis);
    const uintptr_t end = first + uintptr_t{rec.node_count} * sizeof(DrvAxisRecord);
    if (address >= first && address < end && width <= end - address) return true;
  }
  return false;
}

std::span<const ParIdBinding> service_par_bindings() { return kBindings; }

void init_pmod_first() {
  ma_cycle_time_factor = 1;
  network_error_check = 1;
  init_error_fifo(&glax->msgs.error_fifo, kErrorPendingMask, kWarningPendingMask,
                  &glax->msgs.error_status_word);
  init_cycfct_list(&glax->cycfct);
  glax->svc.boot_state = kBootStateLoader;
  init_pmod_digio_first();
  // Network-coupling receive data type (ParID 923).
  uint8_t* data_type = parid_var_ptr(kNetCplDataTypeParId);
  if (data_type != nullptr) moviq::put_u16le(data_type, kNetCplDataTypeDefault);
}

void* lowlevel_malloc(uint32_t size) {
  DrvMemRequest& r = glax->mem_request;
  r.size = size;
  std::atomic_ref<uint32_t>(r.code).store(kMemRequestAllocate, std::memory_order_release);
  while (std::atomic_ref<uint32_t>(r.code).load(std::memory_order_acquire) != kMemRequestNone)
    RtkSleepTaskUsec(0);
  return r.pointer;
}

void lowlevel_free(void* pointer) {
  DrvMemRequest& r = glax->mem_request;
  r.pointer = pointer;
  std::atomic_ref<uint32_t>(r.code).store(kMemRequestFree, std::memory_order_release);
  while (std::atomic_ref<uint32_t>(r.code).load(std::memory_order_acquire) != kMemRequestNone)
    RtkSleepTaskUsec(0);
}

void execute_memory_cycle() {
  DrvMemRequest& r = glax->mem_request;
  const uint32_t code = std::atomic_ref<uint32_t>(r.code).load(std::memory_order_acquire);
  if (code == kMemRequestFree) {
    vtr_free(r.pointer);
  } else if (code == kMemRequestAllocate) {
    r.pointer = vtr_malloc(r.size);
  } else {
    return;
  }
  std::atomic_ref<uint32_t>(r.code).store(kMemRequestNone, std::memory_order_release);
}

uint16_t block_rd_word(const uint8_t* image, unsigned offset) {
  return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

void eprom2var(unsigned row, uint32_t descriptor, void* out) {
  const unsigned offset = (descriptor >> 13) & 0x7Fu;
  const unsigned type = (descriptor >> 7) & 0x3Fu;
  int exponent = static_cast<int>(descriptor & 0x7Fu);
  if (exponent >= 64) exponent -= 128;
  const uint8_t* image = row < 2 ? eprom_image[row] : nullptr;
  uint32_t word = 0xFFFF;
  if (image != nullptr) {
    // A value that would run past the image reads as missing.
    const unsigned width = (type == 4 || type == 7 || type == 8) ? 4 : (type == 1 || type == 2 || type == 5) ? 1 : 2;
    if (offset + width > kEpromImageSize) {
      std::memcpy(out, &word, 4);
      return;
    }
    switch (type) {
      case 1: case 2: case 5: word = image[offset]; break;
      case 3: case 6: word = block_rd_word(image, offset); break;
      case 4: case 7: case 8:
        word = uint32_t{block_rd_word(image, offset)} << 16 | block_rd_word(image, offset + 2);
        break;
      case 14: {
        const float f = std::ldexp(static_cast<float>(static_cast<int16_t>(block_rd_word(image, offset))), exponent);
        std::memcpy(out, &f, 4);
        return;
      }
      case 15: {
        const float f = std::ldexp(static_cast<float>(block_rd_word(image, offset)), exponent);
        std::memcpy(out, &f, 4);
        return;
      }
      default: break;
    }
  }
  std::memcpy(out, &word, 4);
}

}  // namespace drv
