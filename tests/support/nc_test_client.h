// An in-process NC-test tool: it does only what an outside commissioning
// tool does with the manager. It finds the NC-test link block through the
// motion manager's element of the OS anchor chain (bytes 40..43), asks for
// the link, and reads the link data and their entries byte by byte, as a
// tool that knows only the byte formats. 32-bit fields that are not aligned
// are read in u16 halves, low half first. Nothing leaves the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct NcTestEntry {
  uint16_t type = 0;
  uint8_t node = 0;
  uint8_t channel = 0;
  uint8_t if_index = 0;
  uint8_t zero = 0;  // byte 5
  uint16_t if_code = 0;
  uint16_t cfg_error = 0;
  uint32_t user = 0;  // address of the object's user structure
  std::string name;   // up to 10 characters of the init-parameter module
};

// What the tool reads back from an object's test area.
struct NcTestAreaState {
  uint16_t switch_cmd = 0;
  uint16_t request = 0;
  uint16_t status = 0;  // exclusive status
  uint16_t response = 0;
  uint32_t structure = 0;
};

class NcTestClient {
 public:
  // The tool on a known link block.
  explicit NcTestClient(uint8_t* link_block) : block_(link_block) {}
  // The link block of the motion manager's anchor element (owner 0x80) in
  // the chain of `anchor_block`; null when no manager is published.
  static uint8_t* find_link_block(const uint8_t* anchor_block);

  uint8_t* block() const { return block_; }
  // Writes 1 into the link request word.
  void request();
  uint16_t request_word() const;
  uint16_t link_error() const;
  uint16_t os_status() const;
  // The list's bytes of the link block: built (byte 0), manager version,
  // address and length of the NC configuration data.
  bool list_built() const;
  uint16_t version() const;
  uint32_t cfg_address() const;
  uint32_t cfg_length() const;
  // Both marks are set and the link data's address is not 0.
  bool linked() const;
  uint32_t data_address() const;
  uint32_t ctrl_address() const;

  // The link data's header and entries (only when linked).
  uint16_t data_version() const;
  uint16_t data_man_error() const;
  uint16_t count() const;
  std::vector<NcTestEntry> entries() const;

  // The offset of the test area in the user structure of an object type
  // (axes 1168, module objects 288, multi-axis trace objects 1052), 0 for
  // a type without one.
  static uint32_t area_offset(uint16_t type);
  // The structure the tool works on: for an axis switched on or switching
  // (status 1 or 3 in its own structure) the one whose address the area
  // gives (the copy, or the structure itself without copy); otherwise the
  // object's user structure.
  static uint32_t structure_in_use(const NcTestEntry& entry);
  // Writes an NC action into the test area of the structure in use: subject
  // and action, then the request word. False for a type without a test area.
  static bool command(const NcTestEntry& entry, uint16_t subject, uint16_t action);
  // Asks for exclusive mode on (1) or off (2) in the structure in use.
  // False for objects other than axes and virtual axes.
  static bool switch_exclusive(const NcTestEntry& entry, bool on);
  // The test area of the object's user structure, and of the structure in use.
  static NcTestAreaState area(const NcTestEntry& entry);
  static NcTestAreaState area_in_use(const NcTestEntry& entry);

 private:
  uint8_t* data() const;
  uint8_t* block_;
};

}  // namespace fixtures
