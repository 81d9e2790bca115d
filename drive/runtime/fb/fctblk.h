// The drive function-block framework: block types and their parameter
// tables, the per-axis instance table, creation through ParID 777, the
// parameter messages of block ParIDs, and the resolution of a ParID to the
// variable behind it, which every input binding of the drive uses.
//
// A block ParID (`FctBlkParId`) is type x 512 + parameter x 8 + instance for
// instances 0..7, and 0x7800 higher for instances 8..15.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr unsigned kFctBlkTypes = 30;
inline constexpr unsigned kFctBlkInstancesPerType = 16;
inline constexpr uint16_t kFctBlkUpperBankStart = 0x8400;
inline constexpr uint16_t kFctBlkUpperBankOffset = 0x7800;
inline constexpr uint16_t kFctBlkPathFirst = 3072;
inline constexpr uint16_t kFctBlkPathLast = 63487;

inline constexpr uint16_t kErrNoMemoryFb = 1009;  // "Error during memory allocation"

// One parameter of a block type.
struct FctBlkParInfo {
  ParIdWrHandler handler;  // null for a read-only parameter
  uint32_t attr;           // ParIdAttr word
};
static_assert(sizeof(FctBlkParInfo) == 8);

// One block type. Attribute word: bits 0-6 number of parameters, bits 7-17
// instance size in bytes.
struct FctBlkInfo {
  const FctBlkParInfo* parinfo;  // null: no such type
  void (*init)(void* instance);  // run once on the zeroed new instance
  uint32_t attr;
};
static_assert(sizeof(FctBlkInfo) == 12);

constexpr uint32_t fctblk_type_attr(unsigned parameters, unsigned instance_size) {
  return (parameters & 0x7Fu) | (uint32_t{instance_size} & 0x7FFu) << 7;
}
constexpr unsigned fctblk_par_count(uint32_t type_attr) { return type_attr & 0x7Fu; }
constexpr unsigned fctblk_inst_size(uint32_t type_attr) { return (type_attr >> 7) & 0x7FFu; }

// The block types, indexed by type (types 0..5 stay empty). Each block-type
// module places its record here at module start.
extern const FctBlkInfo* fctblk_info_tab[kFctBlkTypes];

// The instance table of an axis: null = not created; never freed.
struct DrvFctBlkTab {
  void* inst[kFctBlkTypes][kFctBlkInstancesPerType];
};

// Decoded block ParID.
struct FctBlkDecoded {
  unsigned type;
  unsigned instance;
  unsigned parameter;
};
FctBlkDecoded fctblk_decode(uint16_t parid);

// Constant sources, the targets of every unbound input.
extern const int32_t dummy_zero;
extern const float dummy_r4_zero;
extern const int32_t dummy_one;

// 0 valid, 1 type above 29, 2 instance not created (or type without table),
// 3 parameter number too large. Outputs are set as far as decoded.
unsigned fctblk_check_parid(uint16_t parid, const FctBlkInfo** type, void** instance,
                            unsigned* par_index, const FctBlkParInfo** par);

// Handler of ParID 777 and the drive's own creation: the instance, or null
// after error answer 1002 / 1009.
void* fctblk_create(uint16_t parid);
void msg_wr_function_block_create(ParIdWrRec* rec);

// The read and write paths of block ParIDs.
void fctblk_para_wr_msg(uint16_t parid);
void fctblk_para_rd_msg(uint16_t parid);

// Where a ParID's variable is for an input or output binding.
struct FctBlkRef {
  void* instance;
  uint16_t par_index;
  uint8_t unused6[2];
};
// Axis 0: the current axis; k >= 1: axis k of the interface. The variable
// address or null; attribute, block reference and handler when asked for.
uint8_t* get_id_ptr(unsigned axis, uint16_t parid, uint32_t* attr, FctBlkRef* ref,
                    ParIdWrHandler* handler);
// A readable source (scalar, no before-read handler) or null after error
// answer 1017 with the ParID as information. Cross-link ParIDs 1198 read the
// configured ParID of the cross-link axis.
const uint8_t* get_id_ptr_rd(uint16_t parid, uint32_t* attr);
// A cyclically writable target or null after error answer 1018.
uint8_t* get_id_ptr_wr(uint16_t parid, uint32_t* attr, FctBlkRef* ref, ParIdWrHandler* handler);
// Integer / R4 sources: 0, or 1 after the error answer. ParID 0 binds the
// constant zero.
uint16_t get_i4_ptr_rd(const int32_t** out, uint16_t parid);
uint16_t get_r4_ptr_rd(const float** out, uint16_t parid);
// Any readable source except type `refused`; ParID 0 binds the constant
// zero. The pointer (the stored ParID updated), or null after the error.
const uint8_t* check_set_id_ptr_rd(ParIdDataType refused, uint16_t parid, uint16_t* stored,
                                   const uint8_t** out, uint32_t* attr);

// A position source: integer, fraction and encoder error flag.
struct PosSourcePtrs {
  const int32_t* integer;
  const float* fraction;
  const int32_t* enc_error;
};
uint16_t get_ax_pos_ptr(PosSourcePtrs* out, uint16_t parid);
uint16_t get_intflo_ptr(const int32_t** integer, const float** fraction, uint16_t parid);

// Re-points the variable of a readable, absolute, scalar system ParID: 0, or
// 1 after error answer 1002 / 1017.
uint16_t set_parid_varadr(uint16_t parid, uintptr_t address);

}  // namespace drv
