// The POWERLINK network interfaces and their channels (see net_if.h).
#include "net_if.h"

#include <cstdio>
#include <cstring>

#include "drive_ident.h"
#include "mc_taskclass.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_depl.h"
#include "moviq/plk_frames.h"
#include "moviq/net_trace.h"
#include "nc_errors.h"
#include "net_phase.h"
#include "net_trace.h"
#include "nw_coupling_if.h"
#include "oz/logger.h"
#include "oz/memory.h"
#include "oz/plk.h"
#include "oz/taskclass.h"

namespace man {

namespace {

// The answer of a stack function that is not bound.
constexpr uint16_t kNotBound = PLK_ERR_NOT_IMPLEMENTED;

constexpr uint32_t kWaitTicks = 100;        // pause between two reads of the interface state
// A tick is 10 ms, as 1000 ticks make the 10 s here; the acyclic time-outs below divide
// microseconds by 10000 for the same reason.
constexpr uint32_t kIfTimeoutTicks = 1000;  // the interface must be operational within 10 s
constexpr uint8_t kNodeBroadcast = 255;
constexpr uint8_t kNodeErrorReport = 252;
constexpr uint8_t kAcycPort = 253;
constexpr uint16_t kFrameStatus = plkFR_DRV_PART_AT[ncI_STATUS];      // from-drive frame: status word
constexpr uint16_t kFrameMonitors = plkFR_DRV_PART_AT[ncI_MONITOR];   // from-drive frame: monitor values
constexpr uint16_t kFrameCycFr = plkFR_DRV_PART_AT[ncI_CYC_DATA];     // from-drive frame: cyclic data
constexpr uint16_t kFrameSendPos = plkFR_DRV_PART_AT[ncI_SEND_POS1];  // from-drive frame: send positions
constexpr uint16_t kFrameCycTo = plkTO_DRV_PART_AT[ncQ_CYC_DATA];     // to-drive frame: cyclic data
// The two limits cap the length of a configured image slice in nc_net_CECreate_NcMod, so a longer
// slice is cut instead of running over the neighbouring part of the frame.
constexpr uint16_t kCycDataMax = 20;
constexpr uint16_t kMonitorMax = 16;

void log_err(uint32_t info, const char* text) {
  ER_write_string(ncEV_ERROR, info, ncSEV_ERROR, 0, text);
}

// The three lines of a stack that does not offer `what`.
void log_not_implemented(const char* what) {
  // The buffer cuts a long name instead of overflowing; the last line carries the stack's status
  // as its info value.
  char text[64];
  log_err(0, "Upgrade library if required");
  std::snprintf(text, sizeof text, "'%s' not implemented", what);
  log_err(0, text);
  log_err(PLK_ERR_NOT_IMPLEMENTED, "Powerlink Library Info:");
}

// The result is the constant 1, so that a caller can fill the record and leave in one statement;
// the error number itself is found only in the record. Callers that go on with the next module
// ignore the result.
uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  error->error = number;
  error->info = info;
  return 1;
}

// Both parts are needed, because the index alone counts within one type of interface.
bool on_interface(const NcModRecord* m, uint16_t if_index) {
  return m->if_code == ncIF_CODE_BASE + ncIF_POWERLINK && m->if_index == if_index;
}

// The configuration record of POWERLINK interface `if_index`, or null.
const uint8_t* plk_record(const NcList* list, uint16_t if_index) {
  const NcCfgIfSummary& s = list->interfaces;
  // An index behind the table is treated like a missing table, so callers need just the null
  // check.
  if (s.plk_table == nullptr || if_index >= s.plk_count) return nullptr;
  return s.plk_table + if_index * ncCFG_PLK_IF.record_size;
}

// The configured name of POWERLINK interface `if_index` ("" when there is none).
void interface_name(const NcList* list, uint16_t if_index, char* out, size_t size) {
  // The output is emptied before the record is looked up, so every later return leaves a
  // terminated string. With size 0 there is no room even for the terminator and nothing is
  // written.
  if (size == 0) return;
  out[0] = 0;
  const uint8_t* record = plk_record(list, if_index);
  if (record == nullptr) return;
  const char* name = reinterpret_cast<const char*>(record);
  size_t n = 0;
  while (n < ncCFG_PLK_IF.name_size && n + 1 < size && name[n] != 0) ++n;
  // The length was bounded by the name field and by the output, less one byte for the terminator,
  // so a name that fills its field without a zero is still copied correctly.
  std::memcpy(out, name, n);
  out[n] = 0;
}

// The value is used as a divisor in nc_net_properties_NcMod, so a cycle time that is not set
// counts as 1 instead of 0.
uint32_t manager_cycle(const NcModRecord* m) {
  return m->cycle_time_us != 0 ? m->cycle_time_us : 1;
}

// The trace entry takes 16-bit values, so the low word goes first and the high word second:
// 0x00012345 is entered as 0x2345 and 0x0001.
void trace_u32(NcModRecord* m, uint16_t id, uint32_t value) {
  write_info_net_trace(m, 0, 0, id, static_cast<uint16_t>(value),
                       static_cast<uint16_t>(value >> 16), 0);
}

// Waits until the interface is operational: 0, or 1 with the record filled.
uint16_t wait_interface(const NcList* list, uint32_t ident, NcErrRecord* error) {
  // The function is called without a null check; nc_net_if_init has found it bound before it comes
  // here.
  const auto state = plk_function(list, ncPLK_STATE, &plState);
  uint32_t start = nc_ticks_now();
  for (;;) {
    const uint16_t s = state(ident);
    switch (s) {
      case PLK_STATE_OPERATIONAL:
        return 0;
      case PLK_STATE_FATAL:
        log_err(s, "Fatal PlkIf Error");
        return fail(error, ncERR_PLK_IF_FATAL, s);
      case PLK_STATE_WRONG_IDENT:
        log_err(ident, "PlkIf Wrong Ident (see info)");
        return fail(error, ncERR_PLK_IF_WRONG_IDENT, ident);
      case PLK_STATE_NOT_EXISTING:
        log_err(s, "PlkIf not existing");
        return fail(error, ncERR_PLK_IF_NOT_EXISTING, s);
      case PLK_STATE_STARTING:
        // A starting interface is waited for without a time-out.
        nc_wait_ticks(kWaitTicks);
        // Restarting the clock here means the time-out counts from the last time the interface was
        // seen starting, not from the first read.
        start = nc_ticks_now();
        break;
      default:
        nc_wait_ticks(kWaitTicks);
        // The state is read before the time is checked, so an interface that is ready at once
        // costs no pause. With pauses of exactly 100 ticks the tenth reaches 1000, which is not
        // over the limit yet, and the eleventh ends the wait.
        if (nc_ticks_since(start) > kIfTimeoutTicks) {
          log_err(s, "PlkIf Timeout");
          return fail(error, ncERR_PLK_IF_TIMEOUT, s);
        }
        break;
    }
  }
}

// The interface requests of step 3: 0, or 1 with the record filled.
uint16_t read_interface(const NcList* list, const char* name, NcPlkIfElement* el,
                        uint32_t* ident, PlActionIfParameters* par, NcErrRecord* error) {
  // The requests build on each other: the device name gives the bus number, the bus number gives
  // the name for the ident request, and the remaining requests are addressed to that bus. The
  // first failure ends the sequence, except for the requests an older stack may lack.
  const auto action = plk_function(list, ncPLK_ACTION, &plAction);
  PlActionDevToBus dev{name, 0, {}};
  uint16_t st = action(0, PL_ACTION_DEV_TO_BUS_NR, &dev, sizeof dev);
  if (st != 0) {
    log_err(st, name);
    log_err(st, "plAction(DEV_TO_BUS_NR) (see info)");
    return fail(error, ncERR_PLK_DEV_TO_BUS, st);
  }
  el->bus = dev.bus;
  char pl[16];
  // Bus 3 becomes "PL3", the name under which the stack looks up the ident that wait_interface
  // polls later.
  std::snprintf(pl, sizeof pl, "PL%u", unsigned{dev.bus});
  PlActionIdent id{pl, 0};
  st = action(0, PL_ACTION_GET_IDENT, &id, sizeof id);
  if (st != 0) {
    log_err(st, pl);
    log_err(st, "plAction(GET_IDENT) (see info)");
    return fail(error, ncERR_PLK_GET_IDENT, st);
  }
  *ident = id.ident;
  st = action(dev.bus, PL_ACTION_GET_IF_PARAMETERS, par, sizeof *par);
  if (st != 0) {
    log_err(st, name);
    log_err(st, "plAction(GET_IF_PARAMETERS) (see info)");
    return fail(error, ncERR_PLK_IF_PARAMETERS, st);
  }
  PlActionValue v{0};
  st = action(dev.bus, PL_ACTION_GET_IF_MUXPRESCALE, &v, sizeof v);
  // A stack without multiplexing is no error: prescale 1 makes the multiplexed cycle equal to the
  // plain one.
  if (st == PLK_ERR_NOT_IMPLEMENTED) {
    v.value = 1;
    log_not_implemented("Multiplexed");
  } else if (st != 0) {
    log_err(st, name);
    log_err(st, "plAction(GET_IF_MUXPRESCALE) (see info)");
    return fail(error, ncERR_PLK_MUXPRESCALE, st);
  }
  // Zero is raised to 1, because nc_net_properties_NcMod multiplies the cycle of a multiplexed
  // station by this value and would otherwise calculate with a cycle of 0.
  el->mux_prescale = v.value != 0 ? v.value : 1;
  v.value = 0;
  st = action(dev.bus, PL_ACTION_GET_PROTOCOL_VERSION, &v, sizeof v);
  // Version 1 makes nc_net_AcycOpenAllNcMod open its channels with the modes and the error-report
  // node of the old protocol.
  if (st == PLK_ERR_NOT_IMPLEMENTED) {
    v.value = 1;
  } else if (st != 0) {
    log_err(st, name);
    log_err(st, "plAction(GET_PROTOCOL_VERSION) (see info)");
    return fail(error, ncERR_PLK_PROTOCOL, st);
  }
  el->protocol_version = v.value;
  v.value = 0;
  // This value is optional. When the request fails, the zero from the caller's cleared element
  // stays, and trace_interface leaves its entry out.
  if (action(dev.bus, PL_ACTION_GET_IF_VALUE, &v, sizeof v) == 0) el->if_value = v.value;
  el->cycle_us = par->cycle_us;
  return 0;
}

// The traces of an interface into its first module (the PLCopen class and
// the coupling flag only for an all-simulated one).
uint16_t trace_interface(NcModRecord* first, const NcPlkIfElement* el,
                         const NcPlkBrcElement* brc, uint8_t plcopen_class, NcErrRecord* error) {
  // An interface whose modules are all simulated has no element, since the stack was not asked for
  // it.
  if (el != nullptr) {
    trace_u32(first, ntiIF_INIT_C, el->protocol_version);
    if (el->if_value != 0) trace_u32(first, ntiIF_INIT_B, el->if_value);
    trace_u32(first, ntiIF_INIT_D, el->cycle_us);
    trace_u32(first, ntiIF_INIT_A, el->mux_prescale);
  }
  write_info_net_trace(first, 0, 0, ntiTASK_CLASS, plcopen_class, 0, 0);
  // The class is traced before it is checked, so the trace shows a rejected value too; the error
  // record holds the highest class allowed instead.
  if (plcopen_class > ncPLCOPEN_TC_MAX) return fail(error, ncERR_CFG_PLCOPEN_TC, ncPLCOPEN_TC_MAX);
  write_info_net_trace(first, 0, 0, ntiCOUPLING_FLAG, brc != nullptr ? brc->coupling : 0, 0, 0);
  return 0;
}

}  // namespace

