// Drive identification and system-module data (see drive_ident.h).
#include "drive_ident.h"

#include <cstring>

#include "acyc_par_channel.h"
#include "boot_cyc_par.h"
#include "boot_state.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_hook.h"
#include "nc_list.h"
#include "nc_module.h"
#include "net_if.h"
#include "net_phase.h"
#include "net_init.h"
#include "net_trace.h"
#include "oz/plk.h"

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

constexpr uint16_t kOldLoaderFirst = 0x480;  // boot loaders of VANTOR ID 1 drives
constexpr uint16_t kOldLoaderLast = 0x484;
constexpr uint16_t kNcSysHwFirst = 0x485;    // NC systems that describe their hardware
constexpr uint32_t kDescOffset = 29;         // the hardware bytes of a module's description
constexpr uint32_t kDescHwVersion = 3;       // description byte 32
constexpr uint32_t kDescBytes = ncACYC_SEGMENT_MAX;
constexpr uint32_t kIdentNcSysAt = 4;        // module entries of the identification data
constexpr uint32_t kIdentBslAt = 16;

uint16_t write_u32(NcModRecord* m, NcErrRecord* e, uint16_t par_id, uint32_t value) {
  moviq::put_u32le(acyc_request_data(m), value);
  return acyc_requ_wait_resp(m, e, par_id, 1, 4, 0, kRequester, 0, kRetries);
}

enum class HwRead { read, old_drive, failed };

// The hardware bytes of the opened module's description from byte 29 on.
HwRead read_description(NcModRecord* m, NcErrRecord* e, uint8_t* desc) {
  if (write_u32(m, e, ncPAR_MOD_SECTION, 0) != 0) {
    if (e->error == ncDRV_ERR_INVALID_PARID && e->par_id == ncPAR_MOD_SECTION) {
      *e = m->empty_error;
      return HwRead::old_drive;
    }
    return HwRead::failed;
  }
  if (write_u32(m, e, ncPAR_BLOCK_READ_OFFSET, kDescOffset) != 0) return HwRead::failed;
  if (read_value(m, e, ncPAR_BLOCK_READ_REMAINING, 4) != 0) return HwRead::failed;
  const uint32_t remaining = moviq::get_u32le(acyc_response_data(m));
  const uint16_t segment =
      remaining <= ncACYC_SEGMENT_MAX ? ncPAR_BLOCK_READ_LAST : ncPAR_BLOCK_READ_SEGMENT;
  const uint32_t n = remaining < kDescBytes ? remaining : kDescBytes;
  if (read_value(m, e, segment, static_cast<uint16_t>(n)) != 0) return HwRead::failed;
  std::memcpy(desc, acyc_response_data(m), n);
  return HwRead::read;
}

// A 12-byte module entry of the identification data: present when both its
// length and its version are not 0.
DrvSysModData ident_entry(const uint8_t* at) {
  DrvSysModData d{};
  d.length = moviq::get_u32le(at);
  d.version = moviq::get_u16le(at + 4);
  std::memcpy(d.date, at + 6, sizeof d.date);
  if (d.length == 0 || d.version == 0) d = DrvSysModData{};
  d.state = d.length != 0 ? ncSYSMOD_PRESENT : ncSYSMOD_ABSENT;
  return d;
}

void trace_entry(NcModRecord* m, uint16_t id, const DrvSysModData& d) {
  uint8_t length[4];
  moviq::put_u32le(length, d.length);
  write_info_net_trace_pardat4B(m, ntKIND_NODE, 0, 0, id, length);
  write_info_net_trace(m, 0, 0, ncPAR_MOD_VERSION, d.version, 0, 0);
  uint8_t date[6] = {};
  std::memcpy(date, d.date, sizeof d.date);
  write_info_net_trace_pardat6B(m, ntKIND_NODE, 0, 0, ncPAR_MOD_DATE, date);
}

// The hardware type of the drive from its boot loader's description
// (`rec` holds the boot loader's version).
uint16_t bsl_hw(NcModRecord* m, NcErrRecord* e, DrvSysModData* rec) {
  NcModStartup& s = m->startup;
  s.vantor_id = ncVANTOR_ID_UNKNOWN;
  if (rec->version >= kOldLoaderFirst && rec->version <= kOldLoaderLast) {
    s.vantor_id = ncVANTOR_ID_OLD;
    return 0;
  }
  uint8_t desc[kDescBytes] = {};
  const HwRead r = read_description(m, e, desc);
  if (r == HwRead::old_drive) s.vantor_id = ncVANTOR_ID_OLD;
  if (r != HwRead::read) return r == HwRead::failed ? 1 : 0;
  s.vantor_id = desc[0];
  drive_init(m).ident.hw_version = desc[kDescHwVersion];
  rec->hw_type = desc[0];
  rec->hw_version = desc[kDescHwVersion];
  return 0;
}

