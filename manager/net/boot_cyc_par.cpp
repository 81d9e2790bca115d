// Drive synchronisation, parameter enable and cyclic boot parameters (see
// boot_cyc_par.h).
#include "boot_cyc_par.h"

#include <cstring>

#include "acyc_par_channel.h"
#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "net_phase.h"
#include "net_trace.h"

namespace man {

namespace {

constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kWriteBit = 0x01;  // bit 0 of a frame's command byte
constexpr uint8_t kChannel0 = 0;
constexpr uint8_t kSyncCommand = 1;
constexpr uint16_t kGeneralStatusLength = 4;
constexpr uint8_t kParEnableRetries = 3;
constexpr uint32_t kParEnablePollTicks = 20;
constexpr uint32_t kListPollTicks = 1;
constexpr uint16_t kObjModuleFirst = 6;
constexpr uint16_t kStartOsValue = 24;
constexpr uint16_t kChangeBootState = 1051;
constexpr uint8_t kExecSteps = 2;  // the caller's step once the list has ended

// Lengths outside 1, 2, 4, 5 and 6 yield 0, so such an entry moves no bytes: a length of 3 sends
// an empty write, or leaves the target of a read untouched.
uint8_t moved_length(uint8_t length) {
  switch (length) {
    case 1: case 2: case 4: case 5: case 6: return length;
    default: return 0;
  }
}

// An entry without a target keeps its data in itself, so it must stay in place until its answer
// has been taken.
uint8_t* value_of(BootCycParEntry& e) { return e.target != nullptr ? e.target : e.value; }

// Places the entry's request in its channel's parameter slot. The entry's
// command byte is added to the request as the channel's command base for
// this request only; its bit 0 is left out, as that bit makes the drive
// take the request as a write.
uint16_t place_request(NcModRecord* m, BootCycParEntry& e, NcErrRecord* error) {
  NcCycParRequest& r = m->channels[e.channel].cyc_request;
  r.par_id = e.par_id;
  // A read goes out with length 0; the entry's own length only matters once the answer is copied.
  r.length = 0;
  if (e.write != 0) {
    r.length = moved_length(e.length);
    std::memcpy(r.data, value_of(e), r.length);
  }
  NcChanFrames& f = m->frames[e.channel];
  const uint8_t base = f.command_base;
  f.command_base = static_cast<uint8_t>(e.command & ~kWriteBit);
  const uint16_t refused =
      cyc_par_requ(m, error, e.write != 0 ? kWrite : kRead, e.obj_type, e.channel);
  // Put back on refusal too, so the channel's later requests keep their own command base. A
  // command of 5, for example, is used as base 4 for this one request.
  f.command_base = base;
  return refused;
}

// Polling repeats the same value many times, so only a change is traced.
void trace_general_status(NcModRecord* m, uint32_t value) {
  if (value == m->startup.last_general_status) return;
  uint8_t bytes[4];
  moviq::put_u32le(bytes, value);
  write_info_net_trace_pardat4B(m, ntKIND_NODE, 0, 0, ncPAR_GENERAL_STATUS, bytes);
  m->startup.last_general_status = value;
}

// Traces channel 0's status word when it changed since the last trace.
void trace_status_word(NcModRecord* m, uint32_t status) {
  if (status == m->startup.last_status_word) return;
  m->startup.last_status_word = status;
  moviq::put_u32le(m->status[0].trace_entry, status);
  write_status4B_net_trace(m, 0, 0, 0, m->status[0].trace_entry);
}

uint32_t channel0_status(const NcModRecord* m) { return m->frames[0].fr_drv.status; }

bool channel_enabled(const NcModRecord* m, uint32_t c) {
  return c < ncMOD_CHANNELS && m->startup.channel_enabled[c] != 0;
}

// Channel c belongs to the object with index 6 + c, so channel 2 looks for index 8. The count
// limit ends the search even if the chain does not; the result is null when no object matches.
NcModuleObj* module_object(NcModRecord* m, uint32_t channel) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
    if (o->index == kObjModuleFirst + channel) return static_cast<NcModuleObj*>(o->user);
  }
  return nullptr;
}

