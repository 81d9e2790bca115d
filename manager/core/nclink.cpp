// The NC-test link's initialisation (see nclink.h).
#include "nclink.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "oz/memory.h"

namespace man {

namespace {

constexpr uint32_t kSystemMemory = 1;

uint32_t object_count(const NcList* list) {
  uint32_t n = 0;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) ++n;
  return n;
}

void fill_entry(uint8_t* entry, const NcObjRecord* o) {
  moviq::put_u16le(entry + ncTLE_TYPE, o->type);
  entry[ncTLE_CHANNEL] = static_cast<uint8_t>(o->channel);
  if (const NcModRecord* m = o->module; m != nullptr) {
    entry[ncTLE_NODE] = m->node;
    entry[ncTLE_IF_INDEX] = m->if_index;
    moviq::put_u16le(entry + ncTLE_IF_CODE, m->if_code);
    if (m->cfg_error != 0) moviq::put_u16le(entry + ncTLE_CFG_ERROR, ncTL_CFG_ERROR);
  }
  moviq::put_ptr_le(entry + ncTLE_USER, o->user);
  // The name is kept with its terminator in 12 bytes; the entry takes the
  // first 10 of them, cut without a terminator when it is longer.
  std::memcpy(entry + ncTLE_NAME, o->init_par_name, ncTLE_NAME_SIZE);
}

}  // namespace

void nclink_init(NcList* list) {
  if (list == nullptr) return;
  uint8_t* const block = list->test_link;
  if (moviq::get_u32le(block + ncTLB_DATA) != 0 || moviq::get_u16le(block + ncTLB_ERROR) != 0) {
    return;
  }
  const uint32_t n = object_count(list);
  if (n == 0) {
    moviq::put_u16le(block + ncTLB_ERROR, ncTL_ERR_NO_OBJECTS);
    return;
  }
  const uint32_t size = ncTLD_ENTRY_SIZE * n + ncTLD_HEAD_AND_CTRL;
  void* memory = nullptr;
  const uint16_t status = SM_malloc(kSystemMemory, size, &memory);
  if (status != 0 || memory == nullptr) {
    moviq::put_u16le(block + ncTLB_OS_STATUS, status);
    moviq::put_u16le(block + ncTLB_ERROR, ncTL_ERR_NO_MEMORY);
    return;
  }
  auto* data = static_cast<uint8_t*>(memory);
  std::memset(data, 0, size);

  auto* ctrl = reinterpret_cast<NcTestLinkCtrl*>(data + 12 + ncTLD_ENTRY_SIZE * n);
  ctrl->cursor = list->first_object;
  ctrl->first = list->first_object;
  for (NcObjRecord* o = list->first_object; o != nullptr; o = o->next) ctrl->last = o;
  moviq::put_u16le(data + ncTLD_COUNT, static_cast<uint16_t>(n));

  uint8_t* entry = data + ncTLD_ENTRIES;
  for (NcObjRecord* o = list->first_object; o != nullptr; o = o->next, entry += ncTLD_ENTRY_SIZE) {
    o->link_entry = entry;
    fill_entry(entry, o);
  }

  moviq::put_u16le(data + ncTLD_VERSION, list->man_version);
  if (list->man_error != 0) moviq::put_u16le(data + ncTLD_MAN_ERROR, ncTL_CFG_ERROR);

  // Published last, the marks after the addresses: a tool that sees the
  // marks finds complete link data.
  moviq::put_ptr_le(block + ncTLB_CTRL, ctrl);
  moviq::put_ptr_le(block + ncTLB_DATA, data);
  moviq::put_u16le(block + ncTLB_MARK1, ncTLB_MARK1_VALUE);
  moviq::put_u16le(block + ncTLB_MARK2, ncTLB_MARK2_VALUE);
}

uint8_t nclink_data_present(const NcList* list) {
  return list != nullptr && moviq::get_u32le(list->test_link + ncTLB_DATA) != 0 ? 1 : 0;
}

uint8_t* nclink_data(const NcList* list) {
  return list == nullptr ? nullptr : moviq::get_ptr_le(list->test_link + ncTLB_DATA);
}

NcTestLinkCtrl* nclink_ctrl(const NcList* list) {
  return list == nullptr ? nullptr : moviq::get_ptr_le<NcTestLinkCtrl>(list->test_link + ncTLB_CTRL);
}

}  // namespace man
