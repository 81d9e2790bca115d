// The transfer of the drives' boot loaders and NC operating systems (see
// ncsys_transfer.h).
#include "ncsys_transfer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "acyc_par_channel.h"
#include "boot_state.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "drive_par_tables.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/ncsys_module.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "nc_module.h"
#include "net_if.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/logger.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "plk_binding.h"

namespace man {

namespace {

namespace os = moviq::ncsys;

constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kRequester = 0;
constexpr uint8_t kChannel = 0;
constexpr uint8_t kRetries = 3;
constexpr uint32_t kDataSection = 1;
constexpr uint32_t kBehindData = 2;  // the empty section behind the data
constexpr uint16_t kVersionMask = 0xFFF0;  // the upper 12 bits
constexpr uint32_t kNodeBroadcast = 255;

// --- The OS module -----------------------------------------------------------

// `length` bytes at `offset` of the module's data: true when all were read.
bool read_data(const NcSysModAccess& a, void* destination, uint32_t offset, uint32_t length) {
  if (offset > a.limit || length > a.limit - offset) return false;
  return ncMoRead(&a.module, destination, a.base + offset, length) == static_cast<int32_t>(length);
}

// The header block at `offset` with a readable description: true.
bool read_block(const NcSysModAccess& a, uint32_t offset, uint8_t* block, const uint8_t** desc) {
  if (!read_data(a, block, offset, os::kBlockSize)) return false;
  const int32_t at = os::description_at(block);
  if (at < 0) return false;
  *desc = block + at;
  return true;
}

void free_descriptors(NcSysModAccess& a) {
  if (a.desc != nullptr) {
    ncMemFree(a.desc, a.desc_count * static_cast<uint32_t>(sizeof(NcSysModDesc)));
  }
  a.desc = nullptr;
  a.desc_count = 0;
}

void fill_descriptor(NcSysModDesc* d, NcSysModAccess* a, uint32_t offset, const uint8_t* block,
                     const uint8_t* desc) {
  *d = NcSysModDesc{};
  d->access = a;
  d->offset = offset;
  d->length = moviq::get_u32be(block + os::kModuleLength);
  d->par_id = moviq::get_u16be(desc + os::kDescParId);
  d->version = os::desc_version(desc);
  std::memcpy(d->date, desc + os::kDescDate, os::kDescDateBytes);
  d->hw_type = desc[os::kDescHwType];
  d->hw_version = desc[os::kDescHwVersion];
  d->vantor_exact = desc[os::kDescVantorId];
  os::desc_vantor_range(desc, &d->vantor_lo, &d->vantor_hi);
  os::desc_hw_version_range(desc, &d->hwv_lo, &d->hwv_hi);
}

// The headers of the OS module into descriptors. A top block without an
// 'O' header (or whose description cannot be read) and a "moviqsys" made
// for another manager generation are module-level errors; a contained
// header that cannot be read leaves no descriptor at all.
void init_ncsysmod(NcList* list, NcSysTransfer& t, uint8_t kind) {
  NcSysModAccess& a = t.access;
  a.kind = kind;
  const uint16_t no_module = kind == ncSYSMOD_KIND_BSL ? ncERR_TRF_BSL_NO_MODULE
                                                        : ncERR_TRF_SYS_NO_MODULE;
  uint8_t block[os::kBlockSize];
  const uint8_t* desc = nullptr;
  uint32_t top = 0;
  const bool read = read_data(a, block, 0, os::kBlockSize);
  write_global_info_net_trace_1B(list, ncTRACE_NCSYS_BLOCK, read ? block[os::kBlockType] : 0);
  bool ok = read && os::description_at(block) >= 0;
  if (ok && block[os::kBlockType] == os::kTypeContainer) {
    top = moviq::get_u32be(block + os::kNextOffset);
    ok = read_data(a, block, top, os::kBlockSize);
  }
  ok = ok && block[os::kBlockType] == os::kTypeModule && read_block(a, top, block, &desc);
  if (!ok) {
    a.error = {0, no_module, 0};
    return;
  }
  a.version = os::desc_version(desc);
  if (kind == ncSYSMOD_KIND_NC_SYS && ((a.version ^ list->man_version) & kVersionMask) != 0) {
    write_global_info_net_trace(list, nullptr, ntKIND_GLOBAL, ncPAR_MOD_VERSION, a.version, 0, 0);
    a.error = {0, ncERR_TRF_SYS_VERSION, 0};
    return;
  }
  t.kinds_found |= kind;
  uint32_t count = 1;
  uint32_t offset = top;
  if (desc[os::kDescHwType] == os::kHwTypeList) {
    count = block[os::kContainedPlusOne] > 0 ? block[os::kContainedPlusOne] - 1u : 0u;
    const uint32_t first = moviq::get_u32be(block + os::kNextOffset);
    if (first > UINT32_MAX - top) return;
    offset = top + first;
  }
  if (count == 0) return;
  void* memory = nullptr;
  if (ncMemAlloc(count * static_cast<uint32_t>(sizeof(NcSysModDesc)), &memory) != 0) return;
  a.desc = static_cast<NcSysModDesc*>(memory);
  a.desc_count = static_cast<uint8_t>(count);
  uint32_t done = 0;
  for (; done < count; ++done) {
    if (!read_block(a, offset, block, &desc)) break;
    fill_descriptor(&a.desc[done], &a, offset, block, desc);
    // A module shorter than its header block would never reach the next.
    const uint32_t length = a.desc[done].length;
    if (length < os::kBlockSize || offset > UINT32_MAX - length) break;
    offset += length;
  }
  if (done < count) free_descriptors(a);
}

// --- Drives ------------------------------------------------------------------

bool plk_drive(const NcModRecord* m) { return virtual_if(m) == ncVIRTUAL_IF_PLK; }

bool selected(const NcSysTransfer& t, const NcModRecord* m) {
  if (!plk_drive(m)) return false;
  if (t.target != nullptr) return m == t.target;
  return m->net_phase != ncNET_PHASE_DOWN && m->startup.init_excluded == 0 && !module_left_out(m);
}

// Drops a drive out of the transfer with `error`.
void drop(NcSysTransfer& t, NcModRecord* m, uint16_t error, uint32_t info = 0,
          const NcErrRecord* detail = nullptr) {
  NcModOsTransfer& d = ncsys_transfer(m);
  d.error = {0, error, info};
  if (detail != nullptr) d.detail = *detail;
  if (d.pending != nullptr) {
    if (d.pending->pending > 0) --d.pending->pending;
    if (t.access.pending > 0) --t.access.pending;
  }
  d.pending = nullptr;
  m->startup.pending_ncsys_mod = 0;
}

bool pending_for(NcModRecord* m, const NcSysModDesc* desc) {
  return ncsys_transfer(m).pending == desc && desc != nullptr;
}

template <typename Each>
void for_each_pending(NcList* list, Each each) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (ncsys_transfer(m).pending != nullptr) each(m);
  }
}

