// Data-block transfers of command 606 (see nc_dat_block.h).
#include "nc_dat_block.h"

#include <algorithm>
#include <cstring>

#include "nc_par_table.h"
#include "drive_ident.h"
#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_datmod.h"
#include "nc_err_rec.h"
#include "nc_mod_command.h"
#include "nc_parval.h"
#include "net_trace.h"
#include "oz/modstore.h"

namespace man {

namespace {

// Moves data blocks (cams, parameter sequences and other block ParIDs) between the manager and a
// drive over acyclic requests. A queued or directly passed command becomes a job record, which
// carries module, channel, send function and error record through the helpers. A transfer checks
// its input, writes the index ParIDs or a head holding the index, opens the block and then moves
// it in segments of at most 252 bytes. The done mark and the length go into the user's record only
// after the whole transfer has succeeded. Failures return 1 with the job's error record filled,
// and the command's step is set to done either way.
constexpr uint16_t kBlockCam = 500;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kRead = 0;
constexpr uint8_t kRequester = 0;
constexpr uint8_t kRetries = 3;
constexpr uint16_t kWarningBit = 0x8000;
constexpr uint8_t kTypeIndex = 6;  // data type of an index ParID
constexpr uint8_t kTypeBlockFirst = 13;
constexpr uint8_t kTypeBlockLast = 14;
constexpr uint16_t kSourceFile = 1;
constexpr uint32_t kSegment = ncACYC_SEGMENT_MAX;
constexpr uint32_t kHead = 12;
// Parameter sequences.
constexpr uint32_t kWireEntry = 6;
constexpr uint16_t kLongValueFirst = 0x0C00;  // ParIDs outside take a second entry for 5, 6 bytes
constexpr uint16_t kLongValueLast = 0xF7FF;
constexpr uint16_t kReservedFirst = 0x8400;
constexpr uint16_t kReservedLast = 0xF7FF;
constexpr uint32_t kReservedInfo = 2;
// Six bytes are what two wire entries can carry together: four value bytes in the first and two in
// the second.
constexpr uint32_t kValueMax = 6;
constexpr uint16_t kNoDescriptor = 0xFFFF;

// The top bit of the error number marks a warning: 0x8005 is one, 0x0005 is an error.
bool warning(const NcErrRecord& e) { return (e.error & kWarningBit) != 0; }

// Returns 1 so that a caller can fill the record and leave in one statement. The checking
// functions below work differently: they return the error number itself, and their caller passes
// it to this function.
uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info, uint16_t par_id = 0) {
  *error = NcErrRecord{par_id, number, info};
  return 1;
}

// One acyclic request; a warning answer counts as success (and is cleared).
uint16_t request(const NcDblJob& j, uint16_t par_id, uint8_t kind, uint16_t length,
                 uint16_t response_length) {
  // The answer is collected in a local record, so the job's record is written only on a real
  // failure. The open functions depend on that: they read the drive's error number from the job's
  // record to decide on a second attempt.
  NcErrRecord e{};
  if (j.send(j.module, &e, par_id, kind, length, response_length, kRequester, j.channel,
             kRetries) == 0 ||
      warning(e)) {
    return 0;
  }
  *j.error = e;
  return 1;
}

uint16_t write_u16(const NcDblJob& j, uint16_t par_id, uint16_t value) {
  moviq::put_u16le(acyc_request_data(j.module), value);
  return request(j, par_id, kWrite, 2, 0);
}

// A ParID without a descriptor gives type 0, which matches neither the index type nor the block
// types, so the checks below refuse it.
uint8_t par_type(const NcList* list, uint16_t par_id) {
  const uint8_t* d = ptr_par_desc(list->par_desc, par_id);
  return d != nullptr ? desc_type(d) : 0;
}

// The checks of the section's ParIDs (block ParID and its index ParIDs).
uint16_t transfer_dat_block_idx_ok(const NcList* list, const uint8_t* s) {
  // An index ParID of 0 means that the index is not used. Cam data is stricter than other blocks:
  // the first index must be the cam index ParID, so 0 is refused there, and the second must be 0.
  const uint16_t block = moviq::get_u16le(s + ncDBS_PAR_ID);
  const uint16_t index1 = moviq::get_u16le(s + ncDBS_INDEX1_PAR);
  const uint16_t index2 = moviq::get_u16le(s + ncDBS_INDEX2_PAR);
  const uint8_t type = par_type(list, block);
  if (type < kTypeBlockFirst || type > kTypeBlockLast) return ncERR_DBL_PAR_TYPE;
  if (index1 != 0 && par_type(list, index1) != kTypeIndex) return ncERR_DBL_INDEX1;
  if (index2 != 0 && par_type(list, index2) != kTypeIndex) return ncERR_DBL_INDEX2;
  if (block == ncPAR_CAM_DATA && index1 != ncPAR_CAM_INDEX) return ncERR_DBL_INDEX1;
  if (block == ncPAR_CAM_DATA && index2 != 0) return ncERR_DBL_INDEX2;
  return 0;
}

bool field_empty(const uint8_t* s, uint32_t at) { return s[at] == 0; }

// A name field as a terminated text: false when it fills its field.
bool field_text(const uint8_t* s, uint32_t at, uint32_t size, char* out) {
  const auto* text = reinterpret_cast<const char*>(s + at);
  const size_t n = strnlen(text, size);
  if (n == size) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// Returns 0 or an error number. A name and a valid source kind (0 module, 1 file) are demanded
// only where an object is involved; a plain read needs the address and size of the caller's buffer
// instead.
uint16_t datablock_axstruct_parameter_ok(const NcList* list, const uint8_t* s, uint8_t kind) {
  if ((kind == ncDBLK_DOWNLOAD || kind == ncDBLK_UPLOAD) && field_empty(s, ncDBS_NAME)) {
    return ncERR_DBL_NO_NAME;
  }
  if ((kind == ncDBLK_DOWNLOAD || kind == ncDBLK_UPLOAD) && moviq::get_u16le(s + ncDBS_KIND) > kSourceFile) {
    return ncERR_DATOBJ_KIND;
  }
  if (const uint16_t e = transfer_dat_block_idx_ok(list, s); e != 0) return e;
  if (kind == ncDBLK_READ) {
    if (moviq::get_u32le(s + ncDBS_BUF) == 0) return ncERR_DBL_NO_BUFFER;
    if (moviq::get_u32le(s + ncDBS_BUF_LENGTH) == 0) return ncERR_DBL_NO_BUFFER_LENGTH;
  }
  return 0;
}

uint16_t write_indices(const NcDblJob& j, const uint8_t* s) {
  // The index value lies two bytes behind its ParID in the section. Both callers write the indices
  // before they open the block.
  for (uint32_t at : {ncDBS_INDEX1_PAR, ncDBS_INDEX2_PAR}) {
    const uint16_t par_id = moviq::get_u16le(s + at);
    if (par_id != 0 && write_u16(j, par_id, moviq::get_u16le(s + at + 2)) != 0) return 1;
  }
  return 0;
}

// Opens a download with the block ParID and its u32 length; a drive whose
// block access is still open (error 9) gets 1072 and the opening once more.
uint16_t open_download(const NcDblJob& j, uint16_t block, uint32_t length) {
  for (int attempt = 0;; ++attempt) {
    // The length is placed again on each pass, because the abort request in between goes through
    // the same module and its request buffer. A second refusal, or an error other than the open
    // write, ends the attempt.
    moviq::put_u32le(acyc_request_data(j.module), length);
    if (request(j, block, kWrite, 4, 0) == 0) return 0;
    if (attempt != 0 || j.error->error != ncDRV_ERR_WRITE_OPEN) return 1;
    if (request(j, ncPAR_BLOCK_WRITE_ABORT, kWrite, 0, 0) != 0) return 1;
  }
}

// A segment request of 252 bytes: `n` data bytes behind `head` bytes
// already placed, then zeros.
uint16_t send_segment(const NcDblJob& j, uint16_t par_id, uint32_t head, const uint8_t* data,
                      uint32_t n) {
  // `head` + `n` must not exceed 252, or the size of the zero fill would wrap around. The request
  // is always 252 bytes long, so the drive can learn the true length only from what was sent at
  // the opening. With 96 data bytes and no head, 156 zeros follow.
  uint8_t* out = acyc_request_data(j.module);
  if (n != 0) std::memcpy(out + head, data, n);
  std::memset(out + head + n, 0, kSegment - head - n);
  return request(j, par_id, kWrite, kSegment, 0);
}

// The data in 252-byte segments: 1070, the last 1071.
uint16_t send_segments(const NcDblJob& j, const uint8_t* data, uint32_t length) {
  while (length != 0) {
    // A block that ends exactly on a segment border still closes with the last-segment ParID: 504
    // bytes go out as 252 and 252, the second as the last; 600 go out as 252, 252 and 96. A length
    // of 0 sends no segment.
    const bool last = length <= kSegment;
    const uint32_t n = last ? length : kSegment;
    if (send_segment(j, last ? ncPAR_DBL_WRITE_LAST : ncPAR_DBL_WRITE_SEGMENT, 0, data, n) != 0) {
      return 1;
    }
    data += n;
    length -= n;
  }
  return 0;
}

// ---- download from the section ----

uint16_t download_axstruct(const NcDblJob& j, uint8_t* s) {
  // Downloads a data module or file named in the section. Section and names are checked before the
  // object is fetched, and from there on the steps are chained through `result` instead of
  // returning early, so that the release at the end is reached after a failed request too.
  NcList* list = j.list;
  if (const uint16_t e = datablock_axstruct_parameter_ok(list, s, ncDBLK_DOWNLOAD); e != 0) {
    return fail(j.error, e, 0);
  }
  char name[ncDBS_FIELD];
  char device[ncDBS_FIELD];
  if (!field_text(s, ncDBS_NAME, ncDBS_FIELD, name) ||
      !field_text(s, ncDBS_DEVICE, ncDBS_FIELD, device)) {
    return fail(j.error, ncERR_DATOBJ_NAME, 0);
  }
  const uint16_t block = moviq::get_u16le(s + ncDBS_PAR_ID);
  const bool file = moviq::get_u16le(s + ncDBS_KIND) == kSourceFile;
  const uint8_t type = block == ncPAR_CAM_DATA ? ncMOD_KIND_CAM : ncMOD_KIND_DATA_BLOCK;
  const uint8_t* module = nullptr;
  uint32_t memory_type = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (nc_get_datobj_data(list, j.error, name, file ? ncDATOBJ_FILE : ncDATOBJ_MODULE, device, "",
                         type, &module, &memory_type, &data, &length) != 0) {
    return 1;
  }
  uint16_t result = write_indices(j, s);
  if (result == 0) result = open_download(j, block, length);
  if (result == 0) result = send_segments(j, data, length);
  if (result == 0) {
    s[ncDBS_DONE] = 1;
    moviq::put_u32le(s + ncDBS_LENGTH, length);
    // Only a module has an address to report; for a file these two fields keep what they held. The
    // casts store addresses as 32-bit values, as the section's fields require.
    if (!file) {
      moviq::put_u32le(s + ncDBS_IDENT, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module)));
      moviq::put_u32le(s + ncDBS_MOD_DATA, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    }
  }
  // A file's data was loaded into memory for this transfer and is released here, on success and
  // failure alike. A module's data belongs to the module and must stay.
  if (file) ZkmFreeModuleMemory(data);
  return result;
}

// ---- download from a descriptor ----

uint32_t entry_size(uint16_t format) {
  switch (format) {
    case 0: return 8;
    case 1: return 12;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
  }
}

// The value of sequence entry `i` and its length: 0, or the error number.
uint16_t sequence_value(const NcDblJob& j, const uint8_t* e, uint16_t format, uint8_t* value,
                        uint16_t* length) {
  const uint16_t par_id = moviq::get_u16le(e);
  // ParIDs from 0x8400 to 0xF7FF are accepted only when the request has its library mark set.
  if (par_id >= kReservedFirst && par_id <= kReservedLast && j.request->library == 0) {
    return ncERR_SEQU_RESERVED;
  }
  if (format == 0 || format == 2) {
    const uint8_t* source = e + 4;
    if (format == 0) {
      source = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(e + 4)));
      if (source == nullptr) return ncERR_SEQU_NO_VALUE;
    }
    const uint16_t n = len_par_dat(j.list, par_id);
    // Without a descriptor the length is unknown, so the full six bytes are taken from the source,
    // which must then be readable that far. A known length above six cannot be put on the wire and
    // is refused.
    const uint16_t take = n == kNoDescriptor ? kValueMax : n;
    if (take > kValueMax) return ncERR_SEQU_TOO_LONG;
    std::memcpy(value, source, take);
    *length = take;
    return 0;
  }
  const uint32_t size = format == 1 ? 10 : 14;
  const auto* text = reinterpret_cast<const char*>(e + 2);
  // The terminator has to lie inside the field, which leaves 9 characters in format 1 and 13 in
  // format 3.
  if (strnlen(text, size) == size) return ncERR_SEQU_TEXT_LENGTH;
  uint8_t converted[16] = {};
  uint16_t n = 0;
  if (convert_text_to_wr_dat(j.list, par_id, text, size, converted, sizeof converted, &n) != 0) {
    return ncERR_SEQU_TEXT_PAR;
  }
  if (n > kValueMax) return ncERR_SEQU_TOO_LONG;
  std::memcpy(value, converted, n);
  *length = n;
  return 0;
}

