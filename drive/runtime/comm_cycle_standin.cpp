// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": the node's buffer
// pointers and capacities are taken over, and no request, cyclic data or
// mailbox message is served yet.
#include "drive/runtime/comm_cycle.h"

namespace drv {

namespace {

// The axis keeps the capacities as bytes.
uint8_t capacity_byte(uint16_t capacity) {
  return static_cast<uint8_t>(capacity < 255 ? capacity : 255);
}

}  // namespace

void kpd_init_com(KpdNodeCom* com, const KpdNodeDesc* desc) {
  com->to_drv = desc->to_drv;
  com->fr_drv = desc->fr_drv;
  com->acyc_request = desc->acyc_request;
  com->acyc_response = desc->acyc_response;
  com->to_drv_cyc = desc->to_drv_cyc;
  com->fr_drv_cyc = desc->fr_drv_cyc;
  com->axis->com.to_drv_cyc_capacity = capacity_byte(desc->to_drv_cyc_capacity);
  com->axis->com.fr_drv_cyc_capacity = capacity_byte(desc->fr_drv_cyc_capacity);
}

void kpd_com_cycle_start(KpdNodeCom*) {}

void kpd_com_cycle_end(KpdNodeCom*) {}

}  // namespace drv
