// The master position send engine (see mc_master_send.h).
#include "mc_master_send.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

NwCouplingRequest* nw_coupling_request(McObj* obj) {
  return reinterpret_cast<NwCouplingRequest*>(reinterpret_cast<uint8_t*>(obj) +
                                              mcOBJ_NW_COUPLING);
}

namespace {

const NcModCycCfg* cyc_cfg_of(const McObj* obj) {
  if (obj == nullptr || obj->mod_entry == nullptr || obj->mod_entry->nc_mod == nullptr ||
      obj->mc_mod == nullptr || obj->mod_entry->first_mc_mod == nullptr) {
    return nullptr;
  }
  const auto channel = static_cast<uint32_t>(obj->mc_mod - obj->mod_entry->first_mc_mod);
  if (channel >= ncMOD_CHANNELS) return nullptr;
  return &obj->mod_entry->nc_mod->cyc_cfg[channel];
}

}  // namespace

DrvSendData drv_send_data(const McObj* obj) {
  DrvSendData d{0, 0, nullptr};
  const NcModCycCfg* cfg = cyc_cfg_of(obj);
  if (cfg == nullptr) return d;
  const auto* raw = reinterpret_cast<const uint8_t*>(cfg);
  d.created = raw[ncCYC_D2D_CREATED];
  d.length = raw[ncCYC_D2D_LENGTH];
  std::memcpy(&d.data, raw + ncCYC_D2D_DATA, sizeof d.data);
  return d;
}

void set_drv_send_data(NcModCycCfg* cfg, const DrvSendData& d) {
  auto* raw = reinterpret_cast<uint8_t*>(cfg);
  raw[ncCYC_D2D_CREATED] = d.created;
  raw[ncCYC_D2D_LENGTH] = d.length;
  std::memcpy(raw + ncCYC_D2D_DATA, &d.data, sizeof d.data);
}

CanSendChannel* can_send_channels(const MOVIQAXIS_typ* axis) {
  const McObj* obj = mc_obj_of(axis);
  if (obj == nullptr || obj->mc_list == nullptr || axis->network_type != 0) return nullptr;
  McList* ml = obj->mc_list;
  if (ml->net_if_eles == nullptr || axis->if_index >= ml->can_net_count) return nullptr;
  return reinterpret_cast<CanSendChannel*>(ml->net_if_eles[axis->if_index].send_channels);
}