// An interface configured as "IF3" and node 5 give "IF3.ST5"; the text is cut when the output is
// too small.
void plk_module_name(const NcModRecord* module, char* out, size_t size) {
  char name[ncCFG_PLK_IF.name_size + 1];
  interface_name(module->nc_list, module->if_index, name, sizeof name);
  std::snprintf(out, size, "%s.ST%u", name, unsigned{module->node});
}

// Sets up one interface: numbers its broadcast element, asks the stack for bus, ident and cycle,
// decides on the network cycle, hands the results to the interface's modules, waits until the
// interface runs and then prepares broadcast frame and coupling. The other nc_net functions need
// the bus and cycle it stores in the modules, so it has to run before them.
uint16_t nc_net_if_init(NcList* list, uint16_t if_index, NcErrRecord* error) {
  char name[ncCFG_PLK_IF.name_size + 1];
  interface_name(list, if_index, name, sizeof name);
  auto* el = reinterpret_cast<NcPlkIfElement*>(list->plk_if_records) + if_index;
  auto* brc = reinterpret_cast<NcPlkBrcElement*>(list->plk_area1) + if_index;
  // The new number is one above the highest of all interfaces, this one included, so numbers 0, 2
  // and 1 give 3, and a repeated start of the same interface gets a new number as well.
  uint32_t running = 0;
  for (uint16_t i = 0; i < list->interfaces.plk_count; ++i) {
    const auto* b = reinterpret_cast<const NcPlkBrcElement*>(list->plk_area1) + i;
    if (b->running_number > running) running = b->running_number;
  }
  brc->running_number = running + 1;
  // The configuration decides whether the interface's broadcast frame
  // carries the network coupling, and in which record format.
  const uint8_t* record = plk_record(list, if_index);
  // An interface without a configuration record gets neither coupling nor the extended format.
  brc->coupling = record != nullptr && record[ncCFG_PLK_COUPLING] != 0 ? 1 : 0;
  brc->extended = record != nullptr && record[ncCFG_PLK_BRC_EXTENDED] != 0 ? 1 : 0;

  NcModRecord* first = nullptr;
  uint32_t nodes = 0;
  uint32_t simulated = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!on_interface(m, if_index)) continue;
    if (first == nullptr) first = m;
    ++nodes;
    if (virtual_if(m) == ncVIRTUAL_IF_SIM) ++simulated;
  }
  // The interface's configured class of cyclic PLCopen data: the manager's.
  const uint8_t plcopen_class = 0;
  // The count has to be checked for zero too, because with no nodes at all 0 equals 0 and an empty
  // interface would pass as simulated. A simulated interface ends here without any stack call, and
  // its modules get no bus or cycle.
  if (nodes != 0 && simulated == nodes) {
    return trace_interface(first, nullptr, brc, plcopen_class, error);
  }
  // Interfaces whose name begins with this prefix succeed here without being asked for at the
  // stack; the running number and the coupling flags above are set for them all the same.
  if (std::strncmp(name, ncCFG_KPD_PREFIX, std::strlen(ncCFG_KPD_PREFIX)) == 0) return 0;
  // read_interface and wait_interface call these two functions without a check of their own, so
  // both must be bound before going on.
  if (list->plk_functions[ncPLK_ACTION] == nullptr || list->plk_functions[ncPLK_STATE] == nullptr) {
    log_err(0, name);
    log_err(0, "plAction(DEV_TO_BUS_NR) (see info)");
    return fail(error, ncERR_PLK_DEV_TO_BUS, 0);
  }

  // The values are collected in a local element and copied to the list after all requests have
  // succeeded, so a failed read leaves the stored element as it was.
  NcPlkIfElement e{};
  e.if_index = if_index;
  // The configuration gives no output-cycle class: the decision picks one.
  e.output_class = 0;
  uint32_t ident = 0;
  PlActionIfParameters par{};
  if (read_interface(list, name, &e, &ident, &par, error) != 0) return 1;
  e.valid = 1;
  *el = e;
  // This has to follow the copy above: it reads the interface index, cycle and output class from
  // the stored element and writes the network cycle back into it.
  if (nc_net_if_init_nc_net_cyc(list, el, name, error) != 0) return 1;

  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!on_interface(m, if_index)) continue;
    NcModNetIf& n = net_if(m);
    n.bus = e.bus;
    n.if_element = el;
    n.brc_element = brc;
    n.plk_cycle_us = e.cycle_us;
    n.plcopen_class = plcopen_class;
    n.multiplexed = 0;
    const uint32_t c = e.cycle_us;
    // The factor grows with the cycle and is capped at 256. A cycle of 400 us gives factor 20 and
    // 16000 / 10000 + 20 = 21 ticks; 2000 us gives 100 and 60 ticks; 10000 us reaches the cap and
    // gives 532 ticks. The value is assigned here, and nc_net_properties_NcMod adds its share
    // later.
    const uint32_t factor = c / 20 < 256 ? c / 20 : 256;
    m->acyc.timeout = (2 * c * factor) / 10000 + 20;
    m->plk_cyc_class = static_cast<uint8_t>(par.task_class);
    m->startup.mux_prescale = e.mux_prescale;
    m->startup.plk_protocol = static_cast<uint8_t>(e.protocol_version);
    m->startup.plk_cycle_time_mode = static_cast<uint8_t>(par.cycle_time_mode);
  }

  // Blocks the caller until the interface is operational. The modules already have their bus and
  // time-outs by then, also when the wait fails.
  if (wait_interface(list, ident, error) != 0) return 1;

  // Without a module there is no module trace to take the error, so it goes to the global network
  // trace as well as into the record.
  if (first == nullptr) {
    log_err(0, "POWERLINK interface in Moviqcfg");
    log_err(0, name);
    log_err(0, "No drive node defined");
    fail(error, ncERR_PLK_NO_DRIVE_NODE, if_index);
    write_global_ncman_err_net_trace(list, error);
    return 1;
  }

  // The broadcast setup compares this cycle with those of the task classes, so it must be stored
  // first; a cycle of 0 would fail every comparison.
  brc->cycle_us = e.cycle_us;
  // The coupling initialization runs in both cases, so it also sees the errors that a failed
  // broadcast setup has left in the element and its classes.
  if (brc->coupling != 0 && nc_plk_if_init_MN_PRes(list, if_index, error) != 0) {
    nc_plk_if_init_nw_coupling(list, if_index);
    return 1;
  }
  nc_plk_if_init_nw_coupling(list, if_index);
  return trace_interface(first, &e, brc, plcopen_class, error);
}

