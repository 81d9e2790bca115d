// Data-block transfer: opening uploads and downloads, and the segment
// ParIDs 1060/1061 (reading), 1070/1071 (writing), 1062/1072 (abort).
#include "drive/runtime/blk_transfer.h"

#include <algorithm>
#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"
#include "moviq/byte_access.h"

namespace drv {

uint32_t diagnosis_data = 0;

namespace {

// A block longer than this cannot be rounded up to whole words.
constexpr uint32_t kMaxBlockLength = 0xFFFFFFFCu;

const ParIdBinding kBindings[] = {
    {parid::id::blk_read_segment, 0, &msg_rd_block_segm},
    {parid::id::blk_read_last_segment, 0, &msg_rd_block_last_segm},
    {parid::id::blk_abort_read_access, 0, &msg_wr_cmd_rd_block_abort},
    {parid::id::blk_write_segment, 0, &msg_wr_block_segm},
    {parid::id::blk_write_last_segment, 0, &msg_wr_block_segm},
    {parid::id::blk_abort_write_access, 0, &msg_wr_cmd_wr_block_abort},
    {parid::id::diagnosis_data, reinterpret_cast<uintptr_t>(&diagnosis_data),
     &pmod_wr_diagnosis_data},
};

bool cyclic_channel(const ParIdBlockTransfer& b) { return b.capacity <= kCycCapacity; }

void close_download(ParIdBlockTransfer& b) {
  if (b.dl_buffer != nullptr) vtr_free(b.dl_buffer);
  b.dl_buffer = nullptr;
  b.dl_cursor = nullptr;
  b.dl_parid = 0;
  b.dl_remaining = 0;
  b.dl_collector = 0;
  b.dl_bit_count = 0;
  b.dl_stage = kDownloadIdle;
}

// The next word of the upload's source; bytes beyond the block's end are 0.
uint32_t fetch_word(ParIdBlockTransfer& b) {
  uint8_t bytes[4] = {};
  const uint32_t n = std::min<uint32_t>(4, b.up_unread);
  if (n != 0 && b.up_cursor != nullptr) {
    std::memcpy(bytes, b.up_cursor, n);
    b.up_cursor += n;
    b.up_unread -= n;
    if (b.up_end != nullptr && b.up_cursor >= b.up_end && b.up_refill != nullptr) b.up_refill(&b);
  }
  return moviq::get_u32le(bytes);
}

void send_segment(const ParIdBlockTransfer& b) {
  if (cyclic_channel(b)) {
    upload_parid();
  } else {
    netw_upload_dat_block();
  }
}

// The block is complete: its target takes it, then the download closes.
void complete_download(ParIdBlockTransfer& b) {
  b.dl_stage = kDownloadComplete;
  if (b.dl_parid >= kFirstFctBlkTypeParId) {
    b.dl_fb_done = 1;
    fctblk_download_complete();
  } else {
    ParIdWrRec rec = b.dl_rec;
    rec.parid = b.dl_parid;
    const ParIdTabEntry& e = parid_tab[b.dl_parid];
    if (e.handler != nullptr) e.handler(&rec);
  }
  close_download(b);
}

// One cyclic segment: up to 6 bytes, packed little endian into words.
uint16_t collect_cyclic_segment(ParIdBlockTransfer& b) {
  const uint32_t n = std::min<uint32_t>(kCycCapacity, b.dl_remaining);
  if (cob_rd_dat_len < n) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return kErrOutsideRange;
  }
  for (uint32_t i = 0; i < n; ++i) {
    --b.dl_remaining;
    b.dl_collector |= uint32_t{cob_rd_dat_ptr[i]} << b.dl_bit_count;
    b.dl_bit_count += 8;
    if (b.dl_bit_count == 32 || b.dl_remaining == 0) {
      moviq::put_u32le(b.dl_cursor, b.dl_collector);
      b.dl_cursor += 4;
      b.dl_collector = 0;
      b.dl_bit_count = 0;
    }
  }
  return 0;
}

}  // namespace

std::span<const ParIdBinding> blk_transfer_bindings() { return kBindings; }

