/* The POWERLINK stack of the virtual controller.
 *
 * The package binds these functions by name. The stand-in knows the
 * POWERLINK interfaces that the harness configures (add_plk_interface
 * below): each has a name ("IF3"), a bus number, which is also the task
 * class of its cyclic data, a cycle time and a scripted sequence of
 * interface states. Nodes on an interface, their cyclic images and their
 * acyclic traffic are not modelled yet: every node is "not configured".
 *
 * Identities: plAction GET_IDENT of "PL<bus>" gives the interface's ident,
 * of "PL<bus>/<node>" (node 1..253) the node's ident; plState answers for
 * either. An ident is 0x504C0000 | bus << 8 | node (node 0: the interface).
 *
 * Cyclic entries (plCECreate) tie a named data point to a buffer of the
 * caller in a task class. At each cycle start of that class the stand-in
 * writes the input entries into their buffers, at each cycle end it takes
 * the output entries from theirs (oz::plk_task_class_cycle_start / _end).
 * Data point names:
 *   "%ID.SYSTIME"                        u32, the controller's µs counter
 *                                        (the value RtkReadUsecCounter reads)
 *   "%IBPL<bus>.<node>.<offset>:SINT[<len>]"  input image bytes of a node
 *   "%QBPL<bus>.<node>.<offset>:SINT[<len>]"  output image bytes of a node
 *   "%RBPL<bus>.<node>.<offset>:SINT[<len>]"  output bytes of a safety slice
 *   "%IDPL<bus>.<node>.NETTIME"          u32, the node's network time
 * Numbers are decimal without leading zeros; node 1..253; offset + len at
 * most PLK_IMAGE_MAX. A node entry of a node that is not configured is
 * refused with PLK_ERR_NO_NODE.
 *
 * Acyclic channels (plAcycOpen) are named "PL<bus>/<node>/253" (a node's
 * channel, mode 2 or 66), "PL<bus>/255/253" (the broadcast channel, mode 1
 * or 17) and "PL<bus>/255/252" or "PL<bus>/252/252" (the error-report
 * channel, mode 1). Frames written to the broadcast and error-report
 * channels are accepted and go to no receiver while no nodes are modelled.
 *
 * Every function answers a status: 0, or one of the PLK_ERR_* values.
 * Outputs are left untouched when a call fails. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PLK_OK = 0,
  PLK_ERR_PARAM = 20901,           /* null pointer, buffer too short, bad name or mode */
  PLK_ERR_NOT_FOUND = 20902,       /* no interface, device or data point of that name or number */
  PLK_ERR_NO_NODE = 20903,         /* the node is not configured on its interface */
  PLK_ERR_TASK_CLASS = 20904,      /* task class not configured */
  PLK_ERR_EXISTS = 20905,          /* a cyclic entry or acyclic channel of that name exists */
  PLK_ERR_NOT_IMPLEMENTED = 20906, /* the stack does not offer the action; the caller falls back */
  PLK_ERR_NO_MEMORY = 20907,       /* no room for the entry or channel (also a fault on purpose) */
  PLK_ERR_HANDLE = 20908,          /* unknown handle */
  PLK_ERR_NO_DATA = 20917,         /* plAcycRead: nothing received yet */
  PLK_ERR_NOT_MAPPED = 20923,      /* PDO information: that frame field is not mapped */
  PLK_ERR_STATION_NOT_ACTIVE = 20925,
  PLK_ERR_NO_PDO_MAPPING = 20933
};

/* plState answers. */
enum {
  PLK_STATE_NOT_EXISTING = 0,
  PLK_STATE_STARTING = 2,
  PLK_STATE_OPERATIONAL = 5,
  PLK_STATE_FATAL = 15,
  PLK_STATE_WRONG_IDENT = 0xFFFF
};

/* plAction codes that the stand-in answers; every other code answers
 * PLK_ERR_NOT_IMPLEMENTED. A known code first checks that the buffer is not
 * null and holds at least its record (a longer buffer is fine), else
 * PLK_ERR_PARAM. */
enum {
  PL_ACTION_GET_IDENT = 2,            /* PlActionIdent; the device is not used */
  PL_ACTION_DEV_TO_BUS_NR = 7,        /* PlActionDevToBus; the device is not used */
  PL_ACTION_GET_IF_PARAMETERS = 9,    /* PlActionIfParameters; device = bus */
  PL_ACTION_GET_STATIONFLAG = 12,     /* PlActionStationFlag; device = bus */
  PL_ACTION_GET_IF_MUXPRESCALE = 17,  /* PlActionValue; device = bus */
  PL_ACTION_GET_PROTOCOL_VERSION = 20,/* PlActionValue; device = bus */
  PL_ACTION_GET_TC_INFO = 26          /* PlActionTcInfo; device 0 or a bus */
};

