/*
 * Reads and drives the motion manager's link interface from outside, as a tool would, using byte
 * offsets into memory instead of the manager's own types. The path starts at the anchor chain,
 * where the link block is found; a request is raised there, and once the block is marked as
 * linked, its data yields a table of object entries. Each entry carries the address of a user
 * structure, and commands and exclusive switching are written into a control area at a
 * type-dependent offset inside it. The area functions need only an entry, while the link accessors
 * share the block pointer, which must be valid before they are called.
 */
#include "nc_test_client.h"

#include <cstring>

namespace fixtures {

namespace {

// The tool's own view of the formats: byte offsets only.
constexpr uint32_t kChainHead = 16;  // anchor block
constexpr uint32_t kElementOwner = 1;
constexpr uint32_t kElementNext = 10;
constexpr uint32_t kElementLinkBlock = 40;
constexpr uint8_t kOwnerMotion = 0x80;

constexpr uint32_t kListBuilt = 0;  // link block
constexpr uint32_t kBlockVersion = 2;
constexpr uint32_t kCfgData = 30;
constexpr uint32_t kCfgLength = 34;
constexpr uint32_t kRequest = 4;
constexpr uint32_t kError = 6;
constexpr uint32_t kOsStatus = 8;
constexpr uint32_t kData = 10;
constexpr uint32_t kMark1 = 14;
constexpr uint32_t kMark2 = 16;
constexpr uint32_t kCtrl = 68;

constexpr uint32_t kVersion = 4;  // link data
constexpr uint32_t kManError = 6;
constexpr uint32_t kCount = 8;
constexpr uint32_t kEntries = 10;
constexpr uint32_t kEntrySize = 24;

// Low byte first and byte by byte, so any alignment will do: bytes 0x98, 0xBA read as 0xBA98.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// In halves, low half first, as a tool reads a field that is not aligned.
uint32_t u32(const uint8_t* p) { return uint32_t{u16(p)} | (uint32_t{u16(p + 2)} << 16); }
// Addresses in these formats are 32 bits wide, so whatever they name must lie in the low 4 GiB;
// address 0 becomes a null pointer.
uint8_t* at(uint32_t address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

}  // namespace

uint8_t* NcTestClient::find_link_block(const uint8_t* anchor_block) {
  int guard = 0;
  // The guard ends the search after 64 elements, so a chain that loops gives null instead of
  // hanging the test.
  for (const uint8_t* e = at(u32(anchor_block + kChainHead)); e != nullptr && guard < 64;
       e = at(u32(e + kElementNext)), ++guard) {
    if (e[kElementOwner] == kOwnerMotion) return at(u32(e + kElementLinkBlock));
  }
  return nullptr;
}

void NcTestClient::request() {
  block_[kRequest] = 1;
  block_[kRequest + 1] = 0;
}
uint16_t NcTestClient::request_word() const { return u16(block_ + kRequest); }
bool NcTestClient::list_built() const { return block_[kListBuilt] == 1; }
uint16_t NcTestClient::version() const { return u16(block_ + kBlockVersion); }
uint32_t NcTestClient::cfg_address() const { return u32(block_ + kCfgData); }
uint32_t NcTestClient::cfg_length() const { return u32(block_ + kCfgLength); }
uint16_t NcTestClient::link_error() const { return u16(block_ + kError); }
uint16_t NcTestClient::os_status() const { return u16(block_ + kOsStatus); }
uint32_t NcTestClient::data_address() const { return u32(block_ + kData); }
uint32_t NcTestClient::ctrl_address() const { return u32(block_ + kCtrl); }
bool NcTestClient::linked() const {
  // Both marks and a non-zero data address are required; data() relies on this before it follows
  // the address.
  return u16(block_ + kMark1) == 0xBA98 && u16(block_ + kMark2) == 0xFEDC && data_address() != 0;
}

uint8_t* NcTestClient::data() const { return linked() ? at(data_address()) : nullptr; }
// Until linked, this and the next two accessors answer 0, which linked data may hold as well;
// linked() tells the cases apart.
uint16_t NcTestClient::data_version() const { return linked() ? u16(data() + kVersion) : 0; }
uint16_t NcTestClient::data_man_error() const { return linked() ? u16(data() + kManError) : 0; }
uint16_t NcTestClient::count() const { return linked() ? u16(data() + kCount) : 0; }

std::vector<NcTestEntry> NcTestClient::entries() const {
  std::vector<NcTestEntry> out;
  const uint8_t* d = data();
  if (d == nullptr) return out;
  for (uint16_t i = 0; i < count(); ++i) {
    // Entries follow a 10-byte head at a stride of 24: entry 2 starts at 10 + 48 = 58.
    const uint8_t* e = d + kEntries + kEntrySize * i;
    NcTestEntry x;
    x.type = u16(e);
    x.node = e[2];
    x.channel = e[3];
    x.if_index = e[4];
    x.zero = e[5];
    x.if_code = u16(e + 6);
    x.cfg_error = u16(e + 8);
    x.user = u32(e + 10);
    const auto* name = reinterpret_cast<const char*>(e + 14);
    // The name fills the entry's last 10 bytes and has no terminator when all are used, so the
    // length is bounded.
    x.name.assign(name, strnlen(name, 10));
    out.push_back(x);
  }
  return out;
}

uint32_t NcTestClient::area_offset(uint16_t type) {
  switch (type) {
    case 1:
    case 4:
      return 1168;
    case 3:
      return 288;
    case 11:
      return 1052;
    // Offset 0 stands for "no control area"; read_area and command() check for it before touching
    // memory.
    default:
      return 0;
  }
}

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

NcTestAreaState read_area(uint32_t structure, uint32_t offset) {
  NcTestAreaState out;
  // Without an area or a structure the caller gets a default state, not a read from a low address.
  if (offset == 0 || structure == 0) return out;
  const uint8_t* a = at(structure + offset);
  out.switch_cmd = u16(a);
  out.request = u16(a + 2);
  out.status = u16(a + 8);
  out.response = u16(a + 10);
  out.structure = u32(a + 12);
  return out;
}

bool is_axis(uint16_t type) { return type == 1 || type == 4; }

}  // namespace

// An axis's own area can point to another structure, which counts only in status 1 or 3 and when
// non-zero. With user 0x1000 and structure 0x2000, status 3 gives 0x2000 and status 2 gives
// 0x1000. Other types always use their own.
uint32_t NcTestClient::structure_in_use(const NcTestEntry& entry) {
  if (!is_axis(entry.type)) return entry.user;
  const NcTestAreaState own = area(entry);
  const bool held = own.status == 1 || own.status == 3;
  return held && own.structure != 0 ? own.structure : entry.user;
}

bool NcTestClient::switch_exclusive(const NcTestEntry& entry, bool on) {
  if (!is_axis(entry.type) || entry.user == 0) return false;
  // The switch word is the first of the area: 1 switches on, 2 off. True means only that it was
  // written; the outcome shows in area().
  put16(at(structure_in_use(entry) + area_offset(entry.type)), on ? 1 : 2);
  return true;
}

bool NcTestClient::command(const NcTestEntry& entry, uint16_t subject, uint16_t action) {
  const uint32_t offset = area_offset(entry.type);
  if (offset == 0 || entry.user == 0) return false;
  uint8_t* a = at(structure_in_use(entry) + offset);
  put16(a + 4, subject);
  put16(a + 6, action);
  // The request word goes last, so subject and action are already in place when the request is
  // raised.
  put16(a + 2, 1);
  return true;
}

// Reads the entry's own structure even while another is in use, which structure_in_use() depends
// on; area_in_use() reads where command() writes.
NcTestAreaState NcTestClient::area(const NcTestEntry& entry) {
  return read_area(entry.user, area_offset(entry.type));
}

NcTestAreaState NcTestClient::area_in_use(const NcTestEntry& entry) {
  return read_area(structure_in_use(entry), area_offset(entry.type));
}

}  // namespace fixtures