// A six-byte value of ParID 0x0200 takes two entries; the same value of ParID 0x0C00 takes one,
// and so does a value of four bytes or fewer for whichever ParID.
bool takes_second_entry(uint16_t par_id, uint16_t length) {
  return length > 4 && (par_id < kLongValueFirst || par_id > kLongValueLast);
}

// The wire entries of user entry `e` (one or two 6-byte entries): their
// count, or 0 with the error record filled.
uint32_t sequence_wire(const NcDblJob& j, const uint8_t* e, uint16_t format, uint32_t index,
                       uint8_t* wire, bool sending) {
  // `wire` must have room for two entries (12 bytes). The value starts as zeros, so a short one
  // goes out padded: a two-byte value fills the first two value bytes and leaves the others 0.
  uint8_t value[8] = {};
  uint16_t n = 0;
  const uint16_t error = sequence_value(j, e, format, value, &n);
  const uint16_t par_id = moviq::get_u16le(e);
  if (error != 0) {
    // A reserved ParID is reported with a fixed information value; other errors carry the index of
    // the user entry, so that the faulty entry can be found.
    if (error == ncERR_SEQU_RESERVED) fail(j.error, error, kReservedInfo, par_id);
    else fail(j.error, error, index, par_id);
    return 0;
  }
  // The caller runs over the sequence twice, first to check and then to send. Only the sending
  // pass traces, or each entry would appear twice.
  if (sending && j.module->par_trace != 0) {
    // The entry as it goes out: its ParID and value (zeros behind it).
    const NcObjRecord* o = j.requester;
    write_info_net_trace_pardat6B(j.module, ntKIND_NODE, o != nullptr ? static_cast<uint8_t>(o->type) : 0,
                                  o != nullptr ? static_cast<uint8_t>(o->channel) : 0, par_id, value);
  }
  std::memset(wire, 0, 2 * kWireEntry);
  moviq::put_u16le(wire, par_id);
  std::memcpy(wire + 2, value, 4);  // library ParIDs carry at most 4 bytes
  if (!takes_second_entry(par_id, n)) return 1;
  // The second entry keeps ParID 0 and carries bytes 5 and 6. ParID 0x0200 with the value 11 22 33
  // 44 55 66 becomes 00 02 11 22 33 44, then 00 00 55 66 00 00.
  wire[kWireEntry + 2] = value[4];
  wire[kWireEntry + 3] = value[5];
  return 2;
}