uint16_t request(NcModRecord* m, NcErrRecord* e, uint16_t par_id, uint8_t kind, uint16_t length,
                 uint16_t response_length) {
  return acyc_requ_wait_resp(m, e, par_id, kind, length, response_length, kRequester, kChannel,
                             kRetries);
}

bool in_range(const NcSysModDesc& d, const NcModRecord* m) {
  const uint16_t id = m->startup.vantor_id;
  const uint8_t hw = drive_init(m).ident.hw_version;
  return id >= d.vantor_lo && id <= d.vantor_hi && hw >= d.hwv_lo && hw <= d.hwv_hi;
}

bool same_module(const NcSysModDesc& d, const DrvSysModData& c) {
  return c.version == d.version && c.length == d.length &&
         std::memcmp(c.date, d.date, sizeof d.date) == 0;
}

void write_ncsysmod_vtr_info_net_trace(NcList* list, const NcSysTransfer& t,
                                       const NcSysModDesc& d) {
  if (t.target != nullptr && !in_range(d, t.target)) return;
  write_global_info_net_trace_4B(list, d.par_id, d.length);
  write_global_info_net_trace(list, nullptr, ntKIND_GLOBAL, ncPAR_MOD_VERSION, d.version, 0, 0);
  uint8_t date[6] = {};
  std::memcpy(date, d.date, sizeof d.date);
  write_info_net_trace_pardat6B(&list->global_module, ntKIND_GLOBAL, 0, 0, ncPAR_MOD_DATE, date);
  write_global_info_net_trace_1B(list, ncTRACE_NC_HW_TYPE,
                  d.hw_type == os::kHwTypeExact ? d.vantor_exact : d.hw_type);
  write_global_info_net_trace_1B(list, ncTRACE_NC_HW_VERSION, d.hw_version);
}

