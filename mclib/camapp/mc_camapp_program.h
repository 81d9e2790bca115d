// The pieces of an automat program the cam application blocks share: the
// states with their events (a state's selector taken out again when
// nothing of it changed), a state's cam data, the maximum master speed
// and the start position on a master with a period.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_camaut.h"
#include "mc_gear_automat.h"
#include "mc_units.h"

namespace mc::camapp {

// One event of a state: its type, attribute and action (null: not
// written) and the next state.
struct Event {
  uint8_t type;
  const uint8_t* attribute;
  uint8_t next;
  const uint32_t* action = nullptr;
};

// One automat state: its selector first, taken out again when nothing of
// the state changed.
template <class Values>
void automat_state(CamAutList& l, CamAutShadowState& sh, uint8_t index, Values values,
                   const Event* events, size_t n) {
  gear::Selector sel(l, mcROLE_CA_STATE_SELECT, index);
  values(sh);
  for (size_t i = 0; i < n; ++i) {
    gear::event(l, sh, static_cast<uint8_t>(i), events[i].type, events[i].next,
                events[i].attribute, events[i].action);
  }
  sel.close();
}

// The cam data of a state: cam data index, master and slave factor.
inline void cam_data(CamAutList& l, CamAutShadowState& sh, uint16_t index, int32_t master,
                     int32_t slave) {
  l.value(mcROLE_CA_CAM_INDEX, index, &sh.cam_data_index);
  l.value(mcROLE_CA_MASTER_FACTOR, master, &sh.master_factor);
  l.value(mcROLE_CA_SLAVE_FACTOR, slave, &sh.slave_factor);
}

// Role 54: MasterMaxVelocity (the block's MasterVelocityLimit, user units)
// in master drive units/s; without it 0.5 under a MasterParID, else the
// master axis's speed, at least 0.5.
template <class Block>
float master_speed_limit(const Block* b) {
  float v = 0.0f;
  if (b->MasterVelocityLimit > gear::kStandstill) {
    if (b->LatchedMasterParID != 0) return b->MasterVelocityLimit;
    if (rate_to_drive(b->MasterVelocityLimit, mc_obj_of(b->LatchedMaster)->modulo, &v)) return v;
  }
  if (b->LatchedMasterParID != 0) return gear::kStandstill;
  v = gear::speed_of(b->LatchedMaster);
  return v > gear::kStandstill ? v : gear::kStandstill;
}

// A start position in master drive units; on a master with a period (and
// no MasterParID) moved into the master's actual period and on by whole
// steps (`step`, or the period when it is not positive) until it is no
// longer behind the master. Saturated to the i32 range.
template <class Block>
int32_t start_in_master_period(const Block* b, int64_t start, int64_t step) {
  const McModuloData& m = mc_obj_of(b->LatchedMaster)->modulo;
  if (b->LatchedMasterParID == 0 && m.period > 0) {
    start += m.act_period_offset;
    const int64_t actual = int64_t{m.act_period_offset} + m.act_pos_in_period;
    if (step <= 0) step = m.period;
    if (start < actual) start += (actual - start + step - 1) / step * step;
  }
  if (start > INT32_MAX) return INT32_MAX;
  if (start < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(start);
}

}  // namespace mc::camapp