// Streams the block (head, then data) into 252-byte frames: the first with
// the block ParID, then 1070, the last 1071.
class FrameWriter {
 public:
  // `total` must equal the sum of all bytes given to put(), because it decides when a full frame
  // may leave. The job is held by reference and has to outlive the writer.
  FrameWriter(const NcDblJob& j, uint16_t block, uint32_t total) : j_(j), block_(block), left_(total) {}
  uint16_t put(const uint8_t* data, uint32_t n) {
    while (n != 0) {
      const uint32_t take = std::min(n, kSegment - fill_);
      std::memcpy(frame_ + fill_, data, take);
      fill_ += take;
      data += take;
      n -= take;
      left_ -= take;
      // A full frame is sent only while more bytes are to come. If it is the end of the block it
      // stays here for finish(), which alone can send it as the last: a total of 504 flushes one
      // frame here and one in finish().
      if (fill_ == kSegment && left_ != 0 && flush(false) != 0) return 1;
    }
    return 0;
  }
  uint16_t finish() { return flush(true); }

 private:
  uint16_t flush(bool last) {
    // The first frame bears the block ParID even when it is also the last, so a block of up to 252
    // bytes is one frame without a closing segment. 600 bytes use the block ParID, the segment
    // ParID and the last-segment ParID in turn.
    const uint16_t par_id = first_ ? block_ : last ? ncPAR_DBL_WRITE_LAST : ncPAR_DBL_WRITE_SEGMENT;
    first_ = false;
    const uint32_t n = fill_;
    fill_ = 0;
    for (int attempt = 0;; ++attempt) {
      // The frame is copied from its own buffer on each attempt, since the request buffer is used
      // by the abort as well. Only the opening frame may be repeated; a failure in a later one
      // ends the transfer.
      std::memcpy(acyc_request_data(j_.module), frame_, n);
      if (send_segment(j_, par_id, n, nullptr, 0) == 0) return 0;
      // The drive's block write is still open from an earlier transfer:
      // abort it and open once more.
      if (par_id != block_ || attempt != 0 || j_.error->error != ncDRV_ERR_WRITE_OPEN) return 1;
      if (request(j_, ncPAR_BLOCK_WRITE_ABORT, kWrite, 0, 0) != 0) return 1;
    }
  }
  const NcDblJob& j_;
  uint16_t block_;
  uint32_t left_;
  uint8_t frame_[kSegment] = {};
  uint32_t fill_ = 0;
  bool first_ = true;
};

