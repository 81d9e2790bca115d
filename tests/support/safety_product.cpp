// The simulated safety product (see safety_product.h).
#include "safety_product.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "oz/logbook.h"
#include "oz/plk.h"

namespace fixtures {

// Stops at the first point the stack refuses; the points added before it stay on the node.
bool add_safety_points(uint32_t bus, uint32_t node, const std::vector<SafetyPoint>& points) {
  for (const SafetyPoint& p : points) {
    oz::PlkDataPointConfig d;
    d.module = p.module;
    d.name = p.output ? "SekOUT" : "SekIN";
    d.direction = p.direction != 0 ? p.direction
                                   : (p.output ? PLK_DIRECTION_OUTPUT : PLK_DIRECTION_INPUT);
    d.offset = p.offset;
    d.length = p.length;
    if (!oz::add_plk_node_data_point(bus, node, d)) return false;
  }
  return true;
}

// Lays out an entry whose data starts at byte 88: the header holds text offset, text length and
// event, the data holds code, channel and info at 13, 15 and 17. The default offset 24 puts the
// text at byte 112, behind these fields.
std::vector<uint8_t> safety_log_bytes(const SafetyLogEntry& e) {
  constexpr uint32_t kData = 88;
  std::vector<uint8_t> b(kData + e.text_offset + e.text.size(), 0);
  // An explicit text_length goes into the header even if it differs from the real text, which lets
  // a test write an inconsistent entry.
  const auto length = e.text_length != 0xFFFFFFFF ? e.text_length
                                                  : static_cast<uint32_t>(e.text.size());
  moviq::put_u32le(b.data() + 16, e.text_offset);
  moviq::put_u32le(b.data() + 20, length);
  moviq::put_u32le(b.data() + 40, e.event);
  // The fixed fields end at data byte 21, so a small text offset with a short text still needs
  // room for them.
  if (b.size() < kData + 21) b.resize(kData + 21, 0);
  moviq::put_u16le(b.data() + kData + 13, e.code);
  moviq::put_u16le(b.data() + kData + 15, e.channel);
  moviq::put_u32le(b.data() + kData + 17, e.info);
  if (!e.text.empty()) std::memcpy(b.data() + kData + e.text_offset, e.text.data(), e.text.size());
  return b;
}

// The logbook is looked up on every call, so no ident outlives a controller restart.
bool write_safety_log(const SafetyLogEntry& entry) {
  uint32_t ident = 0;
  uint32_t index = 0;
  if (oz_OzLogGetInfo("$safety", &ident, &index) != 0) return false;
  const std::vector<uint8_t> bytes = safety_log_bytes(entry);
  return oz_OzLogWrite(ident, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
}

uint16_t safety_action(NcObjRecord* object, uint32_t kind, void* answer, uint32_t size) {
  return object->action_table->skr_action_hw(object, kind, answer, size);
}

}  // namespace fixtures