void init_upload_parid(UploadRefillFct refill, uint32_t total, const void* source, uint32_t chunk) {
  ParIdBlockTransfer& b = glax->blk;
  b.up_remaining = total;
  b.up_unread = total;
  b.up_cursor = static_cast<const uint8_t*>(source);
  b.up_end = chunk != 0 && source != nullptr ? b.up_cursor + chunk : nullptr;
  b.up_refill = refill;
  b.up_byte_buffer = 0;
  b.up_byte_count = 3;
}

uint16_t init_dat_block_download(const ParIdTabEntry* entry, uint32_t total,
                                 const ParIdWrRec* rec) {
  ParIdBlockTransfer& b = glax->blk;
  const bool group = ParIdAttr::type(entry->attr) == ParIdDataType::group;
  if (b.dl_parid != 0) {
    if (!group) {
      pmod_write_error_resp(kErrDownloadOpen, nullptr);
      return kErrDownloadOpen;
    }
    close_download(b);  // a group starts over
  }
  // The target checks the length first.
  b.dl_total = total;
  b.dl_stage = kDownloadCheckLength;
  ParIdWrRec check = *rec;
  resp_error_no = 0;
  if (entry->handler != nullptr) entry->handler(&check);
  b.dl_stage = kDownloadIdle;
  if (resp_error_no != 0) return resp_error_no;

  uint8_t* buffer = nullptr;
  uint32_t rounded = 0;
  if (total <= kMaxBlockLength) {
    rounded = (total + 3u) & ~3u;
    buffer = static_cast<uint8_t*>(vtr_malloc(rounded));
  }
  if (buffer == nullptr) {
    pmod_write_error_resp(kErrNoMemory, nullptr);
    return kErrNoMemory;
  }
  std::memset(buffer, 0, rounded);  // the last word's filler stays 0
  b.dl_buffer = buffer;
  b.dl_cursor = buffer;
  b.dl_collector = 0;
  b.dl_bit_count = 0;
  b.dl_remaining = total;
  b.dl_fb_done = 0;
  b.dl_rec = *rec;
  b.dl_parid = rec->parid;

  // On the acyclic channel a group's message carries the first segment.
  if (group && !cyclic_channel(b)) {
    const uint16_t error = netw_download_dat_block(kGroupSegmentOffset);
    if (error != 0) {
      close_download(b);
      return error;
    }
    if (b.dl_remaining == 0) complete_download(b);
  }
  return 0;
}

uint16_t init_download_fctblk(uint32_t total) {
  ParIdBlockTransfer& b = glax->blk;
  if (b.dl_parid != 0) {
    pmod_write_error_resp(kErrDownloadOpen, nullptr);
    return kErrDownloadOpen;
  }
  uint8_t* buffer = nullptr;
  uint32_t rounded = 0;
  if (total <= kMaxBlockLength) {
    rounded = (total + 3u) & ~3u;
    buffer = static_cast<uint8_t*>(vtr_malloc(rounded));
  }
  if (buffer == nullptr) {
    pmod_write_error_resp(kErrNoMemory, nullptr);
    return kErrNoMemory;
  }
  std::memset(buffer, 0, rounded);
  b.dl_buffer = buffer;
  b.dl_cursor = buffer;
  b.dl_collector = 0;
  b.dl_bit_count = 0;
  b.dl_total = total;
  b.dl_remaining = total;
  b.dl_fb_done = 0;
  b.dl_rec = ParIdWrRec{};
  b.dl_rec.parid = cob_parid;
  b.dl_fb_target = cob_parid;
  b.dl_parid = cob_parid;
  return 0;
}

void init_upload_fctblk(UploadRefillFct refill, uint32_t total, const void* source,
                        uint32_t chunk) {
  ParIdBlockTransfer& b = glax->blk;
  if (b.up_parid != 0) {
    pmod_write_error_resp(kErrUploadOpen, nullptr);
    return;
  }
  init_upload_parid(refill, total, source, chunk);
  b.up_parid = kFctBlkUploadMark;
  moviq::put_u32le(cob_wr_dat_ptr, total);
  cob_wr_dat_ptr += 4;
}

void upload_parid() {
  ParIdBlockTransfer& b = glax->blk;
  for (unsigned i = 0; i < kCycCapacity; ++i) {
    if (++b.up_byte_count > 3) {
      b.up_byte_buffer = fetch_word(b);
      b.up_byte_count = 0;
    }
    *cob_wr_dat_ptr++ = static_cast<uint8_t>(b.up_byte_buffer);
    b.up_byte_buffer >>= 8;
  }
  b.up_remaining = b.up_remaining > kCycCapacity ? b.up_remaining - kCycCapacity : 0;
}

