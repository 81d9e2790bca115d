/* The POWERLINK stack of the virtual controller.
 *
 * The package binds these functions by name. The stand-in knows the
 * POWERLINK interfaces that the harness configures (add_plk_interface
 * below): each has a name ("IF3"), a bus number, which is also the task
 * class of its cyclic data, a cycle time, a scripted sequence of interface
 * states, its nodes and its data points.
 *
 * Identities: plAction GET_IDENT of "PL<bus>" gives the interface's ident,
 * of "PL<bus>/<node>" (node 1..253) the node's ident and of "PL<bus>/255"
 * the ident of the interface's broadcast channel; plState answers for each.
 * An ident is 0x504C0000 | bus << 8 | node (node 0: the interface).
 *
 * States (plState): an interface and each node walk through their own
 * scripts in simulated time; the harness may start a node on a new script
 * (oz::set_plk_node_states) to play a drive that resets. The broadcast
 * channel answers the interface's state, with PLK_BROADCAST_PENDING added
 * while a frame written to it has not left yet: a frame leaves at the next
 * cycle end of the interface's task class.
 *
 * Nodes: each configured node has an input image (from the node, 'I') and
 * an output image (to the node, 'Q') of its configured sizes, zeroed at
 * start. The harness plays the node: it writes the input image and reads
 * the output image (oz::plk_write_input, oz::plk_read_output).
 *
 * Cyclic entries (plCECreate) tie a named data point to a buffer of the
 * caller in a task class. At each cycle start of that class, before
 * anything of the class runs, the stand-in writes the input entries into
 * their buffers; at each cycle end, after the class's programs, it takes
 * the output entries from theirs into the output images
 * (oz::plk_task_class_cycle_start / _end). Data point names:
 *   "%ID.SYSTIME"                        u32, the controller's µs counter
 *                                        (the value RtkReadUsecCounter reads)
 *   "%IBPL<bus>.<node>.<offset>:SINT[<len>]"  input image bytes of a node
 *   "%QBPL<bus>.<node>.<offset>:SINT[<len>]"  output image bytes of a node
 *   "%RBPL<bus>.<node>.<offset>:SINT[<len>]"  output bytes of a safety slice
 *   "%IDPL<bus>.<node>.NETTIME"          u32, the node's network time: the
 *                                        µs counter at the start of the
 *                                        interface's latest POWERLINK cycle
 *                                        (cycles run from when the interface
 *                                        was added, one every cycle_us)
 * Numbers are decimal without leading zeros; node 1..253; offset + len at
 * most PLK_IMAGE_MAX. A node entry of a node that is not configured is
 * refused with PLK_ERR_NO_NODE, one that reaches beyond the node's image
 * with PLK_ERR_NOT_FOUND.
 *
 * Acyclic channels (plAcycOpen) are named "PL<bus>/<node>/253" (a node's
 * channel, mode 2 or 66), "PL<bus>/255/253" (the broadcast channel, mode 1
 * or 17) and "PL<bus>/255/252" or "PL<bus>/252/252" (the error-report
 * channel, mode 1). Every frame written goes to the interface's responder
 * (oz::PlkResponder), which may answer it at once or after a simulated
 * delay, or later through oz::plk_answer; answers are read with plAcycRead
 * from the channel the frame was written on, in the order they were given.
 * Without a responder no frame is answered. A frame written to a node whose
 * state does not allow acyclic traffic (4, 5, 7, 8) is taken and lost, as
 * on a network whose node does not listen.
 *
 * Devices: a node may hold a device of its own (oz::set_plk_device), code
 * that plays the station as a real one would. The stand-in clocks it: once
 * per POWERLINK cycle of its interface (cycles run from when the interface
 * was added, one every cycle_us, and are counted at the cycle starts of the
 * interface's task class, before its inputs are copied) the device takes
 * the node's output image and writes its input image. Frames written on the
 * node's acyclic channel go to its device instead of the responder, and
 * broadcast frames to every device of the interface (and to the responder);
 * the device answers with oz::plk_answer, at the earliest in its next cycle.
 * A device that is powered off gets neither cycles nor frames.
 *
 * Every function answers a status: 0, or one of the PLK_ERR_* values.
 * Outputs are left untouched when a call fails (plAction 21 alone also
 * writes its "not found" answer). No call waits. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PLK_OK = 0,
  PLK_ERR_PARAM = 20901,           /* null pointer, buffer too short, bad name, mode or record */
  PLK_ERR_NOT_FOUND = 20902,       /* no interface, device or data point of that name or number */
  PLK_ERR_NO_NODE = 20903,         /* the node is not configured on its interface */
  PLK_ERR_TASK_CLASS = 20904,      /* task class not configured */
  PLK_ERR_EXISTS = 20905,          /* a cyclic entry or acyclic channel of that name exists */
  PLK_ERR_NOT_IMPLEMENTED = 20906, /* the stack does not offer the action; the caller falls back */
  PLK_ERR_NO_MEMORY = 20907,       /* no room for an entry, channel or frame; a fault on purpose */
  PLK_ERR_HANDLE = 20908,          /* unknown handle (or a tree handle that is not prepared) */
  PLK_ERR_NO_DATA = 20917,         /* plAcycRead: nothing received yet */
  PLK_ERR_BUSY = 20919,            /* the broadcast channel's previous frame has not left yet */
  PLK_ERR_NOT_MAPPED = 20923,      /* PDO information: that frame field is not mapped */
  PLK_ERR_STATION_NOT_ACTIVE = 20925, /* PDO information: the station is switched off */
  PLK_ERR_NO_PDO_MAPPING = 20933      /* PDO information: the node has no mapping */
};