namespace {

// The factor of the request spacing against the POWERLINK cycle: the
// configuration gives none, so requests go out no faster than the network
// carries them to the node.
constexpr uint32_t kNetCycSpacingFactor = 1;

// Either value may be the larger one: 400 with 800 fits in both orders, 400 with 600 does not.
// Zero fits nothing, which also keeps the modulo from dividing by zero.
bool integral_ratio(uint32_t a, uint32_t b) {
  return a != 0 && b != 0 && (a % b == 0 || b % a == 0);
}

// The network cycle of a module on or off; off also takes the separate
// output task back.
void module_netcyc(NcModRecord* m, uint8_t on, uint8_t task_class, uint8_t man_class) {
  // A separate output task is entered only when the class differs from the manager's; class 0
  // differs from a manager class of 1 or above, so it sets the flag with output class 0. Switching
  // off clears the channels too, while switching on leaves them to nc_net_properties_NcMod, which
  // knows the enabled ones.
  NcModNetIf& n = net_if(m);
  n.netcyc_on = on;
  n.netcyc_class = on != 0 ? task_class : 0;
  const bool own = on != 0 && task_class != man_class;
  m->own_output_class = own ? 1 : 0;
  m->output_class = own ? task_class : 0;
  if (on == 0 && m->netcyc != nullptr) {
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) m->netcyc[c].enabled = 0;
  }
}

// Class 0 is tested first, and the manager's own class has another name than the rest: with the
// manager in class 1, class 1 gives "MoviqCyclicTC1" and class 2 "MoviqMcCycTC2".
void task_name(const NcList* list, uint8_t task_class, char* out, size_t size) {
  if (task_class == 0) {
    std::snprintf(out, size, "MoviqNetCycSIOS");
  } else if (task_class == list->man_class) {
    std::snprintf(out, size, "MoviqCyclicTC%u", unsigned{task_class});
  } else {
    std::snprintf(out, size, "MoviqMcCycTC%u", unsigned{task_class});
  }
}

}  // namespace

