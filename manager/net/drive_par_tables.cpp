// Drive parameter initialisation from the configuration and the tables (see
// drive_par_tables.h).
#include "drive_par_tables.h"

#include <cstdio>
#include <cstring>

#include "boot_cyc_par.h"
#include "cyc_par_channel.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "moviq/nc_depl.h"
#include "nc_errors.h"
#include "nc_hook.h"
#include "nc_module.h"
#include "nc_parval.h"
#include "nc_vtr_par.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/logger.h"
#include "oz/rtk.h"

namespace man {

namespace {

enum VtrParSource : uint8_t { kSourceConfig = 0, kSourceTables = 1, kSourceDone = 2 };

// Source states of the tables.
enum VtrTableState : uint8_t {
  kTabStart = 0,
  kTabObject = 1,
  kTabNextObject = 2,
  kTabNextName = 3,
  kTabAskStatus = 4,
  kTabStatus = 5,
  kTabParameter = 6,
  kTabEnd = 7,
};

constexpr uint8_t kCfgStart = 0;
constexpr uint8_t kCfgDescriptors = 1;
constexpr uint8_t kCfgError = 10;
constexpr uint32_t kCfgHeader = 6;         // u16 ParID, u16 minimum version, u16 length
constexpr uint16_t kCfgLengthMax = 8;
constexpr uint8_t kPlainMax = 6;           // bytes of one cyclic request
constexpr uint8_t kStatusLength = 4;
constexpr uint32_t kObjIndexModuleFirst = 6;  // module objects are 6..8
constexpr uint32_t kUserNameAt = 28;
constexpr uint32_t kUserNameSize = 48;

VtrParChanState& chan(NcModRecord* m, uint8_t c) { return drive_init(m).par[c]; }

uint16_t drive_version(const NcModRecord* m) { return drive_init(m).ident.nc_sys.version; }

NcObjRecord* object_at(NcModRecord* m, uint32_t index) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
    if (o->index == index) return o;
  }
  return nullptr;
}

bool channel_enabled(const NcModRecord* m, uint8_t c) {
  return c < ncMOD_CHANNELS && m->startup.channel_enabled[c] != 0;
}

// The object's table list, or false when it names none.
bool table_list(const NcObjRecord* o, const char** text, uint32_t* length) {
  if (o == nullptr || o->depl == nullptr) return false;
  const NcDeplText& t = static_cast<const NcDeplRecord*>(o->depl)->vtr_par_module;
  if (t.text == nullptr || t.length == 0 || t.length == ncDEPL_TEXT_NOT_GIVEN ||
      t.length == ncDEPL_TEXT_EMPTY) {
    return false;
  }
  *text = t.text;
  *length = t.length;
  return true;
}

// Sets the next request: a plain write of up to 6 bytes, or the length of
// a long value whose bytes follow as segments.
void set_write(VtrParChanState& s, uint16_t par_id, const uint8_t* data, uint32_t length) {
  s.par_id = par_id;
  s.read = 0;
  if (length <= kPlainMax) {
    s.length = static_cast<uint8_t>(length);
    std::memcpy(s.value, data, length);
    return;
  }
  if (data != s.long_value) std::memcpy(s.long_value, data, length);
  s.length = 4;
  moviq::put_u32le(s.value, length);
  s.long_remaining = length;
  s.long_next = s.long_value;
}

void object_name(const NcObjRecord* o, char* out, uint32_t size) {
  out[0] = '\0';
  if (o == nullptr || o->user == nullptr) return;
  const char* name = static_cast<const char*>(o->user) + kUserNameAt;
  uint32_t n = 0;
  while (n + 1 < size && n < kUserNameSize && name[n] != '\0') {
    out[n] = name[n];
    ++n;
  }
  out[n] = '\0';
}