// Downloads a cam or a parameter sequence described by a descriptor. Both go out as one stream of
// a 12-byte head and a body; they differ in where the data comes from and in whether it is
// converted to wire entries.
uint16_t download_descriptor(const NcDblJob& j) {
  NcDataBlockRequest* q = j.request;
  uint8_t* d = q->data;
  if (d == nullptr) return fail(j.error, ncERR_DBL_NO_RECORD, 0);
  const bool cam = q->block_kind == kBlockCam;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(
      static_cast<uintptr_t>(moviq::get_u32le(d + ncDBD_DATA)));
  uint32_t length = moviq::get_u32le(d + ncDBD_DATA_LENGTH);
  // A cam may be given by module name or by address, but not by both. With a name, the module
  // supplies data and length, and the length in the descriptor is replaced. For a sequence the
  // name is not looked at.
  if (cam && d[ncDBD_NAME] != 0) {
    if (data != nullptr) return fail(j.error, ncERR_DBL_NAME_OR_DATA, 0);
    char name[ncDBD_NAME_SIZE];
    if (!field_text(d, ncDBD_NAME, ncDBD_NAME_SIZE, name)) return fail(j.error, ncERR_DATOBJ_NAME, 0);
    const uint8_t* module = nullptr;
    uint32_t memory_type = 0;
    uint8_t* found = nullptr;
    if (nc_get_datobj_data(j.list, j.error, name, ncDATOBJ_MODULE, nullptr, nullptr,
                           ncMOD_KIND_CAM, &module, &memory_type, &found, &length) != 0) {
      return 1;
    }
    data = found;
  } else {
    if (data == nullptr) return fail(j.error, ncERR_DBL_NO_DATA, 0);
    if (length == 0) return fail(j.error, ncERR_DBL_NO_LENGTH, 0);
  }
  const uint16_t index = moviq::get_u16le(d + ncDBD_INDEX);
  // Index 0 is accepted only when bit 0 of the options is set.
  if ((moviq::get_u16le(d + ncDBD_OPTIONS) & 1) == 0 && index == 0) {
    return fail(j.error, ncERR_DBL_INDEX_ZERO, 0);
  }
  const uint16_t format = moviq::get_u16le(d + ncDBD_FORMAT);
  uint32_t entries = 0;
  uint32_t count = 0;
  uint8_t wire[2 * kWireEntry];
  if (!cam) {
    const uint32_t size = entry_size(format);
    if (size == 0) return fail(j.error, ncERR_SEQU_FORMAT, 0);
    // The division drops an incomplete entry at the end: 20 bytes in format 0 give two entries,
    // and the remaining 4 bytes are ignored.
    count = length / size;
    // The first pass converts all entries without sending. It finds a bad entry before the drive
    // has been asked for anything, and it counts the wire entries, whose number the head must
    // state before the first of them is sent.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t n = sequence_wire(j, data + i * size, format, i, wire, false);
      if (n == 0) return 1;
      entries += n;
    }
  }
  // The body length counts wire bytes, not user bytes. Three user entries of which one needs two
  // wire entries give 4 * 6 = 24, and with the head the writer gets a total of 36.
  const uint32_t body = cam ? length : entries * kWireEntry;
  uint8_t head[kHead] = {};
  moviq::put_u16le(head, index);
  moviq::put_u32le(head + 2, body);
  FrameWriter out(j, cam ? ncPAR_CAM_INDEX_DATA : ncPAR_SEQU_DATA, kHead + body);
  if (out.put(head, kHead) != 0) return 1;
  if (cam) {
    if (out.put(data, length) != 0) return 1;
  } else {
    const uint32_t size = entry_size(format);
    for (uint32_t i = 0; i < count; ++i) {
      // The entries are converted again rather than kept, which needs no memory for the whole
      // sequence. The user's data must not change between the passes, because the writer's total
      // and the head rest on the counts of the first.
      const uint32_t n = sequence_wire(j, data + i * size, format, i, wire, true);
      if (n == 0 || out.put(wire, n * kWireEntry) != 0) return 1;
    }
  }
  if (out.finish() != 0) return 1;
  // A value other than 0 here is used as a ParID, to which the index is written once the block is
  // complete. If that write fails, the descriptor is not marked done although the block itself was
  // sent.
  if (q->text_format != 0) {
    if (write_u16(j, q->text_format, index) != 0) return 1;
    q->final_sent = 1;
  }
  moviq::put_u32le(d + ncDBD_LENGTH, body);
  d[ncDBD_DONE] = 1;
  return 0;
}

