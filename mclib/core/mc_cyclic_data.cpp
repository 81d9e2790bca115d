// The per-cycle work on the cyclic drive data (see mc_cyclic_data.h).
#include "mc_cyclic_data.h"

#include <cstring>

#include "mc_modulo.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint32_t kUserDataStart = 2;  // entries follow the counter and one further byte
constexpr uint32_t kMonitorBytes = 8;   // {i32 raw position, f32 velocity} per object
constexpr uint16_t kStateHoming = 768;

uint16_t next_index(uint16_t i) { return static_cast<uint16_t>((i + 1) % mcREQUEST_RING_SIZE); }

bool entry_size(uint8_t size) { return size == 1 || size == 2 || size == 4; }

// The ring entry after the read index that carries `counter`, the newest
// (at the write index) compared last; -1 when none does.
int find_request(const RecordRequestRing& ring, uint8_t counter) {
  if (ring.read_index == ring.write_index) return -1;
  for (uint16_t i = next_index(ring.read_index % mcREQUEST_RING_SIZE);; i = next_index(i)) {
    if (ring.entries[i].counter == counter) return i;
    if (i == ring.write_index % mcREQUEST_RING_SIZE) return -1;
  }
}

// Copies the entries of read record r from the from-drive data into the
// read image, and into their destinations once confirmed.
void receive_record(McMod& mod, const uint8_t* layout, const NcModCycCfg& cfg, uint8_t r) {
  if (r >= mcREAD_RECORDS) return;
  // Every slot of the record: one given back may lie before entries that
  // stay (free slots have no size).
  const uint32_t first = uint32_t{r} * layout[mcLAYOUT_SLOTS_PER_RECORD];
  uint32_t count = layout[mcLAYOUT_SLOTS_PER_RECORD];
  if (first >= mcREAD_SLOTS) return;
  if (count > mcREAD_SLOTS - first) count = mcREAD_SLOTS - first;
  for (uint32_t i = first; i < first + count; ++i) {
    const CyclicReadSlot& s = mod.read_slots[i];
    if (!entry_size(s.size)) continue;
    const uint32_t from = kUserDataStart + s.frame_pos;
    if (from + s.size > cfg.fr_drv_length || s.image_offset + s.size > mcREAD_IMAGE_SIZE) continue;
    std::memcpy(&mod.read_image[s.image_offset], cfg.fr_drv_data + from, s.size);
    if (s.destination != nullptr && s.confirmed != 0) {
      std::memcpy(s.destination, &mod.read_image[s.image_offset], s.size);
    }
  }
}

// Writes the record request and every write slot into the to-drive data.
void send_slots(McMod& mod, const uint8_t* layout, const NcModCycCfg& cfg) {
  uint8_t* to = cfg.to_drv_data;
  if (kUserDataStart + mod.request_slot < cfg.to_drv_length) {
    to[kUserDataStart + mod.request_slot] = mod.record_next;
  }
  uint32_t slots = layout[mcLAYOUT_WRITE_SLOTS];
  if (slots > mcWRITE_SLOTS) slots = mcWRITE_SLOTS;
  for (uint32_t i = 0; i < slots; ++i) {
    const CyclicWriteSlot& s = mod.write_slots[i];
    if (s.par_id == 0) break;
    if (s.position >= mcWRITE_POSITIONS) continue;
    const uint8_t size = mod.entry_sizes[s.position];
    const uint32_t at = kUserDataStart + s.position;
    if (!entry_size(size) || at + size > cfg.to_drv_length) continue;
    if (s.source != nullptr) {
      // A REAL that is NaN or infinite is not sent: the drive keeps the
      // value it has.
      if (s.real_value == 0 || size != 4 || finite_real_at(s.source)) {
        std::memcpy(to + at, s.source, size);
      }
    } else if (s.confirmed != 0) {
      std::memcpy(to + at, s.value, size);
    }
  }
}

void monitor_into(McObj* obj, const uint8_t* data) {
  if (obj->nc_obj == nullptr || obj->nc_obj->mapped == 0) return;
  if (obj->PLCopenAxisState == kStateHoming || obj->position_pending != 0) return;
  std::memcpy(obj->monitor, data, kMonitorBytes);
  int32_t raw;
  float velocity;  // drive units/s
  std::memcpy(&raw, data, 4);
  std::memcpy(&velocity, data + 4, 4);
  Modulo(&obj->modulo, raw);
  obj->act_vel = velocity * obj->modulo.inv_factor;
}

}  // namespace

