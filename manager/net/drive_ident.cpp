// Drive identification and system-module data (see drive_ident.h).
#include "drive_ident.h"

#include <cstring>

#include "acyc_par_channel.h"
#include "boot_state.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_hook.h"
#include "nc_list.h"
#include "nc_module.h"
#include "net_phase.h"
#include "net_trace.h"

namespace man {

namespace {

constexpr uint8_t kRetries = 3;
constexpr uint8_t kRequester = 0;
constexpr uint16_t kVersionMask = 0xFFF0;  // the upper 12 bits decide compatibility
constexpr uint32_t kNcSysVersionAt = 10;   // u16 in every user structure
constexpr uint32_t kManCtrlNoReset = 0x2;  // NcManCtrl: no SW reset, no boot-state check
constexpr uint8_t kPdoFreeBelow = 12;      // VANTOR IDs below need no PDO mapping
constexpr const char* kNcSysModule = "moviqsys";

template <typename Fn>
void for_each_object(NcModRecord* m, Fn fn) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) fn(o);
}

uint16_t write_no_data(NcModRecord* m, NcErrRecord* e, uint16_t par_id) {
  return acyc_requ_wait_resp(m, e, par_id, 1, 0, 0, kRequester, 0, kRetries);
}

uint16_t read_value(NcModRecord* m, NcErrRecord* e, uint16_t par_id, uint16_t length) {
  return acyc_requ_wait_resp(m, e, par_id, 0, 0, length, kRequester, 0, kRetries);
}

bool ncsys_module_found(NcList* list) {
  NcModProperties p{};
  return get_ncmod_properties_by_name(&list->oz, kNcSysModule, &p) == 0;
}

}  // namespace

uint8_t virtual_if(const NcModRecord* module) {
  if (module->if_kind == ncIF_KIND_SIMULATED) return ncVIRTUAL_IF_SIM;
  if (module->if_code == ncIF_CODE_BASE + ncIF_KPD) return ncVIRTUAL_IF_KPD;
  return ncVIRTUAL_IF_PLK;
}

uint16_t init_ncmod_max_channel(NcModRecord* module, NcErrRecord* error) {
  NcModStartup& s = module->startup;
  uint8_t enabled[ncMOD_CHANNELS] = {1, 1, 1};
  switch (virtual_if(module)) {
    case ncVIRTUAL_IF_PLK:
      s.max_channel = s.vantor_id <= 4 ? 1 : s.vantor_id <= 11 ? 2 : 3;
      break;
    case ncVIRTUAL_IF_KPD:
      s.max_channel = 1;
      break;
    default: {
      uint8_t highest = 0;
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
        if (module->channels[c].sim_marked != 0) highest = static_cast<uint8_t>(c + 1);
      }
      if (highest != 0) s.max_channel = highest;
      for (uint8_t c = 0; c + 1 < highest; ++c) {
        if (module->channels[c].sim_marked == 0) enabled[c] = 0;
      }
      break;
    }
  }
  if (s.max_channel > ncMOD_CHANNELS) s.max_channel = ncMOD_CHANNELS;

  *error = {0, ncERR_CHANNEL_TOO_HIGH, s.max_channel};
  for_each_object(module, [&](NcObjRecord* o) {
    if (o->channel >= s.max_channel) write_err_rec_if_nc_object_in_WL_Project(module, o, error);
  });
  *error = module->empty_error;

  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    s.channel_enabled[c] = c < s.max_channel ? enabled[c] : 0;
  }
  for_each_object(module, [&](NcObjRecord* o) {
    const bool on = o->channel < ncMOD_CHANNELS && s.channel_enabled[o->channel] != 0;
    o->channel_exists = on ? 1 : 0;
    o->not_usable = on ? 0 : 1;
  });

  if (virtual_if(module) == ncVIRTUAL_IF_PLK) {
    for (uint8_t c = s.max_channel; c > 0; --c) {
      if (s.channel_enabled[c - 1] != 0) {
        s.max_channel = c;
        break;
      }
    }
  }
  return 0;
}

void write_err_rec_if_nc_object_in_WL_Project(NcModRecord* module, NcObjRecord* object,
                                              const NcErrRecord* record) {
  if (object == nullptr || object->depl == nullptr) return;
  write_err_rec_into_NcObjects_and_NetTrace(module, record, object);
}

uint16_t plk_PDO_Mapping_defined_ok(NcModRecord* module, NcErrRecord* error) {
  // No POWERLINK node has a PDO mapping here: drives on a real network are
  // not served.
  if (virtual_if(module) != ncVIRTUAL_IF_PLK || module->startup.vantor_id < kPdoFreeBelow) {
    return 1;
  }
  *error = {0, ncERR_NO_PDO_MAPPING, module->startup.vantor_id};
  return 0;
}

void enter_ncsys_version_into_ncobj(NcModRecord* module) {
  const uint16_t version = drive_init(module).ident.nc_sys.version;
  for_each_object(module, [&](NcObjRecord* o) {
    if (o->user != nullptr) moviq::put_u16le(static_cast<uint8_t*>(o->user) + kNcSysVersionAt, version);
  });
}

