// The drive's plug-in slots, EEPROM images and I/O blocks.
//
// A drive has serial EEPROMs on its controller board, its power stage and
// every plug-in module. The simulated drive holds them as six 128-byte
// images (file 0 controller board, 1 power stage, 2..5 the modules of slots
// 1..4), built into the module and copied into RAM at start-up, from which
// the drive's identity, the power-stage data and the module identities are
// decoded. Three block types reach the modules: `dio` (type 11, digital
// I/O), `aio` (type 12, analog I/O) and `eprom` (type 20: the identity of any
// image, and the upload and download of its data blocks). The I/O blocks
// accept their whole parameter set but drive no hardware.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/drv_variant.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/node_hardware.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// ---- EEPROM files ----

inline constexpr unsigned kEpromFiles = 6;
inline constexpr unsigned kEpromFileBytes = 128;
inline constexpr unsigned kEpromDataBlocks = 3;
inline constexpr unsigned kEpromFileCtl = 0;   // controller board
inline constexpr unsigned kEpromFileLst = 1;   // power stage
inline constexpr unsigned kEpromFileSlot1 = 2;  // ..5: slots 1..4
inline constexpr uint32_t kEpromProductTypeCtl = 129;
inline constexpr uint32_t kEpromStatusStart = 2;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// A drive-over-I/O axis has no EEPROMs of its own: one empty image (file 0,
// data blocks 0 and 1) and one EPROM block stand for them.
inline constexpr unsigned kEpromFilesInUse = 1;
inline constexpr unsigned kEpromDataBlocksInUse = 2;
inline constexpr unsigned kEpromBlockInstances = 1;
#else
inline constexpr unsigned kEpromFilesInUse = kEpromFiles;
inline constexpr unsigned kEpromDataBlocksInUse = kEpromDataBlocks;
inline constexpr unsigned kEpromBlockInstances = 4;  // files 0..3 (ParIDs 10240..10243)
#endif

// Stores `length` bytes of a completed block download at `offset` of the
// file's image.
using EpromWriteFct = void (*)(unsigned file, const uint8_t* data, unsigned offset,
                               unsigned length);

struct EpromDataBlock {
  uint16_t length;  // bytes
  uint16_t offset;  // in the image
};

struct EpromFile {
  uint8_t* image;       // 128 bytes, null: no image
  EpromWriteFct write;
  EpromDataBlock block[kEpromDataBlocks];  // 0: whole image, 1: 16 from 0, 2: 16 from 112
  char order_text[32];
  char serial_id[16];
  uint32_t product_code;
  uint32_t serial_number;
  uint32_t product_type;
  uint16_t hw_revision;
  uint8_t unused[2];
  uint32_t hw_variant;
  uint32_t status;
  uint32_t end_date;  // end date of mission time
};

extern EpromFile eprom_file[kEpromFiles];
// Of the EEPROM last selected by an EPROM block: ParIDs 1171 and 389.
extern char order_text[32];
extern char eprom_serial_id[16];

// Points the file at its image, a RAM copy of the built-in one with the
// node's hardware written into it.
void simu_eprom_block_rd(unsigned file, unsigned index);
// The hardware of the drive on a POWERLINK node that this load runs (null:
// the built-in hardware), for the images that the start-up reads. False,
// and the built-in hardware kept, for a power-stage model that the
// power-stage table does not have, or a value out of its range.
bool eprom_set_node_hardware(const KpdNodeHardware* hardware);
// The drive's number of power stages: the node's, else one.
uint8_t eprom_node_power_stages();
// The kind of the drive's first power stage: the node's, else `built_in`.
uint8_t eprom_node_power_stage_kind(uint8_t built_in);
// Sets up the identity record of the file from its image.
void sepst93_init(EpromFile* file, unsigned row);
// Decodes the controller-board and power-stage records from files 0 and 1.
void init_lst_con();

// ---- plug-in slots (per axis) ----

inline constexpr unsigned kPlugInSlots = 5;  // four module slots and one more
inline constexpr uint16_t kNoModule = 255;
inline constexpr uint16_t kSlotOperatingState = 15;

using SlotModuleFct = void (*)();

struct DrvSlotRecord {
  uint16_t module_id;  // ParIDs 742..745 for slots 1..4; kNoModule = none
  uint16_t zero2;
  uint16_t slot_code;  // 6..9 for slots 1..4, 0 for the fifth
  uint16_t eeprom_no;  // 1..4, 64 for the fifth: the slot's file is eeprom_no + 1
  uint32_t address;    // module address
  uint32_t zero12;
  SlotModuleFct fct[6];
};

struct DrvIoSlots {
  DrvSlotRecord slot[kPlugInSlots];
  uint16_t operating_state;  // ParID 83
  uint8_t unused[2];
};

// ---- block instances ----

inline constexpr unsigned kFbTypeDio = 11;
inline constexpr unsigned kFbTypeAio = 12;
inline constexpr unsigned kFbTypeEprom = 20;
inline constexpr unsigned kDioParameters = 56;
inline constexpr unsigned kAioParameters = 34;
inline constexpr unsigned kEpromParameters = 10;
inline constexpr unsigned kDioOutputs = 16;
inline constexpr unsigned kAioOutputs = 8;

// A module operation of an I/O block: the written value, 0 or the error
// already answered.
using IoModuleOp = uint16_t (*)(void* instance, uint32_t value);

struct DioBlock {
  uint32_t par[kDioParameters];  // the parameter words, read as they are
  I4Source out_src[kDioOutputs];  // each output's source, read at its own width
  IoModuleOp op[4];  // checks, output mask, input filter time, one more
};

struct AioBlock {
  uint32_t par[kAioParameters];
  const int32_t* out_src[kAioOutputs];
  uint16_t out_parid[kAioOutputs];
  const int32_t* channel[4];
  IoModuleOp op[4];
};

struct EpromBlock;
using EpromOp = void (*)(EpromBlock* instance);

struct EpromBlock {
  uint32_t par[kEpromParameters];
  // select identity, select block, read block, write block, start block write
  EpromOp op[5];
  uint32_t dl_offset;  // of the block being written
  uint32_t dl_length;  // announced length
  uint32_t dl_file;    // the EEPROM file the block write started on
};

// Places the three block types in the type table.
void io_eprom_place_types();

// ---- start-up steps ----

void eprom_file_read();
void init_eprom_fub();
void init_ios_var();
void slot_init();

std::span<const ParIdBinding> io_eprom_bindings();

}  // namespace drv
