// MC_ZK_Simulation: the drive simulation of a real axis switched on or off,
// its parameters written from the axis structure or read back into it,
// through the manager's simulation action (NC action subject 150 with the
// Mode as the action). The block ends when the manager's command has ended
// and the axis structure shows the new state: the simulation-on flag
// (byte 94) or the simulation-initialised flag (byte 92).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

struct MC_ZK_Simulation_typ {  // FB 71, 28 bytes
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t Mode;               // 4: simulation command (below)
  uint16_t ErrorID;            // 6: output
  MOVIQAXIS_typ* LatchedAxis;  // 8
  uint8_t ExecuteSeen;         // 12
  uint8_t DoneFlag;            // 13
  uint8_t BusyFlag;            // 14
  uint8_t ErrorFlag;           // 15
  uint16_t InternalErrorID;    // 16
  uint8_t State;               // 18
  uint8_t reserved19;
  uint16_t LatchedMode;        // 20
  uint8_t Execute;             // 22
  uint8_t Done;                // 23: output
  uint8_t Busy;                // 24: output
  uint8_t Error;               // 25: output
  uint8_t reserved26[2];
};
static_assert(sizeof(MC_ZK_Simulation_typ) == 28);
static_assert(offsetof(MC_ZK_Simulation_typ, Mode) == 4);
static_assert(offsetof(MC_ZK_Simulation_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_Simulation_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_Simulation_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ZK_Simulation_typ, State) == 18);
static_assert(offsetof(MC_ZK_Simulation_typ, LatchedMode) == 20);
static_assert(offsetof(MC_ZK_Simulation_typ, Execute) == 22);
static_assert(offsetof(MC_ZK_Simulation_typ, Error) == 25);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_Simulation(MC_ZK_Simulation_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_SIMULATION = 71;
inline constexpr uint16_t mcSUBJECT_SIMULATION = 150;

// The Mode values (the action of the simulation request).
enum McSimulationMode : uint16_t {
  mcSIM_ON = 258,             // ParID 110 = 258; Disabled only
  mcSIM_OFF = 259,            // ParID 110 = 259; Disabled only
  mcSIM_READ = 265,           // the parameters read back; any axis state
  mcSIM_WRITE = 512,          // the parameters written; Disabled only
  mcSIM_WRITE_ON = 770,       // written, then simulation on; Disabled only
  mcSIM_ON_2 = 1282,          // ParID 110 = 1282; Disabled only, not on hardware-type bit 7
};

enum McSimulationState : uint8_t {
  mcSIMB_IDLE = 0,
  mcSIMB_SEND = 10,
  mcSIMB_WAIT_COMMAND = 20,
  mcSIMB_WAIT_FLAGS = 30,
  mcSIMB_DONE = 40,
  mcSIMB_ERROR = 255,
};

}  // namespace mc