namespace {

constexpr uint8_t kSendChannels = 3;
constexpr uint8_t kReceiveChannels = 5;
constexpr uint16_t kCan = 0;

bool same_drive(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b) {
  return b != nullptr && a->network_type == b->network_type && a->if_index == b->if_index &&
         a->node == b->node && a->channel == b->channel;
}

void release_master_list(MasterSendRequest* r, McObj* m) {
  if (r->master_list_token != 0) unlockMcObjParArray(m, r->master_list_token);
  r->master_list_token = 0;
}

void release_send_lock(MasterSendRequest* r) {
  if (r->send_token != 0) unlockPositionSend(r->master, r->send_token);
  r->send_token = 0;
}

// Ends the engine with an error: every lock it holds goes back.
uint16_t fail(MasterSendRequest* r, McObj* m, uint16_t error_id) {
  release_master_list(r, m);
  release_send_lock(r);
  r->error_id = error_id;
  r->error = 1;
  r->busy = 0;
  return mcMSI_FAILED;
}

// Both master locks go back; a send-only request is done.
uint16_t sent(MasterSendRequest* r, McObj* m) {
  release_master_list(r, m);
  release_send_lock(r);
  if (r->send_only != 0) {
    r->receive_index = r->send_index;
    r->busy = 0;
    return mcMSI_DONE;
  }
  r->step = mcMSI_STEP_RECEIVE;
  return mcMSI_BUSY;
}

// Hands the send channel's configuration to the manager (568/352).
uint16_t configure(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (lockMcObj(m) == 0) {
    release_master_list(r, m);
    return mcMSI_BUSY;
  }
  NwCouplingRequest* q = nw_coupling_request(m);
  std::memset(q, 0, sizeof *q);
  q->par_id = r->par_id;
  q->send_channel = static_cast<uint8_t>(r->send_index + 1);
  q->extra = 255;
  r->master->request.data = q;
  const uint16_t answer = McNcaction(r->master, mcSUBJECT_NW_COUPLING, mcACTION_NW_SEND, fb_number);
  unlockMcObj(m);
  if (answer == 0) {
    r->step = mcMSI_STEP_WAIT_SEND;
  } else {
    release_master_list(r, m);
  }
  return mcMSI_BUSY;
}

// A CAN channel that already sends the value ends the engine at once.
uint16_t sent_can(MasterSendRequest* r, McObj* m) {
  release_master_list(r, m);
  release_send_lock(r);
  r->receive_index = r->send_index;
  r->busy = 0;
  return mcMSI_DONE;
}

// Configures a CAN send channel: one entry, the channel's send ParID = the
// value to send.
uint16_t configure_can(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (lockMcObj(m) == 0) {
    release_master_list(r, m);
    return mcMSI_BUSY;
  }
  uint16_t count = 0;
  enterParListCommand(m, &count, &r->par_id, sizeof r->par_id, kCanSendParIDs[r->send_index]);
  const uint16_t flags = r->movement_list != 0 ? mcPARLIST_MOVEMENT : mcPARLIST_TAIL;
  const uint16_t answer =
      send_par_list(r->master, m, count, mcPARLIST_FORMAT_NO_SHADOW, flags, 0, fb_number);
  unlockMcObj(m);
  if (answer == 0) {
    r->step = mcMSI_STEP_WAIT_SEND;
  } else {
    release_master_list(r, m);
  }
  return mcMSI_BUSY;
}

uint16_t step_send_can(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  const bool names = fb_number == mcFB_INIT_MASTER_TRANSFER || fb_number == mcFB_INIT_SEND_PARID;
  if (names && r->send_channel > kSendChannels) return fail(r, m, mcERR_INVALID_INPUT);
  CanSendChannel* ch = can_send_channels(r->master);
  if (ch == nullptr) return fail(r, m, mcERR_SEND_FULL);
  if (r->par_id == 0) r->par_id = m->par_id_table[0];
  auto mine = [r](const CanSendChannel& c) {
    return c.par_id == r->par_id && c.master == r->master;
  };
  if (names && r->send_channel != 0) {
    r->send_index = static_cast<uint8_t>(r->send_channel - 1);
    const CanSendChannel& c = ch[r->send_index];
    if (mine(c)) return c.active != 0 ? sent_can(r, m) : configure_can(r, m, fb_number);
    if (c.par_id != 0) {
      return fail(r, m, fb_number == mcFB_INIT_SEND_PARID ? mcERR_SEND_TAKEN : mcERR_RECEIVE_TAKEN);
    }
    return configure_can(r, m, fb_number);
  }
  for (uint8_t i = 0; i < kSendChannels; ++i) {
    if (!mine(ch[i])) continue;
    r->send_index = i;
    return ch[i].active != 0 ? sent_can(r, m) : configure_can(r, m, fb_number);
  }
  for (uint8_t i = 0; i < kSendChannels; ++i) {
    if (ch[i].par_id != 0) continue;
    r->send_index = i;
    return configure_can(r, m, fb_number);
  }
  return fail(r, m, mcERR_SEND_FULL);
}

// Step 4 on CAN: the list's end.
uint16_t step_wait_send_can(MasterSendRequest* r, McObj* m) {
  if (lockMcObj(m) == 0) return mcMSI_BUSY;
  const ParList& l = m->par_list;
  const uint8_t done = l.done, error = l.error, refused = l.refused;
  unlockMcObj(m);
  if (done != 0) {
    CanSendChannel* ch = can_send_channels(r->master);
    if (ch == nullptr) return fail(r, m, mcERR_SEND_FULL);
    ch[r->send_index] = {r->par_id, 1, 0, r->master};
    return sent_can(r, m);  // a CAN slave needs no receive configuration
  }
  if (error != 0) return fail(r, m, mcERR_PAR_LIST_TRANSFER);
  if (refused != 0) {
    release_master_list(r, m);
    release_send_lock(r);
    r->aborted = r->aborted2 = 1;
    r->busy = 0;
    return mcMSI_ABORTED;
  }
  return mcMSI_BUSY;
}

uint16_t step_send(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (r->send_only == 0 && same_drive(r->master, r->slave)) {
    r->busy = 0;
    return mcMSI_SAME_CHANNEL;
  }
  if (r->master_list_token == 0) {
    if (!par_list_free(m) || lockMcObjParArray(m, &r->master_list_token) == 0) {
      r->master_list_token = 0;
      return mcMSI_BUSY;
    }
  }
  if (lockPositionSend(r->master, &r->send_token) == 0) {
    release_master_list(r, m);
    return mcMSI_BUSY;
  }
  if (r->master->network_type == kCan) return step_send_can(r, m, fb_number);
  const DrvSendData d = drv_send_data(m);
  if (d.length == 0 && d.data == nullptr) return fail(r, m, mcERR_SEND_FULL);
  if ((fb_number == mcFB_INIT_SEND_PARID && r->send_channel > kSendChannels) ||
      (fb_number == mcFB_INIT_MASTER_TRANSFER && r->receive_channel > kReceiveChannels)) {
    return fail(r, m, mcERR_INVALID_INPUT);
  }
  if (r->par_id == 0) r->par_id = m->par_id_table[0];
  MasterSendChannel* ch = m->mc_mod->master_send;
  if (fb_number == mcFB_INIT_SEND_PARID && r->send_channel != 0) {
    r->send_index = static_cast<uint8_t>(r->send_channel - 1);
    const MasterSendChannel& c = ch[r->send_index];
    if (c.active != 0 && c.par_id == r->par_id) return sent(r, m);
    if (c.active != 0 && c.chosen == 0) return fail(r, m, mcERR_SEND_TAKEN);
    return configure(r, m, fb_number);
  }
  for (uint8_t i = 0; i < kSendChannels; ++i) {
    if (ch[i].par_id != r->par_id) continue;
    r->send_index = i;
    if (ch[i].active != 0) return sent(r, m);
    if (ch[i].chosen == 0) return configure(r, m, fb_number);
  }
  for (uint8_t i = 0; i < kSendChannels; ++i) {
    if (ch[i].active != 0) continue;
    r->send_index = i;
    return configure(r, m, fb_number);
  }
  return fail(r, m, mcERR_SEND_FULL);
}

uint16_t step_wait_send(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (r->master->network_type == kCan) return step_wait_send_can(r, m);
  const NwCouplingRequest* q = nw_coupling_request(m);
  if (q->error != 0) return fail(r, m, mcERR_SEND_CONFIG);
  if (q->done == 0) return mcMSI_BUSY;
  MasterSendChannel& c = m->mc_mod->master_send[r->send_index];
  c.par_id = q->par_id;
  c.active = 1;
  if (fb_number == mcFB_INIT_SEND_PARID && r->send_channel != 0) c.chosen = 1;
  return sent(r, m);
}

}  // namespace

