// A simulated safety product, as far as the manager meets it: the safety
// data points of drive nodes and the bytes it plays in their images, the
// entries it writes into the OS logbook "$safety", and its OS service's
// calls of slot 2 of an object's action table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moviq/nc_object.h"

namespace fixtures {

// One safety data point of a node: "SekOUT" or "SekIN" of the node's
// module-wide "Sekuron1" or of a channel's own "SS<n>".
struct SafetyPoint {
  std::string module;  // "Sekuron1" or "SS1".."SS3"
  bool output = false;  // SekOUT, else SekIN
  uint32_t direction = 0;  // PLK_DIRECTION_*; 0: SekOUT an output, SekIN an input
  uint32_t offset = 0;  // in the node's image
  uint32_t length = 0;  // bytes of the data point with its frame overhead
};

// Gives node `node` of the interface on `bus` the data points (before the
// manager maps the node). False when the stack refuses one.
bool add_safety_points(uint32_t bus, uint32_t node, const std::vector<SafetyPoint>& points);

// The length in bytes of a data point that carries `payload` bytes: the
// frame overhead grows from 224 bits on.
inline uint32_t safety_point_length(uint32_t payload) {
  return 16 * payload + 88 < 224 ? 2 * payload + 11 : 2 * payload + 13;
}

// A logbook entry of the safety product.
struct SafetyLogEntry {
  uint32_t event = 0x1C401;
  std::string text;       // the reporting data point's name, ':' and what follows
  uint16_t code = 0;
  uint16_t channel = 0;   // 1-based axis channel of a module-wide data point
  uint32_t info = 0;
  uint32_t text_offset = 24;  // where the text lies behind the entry's data
  uint32_t text_length = 0xFFFFFFFF;  // as the entry says: the text's own by default
};

// The entry as the OS logbook delivers it.
std::vector<uint8_t> safety_log_bytes(const SafetyLogEntry& entry);

// Appends the entry to "$safety" of the running controller; false when the
// logbook does not exist.
bool write_safety_log(const SafetyLogEntry& entry);

// What the safety product's OS service does: calls slot 2 of the object's
// action table.
uint16_t safety_action(NcObjRecord* object, uint32_t kind, void* answer, uint32_t size);

}  // namespace fixtures
