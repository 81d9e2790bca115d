// Hardware information of simulated and drive-over-I/O nodes (see
// drive_hw_info.h).
#include "drive_hw_info.h"

#include <cstring>

#include "drive_ident.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/rtk.h"

namespace man {

namespace {

enum HwStep : uint8_t { kStepInit = 0, kStepTransfer = 1, kStepTreat = 2, kStepNext = 3 };
constexpr uint8_t kKindDrive = 0;

template <typename Fn>
void for_each_user(NcModRecord* m, Fn fn) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
    if (o->user != nullptr) fn(static_cast<uint8_t*>(o->user));
  }
}

void put_text(uint8_t* area, const char* text, uint32_t size) {
  std::memset(area, 0, size);
  const size_t n = std::strlen(text);
  std::memcpy(area, text, n < size - 1 ? n : size - 1);
}

void copy_text(char* to, const char* text, uint32_t size) {
  const size_t n = std::strlen(text);
  const size_t k = n < size - 1 ? n : size - 1;
  std::memcpy(to, text, k);
  to[k] = '\0';
}

// The texts of a virtual node's drive.
void treat_virtual_drive(NcModRecord* m) {
  VtrHwInfoState& h = drive_init(m).hw;
  copy_text(h.serial, "-", sizeof(h.serial));
  copy_text(h.order, h.product_type == ncVANTOR_ID_KPD ? "VANTOR KPD" : "VANTOR Simulation",
            sizeof(h.order));
  h.revision[0] = '\0';
  uint8_t* a = m->hw_info;
  put_text(a + ncHWA_ORDER, h.order, ncHWA_TEXT);
  put_text(a + ncHWA_SERIAL, h.serial, ncHWA_TEXT);
  put_text(a + ncHWA_REVISION, h.revision, 4);
  moviq::put_u32le(a + ncHWA_END_DATE, h.end_date);
  a[ncHWA_PRESENT] = 1;
}

}  // namespace

void delete_vtr_hw_inf_nc_mod(NcModRecord* module) {
  if (module == nullptr) return;
  for_each_user(module, [](uint8_t* u) { std::memset(u + ncHW_VALID_AT, 0, ncHW_IDENTITY_BYTES); });
}

void init_vtr_hw_inf_nc_mod(NcModRecord* module) {
  const NcModDriveInit& d = drive_init(module);
  const VtrHwInfoState& h = d.hw;
  for_each_user(module, [&](uint8_t* u) {
    std::memset(u + ncHW_VALID_AT, 0, ncHW_IDENTITY_BYTES);
    u[ncHW_VALID_AT] = 1;
    u[ncHW_VANTOR_ID_AT] = static_cast<uint8_t>(module->startup.vantor_id);
    u[ncHW_VERSION_AT] = d.ident.hw_version;
    u[ncHW_PRODUCT_TYPE_AT] = static_cast<uint8_t>(h.product_type);
    u[ncHW_POWER_STAGES_AT] = h.motor_count;
    moviq::put_u32le(u + ncHW_PRODUCT_CODE_AT, h.product_code);
    moviq::put_u32le(u + ncHW_SERIAL_AT, h.serial_number);
  });
}

uint16_t VtrHwInfo_NcMod_Execute(NcModRecord* module) {
  VtrHwInfoState& h = drive_init(module).hw;
  if (h.done != 0) return 0;
  if (virtual_if(module) == ncVIRTUAL_IF_PLK) {
    // Stand-in until the "POWERLINK drives" issue of their hardware
    // information: the type plates of drives on POWERLINK nodes are not
    // read yet, so their objects get the identity that the identification
    // found (VANTOR ID, hardware version) and no product type, power stages,
    // product code or serial number.
    h = VtrHwInfoState{};
    init_vtr_hw_inf_nc_mod(module);
    write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_VANTOR_ID,
                                  static_cast<uint8_t>(module->startup.vantor_id));
    write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_HW_VERSION,
                                  drive_init(module).ident.hw_version);
    h.done = 1;
    return 0;
  }
  switch (h.step) {
    case kStepInit:
      h.kind = kKindDrive;
      h.product_type = module->startup.vantor_id;
      h.motor_count = 1;
      h.step = kStepTreat;  // a virtual node's drive is not asked
      return 1;
    case kStepTreat:
      treat_virtual_drive(module);
      init_vtr_hw_inf_nc_mod(module);
      write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_VANTOR_ID,
                                    static_cast<uint8_t>(module->startup.vantor_id));
      h.step = kStepNext;
      return 1;
    default:
      // After the drive a virtual node has no cards or motors to ask.
      h = VtrHwInfoState{};
      h.done = 1;
      return 0;
  }
}

void VtrHwInfo_NcMod(NcModRecord* module) {
  if (module == nullptr) return;
  drive_init(module).hw = VtrHwInfoState{};
  std::memset(module->hw_info, 0, sizeof(module->hw_info));
  while (VtrHwInfo_NcMod_Execute(module) != 0) {
  }
}

void VtrHwInfo_AllNcMod(NcList* list) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    drive_init(m).hw = VtrHwInfoState{};
    std::memset(m->hw_info, 0, sizeof(m->hw_info));
  }
  for (;;) {
    bool busy = false;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (!module_left_out(m) && VtrHwInfo_NcMod_Execute(m) != 0) busy = true;
    }
    if (!busy) return;
    RtkSleepTaskUsec(0);
  }
}

}  // namespace man
