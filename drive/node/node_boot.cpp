// The boot loader and identity of a drive on a POWERLINK node (see
// node_boot.h).
#include "node_boot.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/ncsys_module.h"

namespace drv::node {

namespace {

// What is opened and what is being uploaded are kept apart: a module can stay open for its version
// and date while no upload runs. 0 means none in both.
constexpr uint8_t kOpenBsl = 1;
constexpr uint8_t kOpenNcSys = 2;
constexpr uint8_t kUploadIdent = 1;
constexpr uint8_t kUploadSection = 2;
constexpr uint8_t kUploadMotor = 3;
// The error number takes 2 bytes and the information 4. Lengths in this file leave out the ParID's
// 2 bytes, which stand ahead of the data.
constexpr uint32_t kErrorDataLength = 6;
constexpr uint32_t kModEntryAt[2] = {16, 4};  // identification data: boot loader, NC system
constexpr uint32_t kDateBytes = 5;
constexpr uint32_t kSectionDescription = 0;  // ParID 1013: the module's description
constexpr uint16_t kStartOperatingSystem = 24;  // ParID 1051

// `capacity` counts data bytes like `length` does, so the buffer behind `out` has to hold 2 bytes
// more than that for the ParID.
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
  // Data that does not fit is cut, and the length reports what was really written.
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

// Null when no module is open; callers answer that with kErrReadNotOpen.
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
  // An absent module has length 0, and its version is then reported as 0 whatever the record
  // holds.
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
    // The low half of the byte repeats the low half of its index, so a reader can see a shift:
    // index 0x25 holds 0xA5.
    b->ident_block[i] = static_cast<uint8_t>(0xA0 + (i & 0x0F));
  }
}

uint32_t ident_total(const NodeBoot* b) {
  const uint32_t extra = b->config.faults.ident_extra;
  // The comparison is made before the addition, so a huge `extra` cannot wrap around; the total
  // stays within the block.
  return extra < kIdentBlockMax - kIdentDataSize ? kIdentDataSize + extra : kIdentBlockMax;
}

const uint8_t* upload_source(const NodeBoot* b) {
  if (b->upload == kUploadMotor) return reinterpret_cast<const uint8_t*>(&b->motor_block);
  return b->upload == kUploadIdent ? b->ident_block : b->description;
}

NodeServed read_segment(NodeBoot* b, uint16_t par_id, const Answer& a) {
  const uint32_t remaining = b->upload_total - b->upload_pos;
  const bool last = par_id == kParReadLastSegment;
  // A last segment must take everything that is left. If that does not fit, the whole upload is
  // closed, module included, and the answer names the number of bytes left.
  if (last && remaining > a.capacity) {
    close_reads(b);
    return error(a, kErrOutOfRange, remaining);
  }
  const uint32_t n = remaining < a.capacity ? remaining : a.capacity;
  // Data is taken before the position moves and before the upload is closed, because both choose
  // the source bytes. With 100 bytes and a capacity of 40, two segments bring 40 each and the last
  // one 20.
  reply(a, par_id, upload_source(b) + b->upload_pos, n);
  b->upload_pos += n;
  // A normal segment that happens to reach the end closes the upload as well. The opened module
  // stays open, so its version and date can still be read.
  if (last || b->upload_pos >= b->upload_total) b->upload = 0;
  return NodeServed::answered;
}

NodeServed open_module(NodeBoot* b, uint16_t par_id, const Answer& a) {
  // An upload in progress would have its description replaced underneath it, so it must be
  // finished or aborted first.
  if (b->upload != 0) return error(a, kErrReadAlreadyOpen, 0);
  const NodeSysModule& m =
      par_id == kParModBsl ? b->config.identity.bsl : b->config.identity.nc_sys;
  if (m.length == 0) return error(a, kErrNoUpload, 0);
  b->opened = par_id == kParModBsl ? kOpenBsl : kOpenNcSys;
  std::memset(b->description, 0, sizeof b->description);
  // Just the hardware type and version are filled in; the rest of the description reads as zeros.
  b->description[kDescHwTypeAt] = m.hw_type;
  b->description[kDescHwVersionAt] = m.hw_version;
  return reply_u32(a, par_id, m.length);
}

