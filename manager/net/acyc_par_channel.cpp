// The acyclic parameter channel (see acyc_par_channel.h).
#include "acyc_par_channel.h"

#include <cstring>

#include "kpd_node_if.h"
#include "moviq/byte_access.h"
#include "nc_command.h"
#include "net_trace.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "plk_binding.h"

namespace man {

namespace {

// Bytes of a ParIdMsg.
constexpr uint32_t kSequence = 0;
constexpr uint32_t kFlags = 1;
constexpr uint32_t kParId = 2;
constexpr uint32_t kData = 4;
constexpr uint32_t kErrorNumber = 4;  // of an error answer
constexpr uint32_t kErrorInfo = 6;
constexpr uint8_t kChannelShift = 4;

// ParIDs the trace treats specially.
constexpr uint16_t kParErrorState = 129;        // traced only when its first byte changes
constexpr uint16_t kParSegmentRead = 1060;      // data-block segment read
constexpr uint16_t kParSegmentWrite = 1070;     // data-block segment write
constexpr uint16_t kParIdentSegment = 1438;     // identification segment read
constexpr uint16_t kIdentSegmentEnd = 1;        // its "no more data" error answer

// The module's acyclic trace tags, in this order.
enum AcycTag : uint32_t { kWriteRequest = 0, kWriteAnswer = 1, kReadRequest = 2, kReadAnswer = 3 };

uint32_t tag(const NcModRecord* m, uint32_t which) { return m->trace_ids[ncTRID_2410 + which]; }

bool own_handle(const NcModRecord* m, uint32_t handle) { return handle == m->acyc.handle; }

uint32_t now(const NcModRecord* m) {
  const NcList* list = m->nc_list;
  if (list == nullptr) return 0;
  return m->acyc.virtual_if != 0 ? list->cycle_counter : list->os_time_word;
}

uint32_t elapsed(const NcModRecord* m) { return now(m) - m->acyc.request_time; }

// The time-out in µs, for the error information.
uint32_t timeout_us(const NcModRecord* m) {
  return m->acyc.timeout * (m->acyc.virtual_if != 0 ? m->cycle_time_us : ncACYC_PLK_TICK_US);
}

// The bytes read of a response: the expected data, and never fewer than an
// error answer has, so that its number and information arrive whole.
uint16_t read_length(uint16_t response_length) {
  const uint32_t n = uint32_t{response_length} + kData;
  return static_cast<uint16_t>(n < kpdACYC_ANSWER_LENGTH ? kpdACYC_ANSWER_LENGTH : n);
}

uint16_t code(uint8_t kind, uint16_t read_code, uint16_t write_code) {
  return kind != 0 ? write_code : read_code;
}

// The module's transport: the channel's mailbox for virtual interfaces, the
// POWERLINK acyclic channel otherwise (an unbound stack: unknown handle).
uint16_t transport_write(NcModRecord* m, uint32_t handle, uint8_t channel, uint8_t* message,
                         uint32_t length) {
  uint32_t written = 0;
  if (m->acyc.virtual_if != 0) return KPD_AcycWrite(m, channel, message, length, &written);
  const NcList* list = m->nc_list;
  if (list == nullptr || list->plk_functions[ncPLK_ACYC_WRITE] == nullptr) return PLK_ERR_HANDLE;
  const auto send = reinterpret_cast<decltype(&plAcycWrite)>(list->plk_functions[ncPLK_ACYC_WRITE]);
  return send(handle, message, length, &written);
}

uint16_t transport_read(NcModRecord* m, uint8_t channel, uint8_t* buffer, uint32_t length) {
  uint32_t read = 0;
  if (m->acyc.virtual_if != 0) return KPD_AcycRead(m, channel, buffer, length, &read);
  const NcList* list = m->nc_list;
  if (list == nullptr || list->plk_functions[ncPLK_ACYC_READ] == nullptr) return PLK_ERR_HANDLE;
  const auto receive =
      reinterpret_cast<decltype(&plAcycRead)>(list->plk_functions[ncPLK_ACYC_READ]);
  return receive(m->acyc.handle, buffer, length, &read);
}

// One message (request or response) as a parameter entry: ParID and the
// first 6 data bytes, flags, sequence, requester, channel.
void trace_message(NcModRecord* m, uint32_t entry_tag, const uint8_t* message, uint8_t requester,
                   uint8_t channel) {
  uint8_t data[8] = {};
  std::memcpy(data, message + kParId, 2);
  std::memcpy(data + 2, message + kData, 6);
  wr_net_trace(m, entry_tag, data, message[kFlags], message[kSequence], requester, channel);
}

void trace_request(NcModRecord* m, uint32_t entry_tag, uint8_t channel) {
  trace_message(m, entry_tag, m->acyc.request, m->acyc.requester, channel);
}

bool request_traced(const NcAcycChannel& a, uint16_t par_id) {
  if (par_id == kParErrorState) return false;
  if (par_id == kParSegmentWrite) return a.transfer_trace != 0;
  if (par_id == kParSegmentRead) return a.transfer_trace != 1;
  return true;
}

uint32_t request_tag(const NcModRecord* m, uint8_t kind) {
  return tag(m, kind != 0 ? kWriteRequest : kReadRequest);
}

void trace_response(NcModRecord* m, uint8_t channel) {
  NcAcycChannel& a = m->acyc;
  const uint8_t* r = a.response;
  const uint16_t par_id = moviq::get_u16le(r + kParId);
  const bool error_answer = par_id == ncACYC_ERROR_ANSWER;
  const uint32_t answer_tag = tag(m, (r[kFlags] & 1) != 0 ? kWriteAnswer : kReadAnswer);
  if (a.par_id == kParIdentSegment && a.kind == 0 && error_answer &&
      moviq::get_u16le(r + kErrorNumber) == kIdentSegmentEnd) {
    // The end of the identification data, not an error: the ParID alone.
    uint8_t entry[kData + 6] = {};
    std::memcpy(entry, a.request, kData);
    trace_message(m, tag(m, kReadAnswer), entry, a.requester, channel);
    return;
  }
  if (a.suppress_trace != 0) {
    if (!error_answer) return;
    trace_request(m, request_tag(m, a.kind), channel);
  }
  if (a.par_id == kParSegmentWrite && a.transfer_trace == 0) return;
  if (a.par_id == kParSegmentRead && a.transfer_trace == 1) {
    if (!error_answer) return;
    if (a.suppress_trace == 0) trace_request(m, request_tag(m, a.kind), channel);
  }
  if (par_id == kParErrorState) {
    NcChanFrames& f = m->frames[channel < ncMOD_CHANNELS ? channel : 0];
    if (r[kData] == f.last_129) return;
    f.last_129 = r[kData];
  }
  trace_message(m, answer_tag, r, a.requester, channel);
}

// Ends the request with an error record.
uint16_t fail(NcModRecord* m, NcErrRecord* error, uint16_t par_id, uint16_t number, uint32_t info) {
  if (error != nullptr) *error = {par_id, number, info};
  m->acyc.outstanding = 0;
  return 1;
}

void release(NcModRecord* m) {
  m->acyc.lock = 0;
  m->acyc.suppress_trace = 0;
}

}  // namespace

uint8_t* acyc_request_data(NcModRecord* module) { return module->acyc.request + kData; }

const uint8_t* acyc_response_data(const NcModRecord* module) {
  return module->acyc.response + kData;
}

uint16_t nc_net_AcycWrite(NcModRecord* module, uint32_t handle, uint8_t requester,
                          uint8_t channel) {
  NcAcycChannel& a = module->acyc;
  if (a.outstanding != 0) {
    a.suppress_trace = 0;
    return 1;
  }
  const bool own = own_handle(module, handle);
  // The broadcast channel takes writes only; a read is refused before
  // anything goes out.
  if (!own && a.kind == 0) return ncACYC_FOREIGN_READ;
  uint8_t* msg = a.request;
  moviq::put_u16le(msg + kParId, a.par_id);
  msg[kSequence] = module->acyc_sequence;
  msg[kFlags] = static_cast<uint8_t>(a.kind + (channel << kChannelShift));
  const uint16_t result = transport_write(module, handle, channel, msg, a.length);
  if (result != 0) return result;
  uint32_t entry_tag = module->trace_ids[ncTRID_IF_OWN];
  if (own) {
    a.requester = requester;
    a.outstanding = 1;
    entry_tag = request_tag(module, a.kind);
  }
  a.request_time = now(module);
  if (a.suppress_trace == 0 && request_traced(a, a.par_id)) {
    trace_message(module, entry_tag, msg, own ? requester : 0, channel);
  }
  return 0;
}

uint16_t nc_net_AcycRead(NcModRecord* module, uint8_t channel) {
  NcAcycChannel& a = module->acyc;
  const uint16_t result = transport_read(module, channel, a.response, a.read_length);
  if (result != 0) return result;
  if (a.response[kSequence] == a.request[kSequence]) {
    a.outstanding = 0;
    a.answer_par_id = moviq::get_u16le(a.response + kParId);
    if (a.answer_par_id == ncACYC_ERROR_ANSWER) {
      a.answer_error = moviq::get_u16le(a.response + kErrorNumber);
      a.answer_info = moviq::get_u32le(a.response + kErrorInfo);
    } else {
      a.answer_error = 0;
      a.answer_info = 0;
    }
  } else {
    a.answer_error = 0;
  }
  trace_response(module, channel);
  return 0;
}

uint16_t acyc_requ(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                   uint16_t data_length, uint32_t handle, uint8_t requester, uint8_t channel) {
  NcAcycChannel& a = module->acyc;
  const bool own = own_handle(module, handle);
  const uint16_t send_error = own ? code(kind, ncERR_ACYC_SEND_READ, ncERR_ACYC_SEND_WRITE)
                                  : code(kind, ncERR_ACYC_BC_SEND_READ, ncERR_ACYC_BC_SEND_WRITE);
  if (data_length > ncACYC_DATA_MAX) {
    if (error != nullptr) *error = {par_id, send_error, ncKPD_ACYC_LENGTH};
    return 1;
  }
  a.retries = 0;
  a.kind = kind;
  if (own) ++module->acyc_sequence;
  a.par_id = par_id;
  a.length = static_cast<uint16_t>(data_length + kData);
  a.channel = channel;
  const uint16_t result = nc_net_AcycWrite(module, handle, requester, channel);
  if (result == 0) return 0;
  if (error != nullptr) *error = {par_id, send_error, result};
  return 1;
}

uint16_t acyc_wait_resp_execute(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                                uint8_t kind, uint16_t response_length, uint8_t channel,
                                uint8_t max_retries) {
  NcAcycChannel& a = module->acyc;
  for (;;) {
    a.read_length = read_length(response_length);
    const uint16_t result = nc_net_AcycRead(module, channel);
    if (a.outstanding == 0) break;
    if (result != 0 && result != PLK_ERR_NO_DATA) {
      return fail(module, error, par_id, code(kind, ncERR_ACYC_RECV_READ, ncERR_ACYC_RECV_WRITE),
                  result);
    }
    if (elapsed(module) <= a.timeout) {
      RtkSleepTaskUsec(0);
      continue;
    }
    if (a.retries >= max_retries) {
      return fail(module, error, par_id,
                  code(kind, ncERR_ACYC_TIMEOUT_READ, ncERR_ACYC_TIMEOUT_WRITE),
                  timeout_us(module));
    }
    a.outstanding = 0;
    ++a.retries;
    ++a.total_retries;
    const uint16_t sent = nc_net_AcycWrite(module, a.handle, a.requester, channel);
    if (sent != 0) {
      return fail(module, error, par_id, code(kind, ncERR_ACYC_SEND_READ, ncERR_ACYC_SEND_WRITE),
                  sent);
    }
  }
  if (a.retries > a.max_retries_seen) a.max_retries_seen = a.retries;
  if (a.answer_par_id == ncACYC_ERROR_ANSWER) {
    if (error != nullptr) *error = {par_id, a.answer_error, a.answer_info};
    return 1;
  }
  return 0;
}

uint16_t acyc_wait_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                        uint16_t response_length, uint8_t channel, uint8_t max_retries) {
  const uint16_t result =
      acyc_wait_resp_execute(module, error, par_id, kind, response_length, channel, max_retries);
  release(module);
  return result;
}