void netw_upload_dat_block() {
  ParIdBlockTransfer& b = glax->blk;
  const uint32_t n = std::min<uint32_t>(b.capacity, b.up_remaining);
  acycsend_size = static_cast<uint16_t>(n + 4);
  b.up_remaining -= n;
  for (uint32_t done = 0; done < n; done += 4) {
    uint8_t word[4];
    moviq::put_u32le(word, fetch_word(b));
    std::memcpy(cob_wr_dat_ptr + done, word, std::min<uint32_t>(4, n - done));
  }
  cob_wr_dat_ptr += n;
}

uint16_t netw_download_dat_block(uint16_t offset) {
  ParIdBlockTransfer& b = glax->blk;
  const uint32_t capacity = b.capacity > offset ? b.capacity - offset : 0;
  const uint32_t n = std::min<uint32_t>(capacity, b.dl_remaining);
  const uint32_t available = cob_rd_dat_size > offset ? cob_rd_dat_size - offset : 0;
  if (available < n) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return kErrOutsideRange;
  }
  std::memcpy(b.dl_cursor, cob_rd_dat_base + offset, n);  // the filler behind stays 0
  b.dl_cursor += (n + 3u) & ~3u;
  b.dl_remaining -= n;
  return 0;
}

void msg_rd_block_segm(ParIdWrRec*) {
  ParIdBlockTransfer& b = glax->blk;
  if (b.up_parid == 0) {
    pmod_write_error_resp(kErrUploadNotOpen, nullptr);
  } else if (b.up_remaining <= b.capacity) {
    b.up_parid = 0;
    pmod_write_error_resp(kErrUploadAlreadyLast, nullptr);
  } else {
    send_segment(b);
  }
}

void msg_rd_block_last_segm(ParIdWrRec*) {
  ParIdBlockTransfer& b = glax->blk;
  if (b.up_parid == 0) {
    pmod_write_error_resp(kErrUploadNotOpen, nullptr);
    return;
  }
  if (b.up_remaining > b.capacity) {
    b.up_parid = 0;
    pmod_write_error_resp(kErrUploadNotLast, nullptr);
    return;
  }
  send_segment(b);
  b.up_parid = 0;
}

void msg_wr_block_segm(ParIdWrRec* rec) {
  ParIdBlockTransfer& b = glax->blk;
  if (b.dl_parid == 0) {
    pmod_write_error_resp(kErrDownloadNotOpen, nullptr);
    return;
  }
  const bool last = rec->parid == parid::id::blk_write_last_segment;
  if (!last && b.dl_remaining <= b.capacity) {
    close_download(b);
    pmod_write_error_resp(kErrDownloadAlreadyLast, nullptr);
    return;
  }
  if (last && b.dl_remaining > b.capacity) {
    close_download(b);
    pmod_write_error_resp(kErrDownloadNotLast, nullptr);
    return;
  }
  const uint16_t error =
      cyclic_channel(b) ? collect_cyclic_segment(b) : netw_download_dat_block(0);
  if (error != 0) {
    close_download(b);
    return;
  }
  if (last) complete_download(b);
}

void msg_wr_cmd_rd_block_abort(ParIdWrRec*) { glax->blk.up_parid = 0; }

void msg_wr_cmd_wr_block_abort(ParIdWrRec*) { close_download(glax->blk); }

void pmod_wr_diagnosis_data(ParIdWrRec*) {
  init_upload_parid(nullptr, sizeof diagnosis_data, &diagnosis_data);
}

uint8_t blk_download_stage() { return glax->blk.dl_stage; }
const uint8_t* blk_download_data() { return glax->blk.dl_buffer; }
uint32_t blk_download_length() { return glax->blk.dl_total; }

uint8_t* blk_download_take() {
  ParIdBlockTransfer& b = glax->blk;
  uint8_t* buffer = b.dl_buffer;
  b.dl_buffer = nullptr;
  b.dl_cursor = nullptr;
  return buffer;
}

}  // namespace drv