// An outstanding acyclic request of the drive is waited for, at most as
// long as a boot-state change may take.
void wait_channel_free(NcModRecord* m) {
  const uint32_t start = nc_ticks_now();
  while (m->acyc.outstanding != 0 && nc_ticks_since(start) <= ncBOOT_TIMEOUT_TICKS) {
    nc_wait_ticks(1);
  }
}

void transfer_ncsysmod_vtr_init(NcList* list, NcSysTransfer& t, NcSysModDesc& d) {
  d.pending = 0;
  const uint8_t kind = t.access.kind;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!selected(t, m)) continue;
    NcModIdent& id = drive_init(m).ident;
    NcModOsTransfer& x = ncsys_transfer(m);
    // A drive whose ranges two descriptors cover receives the first.
    if (in_range(d, m) && x.pending == nullptr && x.error.error == 0) {
      if (kind == ncSYSMOD_KIND_NC_SYS) id.ncsys_offered = 1;
      if (!same_module(d, id.cmp)) {
        if (kind == ncSYSMOD_KIND_BSL && id.cmp.state == ncSYSMOD_PRESENT &&
            (id.cmp.version & 1) == 0 && id.cmp.version > d.version) {
          // A boot loader is never downgraded.
          ER_write_string(ncEV_INFO, m->node, ncSEV_WARNING, 0, "VANTOR NodeNr (see Bin.Data)");
          ER_write_string(ncEV_INFO, m->node, ncSEV_WARNING, 0, "NCBSL version is too low");
          ER_write_string(ncEV_INFO, m->node, ncSEV_WARNING, 0, "Transfer will not be executed");
        } else {
          x.received = 1;
          t.need_any = 1;
          x.pending = &d;
          m->startup.pending_ncsys_mod = 1;
          ++d.pending;
          ++t.access.pending;
        }
      }
    }
    if (!pending_for(m, &d)) continue;
    wait_channel_free(m);
    m->startup.init_err_rec = m->empty_error;
    if (id.cmp.state == ncSYSMOD_NOT_READ) {
      drop(t, m, ncERR_TRF_NO_DATA_BEFORE, 0, &id.cmp.error);
      continue;
    }
    NcErrRecord e = m->empty_error;
    if (abort_drv_block_access(m, &e) != 0) {
      drop(t, m, ncERR_TRF_ABORT, 0, &e);
      continue;
    }
    if (request(m, &e, ncPAR_BOOT_STATE, kRead, 0, 2) != 0) {
      drop(t, m, ncERR_TRF_BOOT_READ, 0, &e);
      continue;
    }
    m->boot_state = moviq::get_u16le(acyc_response_data(m));
  }
}

void transfer_ncsysmod_sw_reset(NcList* list, NcSysTransfer& t, uint8_t skip, uint16_t error) {
  if (t.access.pending == 0) return;
  if (t.target != nullptr) {
    ChangeBootState(t.target, &t.target->startup.init_err_rec, ncBOOT_STATE_LOADER, 1, skip);
  } else {
    ChangeBootStateAllNcMod(list, ncBOOT_STATE_LOADER, 1, skip);
    if (list->startup.boot_change_any != 0) {
      ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_ASKED);
      ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_NOT_ASKED);
    }
  }
  for_each_pending(list, [&](NcModRecord* m) {
    NcErrRecord& e = m->startup.init_err_rec;
    if (e.error == 0) return;
    const NcErrRecord detail = e;
    e = m->empty_error;
    drop(t, m, error, 0, &detail);
  });
}

void transfer_ncsysmod_set_net_phase(NcList* list, const NcSysTransfer& t) {
  if (t.access.pending == 0) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!selected(t, m)) continue;
    const bool receives = ncsys_transfer(m).pending != nullptr;
    set_net_phase(m, static_cast<uint8_t>(t.phase_base + (receives ? 0 : 1)));
  }
}

// --- Broadcast ---------------------------------------------------------------