uint16_t acyc_requ_wait_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                             uint8_t kind, uint16_t data_length, uint16_t response_length,
                             uint8_t requester, uint8_t channel, uint8_t max_retries) {
  if (module == nullptr) return 1;
  const NcList* list = module->nc_list;
  const uint32_t sema = list != nullptr ? list->crit_sections[ncCRIT_CMD_SEMA] : 0;
  while (sem_alloc(&module->acyc.lock, sema) == 0) RtkSleepTaskUsec(0);
  if (acyc_requ(module, error, par_id, kind, data_length, module->acyc.handle, requester,
                channel) != 0) {
    release(module);
    return 1;
  }
  return acyc_wait_resp(module, error, par_id, kind, response_length, channel, max_retries);
}

uint16_t acyc_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                   uint16_t response_length, uint8_t channel) {
  NcAcycChannel& a = module->acyc;
  a.read_length = read_length(response_length);
  const uint16_t result = nc_net_AcycRead(module, channel);
  if (a.outstanding == 0) {
    if (a.answer_par_id == ncACYC_ERROR_ANSWER && error != nullptr) {
      *error = {par_id, a.answer_error, a.answer_info};
    }
  } else if (result != 0 && result != PLK_ERR_NO_DATA) {
    fail(module, error, par_id, code(kind, ncERR_ACYC_RECV_READ, ncERR_ACYC_RECV_WRITE), result);
  } else if (elapsed(module) <= a.timeout) {
    return 1;
  } else {
    fail(module, error, par_id, code(kind, ncERR_ACYC_TIMEOUT_READ, ncERR_ACYC_TIMEOUT_WRITE),
         timeout_us(module));
    a.answer_par_id = 0;
  }
  release(module);
  return 0;
}

