// The manager's element in the OS anchor chain: how the manager finds,
// installs, publishes and clears it, and how other deliverables find the
// NcList through it.
//
// The chain head is the word at byte 16 of the OS anchor block; elements are
// linked through their bytes 10..13. Only the first element's revision is
// tested: a wrong one makes every search answer 10501.
#pragma once

#include <cstdint>

#include "moviq/nc_anchor.h"
#include "oz/anchor.h"

struct NcList;  // the manager's block of NC data

namespace man {

// The manager's element (owner 0x80) and the element before it, or, when the
// manager has none, element null and the last element of the chain. 0, or
// 10501 when the first element of the chain has another revision.
uint16_t get_p_nc_list_ele(NcAnchorElement** element, NcAnchorElement** previous);

// Unpublishes the manager: zeroes bytes 2..9, 14..17 and 40..51 of its
// element when there is one (the chain link stays). 0 or the search's error.
uint16_t reset_nc_list_ele();

// The NcList of the published manager: 0; 10650 the chain is empty; 10501
// wrong revision of the first element; 10651 no element of the manager;
// 10530 its ncalloc entry is 0 (not published, or the start-up failed).
uint16_t get_p_nc_list(NcList** nc_list);

// Finds the manager's element, or allocates a zeroed one (revision 2, owner
// 0x80) and appends it to the chain (at the chain head when the chain is
// empty). 0; 10501 wrong revision of the first element; 10522 no memory.
uint16_t install_nc_list_ele(NcAnchorElement** element);

// Publishes the manager in its element: the NcList and NC-test link block
// addresses and the ncaccess_hw entry first, the ncalloc_hw entry last, so
// that whoever finds a non-zero ncalloc entry finds a complete NcList.
void publish_nc_list_ele(NcAnchorElement* element, NcList* nc_list, const void* test_link_block,
                         NcAllocHw ncalloc_hw, NcAccessHw ncaccess_hw);

// At exit: unpublishes the element and clears its owner byte, so that a later
// load appends a fresh element. 0 or the search's error.
uint16_t release_nc_list_ele();

}  // namespace man
