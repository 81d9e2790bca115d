// The ParID service command (see nc_service.h).
#include "nc_service.h"

#include <cstring>

#include "cyc_par_channel.h"
#include "moviq/moviq_axis.h"
#include "nc_command.h"
#include "nc_err_rec.h"
#include "nc_parval.h"

namespace man {

namespace {

constexpr uint8_t kContinue = 1;
constexpr uint8_t kEnded = 0;

// Built anew on each call of cmd_service, so nothing stored in it outlives a cycle. What has to
// last lies behind its references and pointers: the step in the object's command record, the svc_
// fields and the request slot in the channel. Parameters are read from the latched copy; status
// and text go to the caller's record.
struct Service {
  NcModRecord* m;
  NcObjRecord* o;
  NcModChannelArea& chan;
  NcCycParRequest& r;
  const NcRequestRecord& request;  // the latched request
  NcRequestRecord& answer;         // the caller's record
  bool text;
  bool write;
  uint16_t par_id;
};

NcList* list_of(const NcModRecord* m) { return m->nc_list; }

// first_answer takes a nonzero svc_remaining on a write as the sign of a data-block download, so a
// left-over value would make a plain write go on with segments. Hence the fields are cleared
// before a new request is built and at each end.
void clear_segments(NcModChannelArea& c) {
  c.svc_remaining = 0;
  c.svc_data = nullptr;
  c.svc_segment = 0;
}

// Writes the status only. The error itself has to be in the object's error record already, which
// the two wrappers below see to.
uint8_t fail(Service& s) {
  s.answer.status = ncSVC_ANSWER_ERROR;
  clear_segments(s.chan);
  return kEnded;
}
// The channel's error record into the object.
uint8_t fail_channel(Service& s) {
  write_and_clear_ncobj_cmd_err_rec(s.m, s.o);
  return fail(s);
}
uint8_t fail_with(Service& s, uint16_t error, uint16_t par_id) {
  write_err_rec_cmd(s.m, s.o, error, par_id);
  return fail(s);
}

// The length of a value that goes as a data block (types 10 and 11 above
// the channel's 6 bytes), else 0.
uint32_t block_length(const NcList* list, uint16_t par_id) {
  if (list->par_desc == nullptr) return 0;
  const uint8_t* d = ptr_par_desc(list->par_desc, par_id);
  if (d == nullptr) return 0;
  const uint8_t type = desc_type(d);
  if (type != ncPT_BYTES && type != ncPT_SEGMENT) return 0;
  // A 6-byte value still fits one request and gives 0; a 20-byte value gives 20 and goes in
  // segments.
  return desc_further(d) > ncPAR_CHANNEL_BYTES ? desc_further(d) : 0;
}

// False means the request was not taken. The reason is then in the channel's cmd_error, so callers
// go on with fail_channel and not with fail.
bool send(Service& s, uint8_t access) {
  return cyc_par_requ(s.m, &s.chan.cmd_error, access, static_cast<uint8_t>(s.o->type),
                      static_cast<uint8_t>(s.o->channel)) == 0;
}

// 1 while the answer is awaited; 0 with the answer (or the error) there.
bool awaiting(Service& s) {
  // With nothing outstanding the response is not asked for at all. A false result does not mean
  // success: the callers check cmd_error next.
  return s.r.outstanding != 0 &&
         cyc_par_resp(s.m, &s.chan.cmd_error, static_cast<uint8_t>(s.o->channel)) != 0;
}

// An answered ParID of 0 is turned into 0xFFFF, so a command that ends here does not leave status
// 0 in the caller's record.
uint8_t done(Service& s, uint16_t answered) {
  s.answer.status = answered == 0 || answered == ncSVC_ANSWER_ERROR ? ncSVC_ANSWER_ERROR
                                                                    : answered;
  clear_segments(s.chan);
  return kEnded;
}

uint8_t start(Service& s) {
  NcList* list = list_of(s.m);
  if (s.par_id == 0) return fail_with(s, ncERR_SVC_PAR_ID_ZERO, 0);
  if (nc_par_id_refused(s.m, s.par_id, s.o->cmd.argument)) {
    return fail_with(s, ncERR_SVC_RESERVED, s.par_id);
  }
  if (!s.text && s.request.data == nullptr) return fail_with(s, ncERR_SVC_DATA_ZERO, s.par_id);
  // Until this check has passed, the slot's ParID, length and data belong to the outstanding
  // request and must not be written.
  if (s.r.outstanding != 0) {
    // The slot still waits for another command's answer: refused as busy.
    send(s, s.write ? ncACCESS_WRITE : ncACCESS_READ);
    return fail_channel(s);
  }
  clear_segments(s.chan);
  s.r.par_id = s.par_id;
  s.r.length = 0;
  std::memset(s.r.data, 0, sizeof s.r.data);
  const uint32_t block = block_length(list, s.par_id);
  if (s.write) {
    // In text mode the bytes of the text go to the drive as they are, without conversion. Only the
    // address is kept, and next_segment reads through it in later cycles, so the source must stay
    // in place and hold `block` bytes until the last segment is sent.
    if (block != 0) {
      // A data-block download: the first request carries the length.
      uint8_t* source = s.text ? reinterpret_cast<uint8_t*>(const_cast<char*>(s.request.text))
                               : static_cast<uint8_t*>(s.request.data);
      if (s.text && block > sizeof s.request.text) {
        return fail_with(s, ncERR_TEXT_TO_BIN, s.par_id);
      }
      s.chan.svc_remaining = block;
      s.chan.svc_data = source;
      s.chan.svc_segment = ncPAR_CHANNEL_BYTES;
      // Low byte first: a block of 300 bytes (0x12C) goes as 2C 01 00 00.
      for (uint32_t i = 0; i < 4; ++i) s.r.data[i] = static_cast<uint8_t>(block >> (8 * i));
      s.r.length = 4;
    } else {
      uint16_t length = 0;
      if (s.text) {
        const uint16_t error = convert_text_to_wr_dat(list, s.par_id, s.request.text,
                                                      sizeof s.request.text, s.r.data,
                                                      sizeof s.r.data, &length);
        if (error != 0) return fail_with(s, error, s.par_id);
      } else {
        copy_service_par_dat(list, s.par_id, static_cast<const uint8_t*>(s.request.data),
                             s.r.data, &length);
      }
      s.r.length = static_cast<uint8_t>(length > sizeof s.r.data ? sizeof s.r.data : length);
    }
  }
  if (!send(s, s.write ? ncACCESS_WRITE : ncACCESS_READ)) return fail_channel(s);
  // The step moves on only after the request was taken; a refused one has ended the command in the
  // line above.
  s.o->cmd.step = ncSVC_FIRST_ANSWER;
  return kContinue;
}

uint8_t first_answer(Service& s) {
  if (awaiting(s)) return kContinue;
  if (s.chan.cmd_error.error != 0) return fail_channel(s);
  NcList* list = list_of(s.m);
  if (s.write) {
    // A data-block download goes on with its segments.
    if (s.chan.svc_remaining != 0) {
      s.o->cmd.step = ncSVC_NEXT_SEGMENT;
      return kContinue;
    }
    return done(s, s.r.answer_par_id);
  }
  // For a read, the length comes from the parameter description and not from the first answer,
  // whose data is not used for a block.
  const uint32_t block = block_length(list, s.par_id);
  if (block != 0) {
    if (s.text) {
      // The bytes become the answer text, which keeps its terminator.
      if (block >= sizeof s.answer.text) return fail_with(s, ncERR_BIN_TO_TEXT, s.par_id);
      std::memset(s.answer.text, 0, sizeof s.answer.text);
      s.chan.svc_data = reinterpret_cast<uint8_t*>(s.answer.text);
    } else {
      s.chan.svc_data = static_cast<uint8_t*>(s.request.data);
    }
    s.chan.svc_remaining = block;
    s.chan.svc_segment = ncPAR_CHANNEL_BYTES;
    s.o->cmd.step = ncSVC_NEXT_SEGMENT;
    return kContinue;
  }
  if (s.text) {
    uint16_t length = 0;
    const uint16_t error = convert_rd_dat_to_text(list, s.par_id, s.r.answer, s.answer.text,
                                                  sizeof s.answer.text, &length);
    if (error != 0) return fail_with(s, error, s.par_id);
  } else {
    // The value in its own length, so that a short variable is not overrun.
    uint16_t length = 0;
    copy_service_par_dat(list, s.par_id, s.r.answer, static_cast<uint8_t*>(s.request.data),
                         &length);
  }
  return done(s, s.r.answer_par_id);
}

// Sends one segment. The last one has a ParID of its own, and a remainder of exactly one segment
// already counts as last: 20 bytes go as 6, 6, 6 and 2, 12 bytes as 6 and 6.
uint8_t next_segment(Service& s) {
  if (s.r.outstanding != 0) return kContinue;  // the slot is still busy
  const uint32_t remaining = s.chan.svc_remaining;
  const bool last = remaining <= s.chan.svc_segment;
  const uint32_t n = last ? remaining : s.chan.svc_segment;
  std::memset(s.r.data, 0, sizeof s.r.data);
  if (s.write) {
    s.r.par_id = last ? ncPAR_SEGMENT_WRITE_LAST : ncPAR_SEGMENT_WRITE;
    std::memcpy(s.r.data, s.chan.svc_data, n);
    s.r.length = static_cast<uint8_t>(n);
  } else {
    s.r.par_id = last ? ncPAR_SEGMENT_READ_LAST : ncPAR_SEGMENT_READ;
    s.r.length = 0;
  }
  if (!send(s, s.write ? ncACCESS_WRITE : ncACCESS_READ)) return fail_channel(s);
  // A write has handed over its bytes by now and moves on at once. A read moves on in
  // segment_answer, when the bytes have arrived.
  if (s.write) {
    s.chan.svc_data += n;
    s.chan.svc_remaining -= n;
  }
  s.o->cmd.step = ncSVC_SEGMENT_ANSWER;
  return kContinue;
}

uint8_t segment_answer(Service& s) {
  if (awaiting(s)) return kContinue;
  if (s.chan.cmd_error.error != 0) return fail_channel(s);
  if (!s.write) {
    // svc_remaining is unchanged since the request of a read, so this gives the same count as
    // next_segment did, and a short last segment does not write past the target.
    const uint32_t n = s.chan.svc_remaining < ncPAR_CHANNEL_BYTES ? s.chan.svc_remaining
                                                                  : ncPAR_CHANNEL_BYTES;
    std::memcpy(s.chan.svc_data, s.r.answer, n);
    s.chan.svc_data += n;
    s.chan.svc_remaining -= n;
  }
  // The slot last carried a segment ParID, so the ParID of the request itself is answered.
  if (s.chan.svc_remaining == 0) return done(s, s.par_id);
  s.o->cmd.step = ncSVC_NEXT_SEGMENT;
  return kContinue;
}

}  // namespace

uint8_t cmd_service(NcModRecord* m, NcObjRecord* o) {
  if (m == nullptr || o == nullptr || o->channel >= ncMOD_CHANNELS) return kEnded;
  auto* request = static_cast<const NcRequestRecord*>(o->request_copy);
  auto* answer = static_cast<NcRequestRecord*>(o->request);
  // Without both records there is nowhere to put a status, so the command ends without one.
  if (request == nullptr || answer == nullptr) return kEnded;
  NcModChannelArea& chan = m->channels[o->channel];
  // Only the library bit is removed: 0x908 becomes 0x108 (264), a write. Any other value is
  // handled as a read.
  const uint16_t action = static_cast<uint16_t>(o->cmd.argument & ~ncSVC_LIBRARY_BIT);
  Service s{m,
            o,
            chan,
            chan.cyc_request,
            *request,
            *answer,
            o->cmd.command == ncCMD_SERVICE_TEXT,
            action == ncSVC_ACTION_WRITE,
            request->par_id};
  switch (o->cmd.step) {
    case ncSVC_START:
      return start(s);
    case ncSVC_FIRST_ANSWER:
      return first_answer(s);
    case ncSVC_NEXT_SEGMENT:
      return next_segment(s);
    case ncSVC_SEGMENT_ANSWER:
      return segment_answer(s);
    default:
      return fail(s);
  }
}

}  // namespace man
