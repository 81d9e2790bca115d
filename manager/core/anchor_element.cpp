// The manager's element in the OS anchor chain.
#include "anchor_element.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_errors.h"
#include "oz/memory.h"

namespace man {

namespace {

using moviq::get_ptr_le;
using moviq::get_u32le;
using moviq::put_ptr_le;

// The OS anchor block, or null when the OS has none.
uint8_t* anchor_block() {
  // The OS answer has two levels; a null address and a null block behind it both come out as null.
  uint8_t** p = GetRpsAnchorAddress(0);
  return p == nullptr ? nullptr : *p;
}

// A null block reads as an empty chain, so callers can test one pointer for both cases.
NcAnchorElement* chain_head(const uint8_t* block) {
  return block == nullptr ? nullptr : get_ptr_le<NcAnchorElement>(block + OZ_ANCHOR_CHAIN_HEAD);
}

NcAnchorElement* next_of(const NcAnchorElement* e) { return get_ptr_le<NcAnchorElement>(e->next); }

}  // namespace

// Both results are optional and are cleared first, so a revision error leaves them null. An empty
// chain is no error here: it answers 0 with two nulls.
uint16_t get_p_nc_list_ele(NcAnchorElement** element, NcAnchorElement** previous) {
  NcAnchorElement* found = nullptr;
  NcAnchorElement* before = nullptr;
  if (element != nullptr) *element = nullptr;
  if (previous != nullptr) *previous = nullptr;
  NcAnchorElement* e = chain_head(anchor_block());
  if (e != nullptr && e->revision != ncANCHOR_ELEMENT_REVISION) return ncERR_ANCHOR_REVISION;
  for (; e != nullptr; e = next_of(e)) {
    if (e->owner == ncOWNER_MOTION) {
      found = e;
      break;
    }
    // Trails one step behind e. In a chain A, B with B the manager's, previous is A; if neither
    // is, the walk ends with B, the place to append to; if A is the manager's, it stays null.
    before = e;
  }
  if (element != nullptr) *element = found;
  if (previous != nullptr) *previous = before;
  return 0;
}

// Clears the fields one by one and not the whole element, because revision, owner and next must
// survive for later walks.
uint16_t reset_nc_list_ele() {
  NcAnchorElement* e = nullptr;
  const uint16_t r = get_p_nc_list_ele(&e, nullptr);
  if (r != 0) return r;
  if (e != nullptr) {
    std::memset(e->nc_list, 0, sizeof e->nc_list);
    std::memset(e->ncalloc_hw, 0, sizeof e->ncalloc_hw);
    std::memset(e->reserved14, 0, sizeof e->reserved14);
    std::memset(e->test_link, 0, sizeof e->test_link);
    std::memset(e->ncaccess_hw, 0, sizeof e->ncaccess_hw);
    std::memset(e->reserved48, 0, sizeof e->reserved48);
  }
  return 0;
}

uint16_t get_p_nc_list(NcList** nc_list) {
  if (nc_list != nullptr) *nc_list = nullptr;
  // The search answers 0 for an empty chain, so this test is what separates ncERR_CHAIN_EMPTY from
  // ncERR_NO_ELEMENT.
  if (chain_head(anchor_block()) == nullptr) return ncERR_CHAIN_EMPTY;
  NcAnchorElement* e = nullptr;
  const uint16_t r = get_p_nc_list_ele(&e, nullptr);
  if (r != 0) return r;
  if (e == nullptr) return ncERR_NO_ELEMENT;
  if (get_u32le(e->ncalloc_hw) == 0) return ncERR_NOT_INITIALISED;
  if (nc_list != nullptr) *nc_list = get_ptr_le<NcList>(e->nc_list);
  return 0;
}

// An element that is already there is returned with its contents untouched; zeroing applies to a
// new one.
uint16_t install_nc_list_ele(NcAnchorElement** element) {
  if (element != nullptr) *element = nullptr;
  uint8_t* block = anchor_block();
  if (block == nullptr) return ncERR_CHAIN_EMPTY;
  NcAnchorElement* found = nullptr;
  NcAnchorElement* last = nullptr;
  const uint16_t r = get_p_nc_list_ele(&found, &last);
  if (r != 0) return r;
  if (found == nullptr) {
    void* memory = nullptr;
    if (SM_malloc(1, sizeof(NcAnchorElement), &memory) != 0 || memory == nullptr) {
      return ncERR_NO_MEMORY;
    }
    found = static_cast<NcAnchorElement*>(memory);
    std::memset(found, 0, sizeof *found);
    // Revision and owner are filled before the element is linked, so a walk through the chain does
    // not meet a half-made one.
    found->revision = ncANCHOR_ELEMENT_REVISION;
    found->owner = ncOWNER_MOTION;
    // With nothing found, a null last means that the chain is empty.
    if (last != nullptr) {
      put_ptr_le(last->next, found);
    } else {
      put_ptr_le(block + OZ_ANCHOR_CHAIN_HEAD, found);
    }
  }
  if (element != nullptr) *element = found;
  return 0;
}

void publish_nc_list_ele(NcAnchorElement* element, NcList* nc_list, const void* test_link_block,
                         NcAllocHw ncalloc_hw, NcAccessHw ncaccess_hw) {
  if (element == nullptr) return;
  put_ptr_le(element->nc_list, nc_list);
  put_ptr_le(element->test_link, test_link_block);
  moviq::put_u32le(element->ncaccess_hw, moviq::entry_word(ncaccess_hw));
  moviq::put_u32le(element->ncalloc_hw, moviq::entry_word(ncalloc_hw));
}

// The element stays linked and its memory is kept; with owner 0 the search passes over it.
// Publishing fields are zeroed while the owner still lets reset_nc_list_ele find it.
uint16_t release_nc_list_ele() {
  NcAnchorElement* e = nullptr;
  const uint16_t r = get_p_nc_list_ele(&e, nullptr);
  if (r != 0) return r;
  if (e != nullptr) {
    reset_nc_list_ele();
    e->owner = 0;
  }
  return 0;
}

}  // namespace man
