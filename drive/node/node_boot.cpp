// The boot loader and identity of a drive on a POWERLINK node (see
// node_boot.h).
#include "node_boot.h"

#include <cstring>

#include "moviq/byte_access.h"

namespace drv::node {

namespace {

constexpr uint8_t kOpenBsl = 1;
constexpr uint8_t kOpenNcSys = 2;
constexpr uint8_t kUploadIdent = 1;
constexpr uint8_t kUploadSection = 2;
constexpr uint32_t kErrorDataLength = 6;
constexpr uint32_t kModEntryAt[2] = {16, 4};  // identification data: boot loader, NC system
constexpr uint32_t kDateBytes = 5;
constexpr uint32_t kSectionDescription = 0;  // ParID 1013: the module's description
constexpr uint16_t kStartOperatingSystem = 24;  // ParID 1051

struct Answer {
  uint8_t* out;
  uint32_t capacity;
  uint32_t* length;
};

NodeServed error(const Answer& a, uint16_t number, uint32_t info) {
  moviq::put_u16le(a.out, kErrAnswerParId);
  moviq::put_u16le(a.out + 2, number);
  moviq::put_u32le(a.out + 4, info);
  *a.length = kErrorDataLength;
  return NodeServed::answered;
}

// An answer of `n` bytes of `data` (null: zeros) for `par_id`.
NodeServed reply(const Answer& a, uint16_t par_id, const uint8_t* data, uint32_t n) {
  if (n > a.capacity) n = a.capacity;
  moviq::put_u16le(a.out, par_id);
  if (data != nullptr) {
    std::memcpy(a.out + 2, data, n);
  } else {
    std::memset(a.out + 2, 0, n);
  }
  *a.length = n;
  return NodeServed::answered;
}

NodeServed reply_u32(const Answer& a, uint16_t par_id, uint32_t value) {
  uint8_t bytes[4];
  moviq::put_u32le(bytes, value);
  return reply(a, par_id, bytes, sizeof bytes);
}

NodeServed reply_u16(const Answer& a, uint16_t par_id, uint16_t value) {
  uint8_t bytes[2];
  moviq::put_u16le(bytes, value);
  return reply(a, par_id, bytes, sizeof bytes);
}

const NodeSysModule* opened_module(const NodeBoot* b) {
  if (b->opened == kOpenBsl) return &b->config.identity.bsl;
  if (b->opened == kOpenNcSys) return &b->config.identity.nc_sys;
  return nullptr;
}

void close_reads(NodeBoot* b) {
  b->upload = 0;
  b->upload_total = 0;
  b->upload_pos = 0;
  b->opened = 0;
}

void put_module_entry(uint8_t* at, const NodeSysModule& m) {
  moviq::put_u32le(at, m.length);
  moviq::put_u16le(at + 4, m.length != 0 ? m.version : 0);
  std::memcpy(at + 6, m.date, sizeof m.date);
}

void build_ident_block(NodeBoot* b) {
  const NodeIdentity& id = b->config.identity;
  std::memset(b->ident_block, 0, sizeof b->ident_block);
  b->ident_block[0] = id.vantor_id;
  b->ident_block[1] = id.hw_version;
  put_module_entry(b->ident_block + kModEntryAt[1], id.nc_sys);
  put_module_entry(b->ident_block + kModEntryAt[0], id.bsl);
  // What a newer drive appends: a recognisable filler.
  for (uint32_t i = kIdentDataSize; i < sizeof b->ident_block; ++i) {
    b->ident_block[i] = static_cast<uint8_t>(0xA0 + (i & 0x0F));
  }
}

uint32_t ident_total(const NodeBoot* b) {
  const uint32_t extra = b->config.faults.ident_extra;
  return extra < kIdentBlockMax - kIdentDataSize ? kIdentDataSize + extra : kIdentBlockMax;
}

const uint8_t* upload_source(const NodeBoot* b) {
  return b->upload == kUploadIdent ? b->ident_block : b->description;
}

NodeServed read_segment(NodeBoot* b, uint16_t par_id, const Answer& a) {
  const uint32_t remaining = b->upload_total - b->upload_pos;
  const bool last = par_id == kParReadLastSegment;
  if (last && remaining > a.capacity) {
    close_reads(b);
    return error(a, kErrOutOfRange, remaining);
  }
  const uint32_t n = remaining < a.capacity ? remaining : a.capacity;
  reply(a, par_id, upload_source(b) + b->upload_pos, n);
  b->upload_pos += n;
  if (last || b->upload_pos >= b->upload_total) b->upload = 0;
  return NodeServed::answered;
}

NodeServed open_module(NodeBoot* b, uint16_t par_id, const Answer& a) {
  if (b->upload != 0) return error(a, kErrReadAlreadyOpen, 0);
  const NodeSysModule& m =
      par_id == kParModBsl ? b->config.identity.bsl : b->config.identity.nc_sys;
  if (m.length == 0) return error(a, kErrNoUpload, 0);
  b->opened = par_id == kParModBsl ? kOpenBsl : kOpenNcSys;
  std::memset(b->description, 0, sizeof b->description);
  b->description[kDescHwTypeAt] = m.hw_type;
  b->description[kDescHwVersionAt] = m.hw_version;
  return reply_u32(a, par_id, m.length);
}

NodeServed serve_read(NodeBoot* b, uint16_t par_id, const Answer& a) {
  switch (par_id) {
    case kParBootState:
      return reply_u16(a, par_id, b->boot_state);
    case kParBurnStatus:
      return reply(a, par_id, nullptr, 1);
    case kParIdentData:
      if (b->config.faults.no_ident_data) return error(a, kErrInvalidParId, 0);
      if (b->upload != 0) return error(a, kErrReadAlreadyOpen, 0);
      build_ident_block(b);
      b->upload = kUploadIdent;
      b->upload_total = ident_total(b);
      b->upload_pos = 0;
      return reply_u32(a, par_id, b->upload_total);
    case kParModBsl:
    case kParModNcSys:
      return open_module(b, par_id, a);
    case kParModVersion:
    case kParModDate: {
      const NodeSysModule* m = opened_module(b);
      if (m == nullptr) return error(a, kErrReadNotOpen, 0);
      return par_id == kParModVersion ? reply_u16(a, par_id, m->version)
                                      : reply(a, par_id, m->date, kDateBytes);
    }
    // The segmented reads are the layer's while it has an upload open, the
    // firmware's (its own data blocks) otherwise.
    case kParReadRemaining:
      if (b->upload == 0) return NodeServed::firmware;
      return reply_u32(a, par_id, b->upload_total - b->upload_pos);
    case kParReadSegment:
    case kParReadLastSegment:
      if (b->upload == 0) return NodeServed::firmware;
      return read_segment(b, par_id, a);
    default:
      return NodeServed::firmware;
  }
}

NodeServed serve_write(NodeBoot* b, uint16_t par_id, const uint8_t* data, uint32_t length,
                       const Answer& a) {
  switch (par_id) {
    case kParSwReset:
      b->boot_state = kBootStateLoader;
      close_reads(b);
      return reply(a, par_id, nullptr, 0);
    case kParChangeBootState:
      if (length < 2 || moviq::get_u16le(data) != kStartOperatingSystem) {
        return error(a, kErrOutOfRange, length < 2 ? 0 : moviq::get_u16le(data));
      }
      // Without an operating system the drive stays in its boot loader.
      if (b->config.identity.nc_sys.length != 0) b->boot_state = kBootStateOperating;
      return reply(a, par_id, nullptr, 0);
    case kParModSection:
      if (b->config.faults.no_section) return error(a, kErrInvalidParId, 0);
      if (opened_module(b) == nullptr) return error(a, kErrReadNotOpen, 0);
      if (length < 4 || moviq::get_u32le(data) != kSectionDescription) {
        return error(a, kErrOutOfRange, length < 4 ? 0 : moviq::get_u32le(data));
      }
      b->upload = kUploadSection;
      b->upload_total = kDescriptionSize;
      b->upload_pos = 0;
      return reply(a, par_id, nullptr, 0);
    case kParReadOffset: {
      if (b->upload == 0) return NodeServed::firmware;
      const uint32_t offset = length >= 4 ? moviq::get_u32le(data) : 0xFFFFFFFF;
      if (length < 4 || offset > b->upload_total) return error(a, kErrOutOfRange, b->upload_total);
      b->upload_pos = offset;
      return reply(a, par_id, nullptr, 0);
    }
    case kParReadAbort:
      if (b->upload == 0 && b->opened == 0) return NodeServed::firmware;
      close_reads(b);
      return reply(a, par_id, nullptr, 0);
    default:
      return NodeServed::firmware;
  }
}

}  // namespace

void node_boot_power_on(NodeBoot* boot, const NodeBootConfig& config) {
  *boot = NodeBoot{};
  boot->config = config;
}

NodeServed node_boot_serve(NodeBoot* boot, uint16_t par_id, bool write, const uint8_t* data,
                           uint32_t length, uint8_t* answer, uint32_t capacity,
                           uint32_t* answer_length) {
  if (boot == nullptr || answer == nullptr || answer_length == nullptr ||
      capacity < kErrorDataLength || (data == nullptr && length != 0)) {
    return NodeServed::firmware;
  }
  const Answer a{answer, capacity, answer_length};
  return write ? serve_write(boot, par_id, data, length, a) : serve_read(boot, par_id, a);
}

}  // namespace drv::node