// Chooses the task that handles the network cycle of an interface and checks that its cycle fits
// the POWERLINK cycle. A cycle that does not fit is only a warning and returns 0, so the start
// continues without the network cycle; a bad output class is an error.
uint16_t nc_net_if_init_nc_net_cyc(NcList* list, NcPlkIfElement* element, const char* if_name,
                                   NcErrRecord* error) {
  const uint8_t man_class = list->man_class;
  // Everything is switched off first, so each early return below leaves the interface and its
  // modules in the state without a network cycle.
  element->netcyc_cycle_us = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (on_interface(m, element->if_index)) module_netcyc(m, 0, 0, man_class);
  }
  if ((list->sios_mode[0] & ncSIOS_MODE_NETCYC) == 0) return 0;
  char text[160];
  const uint32_t man_cycle = list->tc_times[0].cycle_time_us;
  uint8_t task_class = 0;
  uint32_t cycle = 0;
  // A configured output class comes first, then the manager's own class when both cycles are
  // equal, and last the SIOS tick with class 0.
  if (element->output_class != 0) {
    if (element->output_class > man_class) {
      std::snprintf(text, sizeof text,
                    "%s: Output cycle task class (Cyclic #%d) > NC manager task class (Cyclic #%u)",
                    if_name, int{element->output_class}, unsigned{man_class});
      log_err(element->output_class, text);
      return fail(error, ncERR_NETCYC_OUTPUT_CLASS, element->output_class);
    }
    // A cycle of 0 is rejected even when the call succeeds, since no ratio can be formed with it.
    const uint16_t st = GetTaskclassCycleTime(element->output_class, &cycle);
    if (st != 0 || cycle == 0) {
      std::snprintf(text, sizeof text,
                    "%s: GetTaskclassCycleTime() for output cycle task class (Cyclic #%d): Error=%d",
                    if_name, int{element->output_class}, int{st});
      log_err(st, text);
      return fail(error, ncERR_NETCYC_CLASS_CYCLE, st);
    }
    task_class = element->output_class;
  } else if (element->cycle_us == man_cycle) {
    task_class = man_class;
    cycle = man_cycle;
  } else {
    // The task class stays 0 here, which task_name and module_netcyc take as the SIOS task.
    cycle = list->sios_tick;
  }
  char task[32];
  task_name(list, task_class, task, sizeof task);
  if (element->output_class != 0) {
    std::snprintf(text, sizeof text,
                  "%s: NetCyc handled by '%s' (output cycle task class: 'Cyclic #%d')", if_name,
                  task, int{element->output_class});
  } else {
    std::snprintf(text, sizeof text, "%s: NetCyc handled by '%s'", if_name, task);
  }
  ER_write_string(ncEV_INFO, cycle, ncSEV_INFO, 0, text);
  // A POWERLINK cycle of 400 us with a network cycle of 800 us or 200 us passes; with 1000 us
  // neither divides the other, and the network cycle stays off.
  if (!integral_ratio(element->cycle_us, cycle)) {
    std::snprintf(text, sizeof text, "%s: No integral ratio between PlkCycle=%lu and NetCycCycle=%lu",
                  if_name, static_cast<unsigned long>(element->cycle_us),
                  static_cast<unsigned long>(cycle));
    ER_write_string(ncEV_ERROR, cycle, ncSEV_WARNING, 0, text);
    std::snprintf(text, sizeof text, "%s: NetCyc is disabled for this network interface", if_name);
    ER_write_string(ncEV_ERROR, cycle, ncSEV_WARNING, 0, text);
    // Each module of the interface gets the boot error, simulated ones included, because the
    // decision holds for the interface and not for a single node.
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (on_interface(m, element->if_index)) enter_boot_err_rec(m, ncERR_NETCYC_RATIO, cycle);
    }
    return 0;
  }
  // Stored only after the ratio has passed, so a value other than 0 means that the network cycle
  // is in use on this interface.
  element->netcyc_cycle_us = cycle;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    // Simulated modules have no network traffic and stay switched off from the loop at the start.
    if (on_interface(m, element->if_index) && virtual_if(m) == ncVIRTUAL_IF_PLK) {
      module_netcyc(m, 1, task_class, man_class);
    }
  }
  return 0;
}

namespace {

constexpr uint32_t kSystemMemory = 1;
// Both the element and its classes allocate one copy record of this size for each broadcast record
// that fits the data point.
constexpr uint16_t kCopyRecordSize = 20;
constexpr uint8_t kRecordPlain = 8;
constexpr uint8_t kRecordExtended = 12;
constexpr uint8_t kCodePlain = 64;
constexpr uint8_t kCodeExtended = 65;

// Zeroed system memory of `size` bytes, kept when the element has it already.
bool element_memory(uint8_t** memory, uint32_t size) {
  // Memory that exists is cleared and used again with the size passed now. Its allocated size is
  // not stored, so the caller must not ask for more than the first time; init_element therefore
  // refuses a data point whose length has changed.
  if (*memory != nullptr) {
    std::memset(*memory, 0, size);
    return true;
  }
  void* p = nullptr;
  // Size 0 counts as a failure, and the pointer is set only after the memory was cleared, so a
  // failed call leaves it null.
  if (size == 0 || SM_malloc(kSystemMemory, size, &p) != 0 || p == nullptr) return false;
  std::memset(p, 0, size);
  *memory = static_cast<uint8_t*>(p);
  return true;
}

// The copy records of the element (20 bytes each).
bool nc_init_nwc_if_copy_rec_MN_PRes(NcPlkBrcElement* brc) {
  // A data point of 100 bytes holds 12 plain records of 8 bytes and needs 240 bytes of copy
  // records, or 8 extended ones of 12 bytes and 160 bytes. The rest of the division stays unused,
  // and a count of 0 succeeds without memory.
  brc->copy_records = static_cast<uint16_t>(brc->length / brc->record_size);
  return brc->copy_records == 0 ||
         element_memory(&brc->copy_buffer, uint32_t{brc->copy_records} * kCopyRecordSize);
}

// The number is kept in the element as well, from where nc_plk_if_init_MN_PRes passes it on to the
// classes.
uint16_t brc_fail(NcPlkBrcElement* brc, NcErrRecord* error, uint16_t number, uint32_t info) {
  brc->error = number;
  return fail(error, number, info);
}

}  // namespace