uint16_t nc_net_AcycMultiRequ(NcModRecord* module, NcErrRecord* error, uint8_t kind,
                              uint16_t data_length, uint8_t requester, uint8_t channel) {
  if (module == nullptr || channel >= ncMOD_CHANNELS) return 1;
  NcAcycMultiChannel& c = module->acyc_multi[channel];
  const uint16_t par_id = moviq::get_u16le(c.message + kParId);
  const uint16_t send_error = code(kind, ncERR_ACYC_SEND_READ, ncERR_ACYC_SEND_WRITE);
  if (data_length > ncACYC_DATA_MAX) {
    if (error != nullptr) *error = {par_id, send_error, ncKPD_ACYC_LENGTH};
    return 1;
  }
  if (c.outstanding != 0) {
    // The channel's previous request has not been answered: nothing is sent.
    if (error != nullptr) *error = {par_id, send_error, 1};
    return 1;
  }
  c.message[kFlags] = static_cast<uint8_t>(kind + (channel << kChannelShift));
  c.message[kSequence] = ++module->acyc_sequence;
  c.par_id = par_id;
  c.length = static_cast<uint16_t>(data_length + kData);
  const uint16_t result =
      transport_write(module, module->acyc.handle, channel, c.message, c.length);
  if (result != 0) {
    --module->acyc_sequence;
    if (error != nullptr) *error = {par_id, send_error, result};
    return 1;
  }
  ++module->acyc_multi_outstanding;
  c.outstanding = 1;
  c.requester = requester;
  c.answer_par_id = 0;
  c.answer_error = 0;
  c.request_time = now(module);
  if (request_traced(module->acyc, par_id)) {
    trace_message(module, request_tag(module, kind), c.message, requester, channel);
  }
  return 0;
}