// One POWERLINK interface that takes the broadcast segments.
struct BroadcastIf {
  uint32_t handle;       // its broadcast channel
  uint32_t ident;        // of that channel, for plState
  NcModRecord* first;    // its first pending drive, whose request buffer carries the frame
  uint8_t flow;          // bit 0 interval passed, bit 1 frame left, bit 2 a cycle since then
  uint32_t cycle_us;
  uint32_t last_request_us;
  uint32_t frame_left_us;
};
constexpr uint8_t kFlowInterval = 0x1;
constexpr uint8_t kFlowLeft = 0x2;
constexpr uint8_t kFlowCycle = 0x4;
constexpr uint8_t kFlowAll = kFlowInterval | kFlowLeft | kFlowCycle;
constexpr uint32_t kFlowFastCycleUs = 800;
constexpr uint32_t kFlowMinCycleUs = 400;

bool ncsys_dl_broadcast_ok(const NcModRecord* m) {
  const NcModIdent& id = drive_init(m).ident;
  const uint16_t version =
      id.nc_sys.state == ncSYSMOD_PRESENT ? id.nc_sys.version : id.bsl.version;
  return m->startup.vantor_id != ncVANTOR_ID_OLD && version > ncNCSYS_BROADCAST_MIN;
}

uint32_t broadcast_ident(NcList* list, const NcModRecord* m) {
  const auto action = plk_function(list, ncPLK_ACTION, &plAction);
  if (action == nullptr) return 0;
  char name[24];
  std::snprintf(name, sizeof name, "PL%u/%u", unsigned{net_if(m).bus}, unsigned{kNodeBroadcast});
  PlActionIdent id{name, 0};
  return action(0, PL_ACTION_GET_IDENT, &id, sizeof id) == 0 ? id.ident : 0;
}

// The broadcast decision: the member interfaces, or empty when the
// segments go to every drive one by one.
std::vector<BroadcastIf> broadcast_decision(NcList* list, NcSysTransfer& t) {
  std::vector<BroadcastIf> ifs;
  t.broadcast_active = 0;
  if (t.broadcast_cfg == 0 || t.target != nullptr || t.par_kind != ncPAR_MOD_NC_SYS) return ifs;
  t.broadcast_active = 1;
  t.broadcast_sequence = 0;
  for_each_pending(list, [&](NcModRecord* m) {
    const bool ok = ncsys_dl_broadcast_ok(m) && net_if(m).brc_handle != 0 &&
                    net_if(m).no_broadcast == 0;
    write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_NCSYS_BROADCAST, ok ? 1 : 0);
    if (!ok) {
      t.broadcast_active = 0;
      return;
    }
    const uint32_t handle = net_if(m).brc_handle;
    for (const BroadcastIf& i : ifs) {
      if (i.handle == handle) return;
    }
    ifs.push_back({handle, broadcast_ident(list, m), m, 0, net_if(m).plk_cycle_us, 0, 0});
  });
  if (t.broadcast_active != 0 && list->oz.siosGetTimeUsec == nullptr) {
    t.broadcast_active = 0;
    ER_write_string(ncEV_INFO, 0, ncSEV_WARNING, 0,
                    "siosGetTimeUsec() not available: NCSYS_DL_BROADCAST=0");
  }
  write_global_info_net_trace_1B(list, ncTRACE_NCSYS_BROADCAST, t.broadcast_active);
  if (t.broadcast_active == 0) {
    ifs.clear();
    return ifs;
  }
  const uint32_t now = list->oz.siosGetTimeUsec();
  for (BroadcastIf& i : ifs) {
    i.last_request_us = now;
    i.flow = 0;
  }
  return ifs;
}

bool ncsys_dl_broadcast_next_requ_ok_PlkIf(NcList* list, BroadcastIf& i) {
  const uint32_t now = list->oz.siosGetTimeUsec();
  if ((i.flow & kFlowLeft) == 0) {
    const auto state = plk_function(list, ncPLK_STATE, &plState);
    const uint16_t s = state != nullptr ? state(i.ident) : 0;
    if ((s & PLK_BROADCAST_MASK) != PLK_BROADCAST_PENDING) {
      i.flow |= kFlowLeft;
      i.frame_left_us = now;
    }
  }
  if (i.cycle_us >= kFlowFastCycleUs) {
    i.flow |= kFlowInterval | kFlowCycle;
  } else {
    const uint32_t cycle = i.cycle_us > kFlowMinCycleUs ? i.cycle_us : kFlowMinCycleUs;
    if (now - i.last_request_us >= 2 * cycle) i.flow |= kFlowInterval;
    if ((i.flow & kFlowLeft) != 0 && now - i.frame_left_us >= cycle) i.flow |= kFlowCycle;
  }
  return (i.flow & kFlowAll) == kFlowAll;
}

