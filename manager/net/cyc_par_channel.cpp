// The cyclic parameter channel (see cyc_par_channel.h).
#include "cyc_par_channel.h"

#include <atomic>
#include <cstring>

#include "moviq/byte_access.h"
#include "net_trace.h"

namespace man {

namespace {

// Only the pointer is kept, so the struct handed to cyc_par_set_node_server must stay alive until
// it is replaced or removed with null.
const NcCycNodeServer* g_server = nullptr;

// The module's cyclic trace tags, in this order.
enum CycTag : uint32_t { kWriteRequest = 0, kWriteAnswer = 1, kReadRequest = 2, kReadAnswer = 3 };

uint32_t tag(const NcModRecord* m, uint32_t which) { return m->trace_ids[ncTRID_1282 + which]; }

void serve(NcModRecord* m, uint8_t channel, uint8_t answer_check) {
  if (g_server != nullptr && g_server->serve != nullptr) {
    g_server->serve(g_server->context, m, channel, answer_check);
  }
}

// One frame's parameter entry: ParID, the 6 data bytes, command and toggle
// (or their echoes), requester, channel; the tag chosen by bit 0 of the
// command (write) and whether it is the answer.
void trace_frame(NcModRecord* m, uint8_t channel, uint16_t par_id, const uint8_t* frame_data,
                 uint8_t command, uint8_t toggle, bool answer) {
  uint8_t data[8];
  moviq::put_u16le(data, par_id);
  std::memcpy(data + 2, frame_data, 6);
  // Bit 0 tells a write from a read only while command_base is even, because the command is sent
  // as kind plus base.
  const bool write = (command & 1) != 0;
  const uint32_t which = write ? (answer ? kWriteAnswer : kWriteRequest)
                               : (answer ? kReadAnswer : kReadRequest);
  wr_net_trace(m, tag(m, which), data, command, toggle, m->frames[channel].requester, channel);
}

void trace_request(NcModRecord* m, uint8_t channel) {
  const CycFrameToDrv& to = m->frames[channel].to_drv;
  trace_frame(m, channel, to.par_id, to.data, to.command, to.toggle, false);
}

void trace_answer(NcModRecord* m, uint8_t channel) {
  // The tag follows the command the drive echoed, not the access kept in the request.
  const CycFrameFrDrv& fr = m->frames[channel].fr_drv;
  trace_frame(m, channel, fr.par_id, fr.data, fr.command_echo, fr.toggle_echo, true);
}

}  // namespace

void cyc_par_set_node_server(const NcCycNodeServer* server) { g_server = server; }

uint16_t cyc_par_requ(NcModRecord* module, NcErrRecord* error, uint8_t kind, uint8_t requester,
                      uint8_t channel) {
  // Bad arguments return 1 like a busy slot, but leave the error record untouched.
  if (module == nullptr || error == nullptr || channel >= ncMOD_CHANNELS) return 1;
  NcCycParRequest& r = module->channels[channel].cyc_request;
  NcChanFrames& f = module->frames[channel];
  if (r.outstanding != 0) {
    *error = {r.par_id, kind == ncACCESS_WRITE ? ncERR_CYC_WRITE_BUSY : ncERR_CYC_READ_BUSY, 0};
    // With the flag cleared, the answer to the request still outstanding is traced when it
    // arrives.
    f.deferred_trace = 0;
    return 1;
  }
  const uint8_t length = r.length < sizeof r.data ? r.length : sizeof r.data;
  // Clearing first makes a short request go out with zeros behind its data; a 2-byte value would
  // otherwise carry four bytes of the request before it.
  std::memset(f.to_drv.data, 0, sizeof f.to_drv.data);
  std::memcpy(f.to_drv.data, r.data, length);
  f.to_drv.par_id = r.par_id;
  f.to_drv.command = static_cast<uint8_t>(kind + f.command_base);
  r.access = kind;
  r.answer_par_id = 0;
  r.wait_cycles = 0;
  r.outstanding = 1;
  f.requester = requester;
  f.request_cycle = module->nc_list != nullptr ? module->nc_list->cycle_counter : 0;
  // The toggle last: from here on the frame belongs to the drive.
  std::atomic_ref<uint8_t>(f.to_drv.toggle)
      .store(static_cast<uint8_t>(f.to_drv.toggle + 1), std::memory_order_release);
  // A deferred request is not traced here; cyc_par_resp makes up for it if the drive answers with
  // an error.
  if (f.deferred_trace == 0) trace_request(module, channel);
  serve(module, channel, 0);
  return 0;
}

uint16_t cyc_par_resp(NcModRecord* module, NcErrRecord* error, uint8_t channel) {
  if (module == nullptr || error == nullptr || channel >= ncMOD_CHANNELS) return 0;
  NcCycParRequest& r = module->channels[channel].cyc_request;
  NcChanFrames& f = module->frames[channel];
  // Nothing outstanding also gives 0, with the error record untouched, so the return value alone
  // does not prove that an answer came.
  if (r.outstanding == 0) return 0;
  serve(module, channel, 1);
  const uint32_t now = module->nc_list != nullptr ? module->nc_list->cycle_counter : 0;
  // The unsigned difference stays right when the counter wraps: sent at 0xFFFFFFFE and checked at
  // 3 gives 5 cycles.
  const auto elapsed = static_cast<uint16_t>(now - f.request_cycle);
  r.wait_cycles = elapsed;
  const uint8_t echo =
      std::atomic_ref<uint8_t>(f.fr_drv.toggle_echo).load(std::memory_order_acquire);
  // The echo is tested before the time-out, so an answer found late still counts. With cyc_timeout
  // 10, an unanswered request waits at 10 elapsed cycles and fails at 11.
  if (echo == f.to_drv.toggle) {
    r.answer_par_id = f.fr_drv.par_id;
    std::memcpy(r.answer, f.fr_drv.data, sizeof r.answer);
    const bool error_answer = r.answer_par_id == ncCYC_ERROR_ANSWER;
    if (error_answer) {
      *error = {r.par_id, moviq::get_u16le(f.fr_drv.data), moviq::get_u32le(f.fr_drv.data + 2)};
    }
    if (f.deferred_trace == 0 || error_answer) {
      if (f.deferred_trace != 0) trace_request(module, channel);
      trace_answer(module, channel);
    }
  } else if (elapsed <= module->acyc.cyc_timeout) {
    return 1;
  } else {
    // The access stored with the request picks the number, as the caller does not pass the kind
    // again. The information is in µs: 100 cycles of 400 µs give 40000.
    const uint16_t number =
        r.access == ncACCESS_WRITE ? ncERR_CYC_TIMEOUT_WRITE : ncERR_CYC_TIMEOUT_READ;
    *error = {r.par_id, number, uint32_t{module->acyc.cyc_timeout} * module->cycle_time_us};
    r.answer_par_id = 0;
  }
  r.outstanding = 0;
  // Deferral lasts for one request and must be set again for the next.
  f.deferred_trace = 0;
  return 0;
}

}  // namespace man