/* Station flag bit of a multiplexed station. */
#define PLK_STATIONFLAG_MULTIPLEXED 0x20u
/* Largest cyclic image of a node in bytes. */
#define PLK_IMAGE_MAX 1490u
/* Largest acyclic frame in bytes (4-byte header and 252 data bytes). */
#define PLK_ACYC_FRAME_MAX 256u

/* Code 2 (8 bytes): in `name` "PL<bus>" or "PL<bus>/<node>"; out `ident`.
 * An interface that is not configured answers PLK_ERR_NOT_FOUND; a name of
 * another form, or a node outside 1..253, PLK_ERR_PARAM. A module name
 * "<IF>.ST<n>" asks for a hardware-tree node: PLK_ERR_NO_NODE for now (no
 * nodes), PLK_ERR_NOT_FOUND for an interface that is not configured. */
typedef struct {
  const char* name;
  uint32_t ident;
} PlActionIdent;

/* Code 7 (8 bytes): in `name`, the configured interface name ("IF3"); out
 * `bus`. An unknown name answers PLK_ERR_NOT_FOUND. */
typedef struct {
  const char* name;
  uint8_t bus;
  uint8_t reserved[3];
} PlActionDevToBus;

/* Code 9 (24 bytes, all out). */
typedef struct {
  uint32_t cycle_us;        /* POWERLINK cycle time */
  uint32_t task_class;      /* task class of the cyclic data (= the bus number) */
  uint32_t cycle_time_mode; /* 0: the drives keep their own cycle-time mode */
  uint32_t node_count;      /* configured nodes (0 while nodes are not modelled) */
  uint32_t multiplexed;     /* 1 when the interface has multiplexed stations */
  uint32_t reserved;        /* 0 */
} PlActionIfParameters;

/* Code 12 (8 bytes): in `node` 1..253 (else PLK_ERR_PARAM); out `flags`,
 * PLK_STATIONFLAG_MULTIPLEXED when the interface is multiplexed. */
typedef struct {
  uint32_t node;
  uint32_t flags;
} PlActionStationFlag;

/* Codes 17 and 20 (4 bytes, out): the multiplexed prescale or the protocol
 * version; PLK_ERR_NOT_IMPLEMENTED when the interface has none configured,
 * so that the caller takes 1. */
typedef struct {
  uint32_t value;
} PlActionValue;

/* Code 26 (40 bytes): answers PLK_ERR_NOT_IMPLEMENTED while the controller
 * has no POWERLINK time (oz::set_plk_time_available). In `task_class`: the
 * class asked for, 0 for class 1; a class that is not configured answers
 * PLK_ERR_TASK_CLASS. Every other field is out. */
typedef struct {
  uint32_t task_class;     /* the class described */
  uint32_t synchronous;    /* 1 when the class cycle is a multiple of an interface's cycle */
  uint32_t cycle_us;       /* cycle time of the class */
  uint32_t tolerance_us;   /* the class's tolerance (GetTaskclassMaxCycleTime) */
  uint32_t output_time_us; /* output release after the cycle start (output displacement) */
  uint32_t plk_cycle_us;   /* cycle of the first such interface (by bus), 0 when not synchronous */
  int32_t input_skew_us;   /* 0: inputs are taken at the cycle start */
  int32_t output_skew_us;  /* 0: outputs leave at the output time */
  uint32_t system_time_us; /* the µs counter now */
  uint32_t reserved;       /* 0 */
} PlActionTcInfo;

/* plGetNodeInfo's record: filled for a configured node. */
typedef struct {
  uint32_t bus;
  uint32_t node;
  uint32_t ident;
  uint32_t state; /* plState of the node */
} PlNodeInfo;

/* Configures the stack at run time: not offered, answers
 * PLK_ERR_NOT_IMPLEMENTED. */
uint16_t plConfig(const char* name, void* buffer, uint32_t length);

/* A cyclic entry of the data point `name` on `buffer` in `task_class`; out
 * its handle. PLK_ERR_PARAM for a null pointer or a bad name,
 * PLK_ERR_TASK_CLASS for a class that is not configured, PLK_ERR_NOT_FOUND
 * for an interface that is not configured, PLK_ERR_NO_NODE, PLK_ERR_EXISTS
 * for a name that has an entry, PLK_ERR_NO_MEMORY under the fault point
 * "plk-cecreate" (also "plk-cecreate:<name>"). */
