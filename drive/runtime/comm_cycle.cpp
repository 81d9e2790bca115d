// The communication cycle of a simulated drive.
#include "drive/runtime/comm_cycle.h"

#include <atomic>
#include <cstring>

#include "drive/motion/sgen.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

// Message header of the mailbox: sequence, flags, ParID.
constexpr uint32_t kAcycHeader = 4;
constexpr uint8_t kWriteBit = 0x01;

// Announced bit offsets within the frames' data fields.
constexpr uint16_t kRequestBitOffset = 0;
constexpr uint16_t kToDrvBitOffset = 96;
constexpr uint16_t kResponseBitOffset = 0;
constexpr uint16_t kMonitorBitOffset = 96;
constexpr uint16_t kFrDrvBitOffset = 256;
constexpr uint16_t kSendBitOffset = 416;

// The capacity as the axis keeps it, never beyond the node's buffer.
uint8_t capacity_byte(uint16_t capacity) {
  return static_cast<uint8_t>(capacity < kpdCYC_DATA_MAX ? capacity : kpdCYC_DATA_MAX);
}

// The value bytes behind a CycParData's counter.
uint16_t value_bytes(uint8_t capacity) {
  return static_cast<uint16_t>(capacity > 2 ? capacity - 2 : 0);
}

void or_u32(uint16_t parid, uint32_t bits) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) moviq::put_u32le(p, moviq::get_u32le(p) | bits);
}

