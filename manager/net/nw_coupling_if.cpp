// The broadcast records of the network coupling and its copy (see
// nw_coupling_if.h).
#include "nw_coupling_if.h"

#include <cstring>

#include "nc_crit_section.h"
#include "net_if.h"
#include "oz/memory.h"

namespace man {

namespace {

constexpr uint32_t kSystemMemory = 1;
constexpr uint8_t kSlotSize = 8;
constexpr uint8_t kSlotCode = 64;

void set_error(NcNwcIfRecord& r, uint16_t error, uint32_t info) {
  r.error = NcErrRecord{0, error, info};
  r.init_error = error;
  r.init_info = info;
}

// Every module of the interface points to the records its first module holds.
void share(NcModRecord* owner, NcModRecord* const* modules, size_t count) {
  for (size_t i = 0; i < count; ++i) modules[i]->nwc_if = owner->nwc_if_records;
}

}  // namespace

void nc_virt_if_init_MN_PRes(NcModRecord* const* modules, size_t count, const KpdIfDesc* desc,
                             NcNwcIfKind kind, uint8_t task_class, uint32_t cycle_us) {
  if (modules == nullptr || count == 0 || modules[0] == nullptr) return;
  NcModRecord* owner = modules[0];
  auto* records = reinterpret_cast<NcNwcIf*>(owner->nwc_if_records);
  // A repeated start keeps the copy records' memory of the first one.
  NcNwcCopyRecord* const kept = records->rec[0].group.records;
  const uint32_t kept_slots = records->rec[0].group.own_memory != 0 ? records->rec[0].capacity : 0;
  *records = NcNwcIf{};
  NcNwcIfRecord& r = records->rec[0];
  r.kind = kind;
  r.task_class = task_class;
  r.brc_cycle_us = cycle_us;
  r.slot_size = kSlotSize;
  r.code = kSlotCode;
  r.group.task_class = task_class;
  // The second record: copies in another class are refused for these
  // interfaces (32289), so it stays without slots.
  records->rec[1].kind = kind;
  set_error(records->rec[1], ncERR_BRC_NOT_CONFIGURED, 0);
  share(owner, modules, count);
  if (desc == nullptr || desc->broadcast == nullptr || desc->broadcast_size < kSlotSize) {
    set_error(r, ncERR_BRC_NOT_CONFIGURED, 0);
    return;
  }
  r.frame = desc->broadcast;
  r.capacity = static_cast<uint16_t>(desc->broadcast_size / kSlotSize);
  r.top = r.capacity;
  void* memory = kept != nullptr && kept_slots == r.capacity ? kept : nullptr;
  const uint32_t size = uint32_t{r.capacity} * sizeof(NcNwcCopyRecord);
  if (memory == nullptr && (SM_malloc(kSystemMemory, size, &memory) != 0 || memory == nullptr)) {
    r.capacity = 0;
    r.top = 0;
    set_error(r, ncERR_BRC_MEMORY, size);
    return;
  }
  std::memset(memory, 0, size);
  r.group.records = static_cast<NcNwcCopyRecord*>(memory);
  r.group.own_memory = 1;  // the memory is the record's own
}

void nc_plk_if_init_nw_coupling(NcList* list, uint16_t if_index) {
  if (list == nullptr || if_index >= list->interfaces.plk_count) return;
  NcModRecord* modules[256];
  size_t count = 0;
  for (NcModRecord* m = list->first_module; m != nullptr && count < 256; m = m->next) {
    if (m->if_code == ncIF_CODE_BASE + ncIF_POWERLINK && m->if_index == if_index &&
        m->sim_channels == 0) {
      modules[count++] = m;
    }
  }
  if (count == 0) return;
  NcModRecord* owner = modules[0];
  auto* records = reinterpret_cast<NcNwcIf*>(owner->nwc_if_records);
  *records = NcNwcIf{};
  share(owner, modules, count);
  const auto* brc = reinterpret_cast<const NcPlkBrcElement*>(list->plk_area1) + if_index;
  const auto* el = reinterpret_cast<const NcPlkIfElement*>(list->plk_if_records) + if_index;
  for (NcNwcIfRecord& r : records->rec) {
    r.kind = ncNWC_IF_PLK;
    r.bus = el->bus;
    r.task_class = list->man_class;
    r.group.task_class = r.task_class;
  }
  // The manager's class takes the element's record of its class, the other
  // record that of class 1 when the manager runs in another class. A
  // class the element has not set up: the manager's record takes the
  // element as it is, the other one stays without slots. The other class
  // has copy records of its own; in the element's frame it takes its slots
  // from the back, below the manager's data points.
  const bool man_is_1 = list->man_class == 1;
  const NcPlkBrcClass* cls[2] = {&brc->cls[man_is_1 ? 0 : 1], man_is_1 ? nullptr : &brc->cls[0]};
  const bool element_ok = brc->coupling != 0 && brc->buffer != nullptr;
  for (uint8_t which = 0; which < 2; ++which) {
    NcNwcIfRecord& r = records->rec[which];
    const NcPlkBrcClass* c = cls[which];
    const bool set_up = c != nullptr && c->task_class != 0;
    if (!set_up) {
      if (which == 1 || !element_ok || brc->error != 0) {
        set_error(r, which == 0 && brc->error != 0 ? brc->error : ncERR_BRC_NOT_CONFIGURED,
                  if_index);
        continue;
      }
    } else {
      r.task_class = c->task_class;
      r.group.task_class = c->task_class;
      if (!element_ok || c->coupling_error != 0 || c->init_error != 0) {
        const uint16_t e = c->coupling_error != 0 ? c->coupling_error : ncERR_BRC_NOT_CONFIGURED;
        set_error(r, e, c->cycle_us);
        if (c->init_error != 0) r.init_error = c->init_error;
        continue;
      }
      if (which == 1 && c->copy_records == nullptr) {
        set_error(r, ncERR_BRC_MEMORY, if_index);
        continue;
      }
    }
    r.brc_cycle_us = brc->cycle_us;
    r.node = brc->station;
    r.data_offset = brc->offset;
    r.frame = brc->buffer;
    r.slot_size = brc->record_size;
    r.code = brc->code;
    r.capacity = brc->copy_records;
    r.top = r.capacity;
    r.group.task_class = r.task_class;
    r.group.records = reinterpret_cast<NcNwcCopyRecord*>(brc->copy_buffer);
    if (!set_up) continue;
    r.slot_size = c->record_size;
    r.code = c->code;
    r.capacity = static_cast<uint16_t>(brc->length / c->record_size);
    r.top = r.capacity;
    if (c->buffer != nullptr) r.frame = c->buffer;
    r.multi_cycle = c->multi_cycle;
    r.cycle_value = c->multi_cycle != 0 ? c->cycle_us : 0;
    if (which == 1) {
      r.group.records = reinterpret_cast<NcNwcCopyRecord*>(c->copy_records);
      r.from_end = r.frame == records->rec[0].frame ? 1 : 0;
    }
  }
}

void nw_coupling_copy_records(NcNwcGroup* group) {
  if (group == nullptr || group->records == nullptr) return;
  for (uint16_t i = 0; i < group->count; ++i) {
    NcNwcCopyRecord& c = group->records[i];
    if (c.source == nullptr || c.destination == nullptr) continue;
    if (c.watched != nullptr) {
      const uint32_t now = *c.watched;
      if (now == c.last_watched) continue;
      c.last_watched = now;
    }
    std::memcpy(c.destination, c.source, 8);
    if (c.source4 != nullptr) std::memcpy(c.destination + 8, c.source4, 4);
  }
}

void nw_coupling_copy_function(NcList* list, uint8_t task_class, uint8_t flags) {
  if (list == nullptr || flags == 0) return;
  NcCritGuard guard(list, ncCRIT_NWC);
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    // Each interface's records once: in the module that holds them.
    if (m->nwc_if != m->nwc_if_records) continue;
    for (NcNwcIfRecord& r : reinterpret_cast<NcNwcIf*>(m->nwc_if_records)->rec) {
      if (r.task_class == task_class && (r.flags & flags) != 0) nw_coupling_copy_records(&r.group);
    }
  }
}

void nw_coupling_timestamp_function(NcList* list, uint8_t task_class, const uint32_t* time) {
  if (list == nullptr || time == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->nwc_if != m->nwc_if_records) continue;
    for (NcNwcIfRecord& r : reinterpret_cast<NcNwcIf*>(m->nwc_if_records)->rec) {
      if (r.kind == ncNWC_IF_PLK && r.group.task_class == task_class) {
        r.group.time_stamp = *time + r.group.time_offset;
      }
    }
  }
}

}  // namespace man
