// Cyclic data configuration and its per-cycle application.
#include "drive/runtime/cyc_data.h"

#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

// ParIDs accepted in from-drive record 0 only (the re-pointable system
// variables).
constexpr uint16_t kSysVarFirst = 1090;
constexpr uint16_t kSysVarLast = 1099;
constexpr unsigned kMaxScalarType = 8;
constexpr uint16_t kRecIndexParId = 234;

constexpr uint16_t kDefaultMonitors[kMonitorSlots] = {113, 114, 412, 413};

// The values last written to the write-only ParIDs 207, 236 and 788.
uint32_t last_to_drv_parid = 0;
uint32_t last_fr_drv_parid = 0;
uint32_t last_monitor_parid = 0;

void answer(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

void empty_handler(ParIdWrRec*) {}

uint16_t value_bytes(uint8_t capacity) {
  return static_cast<uint16_t>(capacity > 2 ? capacity - 2 : 0);
}

// Width of the entries up to the first empty one.
uint32_t to_drv_list_width(const DrvCycData& c) {
  uint32_t width = 0;
  for (const ToDrvEntry& e : c.to_drv) {
    if (e.rec.parid == 0) break;
    width += e.width;
  }
  return width;
}

void clear_to_drv(ToDrvEntry& e) {
  e.rec = ParIdWrRec{};
  e.handler = &empty_handler;
  e.width = 0;
}

void wr_index(ParIdWrRec* rec, uint32_t* target, uint32_t max) {
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, max) != 0) return;
  *target = v;
}

void wr_to_drv_index(ParIdWrRec* rec) { wr_index(rec, &glax->cyc.to_drv_index, kToDrvEntries - 1); }
void wr_fr_drv_rec(ParIdWrRec* rec) { wr_index(rec, &glax->cyc.fr_drv_rec_config, kFrDrvRecords - 1); }
void wr_fr_drv_entry(ParIdWrRec* rec) {
  wr_index(rec, &glax->cyc.fr_drv_entry_config, kFrDrvEntries - 1);
}
void wr_monitor_index(ParIdWrRec* rec) { wr_index(rec, &glax->cyc.monitor_index, kMonitorSlots - 1); }

void wr_to_drv_parid(ParIdWrRec* rec) {
  DrvCycData& c = glax->cyc;
  ToDrvEntry& e = c.to_drv[c.to_drv_index];
  const uint16_t parid = rec_u16(rec);
  last_to_drv_parid = parid;
  if (parid == 0) {
    clear_to_drv(e);
    c.to_drv_width = to_drv_list_width(c);
    return;
  }
  uint32_t attr = 0;
  FctBlkRef ref{};
  ParIdWrHandler handler = nullptr;
  if (get_id_ptr_wr(parid, &attr, &ref, &handler) == nullptr) return;
  if (static_cast<unsigned>(ParIdAttr::type(attr)) > kMaxScalarType) {
    answer(kErrCycWrParId, parid);
    return;
  }
  ToDrvEntry next{};
  next.rec.parid = parid;
  next.rec.fb_instance = ref.instance;
  next.rec.fb_par_index = ref.par_index;
  next.handler = parid == kRecIndexParId ? &online_cyc_frdrv_rec_index
                 : handler != nullptr    ? handler
                                         : &empty_handler;
  next.width = static_cast<uint8_t>(parid::scalar_width(ParIdAttr::type(attr)));
  e = next;
  const uint32_t width = to_drv_list_width(c);
  if (width > value_bytes(glax->com.to_drv_cyc_capacity)) {
    // The list would not fit the frame: the offending entry is removed.
    clear_to_drv(e);
    c.to_drv_width = to_drv_list_width(c);
    answer(kErrCycDataTooLong, 0);
    return;
  }
  c.to_drv_width = width;
}

void wr_fr_drv_parid(ParIdWrRec* rec) {
  DrvCycData& c = glax->cyc;
  const uint32_t r = c.fr_drv_rec_config;
  const uint32_t i = c.fr_drv_entry_config;
  FrDrvEntry* entries = c.fr_drv[r];
  const uint16_t parid = rec_u16(rec);
  last_fr_drv_parid = parid;
  if (parid == 0) {
    entries[i] = {reinterpret_cast<const uint8_t*>(&dummy_zero), 0};
    return;
  }
  uint32_t attr = 0;
  const uint8_t* src = get_id_ptr_rd(parid, &attr);
  if (src == nullptr) return;
  if (parid >= kSysVarFirst && parid <= kSysVarLast && r != 0) {
    answer(kErrCycRdParId, parid);
    return;
  }
  const uint32_t width = parid::scalar_width(ParIdAttr::type(attr));
  uint32_t total = width;
  for (uint32_t k = 0; k < i; ++k) total += entries[k].width;
  if (width == 0 || total > value_bytes(glax->com.fr_drv_cyc_capacity)) {
    answer(kErrCycDataTooLong, 0);
    return;
  }
  entries[i] = {src, width};
  entries[i + 1] = {reinterpret_cast<const uint8_t*>(&dummy_zero), 0};
}

