// The set-up engines of the cyclic data channels (see mc_cyclic_channels.h).
#include "mc_cyclic_channels.h"

#include <algorithm>
#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"
#include "mc_list.h"

namespace mc {

namespace {

constexpr uint16_t kNetCan = 0;
constexpr uint16_t kTypeReal = 8;  // f32

// Enable-type readers: their set-up ends (and gives its entries back) when
// Enable falls.
constexpr uint16_t kReleaseList[] = {3,  26, 38, 43,  44,  58,  59,  60,  64, 65,
                                     66, 69, 94, 100, 114, 126, 127, 128, 133};
// Blocks that own a movement of the axis: their set-up ends when another
// command takes the axis.
constexpr uint16_t kMovementList[] = {23, 27, 28, 61, 62, 63, 64, 65, 94, 96, 100, 114, 126};
// Readers whose ParID is the application's own input: a list the drive
// does not take is an invalid input there.
constexpr uint16_t kOwnInputReaders[] = {mcFB_INIT_CYCLIC_READ, 43, 44, mcFB_CYCLIC_READ};

template <size_t N>
bool listed(const uint16_t (&list)[N], uint16_t fb) {
  return std::find(list, list + N, fb) != list + N;
}

// The entries of a list before its first ParID 0.
template <class Entry>
uint32_t entry_count(const Entry (&entries)[mcCYC_ENTRIES]) {
  uint32_t n = 0;
  while (n < mcCYC_ENTRIES && entries[n].par_id != 0) ++n;
  return n;
}

void release_par_list(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockMcObjParArray(obj, *token);
  *token = 0;
}
void release_cycl(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockCyclData(obj->mc_mod, *token);
  *token = 0;
}

// Takes the ParList lock (once the list is free), the object lock and the
// cyclic-data lock; false, with none of them held, when one is busy.
bool take_locks(McObj* obj, uint8_t* par_token, uint8_t* cycl_token) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, par_token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    release_par_list(obj, par_token);
    return false;
  }
  if (lockCyclData(obj->mc_mod, cycl_token) == 0) {
    unlockMcObj(obj);
    release_par_list(obj, par_token);
    return false;
  }
  return true;
}

void release_all(McObj* obj, uint8_t* par_token, uint8_t* cycl_token) {
  release_par_list(obj, par_token);
  release_cycl(obj, cycl_token);
}

// The type check of the blocks that read or write one ParID of the
// application's choice: waits for the channel's telegram, asks the manager
// for the ParID's data type and length (answered at once) and compares.
// 0 checked (the size is then the drive's length), mcCYC_BUSY to call
// again, else the ErrorID.
uint16_t check_type(MOVIQAXIS_typ* axis, McObj* obj, uint16_t par_id, uint16_t expected,
                    uint8_t* size, uint8_t* par_token, uint16_t* reported = nullptr) {
  if (obj->mc_mod->telegram_setup_done != 1) return mcCYC_BUSY;
  if (par_id == 0) return mcERR_INVALID_INPUT;
  if (!par_list_free(obj) || lockMcObjParArray(obj, par_token) == 0) return mcCYC_BUSY;
  uint16_t error = 0;
  uint16_t type = 0;
  uint16_t length = 0;
  if (request_par_id_info(axis, par_id, &type, &length) == 0) {
    if (reported != nullptr) *reported = type;
    if (expected == mcCYC_ANY_TYPE || par_id_type_matches(expected, type, length)) {
      // A length beyond a byte is no entry size: the slot allocation refuses it.
      *size = length <= 0xFF ? static_cast<uint8_t>(length) : 0;
    } else {
      error = mcERR_CYC_DATA_TYPE;
    }
  }
  release_par_list(obj, par_token);
  return error;
}

// The end of a configure step, the same for both set-ups: the list of
// count entries goes to the manager and the object lock is given back. No
// entries: every slot was confirmed already, the set-up is ready. A list the
// manager does not take now is undone (the entries given back while the
// tables are still held), and the configure step starts again next call.
template <class Setup>
uint16_t send_configuration(const Setup& s, uint16_t count, uint8_t wait_step) {
  uint16_t sent = 0;
  if (count != 0) {
    sent = send_par_list(s.axis, s.obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                         s.q->movement_list != 0 ? mcPARLIST_MOVEMENT : mcPARLIST_TAIL, 0, s.fb);
  }
  unlockMcObj(s.obj);
  if (count == 0) {
    release_all(s.obj, &s.q->par_list_token, &s.q->cycl_token);
    return mcCYC_READY;
  }
  if (sent != 0) {
    release_par_list(s.obj, &s.q->par_list_token);
    s.free_entries();
    release_cycl(s.obj, &s.q->cycl_token);
    return mcCYC_BUSY;
  }
  s.q->step = wait_step;
  return mcCYC_BUSY;
}