/* plState answers. A node: 5 cyclic traffic; 4, 5, 7 and 8 acyclic traffic
 * possible; 2 and 3 starting; 0 not configured. Scripts may hold any value. */
enum {
  PLK_STATE_NOT_EXISTING = 0,
  PLK_STATE_STARTING = 2,
  PLK_STATE_PRE_OPERATIONAL = 3,
  PLK_STATE_ACYCLIC = 4,
  PLK_STATE_OPERATIONAL = 5,
  PLK_STATE_FATAL = 15,
  PLK_STATE_WRONG_IDENT = 0xFFFF
};
/* Added to the broadcast channel's state while a frame is pending; the
 * caller tests (state & PLK_BROADCAST_MASK) == PLK_BROADCAST_PENDING. */
#define PLK_BROADCAST_PENDING 0x200u
#define PLK_BROADCAST_MASK 0xF00u

/* plAction codes that the stand-in answers; every other code answers
 * PLK_ERR_NOT_IMPLEMENTED, as does a code the harness withholds
 * (oz::set_plk_action_offered). A known code first checks that the buffer
 * is not null and holds at least its record (a longer buffer is fine), else
 * PLK_ERR_PARAM. */
enum {
  PL_ACTION_GET_IDENT = 2,             /* PlActionIdent; the device is not used */
  PL_ACTION_GET_IF_VALUE = 6,          /* PlActionValue; device = bus */
  PL_ACTION_DEV_TO_BUS_NR = 7,         /* PlActionDevToBus; the device is not used */
  PL_ACTION_GET_IF_PARAMETERS = 9,     /* PlActionIfParameters; device = bus */
  PL_ACTION_GET_STATIONFLAG = 12,      /* PlActionStationFlag; device = bus */
  PL_ACTION_GET_NODE_VALUE = 13,       /* PlActionNodeValue; device = bus */
  PL_ACTION_GET_IF_MUXPRESCALE = 17,   /* PlActionValue; device = bus */
  PL_ACTION_GET_PROTOCOL_VERSION = 20, /* PlActionValue; device = bus */
  PL_ACTION_GET_DATAPOINT = 21,        /* PlActionDataPoint; the device is not used */
  PL_ACTION_GET_PDO_INFO = 22,         /* PlActionPdoInfo; the device is not used */
  PL_ACTION_PNP_PLUGGED = 23,          /* PlActionPnpPlugged; device = a prepared tree handle */
  PL_ACTION_PREPARE_TREE_NODE = 25,    /* PlActionTreeNode; device = a tree handle */
  PL_ACTION_GET_TC_INFO = 26           /* PlActionTcInfo; device 0 or a bus */
};

