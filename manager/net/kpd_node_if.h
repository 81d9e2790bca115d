// The node interfaces of simulated (moviqsim) and drive-over-I/O (moviqkpd)
// drives: the manager serves such drives through buffers in its own memory
// that have the shape of a real drive's network frames. This unit completes
// the interface and node descriptors of a drive module's configuration
// record, sets the parameter time-outs of its nodes, calls the drive
// module's start function and is the manager's end of each node's acyclic
// mailbox.
//
// The frames of a node lie in its channel's frames block of the module
// record (NcChanFrames); the 72-byte cyclic data buffer and the mailbox of
// each simulated node lie in the simulation block behind the node
// descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/kpd_records.h"
#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_KPD_START = 32230;     // drive module start failed (see logger)
inline constexpr uint16_t ncKPD_ACYC_BUSY = 20919;      // mailbox request half still pending
inline constexpr uint16_t ncKPD_ACYC_EMPTY = 20917;     // no response in the mailbox yet
inline constexpr uint16_t ncKPD_ACYC_LENGTH = 20901;    // message longer than the mailbox holds
inline constexpr uint16_t ncERR_KPD_PV_NAME = 64016;    // node name too long (the name is not used)
inline constexpr uint32_t ncKPD_NAME_MAX = 35;          // characters of a node name
inline constexpr size_t ncSIM_IF_MODULES_MAX = 256;     // modules of one virtual interface

// Default time-outs of a virtual node.
inline constexpr uint16_t ncKPD_CYC_TIMEOUT_CYCLES = 20;
inline constexpr uint16_t ncKPD_ANSWER_DELAY_CYCLES = 2;
inline constexpr uint32_t ncKPD_ACYC_TIMEOUT_STEP_US = 10000;  // the acyclic time-out's grid
inline constexpr uint32_t ncKPD_ACYC_TIMEOUT_MIN_US = 30000;

// The buffers of one simulated node behind all node descriptors of the
// simulation block (600 bytes, node order).
struct SimNodeBuffers {
  uint8_t cyc_ext[kpdCYC_DATA_EXT_TO_DRV + kpdCYC_DATA_EXT_FR_DRV];  // 0: extended cyclic data
  AcycMailbox mailbox;                                                // 72
};
static_assert(sizeof(SimNodeBuffers) == 600);
static_assert(offsetof(SimNodeBuffers, mailbox) == 72);

// The node buffers of the simulation record's block (behind its node
// descriptors), or null when it has no nodes.
SimNodeBuffers* sim_node_buffers(KpdNcCfg* cfg);

// The virtual node's time-outs from the record's settings and the module's
// cycle time (µs): the cyclic one and the acyclic one, both in cycles.
uint16_t kpd_cyc_timeout_cycles(const KpdNcCfg* cfg, uint32_t cycle_time_us);
uint32_t kpd_acyc_timeout_cycles(const KpdNcCfg* cfg, uint32_t cycle_time_us);

// Completes the node descriptors of simulation interface `if_index`: the
// module record and channel of each node (in the order the list build
// counted them), the frame and mailbox pointers, the cyclic data and the
// module's time-outs. `block` holds the nodes' buffers (sim_node_buffers).
void SIM_IF_Init(NcList* list, SimNodeBuffers* block, uint8_t if_index, KpdNcCfg* cfg,
                 KpdIfDesc* desc);

// The first node descriptor of the drive-over-I/O records (both records'
// nodes lie behind it) and the node buffers behind all of them; both null
// when neither record has nodes.
struct KpdNodeBlock {
  KpdNodeDesc* first = nullptr;
  SimNodeBuffers* buffers = nullptr;
};
KpdNodeBlock kpd_node_block(NcList* list);

// A drive-over-I/O module served by the drive-over-I/O module (not simulated).
bool is_kpd_node(const NcModRecord* m);
// Whether such a module is a node of one of the record's interfaces.
bool kpd_node_of(const NcList* list, const KpdNcCfg* cfg, const NcModRecord* m);

// Completes the node descriptors of drive-over-I/O interface `desc` of `cfg`
// with the buffers of `block`: for each module of the interface that is not
// simulated (module order, channel 0; the descriptor's and the record's node
// counts are cut to those modules) the frame and
// mailbox pointers, the cyclic data, the module's time-outs and the node
// name: the deployment's "KPD_AX_HwPv", else the axis object's name and
// "_HW"; a name beyond 35 characters is not written and 64016 (info 35) goes
// into the object's error records. Traces the record's task class, cycle
// time and tolerance (0xFFCE, 0xFFCD, 0xFFCC) and the interface's network
// coupling (0xFFA7, none) into the first module's trace.
void KPD_IF_Init(NcList* list, const KpdNodeBlock& block, uint8_t if_index, KpdNcCfg* cfg,
                 KpdIfDesc* desc);

// Points the node's two CycParData at the channel's frames (capacity 20
// each) or, with extended cyclic data, into the node's 72-byte buffer
// (capacities 32 and 40).
void init_KPD_Node_CycUsDrv(KpdNodeDesc* node, NcModRecord* module, uint8_t channel);

// Calls the drive module's start function with its record: 0, or 32230 (also
// entered as the manager error) with the logbook entry "<name> StartFunction
// missing" or "<name> StartFunction error" (information: the result).
uint16_t KPD_CallStartFunction(NcList* list, KpdNcCfg* cfg, const char* name);

// Logs every non-zero time-out setting of the drive-module records.
void KPD_NcCfg_SpecialPar_Info(NcList* list);

// The manager's end of channel `channel`'s mailbox. Write: 20919 while the
// previous request is pending, 20901 for a message longer than the mailbox
// holds; else the message is copied and marked pending, 0. Read: 20917 while
// no response is there; else at most `length` bytes (and never more than
// the mailbox holds) are copied, the response length given and the response
// released, 0.
uint16_t KPD_AcycWrite(NcModRecord* module, uint8_t channel, uint8_t* message, uint32_t length,
                       uint32_t* written);
uint16_t KPD_AcycRead(NcModRecord* module, uint8_t channel, uint8_t* buffer, uint32_t length,
                      uint32_t* read);

}  // namespace man