// ---- Read set-up ----

struct ReadSetup {
  CyclicChannelRequest* q;
  uint16_t fb;
  MOVIQAXIS_typ* axis;
  McObj* obj;
  McMod* mod;

  // Gives back the request's entries, ninth to first; slots already
  // confirmed stay.
  void free_entries() const {
    for (uint32_t i = entry_count(q->entries); i-- > 0;) {
      CyclicReadDealloc(axis, q->entries[i].par_id, q->mode);
    }
  }
  uint16_t fail(uint16_t error_id) const {
    q->ErrorID = error_id;
    q->error = 1;
    q->busy = 0;
    return mcCYC_ERROR;
  }
  // Validates every entry (marks its slots confirmed): 0, or the error.
  uint16_t validate() const {
    const uint32_t n = entry_count(q->entries);
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t r = CyclicReadValid(axis, q->entries[i].par_id, q->mode);
      if (r != 0) return fail(r);
    }
    return mcCYC_READY;
  }

  // The slot index of the ParID among the slots of record r, or -1.
  int32_t index_in_record(uint32_t r, uint32_t per_record, uint16_t par_id) const {
    for (uint32_t k = 0; k < per_record && r * per_record + k < mcREAD_SLOTS; ++k) {
      const uint16_t p = mod->read_slots[r * per_record + k].par_id;
      if (p != 0 && p == par_id) return static_cast<int32_t>(k);
    }
    return -1;
  }

  // Adds the record layout entries {234 record, 235 entry, 236 ParID}; false
  // when the list has no room for them.
  bool add_layout(uint16_t* count, uint8_t record, uint8_t entry, uint16_t par_id) const {
    return enterParListCommand(obj, count, &record, 1, mcPARID_RECORD_REQUEST) == mcENTER_ADDED &&
           enterParListCommand(obj, count, &entry, 1, mcPARID_READ_ENTRY) == mcENTER_ADDED &&
           enterParListCommand(obj, count, &par_id, 2, mcPARID_READ_PARID) == mcENTER_ADDED;
  }

  uint16_t configure() const {
    if (q->enable == 0 && listed(kReleaseList, fb)) return mcCYC_RELEASED;
    if (q->latched_command == 0 && q->command != 0) return mcCYC_RESTART;
    if (fb == mcFB_INIT_CYCLIC_READ || fb == mcFB_CYCLIC_READ) {
      const uint16_t r = check_type(axis, obj, q->entries[0].par_id, q->expected_type,
                                    &q->entries[0].size, &q->par_list_token);
      if (r == mcCYC_BUSY) return r;
      if (r != 0) return fail(r);
    }
    if (listed(kMovementList, fb)) {
      if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(mcERR_DRIVE_ERRORSTOP);
      if (obj->last_cmd_fb != fb || obj->cmd_counter != q->cmd_counter) {
        q->aborted = 1;
        q->aborted2 = 1;
        q->busy = 0;
        return mcCYC_REFUSED;
      }
    }
    if (!take_locks(obj, &q->par_list_token, &q->cycl_token)) return mcCYC_BUSY;

    const uint32_t n = entry_count(q->entries);
    uint8_t records[mcCYC_ENTRIES] = {};
    uint8_t positions[mcCYC_ENTRIES] = {};
    for (uint32_t i = 0; i < n; ++i) {
      CyclicChannelEntry& e = q->entries[i];
      uint16_t offset = 0;
      uint8_t confirmed = 0;
      const uint16_t r = CyclicReadAlloc(axis, e.par_id, e.size, e.destination, &offset,
                                         &records[i], &positions[i], &confirmed, q->mode);
      if (e.image_offset != nullptr) *e.image_offset = offset;
      if (e.record != nullptr) *e.record = records[i];
      if (e.position != nullptr) *e.position = positions[i];
      e.configured = confirmed;
      if (r != 0) return undo(r);
    }

    const uint8_t* layout = obj->mod_entry->cyc_layout;
    const uint32_t layout_records = std::min<uint32_t>(layout[mcLAYOUT_RECORDS], mcREAD_RECORDS);
    const uint32_t per_record =
        layout_records == 0 ? 0
                            : std::min<uint32_t>(layout[mcLAYOUT_SLOTS_PER_RECORD],
                                                 mcREAD_SLOTS / layout_records);
    uint16_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const CyclicChannelEntry& e = q->entries[i];
      if (e.configured != 0) continue;
      bool room = true;
      if (q->mode == mcCYC_EVERY_RECORD) {
        for (uint32_t r = 0; r < layout_records && room; ++r) {
          const int32_t k = index_in_record(r, per_record, e.par_id);
          if (k < 0) continue;
          room = add_layout(&count, static_cast<uint8_t>(r), static_cast<uint8_t>(k), e.par_id);
        }
      } else {
        room = add_layout(&count, records[i], positions[i], e.par_id);
      }
      // A list that would need more entries than the axis's list holds is
      // refused before any of it is sent.
      if (!room) return undo(mcERR_INVALID_INPUT);
    }

    return send_configuration(*this, count, mcCYC_STEP_READ_WAIT_LIST);
  }

  // An allocation or the list failed in the configure step: entries back,
  // all three locks released.
  uint16_t undo(uint16_t error_id) const {
    free_entries();
    unlockMcObj(obj);
    release_all(obj, &q->par_list_token, &q->cycl_token);
    return fail(error_id);
  }

  uint16_t wait_list() const {
    if (lockMcObj(obj) == 0) return mcCYC_BUSY;
    const ParList& l = obj->par_list;
    if (l.done == 1) {
      release_par_list(obj, &q->par_list_token);
      unlockMcObj(obj);
      if (axis->network_type != kNetCan) {
        mod->wait_target = static_cast<uint8_t>(mod->records_in_use + mod->last_counter_sent);
        q->step = mcCYC_STEP_READ_WAIT_TELEGRAM;
        return mcCYC_BUSY;
      }
      const uint16_t r = validate();
      release_cycl(obj, &q->cycl_token);
      return r;
    }
    if (l.error == 1 || l.refused == 1) {
      const bool refused = l.error != 1;
      release_par_list(obj, &q->par_list_token);
      free_entries();
      release_cycl(obj, &q->cycl_token);
      unlockMcObj(obj);
      if (!refused) {
        const bool own_input = listed(kOwnInputReaders, fb);
        return fail(own_input ? uint16_t{mcERR_INVALID_INPUT} : mcERR_PAR_LIST_TRANSFER);
      }
      if (listed(kMovementList, fb)) {
        q->aborted = 1;
        q->aborted2 = 1;
      }
      q->busy = 0;
      return mcCYC_REFUSED;
    }
    unlockMcObj(obj);
    return mcCYC_BUSY;
  }

  uint16_t wait_telegram() const {
    if (q->enable == 0 && listed(kReleaseList, fb)) {
      free_entries();
      release_cycl(obj, &q->cycl_token);
      return mcCYC_RELEASED;
    }
    // The drive has answered a whole rotation through the records in use
    // after it took the configuration.
    if (static_cast<int8_t>(mod->last_counter_echoed - mod->wait_target) < 0) return mcCYC_BUSY;
    mod->wait_target = 0;
    release_cycl(obj, &q->cycl_token);
    return validate();
  }
};

