// Stand-in for the ParID rows that no module of the build registers (see
// parid_standin.h): their value space and their one generic handler.
#include "drive/runtime/parid_standin.h"

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

alignas(4) uint8_t module_store[kModuleStandinStoreSize];

// Bytes of a row's variable, rounded up to whole words.
uint32_t value_bytes(uint32_t attr) {
  uint32_t bytes = 0;
  const ParIdDataType type = ParIdAttr::type(attr);
  switch (type) {
    case ParIdDataType::date_time: bytes = 5; break;
    case ParIdDataType::bytes:
    case ParIdDataType::segment: bytes = ParIdAttr::fixed_length(attr); break;
    case ParIdDataType::data_block:
    case ParIdDataType::data_block_14: bytes = 4; break;  // the last length written
    default: bytes = parid::scalar_width(type); break;
  }
  if ((attr & ParIdAttr::pos_pair) != 0) bytes = 8;  // i32 whole units, f32 fraction
  return (bytes + 3u) & ~3u;
}

bool value_valid(uint16_t parid, const uint8_t* slot) {
  if (ParIdAttr::type(parid_tab[parid].attr) != ParIdDataType::f32) return true;
  const float value = std::bit_cast<float>(moviq::get_u32le(slot));
  return check_range_fl(value, -FLT_MAX, FLT_MAX) == 0;
}

void store_value(uint16_t parid, const uint8_t* slot) {
  uint8_t* var = parid_var_ptr(parid);
  const uint32_t attr = parid_tab[parid].attr;
  std::memcpy(var, slot, parid::scalar_width(ParIdAttr::type(attr)));
  if ((attr & ParIdAttr::pos_pair) != 0) std::memset(var + 4, 0, 4);  // a whole position
}

void store_group(const ParIdTabEntry& e, const ParIdWrRec* rec) {
  // The length check of a group with a data-block member: any length.
  if (blk_download_stage() == kDownloadCheckLength) return;
  const ParIdGroup* group = reinterpret_cast<const ParIdGroup*>(e.variable);
  for (unsigned i = 0; i < kWrRecSlots && group->member[i] != 0; ++i)
    if (!value_valid(group->member[i], rec->slot[i])) return;
  for (unsigned i = 0; i < kWrRecSlots && group->member[i] != 0; ++i) {
    const uint16_t member = group->member[i];
    const ParIdDataType type = ParIdAttr::type(parid_tab[member].attr);
    if (type == ParIdDataType::data_block || type == ParIdDataType::data_block_14) {
      moviq::put_u32le(parid_var_ptr(member), rec_u32(rec, i));
    } else {
      store_value(member, rec->slot[i]);
    }
  }
}

}  // namespace

void standin_wr_value(ParIdWrRec* rec) {
  if (rec == nullptr || rec->parid >= kFirstFctBlkParId) return;  // before a read
  const ParIdTabEntry& e = parid_tab[rec->parid];
  switch (ParIdAttr::type(e.attr)) {
    case ParIdDataType::none:
      break;
    case ParIdDataType::group:
      store_group(e, rec);
      break;
    case ParIdDataType::bytes:
      if (blk_download_stage() == kDownloadComplete)
        std::memcpy(parid_var_ptr(rec->parid), blk_download_data(),
                    ParIdAttr::fixed_length(e.attr));
      break;
    case ParIdDataType::data_block:
    case ParIdDataType::data_block_14:
      if (blk_download_stage() == kDownloadComplete)
        moviq::put_u32le(parid_var_ptr(rec->parid), blk_download_length());
      break;
    default:
      if (value_valid(rec->parid, rec->slot[0])) store_value(rec->parid, rec->slot[0]);
      break;
  }
}

uint16_t standin_place_rows(std::span<const bool, kParIdTabSize> bound) {
  std::memset(module_store, 0, sizeof module_store);
  uint32_t axis_used = 0;
  uint32_t module_used = 0;
  for (uint16_t parid = 0; parid < kFirstFctBlkParId; ++parid) {
    ParIdTabEntry& e = parid_tab[parid];
    if (bound[parid] || e.attr == 0) continue;
    if (ParIdAttr::type(e.attr) != ParIdDataType::group) {
      const uint32_t bytes = value_bytes(e.attr);
      if (bytes == 0) {
        // A command: no variable.
      } else if ((e.attr & ParIdAttr::axis_rel) != 0) {
        if (axis_used + bytes > kAxisStandinStoreSize) return 1;
        e.variable = offsetof(DrvAxisRecord, standin) + axis_used;
        axis_used += bytes;
      } else {
        if (module_used + bytes > kModuleStandinStoreSize) return 1;
        e.variable = reinterpret_cast<uintptr_t>(&module_store[module_used]);
        module_used += bytes;
      }
    }
    if ((e.attr & (ParIdAttr::writable | ParIdAttr::read_handler)) != 0)
      e.handler = &standin_wr_value;
  }
  return 0;
}

}  // namespace drv