// The hardware the NC operating system was built for (`rec` holds its
// version); only traced.
uint16_t sys_hw(NcModRecord* m, NcErrRecord* e, DrvSysModData* rec) {
  if (rec->version < kNcSysHwFirst) return 0;
  uint8_t desc[kDescBytes] = {};
  const HwRead r = read_description(m, e, desc);
  if (r == HwRead::old_drive) m->startup.vantor_id = ncVANTOR_ID_OLD;
  if (r != HwRead::read) return r == HwRead::failed ? 1 : 0;
  rec->hw_type = desc[0];
  rec->hw_version = desc[kDescHwVersion];
  write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NC_HW_TYPE, desc[0]);
  write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NC_HW_VERSION, desc[kDescHwVersion]);
  return 0;
}

constexpr uint32_t kCycPollTicks = 1;
// Steps of the cyclic module-data read.
constexpr uint8_t kCycStepStart = 0;
constexpr uint8_t kCycStepSync = 1;
constexpr uint8_t kCycStepTransfer = 2;
constexpr uint8_t kCycStepEnd = 3;
// The list entries of the description segments (index in the list).
constexpr uint16_t kCycBslSegment = 8;
constexpr uint16_t kCycNcSysSegment = 15;

// The list's entries, all on channel 0.
BootCycParEntry write_entry(uint16_t par_id, uint8_t length, uint32_t value = 0) {
  return boot_cyc_par_write_entry(par_id, value, length, 0, 0);
}
BootCycParEntry read_entry(uint16_t par_id, uint8_t length, uint8_t* target = nullptr) {
  return boot_cyc_par_read_entry(par_id, target, length, 0, 0);
}

