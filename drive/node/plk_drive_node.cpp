// A drive on a POWERLINK node (see plk_drive_node.h).
#include "plk_drive_node.h"

#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "moviq/byte_access.h"
#include "oz/rtk.h"

namespace drv::node {

namespace {

constexpr uint32_t kHeader = 4;       // sequence, flags, u16 ParID
constexpr uint8_t kWriteFlag = 0x01;  // flags bit 0
constexpr uint8_t kChannelShift = 4;  // flags bits 4..7: the channel
constexpr uint32_t kCyclicData = 6;   // data bytes of the cyclic parameter slot
constexpr uint32_t kAcycData = PLK_ACYC_FRAME_MAX - kHeader;
constexpr uint32_t kAnswerMin = kpdACYC_ANSWER_LENGTH;
constexpr uint16_t kChannelNodeStep = 256;  // node descriptor: channel × 256 + node

uint8_t* to_drv_bytes(PlkNodeChannel& ch) { return reinterpret_cast<uint8_t*>(&ch.to_drv); }
uint8_t* fr_drv_bytes(PlkNodeChannel& ch) { return reinterpret_cast<uint8_t*>(&ch.fr_drv); }

// The to-drive frame and its cyclic data lie one behind the other, as in
// the manager's frame block.
static_assert(offsetof(PlkNodeChannel, to_cyc) == plkTO_DRV_PART_AT[1]);

NodeImagePart to_part(const PlkDriveNode* n, uint8_t c, uint8_t k) {
  if (n->config.pdo_mapped) return n->config.to_drv[c][k];
  return {plk_basic_to_drv_offset(c, k), plkTO_DRV_PART_SIZE[k]};
}

NodeImagePart fr_part(const PlkDriveNode* n, uint8_t c, uint8_t k) {
  if (n->config.pdo_mapped) return n->config.fr_drv[c][k];
  return {plk_basic_fr_drv_offset(c, k), plkFR_DRV_PART_SIZE[k]};
}

bool fits(const NodeImagePart& p, uint32_t size) {
  return p.length != 0 && uint32_t{p.offset} + p.length <= size;
}

void take_outputs(PlkDriveNode* n, const uint8_t* output, uint32_t size) {
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    for (uint8_t k = 0; k < plkTO_DRV_PARTS; ++k) {
      const NodeImagePart p = to_part(n, c, k);
      if (fits(p, size)) std::memcpy(to_drv_bytes(ch) + plkTO_DRV_PART_AT[k], output + p.offset, p.length);
    }
  }
}

void give_inputs(PlkDriveNode* n, uint8_t* input, uint32_t size) {
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    for (uint8_t k = 0; k < plkFR_DRV_PARTS; ++k) {
      const NodeImagePart p = fr_part(n, c, k);
      if (fits(p, size)) std::memcpy(input + p.offset, fr_drv_bytes(ch) + plkFR_DRV_PART_AT[k], p.length);
    }
  }
}

constexpr uint16_t kParSimMode = 110;

void queue_internal(PlkNodeChannel& ch, uint16_t par_id, uint16_t value) {
  if (ch.internal_count >= sizeof ch.internal / sizeof ch.internal[0]) return;
  ch.internal[ch.internal_count++] = {par_id, value};
}

// A boot-state change that the boot loader served reaches every axis of
// the firmware too, which keeps a boot state of its own per axis; once the
// operating system runs, the axes take the node's simulation mode.
void after_boot_request(PlkDriveNode* n, uint16_t par_id, bool write) {
  if (!write || (par_id != kParSwReset && par_id != kParChangeBootState)) return;
  const bool started = par_id == kParChangeBootState && n->boot.boot_state == kBootStateOperating;
  if (par_id == kParChangeBootState && !started) return;
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    queue_internal(ch, par_id, par_id == kParChangeBootState ? 24 : 0);
    if (started && n->config.simulation != 0) queue_internal(ch, kParSimMode, n->config.simulation);
  }
}

