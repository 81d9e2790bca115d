// The parameter list of an axis for the blocks (see mc_block_list.h).
#include "mc_block_list.h"

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

bool block_list_take(McObj* obj, uint8_t* token) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    block_list_release(obj, token);
    return false;
  }
  return true;
}

void block_list_release(McObj* obj, uint8_t* token) {
  if (*token != 0 && obj != nullptr) unlockMcObjParArray(obj, *token);
  *token = 0;
}

BlockListEnd block_list_poll(McObj* obj) {
  if (lockMcObj(obj) == 0) return BlockListEnd::kPending;
  const ParList& pl = obj->par_list;
  BlockListEnd end = BlockListEnd::kPending;
  if (pl.done != 0) {
    end = BlockListEnd::kDone;
  } else if (pl.error != 0) {
    end = BlockListEnd::kError;
  } else if (pl.refused != 0) {
    end = BlockListEnd::kRefused;
  }
  unlockMcObj(obj);
  return end;
}

uint16_t block_cyclic_read(const BlockCyclicRead& r, const CyclicChannelEntry* entries,
                           uint32_t count, uint16_t fb_number, uint16_t* error) {
  CyclicChannelRequest q{};
  q.axis_input = r.input;
  q.axis = r.axis;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = *r.step;
  for (uint32_t i = 0; i < count && i < mcCYC_ENTRIES; ++i) q.entries[i] = entries[i];
  q.cycl_token = *r.cycl_token;
  q.par_list_token = *r.list_token;
  q.enable = r.enable;
  q.latched_command = 1;  // no Execute to restart on
  q.busy = r.busy;
  const uint16_t answer = CyclicReadInit(&q, fb_number);
  *r.cycl_token = q.cycl_token;
  *r.list_token = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
    case mcCYC_RELEASED:
      break;
    case mcCYC_ERROR:
      *error = q.ErrorID != 0 ? q.ErrorID : mcERR_PAR_LIST_TRANSFER;
      break;
    case mcCYC_REFUSED:
      *error = mcERR_PAR_LIST_TRANSFER;
      break;
    default:
      *r.step = q.step;
      break;
  }
  return answer;
}

}  // namespace mc