// --- Downloads and burns ------------------------------------------------

NodeSysModule& installed(NodeBoot* b, uint16_t par_id) {
  return par_id == kParModBsl ? b->config.identity.bsl : b->config.identity.nc_sys;
}

void close_download(NodeBoot* b) {
  b->download = 0;
  b->download_length = 0;
  b->received.clear();
  // clear() alone keeps the memory of what may be a large image; this asks for its release.
  b->received.shrink_to_fit();
  b->segments = 0;
  b->broadcast_seen = false;
}

// A finished burn becomes the installed module (SW reset, power cycle).
void install_burnt(NodeBoot* b) {
  // Only a burn that was reported as done counts. The status advances when it is read, so a reset
  // before the host has seen the end drops the new module and keeps the old one.
  if (b->burn_status == kBurnDone) installed(b, b->burnt_par_id) = b->burnt;
  b->burn_status = kBurnIdle;
  b->burn_polls_left = 0;
}

NodeServed open_download(NodeBoot* b, uint16_t par_id, const uint8_t* data, uint32_t length,
                         const Answer& a) {
  if (length < 4) return error(a, kErrOutOfRange, 0);
  const uint32_t total = moviq::get_u32le(data);
  // The length is checked before anything is closed, so a refused request leaves a download in
  // progress intact. It also bounds the memory reserved below.
  if (total == 0 || total > kDownloadMax) return error(a, kErrOutOfRange, total);
  close_reads(b);
  close_download(b);
  b->download = par_id;
  b->download_length = total;
  b->received.reserve(total);
  return reply(a, par_id, nullptr, 0);
}

// Keeps a segment's bytes, never more than the announced length.
void take_segment(NodeBoot* b, const uint8_t* data, uint32_t length) {
  // Counted before the fault check, so lost_segment is the number of the segment starting at 1,
  // and 0 loses none. A lost segment is still acknowledged and shows up as missing bytes later.
  ++b->segments;
  if (b->segments == b->config.faults.lost_segment) return;
  const uint32_t room = b->download_length - static_cast<uint32_t>(b->received.size());
  const uint32_t n = length < room ? length : room;
  b->received.insert(b->received.end(), data, data + n);
}

NodeServed write_segment(NodeBoot* b, uint16_t par_id, const uint8_t* data, uint32_t length,
                         const Answer& a) {
  const uint32_t remaining = b->download_length - static_cast<uint32_t>(b->received.size());
  const bool last = par_id == kParWriteLastSegment;
  // The last-segment ParID must be used exactly when the rest fits into one segment. For two full
  // segments and 10 bytes, the first two go as normal segments and the 10 bytes as the last.
  if (!last && remaining <= kSegmentSize) return error(a, kErrWriteAlreadyLast, remaining);
  if (last && remaining > kSegmentSize) return error(a, kErrWriteNotLast, remaining);
  take_segment(b, data, length);
  return reply(a, par_id, nullptr, 0);
}