// Copies the next name of the list: 1 a name (or an over-long one, `*too_long`
// set), 0 at the end of the list. Empty names are passed over.
uint16_t next_table_name(VtrParChanState& s, bool* too_long) {
  *too_long = false;
  while (s.list_next < s.list_end) {
    const char* p = s.list_next;
    uint32_t n = 0;
    while (p + n < s.list_end && p[n] != ',') ++n;
    s.list_next = p + n < s.list_end ? p + n + 1 : s.list_end;
    if (n == 0) continue;
    if (n >= ncVTR_TABLE_NAME_SIZE) {
      *too_long = true;
      std::memcpy(s.table_name, p, ncVTR_TABLE_NAME_SIZE - 1);
      s.table_name[ncVTR_TABLE_NAME_SIZE - 1] = '\0';
      return 1;
    }
    std::memcpy(s.table_name, p, n);
    s.table_name[n] = '\0';
    return 1;
  }
  return 0;
}

}  // namespace

void VtrParInit_clear(NcModRecord* module) {
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    chan(module, c) = VtrParChanState{};
    chan(module, c).error = module->empty_error;
  }
}

uint16_t VtrParInit_get_next_cfg_par(NcModRecord* m, NcErrRecord* error, uint8_t c) {
  VtrParChanState& s = chan(m, c);
  const NcList* list = m->nc_list;
  if (s.source_state == kCfgStart) {
    const uint8_t* start = m->channels[c].vtr_par_list;
    if (start == nullptr || list == nullptr || list->vtr_par_cfg == nullptr) return 0;
    s.table_obj = object_at(m, kObjIndexModuleFirst + c);
    s.error_obj = object_at(m, c);
    s.cfg_next = start;
    s.source_state = kCfgDescriptors;
  }
  if (s.source_state != kCfgDescriptors) return 0;
  const uint8_t* end = list->vtr_par_cfg + list->vtr_par_cfg_length;
  for (;;) {
    const uint8_t* p = s.cfg_next;
    if (p == nullptr || p + 2 > end) {
      *error = {0, ncERR_VTR_PAR_RECORD, 0};
      s.source_state = kCfgError;
      return 1;
    }
    const uint16_t par_id = moviq::get_u16le(p);
    if (par_id == 0) return 0;
    if (p + kCfgHeader > end) {
      *error = {0, ncERR_VTR_PAR_RECORD, 0};
      s.source_state = kCfgError;
      return 1;
    }
    const uint16_t min_version = moviq::get_u16le(p + 2);
    const uint16_t length = moviq::get_u16le(p + 4);
    if (vtr_par_desc_valid(p, end, length, kCfgLengthMax, error) == 0) {
      s.source_state = kCfgError;
      return 1;
    }
    s.cfg_next = p + kCfgHeader + length;
    if (min_version > drive_version(m)) continue;
    set_write(s, par_id, p + kCfgHeader, length);
    return 1;
  }
}