namespace {

// The element's data point, buffer and copy records: 0, or 1 with the
// record (and the element's error) filled.
uint16_t init_element(NcList* list, uint16_t if_index, NcPlkBrcElement* brc,
                      NcErrRecord* error) {
  char name[ncCFG_PLK_IF.name_size + 1];
  interface_name(list, if_index, name, sizeof name);
  const auto action = plk_function(list, ncPLK_ACTION, &plAction);
  PlActionDataPoint dp{name, "MOVIQ_MC_BROADCAST", 0, 0, 0, 0, 0, 0, 0, {}};
  // The status is not looked at: the length starts at 0, so a request that fills nothing in is
  // recognized below as a data point that is not configured.
  if (action != nullptr) action(0, PL_ACTION_GET_DATAPOINT, &dp, sizeof dp);
  if (action == nullptr || dp.length == 0) {
    return brc_fail(brc, error, ncERR_BRC_NOT_CONFIGURED, if_index);
  }
  // The manager writes the broadcast frame, so an input data point cannot serve for it.
  if (dp.direction != PLK_DIRECTION_OUTPUT) {
    return brc_fail(brc, error, ncERR_BRC_DIRECTION, dp.direction);
  }
  if (brc->buffer != nullptr && brc->length != dp.length) {
    // A changed data point cannot take the memory of the earlier one.
    return brc_fail(brc, error, ncERR_BRC_MEMORY, dp.length);
  }
  brc->direction = dp.direction;
  brc->station = dp.station;
  brc->offset = dp.offset;
  brc->length = dp.length;
  if (!element_memory(&brc->buffer, dp.length)) {
    return brc_fail(brc, error, ncERR_BRC_MEMORY, dp.length);
  }
  // The record size must be set before the copy records are made, as their count is the length
  // divided by it.
  brc->record_size = brc->extended != 0 ? kRecordExtended : kRecordPlain;
  brc->code = brc->extended != 0 ? kCodeExtended : kCodePlain;
  if (!nc_init_nwc_if_copy_rec_MN_PRes(brc)) {
    return brc_fail(brc, error, ncERR_BRC_MEMORY, brc->copy_records);
  }
  return 0;
}

constexpr uint8_t kCodeOwnBuffer = 66;

// Sets both error fields to the same number; nc_plk_if_init_brc_dp64 is the place where they
// differ.
uint16_t class_fail(NcPlkBrcClass& c, uint16_t number) {
  c.init_error = number;
  c.coupling_error = number;
  return number;
}

// An error of the element reaches the records of every class.
void copy_MN_PRes_init_error_to_lower_levels(NcPlkBrcElement* brc, uint16_t number) {
  for (NcPlkBrcClass& c : brc->cls) {
    c.init_error = number;
    c.coupling_error = number;
  }
}

// A class whose cycle time could not be read has cycle 0 and fails here.
bool cycles_fit(uint32_t a, uint32_t b) {
  return a != 0 && b != 0 && (a % b == 0 || b % a == 0);
}

}  // namespace

// Prepares one task class of the broadcast element. In the plain format the class writes straight
// into the element's buffer; in the extended format its output time decides whether it can share
// that buffer or needs its own. Errors stay in the class record, and the caller decides what they
// mean for the element.
uint16_t nc_plk_if_init_MN_PRes_taskclass(NcList* list, NcPlkBrcElement* brc, uint8_t which,
                                          uint8_t task_class) {
  NcPlkBrcClass& c = brc->cls[which];
  c.task_class = task_class;
  c.record_size = brc->record_size;
  c.code = brc->code;
  c.multi_cycle = 0;
  c.init_error = 0;
  c.coupling_error = 0;
  c.cycle_us = 0;
  // A failed read is not reported here; the cycle of 0 makes the later checks fail.
  if (GetTaskclassCycleTime(task_class, &c.cycle_us) != 0) c.cycle_us = 0;
  // The class's own copy records.
  const uint32_t copies = static_cast<uint32_t>(brc->length / c.record_size) * kCopyRecordSize;
  if (!element_memory(&c.copy_records, copies)) return class_fail(c, ncERR_BRC_MEMORY);
  // The plain format has no use for output times, so the task class information is not requested.
  if (brc->extended == 0) {
    c.buffer = brc->buffer;
    return 0;
  }
  // The information is requested once and kept over repeated initializations, because tc_read is
  // set only after a successful answer with tolerance 0; a refused class is asked again next time.
  if (c.tc_read == 0) {
    const auto action = plk_function(list, ncPLK_ACTION, &plAction);
    PlActionTcInfo tc{};
    // Class 1 is requested as number 0, the other classes under their own number.
    tc.task_class = task_class == 1 ? 0 : task_class;
    const uint16_t st =
        action != nullptr ? action(0, PL_ACTION_GET_TC_INFO, &tc, sizeof tc) : kNotBound;
    if (st != 0) {
      log_err(st, "plAction(GET_TC_INFO) (see info)");
      return class_fail(c, ncERR_BRC_TC_INFO);
    }
    log_err(tc.task_class, "TC_INFO: taskclass");
    log_err(tc.synchronous, "TC_INFO: synchron");
    log_err(tc.output_time_us, "TC_INFO: output trigger");
    log_err(tc.plk_cycle_us, "TC_INFO: output trigger cycle");
    log_err(tc.tolerance_us, "TC_INFO: tc_tolerance");
    log_err(static_cast<uint32_t>(tc.input_skew_us), "TC_INFO: input skew");
    log_err(static_cast<uint32_t>(tc.output_skew_us), "TC_INFO: output skew");
    if (tc.tolerance_us != 0) return class_fail(c, ncERR_BRC_EXT_TOLERANCE);
    c.tc_read = 1;
    c.synchronous = tc.synchronous != 0 ? 1 : 0;
    c.output_skew_us = tc.output_skew_us;
  }
  // How far the class's outputs leave from the frame's output time: a whole
  // cycle of the interface or of the class is too far for one frame.
  const uint32_t difference = static_cast<uint32_t>(
      c.output_skew_us < 0 ? -static_cast<int64_t>(c.output_skew_us) : c.output_skew_us);
  // The longer cycle is the limit, and the skew counts without its sign: with 400 us on the
  // interface and 800 us in the class, a skew of -200 us passes and one of -800 us is refused. If
  // both cycles are 0, every skew is refused.
  const uint32_t limit = brc->cycle_us > c.cycle_us ? brc->cycle_us : c.cycle_us;
  if (difference >= limit) return class_fail(c, ncERR_BRC_EXT_OUTTIME);
  // In the extended format only a synchronous class 1 gets past this point, so the manager's
  // class, when it is another one, ends with this error in its own record.
  if (task_class != 1 || c.synchronous == 0) return class_fail(c, ncERR_BRC_EXT_CLASS);
  if (difference == 0) {
    c.buffer = brc->buffer;
    return 0;
  }
  // Outputs at another time: the class writes a buffer of its own, and its
  // copies run over several cycles.
  if (c.buffer == brc->buffer) c.buffer = nullptr;
  if (!element_memory(&c.buffer, brc->length)) return class_fail(c, ncERR_BRC_MEMORY);
  c.code = kCodeOwnBuffer;
  c.multi_cycle = 1;
  return 0;
}