// The end of the cyclic module-data read: 0, the error left in `error`
// when it failed.
uint16_t cyc_sys_mod_result(NcModRecord* m, NcErrRecord* e) {
  NcModIdent& id = drive_init(m).ident;
  const BootCycParList& list = m->startup.cyc_list;
  if (e->par_id == ncPAR_MOD_NC_SYS && e->error == ncDRV_ERR_NO_UPLOAD) {
    id.nc_sys = DrvSysModData{};
    id.nc_sys.state = ncSYSMOD_ABSENT;
    *e = m->empty_error;
  } else if (e->par_id == ncPAR_MOD_SECTION && e->error == ncDRV_ERR_INVALID_PARID) {
    // An old drive without description sections: the acyclic read, which
    // knows such drives, takes over.
    id.acyc_sys_mod_retry = 1;
    *e = m->empty_error;
    return 0;
  } else if (e->error != 0) {
    return 0;
  } else {
    id.nc_sys.state = ncSYSMOD_PRESENT;
    if (list.count > kCycNcSysSegment) {
      id.nc_sys.hw_type = list.entries[kCycNcSysSegment].value[0];
      id.nc_sys.hw_version = list.entries[kCycNcSysSegment].value[kDescHwVersion];
    }
    write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NC_HW_TYPE, id.nc_sys.hw_type);
    if (virtual_if(m) == ncVIRTUAL_IF_PLK) {
      write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NC_HW_VERSION,
                                    id.nc_sys.hw_version);
    }
  }
  if (list.count > kCycBslSegment) {
    id.bsl.hw_type = list.entries[kCycBslSegment].value[0];
    id.bsl.hw_version = list.entries[kCycBslSegment].value[kDescHwVersion];
  }
  id.bsl.state = ncSYSMOD_PRESENT;
  m->startup.vantor_id = id.bsl.hw_type;
  id.hw_version = id.bsl.hw_version;
  m->ni_step_reached = 300;
  init_ncmod_max_channel(m, e);
  return 0;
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
  if (virtual_if(module) != ncVIRTUAL_IF_PLK || module->startup.vantor_id < kPdoFreeBelow ||
      net_if(module).pdo_defined != 0) {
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

uint16_t read_drv_sysmod_dat_bsl_nc_hw_ver(NcModRecord* module, NcErrRecord* error) {
  return bsl_hw(module, error, &drive_init(module).ident.bsl);
}

uint16_t read_drv_sysmod_dat_sys_nc_hw_ver(NcModRecord* module, NcErrRecord* error) {
  return sys_hw(module, error, &drive_init(module).ident.nc_sys);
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
  if (virtual_if(module) == ncVIRTUAL_IF_PLK) {
    if (read_value(module, error, ncPAR_MOD_DATE, sizeof target->date) != 0) return 1;
    std::memcpy(target->date, acyc_response_data(module), sizeof target->date);
    // The hardware bytes of the module's description; their result does
    // not count: a drive that cannot give them keeps the module data.
    NcErrRecord hw = module->empty_error;
    if (par_id == ncPAR_MOD_BSL) {
      bsl_hw(module, &hw, target);
    } else {
      sys_hw(module, &hw, target);
    }
  }
  if (write_no_data(module, error, ncPAR_BLOCK_READ_ABORT) != 0) return 1;
  target->state = ncSYSMOD_PRESENT;
  return 0;
}

uint16_t read_vantor_ident_data(NcModRecord* module, uint16_t mode) {
  if (module == nullptr) return 1;
  NcErrRecord e = module->empty_error;
  if (read_value(module, &e, ncPAR_IDENT_DATA, 4) != 0) {
    if (e.error != ncDRV_ERR_READ_OPEN || e.par_id != ncPAR_IDENT_DATA) return 1;
    e = module->empty_error;
    if (write_no_data(module, &e, ncPAR_BLOCK_READ_ABORT) != 0) return 1;
    if (read_value(module, &e, ncPAR_IDENT_DATA, 4) != 0) return 1;
  }
  // The whole block is read, of which the first 28 bytes are kept.
  uint32_t remaining = moviq::get_u32le(acyc_response_data(module));
  uint8_t data[ncIDENT_DATA_SIZE] = {};
  uint32_t kept = 0;
  while (remaining > 0) {
    const bool last = remaining <= ncACYC_SEGMENT_MAX;
    const uint32_t n = last ? remaining : ncACYC_SEGMENT_MAX;
    if (read_value(module, &e, last ? ncPAR_BLOCK_READ_LAST : ncPAR_BLOCK_READ_SEGMENT,
                   static_cast<uint16_t>(n)) != 0) {
      // A read that stops early leaves no upload open behind it.
      NcErrRecord abort = module->empty_error;
      write_no_data(module, &abort, ncPAR_BLOCK_READ_ABORT);
      return 1;
    }
    const uint32_t take = ncIDENT_DATA_SIZE - kept < n ? ncIDENT_DATA_SIZE - kept : n;
    std::memcpy(data + kept, acyc_response_data(module), take);
    kept += take;
    remaining -= n;
  }
  NcModStartup& s = module->startup;
  NcModIdent& id = drive_init(module).ident;
  s.vantor_id = data[0];
  id.hw_version = data[1];
  const DrvSysModData nc_sys = ident_entry(data + kIdentNcSysAt);
  const DrvSysModData bsl = ident_entry(data + kIdentBslAt);
  if (mode == 0) {
    id.nc_sys = nc_sys;
    id.bsl = bsl;
    write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_VANTOR_ID, data[0]);
    write_info_net_trace_pardat1B(module, ntKIND_NODE, 0, 0, ncTRACE_HW_VERSION, data[1]);
  } else {
    id.cmp = mode == ncPAR_MOD_NC_SYS ? nc_sys : bsl;
  }
  if (mode == 0 || mode == ncPAR_MOD_NC_SYS) trace_entry(module, ncPAR_MOD_NC_SYS, nc_sys);
  if (mode == 0 || mode == ncPAR_MOD_BSL) trace_entry(module, ncPAR_MOD_BSL, bsl);
  init_ncmod_max_channel(module, &e);
  return 0;
}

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

uint16_t plk_node_value(const NcModRecord* module, uint32_t* value) {
  const NcList* list = module->nc_list;
  if (list == nullptr || list->plk_functions[ncPLK_ACTION] == nullptr) return PLK_ERR_NOT_IMPLEMENTED;
  const auto action = reinterpret_cast<decltype(&plAction)>(list->plk_functions[ncPLK_ACTION]);
  PlActionNodeValue v{module->node, 0};
  const uint16_t st = action(net_if(module).bus, PL_ACTION_GET_NODE_VALUE, &v, sizeof v);
  if (st == 0) *value = v.value;
  return st;
}

uint16_t BootCycPar_GetNcSysModDat_Enable_NcMod(NcModRecord* module, NcErrRecord* error) {
  NcModIdent& id = drive_init(module).ident;
  id.cyc_sys_mod_read = 0;
  if ((id.module_ctrl & ncMODCTRL_NO_CYC_READ) != 0) return 0;
  if (!virtual_node(module)) {
    uint32_t value = 0;
    if (plk_node_value(module, &value) != 0 || value == 0 || value == ncNODE_VALUE_NO_CYC_READ) {
      return 0;
    }
  }
  if (module->channels[0].mapped == 0 || net_if(module).chan[0].enabled == 0) return 0;
  module->startup.step_start_tick = nc_ticks_now();
  WaitForState_NcMod(module, WaitPlkCycCommEnable, 0);
  if (!virtual_node(module) && get_plState_NcMod(module) != PLK_STATE_OPERATIONAL) return 0;
  module->startup.max_channel = 1;
  if (NetworkInit_InitCyclicPlkOperation(module, error) != 0) return 1;
  id.cyc_sys_mod_read = 1;
  return 0;
}

