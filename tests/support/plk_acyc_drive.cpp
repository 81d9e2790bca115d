// Drives on POWERLINK nodes for tests (see plk_acyc_drive.h).
#include "plk_acyc_drive.h"

#include <cstring>
#include <string>

#include "moviq/byte_access.h"
#include "moviq/kpd_records.h"
#include "net_phase.h"
#include "oz/plk.h"
#include "plk_binding.h"

namespace fixtures {

namespace {

constexpr uint16_t kSwReset = 1050;
constexpr uint16_t kChangeBootState = 1051;
constexpr uint16_t kBootState = 1052;
constexpr uint16_t kBurnStatus = 1054;
constexpr uint16_t kErrorAnswer = 0xFFFF;
constexpr uint16_t kValueRange = 1002;  // the drive's "parameter out of range"
constexpr uint32_t kNodeValueCode = 13;

PlkDrives* g_current = nullptr;

// Builds the pending answer that read() hands out. The message's first four bytes are echoed, so
// the sender finds its sequence byte and ParID again. An error replaces the ParID by 0xFFFF and
// puts the error code where the value would stand, at byte 4. Setting response_length is what
// marks the answer as pending.
void answer(PlkDrive& d, const uint8_t* message, uint16_t error, uint32_t value) {
  std::memcpy(d.response.data(), message, 4);
  std::memset(d.response.data() + 4, 0, 12);
  if (error != 0) {
    moviq::put_u16le(d.response.data() + 2, kErrorAnswer);
    moviq::put_u16le(d.response.data() + 4, error);
  } else {
    moviq::put_u32le(d.response.data() + 4, value);
  }
  d.response_length = kpdACYC_ANSWER_LENGTH;
}

// Boot state and burn status come from the drive's fields, other ParIDs from their script. A
// script {3, 7} yields 3, 7, 7 and so on, because the last value is not erased; a ParID without a
// script reads 0.
uint32_t read_value(PlkDrive& d, uint16_t par_id) {
  if (par_id == kBootState) return d.boot_state;
  if (par_id == kBurnStatus) return d.burn_status;
  auto it = d.values.find(par_id);
  if (it == d.values.end() || it->second.empty()) return 0;
  const uint32_t v = it->second.front();
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return v;
}

}  // namespace

std::vector<uint16_t> PlkDrive::par_ids() const {
  std::vector<uint16_t> out;
  for (const Request& r : requests) out.push_back(r.par_id);
  return out;
}

PlkDrives::PlkDrives(NcList* list) : list_(list) {
  // The bound functions are static and get no context pointer, so they reach the drives through
  // this one global. Only one instance may therefore live at a time.
  g_current = this;
  void** f = list->plk_functions;
  f[man::ncPLK_ACYC_WRITE] = reinterpret_cast<void*>(&PlkDrives::write);
  f[man::ncPLK_ACYC_READ] = reinterpret_cast<void*>(&PlkDrives::read);
  f[man::ncPLK_STATE] = reinterpret_cast<void*>(&PlkDrives::state);
  f[man::ncPLK_ACTION] = reinterpret_cast<void*>(&PlkDrives::action);
  uint32_t i = 0;
  // Handle and node ident get the same number, so one map serves both lookups; the second module
  // gets 101. Modules must be in the list before this runs.
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next, ++i) {
    m->acyc.handle = kHandleBase + i;
    m->startup.plk_ident = kHandleBase + i;
    drives_[kHandleBase + i] = PlkDrive{};
  }
}

PlkDrives::~PlkDrives() {
  for (const uint32_t slot : {man::ncPLK_ACYC_WRITE, man::ncPLK_ACYC_READ, man::ncPLK_STATE,
                              man::ncPLK_ACTION}) {
    list_->plk_functions[slot] = nullptr;
  }
  g_current = nullptr;
}