/* Station flag bit of a multiplexed station. */
#define PLK_STATIONFLAG_MULTIPLEXED 0x20u
/* Largest cyclic image of a node in bytes. */
#define PLK_IMAGE_MAX 1490u
/* Largest acyclic frame in bytes (4-byte header and 252 data bytes). */
#define PLK_ACYC_FRAME_MAX 256u
/* Data-point directions (plAction 21). */
#define PLK_DIRECTION_INPUT 1u
#define PLK_DIRECTION_OUTPUT 2u
#define PLK_DIRECTION_OUTPUT_INPUT 3u /* output type, taken by the caller with an 'I' entry */

/* Code 2 (8 bytes): in `name` "PL<bus>", "PL<bus>/<node>" or "PL<bus>/255";
 * out `ident`. An interface that is not configured answers
 * PLK_ERR_NOT_FOUND; a name of another form, or a node outside 1..253 and
 * not 255, PLK_ERR_PARAM. A module name "<IF>.ST<n>" asks for the node's
 * hardware-tree handle (0x48540000 | bus << 8 | node, for codes 23 and 25):
 * PLK_ERR_NO_NODE for a node that is not configured, PLK_ERR_NOT_FOUND for
 * an interface that is not configured. */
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
  uint32_t node_count;      /* configured nodes */
  uint32_t multiplexed;     /* 1 when the interface has multiplexed stations */
  uint32_t reserved;        /* 0 */
} PlActionIfParameters;

/* Code 12 (8 bytes): in `node` 1..253 (else PLK_ERR_PARAM); out `flags`:
 * a configured node's station flags, to which a multiplexed interface adds
 * PLK_STATIONFLAG_MULTIPLEXED; for any other node that bit alone when the
 * interface is multiplexed. */
typedef struct {
  uint32_t node;
  uint32_t flags;
} PlActionStationFlag;

/* Codes 6, 17 and 20 (4 bytes, out): the interface value (code 6, 0 unless
 * configured), the multiplexed prescale or the protocol version. Codes 17
 * and 20 answer PLK_ERR_NOT_IMPLEMENTED when the interface has none
 * configured, so that the caller takes 1. */
typedef struct {
  uint32_t value;
} PlActionValue;

/* Code 13 (8 bytes): in `node` 1..253 (else PLK_ERR_PARAM); out `value`,
 * the node's configured value. PLK_ERR_NO_NODE for a node that is not
 * configured. */
typedef struct {
  uint32_t node;
  uint32_t value;
} PlActionNodeValue;

/* Code 21 (36 bytes): a data point of an interface or of a node.
 * In `device`: an interface name ("IF3") for the interface's data points
 * ("MOVIQ_MC_BROADCAST", application data points), or a node's module name
 * "<IF>.ST<n>", optionally followed by "." and a module of the node
 * ("IF3.ST1.Sekuron1"); in `name` the data point ("SekOUT"). Out: where the
 * data point lies in its station's image. A data point, device or
 * interface that is not configured answers PLK_ERR_NOT_FOUND and writes
 * every out field 0 (so `length` 0 says "not found" too); a null pointer or
 * a name longer than 63 characters answers PLK_ERR_PARAM. */