// The node's own writes go into a mailbox that is free.
void serve_internal(PlkDriveNode* n) {
  if (!n->started) return;
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    if (ch.internal_count == 0 || ch.frame_in_mailbox != 0 || ch.internal_in_mailbox != 0 ||
        ch.mailbox.request.pending != 0 || ch.mailbox.response.valid != 0) {
      continue;
    }
    const PlkNodeChannel::Internal w = ch.internal[0];
    for (uint8_t i = 1; i < ch.internal_count; ++i) ch.internal[i - 1] = ch.internal[i];
    --ch.internal_count;
    uint8_t* m = ch.mailbox.request.message;
    m[0] = 0;
    m[1] = static_cast<uint8_t>((c << kChannelShift) | kWriteFlag);
    moviq::put_u16le(m + 2, w.par_id);
    moviq::put_u16le(m + kHeader, w.value);
    ch.mailbox.request.length = w.par_id == kParSwReset ? kHeader : kHeader + 2;
    ch.mailbox.request.pending = 1;
    ch.internal_in_mailbox = 1;
  }
}

// A cyclic request that the boot loader serves is answered here; the
// firmware then finds its toggle echoed and leaves it.
void serve_cyclic_boot(PlkDriveNode* n) {
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    const uint8_t toggle = ch.to_drv.toggle;
    if (toggle == ch.fr_drv.toggle_echo) continue;
    uint8_t answer[2 + kCyclicData] = {};
    uint32_t length = 0;
    if (node_boot_serve(&n->boot, ch.to_drv.par_id, (ch.to_drv.command & kWriteFlag) != 0,
                        ch.to_drv.data, kCyclicData, answer, kCyclicData,
                        &length, c) != NodeServed::answered) {
      continue;
    }
    ch.fr_drv.par_id = moviq::get_u16le(answer);
    std::memcpy(ch.fr_drv.data, answer + 2, sizeof ch.fr_drv.data);
    ch.fr_drv.command_echo = ch.to_drv.command;
    ch.fr_drv.toggle_echo = toggle;
    ch.boot_toggle = toggle;
    after_boot_request(n, ch.to_drv.par_id, (ch.to_drv.command & kWriteFlag) != 0);
  }
}

// An error answer of the node itself (no firmware behind the boot loader).
uint32_t error_answer(const uint8_t* request, uint8_t* out, uint16_t error) {
  out[0] = request[0];
  out[1] = request[1];
  moviq::put_u16le(out + 2, kErrAnswerParId);
  moviq::put_u16le(out + 4, error);
  moviq::put_u32le(out + 6, 0);
  return kAnswerMin;
}

// An answer shorter than the smallest frame is padded with zeros, never
// with what the buffer held before.
void send(const PlkDriveNode* n, const uint8_t* frame, uint32_t length) {
  if (length > PLK_ACYC_FRAME_MAX) length = PLK_ACYC_FRAME_MAX;
  std::vector<uint8_t> bytes(frame, frame + length);
  if (bytes.size() < kAnswerMin) bytes.resize(kAnswerMin, 0);
  oz::plk_answer(n->config.bus, n->config.node, std::move(bytes));
}

// The acyclic frames that waited for this cycle: the boot loader's are
// answered at once (they leave after the cycle), the others go into their
// channel's mailbox for the firmware.
void serve_acyclic_boot(PlkDriveNode* n, uint8_t (*answers)[PLK_ACYC_FRAME_MAX],
                        uint32_t* answer_lengths) {
  for (uint8_t c = 0; c < n->config.channels; ++c) {
    PlkNodeChannel& ch = n->channel[c];
    answer_lengths[c] = 0;
    if (ch.frame_waiting == 0) continue;
    const uint8_t* f = ch.frame;
    uint8_t* a = answers[c];
    uint32_t data = 0;
    const NodeServed s =
        node_boot_serve(&n->boot, moviq::get_u16le(f + 2), (f[1] & kWriteFlag) != 0, f + kHeader,
                        ch.frame_length - kHeader, a + 2, kAcycData, &data, c);
    if (s == NodeServed::answered) {
      a[0] = f[0];
      a[1] = f[1];
      answer_lengths[c] = kHeader + data;
      ch.frame_waiting = 0;
      if (moviq::get_u16le(a + 2) != kErrAnswerParId) {
        after_boot_request(n, moviq::get_u16le(f + 2), (f[1] & kWriteFlag) != 0);
      }
    } else if (!n->started) {
      answer_lengths[c] = error_answer(f, a, kErrInvalidParId);
      ch.frame_waiting = 0;
    } else if (ch.mailbox.request.pending == 0 && ch.mailbox.response.valid == 0 &&
               ch.internal_in_mailbox == 0) {
      std::memcpy(ch.mailbox.request.message, f, ch.frame_length);
      ch.mailbox.request.length = ch.frame_length;
      ch.mailbox.request.pending = 1;
      ch.frame_waiting = 0;
      ch.frame_in_mailbox = 1;
    }
  }
}