// ---- upload ----

// Opens an upload: the block ParID read answers the total length; a drive
// whose block read is still open (error 8) gets 1062 and the read once more.
uint16_t open_upload(const NcDblJob& j, uint16_t block, uint32_t* length) {
  // `length` is set only on success. As with the download, just one abort and one further attempt
  // are made, and only for the open-read error.
  for (int attempt = 0;; ++attempt) {
    if (request(j, block, kRead, 0, 4) == 0) {
      *length = moviq::get_u32le(acyc_response_data(j.module));
      return 0;
    }
    if (attempt != 0 || j.error->error != ncDRV_ERR_READ_OPEN) return 1;
    if (request(j, ncPAR_BLOCK_READ_ABORT, kWrite, 0, 0) != 0) return 1;
  }
}

// `out` must hold `length` bytes. The last piece is asked for with its exact size: 500 bytes are
// read as 252 and then 248. With length 0 nothing is requested.
uint16_t read_segments(const NcDblJob& j, uint8_t* out, uint32_t length) {
  while (length != 0) {
    const bool last = length <= kSegment;
    const uint32_t n = last ? length : kSegment;
    if (request(j, last ? ncPAR_BLOCK_READ_LAST : ncPAR_BLOCK_READ_SEGMENT, kRead, 0,
                static_cast<uint16_t>(n)) != 0) {
      return 1;
    }
    std::memcpy(out, acyc_response_data(j.module), n);
    out += n;
    length -= n;
  }
  return 0;
}