// ---- Write set-up ----

struct WriteSetup {
  CyclicWriteRequest* q;
  uint16_t fb;
  MOVIQAXIS_typ* axis;
  McObj* obj;

  void free_entries() const {
    for (uint32_t i = entry_count(q->entries); i-- > 0;) {
      CyclicWriteDealloc(axis, q->entries[i].par_id);
    }
  }
  uint16_t fail(uint16_t error_id) const {
    q->ErrorID = error_id;
    return mcCYC_ERROR;
  }
  uint16_t undo(uint16_t error_id) const {
    free_entries();
    unlockMcObj(obj);
    release_all(obj, &q->par_list_token, &q->cycl_token);
    return fail(error_id);
  }

  uint16_t configure() const {
    uint16_t type = 0;
    if (fb == mcFB_INIT_CYCLIC_WRITE || fb == mcFB_CYCLIC_WRITE) {
      const uint16_t r = check_type(axis, obj, q->entries[0].par_id, q->expected_type,
                                    &q->entries[0].size, &q->par_list_token, &type);
      if (r == mcCYC_BUSY) return r;
      if (r != 0) return fail(r);
    }
    if (!take_locks(obj, &q->par_list_token, &q->cycl_token)) return mcCYC_BUSY;
    const uint32_t n = entry_count(q->entries);
    uint8_t slots[mcCYC_ENTRIES] = {};
    for (uint32_t i = 0; i < n; ++i) {
      CyclicWriteEntry& e = q->entries[i];
      const uint16_t r = CyclicWriteAlloc(axis, e.par_id, e.size, e.source, &slots[i],
                                          &e.configured);
      if (e.slot_index != nullptr) *e.slot_index = slots[i];
      if (r != 0) return undo(r);
      if (i == 0 && type == kTypeReal) obj->mc_mod->write_slots[slots[i]].real_value = 1;
    }
    uint16_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const CyclicWriteEntry& e = q->entries[i];
      if (e.configured != 0) continue;
      const bool room =
          enterParListCommand(obj, &count, &slots[i], 1, mcPARID_WRITE_INDEX) == mcENTER_ADDED &&
          enterParListCommand(obj, &count, &e.par_id, 2, mcPARID_WRITE_PARID) == mcENTER_ADDED;
      if (!room) return undo(mcERR_INVALID_INPUT);
    }
    return send_configuration(*this, count, mcCYC_STEP_WRITE_WAIT_LIST);
  }

  uint16_t wait_list() const {
    if (lockMcObj(obj) == 0) return mcCYC_BUSY;
    const ParList& l = obj->par_list;
    uint16_t result = mcCYC_BUSY;
    if (l.done == 1) {
      result = mcCYC_READY;
      const uint32_t n = entry_count(q->entries);
      for (uint32_t i = 0; i < n && result == mcCYC_READY; ++i) {
        const uint16_t r = CyclicWriteValid(axis, q->entries[i].par_id);
        if (r != 0) result = fail(r);
      }
    } else if (l.error == 1) {
      free_entries();
      const bool own_input = fb == mcFB_INIT_CYCLIC_WRITE || fb == mcFB_CYCLIC_WRITE;
      result = fail(own_input ? uint16_t{mcERR_INVALID_INPUT} : mcERR_PAR_LIST_TRANSFER);
    } else if (l.refused == 1) {
      free_entries();
      result = mcCYC_REFUSED;
    }
    unlockMcObj(obj);
    if (result != mcCYC_BUSY) release_all(obj, &q->par_list_token, &q->cycl_token);
    return result;
  }
};

}  // namespace