typedef struct {
  const char* device;   /* 0 in */
  const char* name;     /* 4 in */
  uint8_t direction;    /* 8 PLK_DIRECTION_* */
  uint8_t station;      /* 9 the node whose image holds it */
  uint16_t offset;      /* 10 byte offset in that image */
  uint16_t bit_offset;  /* 12 bit offset in that image (8 × offset) */
  uint16_t bits;        /* 14 length in bits */
  uint16_t length;      /* 16 length in bytes, 0: not found */
  uint16_t data_type;   /* 18 the configured data-type code */
  uint32_t reserved[4]; /* 20 0 */
} PlActionDataPoint;

/* Code 22 (16 bytes): in `module` "<IF>.ST<n>", `object` and `sub_index`
 * of a frame field (0x2020 sub 1-2: to the node, 0x2030 sub 1-7: from the
 * node); out where the field lies in the node's image, in bits. Answers,
 * in this order of checks: PLK_ERR_PARAM for a null or bad name,
 * PLK_ERR_NOT_FOUND for an interface that is not configured,
 * PLK_ERR_NO_NODE, PLK_ERR_STATION_NOT_ACTIVE for a station that is
 * switched off, PLK_ERR_NO_PDO_MAPPING for a node without a mapping table,
 * PLK_ERR_NOT_MAPPED for a field that its table does not hold. */
typedef struct {
  const char* module;  /* 0 in */
  uint16_t object;     /* 4 in */
  uint8_t sub_index;   /* 6 in */
  uint8_t reserved;    /* 7 */
  uint32_t bit_offset; /* 8 out */
  uint32_t bits;       /* 12 out */
} PlActionPdoInfo;

/* Code 25 (8 bytes, out): prepares the tree handle `device` for code 23 and
 * answers its bus and node; PLK_ERR_HANDLE for anything but the tree
 * handle of a configured node. */
typedef struct {
  uint32_t bus;
  uint32_t node;
} PlActionTreeNode;

/* An attribute of code 23: `name` 1..31 characters of A-Z a-z 0-9 _; a
 * text value when `text` is not null (at most 127 printable characters),
 * else the number `value` (written in decimal). */
typedef struct {
  const char* name;
  const char* text;
  uint32_t value;
} PlPnpAttribute;

/* Code 23 (20 bytes, in): enters a component of the node of the prepared
 * tree handle `device` into the controller's hardware tree (oz/hwtree.h):
 * the station itself as "<IF>.ST<n>" when `component` is null, else
 * "<IF>.ST<n>.<component><sub_index>" (for instance "IF3.ST1.VANTORgrid1"),
 * with the product code and the attributes up to the first null name (at
 * most 32). A component that is entered already answers 0 and keeps its
 * first record. PLK_ERR_HANDLE for a handle that is not prepared,
 * PLK_ERR_PARAM for a record the tree refuses (names, texts, more than 32
 * attributes). */
typedef struct {
  uint32_t reserved;     /* 0 */
  uint32_t product_code; /* product code or family index */
  const char* component; /* null: the station */
  uint32_t sub_index;
  const PlPnpAttribute* attributes; /* may be null: none */
} PlActionPnpPlugged;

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

/* plGetNodeInfo's record (32 bytes): filled for a configured node. */
typedef struct {
  uint32_t bus;
  uint32_t node;
  uint32_t ident;         /* as plAction 2 gives it for "PL<bus>/<node>" */
  uint32_t state;         /* plState of the node now */
  uint32_t input_size;    /* bytes of the input image (from the node) */
  uint32_t output_size;   /* bytes of the output image (to the node) */
  uint32_t station_flags; /* as plAction 12 answers them */
  uint32_t reserved;      /* 0 */
} PlNodeInfo;

/* Configures the stack at run time: not offered, answers
 * PLK_ERR_NOT_IMPLEMENTED. */
uint16_t plConfig(const char* name, void* buffer, uint32_t length);