// The NC module information of a block read from a drive (big-endian).
void upload_info(const uint8_t* s, uint8_t* info) {
  const uint16_t block = moviq::get_u16le(s + ncDBS_PAR_ID);
  std::memset(info, 0, ncDATMOD_INFO_SIZE);
  info[0] = block == ncPAR_CAM_DATA ? ncMOD_KIND_CAM : ncMOD_KIND_DATA_BLOCK;
  moviq::put_u16be(info + 2, block);
  // An index value is taken over only if its ParID is set; otherwise the field stays 0 from the
  // clearing above, whatever the section holds as its value.
  if (moviq::get_u16le(s + ncDBS_INDEX1_PAR) != 0) {
    moviq::put_u16be(info + 6, moviq::get_u16le(s + ncDBS_INDEX1));
  }
  info[8] = 16;
  if (moviq::get_u16le(s + ncDBS_INDEX2_PAR) != 0) {
    moviq::put_u16be(info + 10, moviq::get_u16le(s + ncDBS_INDEX2));
  }
}

// The names of an upload into a data module or file. A data module that
// already bears the name must be one the upload may replace; this is known
// before anything is asked of the drive.
uint16_t upload_target_ok(const NcDblJob& j, const uint8_t* s, char* name, char* device) {
  if (!field_text(s, ncDBS_NAME, ncDBS_FIELD, name) ||
      !field_text(s, ncDBS_DEVICE, ncDBS_FIELD, device)) {
    return fail(j.error, ncERR_DATOBJ_NAME, 0);
  }
  // A file target has no module to replace, so only its names are checked here.
  if (moviq::get_u16le(s + ncDBS_KIND) == kSourceFile) return 0;
  const uint8_t type =
      moviq::get_u16le(s + ncDBS_PAR_ID) == ncPAR_CAM_DATA ? ncMOD_KIND_CAM : ncMOD_KIND_DATA_BLOCK;
  return ncdatmod_replace_ok(j.list, name, type, j.error);
}