uint16_t CyclicReadInit(CyclicChannelRequest* q, uint16_t fb) {
  McObj* obj = cyclic_channel_obj(q->axis);
  if (obj == nullptr) {
    q->ErrorID = mcERR_AXIS_INVALID;
    q->error = 1;
    q->busy = 0;
    return mcCYC_ERROR;
  }
  const ReadSetup s{q, fb, q->axis, obj, obj->mc_mod};
  q->busy = 1;
  switch (q->step) {
    case mcCYC_STEP_READ_CONFIGURE:
      return s.configure();
    case mcCYC_STEP_READ_WAIT_LIST:
      return s.wait_list();
    case mcCYC_STEP_READ_WAIT_TELEGRAM:
      return s.wait_telegram();
    default:
      return s.fail(mcERR_INVALID_INPUT);
  }
}

uint16_t CyclicWriteInit(CyclicWriteRequest* q, uint16_t fb) {
  McObj* obj = cyclic_channel_obj(q->axis);
  if (obj == nullptr) {
    q->ErrorID = mcERR_AXIS_INVALID;
    return mcCYC_ERROR;
  }
  const WriteSetup s{q, fb, q->axis, obj};
  switch (q->step) {
    case mcCYC_STEP_WRITE_CONFIGURE:
      return s.configure();
    case mcCYC_STEP_WRITE_WAIT_LIST:
      return s.wait_list();
    default:
      return s.fail(mcERR_INVALID_INPUT);
  }
}

CyclicWriteSlot* cyclic_write_slot(McObj* obj, uint8_t index) {
  if (obj == nullptr || obj->mc_mod == nullptr || obj->mod_entry == nullptr) return nullptr;
  const uint32_t slots = std::min<uint32_t>(obj->mod_entry->cyc_layout[mcLAYOUT_WRITE_SLOTS],
                                            mcWRITE_SLOTS);
  return index < slots ? &obj->mc_mod->write_slots[index] : nullptr;
}

}  // namespace mc
