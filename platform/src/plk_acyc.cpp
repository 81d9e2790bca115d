// The acyclic channels of the POWERLINK stand-in: frames written go to the
// interface's responder, which plays the nodes; its answers arrive in
// order, at once or after a simulated delay.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel.h"
#include "oz/plk.h"
#include "plk_internal.h"
#include "plk_state.h"

namespace oz {
namespace plk {
namespace {

// Queues an answer on a channel; it is read after the answers queued
// earlier, however short its delay.
void queue_answer(PlkAcycChannel& ch, uint64_t now, std::vector<uint8_t> frame, uint64_t delay_us) {
  // The sum is capped because a wrapped one would make the answer due at once. At now 1000, a
  // delay of 500 gives 1500, while a delay of UINT64_MAX would wrap to 999, a time already past;
  // it becomes UINT64_MAX instead.
  const uint64_t due = delay_us > UINT64_MAX - now ? UINT64_MAX : now + delay_us;
  ch.received.push_back(PlkArrival{due, std::move(frame)});
}

// Both ways of giving an answer, PlkReply::answer and plk_answer, pass this check before the frame
// is stored, so plAcycRead never hands out an empty frame or one above PLK_ACYC_FRAME_MAX.
bool valid_answer(const std::vector<uint8_t>& frame) {
  return !frame.empty() && frame.size() <= PLK_ACYC_FRAME_MAX;
}

}  // namespace
}  // namespace plk

// The answer is just collected here. plAcycWrite puts the collected answers on the channel after
// the responder has returned, in the order of these calls, and counts delay_us from the time of
// the write.
bool PlkReply::answer(const std::vector<uint8_t>& frame, uint64_t delay_us) {
  if (!plk::valid_answer(frame)) return false;
  answers_.push_back(Answer{frame, delay_us});
  return true;
}

bool set_plk_responder(uint32_t bus, PlkResponder responder) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  PlkInterface* i = plk_state_locked(k).interface_by_bus(bus);
  if (i == nullptr) return false;
  // plAcycWrite calls its own copy of the responder, so a write already past its locked part goes
  // on with the former one. With an empty responder, frames that no device takes are dropped and
  // the write still answers PLK_OK.
  i->config.responder = std::move(responder);
  return true;
}

bool plk_answer(uint32_t bus, uint32_t node, const std::vector<uint8_t>& frame, uint64_t delay_us) {
  if (!plk::valid_answer(frame)) return false;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  for (auto& [handle, ch] : plk_state_locked(k).acyclic) {
    // The map is keyed by handle, so the channel has to be searched for by its address. Without an
    // open node channel for it the frame is not kept for a later plAcycOpen; the caller gets
    // false.
    if (ch.kind == PlkChannelKind::node && ch.bus == bus && ch.node == node) {
      plk::queue_answer(ch, k->now(), frame, delay_us);
      return true;
    }
  }
  return false;
}

}  // namespace oz

using oz::Kernel;
using oz::KernelGuard;
using oz::PlkState;

