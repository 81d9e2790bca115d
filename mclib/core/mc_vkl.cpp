// The drive function-block resources (see mc_vkl.h).
#include "mc_vkl.h"

#include <cstring>

#include "mc_frame.h"

namespace mc {

namespace {

constexpr uint16_t kParIDUpperBank = 0x7800;  // ParID base of instances 8..15
constexpr uint16_t kParIDsPerType = 512;
constexpr uint8_t kParIDsPerParameter = 8;
constexpr uint8_t kParametersPerType = kParIDsPerType / kParIDsPerParameter;
constexpr uint8_t kLastTag = 255;  // reaching it means no tag is left

// Drive function-block type of kinds 1..20 (0: no block allocates the kind).
constexpr uint16_t kDriveType[mcVKL_KINDS + 1] = {
    0,                    // (no kind 0)
    0,  7,  21, 13, 16,   // 1..5: -, arith, camcon, cmp, curve
    14, 0,  0,  9,  0,    // 6..10: delay, -, -, evwr, -
    0,  19, 6,  10, 22,   // 11..15: -, latch, logic, mpgen, mux
    15, 8,  0,  25, 27,   // 16..20: pid, var, -, bit, count
};

bool count_valid(uint16_t count) { return count >= 1 && count <= mcVKL_SLOTS; }

// Null when the axis has no McObj or its McObj no McMod; SelectVklResource turns both into the
// axis error.
McMod* mod_of(const MOVIQAXIS_typ* axis) {
  const McObj* obj = mc_obj_of(axis);
  return obj != nullptr ? obj->mc_mod : nullptr;
}

}  // namespace

uint16_t SelectVklResource(const MOVIQAXIS_typ* axis, uint16_t kind, VklResourceTable* table) {
  table->use = nullptr;
  table->owners = nullptr;
  if (kind < 1 || kind > mcVKL_KINDS) return mcERR_VKL_KIND;
  McMod* mod = mod_of(axis);
  if (mod == nullptr) return mcERR_AXIS_INVALID;
  table->use = &mod->vkl_use[kind - 1];
  table->owners = &mod->vkl_owners[kind - 1];
  return 0;
}

// Slots are handed out from 7 downwards, and in_use is both the fill count and the cursor. In an
// empty table a request for 2 takes slots 7 and 6 and returns 6; a following one for 3 takes 5, 4
// and 3 and returns 3. This works because single slots are never given back.
uint16_t VklAlloc(uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number, uint16_t kind,
                  uint16_t count, uint8_t* first) {
  *first = 0;
  if (!count_valid(count)) return mcERR_VKL_COUNT;
  VklResourceTable t{};
  if (const uint16_t r = SelectVklResource(axis, kind, &t); r != 0) return r;
  // Checked before the tag is drawn, so a request that finds too few slots uses up no tag.
  if (mcVKL_SLOTS - t.use->in_use < count) return mcERR_VKL_NOT_FREE;
  uint8_t owner_tag = 0;
  if (tag != nullptr) {
    if (*tag == 0) {
      // Exhaustion is sticky: once the counter reached the last tag no
      // further tag is handed out, so no two owners ever share one.
      uint8_t& counter = mod_of(axis)->owner_tag_counter;
      if (counter == kLastTag) return mcERR_VKL_NOT_FREE;
      ++counter;
      // With the counter at 253 the block gets tag 254; the next request moves it to 255 and is
      // refused.
      if (counter == kLastTag) return mcERR_VKL_NOT_FREE;
      *tag = counter;
    }
    owner_tag = *tag;
  }
  for (uint16_t i = 0; i < count; ++i) {
    ++t.use->in_use;
    const uint32_t s = mcVKL_SLOTS - t.use->in_use;
    t.use->tag[s] = owner_tag;
    // Only the low byte of the FB number is kept, so VklFind has to narrow its number in the same
    // way before comparing.
    t.use->fb[s] = static_cast<uint8_t>(fb_number);
    t.owners->axis[s] = axis;
  }
  *first = static_cast<uint8_t>(mcVKL_SLOTS - t.use->in_use);
  return 0;
}

uint16_t VklFind(const uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number,
                 uint16_t kind, uint16_t count, uint8_t* first) {
  *first = 0;
  if (!count_valid(count)) return mcERR_VKL_COUNT;
  VklResourceTable t{};
  if (const uint16_t r = SelectVklResource(axis, kind, &t); r != 0) return r;
  const auto matches = [&](uint32_t s) {
    return t.use->fb[s] == static_cast<uint8_t>(fb_number) && t.owners->axis[s] == axis &&
           (tag == nullptr || t.use->tag[s] == *tag);
  };
  // The first run of matching slots, scanned from slot 7 down.
  uint32_t run = 0;
  uint32_t lowest = 0;
  // Limited to the table size, because a larger value would make the unsigned lower bound of the
  // scan wrap around.
  const uint32_t in_use = t.use->in_use <= mcVKL_SLOTS ? t.use->in_use : mcVKL_SLOTS;
  for (uint32_t s = mcVKL_SLOTS; s-- > mcVKL_SLOTS - in_use;) {
    if (matches(s)) {
      ++run;
      lowest = s;
    } else if (run != 0) {
      // The scan ends at the first foreign slot after the run, so slots of the same owner further
      // down are not counted.
      break;
    }
  }
  if (run == 0) return mcVKL_NOT_HELD;
  // Two allocations of one owner that lie side by side count as one run: after 2 and 2 slots, a
  // search for 2 finds 4 and fails.
  if (run != count) return mcERR_VKL_COUNT;
  *first = static_cast<uint8_t>(lowest);
  return 0;
}

uint16_t VklFindAlloc(uint8_t* tag, const MOVIQAXIS_typ* axis, uint16_t fb_number,
                      uint16_t kind, uint16_t count, uint8_t* first) {
  const uint16_t r = VklFind(tag, axis, fb_number, kind, count, first);
  // Only a caller without slots gets new ones. A run of the wrong length is reported, not topped
  // up.
  if (r != mcVKL_NOT_HELD) return r;
  return VklAlloc(tag, axis, fb_number, kind, count, first);
}

uint16_t VklDriveType(uint16_t kind) { return kind <= mcVKL_KINDS ? kDriveType[kind] : 0; }

// Kind 2 has drive type 7, so slot 3 and parameter 5 give 0x7800 + 3584 + 40 + 3 = 0x862B.
// Parameter 64 would already run into the next type's ParIDs, hence the range check.
uint16_t VklParID(uint16_t kind, uint8_t slot, uint8_t parameter) {
  const uint16_t type = VklDriveType(kind);
  if (type == 0 || slot >= mcVKL_SLOTS || parameter >= kParametersPerType) return 0;
  return static_cast<uint16_t>(kParIDUpperBank + kParIDsPerType * type +
                               kParIDsPerParameter * parameter + slot);
}

bool VklCreated(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  return SelectVklResource(axis, kind, &t) == 0 && slot < mcVKL_SLOTS && t.owners->created[slot] != 0;
}

void VklMarkCreated(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  // Both axes of a drive reach the same table, so the owner entry decides whether this axis may
  // mark the slot.
  if (SelectVklResource(axis, kind, &t) == 0 && slot < mcVKL_SLOTS && t.owners->axis[slot] == axis) {
    t.owners->created[slot] = 1;
  }
}

void clearVklResources(McMod* mod) {
  mod->owner_tag_counter = 0;
  // This also sets in_use to 0, so the next allocation starts at slot 7 again.
  std::memset(mod->vkl_use, 0, sizeof mod->vkl_use);
  std::memset(mod->vkl_owners, 0, sizeof mod->vkl_owners);
  // The cam switches' shared bit blocks are Vkl slots too.
  std::memset(&mod->cam_share_bits, 0, sizeof mod->cam_share_bits);
  std::memset(&mod->cam_share_users, 0, sizeof mod->cam_share_users);
}

}  // namespace mc
