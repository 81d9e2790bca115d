// The master position send engine (see mc_master_send.h).
#include "mc_master_send.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

// The record lies at a fixed byte offset inside the axis object, so obj must not be null and the
// result lives no longer than obj. An axis has a single such record, used for its send and its
// receive configuration alike, which is why the axis's list lock stays held until the manager's
// answer has been read from it.
NwCouplingRequest* nw_coupling_request(McObj* obj) {
  return reinterpret_cast<NwCouplingRequest*>(reinterpret_cast<uint8_t*>(obj) +
                                              mcOBJ_NW_COUPLING);
}

// The channel number is the distance of the axis's mc_mod from the first mc_mod of its module
// entry, so the third one gives channel 2. Null comes back when a link of the chain is missing or
// the number is out of range.
const NcModCycCfg* drv_send_cfg(const McObj* obj) {
  if (obj == nullptr || obj->mod_entry == nullptr || obj->mod_entry->nc_mod == nullptr ||
      obj->mc_mod == nullptr || obj->mod_entry->first_mc_mod == nullptr) {
    return nullptr;
  }
  // A pointer in front of first_mc_mod gives a negative distance, which the unsigned cast turns
  // into a huge number, so the one comparison below rejects both ends of the range.
  const auto channel = static_cast<uint32_t>(obj->mc_mod - obj->mod_entry->first_mc_mod);
  if (channel >= ncMOD_CHANNELS) return nullptr;
  return &obj->mod_entry->nc_mod->cyc_cfg[channel];
}

// The channels belong to the CAN interface, not to the axis: axes with the same if_index share
// them, so a ParID alone does not identify an entry and its master has to be compared as well.
// Null means another network type, an axis without object or list, or an interface index that is
// not below can_net_count.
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

// Two different axis objects count as the same drive when network type, interface, node and
// channel agree. Only b may be null; a must be valid.
bool same_drive(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b) {
  return b != nullptr && a->network_type == b->network_type && a->if_index == b->if_index &&
         a->node == b->node && a->channel == b->channel;
}

// The token is cleared even if m is null and nothing could be unlocked, so a second call does
// nothing.
void release_master_list(MasterSendRequest* r, McObj* m) {
  if (r->master_list_token != 0 && m != nullptr) unlockMcObjParArray(m, r->master_list_token);
  r->master_list_token = 0;
}

void release_send_lock(MasterSendRequest* r) {
  if (r->send_token != 0) unlockPositionSend(r->master, r->send_token);
  r->send_token = 0;
}

void release_slave_list(MasterSendRequest* r) {
  McObj* s = mc_obj_of(r->slave);
  if (r->slave_list_token != 0 && s != nullptr) unlockMcObjParArray(s, r->slave_list_token);
  r->slave_list_token = 0;
}

void release_receive_lock(MasterSendRequest* r) {
  if (r->receive_token != 0) unlockPositionReceive(r->slave, r->receive_token);
  r->receive_token = 0;
}

// Can be called from any step, because each helper skips a token that is 0; the ending paths need
// not know how far the request had got.
void release_all(MasterSendRequest* r) {
  release_master_list(r, mc_obj_of(r->master));
  release_send_lock(r);
  release_slave_list(r);
  release_receive_lock(r);
}

// Ends the engine with an error: every lock it holds goes back.
uint16_t fail(MasterSendRequest* r, McObj* /*m*/, uint16_t error_id) {
  release_all(r);
  r->error_id = error_id;
  r->error = 1;
  r->busy = 0;
  return mcMSI_FAILED;
}

// Ends the engine with its result: every lock goes back.
uint16_t finish(MasterSendRequest* r, uint16_t result) {
  release_all(r);
  r->busy = 0;
  return result;
}

// Both master locks go back; a send-only request is done, else the
// receive side follows (`next`).
uint16_t sent(MasterSendRequest* r, McObj* m, uint8_t next = mcMSI_STEP_RECEIVE) {
  release_master_list(r, m);
  release_send_lock(r);
  // No receive channel is searched for a send-only request, so the send index is reported in
  // receive_index too.
  if (r->send_only != 0) {
    r->receive_index = r->send_index;
    r->busy = 0;
    return mcMSI_DONE;
  }
  // The next step depends on who calls: step_send still has the receive side ahead of it, while
  // step_wait_send comes after step_receive has already run and goes straight on to waiting for
  // the receive answer.
  r->step = next;
  return mcMSI_BUSY;
}