void ncsys_dl_broadcast_wait_next_requ_ok_AllPlkIf(NcList* list, std::vector<BroadcastIf>& ifs) {
  for (;;) {
    bool all = true;
    for (BroadcastIf& i : ifs) {
      if (!ncsys_dl_broadcast_next_requ_ok_PlkIf(list, i)) all = false;
    }
    if (all) return;
    RtkSleepTaskUsec(0);
  }
}

// One segment on every member interface's broadcast channel.
void send_broadcast(NcList* list, NcSysTransfer& t, std::vector<BroadcastIf>& ifs,
                    const uint8_t* data) {
  ncsys_dl_broadcast_wait_next_requ_ok_AllPlkIf(list, ifs);
  for (BroadcastIf& i : ifs) {
    NcModRecord* m = i.first;
    // The interface's first drive may have dropped out: any pending drive
    // of the interface carries the frame.
    if (ncsys_transfer(m).pending == nullptr) {
      m = nullptr;
      for_each_pending(list, [&](NcModRecord* p) {
        if (m == nullptr && net_if(p).brc_handle == i.handle) m = p;
      });
      if (m == nullptr) continue;
      i.first = m;
    }
    std::memcpy(acyc_request_data(m), data, ncACYC_DATA_MAX);
    const uint8_t own = m->acyc_sequence;
    m->acyc_sequence = t.broadcast_sequence;
    NcErrRecord e = m->empty_error;
    const uint16_t failed = acyc_requ(m, &e, ncPAR_BLOCK_WRITE_SEGMENT, kWrite, ncACYC_DATA_MAX,
                                      i.handle, kRequester, kChannel);
    m->acyc_sequence = own;
    if (failed != 0) {
      for_each_pending(list, [&](NcModRecord* p) {
        if (net_if(p).brc_handle == i.handle) drop(t, p, ncERR_TRF_SEND, 0, &e);
      });
    }
    i.last_request_us = list->oz.siosGetTimeUsec();
    i.flow = 0;
  }
  ++t.broadcast_sequence;
}

// --- Download, burn, verification ---------------------------------------------

void send_to_each(NcList* list, NcSysTransfer& t, const NcSysModDesc& d, uint16_t par_id,
                  const uint8_t* data) {
  for_each_pending(list, [&](NcModRecord* m) {
    if (!pending_for(m, &d)) return;
    std::memcpy(acyc_request_data(m), data, ncACYC_DATA_MAX);
    NcErrRecord e = m->empty_error;
    if (acyc_requ(m, &e, par_id, kWrite, ncACYC_DATA_MAX, m->acyc.handle, kRequester, kChannel) !=
        0) {
      drop(t, m, ncERR_TRF_SEND, 0, &e);
    }
  });
  for_each_pending(list, [&](NcModRecord* m) {
    if (!pending_for(m, &d)) return;
    NcErrRecord e = m->empty_error;
    if (acyc_wait_resp(m, &e, par_id, kWrite, 0, kChannel, kRetries) != 0) {
      drop(t, m, ncERR_TRF_RESPONSE, 0, &e);
    }
  });
}