void wr_monitor_parid(ParIdWrRec* rec) {
  DrvCycData& c = glax->cyc;
  const uint16_t parid = rec_u16(rec);
  last_monitor_parid = parid;
  uint32_t attr = 0;
  const uint8_t* src = get_id_ptr_rd(parid, &attr);
  if (src == nullptr) return;
  if (parid::scalar_width(ParIdAttr::type(attr)) != 4) {
    answer(kErrCycRdParId, parid);
    return;
  }
  c.monitor[c.monitor_index] = {parid, src};
}

void wr_life_sign_time(ParIdWrRec* rec) {
  DrvCycData& c = glax->cyc;
  const int32_t v = rec_i32(rec);
  if (v != 0 && check_range_i4(v, static_cast<int32_t>(tc_cycle_time_us), kLifeSignMaxUs) != 0) return;
  c.life_sign_time_us = v;
  if (v != 0) {
    c.life_sign_elapsed_us = 0;
    c.life_sign_counter = glax->com.to_drv_counter;
    enter_cycsysfct(&c.life_sign_el, &todrv_t_ctrl_cyc_fct, glax);
  } else {
    delete_cycsysfct(&c.life_sign_el);
  }
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {232, AX(cyc.to_drv_index), &wr_to_drv_index},
    {207, reinterpret_cast<uintptr_t>(&last_to_drv_parid), &wr_to_drv_parid},
    {234, AX(cyc.fr_drv_rec_config), &wr_fr_drv_rec},
    {235, AX(cyc.fr_drv_entry_config), &wr_fr_drv_entry},
    {236, reinterpret_cast<uintptr_t>(&last_fr_drv_parid), &wr_fr_drv_parid},
    {787, AX(cyc.monitor_index), &wr_monitor_index},
    {788, reinterpret_cast<uintptr_t>(&last_monitor_parid), &wr_monitor_parid},
    {198, AX(cyc.life_sign_time_us), &wr_life_sign_time},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> cyc_data_bindings() { return kBindings; }

void init_msg_first() {
  DrvCycData& c = glax->cyc;
  for (unsigned i = 0; i < kMonitorSlots; ++i) {
    c.monitor[i] = {kDefaultMonitors[i], parid_var_ptr(kDefaultMonitors[i])};
  }
  for (ToDrvEntry& e : c.to_drv) clear_to_drv(e);
  c.to_drv_width = 0;
  for (auto& record : c.fr_drv) {
    for (FrDrvEntry& e : record) e = {reinterpret_cast<const uint8_t*>(&dummy_zero), 0};
  }
  glax->com.fr_drv_record_index = 0;
  glax->blk.up_refill = nullptr;  // uploads without a refill function
}

void msg_cyclic_data_todrv(uint16_t length) {
  DrvCycData& c = glax->cyc;
  uint16_t left = length;
  for (ToDrvEntry& e : c.to_drv) {
    if (e.rec.parid == 0 || e.width > left) break;
    std::memset(e.rec.slot, 0, sizeof e.rec.slot);
    std::memcpy(e.rec.slot[0], cob_rd_dat_ptr, e.width);
    cob_rd_dat_ptr += e.width;
    left = static_cast<uint16_t>(left - e.width);
    e.handler(&e.rec);
  }
}

void msg_cyclic_data_frdrv(uint16_t length) {
  const FrDrvEntry* e = glax->cyc.fr_drv[glax->com.fr_drv_record_index];
  uint16_t left = length;
  for (; e->width != 0 && e->width <= left; ++e) {
    std::memcpy(cob_wr_dat_ptr, e->source, e->width);
    cob_wr_dat_ptr += e->width;
    left = static_cast<uint16_t>(left - e->width);
  }
}

void online_cyc_frdrv_rec_index(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (v < kFrDrvRecords) glax->com.fr_drv_record_index = v;
}

void todrv_t_ctrl_cyc_fct(void* argument) {
  auto* ax = static_cast<DrvAxisRecord*>(argument);
  DrvCycData& c = ax->cyc;
  if (c.life_sign_counter != ax->com.to_drv_counter) {
    c.life_sign_counter = ax->com.to_drv_counter;
    c.life_sign_elapsed_us = 0;
    return;
  }
  const uint8_t* state = parid_var_ptr(parid::id::status_controller);
  if (state == nullptr || moviq::get_u32le(state) == 0) {
    c.life_sign_elapsed_us = 0;
    return;
  }
  if (c.life_sign_elapsed_us == kLifeSignReported) return;
  c.life_sign_elapsed_us += tc_cycle_time_us;
  if (c.life_sign_elapsed_us >= static_cast<uint32_t>(c.life_sign_time_us)) {
    // The error reaction of the FIFO entry stops the drive.
    pmod_write_error_fifo(kErrLifeSignTimeout, nullptr);
    c.life_sign_elapsed_us = kLifeSignReported;
  }
}

}  // namespace drv