// Hands the send channel's configuration to the manager (568/352).
uint16_t configure(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  // The object lock covers only filling the record and handing it over. If it is not free, the
  // list lock goes back and the step stays, so the next call begins the channel search again.
  if (lockMcObj(m) == 0) {
    release_master_list(r, m);
    return mcMSI_BUSY;
  }
  NwCouplingRequest* q = nw_coupling_request(m);
  // Clearing the record also removes done and error of the previous request. With an old done left
  // in place, step_wait_send would mark the channel active before the manager had answered.
  std::memset(q, 0, sizeof *q);
  q->par_id = r->par_id;
  // Indexes count from 0 here but channels from 1 in the request: send_index 2 is handed over as
  // channel 3.
  q->send_channel = static_cast<uint8_t>(r->send_index + 1);
  q->extra = 255;
  r->master->request.data = q;
  const uint16_t answer = McNcaction(r->master, mcSUBJECT_NW_COUPLING, mcACTION_NW_SEND, fb_number);
  unlockMcObj(m);
  if (answer == 0) {
    // The receive side is configured while the manager configures the send
    // side; its answer is awaited after that.
    r->step = r->send_only != 0 ? mcMSI_STEP_WAIT_SEND : mcMSI_STEP_RECEIVE;
  } else {
    // The manager did not take the request. The step is unchanged, so the next call takes the list
    // lock anew and tries again; the send token stays in the record.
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

// Picks the CAN channel in a fixed order: the one named by the block, then one already entered for
// this ParID and master, then the first free one. Looking for the own entry before a free one
// keeps the same value from occupying two of the three channels.
uint16_t step_send_can(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  const bool names = fb_number == mcFB_INIT_MASTER_TRANSFER || fb_number == mcFB_INIT_SEND_PARID;
  if (names && r->send_channel > kSendChannels) return fail(r, m, mcERR_INVALID_INPUT);
  CanSendChannel* ch = can_send_channels(r->master);
  if (ch == nullptr) return fail(r, m, mcERR_SEND_FULL);
  // Has to come before the comparisons, which use the ParID. The result is stored in the request,
  // so later steps and calls work with the same value.
  if (r->par_id == 0) r->par_id = m->par_id_table[0];
  auto mine = [r](const CanSendChannel& c) {
    return c.par_id == r->par_id && c.master == r->master;
  };
  if (names && r->send_channel != 0) {
    r->send_index = static_cast<uint8_t>(r->send_channel - 1);
    const CanSendChannel& c = ch[r->send_index];
    if (mine(c)) return c.active != 0 ? sent_can(r, m) : configure_can(r, m, fb_number);
    // On CAN a channel is free when its ParID is 0, whatever its active mark says. A named channel
    // that holds another value, or the same ParID of another master, is refused rather than
    // overwritten.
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
  // The three flags are copied under the object lock so that they belong together, and the lock is
  // given back before they are acted on, since the ending paths release further locks.
  if (lockMcObj(m) == 0) return mcMSI_BUSY;
  const ParList& l = m->par_list;
  const uint8_t done = l.done, error = l.error, refused = l.refused;
  unlockMcObj(m);
  if (done != 0) {
    CanSendChannel* ch = can_send_channels(r->master);
    if (ch == nullptr) return fail(r, m, mcERR_SEND_FULL);
    // The channel is entered only once the list is done, so a failed or refused transfer leaves no
    // entry that claims to send the value.
    ch[r->send_index] = {r->par_id, 1, 0, r->master};
    return sent_can(r, m);  // a CAN slave needs no receive configuration
  }
  if (error != 0) return fail(r, m, mcERR_PAR_LIST_TRANSFER);
  // A refused list is reported as aborted, not as an error: error and error_id stay untouched and
  // the caller sees the aborted marks.
  if (refused != 0) {
    release_master_list(r, m);
    release_send_lock(r);
    r->aborted = r->aborted2 = 1;
    r->busy = 0;
    return mcMSI_ABORTED;
  }
  return mcMSI_BUSY;
}

// Takes the list lock first and the send lock second, then chooses a channel. Both are kept while
// the manager configures it, until step_wait_send has entered the channel as active. Every wait
// for a lock returns busy with the step unchanged, so the whole sequence is repeated in the next
// call.
uint16_t step_send(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (r->send_only == 0 && same_drive(r->master, r->slave)) {
    r->busy = 0;
    return mcMSI_SAME_CHANNEL;
  }
  if (r->master_list_token == 0) {
    if (!par_list_free(m) || lockMcObjParArray(m, &r->master_list_token) == 0) {
      // Reset after a failed attempt, so that a later release cannot give back a lock that was not
      // obtained.
      r->master_list_token = 0;
      return mcMSI_BUSY;
    }
  }
  // The list lock is given back when the send lock is not free; waiting with it held would block
  // the axis's parameter list for others.
  if (lockPositionSend(r->master, &r->send_token) == 0) {
    release_master_list(r, m);
    return mcMSI_BUSY;
  }
  if (r->master->network_type == kCan) return step_send_can(r, m, fb_number);
  const NcModCycCfg* d = drv_send_cfg(m);
  if (d == nullptr || (d->drv2drv_length == 0 && d->drv2drv_data == nullptr)) {
    return fail(r, m, mcERR_SEND_FULL);
  }
  // Channel 0 lets the engine choose, and 1 to 3 become index 0 to 2 further down, so larger
  // numbers must be stopped here. The receive channel is checked already in the send step, before
  // a send channel is configured for a request that could not be completed.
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
    // An active channel with another value may be taken over only if it was chosen by name
    // earlier. One that the engine assigned itself may serve other requests and is refused.
    if (c.active != 0 && c.chosen == 0) return fail(r, m, mcERR_SEND_TAKEN);
    return configure(r, m, fb_number);
  }
  // The first pass looks for the value itself: an active channel needs no configuration, an
  // inactive one is reused unless it was chosen by name. Only then does the second pass take the
  // first inactive channel; with channel 1 active for another value and channel 2 inactive,
  // send_index becomes 1.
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

// A send-only request comes here directly from configure, any other by way of step_receive. The
// error is tested before done, and the channel is marked active only after the manager's answer.
uint16_t step_wait_send(MasterSendRequest* r, McObj* m, uint16_t fb_number) {
  if (r->master->network_type == kCan) return step_wait_send_can(r, m);
  const NwCouplingRequest* q = nw_coupling_request(m);
  if (q->error != 0) return fail(r, m, mcERR_SEND_CONFIG);
  if (q->done == 0) return mcMSI_BUSY;
  MasterSendChannel& c = m->mc_mod->master_send[r->send_index];
  c.par_id = q->par_id;
  c.active = 1;
  if (fb_number == mcFB_INIT_SEND_PARID && r->send_channel != 0) c.chosen = 1;
  return sent(r, m, mcMSI_STEP_WAIT_RECEIVE);
}

// The drive's cyclic-position ParIDs of the receive channels 1 to 5.
constexpr uint16_t kReceiveParIDs[kReceiveChannels] = {542, 543, 548, 902, 903};

// Null stands for a send side that cannot be seen from here, such as the master of another owner
// in a receive-only request, or a send index out of range. Callers have to handle it.
MasterSendChannel* master_send_channel(MasterSendRequest* r) {
  McObj* m = mc_obj_of(r->master);
  if (m == nullptr || m->mc_mod == nullptr || r->send_index >= kSendChannels) return nullptr;
  return &m->mc_mod->master_send[r->send_index];
}

bool send_active(MasterSendRequest* r) {
  const MasterSendChannel* c = master_send_channel(r);
  return c != nullptr && c->active != 0;
}

// No receive channel for the value: the send channel chosen for it no
// longer names the value (its active mark stays), unless the request only
// receives.
uint16_t fail_receive(MasterSendRequest* r, uint16_t error_id) {
  if (r->receive_only == 0) {
    if (MasterSendChannel* c = master_send_channel(r)) c->par_id = 0;
  }
  r->receive_par_id = 0;
  return fail(r, nullptr, error_id);
}

// The receive side is set up: every lock goes back.
uint16_t received(MasterSendRequest* r) {
  r->receive_par_id = kReceiveParIDs[r->receive_index];
  return finish(r, mcMSI_DONE);
}

// Only these two blocks let the user pick the receive channel; for the others the engine chooses
// and step_receive ignores receive_channel.
bool names_receive_channel(uint16_t fb_number) {
  return fb_number == mcFB_INIT_MASTER_TRANSFER || fb_number == mcFB_INIT_RECEIVE_PARID;
}

// Hands the receive channel's configuration to the manager (568/353).
uint16_t configure_receive(MasterSendRequest* r, McObj* s, uint16_t fb_number) {
  if (r->slave_list_token == 0) {
    if (!par_list_free(s) || lockMcObjParArray(s, &r->slave_list_token) == 0) {
      r->slave_list_token = 0;
      return mcMSI_BUSY;
    }
  }
  // As on the send side, the list lock is not kept while the object lock is awaited.
  if (lockMcObj(s) == 0) {
    release_slave_list(r);
    return mcMSI_BUSY;
  }
  NwCouplingRequest* q = nw_coupling_request(s);
  std::memset(q, 0, sizeof *q);
  q->master = r->master;
  q->send_channel = static_cast<uint8_t>(r->send_index + 1);
  q->receive_channel = static_cast<uint8_t>(r->receive_index + 1);
  q->extra = fb_number == mcFB_INIT_RECEIVE_PARID ? r->extra : 255;
  r->slave->request.data = q;
  const uint16_t answer =
      McNcaction(r->slave, mcSUBJECT_NW_COUPLING, mcACTION_NW_RECEIVE, fb_number);
  unlockMcObj(s);
  if (answer == 0) {
    // With the send channel active, or no send side to configure, only the receive answer is
    // outstanding. Otherwise the send answer is awaited first, and step_wait_send then leads on to
    // the receive wait.
    r->step = send_active(r) || r->receive_only != 0 ? mcMSI_STEP_WAIT_RECEIVE
                                                     : mcMSI_STEP_WAIT_SEND;
  } else {
    release_slave_list(r);
  }
  return mcMSI_BUSY;
}

// The slave's drive already receives the value on the channel.
uint16_t nothing_to_configure(MasterSendRequest* r) {
  // The wait step finds the channel configured and no list lock held, and finishes the request
  // there without an answer from the manager.
  if (r->receive_only != 0) {
    r->step = mcMSI_STEP_WAIT_RECEIVE;
    return mcMSI_BUSY;
  }
  if (send_active(r)) return received(r);
  r->step = mcMSI_STEP_WAIT_SEND;
  return mcMSI_BUSY;
}

// The value received: the request's ParID, or (receive only) the value of
// the master's named send channel, or the master's role 0. False when none
// is known (a master of another owner without a ParID).
bool resolve_par_id(MasterSendRequest* r, uint16_t fb_number) {
  // A ParID given by the caller is kept. The lookup relies on send_index, which step_receive has
  // set from send_channel for a receive-only request.
  if (r->par_id == 0 && fb_number == mcFB_INIT_RECEIVE_PARID) {
    if (const MasterSendChannel* c = master_send_channel(r)) r->par_id = c->par_id;
  }
  if (r->par_id == 0) {
    const McObj* m = mc_obj_of(r->master);
    if (m == nullptr || m->par_id_table == nullptr) return false;
    r->par_id = m->par_id_table[0];
  }
  return true;
}

// Checks the request and the slave first, then takes the receive lock and looks for a channel. The
// lock is held until the channel is entered or the request ends, so that two requests do not
// settle on the same free channel.
uint16_t step_receive(MasterSendRequest* r, uint16_t fb_number) {
  McObj* s = mc_obj_of(r->slave);
  if (s == nullptr || s->mc_mod == nullptr) return fail(r, nullptr, mcERR_AXIS_INVALID);
  const bool fb112 = fb_number == mcFB_INIT_RECEIVE_PARID;
  if (fb112 && r->send_channel > kSendChannels) return fail(r, nullptr, mcERR_INVALID_INPUT);
  // No send step has run for a receive-only request, so the index must come from the named
  // channel: send_channel 3 gives index 2.
  if (r->receive_only != 0 && r->send_channel != 0) {
    r->send_index = static_cast<uint8_t>(r->send_channel - 1);
  }
  if (same_drive(r->slave, r->master)) return finish(r, mcMSI_SAME_CHANNEL);
  if (r->slave->network_type == kCan) {
    r->step = mcMSI_STEP_WAIT_RECEIVE;
    return mcMSI_BUSY;
  }
  if (names_receive_channel(fb_number) && r->receive_channel > kReceiveChannels) {
    return fail(r, nullptr, mcERR_INVALID_INPUT);
  }
  constexpr uint16_t kFbGearIn = 3;
  // A movement request goes on only while it is still the slave's latest command. Another block in
  // last_cmd_fb or a changed cmd_counter means a newer command has taken over, and the request
  // ends as aborted. The error stop is tested first, because it ends in an error instead.
  if (fb_number != kFbGearIn && r->movement_list != 0) {
    if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(r, nullptr, mcERR_SYNC_MOVE);
    if (s->last_cmd_fb != fb_number || s->cmd_counter != r->cmd_counter) {
      r->aborted = r->aborted2 = 1;
      return finish(r, mcMSI_ABORTED);
    }
  }
  if (!resolve_par_id(r, fb_number)) return fail(r, nullptr, mcERR_INVALID_INPUT);
  if (lockPositionReceive(r->slave, &r->receive_token) == 0) return mcMSI_BUSY;
  MasterReceiveChannel* ch = s->mc_mod->master_receive;
  auto mine = [r](const MasterReceiveChannel& c) {
    return c.master == r->master && c.par_id == r->par_id;
  };
  if (names_receive_channel(fb_number) && r->receive_channel != 0) {
    r->receive_index = static_cast<uint8_t>(r->receive_channel - 1);
    const MasterReceiveChannel& c = ch[r->receive_index];
    // A named channel may be configured if it is unused or was itself chosen by name before. One
    // assigned by the engine is accepted only if it already carries the same master and ParID.
    if (c.configured == 0 || c.chosen != 0) return configure_receive(r, s, fb_number);
    if (mine(c)) return nothing_to_configure(r);
    return fail_receive(r, mcERR_RECEIVE_TAKEN);
  }
  for (uint8_t i = 0; i < kReceiveChannels; ++i) {
    // Channels chosen by name are passed over even if they carry the value, since a later request
    // naming them may reconfigure them for something else.
    if (!mine(ch[i]) || ch[i].chosen != 0) continue;
    r->receive_index = i;
    return ch[i].configured != 0 ? nothing_to_configure(r) : configure_receive(r, s, fb_number);
  }
  for (uint8_t i = 0; i < kReceiveChannels; ++i) {
    if (ch[i].configured != 0) continue;
    r->receive_index = i;
    return configure_receive(r, s, fb_number);
  }
  return fail_receive(r, mcERR_RECEIVE_FULL);
}

uint16_t step_wait_receive(MasterSendRequest* r, uint16_t fb_number) {
  if (r->slave != nullptr && r->slave->network_type == kCan) {
    r->receive_index = r->send_index;
    return finish(r, mcMSI_DONE);
  }
  McObj* s = mc_obj_of(r->slave);
  if (s == nullptr || s->mc_mod == nullptr || r->receive_index >= kReceiveChannels) {
    return fail(r, nullptr, mcERR_AXIS_INVALID);
  }
  if (!resolve_par_id(r, fb_number)) return fail(r, nullptr, mcERR_INVALID_INPUT);
  MasterReceiveChannel& c = s->mc_mod->master_receive[r->receive_index];
  // A channel found already receiving the value needs no answer; one handed
  // to the manager (its list lock still held) waits for it, so that the
  // request record is not taken again while the manager reads it.
  if (r->slave_list_token == 0 && c.configured != 0 && c.master == r->master &&
      c.par_id == r->par_id) {
    return received(r);
  }
  const NwCouplingRequest* q = nw_coupling_request(s);
  // An error ends the request before the channel entry is touched, so the entry keeps its former
  // content.
  if (q->error != 0) return fail(r, nullptr, mcERR_SEND_CONFIG);
  if (q->done == 0) return mcMSI_BUSY;
  c.configured = 1;
  c.master = r->master;
  c.par_id = r->par_id;
  std::memset(c.reserved2, 0, sizeof c.reserved2);  // no longer a cyclic move's channel
  // Written in both cases: a channel that was chosen by name loses the mark when the engine
  // assigns it on its own.
  c.chosen = names_receive_channel(fb_number) && r->receive_channel != 0 ? 1 : 0;
  c.mode = fb_number == mcFB_INIT_RECEIVE_PARID ? r->extra : 1;
  return received(r);
}

}  // namespace

// Runs at most one step per call and keeps its place in r->step, so the caller repeats the call
// with the same record while the result is busy. If both sides need configuring, the order is
// send, receive, wait for send, wait for receive; a send channel that is already active skips the
// send wait.
uint16_t MasterSendInit(MasterSendRequest* r, uint16_t fb_number) {
  McObj* m = mc_obj_of(r->master);
  // A request that only receives may name a master of another owner; the
  // slave's side checks its own axis.
  if (r->master == nullptr || (r->receive_only == 0 && (m == nullptr || m->mc_mod == nullptr))) {
    r->error_id = mcERR_AXIS_INVALID;
    r->error = 1;
    r->busy = 0;
    return mcMSI_FAILED;
  }
  r->busy = 1;
  if (r->step == mcMSI_STEP_RECEIVE) return step_receive(r, fb_number);
  if (r->step == mcMSI_STEP_WAIT_RECEIVE) return step_wait_receive(r, fb_number);
  if (r->step == mcMSI_STEP_SEND) {
    constexpr uint16_t kFbSetValue = 26;
    // The command and enable inputs are looked at only in the send step. Once a request has moved
    // on to a later step, a change of them no longer stops it here.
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

namespace {

// The drive ParIDs of receive channel n: its interpolation mode and the
// station it receives from.
constexpr uint16_t kReceiveModeParIDs[kReceiveChannels] = {602, 603, 604, 906, 907};
// Indexed by the same receive_index as the mode table: index 0 uses ParIDs 602 and 593, index 4
// uses 907 and 905.
constexpr uint16_t kReceiveStationParIDs[kReceiveChannels] = {593, 594, 595, 904, 905};
// Bit offset and data type have one ParID each for all receive channels, unlike mode and station.
constexpr uint16_t kReceiveBitOffsetParID = 922;
constexpr uint16_t kReceiveDataTypeParID = 923;

// The common end of a network data request, good or bad: both locks go back and the tokens are
// cleared. A good result passes error_id 0, which also wipes an earlier error number.
uint16_t network_end(ReceiveNetworkRequest* r, McObj* obj, uint16_t result, uint16_t error_id) {
  if (r->list_token != 0) unlockMcObjParArray(obj, r->list_token);
  if (r->receive_token != 0) unlockPositionReceive(r->axis, r->receive_token);
  r->list_token = r->receive_token = 0;
  r->error_id = error_id;
  r->busy = 0;
  return result;
}

uint16_t network_fail(ReceiveNetworkRequest* r, McObj* obj, uint16_t error_id) {
  return network_end(r, obj, mcMSI_FAILED, error_id);
}

// Four entries: the channel's interpolation mode, the data's bit offset and
// data type, and the station the channel receives from (with the ParID of
// the bit offset as its second word).
uint16_t configure_network(ReceiveNetworkRequest* r, McObj* obj, uint16_t fb_number) {
  if (r->list_token == 0) {
    if (!par_list_free(obj) || lockMcObjParArray(obj, &r->list_token) == 0) {
      r->list_token = 0;
      return mcMSI_BUSY;
    }
  }
  // The list lock goes back if the object is busy, and the step stays, so the next call repeats
  // the channel search.
  if (lockMcObj(obj) == 0) {
    unlockMcObjParArray(obj, r->list_token);
    r->list_token = 0;
    return mcMSI_BUSY;
  }
  const uint8_t i = r->receive_index;
  // Two words form one entry: for station 5 they are 5 and 922.
  const uint16_t station[2] = {r->station, kReceiveBitOffsetParID};
  uint16_t count = 0;
  enterParListCommand(obj, &count, &r->mode, sizeof r->mode, kReceiveModeParIDs[i]);
  enterParListCommand(obj, &count, &r->bit_offset, sizeof r->bit_offset, kReceiveBitOffsetParID);
  enterParListCommand(obj, &count, &r->data_type, sizeof r->data_type, kReceiveDataTypeParID);
  enterParListCommand(obj, &count, station, sizeof station, kReceiveStationParIDs[i]);
  const uint16_t answer =
      send_par_list(r->axis, obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 1, fb_number);
  unlockMcObj(obj);
  if (answer == 0) {
    r->step = mcMSI_STEP_WAIT_RECEIVE;
  } else {
    unlockMcObjParArray(obj, r->list_token);
    r->list_token = 0;
  }
  return mcMSI_BUSY;
}

// ParID 0 marks a channel set up for network data, as network_step_wait enters it, so a channel
// that receives a ParID of a master does not match even if the other fields agree.
bool same_network_data(const MasterReceiveChannel& c, const ReceiveNetworkRequest& r) {
  return c.par_id == 0 && c.station == r.station && c.bit_offset == r.bit_offset &&
         c.data_type == r.data_type && c.mode == r.mode;
}

// Shares the receive channels and the receive lock with step_receive, so both kinds of request
// exclude each other while choosing. Without a named channel, one with the same data is preferred
// to a free one.
uint16_t network_step_configure(ReceiveNetworkRequest* r, McObj* obj, uint16_t fb_number) {
  const bool names = fb_number == mcFB_INIT_RECEIVE_NETWORK_DATA;
  if (names && r->receive_channel > kReceiveChannels) {
    return network_fail(r, obj, mcERR_INVALID_INPUT);
  }
  if (lockPositionReceive(r->axis, &r->receive_token) == 0) return mcMSI_BUSY;
  MasterReceiveChannel* ch = obj->mc_mod->master_receive;
  if (names && r->receive_channel != 0) {
    r->receive_index = static_cast<uint8_t>(r->receive_channel - 1);
    const MasterReceiveChannel& c = ch[r->receive_index];
    if (c.master == nullptr || c.configured == 0 || c.chosen != 0) {
      return configure_network(r, obj, fb_number);
    }
    return network_fail(r, obj, mcERR_RECEIVE_TAKEN);
  }
  for (uint8_t i = 0; i < kReceiveChannels; ++i) {
    const MasterReceiveChannel& c = ch[i];
    if (!same_network_data(c, *r) || c.chosen != 0) continue;
    r->receive_index = i;
    // The drive already receives exactly this data, so the request is done without sending a list.
    if (c.configured != 0) return network_end(r, obj, mcMSI_DONE, 0);
    return configure_network(r, obj, fb_number);
  }
  for (uint8_t i = 0; i < kReceiveChannels; ++i) {
    if (ch[i].configured != 0) continue;
    r->receive_index = i;
    return configure_network(r, obj, fb_number);
  }
  return network_fail(r, obj, mcERR_RECEIVE_FULL);
}

// Reads the list's flags under the object lock. An error and a refusal both end the request as
// failed, and the channel entry is written only after done.
uint16_t network_step_wait(ReceiveNetworkRequest* r, McObj* obj, uint16_t fb_number) {
  if (lockMcObj(obj) == 0) return mcMSI_BUSY;
  const ParList& l = obj->par_list;
  const uint8_t done = l.done, error = l.error, refused = l.refused;
  unlockMcObj(obj);
  if (error != 0 || refused != 0) return network_fail(r, obj, mcERR_SEND_CONFIG);
  if (done == 0) return mcMSI_BUSY;
  MasterReceiveChannel& c = obj->mc_mod->master_receive[r->receive_index];
  c.configured = 1;
  // The axis enters itself as master, because a null master would make the channel look free to a
  // block that names it.
  c.master = r->axis;
  c.par_id = 0;
  std::memset(c.reserved2, 0, sizeof c.reserved2);  // no longer a cyclic move's channel
  // These four fields are what same_network_data compares; a later request with the same data
  // finds the channel through them.
  c.station = r->station;
  c.bit_offset = r->bit_offset;
  c.data_type = r->data_type;
  c.mode = r->mode;
  c.chosen = fb_number == mcFB_INIT_RECEIVE_NETWORK_DATA && r->receive_channel != 0 ? 1 : 0;
  return network_end(r, obj, mcMSI_DONE, 0);
}

}  // namespace

// Uses only the receive and receive-wait steps, so the record must start in the receive step; any
// other step ends in an invalid input error.
uint16_t ReceiveNetworkDataInit(ReceiveNetworkRequest* r, uint16_t fb_number) {
  McObj* obj = mc_obj_of(r->axis);
  if (obj == nullptr || obj->mc_mod == nullptr) {
    r->error_id = mcERR_AXIS_INVALID;
    r->busy = 0;
    return mcMSI_FAILED;
  }
  r->busy = 1;
  if (r->step == mcMSI_STEP_RECEIVE) return network_step_configure(r, obj, fb_number);
  // The index is checked here because the wait step uses it to address the channel array.
  if (r->step == mcMSI_STEP_WAIT_RECEIVE && r->receive_index < kReceiveChannels) {
    return network_step_wait(r, obj, fb_number);
  }
  return network_fail(r, obj, mcERR_INVALID_INPUT);
}

// Returns the channel counted from 1, and 0 when there is none: a match at index 1 gives 2. On CAN
// the master is compared too, because the interface's channels are shared between axes; elsewhere
// the channels are reached through the axis's own mc_mod and the active mark decides.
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