/* A cyclic entry of the data point `name` on `buffer` in `task_class`; out
 * its handle. PLK_ERR_PARAM for a null pointer or a bad name,
 * PLK_ERR_TASK_CLASS for a class that is not configured, PLK_ERR_NOT_FOUND
 * for an interface that is not configured or bytes beyond the node's image,
 * PLK_ERR_NO_NODE, PLK_ERR_EXISTS for a name that has an entry,
 * PLK_ERR_NO_MEMORY under the fault point "plk-cecreate" (also
 * "plk-cecreate:<name>"). */
uint16_t plCECreate(const char* name, void* buffer, uint32_t task_class, uint32_t* handle);
/* Ends a cyclic entry; PLK_ERR_HANDLE for an unknown handle. */
uint16_t plCEDelete(uint32_t handle);

/* The state of an interface, node or broadcast-channel ident: an interface
 * and a configured node follow their scripts; a node that is not
 * configured answers PLK_STATE_NOT_EXISTING, as does every ident of an
 * interface that is not configured and the broadcast ident of an interface
 * without broadcast; an ident that is no ident answers
 * PLK_STATE_WRONG_IDENT. */
uint16_t plState(uint32_t ident);

/* Runs action `code` for `device` on a buffer of `length` bytes. */
uint16_t plAction(uint32_t device, uint32_t code, void* buffer, uint32_t length);

/* Opens an acyclic channel; out its handle. PLK_ERR_PARAM for a null
 * pointer, a bad name or a mode the channel does not take,
 * PLK_ERR_NOT_FOUND for an interface that is not configured,
 * PLK_ERR_NO_NODE, PLK_ERR_NOT_IMPLEMENTED for the broadcast channel of an
 * interface without one, PLK_ERR_EXISTS for a channel that is open,
 * PLK_ERR_NO_MEMORY under the fault point "plk-acyc-open" (also
 * "plk-acyc-open:<name>"). Closing a channel drops the answers it holds. */
uint16_t plAcycOpen(const char* name, uint32_t mode, uint32_t* handle);
uint16_t plAcycClose(uint32_t handle);
/* The next answer that has arrived into `buffer`; out its length.
 * PLK_ERR_NO_DATA when none has, PLK_ERR_PARAM for a null pointer or an
 * answer longer than `length` (the answer stays), PLK_ERR_NO_MEMORY under
 * the fault point "plk-acyc-read" (also "plk-acyc-read:<channel name>";
 * the answer stays). */
uint16_t plAcycRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length);
/* Lets the stack poll the channel's node; the stand-in's nodes need no
 * invitation: 0 for an open channel. */
uint16_t plAcycInvite(uint32_t handle);
/* Sends a frame of 1..PLK_ACYC_FRAME_MAX bytes to the responder; out the
 * length sent. PLK_ERR_BUSY on the broadcast channel while its previous
 * frame is pending; PLK_ERR_NO_MEMORY under the fault point "plk-acyc-write"
 * (also "plk-acyc-write:<channel name>"): the frame is not sent. */
uint16_t plAcycWrite(uint32_t handle, const void* message, uint32_t length,
                     uint32_t* written_length);

/* The node information of a module name "<IF>.ST<n>": PLK_ERR_NO_NODE for a
 * node that is not configured, PLK_ERR_NOT_FOUND for an interface that is
 * not configured, PLK_ERR_PARAM for a null pointer or a bad name. */
uint16_t plGetNodeInfo(const char* module_name, PlNodeInfo* info);

#ifdef __cplusplus
}

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

static_assert(sizeof(PlActionIdent) == 8 && sizeof(PlActionDevToBus) == 8 &&
                  sizeof(PlActionIfParameters) == 24 && sizeof(PlActionStationFlag) == 8 &&
                  sizeof(PlActionValue) == 4 && sizeof(PlActionNodeValue) == 8 &&
                  sizeof(PlActionDataPoint) == 36 && sizeof(PlActionPdoInfo) == 16 &&
                  sizeof(PlActionTreeNode) == 8 && sizeof(PlPnpAttribute) == 12 &&
                  sizeof(PlActionPnpPlugged) == 20 && sizeof(PlActionTcInfo) == 40 &&
                  sizeof(PlNodeInfo) == 32,
              "plAction records have the sizes the package passes (32-bit pointers)");
