// The module object's trace commands (see nc_mod_trace.h).
#include "nc_mod_trace.h"

#include <cstring>

#include "acyc_par_channel.h"
#include "drive_ident.h"
#include "moviq/byte_access.h"
#include "nc_crit_section.h"
#include "nc_dat_block.h"
#include "nc_mod_command.h"

namespace man {

namespace {

using namespace trace_par;
constexpr uint32_t kSegmentBytes = ncACYC_SEGMENT_MAX;
constexpr uint32_t kPoints = 10;
constexpr uint8_t kTraceStarted = 20;
constexpr uint8_t kRecording = 2;  // ParID 129 from this value on: recording
constexpr uint16_t kCmdStart = 260;

struct Job {
  NcList* list;
  NcModRecord* module;
  NcObjRecord* object;
  NcModuleObj* user;
  NcAcycRequest send;
};

// One drive request of the channel, the queued high-priority commands run
// first; a warning answer counts as success. 0, or 1 with the command's
// error record filled.
uint16_t request(const Job& j, uint16_t par_id, uint8_t kind, uint16_t length,
                 uint16_t response_length) {
  rzt_hprio_command_execute(j.list, j.send);
  NcErrRecord e{};
  if (j.send(j.module, &e, par_id, kind, length, response_length, kRequester,
             static_cast<uint8_t>(j.object->channel), kRetries) == 0 ||
      (e.error & kWarningBit) != 0) {
    return 0;
  }
  j.user->cmd_error = e;
  return 1;
}

// The start list: ParID writes of up to 4 bytes, sent in order.
struct StartEntry {
  uint8_t value[4];
  uint16_t par_id;
  uint8_t length;
};
constexpr uint32_t kStartEntries = 3 * kPoints + 2 + 2 + 6 + 2;

class StartList {
 public:
  void add(uint16_t par_id, uint8_t length, uint32_t value) {
    if (count_ == kStartEntries) return;
    StartEntry& e = entries_[count_++];
    moviq::put_u32le(e.value, value);
    e.par_id = par_id;
    e.length = length;
  }
  void add_f32(uint16_t par_id, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    add(par_id, 4, bits);
  }
  uint16_t send(const Job& j) const {
    for (uint32_t i = 0; i < count_; ++i) {
      const StartEntry& e = entries_[i];
      std::memcpy(acyc_request_data(j.module), e.value, e.length);
      if (request(j, e.par_id, kWrite, e.length, 0) != 0) return 1;
    }
    return 0;
  }