uint16_t upload_into_object(const NcDblJob& j, uint8_t* s, const char* name, const char* device,
                            uint32_t length) {
  // At least one byte is requested, so that an empty block does not depend on how an allocation of
  // size 0 is answered and null can be read as lack of memory.
  auto* buffer = static_cast<uint8_t*>(ZkmAllocModuleMemory(length != 0 ? length : 1,
                                                             MO_MEMTYPE_MODULE));
  if (buffer == nullptr) return fail(j.error, ncERR_DATMOD_MEMORY, length);
  uint16_t result = read_segments(j, buffer, length);
  if (result == 0 && moviq::get_u16le(s + ncDBS_KIND) == kSourceFile) {
    result = nc_file_create(j.list, name, device, "", 0, length, buffer, 0, nullptr, j.error);
    if (result == 0) {
      moviq::put_u32le(s + ncDBS_IDENT, 0);
      moviq::put_u32le(s + ncDBS_MOD_DATA, 0);
    }
  } else if (result == 0) {
    uint8_t info[ncDATMOD_INFO_SIZE];
    upload_info(s, info);
    uint8_t* data = nullptr;
    uint32_t ident = 0;
    // The section receives the address the new module reports for its data, not that of `buffer`,
    // which is released below in all cases.
    result = ncdatmod_create(j.list, info, name, length, buffer, 0, nullptr, &data, &ident, j.error,
                             ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE);
    if (result == 0) {
      moviq::put_u32le(s + ncDBS_IDENT, ident);
      moviq::put_u32le(s + ncDBS_MOD_DATA, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    }
  }
  ZkmFreeModuleMemory(buffer);
  return result;
}

NcObjRecord* as_object(uint32_t address) {
  return reinterpret_cast<NcObjRecord*>(static_cast<uintptr_t>(address));
}

// Runs command 606 of the module object's high-priority slot.
void data_block_command(NcList* list, NcModRecord* m, NcObjRecord* M, NcAcycRequest send,
                        bool uploads) {
  // `uploads` tells which of the two entry points is calling: the FIFO path runs downloads and
  // both parameter transfers, the direct path runs uploads and reads. A kind that does not fit the
  // path does nothing. The transfers' return values are not used, as errors reach the object
  // through the record given to the job.
  auto* u = static_cast<NcModuleObj*>(M->user);
  auto* q = static_cast<NcDataBlockRequest*>(u->dbl_request);
  if (q == nullptr) return;
  // Every transfer goes to the drive channel of the module object: a data
  // block of the second channel's axis belongs into that axis's drive.
  const NcDblJob job{list, m, q, &u->hprio_error, static_cast<uint8_t>(M->channel), send,
                     u->nc_obj368};
  if (uploads && (q->kind == ncDBLK_UPLOAD || q->kind == ncDBLK_READ)) rzt_cmd_dat_block_upload(job);
  if (!uploads && q->kind == ncDBLK_DOWNLOAD) rzt_cmd_dat_block_download(job);
  if (!uploads && q->kind == ncDBLK_PAR_DOWNLOAD) rzt_cmd_xml_vtr_par_download(job);
  if (!uploads && q->kind == ncDBLK_PAR_UPLOAD) rzt_cmd_xml_vtr_par_upload(job);
}

}  // namespace

uint16_t dbl_request(const NcDblJob& job, uint16_t par_id, uint8_t kind, uint16_t length,
                     uint16_t response_length) {
  return request(job, par_id, kind, length, response_length);
}

uint16_t dbl_write_block(const NcDblJob& job, uint16_t par_id, const uint8_t* data,
                         uint32_t length) {
  // A length of 0 opens the block and sends no segments.
  if (open_download(job, par_id, length) != 0) return 1;
  return send_segments(job, data, length);
}

// Opens the read on the drive as well as returning the length, so dbl_read_segments() has to
// follow with that same length to complete it.
uint16_t dbl_read_block_length(const NcDblJob& job, uint16_t par_id, uint32_t* length) {
  return open_upload(job, par_id, length);
}

uint16_t dbl_read_segments(const NcDblJob& job, uint8_t* out, uint32_t length) {
  return read_segments(job, out, length);
}

uint16_t rzt_cmd_dat_block_download(const NcDblJob& job) {
  // A section takes precedence; the descriptor is looked at only when there is none.
  if (job.request->setup != nullptr) return download_axstruct(job, job.request->setup);
  return download_descriptor(job);
}

