// The drives' hardware information in the network trace (see
// nc_drive_hw_trace.h).
#include "nc_drive_hw_trace.h"

#include <cstdio>
#include <cstring>

#include "acyc_par_channel.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "moviq/net_trace.h"
#include "net_trace.h"

namespace man {

namespace {

constexpr uint8_t kWrite = 1;
constexpr uint8_t kRead = 0;
constexpr uint8_t kRetries = 3;
constexpr uint16_t kBooted = 32;
constexpr uint16_t kFirstSlotId = 2;  // EPROM IDs of the slots: 2, 3, ...
constexpr uint32_t kDecimalCodes = 10000;
constexpr uint16_t kNoRevision = 0xFFFF;

struct HwJob {
  NcModRecord* module;
  NcAcycRequest send;
};

uint16_t read(const HwJob& j, uint16_t par_id, uint16_t length) {
  NcErrRecord e{};
  return j.send(j.module, &e, par_id, kRead, 0, length, 0, 0, kRetries);
}

uint16_t select_block(const HwJob& j, uint16_t id) {
  NcErrRecord e{};
  moviq::put_u16le(acyc_request_data(j.module), id);
  return j.send(j.module, &e, ncPAR_EPROM_ID, kWrite, 2, 0, 0, 0, kRetries);
}

uint32_t answer_u32(const HwJob& j) { return moviq::get_u32le(acyc_response_data(j.module)); }

void entry_1b(const HwJob& j, uint16_t id, uint8_t value) {
  write_info_net_trace_pardat1B(j.module, ntKIND_NODE, 0, 0, id, value);
}

void entry_text(const HwJob& j, uint16_t id, const char* text) {
  uint8_t value[6] = {};
  std::memcpy(value, text, strnlen(text, sizeof value));
  write_info_net_trace_pardat6B(j.module, ntKIND_NODE, 0, 0, id, value);
}

// The slot's block: 0 when it was read (or the slot is empty), 1 on a
// failed request.
uint16_t ReadSubModuleHwInfoFromDrive(const HwJob& j, uint32_t slot) {
  if (select_block(j, static_cast<uint16_t>(slot + kFirstSlotId)) != 0) return 1;
  entry_1b(j, ntiHW_INFO_4, static_cast<uint8_t>(slot + 1));
  if (read(j, ncPAR_EPROM_PRODUCT_TYPE, 4) != 0) return 1;
  if (answer_u32(j) == 0) return 0;  // no card in the slot
  if (read(j, ncPAR_EPROM_PRODUCT_CODE, 4) != 0) return 1;
  const uint32_t code = answer_u32(j);
  char text[16];
  std::snprintf(text, sizeof text, code < kDecimalCodes ? "%04lu" : "%04lX",
                static_cast<unsigned long>(code));
  entry_text(j, ntiHW_INFO_2, text);
  if (read(j, ncPAR_EPROM_SERIAL, 4) != 0) return 1;
  if (read(j, ncPAR_EPROM_HW_REVISION, 2) != 0) return 1;
  const uint16_t revision = moviq::get_u16le(acyc_response_data(j.module));
  if (revision != 0 && revision != kNoRevision) {
    const char pair[3] = {static_cast<char>(revision >> 8), static_cast<char>(revision & 0xFF), 0};
    entry_text(j, ntiHW_INFO_1, pair);
  }
  return 0;
}

void read_module(const HwJob& j) {
  const NcModIdent& ident = drive_init(j.module).ident;
  entry_1b(j, ntiDRIVE_ID_B, ident.nc_sys.hw_type);
  entry_1b(j, ntiDRIVE_ID_A, ident.nc_sys.hw_version);
  if (select_block(j, 0) != 0) return;
  if (read(j, ncPAR_EPROM_PRODUCT_TYPE, 4) != 0) return;
  entry_1b(j, ntiHW_INFO_8, acyc_response_data(j.module)[0]);
  if (read(j, ncPAR_EPROM_PRODUCT_CODE, 4) != 0 || read(j, ncPAR_EPROM_SERIAL, 4) != 0 ||
      read(j, ncPAR_POWER_STAGES, 1) != 0 || read(j, ncPAR_MODULE_SLOTS, 1) != 0) {
    return;
  }
  const uint8_t slots = acyc_response_data(j.module)[0];
  for (uint32_t slot = 0; slot < slots; ++slot) {
    if (ReadSubModuleHwInfoFromDrive(j, slot) != 0) return;
  }
}

}  // namespace

void rzt_read_drive_hw_info_all_ncmod(NcList* list, NcAcycRequest send) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->boot_state < kBooted || m->hw_info_skip != 0) continue;
    read_module(HwJob{m, send});
  }
}

}  // namespace man