// Takes a message of sequence byte, flags (bit 0 set for a write), ParID in bytes 2 and 3, then
// data. A request is recorded first, then passes send failures, refusals, the boot loader and the
// built-in ParIDs in this order; the first that applies decides the answer.
uint16_t PlkDrives::write(uint32_t handle, const void* message, uint32_t length,
                          uint32_t* written) {
  const auto* msg = static_cast<const uint8_t*>(message);
  if (handle == kBroadcastHandle) {
    PlkDrives& all = *g_current;
    const uint16_t par_id = moviq::get_u16le(msg + 2);
    const uint32_t now =
        all.list_->oz.siosGetTimeUsec != nullptr ? all.list_->oz.siosGetTimeUsec() : 0;
    all.broadcasts.push_back({msg[0], par_id, now});
    // Each broadcast restarts the count instead of adding to it.
    all.pending_left_ = all.broadcast_pending_reads;
    for (auto& [h, d] : all.drives_) {
      // The length check keeps length - 4 from wrapping around for a shorter frame.
      if (d.with_boot_loader && length >= 4) {
        drv::node::node_boot_broadcast(&d.boot, msg[0], par_id, msg + 4, length - 4);
      }
    }
    *written = length;
    return 0;
  }
  PlkDrive& d = g_current->drives_[handle];
  const uint16_t par_id = moviq::get_u16le(msg + 2);
  const bool is_write = (msg[1] & 1) != 0;
  // Recorded before any outcome is decided, so tests also see requests that fail to send or are
  // refused.
  d.requests.push_back({par_id, static_cast<uint8_t>(is_write ? 1 : 0),
                        std::vector<uint8_t>(msg + 4, msg + length)});
  g_current->order_.push_back(handle);
  // Here the send itself fails: no answer is prepared and the caller's written count stays
  // untouched.
  if (d.send_fails.count(par_id) != 0) return PLK_ERR_HANDLE;
  *written = length;
  if (auto it = d.refused.find(par_id); it != d.refused.end()) {
    answer(d, msg, it->second, 0);
    return 0;
  }
  if (d.with_boot_loader) {
    uint32_t n = 0;
    const uint32_t data_length = length > 4 ? length - 4 : 0;
    // The boot loader fills the answer from byte 2 on, so bytes 0 and 1 are copied from the
    // message afterwards.
    if (drv::node::node_boot_serve(&d.boot, par_id, is_write, msg + 4, data_length,
                                   d.response.data() + 2, 252, &n) ==
        drv::node::NodeServed::answered) {
      if (par_id == kSwReset && d.on_reset) d.on_reset(d);
      // Returning before response_length is set leaves no new answer for read(), although the
      // reset has taken effect and on_reset has run.
      if (par_id == kSwReset && d.reset_silently) return 0;
      d.response[0] = msg[0];
      d.response[1] = msg[1];
      d.response_length = n + 4 < kpdACYC_ANSWER_LENGTH ? kpdACYC_ANSWER_LENGTH : n + 4;
      return 0;
    }
  }
  if (par_id == kSwReset) {
    d.boot_state = d.after_reset;
    if (d.reset_silently) return 0;
  } else if (par_id == kChangeBootState) {
    d.boot_state = d.after_start;
  } else if (par_id == kBootState && d.failed_reads > 0) {
    --d.failed_reads;
    answer(d, msg, kValueRange, 0);
    return 0;
  }
  answer(d, msg, 0, is_write ? 0 : read_value(d, par_id));
  return 0;
}

// Delivers the answer that write() left, cut to the caller's buffer length.
uint16_t PlkDrives::read(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length) {
  PlkDrive& d = g_current->drives_[handle];
  if (d.response_length == 0) {
    // Time has to move here: a caller that polls until a timeout on the simulated clock would
    // otherwise loop forever. The list's tick copy follows so that both clocks agree.
    man::nc_wait_ticks(1);
    g_current->list_->os_time_word = man::nc_ticks_now();
    return PLK_ERR_NO_DATA;
  }
  const uint32_t n = d.response_length < length ? d.response_length : length;
  std::memcpy(buffer, d.response.data(), n);
  *read_length = n;
  // An answer is delivered once; a second read without a new request finds no data, and a part cut
  // off by a short buffer is lost.
  d.response_length = 0;
  return 0;
}

// For the broadcast ident each call uses up one pending read: with broadcast_pending_reads = 2,
// two calls after a write show the frame pending and the third does not. For a node the simulated
// tick selects the state, and state_until itself already gives state_after.
uint16_t PlkDrives::state(uint32_t ident) {
  if (ident == kBroadcastIdent) {
    PlkDrives& all = *g_current;
    if (all.pending_left_ == 0) return PLK_STATE_OPERATIONAL;
    --all.pending_left_;
    return PLK_STATE_OPERATIONAL | PLK_BROADCAST_PENDING;
  }
  const PlkDrive& d = g_current->drives_[ident];
  return man::nc_ticks_now() < d.state_until ? d.state_before : d.state_after;
}

uint16_t PlkDrives::action(uint32_t /*device*/, uint32_t code, void* buffer, uint32_t length) {
  if (code == PL_ACTION_GET_IDENT && length >= sizeof(PlActionIdent)) {
    auto* id = static_cast<PlActionIdent*>(buffer);
    const std::string name = id->name != nullptr ? id->name : "";
    // Only names ending in "/255" get an ident; a null name counts as empty and is refused too.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, "/255") != 0) return PLK_ERR_HANDLE;
    id->ident = kBroadcastIdent;
    return 0;
  }
  if (code != kNodeValueCode || length < sizeof(PlActionNodeValue)) return PLK_ERR_HANDLE;
  static_cast<PlActionNodeValue*>(buffer)->value = g_current->node_value;
  return 0;
}

}  // namespace fixtures