uint16_t rzt_cmd_dat_block_upload(const NcDblJob& j) {
  uint8_t* s = j.request->setup;
  if (s == nullptr) return fail(j.error, ncERR_DBL_NO_RECORD, 0);
  const uint8_t kind = j.request->kind;
  if (const uint16_t e = datablock_axstruct_parameter_ok(j.list, s, kind); e != 0) {
    return fail(j.error, e, 0);
  }
  char name[ncDBS_FIELD] = {};
  char device[ncDBS_FIELD] = {};
  // The target is checked before the indices are written, so a refused name leaves the drive
  // untouched. A plain read has no target object and skips this.
  if (kind == ncDBLK_UPLOAD && upload_target_ok(j, s, name, device) != 0) return 1;
  if (write_indices(j, s) != 0) return 1;
  const uint16_t block = moviq::get_u16le(s + ncDBS_PAR_ID);
  uint32_t length = 0;
  if (open_upload(j, block, &length) != 0) return 1;
  uint16_t result = 0;
  if (kind == ncDBLK_READ) {
    if (moviq::get_u32le(s + ncDBS_BUF_LENGTH) < length) {
      // The order matters: a failed abort would write its own error into the job's record, and
      // fail() afterwards puts the short buffer back as the reason, with the needed length as
      // information.
      request(j, ncPAR_BLOCK_READ_ABORT, kWrite, 0, 0);  // leave the drive's read closed
      return fail(j.error, ncERR_DBL_BUFFER_SHORT, length);
    }
    auto* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(s + ncDBS_BUF)));
    result = read_segments(j, buffer, length);
  } else {
    result = upload_into_object(j, s, name, device, length);
  }
  if (result != 0) return 1;
  moviq::put_u32le(s + ncDBS_LENGTH, length);
  s[ncDBS_DONE] = 1;
  return 0;
}

void rzt_hprio_command_execute(NcList* list, NcAcycRequest send) {
  if (list == nullptr || list->hprio_fifo == nullptr) return;
  NcFifo* fifo = list->hprio_fifo;
  uint8_t* entry = nullptr;
  uint16_t next = 0;
  while (nc_fifo_get_p_rd_data(fifo, &entry, &next) == 0) {
    NcIdleMsg message{};
    // The message is copied out because its place in the FIFO is given back below, before the
    // transfer runs, and may then be written again.
    std::memcpy(&message, entry, sizeof message);
    // While the record's module pauses its cyclic data the record and those
    // behind it stay queued (the command machine posts again afterwards).
    if (hprio_paused(list, reinterpret_cast<NcModRecord*>(static_cast<uintptr_t>(message.a1)))) {
      return;
    }
    // The read position moves only after the pause check, which is what keeps a paused record
    // first in line. From here on the record is consumed, even if its addresses turn out to be
    // null and it is skipped.
    fifo->rd_offset = next;
    fifo->state = 0;
    auto* m = reinterpret_cast<NcModRecord*>(static_cast<uintptr_t>(message.a1));
    NcObjRecord* M = as_object(message.a2);
    if (m == nullptr || M == nullptr || M->user == nullptr) continue;
    if (M->hprio.command == ncMODCMD_SETUP_SAVE) rzt_save_setup_parameters(list, m, M, send);
    if (M->hprio.command == ncMODCMD_DATA_BLOCK) data_block_command(list, m, M, send, false);
    // The step is set to done after failures and for commands not handled here too, so it tells
    // only that the slot has been processed; success has to be read from the error record and the
    // done marks.
    M->hprio.step = modSTEP_DONE;
  }
}

// Counterpart of the FIFO loop for uploads and reads: module and object come as addresses in the
// arguments, and no FIFO entry is taken or pause checked.
void rzt_hprio_command_not_in_fifo_execute(NcList* list, uint32_t module, uint32_t object,
                                           uint32_t /*argument*/, NcAcycRequest send) {
  auto* m = reinterpret_cast<NcModRecord*>(static_cast<uintptr_t>(module));
  NcObjRecord* M = as_object(object);
  if (list == nullptr || m == nullptr || M == nullptr || M->user == nullptr) return;
  if (M->hprio.command == ncMODCMD_DATA_BLOCK) data_block_command(list, m, M, send, true);
  M->hprio.step = modSTEP_DONE;
}

}  // namespace man