// The request is built in a local entry and not added to the list, so count and index stay as they
// are. The answer is read straight from the channel's request record. 1 means an answer is
// awaited, 0 that the request was refused.
uint16_t send_sync_read(NcModRecord* m, BootCycParList* list, NcErrRecord* error) {
  BootCycParEntry e = boot_cyc_par_read_entry(ncPAR_GENERAL_STATUS, nullptr, kGeneralStatusLength, kChannel0, 0);
  e.command = kSyncCommand;
  if (place_request(m, e, error) != 0) {
    list->state = bcpREFUSED;
    return 0;
  }
  list->state = bcpWAIT;
  return 1;
}

// The 0 only ends the wait; the error record tells the time-out from success.
uint16_t not_synchronous(NcErrRecord* error) {
  *error = {0, ncERR_NOT_SYNCHRONOUS, ncNOT_SYNCHRONOUS_INFO};
  return 0;
}

}  // namespace

// The value is stored low byte first, so a shorter length sends its low bytes: 24 with length 2
// goes out as 18 00 (hex). The target stays null, which makes value_of pick the entry's own bytes.
BootCycParEntry boot_cyc_par_write_entry(uint16_t par_id, uint32_t value, uint8_t length, uint8_t channel,
                            uint8_t obj_type) {
  BootCycParEntry e{};
  e.par_id = par_id;
  moviq::put_u32le(e.value, value);
  e.write = 1;
  e.length = length;
  e.channel = channel;
  e.obj_type = obj_type;
  return e;
}

// With a null target the answer lands in the entry's own value. No comparison is made unless the
// caller sets compare and expected afterwards.
BootCycParEntry boot_cyc_par_read_entry(uint16_t par_id, uint8_t* target, uint8_t length, uint8_t channel,
                           uint8_t obj_type) {
  BootCycParEntry e{};
  e.par_id = par_id;
  e.target = target;
  e.length = length;
  e.channel = channel;
  e.obj_type = obj_type;
  return e;
}

void boot_cyc_par_clear(BootCycParList* list) { *list = BootCycParList{}; }

// The entry is copied. A full list stays unchanged and answers false.
bool boot_cyc_par_add(BootCycParList* list, const BootCycParEntry& entry) {
  if (list->count >= ncBOOT_CYC_PAR_ENTRIES) return false;
  list->entries[list->count++] = entry;
  return true;
}

// Works through the list one request at a time. 1 means an answer is still awaited and the call
// must be repeated; 0 means the list has ended, with the outcome in list->state. After a failure
// index still points to the entry concerned, and the entries behind it are not sent.
uint16_t BootCycParTransfer(NcModRecord* module, BootCycParList* list, NcErrRecord* error) {
  for (;;) {
    if (list->state == bcpSEND) {
      // An empty list is done at the first call, without a request.
      if (list->index >= list->count || list->index >= ncBOOT_CYC_PAR_ENTRIES) {
        list->state = bcpDONE;
        return 0;
      }
      if (place_request(module, list->entries[list->index], error) != 0) {
        list->state = bcpREFUSED;
        return 0;
      }
      list->state = bcpWAIT;
      return 1;
    }
    // An ended list answers 0 at each further call and leaves the channel alone.
    if (list->state != bcpWAIT) return 0;
    BootCycParEntry& e = list->entries[list->index];
    NcCycParRequest& r = module->channels[e.channel].cyc_request;
    if (r.outstanding != 0 && cyc_par_resp(module, error, e.channel) != 0) return 1;
    // The answer must carry the parameter number that was asked for. The error number means the
    // drive rejected the request; another number means no fitting answer came.
    if (r.answer_par_id != e.par_id) {
      list->state = r.answer_par_id == ncCYC_ERROR_ANSWER ? bcpDRIVE_ERROR : bcpNO_ANSWER;
      return 0;
    }
    // For a write the matching number is confirmation enough; only a read has data to copy and, if
    // wanted, to compare.
    if (e.write == 0) {
      const uint8_t n = moved_length(e.length);
      std::memcpy(value_of(e), r.answer, n);
      if (e.compare != 0 && std::memcmp(value_of(e), e.expected, n) != 0) {
        list->state = bcpMISMATCH;
        return 0;
      }
    }
    ++list->index;
    // The loop then sends the next entry within the same call, so no call is lost between an
    // answer and the following request.
    list->state = bcpSEND;
  }
}

