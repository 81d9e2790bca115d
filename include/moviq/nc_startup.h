// The start-up state of one NC module (a drive node) and of the NcList: the
// network phase's companions (operational, service ready, the module's
// command semaphore), the waits of the start-up steps with their start
// ticks, the drive's boot state as the start-up handles it, the working
// error records, and the list of cyclic ParID requests that many drives
// work through side by side (BootCycParList).
//
// All ticks are ticks of the OS's 10-ms tick counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_object.h"

inline constexpr uint32_t ncBOOT_CYC_PAR_ENTRIES = 20;

// One request of a BootCycParList (24 bytes).
struct BootCycParEntry {
  uint16_t par_id;      // 0
  uint8_t value[6];     // 2: the value when `target` is null
  uint8_t* target;      // 8: read target or write source, or null
  uint8_t expected[6];  // 12: what a compared read must give
  uint8_t compare;      // 18: 1 a read value must equal `expected`
  uint8_t write;        // 19: 1 write, 0 read
  uint8_t length;       // 20: 1, 2, 4, 5 or 6 (other lengths move no data)
  uint8_t obj_type;     // 21: object type traced with the request
  uint8_t channel;      // 22: 0..2
  uint8_t command;      // 23: command byte handed to the channel
};
static_assert(sizeof(BootCycParEntry) == 24);
static_assert(offsetof(BootCycParEntry, value) == 2);
static_assert(offsetof(BootCycParEntry, target) == 8);
static_assert(offsetof(BootCycParEntry, expected) == 12);
static_assert(offsetof(BootCycParEntry, compare) == 18);
static_assert(offsetof(BootCycParEntry, write) == 19);
static_assert(offsetof(BootCycParEntry, length) == 20);
static_assert(offsetof(BootCycParEntry, obj_type) == 21);
static_assert(offsetof(BootCycParEntry, channel) == 22);
static_assert(offsetof(BootCycParEntry, command) == 23);

// States of a BootCycParList.
enum BootCycParState : uint8_t {
  bcpSEND = 0,          // send the current entry
  bcpWAIT = 1,          // waiting for its answer
  bcpMISMATCH = 10,     // a read value differed from the expected value
  bcpDONE = 20,         // all entries done
  bcpREFUSED = 30,      // the channel refused the request
  bcpDRIVE_ERROR = 31,  // the drive answered with an error
  bcpNO_ANSWER = 32,    // no valid answer
};

// A list of cyclic ParID requests (488 bytes).
struct BootCycParList {
  uint16_t count;  // 0: entries
  uint16_t index;  // 2: current entry
  uint8_t state;   // 4: BootCycParState
  uint8_t step;    // 5: step of the caller
  uint8_t reserved6[2];
  BootCycParEntry entries[ncBOOT_CYC_PAR_ENTRIES];  // 8
};
static_assert(sizeof(BootCycParList) == 8 + 24 * ncBOOT_CYC_PAR_ENTRIES);
static_assert(offsetof(BootCycParList, index) == 2);
static_assert(offsetof(BootCycParList, state) == 4);
static_assert(offsetof(BootCycParList, step) == 5);
static_assert(offsetof(BootCycParList, entries) == 8);