// Why the image must not be burnt (0: it may).
uint8_t check_image(const NodeBoot* b) {
  namespace os = moviq::ncsys;
  const std::vector<uint8_t>& r = b->received;
  // The order matters: sizes are checked before the header is read, and the description is looked
  // up before its fields are used. The first failing check gives the reason.
  if (r.size() != b->download_length) return kBurnWrongLength;
  if (r.size() < os::kBlockSize || r[os::kBlockType] != os::kTypeModule) return kBurnNoModule;
  const int32_t at = os::description_at(r.data());
  if (at < 0) return kBurnNoModule;
  const uint8_t* desc = r.data() + at;
  // The image names the ParID it belongs to, so a boot loader image cannot be burnt as the NC
  // system or the other way round. Image fields are big-endian, unlike those of the protocol.
  if (moviq::get_u16be(desc + os::kDescParId) != b->download) return kBurnWrongParId;
  if (moviq::get_u32be(r.data() + os::kModuleLength) != b->download_length) {
    return kBurnWrongLength;
  }
  uint8_t lo = 0;
  uint8_t hi = 0;
  os::desc_vantor_range(desc, &lo, &hi);
  const NodeIdentity& id = b->config.identity;
  // Both ends of the range are permitted values, here and for the hardware version.
  if (id.vantor_id < lo || id.vantor_id > hi) return kBurnWrongHardware;
  os::desc_hw_version_range(desc, &lo, &hi);
  if (id.hw_version < lo || id.hw_version > hi) return kBurnWrongHardware;
  return 0;
}

NodeServed start_burn(NodeBoot* b, const Answer& a) {
  namespace os = moviq::ncsys;
  if (b->download == 0) return error(a, kErrWriteNotOpen, 0);
  // A burn before all bytes have arrived is refused with the number still missing, and the
  // download stays open so that they can follow.
  if (b->received.size() < b->download_length) {
    return error(a, kErrWriteNotLast,
                 b->download_length - static_cast<uint32_t>(b->received.size()));
  }
  // A bad image is not refused here: the command is acknowledged and the reason is kept in the
  // status, where the polling host finds it.
  const uint8_t reason = b->config.faults.burn_fails ? uint8_t{kBurnFailed} : check_image(b);
  b->burn_polls_left = b->config.faults.burn_polls;
  b->burnt_par_id = b->download;
  b->burnt = NodeSysModule{};
  if (reason != 0) {
    b->burn_status = static_cast<uint8_t>(kBurnError | reason);
  } else {
    // check_image has already shown that the description exists, so the offset is not negative
    // here. `desc` points into the received bytes, so its fields must be copied before
    // close_download releases them.
    const uint8_t* desc = b->received.data() + os::description_at(b->received.data());
    NodeSysModule& m = b->burnt;
    m.length = b->download_length;
    m.version = os::desc_version(desc);
    std::memcpy(m.date, desc + os::kDescDate, os::kDescDateBytes);
    m.hw_type = desc[os::kDescHwType];
    m.hw_version = desc[os::kDescHwVersion];
    b->burn_status = kBurnRunning;
  }
  close_download(b);
  return reply(a, kParBurn, nullptr, 0);
}

// 1054: the burn runs for a number of reads, then reports its end (an
// error only then, as a flash reports it).
uint8_t burn_status(NodeBoot* b) {
  // Each read counts as one step of the burn. With burn_polls at 2, two reads report running and
  // the third reports done, or the stored error.
  if (b->burn_status == kBurnIdle || b->burn_status == kBurnDone) return b->burn_status;
  if (b->burn_polls_left > 0) {
    --b->burn_polls_left;
    return kBurnRunning;
  }
  if (b->config.faults.burn_never_ends) return kBurnRunning;
  if (b->burn_status == kBurnRunning) b->burn_status = kBurnDone;
  return b->burn_status;
}

