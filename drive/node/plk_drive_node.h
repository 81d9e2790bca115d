// A drive on a POWERLINK node: the station that the virtual controller
// clocks as a device of its own (oz::PlkDevice). It is the boot loader and
// identity layer (node_boot.h) in front of the node's own load of the drive
// firmware, which it starts on a configuration record of its own: one
// interface, one node descriptor per drive channel, the frames, cyclic data
// and mailboxes of each channel in this record.
//
// Once per POWERLINK cycle the node takes the output image into the
// to-drive frames of its channels, lets the boot-loader layer serve what is
// its own, runs the firmware's node cycle and writes the from-drive frames
// into the input image; the frames lie in the images where
// moviq/plk_frames.h places them (the basic layout, or the node's PDO
// mapping). An acyclic frame waits for the node's next cycle in the mailbox
// of the channel its flags name (bits 4-7); its answer leaves after the
// cycle that served it.
#pragma once

#include <cstdint>
#include <vector>

#include "drive/node/node_boot.h"
#include "drive/runtime/node_hardware.h"
#include "moviq/kpd_records.h"
#include "moviq/plk_frames.h"
#include "oz/plk.h"

namespace drv::node {

inline constexpr uint8_t kNodeChannelsMax = 3;

// Where one frame part lies in an image (length 0: not mapped).
struct NodeImagePart {
  uint16_t offset = 0;
  uint16_t length = 0;
};

// The configuration of a node.
struct PlkNodeConfig {
  uint32_t bus = 0;
  uint32_t node = 0;      // 1..253
  uint8_t channels = 1;   // drive channels 1..3
  uint32_t cycle_us = 400;  // the firmware's cycle time
  // The firmware's simulation mode (ParID 110) once its operating system
  // runs: 1 standard, 2 complete simulation; 0 none.
  uint16_t simulation = 1;
  NodeBootConfig boot;
  // The hardware the firmware reports (its EEPROM images).
  KpdNodeHardware hardware;
  // The node's own PDO mapping; without it the basic layout.
  bool pdo_mapped = false;
  NodeImagePart to_drv[kNodeChannelsMax][plkTO_DRV_PARTS];
  NodeImagePart fr_drv[kNodeChannelsMax][plkFR_DRV_PARTS];
};

// The firmware the node runs: the start function of its own load of the
// drive firmware, given the node's hardware (null, or a start that fails:
// a node without firmware, whose boot loader answers alone and refuses
// every other ParID with error 1).
struct PlkNodeFirmware {
  KpdNodeStartFct start = nullptr;
};

// One drive channel's buffers, as the firmware sees them.
struct PlkNodeChannel {
  CycFrameToDrv to_drv;
  CycParData to_cyc;
  CycFrameFrDrv fr_drv;
  AcycMailbox mailbox;
  uint8_t boot_toggle;  // the last cyclic request the boot loader answered
  uint8_t frame_waiting;  // an acyclic frame waits for the next cycle
  uint8_t frame_in_mailbox;  // the firmware holds it
  uint8_t reserved;
  uint32_t frame_length;
  uint8_t frame[PLK_ACYC_FRAME_MAX];
  // Writes the node makes to its own firmware (the boot-state changes the
  // boot loader served, the simulation mode), answered to nobody.
  uint8_t internal_count;
  uint8_t internal_in_mailbox;
  uint8_t reserved2[2];
  struct Internal {
    uint16_t par_id;
    uint16_t value;
  } internal[4];
};

// The node's record.
struct PlkDriveNode {
  PlkNodeConfig config;
  PlkNodeFirmware firmware;
  NodeBoot boot;
  bool powered = false;
  bool started = false;  // the firmware runs
  uint16_t start_status = 0;
  uint32_t sys_time_us = 0;
  KpdNcCfg cfg{};
  KpdIfDesc if_desc{};
  KpdNodeDesc desc[kNodeChannelsMax]{};
  PlkNodeChannel channel[kNodeChannelsMax]{};
  uint8_t broadcast[kpdSIM_BROADCAST_SIZE]{};
};

// Sets the node up (not powered). False for a configuration it cannot run:
// no or too many channels, a node number outside 1..253, a part mapped
// with a length other than its own.
bool plk_node_init(PlkDriveNode* node, const PlkNodeConfig& config,
                   const PlkNodeFirmware& firmware);

// Power on (boot state 16; the firmware is started at the first power-on)
// and off.
void plk_node_power(PlkDriveNode* node, bool on);

// One POWERLINK cycle on the node's images (`time_us` the network time).
// The answers to acyclic frames leave through oz::plk_answer afterwards.
void plk_node_cycle(PlkDriveNode* node, const uint8_t* output, uint32_t output_size,
                    uint8_t* input, uint32_t input_size, uint32_t time_us);

// An acyclic frame of the node's channel, kept for the next cycle; a frame
// shorter than its 4-byte header, or for a channel the node does not have,
// is not taken.
void plk_node_frame(PlkDriveNode* node, const uint8_t* frame, uint32_t length);

// The node's flash as bytes: its installed boot loader and NC operating
// system (a finished burn counts as installed), what the device keeps
// through the controller's power cycle.
std::vector<uint8_t> plk_node_flash(const PlkDriveNode* node);
// Puts kept flash bytes into a configuration in place of the modules it
// names; false (the configuration untouched) for bytes of another form.
bool plk_node_flash_restore(PlkNodeConfig* config, const uint8_t* bytes, uint32_t length);

// The device the virtual controller clocks.
oz::PlkDevice plk_node_device(PlkDriveNode* node);

}  // namespace drv::node