void ProcessCyclicPlkData(uint16_t channel, McModEntry* entry) {
  if (entry == nullptr || entry->nc_mod == nullptr || entry->first_mc_mod == nullptr ||
      entry->cyc_layout == nullptr || channel >= ncMOD_CHANNELS) {
    return;
  }
  McMod& mod = entry->first_mc_mod[channel];
  const NcModCycCfg& cfg = entry->nc_mod->cyc_cfg[channel];
  const uint8_t* layout = entry->cyc_layout;
  --mod.divisor_counter;
  if (mod.divisor_counter != 0) return;
  const bool receive = cfg.fr_drv_configured != 0 && cfg.fr_drv_data != nullptr &&
                       cfg.fr_drv_length >= kUserDataStart;
  const bool send = cfg.to_drv_configured != 0 && cfg.to_drv_data != nullptr &&
                    cfg.to_drv_length >= kUserDataStart;
  if (cfg.to_drv_configured == 0 && cfg.fr_drv_configured == 0) return;
  RecordRequestRing& ring = mod.request_ring;
  if (receive) {
    const int match = find_request(ring, cfg.fr_drv_data[0]);
    if (match >= 0) {
      const uint8_t r = ring.entries[match].record;
      receive_record(mod, layout, cfg, r);
      mod.last_record_received = r;
      ring.read_index = static_cast<uint16_t>(match);
    }
    ++mod.record_next;
    if (mod.record_next >= mod.records_in_use) mod.record_next = 0;
  }
  if (send) {
    send_slots(mod, layout, cfg);
    const uint8_t counter = ++cfg.to_drv_data[0];
    ring.write_index = next_index(ring.write_index % mcREQUEST_RING_SIZE);
    ring.entries[ring.write_index] = RecordRequest{counter, mod.record_next, 0};
    if (receive && ring.write_index == ring.read_index) {
      ring.read_index = next_index(ring.read_index);  // full: the oldest request is dropped
    }
    mod.last_counter_sent = counter;
    if (receive) mod.last_counter_echoed = cfg.fr_drv_data[0];
  }
  mod.divisor_counter = mod.divisor;
}

void ProcessMonitorData(uint16_t channel, McModEntry* entry, NcObjRecord* /*header*/) {
  if (entry == nullptr || entry->nc_mod == nullptr || entry->first_mc_mod == nullptr ||
      channel >= ncMOD_CHANNELS) {
    return;
  }
  const NcModCycCfg& cfg = entry->nc_mod->cyc_cfg[channel];
  if (cfg.monitor_served == 0 || cfg.monitor_data == nullptr ||
      cfg.monitor_length < 2 * kMonitorBytes) {
    return;
  }
  McObj* axis = entry->first_mc_mod[channel].axis;
  if (axis == nullptr) return;
  monitor_into(axis, cfg.monitor_data);
  monitor_into(axis + 1, cfg.monitor_data + kMonitorBytes);
}

void TcFunctCyclicPlkData(uint32_t task_class, uint32_t mc_list) {
  auto* ml = reinterpret_cast<McList*>(static_cast<uintptr_t>(mc_list));
  if (ml == nullptr || ml->mod_entries == nullptr) return;
  const auto k = static_cast<int8_t>(task_class);
  for (uint32_t i = 0; i < ml->module_count; ++i) {
    McModEntry* e = &ml->mod_entries[i];
    const NcModRecord* m = e->nc_mod;
    if (m == nullptr || e->first_mc_mod == nullptr || m->cyc_task_byte == 0) continue;
    const uint16_t channels =
        m->used_channels < ncMOD_CHANNELS ? m->used_channels : uint16_t{ncMOD_CHANNELS};
    for (uint16_t c = 0; c < channels; ++c) {
      if (m->cyc_cfg[c].task_class != k) continue;
      McMod& mod = e->first_mc_mod[c];
      NcObjRecord* header = mod.axis != nullptr ? mod.axis->nc_obj : nullptr;
      if (header == nullptr || header->channel_exists == 0) break;  // the rest of the module waits
      if (mod.excluded != 0) continue;
      ProcessCyclicPlkData(c, e);
      ProcessMonitorData(c, e, header);
    }
  }
}

}  // namespace mc