void start_firmware(PlkDriveNode* n) {
  if (n->started || n->firmware.start == nullptr) return;
  n->start_status = n->firmware.start(&n->cfg, &n->config.hardware);
  n->started = n->start_status == kpdSTART_OK && n->cfg.cyclic != nullptr;
}

}  // namespace

bool plk_node_init(PlkDriveNode* node, const PlkNodeConfig& config,
                   const PlkNodeFirmware& firmware) {
  if (node == nullptr || config.channels == 0 || config.channels > kNodeChannelsMax ||
      config.node == 0 || config.node > 253) {
    return false;
  }
  if (config.pdo_mapped) {
    for (uint8_t c = 0; c < config.channels; ++c) {
      for (uint8_t k = 0; k < plkTO_DRV_PARTS; ++k) {
        const uint16_t l = config.to_drv[c][k].length;
        if (l != 0 && l != plkTO_DRV_PART_SIZE[k]) return false;
      }
      for (uint8_t k = 0; k < plkFR_DRV_PARTS; ++k) {
        const uint16_t l = config.fr_drv[c][k].length;
        if (l != 0 && l != plkFR_DRV_PART_SIZE[k]) return false;
      }
    }
  }
  *node = PlkDriveNode{};
  node->config = config;
  node->firmware = firmware;
  node_boot_power_on(&node->boot, config.boot);
  KpdNcCfg& cfg = node->cfg;
  cfg.cycle_time_us = config.cycle_us;
  cfg.sys_time = &node->sys_time_us;
  cfg.if_count = 1;
  cfg.node_count = config.channels;
  cfg.ifs = &node->if_desc;
  cfg.mark = kpdCFG_MARK;
  node->if_desc.node_count = config.channels;
  node->if_desc.nodes = node->desc;
  node->if_desc.broadcast_size = kpdSIM_BROADCAST_SIZE;
  node->if_desc.broadcast = node->broadcast;
  for (uint8_t c = 0; c < config.channels; ++c) {
    KpdNodeDesc& d = node->desc[c];
    PlkNodeChannel& ch = node->channel[c];
    d.node_number = static_cast<uint16_t>(c * kChannelNodeStep + config.node);
    d.to_drv = &ch.to_drv;
    d.fr_drv = &ch.fr_drv;
    d.acyc_request = &ch.mailbox.request;
    d.acyc_response = &ch.mailbox.response;
    d.to_drv_cyc_capacity = plkTO_DRV_PART_SIZE[1];
    d.to_drv_cyc = &ch.to_cyc;
    d.fr_drv_cyc_capacity = kpdCYC_DATA_IN_FRAME;
    d.fr_drv_cyc = reinterpret_cast<CycParData*>(ch.fr_drv.cyc_data);
  }
  return true;
}

void plk_node_power(PlkDriveNode* node, bool on) {
  if (node == nullptr) return;
  node->powered = on;
  if (!on) return;
  // The boot loader keeps what its flash holds.
  node_boot_power_cycle(&node->boot);
  for (uint8_t c = 0; c < node->config.channels; ++c) {
    PlkNodeChannel& ch = node->channel[c];
    ch.frame_waiting = 0;
    ch.frame_in_mailbox = 0;
    ch.internal_count = 0;
    ch.internal_in_mailbox = 0;
    ch.mailbox.request.pending = 0;
    ch.mailbox.response.valid = 0;
  }
  start_firmware(node);
}