uint16_t ncsys_error(NcList* list, NcModRecord* module, NcErrRecord* error) {
  NcModIdent& id = drive_init(module).ident;
  const bool found = ncsys_module_found(list);
  if (id.nc_sys.state == ncSYSMOD_ABSENT) {
    *error = {0, id.ncsys_offered != 0 || !found ? ncERR_NCSYS_NONE : ncERR_NCSYS_NO_HW, 0};
    id.ncsys_error = 1;
    return 1;
  }
  enter_ncsys_version_into_ncobj(module);
  const uint16_t version = id.nc_sys.version;
  if (((version ^ list->man_version) & kVersionMask) != 0) {
    *error = {0, id.ncsys_offered == 0 && found ? ncERR_NCSYS_NO_HW : ncERR_NCSYS_VERSION, version};
    id.ncsys_error = 1;
    return 1;
  }
  if (virtual_if(module) != ncVIRTUAL_IF_PLK || id.ncsys_offered != 0 || !found) return 0;
  enter_boot_err_rec(module, ncERR_NCSYS_NO_HW_INFO, 0);
  return 0;
}

uint16_t abort_drv_block_access(NcModRecord* module, NcErrRecord* error) {
  if (write_no_data(module, error, ncPAR_BLOCK_WRITE_ABORT) != 0) return 1;
  return write_no_data(module, error, ncPAR_BLOCK_READ_ABORT) != 0 ? 1 : 0;
}

uint16_t read_drv_sysmod_dat(NcModRecord* module, uint16_t par_id, DrvSysModData* target,
                             NcErrRecord* error) {
  *target = DrvSysModData{};
  if (read_value(module, error, par_id, 4) != 0) {
    if (error->error == ncDRV_ERR_NO_UPLOAD && error->par_id == par_id) {
      target->state = ncSYSMOD_ABSENT;
      *error = module->empty_error;
      return 0;
    }
    return 1;
  }
  target->length = moviq::get_u32le(acyc_response_data(module));
  if (read_value(module, error, ncPAR_MOD_VERSION, 2) != 0) return 1;
  target->version = moviq::get_u16le(acyc_response_data(module));
  // The date and the NC hardware bytes are read from POWERLINK drives only,
  // which are not served here.
  if (write_no_data(module, error, ncPAR_BLOCK_READ_ABORT) != 0) return 1;
  target->state = ncSYSMOD_PRESENT;
  return 0;
}

uint16_t read_vantor_ident_data(NcModRecord* /*module*/, uint16_t /*mode*/) { return 1; }

void GetNcSysModDat_Acyclic_AllNcMod(NcList* list, uint8_t pass) {
  if (list == nullptr) return;
  NcModRecord* m = list->first_module;
  for (uint32_t i = 0; m != nullptr && i < list->module_count; ++i, m = m->next) {
    NcModStartup& s = m->startup;
    NcModIdent& id = drive_init(m).ident;
    if (pass == 1) {
      if (id.cyc_sys_mod_read == 0 || id.acyc_sys_mod_retry == 0) continue;
      id.acyc_sys_mod_retry = 0;
    }
    if (s.init_excluded != 0 || s.init_error != 0 || s.init_err_rec.error != 0) {
      if (s.init_excluded != 0) m->boot_state = 0;
      continue;
    }
    if (pass == 0) {
      if ((list->man_ctrl & kManCtrlNoReset) == 0 && m->boot_state != ncBOOT_STATE_LOADER) {
        s.init_err_rec = {0, ncERR_BOOT_AFTER_RESET, m->boot_state};
        continue;
      }
      m->ni_step_reached = 200;
      s.boot_state_at_init = m->boot_state;
      list->ncsys_check = 1;
      set_net_phase(m, ncNET_PHASE_BOOT_OPERATING);
      if (list->net_global != nullptr) {
        static_cast<ncNET_GLOBAL*>(list->net_global)->net_phase = ncNET_PHASE_BOOT_OPERATING;
      }
      if (virtual_if(m) != ncVIRTUAL_IF_PLK) continue;
      if (read_vantor_ident_data(m, 0) == 0) {
        id.cyc_sys_mod_read = 0;
        continue;
      }
      if (id.cyc_sys_mod_read != 0) continue;
    }
    if (abort_drv_block_access(m, &s.init_err_rec) != 0) continue;
    if (read_drv_sysmod_dat(m, ncPAR_MOD_BSL, &id.bsl, &s.init_err_rec) != 0) {
      id.bsl.error = s.init_err_rec;
      continue;
    }
    if (read_drv_sysmod_dat(m, ncPAR_MOD_NC_SYS, &id.nc_sys, &s.init_err_rec) != 0) {
      id.nc_sys.error = s.init_err_rec;
      continue;
    }
    if (virtual_if(m) != ncVIRTUAL_IF_PLK) {
      s.vantor_id = virtual_if(m) == ncVIRTUAL_IF_KPD ? ncVANTOR_ID_KPD : ncVANTOR_ID_SIMULATED;
      write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NC_HW_TYPE,
                                    static_cast<uint8_t>(s.vantor_id));
    }
    init_ncmod_max_channel(m, &s.init_err_rec);
    m->ni_step_reached = 300;
  }
}

uint16_t KPD_Node_InitNcSysModDat(NcModRecord* module, NcErrRecord* error, uint16_t version,
                                  uint8_t vantor_id, uint32_t /*handle*/) {
  NcModIdent& id = drive_init(module).ident;
  module->startup.vantor_id = vantor_id;
  for (DrvSysModData* d : {&id.bsl, &id.nc_sys}) {
    *d = DrvSysModData{};
    d->version = version;
    d->hw_type = vantor_id;
    d->state = ncSYSMOD_PRESENT;
  }
  write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_VANTOR_ID, vantor_id);
  write_info_net_trace(module, 0, 0, ncPAR_MOD_VERSION, version, 0, 0);
  return init_ncmod_max_channel(module, error);
}

}  // namespace man