void transfer_ncsysmod_vtr(NcList* list, NcSysTransfer& t, NcSysModDesc& d) {
  if (d.pending == 0) return;
  for_each_pending(list, [&](NcModRecord* m) {
    if (pending_for(m, &d) && m->boot_state != ncBOOT_STATE_LOADER) {
      drop(t, m, ncERR_TRF_BOOT_STATE, m->boot_state);
    }
  });
  for_each_pending(list, [&](NcModRecord* m) {
    if (!pending_for(m, &d)) return;
    moviq::put_u32le(acyc_request_data(m), d.length);
    NcErrRecord e = m->empty_error;
    if (request(m, &e, d.par_id, kWrite, 4, 0) != 0) drop(t, m, ncERR_TRF_INIT, 0, &e);
  });
  if (d.pending == 0) return;
  if (t.target == nullptr) set_global_phase(list, t.phase_base);
  std::vector<BroadcastIf> ifs = broadcast_decision(list, t);
  uint8_t segment[ncACYC_DATA_MAX];
  uint32_t done = 0;
  while (done < d.length && d.pending != 0) {
    const uint32_t remaining = d.length - done;
    const bool last = remaining <= ncACYC_DATA_MAX;
    const uint32_t n = last ? remaining : ncACYC_DATA_MAX;
    // The last segment is zero-filled behind its data; nothing is read
    // past the module.
    std::memset(segment, 0, sizeof segment);
    if (!read_data(t.access, segment, d.offset + done, n)) {
      t.access.error = {0, t.access.kind == ncSYSMOD_KIND_BSL ? ncERR_TRF_BSL_READ
                                                               : ncERR_TRF_SYS_READ, 0};
      for_each_pending(list, [&](NcModRecord* m) { drop(t, m, t.access.error.error); });
      break;
    }
    if (!last && !ifs.empty()) {
      send_broadcast(list, t, ifs, segment);
    } else {
      send_to_each(list, t, d, last ? ncPAR_BLOCK_WRITE_LAST : ncPAR_BLOCK_WRITE_SEGMENT, segment);
    }
    done += n;
  }
  for_each_pending(list, [&](NcModRecord* m) {
    if (!pending_for(m, &d)) return;
    NcErrRecord e = m->empty_error;
    if (request(m, &e, ncPAR_MOD_BURN, kWrite, 0, 0) != 0) drop(t, m, ncERR_TRF_BURN_CMD, 0, &e);
  });
}

void transfer_ncsysmod_wait_burn_complete(NcList* list, NcSysTransfer& t) {
  const uint32_t start = nc_ticks_now();
  for_each_pending(list, [&](NcModRecord* m) {
    for (;;) {
      NcErrRecord e = m->empty_error;
      if (request(m, &e, ncPAR_BURN_STATUS, kRead, 0, 1) != 0) {
        drop(t, m, ncERR_TRF_BURN_READ, 0, &e);
        return;
      }
      const uint8_t status = acyc_response_data(m)[0];
      if ((status & 0x80) != 0) {
        drop(t, m, ncERR_TRF_BURN, status);
        return;
      }
      if (status == ncBURN_DONE) return;
      if (nc_ticks_since(start) > t.burn_timeout) {
        drop(t, m, ncERR_TRF_BURN_TIMEOUT, status);
        return;
      }
      nc_wait_ticks(ncNCSYS_BURN_POLL_TICKS);
    }
  });
}

void transfer_ncsysmod_vtr_test(NcList* list, NcSysTransfer& t, const NcSysModDesc& d) {
  for_each_pending(list, [&](NcModRecord* m) {
    if (!pending_for(m, &d)) return;
    NcModIdent& id = drive_init(m).ident;
    if (read_vantor_ident_data(m, t.par_kind) != 0) {
      NcErrRecord e = m->empty_error;
      if (read_drv_sysmod_dat(m, t.par_kind, &id.cmp, &e) != 0) {
        drop(t, m, ncERR_TRF_NO_DATA_AFTER, 0, &e);
        return;
      }
    }
    if (!same_module(d, id.cmp)) {
      drop(t, m, ncERR_TRF_DIFFERENT);
      return;
    }
    (t.access.kind == ncSYSMOD_KIND_BSL ? id.bsl : id.nc_sys) = id.cmp;
  });
}

void transfer_ncsysmod_init(NcList* list, NcSysTransfer& t) {
  const bool nc_sys = t.access.kind == ncSYSMOD_KIND_NC_SYS;
  t.par_kind = nc_sys ? ncPAR_MOD_NC_SYS : ncPAR_MOD_BSL;
  t.phase_base = nc_sys ? ncNET_PHASE_SYS_TRANSFER : ncNET_PHASE_BSL_TRANSFER;
  t.burn_timeout = ncNCSYS_BURN_TIMEOUT_TICKS;
  t.reset_after_dl = 1;
  t.reset_allowed = list->startup.sw_reset_after_dl;
  t.broadcast_cfg = list->startup.ncsys_dl_broadcast;
  t.need_any = 0;
  t.access.pending = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    ncsys_transfer(m).pending = nullptr;
    m->startup.pending_ncsys_mod = 0;
    if (!selected(t, m)) continue;
    NcModIdent& id = drive_init(m).ident;
    id.cmp = nc_sys ? id.nc_sys : id.bsl;
    if (nc_sys) id.ncsys_offered = 0;
    ncsys_transfer(m).received = 0;
  }
}

