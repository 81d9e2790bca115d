// What the blocks that command a programmed cam automat (MC_ZK_AutControl,
// MC_ZK_AutCommand) share: the axis states from which the automat may
// start, whose automat data a start may use, the entries that come before
// the start command, and what a failed block gives back of the slave.
#pragma once

#include <cstdint>

#include "mc_block_list.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_initautdata.h"
#include "mc_zk_initautrecord.h"

namespace mc {

// The PLCopen states from which an automat start is admitted.
inline bool automat_start_admitted(uint16_t state) {
  switch (state) {
    case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2051:
    case 2053:
      return true;
    default:
      return false;
  }
}

// The automat holds no data or data that the automat blocks programmed
// (the control block or the initialisation blocks), which these blocks
// may start and whose status they may read.
inline bool automat_data_usable(uint16_t fb) {
  return fb == 0 || fb == mcFB_AUT_CONTROL || fb == mcFB_INIT_AUT_EVENT ||
         fb == mcFB_INIT_AUT_PAR || fb == mcFB_INIT_AUT_STATE || fb == mcFB_INIT_AUT_DATA;
}

// The shift reset entered into the start list. When it cannot be entered
// the object lock and the list lock go back and false says: try again next
// cycle.
inline bool enter_start_shift_reset(McObj* obj, MOVIQAXIS_typ* slave, uint16_t* count,
                                    uint8_t* list_token) {
  if (ResetPhaseAndOffsetShift(slave, count) == 0) return true;
  unlockMcObj(obj);
  block_list_release(obj, list_token);
  return false;
}

// From torque control the drive first leaves it with the block's
// deceleration (drive units/s^2) before the automat takes the slave.
inline void enter_torque_exit(McObj* obj, const MOVIQAXIS_typ* slave, uint16_t* count,
                              float deceleration) {
  ListBuild t{obj, *count};
  leave_torque_control(t, slave, deceleration);
  *count = t.count;
}

// A failed block gives back the slave's list lock and its cyclic-data lock
// (while the slave is still valid) and forgets both tokens.
inline void release_slave_locks(MOVIQAXIS_typ* slave, uint8_t* list_token, uint8_t* cyclic_token) {
  uint16_t error = 0;
  McObj* obj = mc_obj_of(slave);
  if (obj != nullptr && axisValid(slave, slave, &error) != 0) {
    block_list_release(obj, list_token);
    if (*cyclic_token != 0 && obj->mc_mod != nullptr) unlockCyclData(obj->mc_mod, *cyclic_token);
  }
  *list_token = 0;
  *cyclic_token = 0;
}

}  // namespace mc