extern "C" {

uint16_t plAcycOpen(const char* name, uint32_t mode, uint32_t* handle) {
  std::string text;
  if (handle == nullptr || !oz::plk::read_name(name, oz::plk::kDataPointNameMax, &text)) {
    return PLK_ERR_PARAM;
  }
  oz::PlkAcycChannel ch;
  uint32_t channel = 0;
  oz::plk::Cursor c(text);
  // The form is "PL<bus>/<node>/<channel>" with nothing after it. "PL3/5/253" gives bus 3, node 5
  // and channel 253, which is the node channel.
  if (!(c.literal("PL") && c.number(&ch.bus) && c.literal("/") && c.number(&ch.node) &&
        c.literal("/") && c.number(&channel) && c.end())) {
    return PLK_ERR_PARAM;
  }
  bool mode_ok = false;
  // Channel and node number together select the kind, and each kind takes its own modes.
  // "PL3/5/253" is a node channel, "PL3/255/253" the broadcast channel, and "PL3/252/252" or
  // "PL3/255/252" an error report channel. Other pairs leave mode_ok false.
  if (channel == oz::plk::kNodeChannel && ch.node >= 1 && ch.node <= oz::plk::kNodeMax) {
    ch.kind = oz::PlkChannelKind::node;
    mode_ok = mode == 2 || mode == 66;
  } else if (channel == oz::plk::kNodeChannel && ch.node == oz::plk::kBroadcastNode) {
    ch.kind = oz::PlkChannelKind::broadcast;
    mode_ok = mode == 1 || mode == 17;
  } else if (channel == oz::plk::kErrorReportChannel &&
             (ch.node == oz::plk::kBroadcastNode || ch.node == oz::plk::kErrorReportNode)) {
    ch.kind = oz::PlkChannelKind::error_report;
    mode_ok = mode == 1;
  }
  if (!mode_ok) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_bus(ch.bus);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  if (ch.kind == oz::PlkChannelKind::node && !st.node_configured(ch.bus, ch.node)) {
    return PLK_ERR_NO_NODE;
  }
  if (ch.kind == oz::PlkChannelKind::broadcast && !i->config.broadcast) {
    return PLK_ERR_NOT_IMPLEMENTED;
  }
  for (const auto& [h, other] : st.acyclic) {
    // Names are compared, not addresses: "PL3/252/252" and "PL3/255/252" have the same kind but
    // may be open side by side.
    if (other.name == text) return PLK_ERR_EXISTS;
  }
  // The fault point comes after the refusals and before a handle is taken, so a failed open
  // changes neither the state nor *handle.
  if (k->fault_locked("plk-acyc-open", text.c_str())) return PLK_ERR_NO_MEMORY;
  ch.name = text;
  ch.mode = mode;
  const uint32_t h = oz::plk::take_handle(st);
  st.acyclic.emplace(h, std::move(ch));
  *handle = h;
  return PLK_OK;
}

uint16_t plAcycClose(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  // Answers still queued go away with the channel. A write whose responder is running at that
  // moment finds the handle gone and discards its answers.
  return oz::plk_state_locked(k).acyclic.erase(handle) == 1 ? PLK_OK : PLK_ERR_HANDLE;
}

uint16_t plAcycRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length) {
  if (buffer == nullptr || read_length == nullptr) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  auto it = st.acyclic.find(handle);
  if (it == st.acyclic.end()) return PLK_ERR_HANDLE;
  if (k->fault_locked("plk-acyc-read", it->second.name.c_str())) return PLK_ERR_NO_MEMORY;
  auto& received = it->second.received;
  // Looking at the front alone keeps the order. With delays of 5000 and then 1000 from time 0, a
  // read at 1000 gets PLK_ERR_NO_DATA, and from 5000 on both can be read, one after the other.
  if (received.empty() || received.front().due_us > k->now()) return PLK_ERR_NO_DATA;
  const std::vector<uint8_t>& frame = received.front().frame;
  // A frame too long for the buffer stays queued, so the caller can repeat the read with a larger
  // one. *read_length is not written in that case.
  if (frame.size() > length) return PLK_ERR_PARAM;
  std::memcpy(buffer, frame.data(), frame.size());
  *read_length = static_cast<uint32_t>(frame.size());
  // `frame` refers into the queue's first element, so the pop has to follow the copy and the size.
  received.pop_front();
  return PLK_OK;
}

uint16_t plAcycInvite(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  // Nothing is requested or queued here; the call just tells whether the handle is an open acyclic
  // channel.
  return oz::plk_state_locked(k).acyclic.count(handle) == 1 ? PLK_OK : PLK_ERR_HANDLE;
}