// The error answer of a mailbox request that does not fit its buffer.
uint32_t refuse_acyc(const uint8_t* request, uint8_t* response, uint32_t length) {
  response[0] = request[0];
  response[1] = request[1];
  moviq::put_u16le(response + 2, kErrorAnswerParId);
  moviq::put_u16le(response + 4, kErrOutsideRange);
  moviq::put_u32le(response + 6, length);
  return kpdACYC_ANSWER_LENGTH;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {1069, AX(com.command_byte), nullptr},
    {909, AX(com.to_drv_counter), nullptr},
    {1004, AX(com.request_bit_offset), nullptr},
    {1006, AX(com.to_drv_bit_offset), nullptr},
    {1005, AX(com.response_bit_offset), nullptr},
    {1008, AX(com.monitor_bit_offset), nullptr},
    {1007, AX(com.fr_drv_bit_offset), nullptr},
    {947, AX(com.send_bit_offset), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> comm_cycle_bindings() { return kBindings; }

void kpd_init_com(KpdNodeCom* com, const KpdNodeDesc* desc) {
  com->to_drv = desc->to_drv;
  com->fr_drv = desc->fr_drv;
  com->acyc_request = desc->acyc_request;
  com->acyc_response = desc->acyc_response;
  com->to_drv_cyc = desc->to_drv_cyc;
  com->fr_drv_cyc = desc->fr_drv_cyc;
  com->axis->com.to_drv_cyc_capacity = capacity_byte(desc->to_drv_cyc_capacity);
  com->axis->com.fr_drv_cyc_capacity = capacity_byte(desc->fr_drv_cyc_capacity);
  init_netw_first();
}

void init_netw_first() {
  DrvCom& c = glax->com;
  c.request_bit_offset = kRequestBitOffset;
  c.to_drv_bit_offset = kToDrvBitOffset;
  c.response_bit_offset = kResponseBitOffset;
  c.monitor_bit_offset = kMonitorBitOffset;
  c.fr_drv_bit_offset = kFrDrvBitOffset;
  c.send_bit_offset = kSendBitOffset;
  or_u32(parid::id::status_general_bits, kGeneralBitsNetwork);
  glax->sgen.status |= kStatusNetwork;
}

void vtr_bsys_msg_cyc(const CycFrameToDrv* to_drv, CycFrameFrDrv* fr_drv) {
  // The request's ParID and data bytes lie together at the frame's start;
  // the answer's ParID and 6 data bytes likewise.
  const auto* request = reinterpret_cast<const uint8_t*>(to_drv);
  auto* answer = reinterpret_cast<uint8_t*>(fr_drv);
  const uint8_t command = to_drv->command;
  serve_parid_msg(request, kCycCapacity, (command & kWriteBit) != 0, answer, kCycCapacity);
  fr_drv->command_echo = command;
  std::atomic_ref<uint8_t>(fr_drv->toggle_echo).store(to_drv->toggle, std::memory_order_release);
}

uint32_t vtr_bsys_msg_acyc(const uint8_t* request, uint32_t length, uint8_t* response) {
  if (length < kAcycHeader || length > kpdACYC_MSG_SIZE) return refuse_acyc(request, response, length);
  const uint8_t flags = request[1];
  serve_parid_msg(request + 2, static_cast<uint16_t>(length - kAcycHeader), (flags & kWriteBit) != 0,
                  response + 2, kAcycCapacity);
  response[1] = flags;
  response[0] = request[0];
  return acycsend_size;
}

void kpd_com_cycle_start(KpdNodeCom* com) {
  DrvCom& c = glax->com;
  CycFrameToDrv* const to_drv = com->to_drv;
  c.command_byte = to_drv->command;
  if (std::atomic_ref<uint8_t>(to_drv->toggle).load(std::memory_order_acquire) !=
      com->fr_drv->toggle_echo) {
    vtr_bsys_msg_cyc(to_drv, com->fr_drv);
  }
  CycParData* const cyc = com->to_drv_cyc;
  if (cyc != nullptr && cyc->counter != c.to_drv_counter) {
    c.to_drv_counter = cyc->counter;
    cob_rd_dat_ptr = cyc->values;
    msg_cyclic_data_todrv(value_bytes(c.to_drv_cyc_capacity));
    cob_rd_dat_ptr = nullptr;
  }
  for (MasterChannel& ch : glax->netcpl.ch)
    if (ch.active != 0) get_cyclic_data(&ch);
  AcycRequest* const req = com->acyc_request;
  AcycResponse* const resp = com->acyc_response;
  if (req != nullptr && resp != nullptr &&
      std::atomic_ref<uint32_t>(req->pending).load(std::memory_order_acquire) != 0 &&
      std::atomic_ref<uint32_t>(resp->valid).load(std::memory_order_acquire) == 0) {
    const uint32_t length = vtr_bsys_msg_acyc(req->message, req->length, resp->message);
    req->pending = 0;
    resp->length = length;
    std::atomic_ref<uint32_t>(resp->valid).store(1, std::memory_order_release);
  }
}

void kpd_com_cycle_end(KpdNodeCom* com) {
  DrvAxisRecord* const ax = glax;
  CycFrameFrDrv* const fr_drv = com->fr_drv;
  update_status_cyclic_bits();
  fr_drv->status = ax->sgen.status_cyclic;
  for (unsigned i = 0; i < kMonitorSlots; ++i) {
    const uint8_t* src = ax->cyc.monitor[i].source;
    fr_drv->monitor[i] = src != nullptr ? moviq::get_u32le(src) : 0;
  }
  CycParData* const cyc = com->fr_drv_cyc;
  if (cyc != nullptr && cyc->counter != static_cast<uint8_t>(ax->com.to_drv_counter)) {
    cob_wr_dat_ptr = cyc->values;
    msg_cyclic_data_frdrv(value_bytes(ax->com.fr_drv_cyc_capacity));
    cob_wr_dat_ptr = nullptr;
    std::atomic_ref<uint8_t>(cyc->counter)
        .store(static_cast<uint8_t>(ax->com.to_drv_counter), std::memory_order_release);
  }
  for (unsigned i = 0; i < kSendSlots; ++i) {
    DrvSendSlot& s = ax->com.send[i];
    if (s.parid == 0) continue;
    if (s.enc_error != nullptr && *s.enc_error != 0) {
      const uint32_t slot = i + 1;
      pmod_write_error_fifo(kErrMasterEncoder, &slot);
      s.parid = 0;
      continue;
    }
    fr_drv->send_position[i].integer = s.integer != nullptr ? *s.integer : 0;
    fr_drv->send_position[i].fraction = s.fraction != nullptr ? *s.fraction : 0.0f;
  }
}

}  // namespace drv