// The start-up state of a module (NcModRecord byte 2856, 564 bytes).
struct NcModStartup {
  uint8_t operational;           // 0: 1 only at network phase 90
  uint8_t operational_copy;      // 1: second copy, read by the cyclic task
  uint8_t init_request_phase;    // 2: the phase when it is 0, 1 or 90
  uint8_t service_ready;         // 3
  uint8_t cmd_sema;              // 4: the module's command semaphore byte
  uint8_t wait_active;           // 5: a start-up wait still waits for the module
  uint16_t last_pl_state;        // 6: last traced POWERLINK state, 0xFFFF none yet
  uint32_t step_start_tick;      // 8: start tick of the running wait
  uint32_t retry_tick;           // 12: start tick of the pause before a retry
  uint16_t boot_state_at_init;   // 16: the boot state the initialisation confirmed
  uint8_t boot_change_requested;  // 18: the running boot-state change asked this drive
  uint8_t boot_read_step;        // 19: step of the boot-state read
  uint8_t boot_retry;            // 20: the boot-state read failed, try again
  uint8_t boot_state32_reached;  // 21: the drive's operating system was started
  uint8_t cycle_time_mode;       // 22: cycle-time mode applied to the drive
  uint8_t init_error;            // 23: the module failed its initialisation
  NcErrRecord init_err_rec;      // 24: working record of the initialisation
  NcErrRecord boot_err_rec;      // 32: informative entries (entered at once, then reset)
  uint8_t init_excluded;         // 40: the module does not take part in the initialisation
  uint8_t pending_ncsys_mod;     // 41: an operating-system transfer is pending
  uint8_t max_channel;           // 42: channels of the drive (1..3)
  uint8_t channel_enabled[3];    // 43: per channel: the drive has it
  uint16_t vantor_id;            // 46: hardware type of the drive
  uint32_t last_general_status;  // 48: last traced value of ParID 178
  uint32_t last_status_word;     // 52: last traced status word of channel 0
  uint32_t plk_ident;            // 56: ident of the node on its POWERLINK interface
  uint32_t mux_prescale;         // 60: multiplexed-station prescale of the interface
  uint8_t plk_protocol;          // 64: POWERLINK protocol version of the interface
  uint8_t plk_cycle_time_mode;   // 65: cycle-time mode of the POWERLINK interface
  uint8_t live_sign_off;         // 66: 1 the drive's live-sign time is not written
  uint8_t reserved67;
  uint32_t last_frames_in;       // 68: received-frame count last seen by a wait
  uint32_t last_node_value;      // 72: last traced node value of plAction 13
  BootCycParList cyc_list;       // 76
};
static_assert(sizeof(NcModStartup) == 564);
static_assert(offsetof(NcModStartup, last_pl_state) == 6);
static_assert(offsetof(NcModStartup, step_start_tick) == 8);
static_assert(offsetof(NcModStartup, retry_tick) == 12);
static_assert(offsetof(NcModStartup, boot_state_at_init) == 16);
static_assert(offsetof(NcModStartup, init_error) == 23);
static_assert(offsetof(NcModStartup, init_err_rec) == 24);
static_assert(offsetof(NcModStartup, boot_err_rec) == 32);
static_assert(offsetof(NcModStartup, init_excluded) == 40);
static_assert(offsetof(NcModStartup, channel_enabled) == 43);
static_assert(offsetof(NcModStartup, vantor_id) == 46);
static_assert(offsetof(NcModStartup, last_general_status) == 48);
static_assert(offsetof(NcModStartup, plk_ident) == 56);
static_assert(offsetof(NcModStartup, mux_prescale) == 60);
static_assert(offsetof(NcModStartup, last_frames_in) == 68);
static_assert(offsetof(NcModStartup, cyc_list) == 76);

// The start-up state of the NcList (byte 4896, 8 bytes): the outcome of the
// boot-state steps over all modules and the NC-configuration options that
// the start-up reads.
struct NcListStartup {
  uint8_t boot_change_any;      // 0: a boot-state change asked some drive
  uint8_t boot_answer_any;      // 1: some drive answered the boot-state read
  uint8_t boot_delay;           // 2: configuration: delay entries before resends
  uint8_t live_sign_check;      // 3: configuration: the manager supervises the live sign
  uint8_t sw_reset_after_dl;    // 4: configuration: SW reset after a download allowed
  uint8_t ncsys_dl_broadcast;   // 5: configuration: operating systems downloaded as broadcast
  uint8_t reserved6[2];
};
static_assert(sizeof(NcListStartup) == 8);
static_assert(offsetof(NcListStartup, live_sign_check) == 3);
static_assert(offsetof(NcListStartup, sw_reset_after_dl) == 4);
static_assert(offsetof(NcListStartup, ncsys_dl_broadcast) == 5);