// Non-blocking wait, called again while it answers 1. The caller sets step_start_tick beforehand,
// as the time limit counts from there. Success and time-out set no end state in the list, so it
// must be cleared before it carries a transfer.
uint16_t BootCycPar_WaitDriveSynchron(NcModRecord* module, BootCycParList* list,
                                      NcErrRecord* error) {
  if (virtual_node(module)) return 0;
  const uint32_t status = channel0_status(module);
  trace_status_word(module, status);
  const bool in_time = nc_ticks_since(module->startup.step_start_tick) <= ncSYNC_TIMEOUT_TICKS;
  NcCycParRequest& r = module->channels[kChannel0].cyc_request;
  if ((status & ncSTATUS_SYNCHRONOUS) == 0) {
    if (!in_time) return not_synchronous(error);
    // The answer of a drive that is not synchronous is not taken: ask again
    // once it is.
    if (list->state == bcpWAIT) {
      r.outstanding = 0;
      list->state = bcpSEND;
    }
    return 1;
  }
  if (list->state == bcpSEND) return send_sync_read(module, list, error);
  if (list->state != bcpWAIT) return 0;
  if (r.outstanding != 0 && cyc_par_resp(module, error, kChannel0) != 0) return 1;
  // An answer with a foreign number is asked for again while time remains, with the error record
  // emptied first; a rejection by the drive ends the wait at once.
  if (r.answer_par_id != ncPAR_GENERAL_STATUS) {
    if (r.answer_par_id == ncCYC_ERROR_ANSWER) {
      list->state = bcpDRIVE_ERROR;
      return 0;
    }
    if (!in_time) {
      list->state = bcpNO_ANSWER;
      return 0;
    }
    *error = module->empty_error;
    return send_sync_read(module, list, error);
  }
  const uint32_t general = moviq::get_u32le(r.answer);
  trace_general_status(module, general);
  // The synchronous bit in the status word is not enough: the general status must also report
  // running and no longer report missing synchronism. Until then it is read again within the time
  // limit.
  if ((general & ncGENERAL_RUNNING) != 0 && (general & ncGENERAL_NOT_SYNC) == 0) return 0;
  if (in_time) return send_sync_read(module, list, error);
  return not_synchronous(error);
}

// Blocks the calling task. The result is 0 in every case; a time-out shows only in the module's
// boot error record.
uint16_t WaitDriveSynchron(NcModRecord* module, uint32_t start_tick) {
  if (virtual_node(module)) return 0;
  NcModStartup& s = module->startup;
  uint32_t last = s.last_status_word;
  while (nc_ticks_since(start_tick) <= ncSYNC_WAIT_TICKS) {
    // The status word is judged only after a new frame has come in, so an old frame is not
    // evaluated twice.
    if (module->cyc_frames_in != s.last_frames_in) {
      s.last_frames_in = module->cyc_frames_in;
      last = channel0_status(module);
      // In the operating state the word is still judged, but neither traced nor remembered.
      if (module->nc_list->man_state != ncMAN_OPERATING) trace_status_word(module, last);
      if ((last & ncSTATUS_SYNCHRONOUS) != 0) return 0;
    }
    nc_wait_ticks(ncWAIT_POLL_TICKS);
  }
  if ((last & ncSTATUS_SYNCHRONOUS) == 0) {
    enter_boot_err_rec(module, ncERR_NOT_SYNCHRONOUS, ncNOT_SYNCHRONOUS_INFO);
  }
  return 0;
}

