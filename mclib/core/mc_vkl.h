// The drive function-block resources of a drive channel: which library
// block owns which instance of the upper bank (8..15) of the drive's
// function-block types. Blocks that build their function in the drive
// (touch probe, cyclic and event moves, power meter, the couplings...)
// allocate slots of a resource kind here, create the drive instances by
// their ParIDs and find them again on later calls.
//
// A resource is identified by (owner tag, FB number, axis). The tag tells
// several instances of one block kind on one axis apart: it lives in a byte
// of the block's instance, 0 until the block gets one. Slots are never
// given back one by one; the channel's tables and its tag counter are
// zeroed together when the drive restarts (clearVklResources), and the
// owners then find nothing and allocate again.
//
// The functions take no lock: the caller holds lockMcModVkl of the axis's
// drive channel around them. The real and the virtual axis of a drive share
// one set of tables.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// Results besides 0.
enum McVklResult : uint16_t {
  mcERR_VKL_KIND = 29232,       // "Internal error: Invalid VKL resource type "
  mcERR_VKL_NOT_FREE = 29233,   // "VKL resources of required type not available"
  mcERR_VKL_COUNT = 29234,      // "Internal error: Number of requested VKL resources is not available"
  mcVKL_NOT_HELD = 0xFFFF,      // VklFind: the caller holds no slot of the kind
};

// Resource kinds (1..20) the library's blocks allocate, by their drive
// block type.
enum McVklKind : uint16_t {
  mcVKL_ARITH = 2,
  mcVKL_CAMCON = 3,
  mcVKL_CMP = 4,
  mcVKL_CURVE = 5,
  mcVKL_DELAY = 6,
  mcVKL_EVWR = 9,
  mcVKL_LATCH = 12,
  mcVKL_LOGIC = 13,
  mcVKL_MPGEN = 14,
  mcVKL_MUX = 15,
  mcVKL_PID = 16,
  mcVKL_VAR = 17,
  mcVKL_BIT = 19,
  mcVKL_COUNT_KIND = 20,
};

// The drive's block-create ParID: a parameter-list entry of it whose value
// is a ParID of a held slot creates that drive instance; its owner then sets
// the slot's created byte.
inline constexpr uint16_t mcPARID_FB_CREATE = 777;

// The table of one kind: its two parts in the McMod.
struct VklResourceTable {
  VklSlotUse* use;
  VklSlotOwners* owners;
};

// 0 and the kind's table of the axis's drive channel; 29232 for a kind
// outside 1..20, 29200 for an axis the library does not serve.
uint16_t SelectVklResource(const MOVIQAXIS_typ* axis, uint16_t kind, VklResourceTable* table);

// Allocates `count` consecutive slots: 0 with the lowest slot of the run in
// *first. `tag` is the block's tag byte (a new tag is handed out into it
// while it is 0) or null (the slots get tag 0). 29234 count outside 1..8,
// 29232 bad kind, 29233 too few free slots or no tag left (tags are not
// handed out again after 254 until the tables are zeroed). *first is 0 on
// every failure, which leaves the table unchanged.
uint16_t VklAlloc(uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number, uint16_t kind,
                  uint16_t count, uint8_t* first);
// Finds the slots the caller holds: 0 with the lowest slot of its run,
// 0xFFFF when it holds none, 29234 when its run is not `count` long (or the
// count is outside 1..8), 29232 bad kind. With a tag byte only slots of that
// tag match (tag 0 too), without one any tag does.
uint16_t VklFind(const uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number,
                 uint16_t kind, uint16_t count, uint8_t* first);
// VklFind, and VklAlloc when the caller holds nothing yet.
uint16_t VklFindAlloc(uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number,
                      uint16_t kind, uint16_t count, uint8_t* first);

// The drive's function-block type of a resource kind, 0 for the kinds no
// block allocates (1, 7, 8, 10, 11, 18) and outside 1..20.
uint16_t VklDriveType(uint16_t kind);
// The ParID of parameter `parameter` (0..63) of slot `slot` (0..7) of a
// kind: 0x7800 + 512 x drive type + 8 x parameter + slot, the drive's ParID
// of that parameter of instance 8 + slot. 0 for a kind without drive type,
// a slot or parameter out of range.
uint16_t VklParID(uint16_t kind, uint8_t slot, uint8_t parameter);

// The created byte of a resource slot: set once the drive took the create
// request of the slot's block, and only by a block of the slot's axis.
bool VklCreated(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot);
void VklMarkCreated(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot);

// Zeroes the channel's tables and its owner-tag counter (drive restart).
void clearVklResources(McMod* mod);

}  // namespace mc