void plk_node_cycle(PlkDriveNode* node, const uint8_t* output, uint32_t output_size,
                    uint8_t* input, uint32_t input_size, uint32_t time_us) {
  if (node == nullptr || !node->powered || output == nullptr || input == nullptr) return;
  node->sys_time_us = time_us;
  take_outputs(node, output, output_size);
  serve_cyclic_boot(node);
  uint8_t answers[kNodeChannelsMax][PLK_ACYC_FRAME_MAX];
  uint32_t lengths[kNodeChannelsMax] = {};
  serve_acyclic_boot(node, answers, lengths);
  serve_internal(node);
  if (node->started) node->cfg.cyclic();
  give_inputs(node, input, input_size);
  for (uint8_t c = 0; c < node->config.channels; ++c) {
    PlkNodeChannel& ch = node->channel[c];
    if (lengths[c] != 0) send(node, answers[c], lengths[c]);
    if (ch.internal_in_mailbox != 0 && ch.mailbox.response.valid != 0) {
      ch.mailbox.response.valid = 0;
      ch.internal_in_mailbox = 0;
    }
    if (ch.frame_in_mailbox != 0 && ch.mailbox.response.valid != 0) {
      const uint32_t n = ch.mailbox.response.length;
      send(node, ch.mailbox.response.message, n < kpdACYC_MSG_SIZE ? n : kpdACYC_MSG_SIZE);
      ch.mailbox.response.valid = 0;
      ch.frame_in_mailbox = 0;
    }
  }
}

void plk_node_frame(PlkDriveNode* node, const uint8_t* frame, uint32_t length) {
  if (node == nullptr || frame == nullptr || length < kHeader || length > PLK_ACYC_FRAME_MAX) return;
  const uint8_t c = static_cast<uint8_t>(frame[1] >> kChannelShift);
  if (c >= node->config.channels) return;
  PlkNodeChannel& ch = node->channel[c];
  // A frame that has not been served yet is replaced: the sender repeats
  // its request after a time-out with the same sequence byte.
  std::memcpy(ch.frame, frame, length);
  ch.frame_length = length;
  ch.frame_waiting = 1;
}

std::vector<uint8_t> plk_node_flash(const PlkDriveNode* node) {
  if (node == nullptr) return {};
  NodeBoot boot = node->boot;
  node_boot_power_cycle(&boot);  // installs a finished burn
  std::vector<uint8_t> bytes(2 * sizeof(NodeSysModule));
  std::memcpy(bytes.data(), &boot.config.identity.bsl, sizeof(NodeSysModule));
  std::memcpy(bytes.data() + sizeof(NodeSysModule), &boot.config.identity.nc_sys,
              sizeof(NodeSysModule));
  return bytes;
}

bool plk_node_flash_restore(PlkNodeConfig* config, const uint8_t* bytes, uint32_t length) {
  if (config == nullptr || bytes == nullptr || length != 2 * sizeof(NodeSysModule)) return false;
  std::memcpy(&config->boot.identity.bsl, bytes, sizeof(NodeSysModule));
  std::memcpy(&config->boot.identity.nc_sys, bytes + sizeof(NodeSysModule), sizeof(NodeSysModule));
  return true;
}

static_assert(std::is_trivially_copyable_v<NodeSysModule>);

oz::PlkDevice plk_node_device(PlkDriveNode* node) {
  oz::PlkDevice d;
  d.context = node;
  d.keep = [](void* c, std::vector<uint8_t>* bytes) {
    *bytes = plk_node_flash(static_cast<const PlkDriveNode*>(c));
  };
  d.power = [](void* c, bool on) { plk_node_power(static_cast<PlkDriveNode*>(c), on); };
  d.cycle = [](void* c, const oz::PlkDeviceCycle& cyc) {
    plk_node_cycle(static_cast<PlkDriveNode*>(c), cyc.output, cyc.output_size, cyc.input,
                   cyc.input_size, RtkReadUsecCounter());
  };
  d.frame = [](void* c, const uint8_t* f, uint32_t n, bool broadcast) {
    auto* self = static_cast<PlkDriveNode*>(c);
    if (broadcast && n >= kHeader && self->boot.download != 0 &&
        moviq::get_u16le(f + 2) == kParWriteSegment) {
      // A segment of the download the boot loader has open, sent once to
      // every drive of the network.
      node_boot_broadcast(&self->boot, f[0], kParWriteSegment, f + kHeader, n - kHeader);
      return;
    }
    if (broadcast) {
      // The interface's broadcast frames carry the master positions that
      // every drive of the network reads.
      const uint32_t m = n < sizeof self->broadcast ? n : sizeof self->broadcast;
      std::memcpy(self->broadcast, f, m);
      return;
    }
    plk_node_frame(self, f, n);
  };
  return d;
}

}  // namespace drv::node