uint16_t MasterSendInit(MasterSendRequest* r, uint16_t fb_number) {
  McObj* m = mc_obj_of(r->master);
  if (m == nullptr || m->mc_mod == nullptr) {
    r->error_id = mcERR_AXIS_INVALID;
    r->error = 1;
    r->busy = 0;
    return mcMSI_FAILED;
  }
  r->busy = 1;
  if (r->step == mcMSI_STEP_SEND) {
    constexpr uint16_t kFbSetValue = 26;
    if (r->latched_command == 0 && r->command != 0 && fb_number != kFbSetValue) {
      return mcMSI_RESTART;
    }
    if (r->enable == 0 && (fb_number == 26 || fb_number == 66 || fb_number == 83)) {
      r->busy = 0;
      return mcMSI_RELEASED;
    }
    return step_send(r, m, fb_number);
  }
  if (r->step == mcMSI_STEP_WAIT_SEND) return step_wait_send(r, m, fb_number);
  return fail(r, m, mcERR_INVALID_INPUT);
}

uint8_t FindMasterSendChannel(const MOVIQAXIS_typ* axis, uint16_t par_id) {
  if (axis != nullptr && axis->network_type == kCan) {
    const CanSendChannel* ch = can_send_channels(axis);
    for (uint8_t i = 0; ch != nullptr && i < kSendChannels; ++i) {
      if (ch[i].par_id == par_id && ch[i].master == axis) return static_cast<uint8_t>(i + 1);
    }
    return 0;
  }
  const McObj* m = mc_obj_of(axis);
  if (m == nullptr || m->mc_mod == nullptr) return 0;
  for (uint8_t i = 0; i < kSendChannels; ++i) {
    const MasterSendChannel& c = m->mc_mod->master_send[i];
    if (c.par_id == par_id && c.active != 0) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

}  // namespace mc