void WaitDriveSynchronAllNcMod(NcList* list) {
  // One start tick serves all modules, so the limit covers the whole round: ten silent drives cost
  // about one time-out, not ten.
  const uint32_t start = nc_ticks_now();
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!module_left_out(m)) WaitDriveSynchron(m, start);
  }
}

// Asks over the acyclic channel, at least once even if the time from start_tick has already run
// out. 1 means the request itself failed; a lock that outlasts the limit returns 0 and is entered
// in the boot error record.
uint16_t WaitNcSysParEnable(NcModRecord* module, NcErrRecord* error, uint32_t start_tick) {
  if (virtual_node(module)) return 0;
  uint32_t general = 0;
  do {
    module->acyc.suppress_trace = 1;
    if (acyc_requ_wait_resp(module, error, ncPAR_GENERAL_STATUS, kRead, 0, kGeneralStatusLength,
                            0, kChannel0, kParEnableRetries) != 0) {
      return 1;
    }
    general = moviq::get_u32le(acyc_response_data(module));
    trace_general_status(module, general);
    if ((general & ncGENERAL_PAR_LOCKED) == 0) return 0;
    nc_wait_ticks(kParEnablePollTicks);
  } while (nc_ticks_since(start_tick) < ncPAR_ENABLE_TIMEOUT_TICKS);
  enter_boot_err_rec(module, ncERR_PAR_ENABLE_TIMEOUT, general & ncGENERAL_PAR_LOCKED);
  return 0;
}

void WaitNcSysParEnableAllNcMod(NcList* list) {
  const uint32_t start = nc_ticks_now();
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (module_left_out(m)) continue;
    // Differs from any ordinary status, so the first value read is traced.
    m->startup.last_general_status = 0xFFFFFFFF;
    WaitNcSysParEnable(m, &m->startup.init_err_rec, start);
  }
}

// Only fills the module's list; nothing is sent before the Execute function runs. The entries go
// out in the order they are added here.
void BootCycPar_InitVantorDefaultValues_NcMod_Init(NcModRecord* module) {
  NcModStartup& s = module->startup;
  BootCycParList* list = &s.cyc_list;
  boot_cyc_par_clear(list);
  const uint32_t channels = s.max_channel < ncMOD_CHANNELS ? s.max_channel : ncMOD_CHANNELS;
  if (module->sim_channels != 0) {
    for (uint8_t c = 0; c < channels; ++c) {
      if (!channel_enabled(module, c) || module->channels[c].sim_marked == 0) continue;
      // For these two channels the boot state write has to stand ahead of the simulation mode in
      // the list.
      if (c == 1 || c == 2) {
        boot_cyc_par_add(list, boot_cyc_par_write_entry(kChangeBootState, kStartOsValue, 2, c,
                                           ncOBJ_TYPE_CHANNEL));
      }
      boot_cyc_par_add(list, boot_cyc_par_write_entry(ncPAR_SIM_MODE_CMD, module->channels[c].sim_kind, 2, c,
                                         ncOBJ_TYPE_CHANNEL));
    }
  }
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    if (!channel_enabled(module, c)) continue;
    NcModuleObj* obj = module_object(module, c);
    // The answer is written directly into the object, which must therefore exist until the list
    // has ended. Without an object the value stays in the entry.
    uint8_t* target = obj != nullptr ? reinterpret_cast<uint8_t*>(&obj->max_trace_length) : nullptr;
    boot_cyc_par_add(list, boot_cyc_par_read_entry(ncPAR_TRACE_MAX_LENGTH, target, 4, c, ncOBJ_TYPE_CHANNEL));
  }
  if (!virtual_node(module)) {
    boot_cyc_par_add(list, boot_cyc_par_write_entry(ncPAR_MUX_PRESCALE, s.mux_prescale, 4, kChannel0, 0));
  }
  if (module->nc_list != nullptr && module->nc_list->startup.live_sign_check != 0) {
    s.live_sign_off = 1;
  } else {
    s.live_sign_off = 0;
    boot_cyc_par_add(list, boot_cyc_par_write_entry(ncPAR_LIVE_SIGN_TIME, 0, 4, kChannel0, 0));
  }
  // Cycle time times one plus the answer delay: 2000 us with a delay of 3 gives 8000 us.
  // Calculating in 64 bits keeps a large product from wrapping before it is capped.
  const uint64_t stop_us =
      uint64_t{module->cycle_time_us} * (1u + uint64_t{module->acyc.answer_delay});
  const auto stop_time = static_cast<uint32_t>(stop_us < ncSTOP_EVENT_MAX_US ? stop_us
                                                                             : ncSTOP_EVENT_MAX_US);
  for (uint8_t c = 0; c < channels; ++c) {
    if (!channel_enabled(module, c)) continue;
    boot_cyc_par_add(list,
                     boot_cyc_par_write_entry(ncPAR_STOP_EVENT_MIN_TIME, stop_time, 4, c, ncOBJ_TYPE_CHANNEL));
  }
}