uint16_t VtrParInit_get_next_vtr_par(NcModRecord* m, NcErrRecord* error, uint8_t c) {
  VtrParChanState& s = chan(m, c);
  for (;;) {
    switch (s.source_state) {
      case kTabStart:
        s.obj_index = 0;
        s.source_state = kTabObject;
        break;
      case kTabObject: {
        NcObjRecord* o = object_at(m, s.obj_index);
        const char* text = nullptr;
        uint32_t length = 0;
        if (o != nullptr && o->channel == c && table_list(o, &text, &length)) {
          s.table_obj = o;
          s.error_obj = o;
          s.table_counter = 255;
          s.list_next = text;
          s.list_end = text + length;
          s.source_state = kTabNextName;
        } else {
          s.source_state = kTabNextObject;
        }
        break;
      }
      case kTabNextObject:
        ++s.obj_index;
        if (s.obj_index >= ncMOD_OBJECTS) {
          s.source_state = kTabEnd;
          return 0;
        }
        s.source_state = kTabObject;
        break;
      case kTabNextName: {
        bool too_long = false;
        if (next_table_name(s, &too_long) == 0) {
          s.source_state = kTabNextObject;
          break;
        }
        ++s.table_counter;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        NcModProperties properties{};
        NcErrRecord found{};
        if (too_long) {
          // A name longer than any module name is never cut to another one.
          *error = {0, ncERR_VTR_TABLE_MISSING, 0};
          s.source_state = kTabNextObject;
          return 1;
        }
        if (search_nc_mod(&m->nc_list->oz, s.table_name, ncMOD_KIND_VTR_PAR, &found,
                          ncVTR_TABLE_SECTION, &data, &length, &properties) != 0) {
          *error = {0, static_cast<uint16_t>(ncERR_VTR_TABLE_MISSING + found.error), found.info};
          s.source_state = kTabNextObject;
          return 1;
        }
        if (init_xml_vtr_par(&s.table, reinterpret_cast<const char*>(data), length, error) != 0) {
          s.source_state = kTabNextObject;
          return 1;
        }
        s.table_tick = nc_ticks_now();
        s.source_state = kTabAskStatus;
        break;
      }
      case kTabAskStatus:
        s.par_id = ncPAR_GENERAL_STATUS;
        s.read = 1;
        s.length = kStatusLength;
        s.source_state = kTabStatus;
        return 1;
      case kTabStatus: {
        const uint32_t status = moviq::get_u32le(s.value);
        const uint32_t last = m->startup.last_general_status;
        if (((status ^ last) & ncGENERAL_ENCODER_INIT) != 0) {
          write_info_net_trace_pardat4B(m, ntKIND_NODE, 0, c, ncPAR_GENERAL_STATUS, s.value);
        }
        m->startup.last_general_status = status;
        if ((status & ncGENERAL_ENCODER_INIT) != 0) {
          if (nc_ticks_since(s.table_tick) < ncENCODER_INIT_TIMEOUT_TICKS) {
            s.source_state = kTabAskStatus;
            break;
          }
          enter_boot_err_rec(m, ncERR_ENCODER_INIT_TIMEOUT, 0);
        }
        s.source_state = kTabParameter;
        break;
      }
      case kTabParameter: {
        const int32_t r = rd_next_xml_vtr_par(&s.table, error);
        if (r == 0) {
          s.source_state = kTabNextName;
          break;
        }
        if (r < 0) {
          s.source_state = kTabNextObject;
          return 1;
        }
        if (s.table.version_from > drive_version(m)) break;
        const uint16_t par_id = s.table.par_id;
        if (par_id >= ncVTR_RESERVED_FIRST && par_id <= ncVTR_RESERVED_LAST &&
            m->reserved_par_ids == 0) {
          *error = {par_id, ncERR_VTR_RESERVED_PAR_ID, ncVTR_RESERVED_INFO};
          s.source_state = kTabNextObject;
          return 1;
        }
        uint16_t length = 0;
        if (convert_text_to_wr_dat(m->nc_list, par_id, s.table.value, sizeof s.table.value, s.long_value,
                                   ncVTR_LONG_VALUE_MAX, &length) != 0 ||
            length == 0 || length > ncVTR_LONG_VALUE_MAX) {
          *error = {0, ncERR_VTR_TEXT_CONVERSION, par_id};
          s.source_state = kTabNextObject;
          return 1;
        }
        set_write(s, par_id, s.long_value, length);
        return 1;
      }
      default:
        return 0;
    }
  }
}

uint16_t VtrParInit_get_next_par(NcModRecord* m, NcErrRecord* error, uint8_t c) {
  VtrParChanState& s = chan(m, c);
  if (s.source == kSourceConfig) {
    if (VtrParInit_get_next_cfg_par(m, error, c) != 0) return 1;
    s.source = kSourceTables;
    s.source_state = kTabStart;
  }
  if (s.source == kSourceTables) {
    if (VtrParInit_get_next_vtr_par(m, error, c) != 0) return 1;
    s.source = kSourceDone;
  }
  return 0;
}

