// Error-text modules.
#include "nc_etx_module.h"

#include <cstring>

#include "moviq/nc_data_module.h"
#include "nc_errors.h"
#include "nc_module.h"
#include "oz_binding.h"

namespace man {

namespace {

// Finds the error-text modules, checks them and chains a text element for each one whose header
// section can be read. read_nc_etx hangs the element into the list before the checks, so that a
// refused module still shows its reason there. The checks go from the version over the readability
// of the four sections to the tables themselves, and the first refusal ends them. An accepted
// element points into the sections that MO_read gave; no text is copied.
struct Section {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// Error 0 means accepted. What the information holds depends on the error: a version, a section
// number or the key that differs.
struct Refusal {
  uint16_t error;
  uint16_t info;
};
constexpr Refusal kAccepted{0, 0};

// The version the module was made for; 0 when neither field matches the
// manager and the header gives nothing to report.
Refusal check_version(const Section& header, uint16_t manager_version) {
  // A version is stored as two bytes: high byte 0x10 and low byte 0x51 give 0x1051. A match in
  // either the newer or the older place is enough.
  uint16_t newer = 0;
  if (header.length > ncETX_VERSION_LOW) {
    newer = static_cast<uint16_t>((header.data[ncETX_VERSION_HIGH] << 8) |
                                  header.data[ncETX_VERSION_LOW]);
    if (newer == manager_version) return kAccepted;
  }
  if (header.length > ncETX_OLD_VERSION_LOW) {
    const auto older = static_cast<uint16_t>((header.data[ncETX_OLD_VERSION_HIGH] << 8) |
                                             header.data[ncETX_OLD_VERSION_LOW]);
    if (older == manager_version) return kAccepted;
    // The older field is reported only when the header is too short to have the newer one; a
    // header too short for both reports 0.
    if (header.length <= ncETX_VERSION_LOW) newer = older;
  }
  return {ncERR_ETX_VERSION, newer};
}

// Index and pool of one text table: not empty, long enough for their counts,
// and every text (and its info text) starts inside the pool, whose last text
// is terminated.
Refusal check_table(const Section& index, uint16_t index_section, const Section& pool,
                    uint16_t pool_section) {
  if (index.length == 0) return {ncERR_ETX_EMPTY, index_section};
  // The minimum length is tested first because the entry count is itself read from the index
  // header.
  if (index.length < ncETX_HEADER_SIZE ||
      index.length < ncETX_ENTRY_SIZE * uint32_t{nc_etx_count(index.data)} + ncETX_HEADER_SIZE) {
    return {ncERR_ETX_LENGTH, index_section};
  }
  if (pool.length == 0) return {ncERR_ETX_EMPTY, pool_section};
  const uint32_t pool_length = nc_etx_pool_length(index.data);
  // The pool may be longer than the index says, but the byte at the stated end must be 0. Together
  // with the offset check below, this makes every text end inside the pool. A stated length of 0
  // is caught before 1 is subtracted from it.
  if (pool.length < pool_length || pool_length == 0 || pool.data[pool_length - 1] != 0) {
    return {ncERR_ETX_LENGTH, pool_section};
  }
  const uint8_t* entries = index.data + ncETX_HEADER_SIZE;
  for (uint32_t i = 0; i < nc_etx_count(index.data); ++i) {
    // The info offset counts from the start of its text. In a pool of 100 bytes, a text at 90 with
    // info offset 9 passes, with info offset 10 it is refused.
    if (nc_etx_text_offset(entries, i) + nc_etx_info_offset(entries, i) >= pool_length) {
      return {ncERR_ETX_LENGTH, pool_section};
    }
  }
  return kAccepted;
}

// Keys of a text table entry by entry against the manager's descriptor
// table: the first key that differs, or accepted.
Refusal check_keys(const Section& index, const uint8_t* descriptors, uint16_t error) {
  // Without a descriptor table there is nothing to compare, and the keys count as accepted.
  if (descriptors == nullptr) return kAccepted;
  const uint8_t* entries = index.data + ncETX_HEADER_SIZE;
  const uint32_t count = nc_etx_count(index.data);
  const uint32_t described = nc_desc_count(descriptors);
  // Only the entries both tables have are compared, so a different number of entries is no refusal
  // here.
  for (uint32_t i = 0; i < count && i < described; ++i) {
    const uint16_t key = nc_etx_key(entries, i);
    if (key != nc_desc_key(descriptors, i)) return {error, key};
  }
  return kAccepted;
}

Refusal check_end(const Section& index, uint16_t error) {
  const uint32_t count = nc_etx_count(index.data);
  // The count is tested first, since count - 1 would wrap for an empty table.
  if (count == 0 || nc_etx_key(index.data + ncETX_HEADER_SIZE, count - 1) != ncETX_LAST_KEY) {
    return {error, 0};
  }
  return kAccepted;
}

Refusal check_module(const NcList& list, const char* name, const Section& header, Section (&s)[5]) {
  // A module of another version is refused before its other sections are read, so it reports the
  // version and not some table error that follows from it.
  Refusal r = check_version(header, list.man_version);
  if (r.error != 0) return r;
  for (uint16_t i = 1; i <= 4; ++i) {
    void* data = nullptr;
    // A null address with length 0 passes here and is reported by check_table as empty; a null
    // address with a length counts as unreadable.
    if (MO_read(name, i, &data, &s[i].length) != 0 || (data == nullptr && s[i].length != 0)) {
      return {ncERR_ETX_SECTION, i};
    }
    s[i].data = static_cast<const uint8_t*>(data);
  }
  uint16_t info = 0;
  const uint16_t error = check_etx_tables(
      list, s[ncETX_SECTION_ERR_INDEX].data, s[ncETX_SECTION_ERR_INDEX].length,
      s[ncETX_SECTION_ERR_POOL].data, s[ncETX_SECTION_ERR_POOL].length,
      s[ncETX_SECTION_PAR_INDEX].data, s[ncETX_SECTION_PAR_INDEX].length,
      s[ncETX_SECTION_PAR_POOL].data, s[ncETX_SECTION_PAR_POOL].length, &info);
  return {error, info};
}

}  // namespace

uint16_t check_etx_tables(const NcList& list, const uint8_t* err_index, uint32_t err_index_length,
                          const uint8_t* err_pool, uint32_t err_pool_length,
                          const uint8_t* par_index, uint32_t par_index_length,
                          const uint8_t* par_pool, uint32_t par_pool_length, uint16_t* info) {
  // The unused first element lets the section numbers 1..4 serve directly as indexes.
  const Section s[5] = {{},
                        {err_index, err_index_length},
                        {err_pool, err_pool_length},
                        {par_index, par_index_length},
                        {par_pool, par_pool_length}};
  Refusal r;
  // Both tables must pass check_table before anything else, because the key and end checks read
  // the index by its own count without looking at the section length. The chain stops at the first
  // refusal and leaves it in r.
  if ((r = check_table(s[ncETX_SECTION_ERR_INDEX], ncETX_SECTION_ERR_INDEX,
                       s[ncETX_SECTION_ERR_POOL], ncETX_SECTION_ERR_POOL))
              .error != 0 ||
      (r = check_table(s[ncETX_SECTION_PAR_INDEX], ncETX_SECTION_PAR_INDEX,
                       s[ncETX_SECTION_PAR_POOL], ncETX_SECTION_PAR_POOL))
              .error != 0 ||
      (r = check_keys(s[ncETX_SECTION_ERR_INDEX], list.err_desc, ncERR_ETX_ERR_KEYS)).error != 0 ||
      (r = check_keys(s[ncETX_SECTION_PAR_INDEX], list.par_desc, ncERR_ETX_PAR_KEYS)).error != 0 ||
      (r = check_end(s[ncETX_SECTION_ERR_INDEX], ncERR_ETX_ERR_END)).error != 0 ||
      (r = check_end(s[ncETX_SECTION_PAR_INDEX], ncERR_ETX_PAR_END)).error != 0) {
    if (info != nullptr) *info = r.info;
    return r.error;
  }
  if (info != nullptr) *info = 0;
  return 0;
}

void nc_etx_append(NcList* list, NcEtxEle* element) {
  // Walking the links instead of the elements makes an empty chain no special case. The element's
  // own next pointer must already be null, or the chain would not end with it.
  NcEtxEle** link = &list->etx_chain;
  while (*link != nullptr) link = &(*link)->next;
  *link = element;
}

uint16_t read_nc_etx(NcList* list) {
  if (list == nullptr) return 1;
  uint32_t cursor = 0;
  MO_HANDLE handle_cursor = 0;
  NcModProperties module;
  while (search_next_nc_mod(&list->oz, ncMOD_KIND_ERROR_TEXT, ncMOD_SUB_KIND_MOTION, &cursor,
                            &handle_cursor, &module) == 0) {
    void* header = nullptr;
    Section h;
    // A module with an unreadable header gets no element; the search goes on with the next one.
    if (MO_read(module.name, 0, &header, &h.length) != 0 || header == nullptr) continue;
    h.data = static_cast<const uint8_t*>(header);

    void* memory = nullptr;
    if (ncMemAlloc(sizeof(NcEtxEle), &memory) != 0) {
      // Lack of memory ends the whole search, unlike a refused module. Elements chained before it
      // stay in the list.
      list->man_error = ncERR_ETX_MEMORY;
      list->man_error_info = 0;
      return 1;
    }
    // The zeros end the chain at this element, terminate the name copied below and leave the table
    // pointers null if the module is refused.
    std::memset(memory, 0, sizeof(NcEtxEle));
    auto* element = static_cast<NcEtxEle*>(memory);
    std::memcpy(element->name, module.name, sizeof element->name - 1);
    nc_etx_append(list, element);

    Section s[5];
    const Refusal r = check_module(*list, module.name, h, s);
    if (r.error != 0) {
      element->init_error = r.error;
      element->init_info = r.info;
      continue;
    }
    // The index pointer skips its header, where the count is, so the count is kept separately in
    // the element. The pool pointers need no such shift.
    element->err_index = s[ncETX_SECTION_ERR_INDEX].data + ncETX_HEADER_SIZE;
    element->err_pool = s[ncETX_SECTION_ERR_POOL].data;
    element->err_count = nc_etx_count(s[ncETX_SECTION_ERR_INDEX].data);
    element->par_index = s[ncETX_SECTION_PAR_INDEX].data + ncETX_HEADER_SIZE;
    element->par_pool = s[ncETX_SECTION_PAR_POOL].data;
    element->par_count = nc_etx_count(s[ncETX_SECTION_PAR_INDEX].data);
  }
  return 0;
}

}  // namespace man