// Checks the cycles of a prepared class. An earlier error is returned unchanged, so the cycle
// check does not replace its cause.
uint16_t nc_plk_if_init_brc_dp64(NcPlkBrcElement* brc, uint8_t which) {
  NcPlkBrcClass& c = brc->cls[which];
  if (c.init_error != 0) return c.init_error;
  // The interface's cycle and the class's must be equal or integer
  // multiples of each other, for the data points and for the copies.
  if (!cycles_fit(brc->cycle_us, c.cycle_us)) {
    // The data points and the coupling report the same cause under different numbers; the caller
    // gets the one for the data points.
    c.init_error = ncERR_INIT_BRC_CYCLE;
    c.coupling_error = ncERR_NWC_CYCLE;
  }
  return c.init_error;
}

// Prepares the element first and its classes after it, since the classes take over record size,
// code, buffer and length. If the element fails, the classes are not prepared but still get its
// error.
uint16_t nc_plk_if_init_MN_PRes(NcList* list, uint16_t if_index, NcErrRecord* error) {
  auto* brc = reinterpret_cast<NcPlkBrcElement*>(list->plk_area1) + if_index;
  const uint16_t st = init_element(list, if_index, brc, error);
  if (st != 0) {
    copy_MN_PRes_init_error_to_lower_levels(brc, brc->error);
    return st;
  }
  // Task class 1, and the manager's class when it is another one. The
  // element fails with the errors of class 1; the other class's stay in
  // its records.
  uint16_t first = 0;
  for (uint8_t which = 0; which < 2; ++which) {
    const uint8_t task_class = which == 0 ? 1 : list->man_class;
    // When the manager runs in class 1, the first pass has covered it already, and class 0 means
    // no class; in both cases the second record is marked unused.
    if (which == 1 && (task_class == 1 || task_class == 0)) {
      brc->cls[1].task_class = 0;  // no other class
      break;
    }
    uint16_t e = nc_plk_if_init_MN_PRes_taskclass(list, brc, which, task_class);
    // The cycle check runs only on a class that was prepared without an error.
    if (e == 0) e = nc_plk_if_init_brc_dp64(brc, which);
    if (which == 0) first = e;
  }
  if (first != 0) {
    // For a cycle error the info is the cycle of class 1, for other errors the class number 1.
    const uint32_t info = first == ncERR_INIT_BRC_CYCLE ? brc->cls[0].cycle_us : 1;
    return brc_fail(brc, error, first, info);
  }
  brc->error = 0;
  return 0;
}

// Reads whether the node is multiplexed and derives its time-outs and request spacing from that.
// nc_net_if_init must have stored bus, cycle and the basic acyclic time-out before, and each call
// adds to that time-out.
uint16_t nc_net_properties_NcMod(NcModRecord* module, NcErrRecord* error) {
  if (virtual_if(module) != ncVIRTUAL_IF_PLK) return 0;
  NcModNetIf& n = net_if(module);
  const NcList* list = module->nc_list;
  const auto action = plk_function(list, ncPLK_ACTION, &plAction);
  PlActionStationFlag flag{module->node, 0};
  const uint16_t st =
      action != nullptr ? action(n.bus, PL_ACTION_GET_STATIONFLAG, &flag, sizeof flag)
                        : kNotBound;
  // A stack without this request has no multiplexed stations, so flags of 0 are correct and the
  // start goes on.
  if (st == PLK_ERR_NOT_IMPLEMENTED) {
    flag.flags = 0;
    log_not_implemented("StationFlag");
  } else if (st != 0) {
    log_err(module->node, "NodeNr (see info)");
    log_err(st, "plAction(GET_STATIONFLAG) (see info)");
    return fail(error, ncERR_PLK_STATIONFLAG, st);
  }
  n.station_flags = flag.flags;
  n.multiplexed = (flag.flags & PLK_STATIONFLAG_MULTIPLEXED) != 0 ? 1 : 0;
  const uint32_t mgr = manager_cycle(module);
  const uint32_t prescale = n.if_element != nullptr ? n.if_element->mux_prescale : 1;
  // A multiplexed station is served once in every prescale cycles: with 400 us and prescale 8 its
  // cycle is 3200 us.
  const uint32_t c = n.multiplexed != 0 ? n.plk_cycle_us * prescale : n.plk_cycle_us;
  // Counted in manager cycles: with a manager cycle of 800 us, a plain station at 400 us gets 2 *
  // 400 / 800 + 1 = 2, a multiplexed one at 3200 us gets 9. The cyclic time-outs below come to 10
  // * 400 / 800 + 6 = 11 and 5 * 3200 / 800 + 6 = 26.
  module->acyc.answer_delay = static_cast<uint16_t>(2 * c / mgr + 1);
  module->acyc.cyc_timeout =
      static_cast<uint16_t>((n.multiplexed != 0 ? 5 : 10) * c / mgr + 1 + 5);
  // Adds one cycle in ticks, which rounds down to 0 below 10 ms.
  module->acyc.timeout += c / 10000;
  if (n.netcyc_on == 0) return 0;
  const uint32_t net = n.if_element != nullptr ? n.if_element->netcyc_cycle_us : 0;
  // The plain cycle was checked for the whole interface already; a multiplexed node has a longer
  // cycle and needs a check of its own. 3200 us fits a network cycle of 800 us but not one of 1000
  // us.
  if (n.multiplexed != 0 && !integral_ratio(c, net)) {
    char name[48];
    char text[160];
    plk_module_name(module, name, sizeof name);
    std::snprintf(text, sizeof text,
                  "%s: No integral ratio between PlkMuxCycle=%lu (%lu*%lu) and NetCycCycle=%lu",
                  name, static_cast<unsigned long>(c), static_cast<unsigned long>(n.plk_cycle_us),
                  static_cast<unsigned long>(prescale), static_cast<unsigned long>(net));
    ER_write_string(ncEV_ERROR, net, ncSEV_WARNING, 0, text);
    std::snprintf(text, sizeof text, "%s: NetCyc is disabled for this module", name);
    ER_write_string(ncEV_ERROR, net, ncSEV_WARNING, 0, text);
    enter_boot_err_rec(module, ncERR_NETCYC_RATIO_MUX, net);
    // Only this node loses its network cycle; the others on the interface keep theirs, and the
    // start continues.
    module_netcyc(module, 0, 0, list->man_class);
    return 0;
  }
  // The division below needs a network cycle other than 0.
  if (net == 0) return 0;
  // The answer time-out covers the time of the cyclic one, in network cycles.
  const uint32_t timeout = uint32_t{module->acyc.cyc_timeout} * mgr / net;
  // A cyclic time-out of 11 manager cycles of 800 us is 8800 us, or 22 network cycles of 400 us.
  // The result is kept within 1 and 65535, because a plain cast would wrap a larger value to a
  // short time-out.
  n.netcyc_timeout = static_cast<uint16_t>(timeout == 0 ? 1 : timeout > 0xFFFF ? 0xFFFF : timeout);
  uint32_t spacing = 1;
  // When the network cycle is shorter than the node's cycle, requests are spread over it: 3200 us
  // against 400 us gives one request in 8 network cycles. Otherwise the spacing stays 1.
  if (net < c * kNetCycSpacingFactor) spacing = (c / net > 1 ? c / net : 1) * kNetCycSpacingFactor;
  n.netcyc_spacing = static_cast<uint16_t>(spacing > 0xFFFF ? 0xFFFF : spacing);
  if (module->netcyc != nullptr) {
    for (uint8_t ch = 0; ch < ncMOD_CHANNELS; ++ch) {
      module->netcyc[ch].enabled = n.chan[ch].enabled != 0 ? 1 : 0;
    }
  }
  return 0;
}