// However the transfer ends, step moves on, so further calls answer 0 without sending. The loop
// over all modules relies on this, as it keeps calling finished modules while others are busy.
uint16_t BootCycPar_InitVantorDefaultValues_NcMod_Execute(NcModRecord* module,
                                                          NcErrRecord* error) {
  BootCycParList* list = &module->startup.cyc_list;
  if (list->step == 0) {
    if (BootCycParTransfer(module, list, error) == 1) return 1;
    list->step = kExecSteps;
  } else if (list->step == 1) {
    list->step = kExecSteps;
  }
  return 0;
}

void BootCycPar_InitVantorDefaultValues_NcMod(NcModRecord* module, NcErrRecord* error) {
  BootCycPar_InitVantorDefaultValues_NcMod_Init(module);
  while (BootCycPar_InitVantorDefaultValues_NcMod_Execute(module, error) != 0) {
    nc_wait_ticks(kListPollTicks);
  }
}

// All lists are filled first and then advanced side by side, so the wait is governed by the
// slowest module and not by the sum of all.
void BootCycPar_InitVantorDefaultValues_AllNcMod(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!module_left_out(m)) BootCycPar_InitVantorDefaultValues_NcMod_Init(m);
  }
  for (;;) {
    bool busy = false;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (module_left_out(m)) continue;
      if (BootCycPar_InitVantorDefaultValues_NcMod_Execute(m, &m->startup.init_err_rec) != 0) {
        // The round goes on after a busy module, so the remaining ones also advance before the
        // next wait.
        busy = true;
      }
    }
    if (!busy) return;
    nc_wait_ticks(kListPollTicks);
  }
}

// Reads one parameter per enabled channel merely to see that the cyclic exchange works; the values
// are not passed on. It overwrites the module's list, so an earlier transfer must have ended. The
// error record is not emptied here, so an error already in it is returned as well.
uint16_t BootCycPar_ReadParTestCycComm(NcModRecord* module, NcErrRecord* error) {
  BootCycParList* list = &module->startup.cyc_list;
  boot_cyc_par_clear(list);
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    if (channel_enabled(module, c)) {
      boot_cyc_par_add(list, boot_cyc_par_read_entry(ncPAR_TRACE_MAX_LENGTH, nullptr, 4, c, ncOBJ_TYPE_CHANNEL));
    }
  }
  while (BootCycParTransfer(module, list, error) != 0) nc_wait_ticks(kListPollTicks);
  return error->error;
}

}  // namespace man