uint16_t nc_net_AcycMultiRead(NcModRecord* module, uint8_t channel) {
  if (module == nullptr || channel >= ncMOD_CHANNELS || module->acyc_multi_outstanding == 0) {
    return 0;
  }
  uint8_t r[kpdACYC_ANSWER_LENGTH] = {};
  const uint16_t result = transport_read(module, channel, r, sizeof r);
  if (result != 0) return result;
  // The response names its channel; on a POWERLINK handle it may be another
  // channel's than the one polled.
  const uint8_t named = static_cast<uint8_t>(r[kFlags] >> kChannelShift);
  if (named >= ncMOD_CHANNELS) return 0;
  NcAcycMultiChannel& c = module->acyc_multi[named];
  if (c.outstanding == 0 || r[kSequence] != c.message[kSequence]) return 0;
  c.outstanding = 0;
  --module->acyc_multi_outstanding;
  c.answer_par_id = moviq::get_u16le(r + kParId);
  const bool error_answer = c.answer_par_id == ncACYC_ERROR_ANSWER;
  c.answer_error = error_answer ? moviq::get_u16le(r + kErrorNumber) : 0;
  c.answer_info = error_answer ? moviq::get_u32le(r + kErrorInfo) : 0;
  trace_message(module, tag(module, (r[kFlags] & 1) != 0 ? kWriteAnswer : kReadAnswer), r,
                c.requester, named);
  return 0;
}

uint16_t nc_net_AcycMultiResp(NcModRecord* module, NcErrRecord* error, uint8_t kind,
                              uint8_t channel) {
  if (module == nullptr || channel >= ncMOD_CHANNELS) return 0;
  NcAcycMultiChannel& c = module->acyc_multi[channel];
  nc_net_AcycMultiRead(module, channel);
  if (c.outstanding != 0) {
    if (now(module) - c.request_time <= module->acyc.timeout) return 1;
    c.outstanding = 0;
    if (module->acyc_multi_outstanding != 0) --module->acyc_multi_outstanding;
    c.answer_par_id = 0;
    if (error != nullptr) {
      *error = {c.par_id, code(kind, ncERR_ACYC_TIMEOUT_READ, ncERR_ACYC_TIMEOUT_WRITE),
                timeout_us(module)};
    }
    return 0;
  }
  if (c.answer_par_id == ncACYC_ERROR_ANSWER && error != nullptr) {
    *error = {c.par_id, c.answer_error, c.answer_info};
  }
  return 0;
}

}  // namespace man