void BootCycPar_GetNcSysModDat_Enable_AllNcMod(NcList* list) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (virtual_if(m) != ncVIRTUAL_IF_PLK || module_left_out(m)) continue;
    BootCycPar_GetNcSysModDat_Enable_NcMod(m, &m->startup.init_err_rec);
  }
}

void BootCycPar_GetNcSysModDat_NcMod_Init(NcModRecord* module) {
  NcModIdent& id = drive_init(module).ident;
  BootCycParList* list = &module->startup.cyc_list;
  id.bsl = DrvSysModData{};
  id.nc_sys = DrvSysModData{};
  boot_cyc_par_clear(list);
  const bool plk = virtual_if(module) == ncVIRTUAL_IF_PLK;
  boot_cyc_par_add(list, write_entry(ncPAR_BLOCK_WRITE_ABORT, 0));
  boot_cyc_par_add(list, write_entry(ncPAR_BLOCK_READ_ABORT, 0));
  for (DrvSysModData* d : {&id.bsl, &id.nc_sys}) {
    const bool bsl = d == &id.bsl;
    boot_cyc_par_add(list, read_entry(bsl ? ncPAR_MOD_BSL : ncPAR_MOD_NC_SYS, 4,
                                      reinterpret_cast<uint8_t*>(&d->length)));
    boot_cyc_par_add(list, read_entry(ncPAR_MOD_VERSION, 2, reinterpret_cast<uint8_t*>(&d->version)));
    if (plk) {
      boot_cyc_par_add(list, read_entry(ncPAR_MOD_DATE, sizeof d->date, d->date));
      boot_cyc_par_add(list, write_entry(ncPAR_MOD_SECTION, 4));
      boot_cyc_par_add(list, write_entry(ncPAR_BLOCK_READ_OFFSET, 4, kDescOffset));
      if (bsl) boot_cyc_par_add(list, read_entry(ncPAR_BLOCK_READ_REMAINING, 4));
      // The description bytes 29..34 stay in the entry's own value field.
      boot_cyc_par_add(list, read_entry(ncPAR_BLOCK_READ_SEGMENT, 6));
    }
    boot_cyc_par_add(list, write_entry(ncPAR_BLOCK_READ_ABORT, 0));
  }
  if (!plk) {
    const uint8_t type = virtual_if(module) == ncVIRTUAL_IF_KPD ? ncVANTOR_ID_KPD
                                                                : ncVANTOR_ID_SIMULATED;
    id.bsl.hw_type = id.nc_sys.hw_type = type;
  }
}

uint16_t BootCycPar_GetNcSysModDat_NcMod_Execute(NcModRecord* module, NcErrRecord* error) {
  NcModStartup& s = module->startup;
  NcModIdent& id = drive_init(module).ident;
  BootCycParList* list = &s.cyc_list;
  switch (list->step) {
    case kCycStepStart:
      if (!virtual_node(module)) {
        s.last_general_status = 0xFFFFFFFF;
        s.last_status_word = 0xFFFFFFFF;
        s.step_start_tick = nc_ticks_now();
      }
      list->step = kCycStepSync;
      return 1;
    case kCycStepSync:
      if (BootCycPar_WaitDriveSynchron(module, list, error) != 0) return 1;
      if (error->error == ncERR_NOT_SYNCHRONOUS) {
        // The acyclic read takes over in its second pass.
        id.acyc_sys_mod_retry = 1;
        *error = module->empty_error;
      }
      if (error->error != 0 || id.acyc_sys_mod_retry != 0) {
        list->step = kCycStepEnd;
        return 0;
      }
      list->state = bcpSEND;
      list->index = 0;
      list->step = kCycStepTransfer;
      return 1;
    case kCycStepTransfer:
      if (BootCycParTransfer(module, list, error) != 0) return 1;
      list->step = kCycStepEnd;
      return cyc_sys_mod_result(module, error);
    default:
      return 0;
  }
}

void BootCycPar_GetNcSysModDat_AllNcMod(NcList* list) {
  if (list == nullptr) return;
  const auto takes_part = [](NcModRecord* m) {
    return virtual_if(m) == ncVIRTUAL_IF_PLK && !module_left_out(m) &&
           drive_init(m).ident.cyc_sys_mod_read != 0;
  };
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (takes_part(m)) BootCycPar_GetNcSysModDat_NcMod_Init(m);
  }
  for (;;) {
    bool busy = false;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (!takes_part(m)) continue;
      if (BootCycPar_GetNcSysModDat_NcMod_Execute(m, &m->startup.init_err_rec) != 0) busy = true;
    }
    if (!busy) return;
    nc_wait_ticks(kCycPollTicks);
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
