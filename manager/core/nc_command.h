// The object command machine: the queued ordinary and high-priority commands
// of axes and virtual axes, carried out one step per call.
//
// A step either puts one ParID request on the channel's cyclic parameter
// channel and returns 1 (call again), or looks at the answer of the previous
// request; a command that has ended returns 0 and the caller clears its
// step, pending flag and semaphore. Errors never end in a result: each is
// entered into the object's error list as an NcErrRecord and the command
// ends. Composite commands run other commands as sub-commands: the command
// number and argument are swapped in around each call, the step byte is
// shared, and it is cleared between the phases.
//
// The steps run in the manager's cycle inside "MoviqGlVarCritS", which the
// caller holds; sem_alloc takes the one-byte semaphores under "MoviqCmdSema".
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Command numbers (NcCmdNumber) the machine runs.
enum NcCmdNumber : uint16_t {
  ncCMD_INIT_LIMITS = 1,       // 1..7 parameter groups
  ncCMD_INIT_CONTROLLER = 2,
  ncCMD_INIT_BASIS_MOVE = 5,
  ncCMD_INIT_HOMING = 7,
  ncCMD_SIMULATION_INIT = 8,
  ncCMD_SIMULATION = 100,
  ncCMD_CONTROLLER = 101,
  ncCMD_DIG_IN_FORCE = 102,
  ncCMD_OVERRIDE = 103,
  ncCMD_STOP_AFTER_TRIGGER = 105,
  ncCMD_COMMAND_ERROR = 106,
  ncCMD_READ_ERROR = 200,
  ncCMD_HOMING = 300,
  ncCMD_BASIS_MOVE = 301,
  ncCMD_SERVICE = 400,
  ncCMD_SERVICE_TEXT = 401,
  ncCMD_GLOBAL_INIT = 402,
  ncCMD_HOMING_STATUS = 403,
  ncCMD_ACTION_ERROR = 404,
  ncCMD_PAR_SEQU_INIT = 405,
  ncCMD_PAR_LIST_INIT = 406,
  ncCMD_GLOBAL_SAVE = 407,
  ncCMD_PAR_LIST_READ = 408,
  ncCMD_CONTR_INIT_SW_ON = 411,
  ncCMD_AX_SETUP = 412,
  ncCMD_AX_SETUP_SAVE = 413,
  ncCMD_PIDENT_STATE = 414,
  ncCMD_NW_COUPLING = 415,
  ncCMD_BROADCAST_DP = 416,
  ncCMD_CTRL_SETUP = 417,
  ncCMD_STOP = 500,            // high-priority commands
  ncCMD_HALT = 501,
  ncCMD_NW_LIVE_SIGN = 502,
  ncCMD_SETUP_STOP = 503,
};

// Controller command arguments of 101.
inline constexpr uint16_t ncCTRL_ON = 258;
inline constexpr uint16_t ncCTRL_OFF = 259;

// Command modes of the ordinary record.
inline constexpr uint8_t ncCMD_MODE_PLAIN = 0;
inline constexpr uint8_t ncCMD_MODE_INIT_FIRST = 1;    // 300/301: initialise, then start
inline constexpr uint8_t ncCMD_MODE_GROUP_INIT = 2;    // 300/301: the group-initialisation phase
inline constexpr uint8_t ncCMD_MODE_IDLE_FIRST = 255;

// Homing status of the command record.
inline constexpr uint8_t ncHOMING_WAIT_DONE_BIT = 20;

// Error numbers of the command machine.
inline constexpr uint16_t ncERR_SEQU_NO_RECORD = 32137;  // data address of the sequence structure zero
inline constexpr uint16_t ncERR_SEQU_ABORTED = 7402;     // drive: parameter sequence aborted
inline constexpr uint16_t ncERR_SETUP_ACTIVE = 32302;    // a setup operation is already active
inline constexpr uint16_t ncERR_SETUP_MODE_ZERO = 32331;  // start setup: the mode parameter is zero
inline constexpr uint16_t ncERR_IDLE_POST = 32092;       // error sending a command to the idle task

// Takes the one-byte semaphore under the critical section: 1 taken, 0 when
// it was taken already or the section cannot be entered. A section that was
// never created (identifier 0) does not guard.
uint8_t sem_alloc(uint8_t* semaphore, uint32_t crit_section);

// One step of the object's ordinary command (NcObjRecord byte 384): 1
// continue, 0 ended. An object that is no axis or virtual axis of one of
// the module's channels ends at once.
uint8_t command_execute(NcModRecord* module, NcObjRecord* object);
// One step of its high-priority command (byte 396): 500, 501, 503 stop,
// halt and setup stop, 502 live-sign control; others end at once.
uint8_t hprio_command_execute(NcModRecord* module, NcObjRecord* object);

// The commands themselves (1 continue, 0 ended).
uint8_t cmd_simulation_init(NcModRecord* module, NcObjRecord* object);  // 8
uint8_t cmd_write(NcModRecord* module, NcObjRecord* object);          // 100..103, 105, 106, 417
uint8_t cmd_read(NcModRecord* module, NcObjRecord* object);           // 200
uint8_t cmd_move(NcModRecord* module, NcObjRecord* object);           // 300, 301
uint8_t cmd_read_homing_status(NcModRecord* module, NcObjRecord* object);  // 403
uint8_t cmd_action_error(NcModRecord* module, NcObjRecord* object);   // 404
uint8_t cmd_par_sequ_init(NcModRecord* module, NcObjRecord* object);  // 405
uint8_t cmd_contr_init_sw_on(NcModRecord* module, NcObjRecord* object);  // 411
uint8_t cmd_ax_setup(NcModRecord* module, NcObjRecord* object);          // 412
uint8_t cmd_ax_setup_save(NcModRecord* module, NcObjRecord* object);     // 413
uint8_t cmd_read_pident_state(NcModRecord* module, NcObjRecord* object);  // 414
uint8_t hprio_cmd_move_stop(NcModRecord* module, NcObjRecord* object);   // 500, 501, 503
uint8_t hprio_cmd_set_t_nw_ctrl(NcModRecord* module, NcObjRecord* object);  // 502

}  // namespace man
