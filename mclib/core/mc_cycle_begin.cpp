// The per-cycle begin work (see mc_cycle_begin.h).
#include "mc_cycle_begin.h"

#include <array>

#include "mc_axis_startup.h"
#include "mc_channel_setup.h"
#include "mc_command.h"
#include "mc_globals.h"

namespace mc {
namespace {

// An instance that the application stops calling while it holds an axis's
// parameter list would keep every later list of that axis waiting for
// ever. Once the manager is done with the list (done, failed or refused), a
// holding that lasts kAbandonedListUs under one token is taken as abandoned
// and its lock byte is cleared. The token stays, so a late release by the
// old holder finds the lock free or taken under a newer token and does
// nothing. A holding must be seen in consecutive cycles (no gap above
// kWatchGapUs) to count.
constexpr uint32_t kAbandonedListUs = 10000000;
constexpr uint32_t kWatchGapUs = 1000000;

struct ListWatch {
  const McObj* obj = nullptr;
  uint8_t token = 0;
  uint32_t since_us = 0;
  uint32_t last_us = 0;
};
std::array<ListWatch, 16> g_list_watches{};

ListWatch* list_watch(const McObj* obj) {
  ListWatch* unused = nullptr;
  for (ListWatch& w : g_list_watches) {
    if (w.obj == obj) return &w;
    if (unused == nullptr && w.obj == nullptr) unused = &w;
  }
  return unused;
}

void watch_par_list(McObj* obj, uint32_t now_us) {
  ListWatch* w = list_watch(obj);
  if (w == nullptr) return;
  if (obj->par_list_lock == 0 || !par_list_idle(obj)) {
    w->obj = nullptr;
    return;
  }
  if (w->obj != obj || w->token != obj->par_list_token || now_us - w->last_us > kWatchGapUs) {
    *w = ListWatch{obj, obj->par_list_token, now_us, now_us};
    return;
  }
  w->last_us = now_us;
  if (now_us - w->since_us >= kAbandonedListUs) {
    obj->par_list_lock = 0;
    w->obj = nullptr;
  }
}

void axis_pass(McList* ml) {
  for (uint32_t i = 0; i < 2u * ml->channel_count; ++i) {
    McObj* obj = &ml->mc_objs[i];
    NcObjRecord* header = obj->nc_obj;
    if (header == nullptr || obj->mc_mod == nullptr || obj->mod_entry == nullptr) continue;
    if (header->cnc_number != 0) continue;
    auto* axis = static_cast<MOVIQAXIS_typ*>(header->user);
    if (axis == nullptr || axis->nc_obj != header) {
      obj->McInitState = mcINIT_ERR_AXIS_STRUCT;
      continue;
    }
    if (header->mapped == 0) {
      obj->McInitState = mcINIT_ERR_GLOBAL;
      obj->startup_done = 1;
      continue;
    }
    if (header->channel_exists == 0) {
      // The channel is gone: while the network initialisation runs, the
      // start-up waits; a channel seen before and now lost is a failure.
      if (axis->net_init_started != 0) {
        obj->nw_up_seen = axis->net_init_started;
        obj->McInitState = mcINIT_WAIT_NETWORK;
      } else if (obj->nw_up_seen != 0) {
        obj->nw_up_seen = 0;
        obj->PLCopenAxisState = mcAXSTATE_ERRORSTOP;
        obj->McInitState = mcINIT_ERR_GLOBAL;
      }
      continue;
    }
    obj->nw_up_seen = 0;
    axis_startup_step(obj, axis);
    if (const NcList* nl = globals().nc_list; nl != nullptr) watch_par_list(obj, nl->sys_time_us);
  }
}

// The drive channels from the cursors on; false when a channel ended the
// cycle's work.
bool channel_pass(McList* ml) {
  while (ml->module_cursor < ml->module_count) {
    McModEntry* e = &ml->mod_entries[ml->module_cursor];
    const NcModRecord* m = e->nc_mod;
    const uint16_t channels =
        m == nullptr || e->first_mc_mod == nullptr
            ? 0
            : static_cast<uint16_t>(m->used_channels < ncMOD_CHANNELS ? m->used_channels
                                                                      : ncMOD_CHANNELS);
    while (e->channel_cursor < channels) {
      McMod* mod = e->first_mc_mod + e->channel_cursor;
      if (mod->axis == nullptr || mod->axis->nc_obj == nullptr) break;
      const McChannelNext next = channel_setup_step(e, e->channel_cursor, mod);
      if (next == McChannelNext::end_here) return false;
      ++e->channel_cursor;
      if (next == McChannelNext::end_advanced) return false;
    }
    e->channel_cursor = 0;
    ++ml->module_cursor;
  }
  ml->module_cursor = 0;
  return true;
}

// The CAN networks: the slot cursor starts anew every cycle. The request
// for an open slot is not sent: the manager has no handler for it and
// answers every such request with an error, so it would count nothing.
void can_pass(McList* ml) {
  for (uint32_t k = 0; k < ml->can_net_count; ++k) ml->net_if_eles[k].slot_cursor = 0;
}

}  // namespace

void cyclicBeginFunction(uint32_t mc_list) {
  const McGlobals& g = globals();
  if (g.failed != 0 || mc_list == 0) return;
  auto* ml = reinterpret_cast<McList*>(static_cast<uintptr_t>(mc_list));
  axis_pass(ml);
  if (!channel_pass(ml)) return;
  can_pass(ml);
}

}  // namespace mc