// Fetches the ident of each real node. A failure is left in the node's own start error record, and
// the loop goes on, so one missing node does not hold up the rest.
void nc_net_GetPlActionIdentAllNcMod(NcList* list) {
  const auto action = plk_function(list, ncPLK_ACTION, &plAction);
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (virtual_if(m) != ncVIRTUAL_IF_PLK || module_left_out(m)) continue;
    char name[24];
    // Bus 3 and node 5 give "PL3/5"; the bus comes from nc_net_if_init, which must have run.
    std::snprintf(name, sizeof name, "PL%u/%u", unsigned{net_if(m).bus}, unsigned{m->node});
    PlActionIdent id{name, 0};
    const uint16_t st = action != nullptr ? action(0, PL_ACTION_GET_IDENT, &id, sizeof id)
                                          : kNotBound;
    if (st != 0) {
      log_err(st, name);
      log_err(st, "plAction(GET_IDENT) (see info)");
      fail(&m->startup.init_err_rec, ncERR_PLK_GET_IDENT, st);
      continue;
    }
    m->startup.plk_ident = id.ident;
  }
}

// Opens the acyclic channel of every real node and, once per bus, the broadcast and error-report
// channels. It depends on the bus and protocol version from nc_net_if_init, and errors stay with
// the module whose channel failed.
void nc_net_AcycOpenAllNcMod(NcList* list) {
  const auto open = plk_function(list, ncPLK_ACYC_OPEN, &plAcycOpen);
  char name[32];
  // The first module of a bus opens the bus's broadcast and error-report
  // channels; the others take them over.
  NcModRecord* bus_owner[256] = {};
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (virtual_if(m) != ncVIRTUAL_IF_PLK || module_left_out(m)) continue;
    NcModNetIf& n = net_if(m);
    // The protocol version selects the open modes and, further down, the node of the error-report
    // channel.
    const bool v1 = m->startup.plk_protocol <= 1;
    std::snprintf(name, sizeof name, "PL%u/%u/%u", unsigned{n.bus}, unsigned{m->node},
                  unsigned{kAcycPort});
    uint32_t handle = 0;
    uint16_t st = open != nullptr ? open(name, v1 ? 2 : 66, &handle) : kNotBound;
    if (st != 0) {
      log_err(st, name);
      log_err(st, "plAcycOpen Error (see info)");
      fail(&m->startup.init_err_rec, ncERR_PLK_ACYC_OPEN, st);
      continue;
    }
    m->acyc.handle = handle;
    // The handles are copied from the owner, so the modules of one bus share them, and a missing
    // broadcast channel is known to all of them.
    if (NcModRecord* owner = bus_owner[n.bus]; owner != nullptr) {
      n.brc_handle = net_if(owner).brc_handle;
      n.no_broadcast = net_if(owner).no_broadcast;
      m->err_report_handle = owner->err_report_handle;
      continue;
    }
    // A module becomes the owner only after its own channel was opened, so if the first one fails,
    // the next one on the bus takes the role.
    bus_owner[n.bus] = m;
    std::snprintf(name, sizeof name, "PL%u/%u/%u", unsigned{n.bus}, unsigned{kNodeBroadcast},
                  unsigned{kAcycPort});
    // No null check is needed here: an unbound function has already ended this pass at the node's
    // own channel.
    st = open(name, v1 ? 1 : 17, &handle);
    // A missing broadcast channel is not a start error; the flag tells that it cannot be used, and
    // the error-report channel is not opened then either.
    if (st != 0) {
      log_not_implemented("AcycBroadcast");
      n.no_broadcast = 1;
      continue;
    }
    n.brc_handle = handle;
    // On bus 3 the old protocol gives "PL3/255/252" and the newer one "PL3/252/252".
    std::snprintf(name, sizeof name, "PL%u/%u/%u", unsigned{n.bus},
                  unsigned{v1 ? kNodeBroadcast : kNodeErrorReport}, unsigned{kNodeErrorReport});
    st = open(name, 1, &handle);
    if (st != 0) {
      log_err(st, name);
      log_err(st, "plAcycOpen Error (see info)");
      fail(&m->startup.init_err_rec, ncERR_PLK_ACYC_OPEN, st);
      continue;
    }
    m->err_report_handle = handle;
  }
}

uint16_t nc_CECreate(NcModRecord* module, NcErrRecord* error, uint8_t bus, uint8_t node,
                     uint8_t task_class, char direction, uint16_t image_offset, uint8_t* buffer,
                     uint16_t buffer_offset, uint16_t length, uint32_t* handle) {
  // A handle other than 0 means that the entry exists, so repeated calls do not create it twice.
  if (*handle != 0) return 0;
  char name[48];
  // Direction 'Q', bus 3, node 5, offset 0 and length 24 give "%QBPL3.5.0:SINT[24]".
  std::snprintf(name, sizeof name, "%%%cBPL%u.%u.%u:SINT[%u]", direction, unsigned{bus},
                unsigned{node}, unsigned{image_offset}, unsigned{length});
  const auto create = plk_function(module->nc_list, ncPLK_CECREATE, &plCECreate);
  const uint16_t st = create != nullptr ? create(name, buffer + buffer_offset, task_class, handle)
                                        : kNotBound;
  if (st != 0) {
    log_err(st, name);
    log_err(st, "plCECreate Error (see info)");
    fail(error, ncERR_PLK_CECREATE, st);
  }
  // Unlike the other functions here this returns the stack's own status, so callers compare it
  // with 0 and return their own 1.
  return st;
}