uint16_t plAcycWrite(uint32_t handle, const void* message, uint32_t length,
                     uint32_t* written_length) {
  if (message == nullptr || written_length == nullptr || length == 0 ||
      length > PLK_ACYC_FRAME_MAX) {
    return PLK_ERR_PARAM;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  // The frame is copied while the channel is looked up, so that the
  // responder sees it even if the caller changes its buffer meanwhile.
  std::vector<uint8_t> frame(static_cast<const uint8_t*>(message),
                             static_cast<const uint8_t*>(message) + length);
  oz::PlkResponder responder;
  oz::PlkRequest request;
  std::vector<oz::PlkDevice> devices;
  bool to_device = false;
  bool broadcast = false;
  {
    KernelGuard g(k);
    PlkState& st = oz::plk_state_locked(k);
    auto it = st.acyclic.find(handle);
    if (it == st.acyclic.end()) return PLK_ERR_HANDLE;
    const oz::PlkAcycChannel& ch = it->second;
    oz::PlkInterface* i = st.interface_by_bus(ch.bus);
    if (i == nullptr) return PLK_ERR_HANDLE;
    // One broadcast frame per interface may wait at a time. The flag is set further down, after
    // the fault point, so a write that fails there does not leave the interface busy.
    if (ch.kind == oz::PlkChannelKind::broadcast && i->broadcast_pending) return PLK_ERR_BUSY;
    if (k->fault_locked("plk-acyc-write", ch.name.c_str())) return PLK_ERR_NO_MEMORY;
    *written_length = length;
    if (ch.kind == oz::PlkChannelKind::broadcast) i->broadcast_pending = true;
    if (ch.kind == oz::PlkChannelKind::node) {
      // A node that does not take acyclic traffic now loses the frame.
      const oz::PlkNode* n = st.node(ch.bus, ch.node);
      // The loss is not reported: *written_length is already set and the status is PLK_OK, so the
      // caller notices it just by the missing answer.
      if (n == nullptr || !oz::plk::acyclic_state(oz::plk::node_state(*n, k->now()))) {
        return PLK_OK;
      }
    }
    // The node's own device takes its frames; broadcast frames reach every
    // device of the interface.
    if (ch.kind == oz::PlkChannelKind::node) {
      // This cannot be null: the block above has returned for a missing node, and the mutex has
      // been held since.
      const oz::PlkNode* n = st.node(ch.bus, ch.node);
      // A device that is off does not listen.
      if (oz::plk::has_device(n->device) && !n->device_on) return PLK_OK;
      if (n->device_on) devices.push_back(n->device);
    } else if (ch.kind == oz::PlkChannelKind::broadcast) {
      for (const auto& [number, n] : i->nodes) {
        // The entries are copied by value because they are called after the mutex is released,
        // when the node map may change.
        if (n.device_on) devices.push_back(n.device);
      }
    }
    // A node frame goes either to the node's device or to the responder, while a broadcast goes to
    // both. An error report write reaches the responder alone, as its device list is empty.
    if (!devices.empty() && ch.kind == oz::PlkChannelKind::node) {
      to_device = true;
    } else if (i->config.responder) {
      responder = i->config.responder;
    }
    broadcast = ch.kind == oz::PlkChannelKind::broadcast;
    request.bus = ch.bus;
    request.node = ch.kind == oz::PlkChannelKind::node ? ch.node : 0;
    request.kind = ch.kind;
    // The time is taken before devices and responder run, so answer delays count from the write
    // even if those calls let simulated time pass.
    request.time_us = k->now();
  }
  // Devices and the responder run without the kernel mutex, so that they
  // may call the stack and the harness; no other task runs meanwhile.
  for (const oz::PlkDevice& d : devices) {
    // A device without a frame entry skips the frame, and for a node channel it still counts as
    // taken: to_device keeps it from the responder.
    if (d.frame != nullptr) d.frame(d.context, frame.data(), length, broadcast);
  }
  if (to_device || !responder) return PLK_OK;
  // The request points into the local copy, so a responder that needs the bytes after it returns
  // has to copy them.
  request.data = frame.data();
  request.length = length;
  oz::PlkReply reply;
  responder(request, reply);
  if (reply.answers().empty()) return PLK_OK;
  KernelGuard g(k);
  // The channel is looked up afresh because the mutex was released; a reference from the locked
  // part above could be dangling by now.
  auto it = oz::plk_state_locked(k).acyclic.find(handle);
  if (it == oz::plk_state_locked(k).acyclic.end()) return PLK_OK;  // closed meanwhile
  for (const oz::PlkReply::Answer& a : reply.answers()) {
    oz::plk::queue_answer(it->second, request.time_us, a.frame, a.delay_us);
  }
  return PLK_OK;
}

}  // extern "C"