NodeServed serve_read(NodeBoot* b, uint16_t par_id, const Answer& a, uint8_t channel) {
  switch (par_id) {
    case kParMotorData:
      if (b->upload != 0) return error(a, kErrReadAlreadyOpen, 0);
      // A channel without a plate gives an empty one instead of an error. The copy keeps the data
      // unchanged while it is read in segments.
      b->motor_block = channel < kMotorPlates ? b->config.motors[channel] : NodeMotorPlate{};
      b->upload = kUploadMotor;
      b->upload_total = sizeof(NodeMotorPlate);
      b->upload_pos = 0;
      // The answer to opening is the total length; the data follows through the segmented reads.
      return reply_u32(a, par_id, b->upload_total);
    case kParBootState:
      return reply_u16(a, par_id, b->boot_state);
    case kParBurnStatus: {
      const uint8_t status = burn_status(b);
      return reply(a, par_id, &status, 1);
    }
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
      // The reset drops open transfers but not a finished burn: its result is held apart from the
      // download and becomes the installed module here.
      b->boot_state = kBootStateLoader;
      close_reads(b);
      close_download(b);
      install_burnt(b);
      return reply(a, par_id, nullptr, 0);
    case kParModBsl:
    case kParModNcSys:
      return open_download(b, par_id, data, length, a);
    case kParWriteSegment:
    case kParWriteLastSegment:
      if (b->download == 0) return NodeServed::firmware;
      return write_segment(b, par_id, data, length, a);
    case kParWriteAbort:
      if (b->download == 0) return NodeServed::firmware;
      close_download(b);
      return reply(a, par_id, nullptr, 0);
    case kParBurn:
      return start_burn(b, a);
    case kParChangeBootState:
      // The length is tested first, here and in the answer, so a short write is never read beyond
      // its end; it is answered with 0 as the information.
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
      // The write just selects the section. Its bytes are those open_module prepared, which is why
      // a module has to be open.
      b->upload = kUploadSection;
      b->upload_total = kDescriptionSize;
      b->upload_pos = 0;
      return reply(a, par_id, nullptr, 0);
    case kParReadOffset: {
      if (b->upload == 0) return NodeServed::firmware;
      const uint32_t offset = length >= 4 ? moviq::get_u32le(data) : 0xFFFFFFFF;
      // An offset equal to the total is accepted and leaves nothing to read; for any error the
      // answer names the total.
      if (length < 4 || offset > b->upload_total) return error(a, kErrOutOfRange, b->upload_total);
      b->upload_pos = offset;
      return reply(a, par_id, nullptr, 0);
    }
    case kParReadAbort:
      // With neither an upload nor a module open, the abort is meant for the firmware's own reads.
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

void node_boot_power_cycle(NodeBoot* boot) {
  if (boot == nullptr) return;
  // Must come first: the installed modules are part of the configuration, which is the one thing
  // that survives the power cycle.
  install_burnt(boot);
  // A copy is needed because power-on clears the whole record, and a reference to boot->config
  // would be cleared along with it.
  const NodeBootConfig flash = boot->config;
  node_boot_power_on(boot, flash);
}

void node_boot_broadcast(NodeBoot* boot, uint8_t sequence, uint16_t par_id, const uint8_t* data,
                         uint32_t length) {
  if (boot == nullptr || data == nullptr || par_id != kParWriteSegment || boot->download == 0) {
    return;
  }
  // A repeated broadcast carries the same sequence number and is dropped, or its bytes would be
  // stored twice. The flag is needed because before the first broadcast no number is known.
  if (boot->broadcast_seen && boot->broadcast_sequence == sequence) return;
  const uint32_t remaining =
      boot->download_length - static_cast<uint32_t>(boot->received.size());
  // The final segment is not taken from a broadcast; it has to come as an answered write, through
  // which the host learns that it arrived.
  if (remaining <= kSegmentSize) return;
  boot->broadcast_seen = true;
  boot->broadcast_sequence = sequence;
  take_segment(boot, data, length);
}

NodeServed node_boot_serve(NodeBoot* boot, uint16_t par_id, bool write, const uint8_t* data,
                           uint32_t length, uint8_t* answer, uint32_t capacity,
                           uint32_t* answer_length, uint8_t channel) {
  // A capacity below that of an error answer is turned away here, so error() need not check it.
  // Null data passes with length 0 only, so the handlers must test the length before they read.
  if (boot == nullptr || answer == nullptr || answer_length == nullptr ||
      capacity < kErrorDataLength || (data == nullptr && length != 0)) {
    return NodeServed::firmware;
  }
  const Answer a{answer, capacity, answer_length};
  return write ? serve_write(boot, par_id, data, length, a) : serve_read(boot, par_id, a, channel);
}

}  // namespace drv::node