 private:
  StartEntry entries_[kStartEntries] = {};
  uint32_t count_ = 0;
};

void build_start_list(const NcModuleObj* u, StartList& s) {
  uint16_t index = 0;
  for (uint32_t i = 0; i < kPoints; ++i) {
    const bool by_address = u->test_addr[i].type != 0 && u->test_addr[i].address != 0;
    if (!by_address && u->test_par_ids[i] == 0) continue;
    s.add(kTestIndex, 2, index++);
    if (by_address) {
      s.add(kTestType, 1, u->test_addr[i].type);
      s.add(kTestAddress, 4, u->test_addr[i].address);
    } else {
      s.add(kTestParId, 2, u->test_par_ids[i]);
    }
  }
  if (index < kPoints) {
    s.add(kTestIndex, 2, index);
    s.add(kTestParId, 2, 0);
  }
  if (u->trigger_addr_type != 0) {
    s.add(kTestType, 1, u->trigger_addr_type);
    s.add(kTriggerAddress, 4, u->trigger_address);
  } else {
    s.add(kTriggerParId, 2, u->trigger_par_id);
  }
  s.add(kTriggerEvent, 1, u->trigger_event);
  s.add_f32(kThreshold, u->trigger_threshold);
  s.add_f32(kWindow, u->trigger_window);
  s.add_f32(kSampleTime, u->sample_time);
  s.add_f32(kDelay, u->delay);
  s.add_f32(kRecTime, u->rec_time);
  s.add(kReadAbort, 0, 0);
  s.add(kCommand, 2, kCmdStart);
}

void set_flags(const Job& j, uint8_t set, uint8_t clear) {
  NcCritGuard guard(j.list, ncCRIT_GLVAR);
  j.user->trace_flags = static_cast<uint8_t>((j.user->trace_flags & ~clear) | set);
}

void trace_start(const Job& j) {
  StartList s;
  build_start_list(j.user, s);
  if (s.send(j) != 0) {
    j.user->trace_state = 0;
    return;
  }
  NcCritGuard guard(j.list, ncCRIT_GLVAR);
  j.user->trace_start_cycle = j.list->cycle_counter;
  j.user->trace_flags = static_cast<uint8_t>(j.user->trace_flags | ncMTF_RUNNING | ncMTF_OWN_START);
  j.user->trace_state = kTraceStarted;
}

void trace_stop(const Job& j) {
  moviq::put_u16le(acyc_request_data(j.module), kCmdStop);
  request(j, kCommand, kWrite, 2, 0);
}

void trace_status(const Job& j) {
  if (request(j, kStatus, kRead, 0, 1) != 0) return;
  const uint8_t status = acyc_response_data(j.module)[0];
  NcCritGuard guard(j.list, ncCRIT_GLVAR);
  j.user->trace_state = status;
  if (status < kRecording) {
    j.user->trace_flags = static_cast<uint8_t>(j.user->trace_flags & ~ncMTF_RUNNING);
  }
}

// The upload record and the double buffer of the trace upload.
struct Upload {
  uint8_t* record;  // area 9
  uint8_t* db;      // the double-buffer record
  uint8_t* buffer(uint32_t index) const {
    uint8_t* p = nullptr;
    std::memcpy(&p, db + ncUPL_DB_BUFFER0 + sizeof p * (index & 1), sizeof p);
    return p;
  }
};

bool upload_of(const Job& j, Upload* u) {
  u->record = j.user->area9;
  u->db = j.user->list_block;
  return u->record != nullptr && u->db != nullptr && u->buffer(0) != nullptr &&
         u->buffer(1) != nullptr;
}

void trace_upload_start(const Job& j) {
  Upload up{};
  if (!upload_of(j, &up)) {
    j.user->cmd_error = NcErrRecord{0, ncERR_DBL_NO_RECORD, 0};
    return;
  }
  if (request(j, kReadAbort, kWrite, 0, 0) != 0 || request(j, kData, kRead, 0, 4) != 0) {
    moviq::put_u16le(up.record + ncUPL_ERROR, j.user->cmd_error.error);
    return;
  }
  const uint32_t length = moviq::get_u32le(acyc_response_data(j.module));
  moviq::put_u32le(up.record + ncUPL_LENGTH, length);
  moviq::put_u16le(up.record + ncUPL_ERROR, 0);
  moviq::put_u32le(up.db + ncUPL_DB_REMAINING, length);
  moviq::put_u32le(up.db + ncUPL_DB_INDEX, 0);
  for (uint32_t i = 0; i < 2; ++i) std::memset(up.buffer(i), 0, ncUPL_BUF_DATA);
  set_flags(j, ncMTF_DATA_AVAILABLE, 0);
}

void mark(uint8_t* buffer, uint8_t state, uint32_t length) {
  buffer[ncUPL_BUF_STATE] = state;
  moviq::put_u16le(buffer + ncUPL_BUF_LENGTH, static_cast<uint16_t>(length));
}

// Fills the current buffer: segments while more than 252 bytes remain, the
// last one with 1061; a buffer that cannot take another segment is handed
// over with state 1 and the other one becomes current.
void trace_data_upload(const Job& j) {
  Upload up{};
  if (!upload_of(j, &up) || up.record[ncUPL_ENABLE] == 0) return;
  const uint32_t size = moviq::get_u16le(up.record + ncUPL_BUFFER_SIZE);
  if (size < kSegmentBytes) {  // a buffer must take at least one segment
    j.user->cmd_error = NcErrRecord{0, ncERR_DBL_BUFFER_SHORT, size};
    return;
  }
  const uint32_t index = moviq::get_u32le(up.db + ncUPL_DB_INDEX);
  uint8_t* buffer = up.buffer(index);
  buffer[ncUPL_BUF_ERROR] = 0;
  uint32_t fill = 0;
  for (;;) {
    const uint32_t remaining = moviq::get_u32le(up.db + ncUPL_DB_REMAINING);
    const bool last = remaining <= kSegmentBytes;
    const uint32_t n = last ? remaining : kSegmentBytes;
    if (n != 0 && request(j, last ? kLastSegment : kSegment, kRead, 0,
                          static_cast<uint16_t>(n)) != 0) {
      buffer[ncUPL_BUF_ERROR] = 1;
      mark(buffer, ncUPL_LAST, fill);
      moviq::put_u16le(up.record + ncUPL_ERROR, j.user->cmd_error.error);
      set_flags(j, ncMTF_DATA_AVAILABLE, 0);
      return;
    }
    std::memcpy(buffer + ncUPL_BUF_DATA + fill, acyc_response_data(j.module), n);
    fill += n;
    moviq::put_u32le(up.db + ncUPL_DB_REMAINING, remaining - n);
    if (last) {
      mark(buffer, ncUPL_LAST, fill);
      break;
    }
    if (fill + kSegmentBytes > size) {
      mark(buffer, ncUPL_MORE, fill);
      moviq::put_u32le(up.db + ncUPL_DB_INDEX, (index + 1) & 1);
      break;
    }
  }
  set_flags(j, ncMTF_DATA_AVAILABLE, 0);
}

}  // namespace

void rzt_command_execute(NcList* list, uint32_t module, uint32_t object, uint32_t /*argument*/,
                         NcAcycRequest send) {
  auto* m = moviq::address_from_word<NcModRecord>(module);
  auto* o = moviq::address_from_word<NcObjRecord>(object);
  if (o == nullptr) return;
  auto* u = static_cast<NcModuleObj*>(o->user);
  if (list != nullptr && m != nullptr && u != nullptr) {
    const Job j{list, m, o, u, send};
    switch (o->cmd.command) {
      case ncMODCMD_TRACE_START:
        trace_start(j);
        break;
      case ncMODCMD_TRACE_STOP:
        trace_stop(j);
        break;
      case ncMODCMD_TRACE_UPLOAD:
        trace_upload_start(j);
        break;
      case ncMODCMD_TRACE_DATA:
        trace_data_upload(j);
        break;
      case ncMODCMD_TRACE_REFUSED:
        u->cmd_error = NcErrRecord{0, o->cmd.argument, 0};
        break;
      case ncMODCMD_TRACE_STATUS:
        trace_status(j);
        break;
      default:
        break;
    }
  }
  o->cmd.step = modSTEP_DONE;
}

}  // namespace man