static_assert(offsetof(PlActionDataPoint, station) == 9 &&
                  offsetof(PlActionDataPoint, bit_offset) == 12 &&
                  offsetof(PlActionDataPoint, length) == 16 &&
                  offsetof(PlActionDataPoint, data_type) == 18,
              "the data-point record has the offsets its readers use");

namespace oz {

// A field of a node's frames in its images (plAction 22).
struct PlkPdoEntry {
  uint16_t object = 0;  // 0x2020: to the node (output image); 0x2030: from it (input image)
  uint8_t sub_index = 0;
  uint32_t bit_offset = 0;  // in the image
  uint32_t bits = 0;        // 1.., bit_offset + bits at most 8 × PLK_IMAGE_MAX
};

// A data point (plAction 21).
struct PlkDataPointConfig {
  // Of a node: "" for the node itself ("<IF>.ST<n>"), else a module of the
  // node ("Sekuron1" for "<IF>.ST<n>.Sekuron1"): 1..15 of A-Z a-z 0-9 _.
  // Of an interface: "".
  std::string module;
  std::string name;                          // 1..63 characters
  uint32_t direction = PLK_DIRECTION_INPUT;  // PLK_DIRECTION_*
  // Of an interface: the station whose image holds it (0..255); the
  // caller's cyclic entries on it need that station configured as a node
  // (a frame of the interface itself, such as the broadcast one, is played
  // by a node of that number). Of a node: not used (its number is answered).
  uint32_t station = 0;
  uint32_t offset = 0;  // bytes into the image; offset + length at most PLK_IMAGE_MAX
  uint32_t length = 1;  // bytes, 1..PLK_IMAGE_MAX
  uint32_t bits = 0;    // 0: 8 × length
  uint16_t data_type = 0;
};

// A node on an interface.
struct PlkNodeConfig {
  uint32_t node = 0;  // 1..253, once per interface
  // plState answers in order, one step every script_step_us of simulated
  // time from when the interface is added; the last one stays. Not empty.
  std::vector<uint16_t> state_script{PLK_STATE_STARTING, PLK_STATE_OPERATIONAL};
  uint32_t script_step_us = 100000;
  uint32_t input_size = 0;   // bytes from the node, at most PLK_IMAGE_MAX
  uint32_t output_size = 0;  // bytes to the node, at most PLK_IMAGE_MAX
  // plAction 22: empty answers PLK_ERR_NO_PDO_MAPPING, so that the caller
  // keeps its basic layout. Each (object, sub-index) at most once.
  std::vector<PlkPdoEntry> pdo_mapping;
  bool station_active = true;  // false: plAction 22 answers PLK_ERR_STATION_NOT_ACTIVE
  uint32_t station_flags = 0;  // plAction 12
  uint32_t node_value = 1;     // plAction 13
  std::vector<PlkDataPointConfig> data_points;
  // A device made by a device module when the controller starts (empty:
  // none; the harness may set one): the module's file, the folder of the
  // files its arguments name, and its arguments.
  std::string device_module;
  std::string device_folder;
  std::string device_arguments;
  int device_line = 0;  // the controller.cfg line that names it
};

// The kind of acyclic channel a frame was written on.
enum class PlkChannelKind : uint8_t { node, broadcast, error_report };

// A frame written with plAcycWrite, as the responder sees it; `data` is
// valid during the call only.
struct PlkRequest {
  uint32_t bus = 0;
  uint32_t node = 0;  // the node of a node channel; 0 for the other kinds
  PlkChannelKind kind = PlkChannelKind::node;
  const uint8_t* data = nullptr;
  uint32_t length = 0;   // 1..PLK_ACYC_FRAME_MAX
  uint64_t time_us = 0;  // simulated time of the write
};

// The answers a responder gives to one frame. Each arrives on the channel
// the frame was written on `delay_us` of simulated time after the write,
// but never before an answer given earlier on that channel.
class PlkReply {
 public:
  struct Answer {
    std::vector<uint8_t> frame;
    uint64_t delay_us = 0;
  };
  // False (and nothing is queued) for an empty frame or one longer than
  // PLK_ACYC_FRAME_MAX.
  bool answer(const std::vector<uint8_t>& frame, uint64_t delay_us = 0);
  const std::vector<Answer>& answers() const { return answers_; }