void transfer_ncsysmod_execute(NcList* list, NcSysTransfer& t) {
  transfer_ncsysmod_init(list, t);
  NcSysModAccess& a = t.access;
  for (uint32_t i = 0; i < a.desc_count; ++i) {
    write_ncsysmod_vtr_info_net_trace(list, t, a.desc[i]);
    transfer_ncsysmod_vtr_init(list, t, a.desc[i]);
  }
  transfer_ncsysmod_sw_reset(list, t, 1, ncERR_TRF_RESET_BEFORE);
  transfer_ncsysmod_set_net_phase(list, t);
  for (uint32_t i = 0; i < a.desc_count; ++i) transfer_ncsysmod_vtr(list, t, a.desc[i]);
  transfer_ncsysmod_wait_burn_complete(list, t);
  if (t.reset_allowed == 0) {
    for_each_pending(list, [&](NcModRecord* m) { drop(t, m, ncERR_MANUAL_RESTART); });
  }
  transfer_ncsysmod_sw_reset(list, t, 0, ncERR_TRF_RESET_AFTER);
  for (uint32_t i = 0; i < a.desc_count; ++i) transfer_ncsysmod_vtr_test(list, t, a.desc[i]);
}

void transfer_ncsysmod_error_handling(NcList* list, NcSysTransfer& t, const char* name) {
  const NcSysModAccess& a = t.access;
  const bool module_error = a.error.error != 0;
  if (module_error) {
    char text[64];
    std::snprintf(text, sizeof text, "%s '%s': Error occured",
                  a.kind == ncSYSMOD_KIND_BSL ? "NCBSL" : "NCSYS", name);
    ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, text);
    write_global_ncman_err_net_trace(list, &a.error);
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (!selected(t, m)) continue;
      drive_init(m).ident.ncsys_error = 1;
      ncsys_transfer(m).error = a.error;
      ncsys_transfer(m).detail = m->empty_error;
    }
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    NcModOsTransfer& x = ncsys_transfer(m);
    if (x.error.error == 0) continue;
    write_err_rec_all(m, &x.error, 0, module_error ? 0 : 1);
    if (x.detail.error != 0) write_err_rec_all(m, &x.detail, 0, module_error ? 0 : 1);
    if (x.received != 0) {
      NcErrRecord e = m->empty_error;
      request(m, &e, ncPAR_BLOCK_WRITE_ABORT, kWrite, 0, 0);
    }
  }
}

}  // namespace

void transfer_ncsysmod(NcList* list, const char* name, uint8_t kind) {
  if (list == nullptr || name == nullptr ||
      (kind != ncSYSMOD_KIND_BSL && kind != ncSYSMOD_KIND_NC_SYS)) {
    return;
  }
  NcSysTransfer& t = ncsys_transfer(list);
  NcSysModAccess& a = t.access;
  free_descriptors(a);
  a = NcSysModAccess{};
  NcModProperties p{};
  if (get_ncmod_properties_by_name(&list->oz, name, &p) != 0) {
    t.target = nullptr;
    return;
  }
  a.module.functions = &list->oz;
  if (p.handle != 0) {
    a.module.handle = p.handle;
    if (ncMoAttach(&a.module, 0) != 0) {
      t.target = nullptr;
      return;
    }
    a.attached = 1;
    const auto offset = list->oz.moOffset;
    const int32_t base = offset != nullptr ? offset(p.handle, kDataSection) : -1;
    const int32_t end = offset != nullptr ? offset(p.handle, kBehindData) : -1;
    if (base >= 0 && end >= base) {
      a.base = static_cast<uint32_t>(base);
      a.limit = static_cast<uint32_t>(end - base);
    }
  } else if (p.address != nullptr) {
    const uint8_t* data = ptrMoSectionData(p.address, kDataSection, 0);
    const uint8_t* end = ptrMoSectionData(p.address, kBehindData, 0);
    a.module.address = data;
    if (end >= data) a.limit = static_cast<uint32_t>(end - data);
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    ncsys_transfer(m).error = m->empty_error;
    ncsys_transfer(m).detail = m->empty_error;
  }
  init_ncsysmod(list, t, kind);
  if (a.desc_count != 0) transfer_ncsysmod_execute(list, t);
  transfer_ncsysmod_error_handling(list, t, name);
  t.target = nullptr;
  if (a.attached != 0) ncMoDetach(&a.module);
  a.attached = 0;
}

}  // namespace man
