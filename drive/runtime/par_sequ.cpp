// Parameter sequences: download, upload, start and the one-record-per-cycle
// runner of the real and the virtual axis.
#include "drive/runtime/par_sequ.h"

#include <cstddef>
#include <cstring>

#include "drive/motion/vax.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/vtr_malloc.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

ParSequRecord& parseq() { return glax->parseq; }

uint16_t refuse(uint16_t error, uint32_t info) {
  pmod_write_error_resp(error, &info);
  return 1;
}

bool running(uint16_t index) {
  for (const ParSequRunner& r : parseq().runner)
    if (r.active_index != 0 && r.active_index == index) return true;
  return false;
}

// The size of the runner's next record: 0 when it does not fit inside the
// sequence (nothing is read past the downloaded block).
uint32_t next_record_size(const ParSequRunner& r) {
  if (r.remaining < kParSequShortRecord) return 0;
  const bool long_marker = r.remaining >= kParSequShortRecord + 2 &&
                           moviq::get_u16le(r.next + kParSequShortRecord) == 0;
  if (!long_marker) return kParSequShortRecord;
  return r.remaining >= kParSequLongRecord ? kParSequLongRecord : 0;
}

void leave(ParSequRunner* r) {
  r->active_index = 0;
  delete_cycsysfct(&r->el);
}

// Ends a run on an error: 7402 with the records written and the index, then
// the cause with its information, in the FIFO of the runner's axis.
void abort_run(ParSequRunner* r, uint16_t index, uint16_t error, uint32_t info) {
  const uint32_t where = uint32_t{r->count} | uint32_t{index} << 16;
  r->write_error(kErrParSequAborted, &where);
  r->write_error(error, &info);
  leave(r);
  glax->sgen.status &= ~r->status_mask;
}

// The stored sequence of the selected index, or none.
const ParSequEntry* selected_entry() {
  const ParSequRecord& p = parseq();
  if (p.index < 1 || p.index > kParSequences || p.seq[p.index].data == nullptr) return nullptr;
  return &p.seq[p.index];
}

// ---- ParID handlers ----

void msg_wr_par_sequ_index(ParIdWrRec* rec) {
  const uint16_t index = rec_u16(rec);
  if (check_range_ui4(index, 1, kParSequences) != 0) return;
  parseq().index = index;
}

void msg_rdwr_par_sequ(ParIdWrRec* rec) {
  if (rec != nullptr) {
    download_par_sequ_data();
    return;
  }
  const ParSequEntry* e = selected_entry();
  if (e == nullptr) {
    refuse(kErrParSequUploadMissing, parseq().index);
    return;
  }
  init_upload_parid(nullptr, e->length, e->data);
}

void msg_wr_par_sequ_index_data(ParIdWrRec* rec) {
  if (blk_download_stage() == kDownloadCheckLength) {
    const uint16_t index = rec_u16(rec, 0);
    if (check_range_ui4(index, 0, kParSequences) != 0) return;
    download_par_sequ_data();
    if (resp_error_no == 0 && index != 0) parseq().index = index;
    return;
  }
  download_par_sequ_data();
}

void msg_wr_cmd_par_sequ_init(ParIdWrRec* rec) {
  start_par_sequ_obj(&parseq().runner[kParSequRunnerReal], rec_u16(rec));
}

void msg_wr_cmd_par_sequ_init_vax1(ParIdWrRec* rec) {
  start_par_sequ_obj(&parseq().runner[kParSequRunnerVax], rec_u16(rec));
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {750, AX(parseq.dl_length), &msg_rdwr_par_sequ},
    {751, AX(parseq.index), &msg_wr_par_sequ_index},
    {544, 0, &msg_wr_par_sequ_index_data},
    {752, 0, &msg_wr_cmd_par_sequ_init},
    {636, 0, &msg_wr_cmd_par_sequ_init_vax1},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> par_sequ_bindings() { return kBindings; }

void init_parseq_first() {
  ParSequRecord& p = parseq();
  p.index = 1;
  for (ParSequRunner& r : p.runner) {
    r.count = 0;
    r.active_index = 0;
    r.next = nullptr;
    r.remaining = 0;
  }
  p.runner[kParSequRunnerReal].status_mask = kParSequStatusReal;
  p.runner[kParSequRunnerReal].write_error = &pmod_write_error_fifo;
  p.runner[kParSequRunnerVax].status_mask = kParSequStatusVax;
  p.runner[kParSequRunnerVax].write_error = &pmod_write_error_fifo_vax1;
}

uint16_t start_par_sequ_obj(ParSequRunner* runner, uint32_t index) {
  glax->sgen.status &= ~runner->status_mask;
  if (check_range_ui4(index, 1, kParSequences) != 0) return 1;
  if (runner->active_index != 0) return refuse(kErrParSequActive, index);
  const ParSequEntry& e = parseq().seq[index];
  if (e.data == nullptr) return refuse(kErrParSequMissing, index);
  runner->count = 0;
  runner->next = e.data;
  runner->remaining = e.length;
  runner->active_index = static_cast<uint16_t>(index);
  enter_cycsysfct(&runner->el, &wr_para_record_sequ_obj, runner);
  return 0;
}

void wr_para_record_sequ_obj(void* argument) {
  auto* r = static_cast<ParSequRunner*>(argument);
  const uint16_t index = r->active_index;
  const uint32_t size = next_record_size(*r);
  if (size == 0) {
    abort_run(r, index, kErrBlockLength, r->remaining);
    return;
  }
  std::memcpy(r->message, r->next, kParSequShortRecord);
  if (size == kParSequLongRecord) std::memcpy(r->message + 6, r->next + 8, 2);
  r->next += size;
  r->remaining -= size;
  if (r->remaining == 0) {
    leave(r);
    glax->sgen.status |= r->status_mask;
  }
  // Written as the cyclic channel writes, into an answer of its own: an
  // error answer never lands in the frame of the last request.
  uint8_t answer[2 + kCycCapacity] = {};
  serve_parid_msg(r->message, kCycCapacity, true, answer, kCycCapacity);
  if (resp_error_no != 0) abort_run(r, index, resp_error_no, resp_error_add_info);
  ++r->count;
}

void download_par_sequ_data() {
  switch (blk_download_stage()) {
    case kDownloadCheckLength:
      if (blk_download_length() == 0) refuse(kErrBlockLength, 0);
      return;
    case kDownloadComplete: {
      ParSequRecord& p = parseq();
      const uint16_t index = p.index;
      if (index < 1 || index > kParSequences) {
        refuse(kErrOutsideRange, index);
        return;
      }
      // A refused download is freed by the transfer; the old data stay.
      if (running(index)) {
        refuse(kErrParSequActive, index);
        return;
      }
      ParSequEntry& e = p.seq[index];
      if (e.data != nullptr) vtr_free(e.data);
      e.length = p.dl_length = blk_download_length();
      e.data = blk_download_take();
      return;
    }
    default:
      return;
  }
}

}  // namespace drv