 private:
  std::vector<Answer> answers_;
};

// Plays the nodes of an interface on its acyclic channels. It is called
// within plAcycWrite, without the kernel lock held, and must not wait; it
// may call the stack and the harness functions below.
using PlkResponder = std::function<void(const PlkRequest& request, PlkReply& reply)>;

// One POWERLINK cycle of a device: the node's images, valid during the call.
struct PlkDeviceCycle {
  uint32_t bus = 0;
  uint32_t node = 0;
  uint64_t cycle = 0;  // the interface's cycle number
  const uint8_t* output = nullptr;  // to the node
  uint32_t output_size = 0;
  uint8_t* input = nullptr;  // from the node
  uint32_t input_size = 0;
};

// A device on a node. Each entry may be null (not called); it runs without
// the kernel mutex and must not wait; it may call the stack and the harness.
struct PlkDevice {
  void* context = nullptr;
  void (*power)(void* context, bool on) = nullptr;
  void (*cycle)(void* context, const PlkDeviceCycle& cycle) = nullptr;
  // A frame of the node's acyclic channel, or a broadcast frame (`broadcast`
  // true); `frame` is valid during the call.
  void (*frame)(void* context, const uint8_t* frame, uint32_t length, bool broadcast) = nullptr;
  // Called once when the controller that made the device from a device
  // module goes (after power off); it frees the device.
  void (*release)(void* context) = nullptr;
  // What a device made from a device module keeps through a power cycle of
  // the controller (its flash): called after power off, before release; the
  // device made for the node after the power cycle is given these bytes.
  void (*keep)(void* context, std::vector<uint8_t>* bytes) = nullptr;
};

// What a device module (a shared object named on a plk-node line) is given
// to make its device. The module exports
//   extern "C" bool moviq_plk_device_make(const oz::PlkDeviceHost* host,
//       uint32_t bus, uint32_t node, const char* arguments,
//       oz::PlkDevice* device, std::string* error);
// `arguments` are the words of the line behind the module's file, which
// only the module reads.
struct PlkDeviceHost {
  const char* folder = nullptr;  // where the files named in the arguments lie
  // A separate load of the code module file `library` (its own globals, the
  // same code; a path relative to `folder`): the address of its exported
  // `symbol`, or null with *error telling why.
  void* (*load_copy)(const char* library, const char* symbol, std::string* error) = nullptr;
  // The node's PDO mapping as the stack answers it (plAction 22), so that
  // the device places its frames where the stack says; none: count 0.
  const PlkPdoEntry* pdo = nullptr;
  uint32_t pdo_count = 0;
  // What the node's device kept at the controller's last power cycle
  // (PlkDevice::keep); none: null and 0.
  const uint8_t* kept = nullptr;
  uint32_t kept_length = 0;
};
inline constexpr const char* kPlkDeviceMakeEntry = "moviq_plk_device_make";

// A POWERLINK interface of the controller.
struct PlkInterfaceConfig {
  std::string name;               // 1..31 of A-Z a-z 0-9 _ . ; not "KPD." (drive over I/O)
  uint32_t bus = 0;               // 1..8: the task class of its cyclic data, configured
  uint32_t cycle_us = 0;          // POWERLINK cycle time, > 0
  uint32_t mux_prescale = 1;      // 0: not configured (plAction 17 answers 20906)
  uint32_t protocol_version = 1;  // 0: not configured (plAction 20 answers 20906)
  uint32_t cycle_time_mode = 0;   // plAction 9
  uint32_t interface_value = 0;   // plAction 6
  bool multiplexed = false;       // its stations carry station flag 0x20
  bool broadcast = true;          // "PL<bus>/255/253" can be opened
  // plState answers in order, one step every script_step_us of simulated
  // time from when the interface is added; the last one stays. Not empty.
  std::vector<uint16_t> state_script{PLK_STATE_STARTING, PLK_STATE_OPERATIONAL};
  uint32_t script_step_us = 100000;
  std::vector<PlkNodeConfig> nodes;
  // Data points of the interface (module ""), such as "MOVIQ_MC_BROADCAST".
  std::vector<PlkDataPointConfig> data_points;
  // Empty: no frame is answered.
  PlkResponder responder;
};

// Adds an interface to the current controller; false when there is none,
// or the configuration is bad (also a node's or data point's), or its name
// or bus is taken.
bool add_plk_interface(const PlkInterfaceConfig& config);
// Whether the controller has POWERLINK time (plAction 26); false at start.
// False when there is no controller.
bool set_plk_time_available(bool available);
// Plays an older stack that lacks plAction `code` (offered false: every call
// of it answers PLK_ERR_NOT_IMPLEMENTED, whatever its buffer), or offers it
// again. A power cycle offers every code again. False when there is no
// controller or the stand-in does not answer the code anyway.
bool set_plk_action_offered(uint32_t code, bool offered);

// The harness playing the nodes. Each is false when there is no
// controller, no such interface (by bus) or node, or the range does not lie
// inside the image.
// Writes bytes of a node's input image (what the node sends).
bool plk_write_input(uint32_t bus, uint32_t node, uint32_t offset, const void* data,
                     uint32_t length);
// Reads bytes of a node's output image (what the node receives).
bool plk_read_output(uint32_t bus, uint32_t node, uint32_t offset, void* data, uint32_t length);
// Adds a data point to a configured node (plAction 21 answers it from
// then on): false also for a bad data point or one the node has already.
bool add_plk_node_data_point(uint32_t bus, uint32_t node, const PlkDataPointConfig& point);
// Adds a data point to the interface on `bus` (module "", such as
// "MOVIQ_MC_BROADCAST"; plAction 21 answers it from then on): false also for
// a bad data point or one the interface has already.
bool add_plk_interface_data_point(uint32_t bus, const PlkDataPointConfig& point);
// Starts the node on a new state script now (not empty).
bool set_plk_node_states(uint32_t bus, uint32_t node, const std::vector<uint16_t>& script,
                         uint32_t step_us);
// Sets the node's device and powers it on (a device whose entries are all
// null removes the one set, powering it off first). False when there is no
// such node.
bool set_plk_device(uint32_t bus, uint32_t node, const PlkDevice& device);
// Powers the node's device off or on again (power entry called, cycles and
// frames stop or go on); false when the node has no device.
bool set_plk_device_power(uint32_t bus, uint32_t node, bool on);
// Replaces the interface's responder (empty: silence).
bool set_plk_responder(uint32_t bus, PlkResponder responder);
// An answer on the node's open acyclic channel, `delay_us` from now and
// after the answers given before; false also when the channel is not open
// or the frame is empty or longer than PLK_ACYC_FRAME_MAX.
bool plk_answer(uint32_t bus, uint32_t node, const std::vector<uint8_t>& frame,
                uint64_t delay_us = 0);

// The cyclic copies of a task class: inputs at its cycle start, before its
// programs; outputs at its cycle end (and the broadcast frame leaves). Both
// take the kernel mutex; the kernel calls the *_locked forms of
// plk_state.h instead.
void plk_task_class_cycle_start(uint32_t task_class);
void plk_task_class_cycle_end(uint32_t task_class);

}  // namespace oz
#endif