uint16_t VtrParInit_transfer_par_channel(NcModRecord* m, uint8_t c) {
  if (!channel_enabled(m, c)) return 0;
  VtrParChanState& s = chan(m, c);
  NcCycParRequest& r = m->channels[c].cyc_request;
  for (;;) {
    switch (s.transfer_state) {
      case vtrPREPARE:
        if (s.long_remaining > 0) {
          const uint32_t n = s.long_remaining < 7 ? s.long_remaining : kPlainMax;
          s.par_id = s.long_remaining < 7 ? ncPAR_BLOCK_WRITE_LAST : ncPAR_BLOCK_WRITE_SEGMENT;
          s.read = 0;
          s.length = static_cast<uint8_t>(n);
          std::memcpy(s.value, s.long_next, n);
          s.long_next += n;
          s.long_remaining -= n;
        } else if (VtrParInit_get_next_par(m, &s.error, c) == 0) {
          s.transfer_state = vtrDONE;
          return 0;
        } else if (s.error.error != 0) {
          s.transfer_state = vtrPAR_ERROR;
          return 1;
        }
        s.transfer_state = vtrSEND;
        break;
      case vtrSEND: {
        r.par_id = s.par_id;
        r.length = s.read != 0 ? 0 : s.length;
        std::memcpy(r.data, s.value, r.length);
        const uint8_t obj_type =
            s.table_obj != nullptr ? static_cast<uint8_t>(s.table_obj->type) : 0;
        if (cyc_par_requ(m, &s.error, s.read != 0 ? ncACCESS_READ : ncACCESS_WRITE, obj_type, c) !=
            0) {
          s.transfer_state = vtrREFUSED;
          return 1;
        }
        s.transfer_state = vtrANSWER;
        return 1;
      }
      case vtrANSWER:
        if (r.outstanding != 0 && cyc_par_resp(m, &s.error, c) != 0) return 1;
        if (r.answer_par_id != s.par_id) {
          s.transfer_state = r.answer_par_id == ncCYC_ERROR_ANSWER ? vtrDRIVE_ERROR : vtrNO_ANSWER;
          if (s.error.error == 0) {
            s.error = {s.par_id, s.read != 0 ? ncERR_CYC_TIMEOUT_READ : ncERR_CYC_TIMEOUT_WRITE, 0};
          }
          return 1;
        }
        if (s.read != 0) std::memcpy(s.value, r.answer, sizeof(r.answer));
        s.transfer_state = vtrPREPARE;
        break;
      case vtrPAR_ERROR:
      case vtrDRIVE_ERROR:
        if (s.source == kSourceTables && s.table_obj != nullptr) {
          char name[kUserNameSize + 1];
          object_name(s.table_obj, name, sizeof(name));
          char text[160];
          std::snprintf(text, sizeof(text), "NC object '%s': Vantor Parameter table '%s' caused an error",
                        name, s.table_name);
          ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, text);
          const NcErrRecord table_error{0, ncERR_VTR_TABLE, s.table_counter};
          write_err_rec_into_NcObjects_and_NetTrace(m, &table_error, s.table_obj);
        }
        write_err_rec_into_NcObjects_and_NetTrace(m, &s.error, s.error_obj);
        s.error = m->empty_error;
        s.long_remaining = 0;
        s.transfer_state = vtrPREPARE;
        return 1;
      case vtrREFUSED:
      case vtrNO_ANSWER:
        write_err_rec_into_NcObjects_and_NetTrace(m, &s.error, s.error_obj);
        s.error = m->empty_error;
        s.transfer_state = vtrDONE;
        return 0;
      default:
        return 0;
    }
  }
}

// Between two passes the idle task waits one manager cycle: an answer
// arrives at the earliest in the next cycle.
static void wait_one_cycle(const NcModRecord* m) {
  constexpr uint32_t kDefaultCycleUs = 1000;
  RtkSleepTaskUsec(m->cycle_time_us != 0 ? m->cycle_time_us : kDefaultCycleUs);
}

void VtrParInit_transfer_par_NcMod(NcModRecord* module) {
  VtrParInit_clear(module);
  for (;;) {
    bool busy = false;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      if (VtrParInit_transfer_par_channel(module, c) != 0) busy = true;
    }
    if (!busy) return;
    wait_one_cycle(module);
  }
}

void VtrParInit_transfer_par_AllNcMod(NcList* list) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) VtrParInit_clear(m);
  for (;;) {
    bool busy = false;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (module_left_out(m)) continue;
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
        if (VtrParInit_transfer_par_channel(m, c) != 0) busy = true;
      }
    }
    if (!busy) return;
    wait_one_cycle(list->first_module);
  }
}

}  // namespace man