namespace {

// The network time of the node on the module's frame counter: it changes
// with every POWERLINK cycle, so that the cycle hook sees each new frame.
uint16_t nc_CECreate_NETTIME(NcModRecord* m, NcErrRecord* error) {
  NcModNetIf& n = net_if(m);
  if (n.net_time_handle != 0) return 0;
  char name[40];
  // Bus 3 and node 5 give "%IDPL3.5.NETTIME", a value of the node itself, so one entry serves all
  // channels of the module.
  std::snprintf(name, sizeof name, "%%IDPL%u.%u.NETTIME", unsigned{n.bus}, unsigned{m->node});
  const auto create = plk_function(m->nc_list, ncPLK_CECREATE, &plCECreate);
  const uint16_t st =
      create != nullptr
          ? create(name, &m->cyc_frames_in, m->nc_list->man_class, &n.net_time_handle)
          : kNotBound;
  if (st != 0) {
    log_err(st, name);
    log_err(st, "plCECreate Error (see info)");
    return fail(error, ncERR_PLK_CECREATE, st);
  }
  return 0;
}

// The shorter of slice and frame part is used, so that the stack never copies past the end of the
// part.
uint16_t min_len(uint16_t a, uint16_t b) { return a < b ? a : b; }

// The safety product's cyclic entries of channel `c`, in the manager's task
// class, named with the slice's letter: each copies its block's data bytes
// in the channel's safety area to or from the node's image. A failure stays
// with its block (its error number) and does not stop the module.
void nc_CECreate_SKR(NcModRecord* m, uint8_t c) {
  // Modules without safety areas get no safety entries.
  if (m->safety == nullptr) return;
  NcModNetIf& n = net_if(m);
  NcChanImage& ch = n.chan[c];
  NcChanSafety& a = m->safety[c];
  struct Block {
    uint8_t letter;
    NcImageSlice slice;
    uint8_t* data;
    uint16_t max;
    uint8_t* created;
    uint16_t* error;
    NcChanEntry which;
  };
  const Block blocks[] = {
      {ch.safe_out_letter, ch.safe_out, a.out_data, sizeof a.out_data, &a.out_created,
       &a.out_error, ncCE_SAFE_OUT},
      {ch.safe_in_letter, ch.safe_in, a.in_data, sizeof a.in_data, &a.in_created, &a.in_error,
       ncCE_SAFE_IN},
  };
  for (const Block& b : blocks) {
    // A block without a letter or with an empty slice is not configured; it is left out without an
    // error.
    if (b.letter == 0 || b.slice.length == 0) continue;
    // A record of its own keeps a failure away from the module's start error; only its number is
    // stored, and the first number stays when later calls fail too.
    NcErrRecord e{};
    if (nc_CECreate(m, &e, n.bus, m->node, m->nc_list->man_class, static_cast<char>(b.letter),
                    b.slice.offset, b.data, 0, min_len(b.slice.length, b.max),
                    &ch.handles[b.which]) == 0) {
      *b.created = 1;
    } else if (*b.error == 0) {
      *b.error = e.error;
    }
  }
}

}  // namespace

// Creates the cyclic entries between the node's image and the module's frames, channel by channel,
// and the frame counter last. The first failing entry ends it, apart from the safety entries; a
// repeated call skips the entries that have a handle already.
uint16_t nc_net_CECreate_NcMod(NcModRecord* module, NcErrRecord* error) {
  if (virtual_if(module) != ncVIRTUAL_IF_PLK) return 0;
  NcModNetIf& n = net_if(module);
  const uint8_t man = module->nc_list->man_class;
  const uint8_t bus = n.bus;
  const uint8_t node = module->node;
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcChanImage& ch = n.chan[c];
    if (ch.enabled == 0) continue;
    auto* to = reinterpret_cast<uint8_t*>(&module->frames[c].to_drv);
    auto* fr = reinterpret_cast<uint8_t*>(&module->frames[c].fr_drv);
    struct Entry {
      NcChanEntry which;
      char dir;
      const NcImageSlice& slice;
      uint8_t* buffer;
      uint16_t at;
      uint16_t max;
    };
    // The limits follow the frame layout: a request ends where the cyclic data begin and an answer
    // ends at the status word, so these entries do not overwrite parts that are copied by entries
    // of their own.
    const Entry standard[] = {
        {ncCE_REQUEST, 'Q', ch.q[ncQ_REQUEST], to, 0, kFrameCycTo},
        {ncCE_ANSWER, 'I', ch.i[ncI_ANSWER], fr, 0, kFrameStatus},
        {ncCE_STATUS, 'I', ch.i[ncI_STATUS], fr, kFrameStatus, 4},
    };
    for (const Entry& s : standard) {
      if (s.slice.length == 0) continue;
      if (nc_CECreate(module, error, bus, node, man, s.dir, s.slice.offset, s.buffer, s.at,
                      min_len(s.slice.length, s.max), &ch.handles[s.which]) != 0) {
        return 1;
      }
    }
    uint8_t cls = 0;
    // The PLCopen class must be known before the cyclic entries are created, because it selects
    // their task class; 0 leaves them with the manager.
    if (init_mc_taskclass_function(module, c, error, &cls) != 0) return 1;
    ch.plcopen_class = cls;
    const uint8_t data_class = cls != 0 ? cls : man;
    // The send positions share one entry that starts at the first position and spans all of them,
    // instead of an entry for each.
    const NcImageSlice send{ch.i[ncI_SEND_POS1].offset, send_positions_length(ch)};
    // Cyclic data and monitor values are copied in the PLCopen class, while the send positions
    // always stay in the manager's class.
    const struct {
      NcChanEntry which;
      char dir;
      NcImageSlice slice;
      uint8_t* buffer;
      uint16_t at;
      uint16_t max;
      uint8_t task_class;
    } cyclic[] = {
        {ncCE_CYC_Q, 'Q', ch.q[ncQ_CYC_DATA], to, kFrameCycTo, kCycDataMax, data_class},
        {ncCE_CYC_I, 'I', ch.i[ncI_CYC_DATA], fr, kFrameCycFr, kCycDataMax, data_class},
        {ncCE_DRV2DRV, 'I', send, fr, kFrameSendPos, 24, man},
        {ncCE_MONITOR, 'I', ch.i[ncI_MONITOR], fr, kFrameMonitors, kMonitorMax, data_class},
    };
    for (const auto& s : cyclic) {
      // Parts that are not configured have length 0 and get no entry, so their handle stays as it
      // is.
      if (s.slice.length == 0) continue;
      if (nc_CECreate(module, error, bus, node, s.task_class, s.dir, s.slice.offset, s.buffer,
                      s.at, min_len(s.slice.length, s.max), &ch.handles[s.which]) != 0) {
        return 1;
      }
    }
    nc_CECreate_SKR(module, c);
  }
  return nc_CECreate_NETTIME(module, error);
}

}  // namespace man