uint16_t plCECreate(const char* name, void* buffer, uint32_t task_class, uint32_t* handle);
/* Ends a cyclic entry; PLK_ERR_HANDLE for an unknown handle. */
uint16_t plCEDelete(uint32_t handle);

/* The state of an interface or node ident: an interface follows its script;
 * a node that is not configured answers PLK_STATE_NOT_EXISTING, as does an
 * ident of an interface that is not configured; an ident that is no ident
 * answers PLK_STATE_WRONG_IDENT. */
uint16_t plState(uint32_t ident);

/* Runs action `code` for `device` on a buffer of `length` bytes. */
uint16_t plAction(uint32_t device, uint32_t code, void* buffer, uint32_t length);

/* Opens an acyclic channel; out its handle. PLK_ERR_PARAM for a null
 * pointer, a bad name or a mode the channel does not take,
 * PLK_ERR_NOT_FOUND for an interface that is not configured,
 * PLK_ERR_NO_NODE, PLK_ERR_NOT_IMPLEMENTED for the broadcast channel of an
 * interface without one, PLK_ERR_EXISTS for a channel that is open,
 * PLK_ERR_NO_MEMORY under the fault point "plk-acyc-open" (also
 * "plk-acyc-open:<name>"). */
uint16_t plAcycOpen(const char* name, uint32_t mode, uint32_t* handle);
uint16_t plAcycClose(uint32_t handle);
/* The next received frame into `buffer`; out its length. PLK_ERR_NO_DATA
 * when none is there, PLK_ERR_PARAM for a null pointer or a frame longer
 * than `length` (the frame stays). */
uint16_t plAcycRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length);
/* Lets the stack poll the channel's node; the stand-in's nodes need no
 * invitation: 0 for an open channel. */
uint16_t plAcycInvite(uint32_t handle);
/* Sends a frame of 1..PLK_ACYC_FRAME_MAX bytes; out the length sent. */
uint16_t plAcycWrite(uint32_t handle, const void* message, uint32_t length,
                     uint32_t* written_length);

/* The node information of a module name "<IF>.ST<n>": PLK_ERR_NO_NODE for a
 * node that is not configured, PLK_ERR_NOT_FOUND for an interface that is
 * not configured, PLK_ERR_PARAM for a null pointer or a bad name. */
uint16_t plGetNodeInfo(const char* module_name, PlNodeInfo* info);

#ifdef __cplusplus
}

#include <string>
#include <vector>

static_assert(sizeof(PlActionIdent) == 8 && sizeof(PlActionDevToBus) == 8 &&
                  sizeof(PlActionIfParameters) == 24 && sizeof(PlActionStationFlag) == 8 &&
                  sizeof(PlActionValue) == 4 && sizeof(PlActionTcInfo) == 40,
              "plAction records have the sizes the package passes (32-bit pointers)");

namespace oz {

// A POWERLINK interface of the controller.
struct PlkInterfaceConfig {
  std::string name;               // 1..31 of A-Z a-z 0-9 _ . ; not "KPD." (drive over I/O)
  uint32_t bus = 0;               // 1..8: the task class of its cyclic data, configured
  uint32_t cycle_us = 0;          // POWERLINK cycle time, > 0
  uint32_t mux_prescale = 1;      // 0: not configured (plAction 17 answers 20906)
  uint32_t protocol_version = 1;  // 0: not configured (plAction 20 answers 20906)
  uint32_t cycle_time_mode = 0;   // plAction 9
  bool multiplexed = false;       // its stations carry station flag 0x20
  bool broadcast = true;          // "PL<bus>/255/253" can be opened
  // plState answers in order, one step every script_step_us of simulated
  // time from when the interface is added; the last one stays. Not empty.
  std::vector<uint16_t> state_script{PLK_STATE_STARTING, PLK_STATE_OPERATIONAL};
  uint32_t script_step_us = 100000;
};

// Adds an interface to the current controller; false when there is none,
// or the configuration is bad, or its name or bus is taken.
bool add_plk_interface(const PlkInterfaceConfig& config);
// Whether the controller has POWERLINK time (plAction 26); false at start.
// False when there is no controller.
bool set_plk_time_available(bool available);

// The cyclic copies of a task class: inputs at its cycle start, before its
// programs; outputs at its cycle end. Both take the kernel mutex; the
// kernel calls the *_locked forms of plk_state.h instead.
void plk_task_class_cycle_start(uint32_t task_class);
void plk_task_class_cycle_end(uint32_t task_class);

}  // namespace oz
#endif
