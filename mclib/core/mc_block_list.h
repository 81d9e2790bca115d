// The parameter list of an axis as the enable and execute blocks use it:
// both locks taken together before a list is built, the list lock given
// back by its token, and the end of an accepted list polled under the
// object lock.
#pragma once

#include <cstdint>

#include "mc_cyclic_channels.h"
#include "mc_list.h"

namespace mc {

// The list is free, its lock (the token goes to *token) and the object lock
// are taken: true; false with nothing held.
bool block_list_take(McObj* obj, uint8_t* token);
// Gives the list lock back when *token holds it; *token becomes 0.
void block_list_release(McObj* obj, uint8_t* token);

// The end of the accepted list: the done, error and refused bytes in this
// order; pending while the object lock is refused.
enum class BlockListEnd : uint8_t { kPending, kDone, kError, kRefused };
BlockListEnd block_list_poll(McObj* obj);

// One call of the cyclic read set-up of an enable-type block: the request
// filled with the block's entries (up to mcCYC_ENTRIES) and working bytes,
// CyclicReadInit called, the tokens taken back, and the set-up's own step
// while it is under way. Its answer; with mcCYC_ERROR and mcCYC_REFUSED
// *error holds the block's error.
struct BlockCyclicRead {
  MOVIQAXIS_typ* input;  // the block's axis input
  MOVIQAXIS_typ* axis;   // the latched axis
  uint8_t* step;
  uint8_t* cycl_token;
  uint8_t* list_token;
  uint8_t enable;
  uint8_t busy;
};
uint16_t block_cyclic_read(const BlockCyclicRead& r, const CyclicChannelEntry* entries,
                           uint32_t count, uint16_t fb_number, uint16_t* error);

}  // namespace mc
